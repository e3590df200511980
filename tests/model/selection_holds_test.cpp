// SPDX-License-Identifier: GPL-3.0-or-later
// Selections held across relists: the list hold, the rename hold and the folder jump, on a
// fake clock, and the folder model's use of them.
#include "model/selection_holds.h"
#include "model/selection_memory.h"
#include "tests/model/folder_manager_fixture.h"

#include <cstdio>

namespace {

using pm::model::BrowserItem;
using pm::model::FolderJumpSelection;
using pm::model::HeldSelection;
using pm::model::ImageFile;
using pm::model::RenameHold;
using pm::model::SelectionMemory;
using pm::model::testing::FakeClock;
using pm::model::testing::LogTail;

// Checks how a selection outlives a relist through three holds: one waiting for the next list, one
// following a renamed photo and one waiting for the scan of a folder jumped to. The first tests
// drive each hold directly against a SelectionMemory, passing the time, pass number and listing by
// hand. The later ones go through the folder model, where a real folder is scanned. A hold acts
// when a matching list or scan arrives before its deadline, and its present flag tells whether it
// is still waiting.
ImageFile heldPhoto(const std::string& path) {
  return ImageFile(path, pm::model::nextImageSerial(), 0, std::nullopt, false, nullptr, std::nullopt);
}

// A trailing slash marks a folder and is cut off before the item is built, so "/p/" becomes the
// folder "/p". The paths must not be empty, because back() is called on each.
std::vector<BrowserItem> listOf(const std::vector<std::string>& paths) {
  std::vector<BrowserItem> items;
  for (const std::string& p : paths) {
    if (p.back() == '/')
      items.emplace_back(std::string_view(p.substr(0, p.size() - 1)));
    else
      items.emplace_back(heldPhoto(p));
  }
  return items;
}

// Scan results carry photos only, so a trailing slash has no special meaning here, unlike in
// listOf.
std::vector<ImageFile> imagesOfPaths(const std::vector<std::string>& paths) {
  std::vector<ImageFile> images;
  for (const std::string& p : paths) images.push_back(heldPhoto(p));
  return images;
}

// prefs comes before memory because memory is built with a pointer to it and must be destroyed
// first. The existence test accepts every path, so the tests can use paths that are not on disk.
// The clock is not advanced in these tests: time passes only as offsets added to now().
struct Holds {
  pm::model::MemoryPrefsStore prefs;
  SelectionMemory memory{&prefs, [](const std::string&, int) { return true; }};
  FakeClock clock;
  double now() const { return clock.wallSeconds(); }
};

TEST(HeldSelection, WaitsForAPassStartedAfterIt) {
  Holds h;
  LogTail logTail;
  // Of the five candidates the missing and the empty one are skipped, and "/p//b.jpg" and
  // "/p/b.jpg" are the same path once normalised. That leaves two, in the order first seen.
  HeldSelection hold =
      pm::model::holdSelectionUntilNextList({std::nullopt, std::string(), std::string("/p//b.jpg"),
                                             std::string("/p/a.jpg"), std::string("/p/b.jpg")},
                                            "catalog off", 7, h.now(), false, h.memory);
  ASSERT_TRUE(hold.present);
  EXPECT_EQ(hold.paths, (std::vector<std::string>{"/p/b.jpg", "/p/a.jpg"})) << "normalised, once per key";
  EXPECT_EQ(hold.deadline, h.now() + 10);
  EXPECT_FALSE(h.memory.selectedImage().has_value()) << "not selected now";
  EXPECT_EQ(logTail.count("holding b.jpg until the next list [catalog off]", "selection"), 1u);

  const std::vector<BrowserItem> list = listOf({"/p/", "/p/a.jpg", "/p/b.jpg"});
  // The hold was taken during pass 7, whose list may have been read before the change, so only a
  // later pass may use it up. The refused call must leave the hold as it was.
  EXPECT_FALSE(hold.applyToList(7, list, h.now(), h.memory)) << "pass 7 was running when it was taken";
  EXPECT_TRUE(hold.present);
  // The deadline itself is already too late: 9.9 seconds is pending, 10 is not.
  EXPECT_TRUE(hold.isPending(h.now() + 9.9));
  EXPECT_FALSE(hold.isPending(h.now() + 10));

  EXPECT_TRUE(hold.applyToList(8, list, h.now() + 1, h.memory));
  EXPECT_FALSE(hold.present) << "used up";
  // The order of the held paths decides, not that of the list: a.jpg is listed first, but b.jpg
  // was held first.
  EXPECT_EQ(h.memory.selectedImage(), "/p/b.jpg") << "the first held path that is listed";
  EXPECT_EQ(logTail.count("b.jpg kept in the new list [catalog off]", "selection"), 1u);
}

TEST(HeldSelection, NoCandidatesGivesNoHoldAndSelectNowSelectsTheFirst) {
  Holds h;
  // Neither a missing nor an empty path is a candidate, so even with the select-now flag there is
  // nothing to hold.
  EXPECT_FALSE(
      pm::model::holdSelectionUntilNextList({std::nullopt, std::string()}, "r", 1, h.now(), true, h.memory)
          .present);
  const HeldSelection hold =
      pm::model::holdSelectionUntilNextList({std::string("/p/a.jpg")}, "r", 1, h.now(), true, h.memory);
  // Selecting at once does not use the hold up; it stays for the next list.
  EXPECT_TRUE(hold.present);
  EXPECT_EQ(h.memory.selectedImage(), "/p/a.jpg");
}

// Every way the pass after the hold uses it up without selecting anything.
TEST(HeldSelection, DroppedWithoutEffect) {
  struct Case {
    const char* name;
    double after;                          // seconds after the hold was taken
    std::optional<std::string> userChoice; // selected after the hold
    std::vector<std::string> list;
    // Only a hold that was still valid and found none of its photos logs the fall back to the
    // first cell. An expired or overridden hold goes without that line.
    bool logsFirstCell;
  };
  const std::vector<Case> cases = {
      {"expired at 10 s", 10, std::nullopt, {"/p/a.jpg"}, false},
      {"the user chose another photo", 1, std::string("/p/c.jpg"), {"/p/a.jpg", "/p/c.jpg"}, false},
      {"no held photo listed", 1, std::nullopt, {"/p/c.jpg"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holds h;
    LogTail logTail;
    HeldSelection hold =
        pm::model::holdSelectionUntilNextList({std::string("/p/a.jpg")}, "why", 3, h.now(), false, h.memory);
    // Done after the hold is taken, so the hold finds a selection that is not one of its own
    // paths.
    if (c.userChoice) h.memory.selectImage(c.userChoice);
    EXPECT_FALSE(hold.applyToList(4, listOf(c.list), h.now() + c.after, h.memory));
    EXPECT_FALSE(hold.present);
    // Without a user choice this expects no selection at all; with one, it expects the choice to
    // be left alone.
    EXPECT_EQ(h.memory.selectedImage(), c.userChoice);
    EXPECT_EQ(logTail.count("no held photo is in the new list: first cell [why]", "selection"),
              c.logsFirstCell ? 1u : 0u);
    EXPECT_EQ(logTail.count("kept in the new list", "selection"), 0u);
  }
}

TEST(HeldSelection, TheHeldPhotoStillSelectedDoesNotCountAsAUserChoice) {
  Holds h;
  HeldSelection hold =
      pm::model::holdSelectionUntilNextList({std::string("/p/a.jpg")}, "r", 0, h.now(), true, h.memory);
  // The select-now flag has already put a.jpg in the memory when pass 1 arrives. If any existing
  // selection counted as the user's choice, the hold would be dropped here.
  EXPECT_TRUE(hold.applyToList(1, listOf({"/p/a.jpg"}), h.now(), h.memory));
}

TEST(RenameHold, RenamingTheSelectedPhotoFollowsItIntoTheRescan) {
  Holds h;
  h.memory.selectImage("/p/old.jpg");
  // The first flag stands for the Catalog and the second for a search being shown. Of the pairs
  // used in these tests, only true followed by false gives a list hold; the others give a rename
  // hold.
  pm::model::RenameKeepResult kept =
      pm::model::keepSelectionAcrossRename("/p/old.jpg", "/p/new.jpg", false, false, 5, h.now(), h.memory);
  ASSERT_TRUE(kept.renameHold.has_value());
  EXPECT_FALSE(kept.listHold.has_value());
  RenameHold hold = *kept.renameHold;
  EXPECT_EQ(hold.folder, "/p");
  EXPECT_EQ(hold.image, "/p/new.jpg");
  EXPECT_EQ(hold.deadline, h.now() + 20);
  EXPECT_EQ(h.memory.selectedImage(), "/p/new.jpg") << "selected under its new name at once";

  // The folder is compared after normalising, so "/p/" matches "/p". The hold ends at exactly 20
  // seconds, and an absent folder does not match.
  EXPECT_TRUE(hold.appliesTo(std::string("/p/"), h.now() + 19.9));
  EXPECT_FALSE(hold.appliesTo(std::string("/p"), h.now() + 20));
  EXPECT_FALSE(hold.appliesTo(std::string("/q"), h.now()));
  EXPECT_FALSE(hold.appliesTo(std::nullopt, h.now()));

  EXPECT_EQ(hold.onScanPublished("/p", imagesOfPaths({"/p/old.jpg"}), h.now() + 1, h.memory), 2)
      << "a scan without the new name keeps waiting";
  EXPECT_TRUE(hold.present);
  h.memory.selectImage(std::nullopt); // the grid lost it while relisting
  // A scan that lists the new name selects it again, which repairs the selection cleared on the
  // line above.
  EXPECT_EQ(hold.onScanPublished("/p", imagesOfPaths({"/p/new.jpg"}), h.now() + 2, h.memory), 3);
  EXPECT_EQ(h.memory.selectedImage(), "/p/new.jpg");
  EXPECT_TRUE(hold.present) << "kept for the posted application";
  // applyForPath is the step that ends the hold after a successful scan, and it does so only for
  // the held photo's own path.
  hold.applyForPath("/p/other.jpg", h.memory);
  EXPECT_TRUE(hold.present) << "another path leaves it";
  hold.applyForPath("/p/new.jpg", h.memory);
  EXPECT_FALSE(hold.present);
  EXPECT_EQ(h.memory.selectedImage(), "/p/new.jpg");
}

// The answers of a published scan: 0 to 3.
TEST(RenameHold, ScanResults) {
  struct Case {
    const char* name;
    bool present;
    double after;
    std::string folder;
    std::optional<std::string> userChoice;
    std::vector<std::string> images;
    // 0 means there was no hold, 1 that the scan dropped it, 2 that it goes on waiting and 3 that
    // the photo was found and selected. Only 2 and 3 leave the hold present.
    int result;
    bool staysPresent;
  };
  const std::vector<Case> cases = {
      {"no hold", false, 0, "/p", std::nullopt, {"/p/new.jpg"}, 0, false},
      {"expired", true, 20, "/p", std::nullopt, {"/p/new.jpg"}, 1, false},
      {"another folder", true, 1, "/q", std::nullopt, {"/q/new.jpg"}, 1, false},
      {"the user chose another photo", true, 1, "/p", std::string("/p/x.jpg"), {"/p/new.jpg"}, 1, false},
      {"not listed yet", true, 1, "/p", std::nullopt, {"/p/x.jpg"}, 2, true},
      {"found", true, 1, "/p", std::nullopt, {"/p/x.jpg", "/p/new.jpg"}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holds h;
    // A default-built hold is not present, which is what the first case needs.
    RenameHold hold;
    if (c.present) {
      // Selecting the old name first makes this a rename of the selected photo, so the memory
      // holds /p/new.jpg afterwards. Choosing /p/x.jpg then differs from the held photo and counts
      // as the user's choice.
      h.memory.selectImage("/p/old.jpg");
      hold = *pm::model::keepSelectionAcrossRename("/p/old.jpg", "/p/new.jpg", false, false, 0, h.now(),
                                                   h.memory)
                  .renameHold;
    }
    if (c.userChoice) h.memory.selectImage(c.userChoice);
    EXPECT_EQ(hold.onScanPublished(c.folder, imagesOfPaths(c.images), h.now() + c.after, h.memory), c.result);
    EXPECT_EQ(hold.present, c.staysPresent);
  }
}

TEST(RenameHold, RenamingAnotherPhotoOfTheMultiSelectionKeepsTheSelectedOne) {
  Holds h;
  h.memory.selectImage("/p/a.jpg");
  h.memory.setMultiSelection({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
  // b.jpg is renamed while a.jpg is the selected photo. The hold therefore keeps a.jpg as its
  // image and only swaps b.jpg for bee.jpg, in the same place in the multi-selection.
  const RenameHold hold =
      *pm::model::keepSelectionAcrossRename("/p/b.jpg", "/p/bee.jpg", true, true, 0, h.now(), h.memory)
           .renameHold;
  EXPECT_EQ(hold.image, "/p/a.jpg");
  EXPECT_EQ(hold.multi, (std::vector<std::string>{"/p/a.jpg", "/p/bee.jpg", "/p/c.jpg"}));
  EXPECT_EQ(h.memory.selectedImage(), "/p/a.jpg");
  EXPECT_EQ(h.memory.multiSelection(), hold.multi);
}

TEST(RenameHold, RenamingAPhotoOutsideTheMultiSelectionSelectsItAlone) {
  Holds h;
  h.memory.selectImage("/p/a.jpg");
  h.memory.setMultiSelection({"/p/a.jpg", "/p/b.jpg"});
  // z.jpg is neither selected nor in the multi-selection, so its new name becomes the selection.
  // Selecting a photo outside the multi-selection empties it, which is why the two old paths have
  // to be put back afterwards.
  const RenameHold hold =
      *pm::model::keepSelectionAcrossRename("/p/z.jpg", "/p/zz.jpg", false, false, 0, h.now(), h.memory)
           .renameHold;
  EXPECT_EQ(hold.image, "/p/zz.jpg");
  EXPECT_EQ(h.memory.selectedImage(), "/p/zz.jpg");
  EXPECT_EQ(h.memory.multiSelection(), (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg"}))
      << "set again after the photo";
}

TEST(RenameHold, RenamingTheSelectedPhotoInTheCatalogHoldsItForTheNextList) {
  Holds h;
  LogTail logTail;
  h.memory.selectImage("/p/old.jpg");
  pm::model::RenameKeepResult kept =
      pm::model::keepSelectionAcrossRename("/p/old.jpg", "/p/new.jpg", true, false, 9, h.now(), h.memory);
  EXPECT_FALSE(kept.renameHold.has_value());
  ASSERT_TRUE(kept.listHold.has_value());
  EXPECT_EQ(kept.listHold->reason, "rename in the Catalog");
  EXPECT_EQ(kept.listHold->paths, (std::vector<std::string>{"/p/new.jpg"}));
  // The pass running at the time of the rename, so the list of pass 9 is not used and that of pass
  // 10 can be.
  EXPECT_EQ(kept.listHold->passNumber, 9);
  EXPECT_EQ(h.memory.selectedImage(), "/p/new.jpg");
  EXPECT_EQ(logTail.count("holding new.jpg until the next list [rename in the Catalog]", "selection"), 1u);

  // With a search shown the rename hold is kept instead.
  h.memory.selectImage("/p/new.jpg");
  kept = pm::model::keepSelectionAcrossRename("/p/new.jpg", "/p/n2.jpg", true, true, 9, h.now(), h.memory);
  EXPECT_TRUE(kept.renameHold.has_value());
  EXPECT_FALSE(kept.listHold.has_value());
}

TEST(FolderJumpSelection, SelectsTheFirstOrLastPhotoOfItsFolder) {
  Holds h;
  // The order of this list decides which photo is first and which is last.
  const std::vector<ImageFile> images = imagesOfPaths({"/p/b/1.jpg", "/p/b/2.jpg", "/p/b/3.jpg"});
  FolderJumpSelection back = FolderJumpSelection::make("/p/b/", true, h.now());
  EXPECT_EQ(back.folder, "/p/b");
  EXPECT_EQ(back.deadline, h.now() + 30);
  // Two limits run from the same start: the jump counts as recent for less than 4 seconds but
  // waits for its scan for up to 30.
  EXPECT_TRUE(back.startedRecently(h.now() + 3.9));
  EXPECT_FALSE(back.startedRecently(h.now() + 4));

  // Unlike a rename hold, which a scan of another folder drops, a jump keeps waiting.
  EXPECT_FALSE(back.onScanPublished("/p/a", imagesOfPaths({"/p/a/x.jpg"}), h.now() + 1, h.memory));
  EXPECT_TRUE(back.present) << "another folder's scan leaves it waiting";
  EXPECT_TRUE(back.onScanPublished("/p/b", images, h.now() + 2, h.memory));
  EXPECT_FALSE(back.present);
  EXPECT_EQ(h.memory.selectedImage(), "/p/b/3.jpg") << "backwards: the last photo";

  FolderJumpSelection forward = FolderJumpSelection::make("/p/b", false, h.now());
  EXPECT_TRUE(forward.onScanPublished("/p/b", images, h.now() + 29, h.memory));
  EXPECT_EQ(h.memory.selectedImage(), "/p/b/1.jpg");

  FolderJumpSelection late = FolderJumpSelection::make("/p/b", false, h.now());
  h.memory.selectImage(std::nullopt);
  // A scan 29 seconds after the start still selects, as above; at 30 the jump is dropped even
  // though its folder matches.
  EXPECT_FALSE(late.onScanPublished("/p/b", images, h.now() + 30, h.memory));
  EXPECT_FALSE(late.present) << "expired: dropped";
  EXPECT_FALSE(h.memory.selectedImage().has_value());

  FolderJumpSelection empty = FolderJumpSelection::make("/p/b", false, h.now());
  // An empty scan of the right folder uses the jump up without selecting anything, so it cannot
  // act on a later scan.
  EXPECT_FALSE(empty.onScanPublished("/p/b", {}, h.now(), h.memory));
  EXPECT_FALSE(empty.present);
}

using ModelHolds = pm::model::testing::ModelFixture;

TEST_F(ModelHolds, AViewerCrossingBackwardsSelectsTheLastPhotoWhenTheScanArrives) {
  const std::string dir = pm::model::testing::makePhotoFolder("jump", 3);
  model->openFolderFromViewer(dir, true);
  // Checked before settle(), because the scan that arrives there uses the jump up.
  EXPECT_TRUE(model->folderJump().present);
  EXPECT_TRUE(model->viewerCrossedRecently()) << "a second crossing is refused while it waits";
  settle();
  EXPECT_EQ(model->selection().selectedImage(), dir + "/IMG_0003.jpg");
  EXPECT_FALSE(model->folderJump().present) << "done with its folder's scan";
}

TEST_F(ModelHolds, RenamingTheSelectedPhotoFollowsItThroughTheRescan) {
  const std::string dir = pm::model::testing::makePhotoFolder("renamed", 2);
  model->navigateTo(dir);
  settle();
  const std::string oldPath = dir + "/IMG_0002.jpg";
  const std::string newPath = dir + "/Beach.jpg";
  model->selection().selectImage(oldPath);
  // The file is renamed on disk before the model is told, so the rescan below can list the new
  // name.
  ASSERT_EQ(std::rename(oldPath.c_str(), newPath.c_str()), 0);
  model->applyRenameKeepingSelection(dir, {{oldPath, newPath}}, false);
  EXPECT_EQ(model->selection().selectedImage(), newPath) << "at once";
  EXPECT_TRUE(model->pendingReveal().present);
  EXPECT_TRUE(model->isRevealPendingHere());

  // Three seconds on, the rename hold is still well inside its 20 seconds.
  clock.advance(3);
  model->rescanNow();
  settle();
  EXPECT_EQ(model->selection().selectedImage(), newPath);
  EXPECT_FALSE(model->pendingReveal().present) << "applied again after the grid had the items, then dropped";
}

TEST_F(ModelHolds, AScanOfAnotherFolderDropsARenameHold) {
  const std::string dir = pm::model::testing::makePhotoFolder("rename-away", 1);
  const std::string other = pm::model::testing::makePhotoFolder("rename-other", 1);
  model->navigateTo(dir);
  settle();
  model->selection().selectImage(dir + "/IMG_0001.jpg");
  // The file is not renamed on disk here. Only the hold matters, and the next scan is of another
  // folder.
  model->applyRenameKeepingSelection(dir, {{dir + "/IMG_0001.jpg", dir + "/x.jpg"}}, false);
  ASSERT_TRUE(model->pendingReveal().present);
  model->navigateTo(other);
  settle();
  EXPECT_FALSE(model->pendingReveal().present);
}

} // namespace
