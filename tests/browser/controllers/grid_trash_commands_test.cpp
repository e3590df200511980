// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's Trash, rename and "show in the file manager" commands on real files: the neighbour
// selected after a delete, sidecars going along, the editor's photo refused, refused moves and
// failed renames reported, and the rename question.
#include "tests/browser/controllers/file_commands_fakes.h"

#include <cerrno>

namespace pm::test {
namespace {

namespace fileops = pm::browser::fileops;

// Returns the text that trash-list wrote; callers search it for full paths. The exit status is not
// looked at.
std::string trashList() {
  std::string out;
  run({"trash-list"}, &out);
  return out;
}

// The skip comes before the base SetUp, so without trash-cli no fixture work is done and the test
// body never runs, though GoogleTest still calls TearDown. The rename tests below use
// FileCommandsTest directly and therefore run without trash-cli.
class GridTrashTest : public FileCommandsTest {
protected:
  void SetUp() override {
    if (!haveProgram("trash-list")) GTEST_SKIP() << "trash-cli is not installed";
    FileCommandsTest::SetUp();
  }
};

// Each case gets its own folder, because a finished move leaves it one photo short. The index in a
// file's name equals its index in photos, so case one deletes p2.jpg with p2.xmp and expects
// p3.jpg, while deleting p4.jpg, the last, falls back to p3.jpg.
TEST_F(GridTrashTest, DeletingThePhotoSelectsItsNeighbourAndTakesTheSidecarAlong) {
  struct Case {
    int photos;
    int selected;
    // An index into the list as it was before the delete; nullopt means that no photo stays
    // selected.
    std::optional<int> selectedAfter;
  } cases[] = {
      {5, 2, 3},            // the third of five: the fourth
      {5, 4, 3},            // the last: the one before
      {1, 0, std::nullopt}, // the only one: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("photo " + std::to_string(c.selected + 1) + " of " + std::to_string(c.photos));
    const std::string dir = makeTempDir("trash");
    std::vector<std::string> names;
    for (int i = 0; i < c.photos; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
    const std::vector<std::string> photos = makeFiles(dir, names);
    const std::string target = photos[size_t(c.selected)];
    const std::string sidecar = makeFiles(dir, {"p" + std::to_string(c.selected) + ".xmp"})[0];
    // For p2.jpg this is p2.old.xmp: it shares the beginning "p2." but its stem is "p2.old", so it
    // must not be taken along.
    const std::string other = makeFiles(dir, {"p" + std::to_string(c.selected) + ".old.xmp"})[0];
    list(photos);
    selection().selectImage(target);
    // The fake browser keeps its record from case to case; without the clearing, the exact
    // comparison with {dir} would fail from the second case on.
    browser.editedFolders.clear();
    const size_t logBefore = logSize();

    coordinator->moveSelectedItemToTrash();
    EXPECT_EQ(selection().selectedImage(), target) << "nothing changes before the move is done";
    // The checks below need both halves: the move on disk and the completion that changes the
    // selection and reports the folder.
    settle();

    EXPECT_FALSE(exists(target));
    EXPECT_FALSE(exists(sidecar));
    EXPECT_TRUE(exists(other)) << "a file that only looks like a sidecar stays";
    const std::string trashed = trashList();
    EXPECT_NE(trashed.find(target), std::string::npos) << trashed;
    EXPECT_NE(trashed.find(sidecar), std::string::npos) << trashed;
    if (c.selectedAfter)
      EXPECT_EQ(selection().selectedImage(), photos[size_t(*c.selectedAfter)]);
    else
      EXPECT_EQ(selection().selectedImage(), std::nullopt);
    EXPECT_TRUE(alerts.empty());
    // Two files left the folder, yet it is reported exactly once.
    EXPECT_EQ(browser.editedFolders, std::vector<std::string>{dir});
    EXPECT_NE(logSince(logBefore).find("TRASH: " + names[size_t(c.selected)] + " moved to the Trash"),
              std::string::npos);
    // Rescanning a model with no folder open empties its list: the completion asked for one.
    EXPECT_TRUE(folder.model->items().empty());
  }
}

// A folder goes to the Trash as one item with its contents, so the list is searched for the
// folder's own path. Unlike a photo, it hands the selection to no neighbour: both the folder and
// the image selection end up empty.
TEST_F(GridTrashTest, DeletingTheSelectedFolderMovesItAndClearsTheSelection) {
  const std::string dir = makeTempDir("trash-folder");
  const std::string sub = dir + "/Holiday";
  ASSERT_EQ(run({"mkdir", sub}), 0);
  makeFiles(sub, {"a.jpg", "a.xmp"});
  selection().selectFolder(sub);
  coordinator->moveSelectedItemToTrash();
  settle();
  EXPECT_FALSE(exists(sub));
  EXPECT_NE(trashList().find(sub), std::string::npos);
  EXPECT_EQ(selection().selectedFolder(), std::nullopt);
  EXPECT_EQ(selection().selectedImage(), std::nullopt);
}

// The cases share one folder because none of them may move anything. The target is the middle
// photo, so a selection that advanced by mistake would land on c.jpg and be noticed.
TEST_F(GridTrashTest, WhatCannotOrMustNotBeMovedStaysWithTheSelection) {
  const std::string dir = makeTempDir("trash-kept");
  const std::vector<std::string> photos = makeFiles(dir, {"a.jpg", "b.jpg", "c.jpg"});
  const std::string sidecar = makeFiles(dir, {"b.xmp"})[0];
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string alert; // empty: none
  } cases[] = {
      {"a photo the model no longer lists",
       [&] {
         // The photo was selected while the full list was shown; listing again without it leaves a
         // selected path that the model does not know. The command then does nothing and shows no
         // alert.
         list({photos[0], photos[2]});
       },
       ""},
      {"the photo open in the editor", [&] { editor.openPhoto = photos[1]; },
       "Close the editor first | “b.jpg” is open in the RAW editor. Close it and try again."},
      {"a move the file system refuses",
       [&] {
         // A hook result of 0 lets the step go ahead, and an errno value makes it fail. Only the
         // photo's own Trash step is refused, so the sidecar staying in place shows that it is not
         // moved once its photo has failed.
         fileops::setFaultHook([&](fileops::FileStep step, const std::string& path) {
           return step == fileops::FileStep::Trash && path == photos[1] ? ENOTSUP : 0;
         });
       },
       "Unable to Move to Trash | Could not move “b.jpg” to the Trash: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list(photos);
    selection().selectImage(photos[1]);
    // What the earlier case arranged is undone before arrange() runs. If b.jpg still counted as
    // open in the editor, the third case would be refused for that reason and never reach the
    // fault hook.
    editor.openPhoto.clear();
    fileops::setFaultHook({});
    alerts.clear();
    c.arrange();
    coordinator->moveSelectedItemToTrash();
    settle();
    EXPECT_TRUE(exists(photos[1]));
    EXPECT_TRUE(exists(sidecar));
    EXPECT_EQ(selection().selectedImage(), photos[1]);
    EXPECT_TRUE(browser.editedFolders.empty());
    if (c.alert.empty()) {
      EXPECT_TRUE(alerts.empty());
    } else {
      ASSERT_EQ(alerts.size(), 1u);
      // Only the beginning is compared, since the expected text for the refused move stops where
      // the reason starts.
      EXPECT_EQ(alerts[0].substr(0, c.alert.size()), c.alert);
      EXPECT_GT(alerts[0].size(), c.alert.size() - 1) << "the refusal's reason follows";
    }
  }
  // Searching for the folder's path covers the photos and the sidecar at once, over all three
  // cases.
  EXPECT_EQ(trashList().find(dir), std::string::npos) << "nothing of the folder reached the Trash";
}

// Both "IMG_1.XMP" and "IMG_1 (2).xmp" count as sidecars of IMG_1.CR2: the extension's case does
// not matter, and a numbered copy belongs to the photo too. A sidecar's failure neither brings the
// photo back nor stops the next sidecar.
TEST_F(GridTrashTest, ASidecarThatCannotBeMovedStaysBehindAndIsOnlyLogged) {
  const std::string dir = makeTempDir("trash-sidecar");
  const std::vector<std::string> files = makeFiles(dir, {"IMG_1.CR2", "IMG_1.XMP", "IMG_1 (2).xmp"});
  fileops::setFaultHook([&](fileops::FileStep step, const std::string& path) {
    return step == fileops::FileStep::Trash && path == files[1] ? EIO : 0;
  });
  int completions = 0;
  const size_t logBefore = logSize();
  // This entry point takes a path and a callback, so nothing has to be listed or selected first.
  // The callback must run once for the whole group, even though one of the three files fails.
  coordinator->moveFileToTrash(files[0], [&] { ++completions; });
  settle();
  EXPECT_FALSE(exists(files[0]));
  EXPECT_TRUE(exists(files[1]));
  EXPECT_FALSE(exists(files[2])) << "the other sidecar still went along";
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(alerts.empty());
  EXPECT_NE(logSince(logBefore).find("trash: sidecar IMG_1.XMP left behind: "), std::string::npos);
}

TEST_F(GridTrashTest, AMoveThatEndsAfterTheServicesStoppedChangesNothingMore) {
  const std::string dir = makeTempDir("trash-stopped");
  const std::vector<std::string> photos = makeFiles(dir, {"a.jpg", "b.jpg"});
  list(photos);
  selection().selectImage(photos[0]);
  coordinator->moveSelectedItemToTrash();
  // settle() is not used here, because the services must stop between the two halves: first the
  // file work ends, then running is cleared, and only then does the queue deliver the completion,
  // which has to leave selection and folders alone.
  pm::browser::waitForFileOperations();
  services.running = false;
  services.queue.run();
  EXPECT_FALSE(exists(photos[0])) << "the move itself is done";
  EXPECT_EQ(selection().selectedImage(), photos[0]);
  EXPECT_TRUE(browser.editedFolders.empty());
}

// ---------------------------------------------------------------- rename

TEST_F(FileCommandsTest, RenameAsksForTheNameAndKeepsTheExtension) {
  const std::string dir = makeTempDir("rename");
  const std::vector<std::string> files = makeFiles(dir, {"IMG_0001.CR3", "IMG_0001.xmp", "notes"});
  // The order matters, as the cases work on the same files: the third renames IMG_0001.CR3 away,
  // so the two that leave it alone come first. "  Beach " is trimmed and gets ".CR3" back, and
  // "a/b:c" becomes "a-b-c". "notes" has no extension, so its prompt lacks the sentence about
  // keeping one.
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> answer;
    std::string prompt;
    std::string renamedTo; // empty: nothing renamed
  } cases[] = {
      {"cancelled", files[0], std::nullopt, "Enter a new name. The “.CR3” extension is kept.", ""},
      {"the same name", files[0], "IMG_0001", "Enter a new name. The “.CR3” extension is kept.", ""},
      {"a new name", files[0], "  Beach ", "Enter a new name. The “.CR3” extension is kept.", "Beach.CR3"},
      {"typed separators", files[2], "a/b:c", "Enter a new name.", "a-b-c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    question.asked.clear();
    question.answer = c.answer;
    browser.editedFolders.clear();
    coordinator->promptRename(c.path);
    ASSERT_EQ(question.asked.size(), 1u);
    const FakeTextQuestion::Asked& a = question.asked[0];
    EXPECT_EQ(a.title, "Rename File");
    EXPECT_EQ(a.message, c.prompt);
    EXPECT_EQ(a.okTitle, "Rename");
    EXPECT_EQ(a.placeholder, "Name");
    EXPECT_EQ(a.initialText, c.path == files[0] ? "IMG_0001" : "notes");
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts[0]);
    if (c.renamedTo.empty()) {
      EXPECT_TRUE(exists(c.path));
      // Cancelling and confirming the unchanged name both count as no edit, so no folder is
      // reported.
      EXPECT_TRUE(browser.editedFolders.empty());
    } else {
      EXPECT_FALSE(exists(c.path));
      EXPECT_TRUE(exists(dir + "/" + c.renamedTo));
      EXPECT_EQ(browser.editedFolders, std::vector<std::string>{dir});
    }
  }
  EXPECT_TRUE(exists(dir + "/Beach.xmp")) << "the sidecar followed the photo";
  // The bytes show that the sidecar was carried over under the new name with its content
  // unchanged.
  EXPECT_EQ(readFile(dir + "/Beach.xmp"), commandSidecarBytes());
}

TEST_F(FileCommandsTest, AFailedRenameIsShownAndTheEditorsPhotoIsNotAsked) {
  const std::string dir = makeTempDir("rename-fail");
  const std::vector<std::string> files = makeFiles(dir, {"a.jpg", "b.jpg", "a.xmp"});
  // b.jpg is already there, so the rename is refused and a.jpg keeps its name for the next part.
  coordinator->renameTo(files[0], "b");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Unable to Rename | “b.jpg” already exists in this folder.");

  alerts.clear();
  // Only the sidecar's step fails. The photo must not end up as c.jpg beside a sidecar still
  // called a.xmp, so the whole rename is undone.
  fileops::setFaultHook([&](fileops::FileStep step, const std::string& path) {
    return step == fileops::FileStep::Rename && path == files[2] ? EACCES : 0;
  });
  coordinator->renameTo(files[0], "c");
  fileops::setFaultHook({});
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].rfind("Unable to Rename | “a.xmp” could not be renamed: ", 0), 0u) << alerts[0];
  EXPECT_TRUE(exists(files[0]) && exists(files[2]) && !exists(dir + "/c.jpg")) << "everything is put back";

  alerts.clear();
  editor.openPhoto = files[0];
  // An answer is ready, so if the question were asked after all, a.jpg would become d.jpg and the
  // last check would fail too.
  question.answer = "d";
  coordinator->promptRename(files[0]);
  EXPECT_TRUE(question.asked.empty());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Close the editor first | “a.jpg” is open in the RAW editor. Close it and try again.");
  EXPECT_TRUE(exists(files[0]));
}

TEST_F(FileCommandsTest, TheRenameAndShowKeysActOnTheSelectedPhotoElseBeep) {
  const std::string dir = makeTempDir("keys");
  const std::vector<std::string> photos = makeFiles(dir, {"a.jpg", "b.jpg"});
  list(photos);
  // Photos are listed but none is selected, so each of the two commands beeps once and does
  // nothing else.
  coordinator->renameRememberedItem();
  coordinator->showInExplorer();
  EXPECT_EQ(neighbours.beeps, 2);
  EXPECT_TRUE(question.asked.empty());
  EXPECT_TRUE(neighbours.revealed.empty());

  selection().selectFolder(dir);
  coordinator->showInExplorer();
  EXPECT_EQ(neighbours.beeps, 3) << "a selected folder without a photo beeps";

  selection().selectImage(photos[1]);
  coordinator->renameRememberedItem();
  coordinator->showInExplorer();
  ASSERT_EQ(question.asked.size(), 1u);
  EXPECT_EQ(question.asked[0].initialText, "b");
  EXPECT_EQ(neighbours.revealed, std::vector<std::string>{photos[1]});
  EXPECT_EQ(neighbours.beeps, 3);

  // With the services stopped the commands do nothing although a photo is still selected: the
  // count of questions stays at one and the file stays where it is.
  services.running = false;
  coordinator->renameRememberedItem();
  coordinator->moveSelectedItemToTrash();
  settle();
  EXPECT_EQ(question.asked.size(), 1u);
  EXPECT_TRUE(exists(photos[1]));
}

} // namespace
} // namespace pm::test
