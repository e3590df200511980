// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's "Duplicate (Alias)" and "New Version" commands on real files: aliases made on the
// file-operations queue, their sidecar copies, one notice for the failures and one undo step for
// what was made.
#include "browser/controllers/editor_history.h"
#include "tests/browser/controllers/file_commands_fakes.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <cerrno>

namespace pm::test {
namespace {

namespace fileops = pm::browser::fileops;

// Accepts either way an alias can be made, a hard link or a real copy, so the tests don't depend
// on what the temporary folder's file system supports. The text is looked for anywhere in the log,
// not just at its end.
bool endsWithEither(const std::string& log, const std::string& line) {
  return log.find(line + " (hard link)") != std::string::npos ||
         log.find(line + " (real copy)") != std::string::npos;
}

// One failure in the middle of a batch must neither stop the photos after it nor undo those before
// it. The two aliases that succeed share one undo step, and the failed photo gets one notice.
TEST_F(FileCommandsTest, AFailingSecondDuplicateOfThreeLeavesTwoAliasesInOneUndoStep) {
  const std::string dir = makeTempDir("dup");
  const std::vector<std::string> photos = makeFiles(dir, {"a.jpg", "b.jpg", "c.jpg"});
  makeFiles(dir, {"a.xmp"});
  // b's link and its copy both fail.
  fileops::setFaultHook([&](fileops::FileStep step, const std::string& path) {
    // The hook returns an errno to make a step fail, or 0 to let it go ahead. The Link step is
    // matched by the new alias's path, while CopyRead is matched by the source photo. Both have to
    // fail for b, because a refused link alone would still end in a real copy.
    if (step == fileops::FileStep::Link && path == dir + "/b copy.jpg") return EPERM;
    if (step == fileops::FileStep::CopyRead && path == photos[1]) return EIO;
    return 0;
  });
  // Remembering the log's size here lets logSince() return just what this command wrote.
  const size_t logBefore = logSize();
  coordinator->duplicateImages(photos);
  EXPECT_TRUE(browser.creations.empty()) << "nothing is recorded before the files are made";
  settle();

  EXPECT_TRUE(exists(dir + "/a copy.jpg"));
  EXPECT_FALSE(exists(dir + "/b copy.jpg"));
  EXPECT_TRUE(exists(dir + "/c copy.jpg"));
  EXPECT_EQ(readFile(dir + "/a copy.jpg"), commandPhotoBytes());
  EXPECT_EQ(readFile(dir + "/a copy.xmp"), commandSidecarBytes()) << "the alias has its own sidecar";
  EXPECT_FALSE(exists(dir + "/c copy.xmp")) << "a photo without a sidecar gives an alias without one";
  // The copy that broke off for b must clean up after itself, so the whole folder is searched for
  // names with the temporary marker.
  for (const std::string& name : namesIn(dir))
    EXPECT_EQ(name.find("plovermark-tmp"), std::string::npos) << "a temporary was left: " << name;

  const std::string log = logSince(logBefore);
  EXPECT_TRUE(endsWithEither(log, "alias: a.jpg -> a copy.jpg")) << log;
  EXPECT_TRUE(endsWithEither(log, "alias: c.jpg -> c copy.jpg")) << log;
  // The reported reason is EIO from the copy, the last thing tried, and not EPERM from the link
  // that failed before it.
  EXPECT_NE(log.find("duplicate failed for b.jpg: Input/output error"), std::string::npos) << log;
  EXPECT_EQ(neighbours.notes,
            std::vector<std::string>{"warning: The alias could not be created — b.jpg: Input/output error"});
  EXPECT_EQ(browser.creations, std::vector<std::string>{"Duplicate: a copy.jpg, c copy.jpg"});
  // The folder is listed once although two aliases were made in it.
  EXPECT_EQ(browser.editedFolders, std::vector<std::string>{dir});

  // The undo step's files are the aliases alone: taking them away leaves the photos whole.
  ASSERT_EQ(browser.createdPaths.size(), 1u);
  // Unlinking a hard link removes one name, and the data stays as long as the photo's own name
  // remains. Had a photo's path been recorded among the created ones, the reads below would fail.
  for (const std::string& alias : browser.createdPaths[0]) ASSERT_EQ(::unlink(alias.c_str()), 0) << alias;
  for (const std::string& photo : photos) EXPECT_EQ(readFile(photo), commandPhotoBytes());
}

TEST_F(FileCommandsTest, AnAliasGetsACopyOfAnExistingXmpSidecarOnly) {
  const std::string dir = makeTempDir("dup-sidecars");
  const std::vector<std::string> photos = makeFiles(dir, {"d.jpg", "e.jpg", "f.CR2"});
  makeFiles(dir, {"e.xmp", "f.XMP"});
  ASSERT_TRUE(writeFile(dir + "/d.acr", "acr settings"));
  // This file takes the name that e's sidecar copy would get, so the copy has to give way to it.
  ASSERT_TRUE(writeFile(dir + "/e copy.xmp", "already here"));
  const size_t logBefore = logSize();
  coordinator->duplicateImages(photos);
  settle();
  struct Case {
    const char* alias;
    const char* sidecar;
    std::optional<std::string> bytes; // none: no sidecar
  } cases[] = {
      {"d copy.jpg", "d copy.xmp", std::nullopt},                // an ".acr" is not copied
      {"e copy.jpg", "e copy.xmp", std::string("already here")}, // never over an existing file
      {"f copy.CR2", "f copy.xmp", commandSidecarBytes()},       // found in any letter case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    EXPECT_TRUE(exists(dir + "/" + c.alias));
    if (c.bytes)
      EXPECT_EQ(readFile(dir + "/" + c.sidecar), *c.bytes);
    else
      EXPECT_FALSE(exists(dir + "/" + c.sidecar));
  }
  EXPECT_FALSE(exists(dir + "/d copy.acr"));
  // The skipped sidecar leaves a trace in the log, while the alias e copy.jpg still counts as made
  // and is part of the undo step.
  EXPECT_NE(logSince(logBefore).find("alias: the sidecar of e.jpg was not copied to e copy.xmp"),
            std::string::npos);
  EXPECT_TRUE(neighbours.notes.empty()) << "a sidecar that was not copied is only logged";
  EXPECT_EQ(browser.creations, std::vector<std::string>{"Duplicate: d copy.jpg, e copy.jpg, f copy.CR2"});
}

TEST_F(FileCommandsTest, AliasesInSeveralFoldersAreFoundAndMeasuredInEachFolder) {
  const std::string top = makeTempDir("dup-folders");
  ASSERT_EQ(run({"mkdir", top + "/A", top + "/B"}), 0);
  const std::string a = makeFiles(top + "/A", {"a.jpg", "a.xmp"})[0];
  const std::string b = makeFiles(top + "/B", {"b.jpg", "b.xmp"})[0];
  // Both folders' sidecar indexes are built before the aliases exist.
  ASSERT_TRUE(pm::xmp::findSidecar(a));
  ASSERT_TRUE(pm::xmp::findSidecar(b));
  // A lookup for the alias finds nothing yet. If the index built here were kept unchanged, the
  // same answer would come back after the command and the last check would fail.
  ASSERT_FALSE(pm::xmp::findSidecar(top + "/B/b copy.jpg"));
  coordinator->duplicateImages({a, b});
  settle();
  EXPECT_EQ(browser.editedFolders, (std::vector<std::string>{top + "/A", top + "/B"}));
  EXPECT_EQ(pm::xmp::findSidecar(top + "/A/a copy.jpg"), top + "/A/a copy.xmp");
  EXPECT_EQ(pm::xmp::findSidecar(top + "/B/b copy.jpg"), top + "/B/b copy.xmp")
      << "the second folder's index is fresh";
}

TEST_F(FileCommandsTest, DuplicatingNothingBeepsAndStoppedServicesDoNothing) {
  coordinator->duplicateSelection();
  EXPECT_EQ(neighbours.beeps, 1) << "an empty selection beeps";

  const std::string dir = makeTempDir("dup-stopped");
  const std::vector<std::string> photos = makeFiles(dir, {"a.jpg"});
  services.running = false;
  coordinator->duplicateImages(photos);
  coordinator->duplicateImages({});
  settle();
  // The count is still 1 from the empty selection, so neither call made with the services stopped
  // added a beep.
  EXPECT_EQ(neighbours.beeps, 1);
  EXPECT_FALSE(exists(dir + "/a copy.jpg"));

  // Services that stop while the alias is made: the file stays, nothing is recorded.
  services.running = true;
  // The two halves are run separately here instead of through settle(): the file work is waited
  // for first, then the services stop, and only then does the queue run what was posted to it.
  coordinator->duplicateImages(photos);
  pm::browser::waitForFileOperations();
  services.running = false;
  services.queue.run();
  EXPECT_TRUE(exists(dir + "/a copy.jpg"));
  EXPECT_TRUE(browser.creations.empty());
}

// The editor's version write, recorded.
struct RecordingEditorHistory : pm::editor::EditorHistoryBase {
  std::vector<std::string> writes; // version file + " -> " + photo name
  bool succeeds = true;
  // Only the photo's file name is kept, so expectations don't need the temporary folder: "/tmp/x/a
  // copy.CR2" is recorded as "a copy.CR2". A path without a slash is kept whole, since npos + 1
  // wraps to 0. The call is recorded even when it is set to fail.
  bool writeHistoryVersionOnto(const std::string& versionFile, const std::string& photo) override {
    writes.push_back(versionFile + " -> " + photo.substr(photo.rfind('/') + 1));
    return succeeds;
  }
};

// Puts a recording history in place of the editor's for each test, so that tests can see which
// version file goes onto which photo and choose whether that write succeeds.
class NewVersionTest : public FileCommandsTest {
protected:
  RecordingEditorHistory history;
  // These references are bound to the recorder's own fields, so setting versionWriteSucceeds
  // changes what the next write returns.
  std::vector<std::string>& versionWrites = history.writes;
  bool& versionWriteSucceeds = history.succeeds;
  void SetUp() override {
    FileCommandsTest::SetUp();
    pm::editor::installEditorHistory(&history);
  }
  // The history is installed by pointer and belongs to this fixture, so it must be uninstalled
  // before the fixture is destroyed. The read-only folders are reset too, as a test may leave some
  // set and they would carry over to the next one.
  void TearDown() override {
    FileCommandsTest::TearDown();
    pm::editor::installEditorHistory(nullptr);
    pm::xmp::setReadOnlySharedFolders({}, {});
  }
};

TEST_F(NewVersionTest, ANewVersionIsAnAliasWithTheChosenDevelopAndItsOwnUndoStep) {
  const char* kDevelopNotWritten =
      "warning: The new version was created, but the chosen develop could not be written onto it.";
  for (const bool writes : {true, false}) {
    SCOPED_TRACE(writes ? "the develop is written" : "the version file cannot be read");
    const std::string dir = makeTempDir("version");
    const std::string photo = makeFiles(dir, {"a.CR2", "a.xmp"})[0];
    versionWriteSucceeds = writes;
    // Both passes share one fixture, so the records of the first are cleared before the second
    // checks exact lists.
    versionWrites.clear();
    browser.creations.clear();
    neighbours.notes.clear();
    coordinator->historyBranchAction(photo, "/versions/a-2025.json");
    EXPECT_TRUE(versionWrites.empty()) << "the develop is written back on the UI thread";
    settle();
    EXPECT_TRUE(exists(dir + "/a copy.CR2"));
    EXPECT_EQ(readFile(dir + "/a copy.xmp"), commandSidecarBytes());
    // The develop goes onto the alias, not the original photo, and is tried exactly once whether
    // or not it succeeds.
    EXPECT_EQ(versionWrites, std::vector<std::string>{"/versions/a-2025.json -> a copy.CR2"});
    EXPECT_EQ(browser.creations, std::vector<std::string>{"New Version: a copy.CR2"})
        << "undoable either way";
    EXPECT_EQ(neighbours.notes,
              writes ? std::vector<std::string>{} : std::vector<std::string>{kDevelopNotWritten});
    EXPECT_TRUE(browser.editedFolders.empty()) << "a new version does not have its folder weighed again";
  }
}

// Covers two ways to end with no file: a refusal because the folder is read-only, which shows a
// warning, and a failure while making the alias, which beeps and logs.
TEST_F(NewVersionTest, ARefusedOrFailedNewVersionCreatesNothing) {
  const std::string dir = makeTempDir("version-refused");
  const std::string photo = makeFiles(dir, {"b.jpg"})[0];
  pm::xmp::setReadOnlySharedFolders({dir}, {});
  // The expected text comes from the same function that words the refusal, so rewording it doesn't
  // break the test. The check below makes sure that the folder really counts as read-only.
  const std::string refusal = pm::xmp::sharedReadOnlyRefusal(photo);
  ASSERT_FALSE(refusal.empty());
  coordinator->historyBranchAction(photo, "/versions/b.json");
  settle();
  EXPECT_EQ(neighbours.notes, std::vector<std::string>{"warning: " + refusal});
  EXPECT_FALSE(exists(dir + "/b copy.jpg"));

  // The refusal has to be lifted first, or the second command would stop there and never reach the
  // failing file steps.
  pm::xmp::setReadOnlySharedFolders({}, {});
  neighbours.notes.clear();
  fileops::setFaultHook([&](fileops::FileStep step, const std::string& path) {
    if (step == fileops::FileStep::Link) return EPERM;
    if (step == fileops::FileStep::CopyRead && path == photo) return ENOSPC;
    return 0;
  });
  const size_t logBefore = logSize();
  coordinator->historyBranchAction(photo, "/versions/b.json");
  settle();
  EXPECT_FALSE(exists(dir + "/b copy.jpg"));
  EXPECT_NE(logSince(logBefore).find("history: new version from b.jpg failed: No space left on device"),
            std::string::npos);
  // Beeps are not reset between the halves, so a count of 1 covers both commands.
  EXPECT_EQ(neighbours.beeps, 1);
  EXPECT_TRUE(neighbours.notes.empty());
  EXPECT_TRUE(versionWrites.empty());
  EXPECT_TRUE(browser.creations.empty());
}

// The check covers the whole batch: one photo from another folder stops the command for all of
// them, including a.jpg, which does lie in the open folder.
TEST_F(NewVersionTest, PhotosOutsideTheOpenFolderAreRefusedBeforeAnythingIsMade) {
  const std::string top = makeTempDir("dup-guard");
  ASSERT_EQ(run({"mkdir", top + "/A", top + "/B"}), 0);
  const std::string a = makeFiles(top + "/A", {"a.jpg"})[0];
  const std::string b = makeFiles(top + "/B", {"b.jpg"})[0];
  folder.model->setCurrentFolder(top + "/A");
  struct Case {
    const char* what;
    // The commands are stored and run later in the loop, so that each one's log output can be
    // measured by itself.
    std::function<void()> command;
    std::string logged;
  } cases[] = {
      {"duplicate",
       [&] {
         coordinator->duplicateImages({a, b});
       },
       "command ignored: \"b.jpg\" is not in \"A\" but in \"B\" — Duplicate (Alias) on 2 file(s) not run"},
      {"new version", [&] { coordinator->historyBranchAction(b, "/versions/b.json"); },
       "command ignored: \"b.jpg\" is not in \"A\" but in \"B\" — New Version on 1 file(s) not run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t logBefore = logSize();
    c.command();
    settle();
    EXPECT_NE(logSince(logBefore).find(c.logged), std::string::npos) << logSince(logBefore);
    // Comparing full listings also catches stray sidecars or temporaries, not just a missing or
    // extra alias.
    EXPECT_EQ(namesIn(top + "/A"), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(namesIn(top + "/B"), std::vector<std::string>{"b.jpg"});
  }
  EXPECT_TRUE(browser.creations.empty());
  EXPECT_TRUE(versionWrites.empty());
}

} // namespace
} // namespace pm::test
