// SPDX-License-Identifier: GPL-3.0-or-later
// Navigation and history: back and forward with their pending selections, going up within the
// favourites, a file opened as a folder, a folder on an unplugged disk, closing, and the
// viewer's crossing.
#include "tests/model/folder_manager_fixture.h"

#include "platform/volume_source.h"

namespace {

using pm::model::testing::makePhotoFolder;
using ModelNavigation = pm::model::testing::ModelFixture;

// One history is walked through seven steps, and each step starts from the state the one before it
// left, so the rows cannot be reordered or dropped. Opening a folder pushes the current one on the
// back list and clears both the forward list and the pending selection. Opening c from a, with b
// still ahead, therefore ends with a behind and nothing ahead.
TEST_F(ModelNavigation, BackAndForwardMoveBetweenTheHistories) {
  const std::string a = makePhotoFolder("a", 1);
  const std::string b = makePhotoFolder("b", 1);
  const std::string c = makePhotoFolder("c", 1);
  struct Step {
    const char* action;
    std::string current;
    std::optional<std::string> pending;
    std::vector<std::string> back, forward;
  };
  const Step steps[] = {
      {"open a", a, std::nullopt, {}, {}},
      {"open b", b, std::nullopt, {a}, {}},
      {"back", a, b, {}, {b}},
      {"forward", b, b, {a}, {}},
      {"back", a, b, {}, {b}},
      {"open c", c, std::nullopt, {a}, {}},
      {"forward", c, std::nullopt, {a}, {}}, // nothing to go forward to
  };
  // Masks are cleared on each turn, so the notices checked at the bottom belong to this step
  // alone.
  for (const Step& s : steps) {
    const std::string action = s.action;
    masks.clear();
    if (action == "open a") model->navigateTo(a);
    if (action == "open b") model->navigateTo(b);
    if (action == "open c") model->navigateTo(c);
    if (action == "back") model->goBack();
    if (action == "forward") model->goForward();
    settle();
    SCOPED_TRACE(action);
    EXPECT_EQ(model->currentFolder(), s.current);
    EXPECT_EQ(model->pendingSelection(), s.pending);
    EXPECT_EQ(model->backHistory(), s.back);
    EXPECT_EQ(model->forwardHistory(), s.forward);
    EXPECT_EQ(model->backHistoryEmpty(), s.back.empty());
    EXPECT_EQ(model->forwardHistoryEmpty(), s.forward.empty());
    // Skips only the last step, where the forward list and the pending selection are both empty
    // because the call had nowhere to go. The earlier forward also ends with an empty forward
    // list, but its pending b shows that it did move, so its notices are checked.
    if (action != "forward" || !s.forward.empty() || s.pending) {
      const auto set = std::find(masks.begin(), masks.end(), 16u | 16384u);
      ASSERT_NE(set, masks.end());
      // The notice after the found one is read below, so it has to exist first; a failed assertion
      // stops here instead of reading past the end.
      ASSERT_NE(set + 1, masks.end());
      EXPECT_EQ(set[1], 64u);
    }
  }
}

TEST_F(ModelNavigation, GoingUpStaysWithinTheFavourites) {
  const std::string root = makePhotoFolder("fav", 1, {"2024/May"});
  // The favourite is given with a trailing slash while the folders opened below have none, so the
  // limit for going up must not depend on that slash.
  model->setFavoritePaths({root + "/"});
  struct Case {
    std::string open;
    bool canGoUp;
  };
  // The favourite itself is the top: a folder below it can go up, the favourite cannot, and
  // neither can a folder outside the favourites such as the root of the disk.
  const Case cases[] = {{root + "/2024/May", true}, {root + "/2024", true}, {root, false}, {"/", false}};
  for (const Case& c : cases) {
    model->navigateTo(c.open);
    EXPECT_EQ(model->canGoUp(), c.canGoUp) << c.open;
  }
  model->navigateTo(root + "/2024/May");
  settle();
  model->goUp();
  EXPECT_EQ(model->currentFolder(), root + "/2024");
  // Going up leaves the folder just left as the pending selection, so the user can find the place
  // again in the parent.
  EXPECT_EQ(model->pendingSelection(), root + "/2024/May");
  model->goUp();
  model->goUp(); // at the favourite: nothing
  EXPECT_EQ(model->currentFolder(), root);
  // The parents run from the folder above the given one up to and including the favourite. The
  // given folder is not among them, and they are path keys, not plain paths.
  const auto parents = model->viewerCrossingParents(root + "/2024/May");
  EXPECT_EQ(parents, (std::unordered_set<std::string>{pm::path::key(root + "/2024"), pm::path::key(root)}));
}

TEST_F(ModelNavigation, AFileShowsOneSelectedItemWithoutAScan) {
  const std::string dir = makePhotoFolder("single", 2);
  const std::string file = dir + "/IMG_0002.jpg";
  model->navigateTo(file);
  settle();
  // The lister was not called at all: the single item comes from the path that was opened.
  EXPECT_EQ(listed(), 0);
  EXPECT_EQ(model->currentFolder(), file);
  ASSERT_EQ(model->items().size(), 1u);
  EXPECT_EQ(model->items()[0].path(), file);
  EXPECT_EQ(model->displayedItems().size(), 1u);
  EXPECT_EQ(model->selection().selectedImage(), file);
  EXPECT_FALSE(model->pendingSelection().has_value());
  // The current folder is the file's own path, but the cache hook is told the directory that holds
  // it.
  EXPECT_NE(std::find(hooks.calls.begin(), hooks.calls.end(), "noteCurrentFolder " + dir), hooks.calls.end());
  // The path is put into the expected JSON as it is, so the comparison relies on a path with no
  // quote or backslash in it.
  EXPECT_EQ(model->prefs().getString(pm::model::kLastDirectoryKey), "{\"path\":\"" + file + "\"}");
}

TEST_F(ModelNavigation, AFolderOnAnUnpluggedDiskKeepsTheLastFolder) {
  const std::string home = makePhotoFolder("home", 1);
  model->navigateTo(home);
  settle();
  // Taken after home has settled, to be compared once the unplugged folder has been opened.
  const std::optional<std::string> last = model->prefs().getString(pm::model::kLastDirectoryKey);
  ASSERT_TRUE(last.has_value());

  pm::platform::FixtureVolumeSource::Options options;
  options.mountinfo = "27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                      "41 27 8:17 / /media/user/CARD rw,nosuid shared:9 - vfat /dev/sdb1 rw\n";
  options.devices["/dev/nvme0n1p2"] = {true, false, true, "3f0e5a2c-1b2d-4c3e-9f40-5a6b7c8d9e0f", "root", ""};
  options.devices["/dev/sdb1"] = {true, true, false, "1234-ABCD", "CARD", ""};
  options.home = home;
  pm::platform::setVolumeSource(std::make_shared<pm::platform::FixtureVolumeSource>(std::move(options)));
  // The volume source is shared by the whole process, so a destructor resets it on every way out
  // of the test. It runs before the fixture is torn down, while the model still exists.
  struct Restore {
    ~Restore() { pm::platform::setVolumeSource(nullptr); }
  } restore;

  masks.clear();
  model->navigateTo("/media/user/CARD/DCIM");
  settle();
  // The one listing is home's, since the counter is not reset in between.
  EXPECT_EQ(listed(), 1) << "no scan of the unplugged folder";
  EXPECT_EQ(logTail.count(
                "disco non collegato: /media/user/CARD/DCIM - nessuna scansione, ultima cartella intatta"),
            1u);
  EXPECT_EQ(model->prefs().getString(pm::model::kLastDirectoryKey), last);
  EXPECT_FALSE(model->volumeOnline());
  EXPECT_EQ(model->currentFolder(), "/media/user/CARD/DCIM");
  EXPECT_TRUE(model->items().empty());

  // With a record, the shadow's listing is shown instead.
  pm::model::OfflineListing listing;
  listing.subfolders = {"/media/user/CARD/DCIM/100CANON"};
  // The last field marks a photo with a sidecar. One subfolder and two files make the three items,
  // two images and one sidecar expected below.
  listing.files = {{"/media/user/CARD/DCIM/a.jpg", 5, true}, {"/media/user/CARD/DCIM/b.jpg", 6, false}};
  shadow.listings["/media/user/CARD/DCIM"] = listing;
  model->navigateTo("/media/user/CARD/DCIM");
  settle();
  EXPECT_EQ(model->items().size(), 3u);
  EXPECT_EQ(model->images().size(), 2u);
  EXPECT_EQ(model->scanTally().sidecars, 1);
  EXPECT_EQ(logTail.count("offline: DCIM mostrata dall'ombra - 1 cartelle, 2 foto"), 1u);
}

TEST_F(ModelNavigation, ClosingEmptiesTheCentreAndForgetsTheLastFolder) {
  const std::string dir = makePhotoFolder("closing", 2);
  model->navigateTo(dir);
  settle();
  masks.clear();
  // Nothing is settled after this call: the lists, the current folder and the stored preference
  // must all be cleared by the time it returns.
  model->closeFolder("prova");
  EXPECT_FALSE(model->currentFolder().has_value());
  EXPECT_TRUE(model->items().empty());
  EXPECT_TRUE(model->displayedItems().empty());
  EXPECT_FALSE(model->prefs().getString(pm::model::kLastDirectoryKey).has_value());
  EXPECT_NE(std::find(masks.begin(), masks.end(), 8192u | 64u), masks.end());
  EXPECT_EQ(logTail.count("centro vuoto: chiusa " + dir + " - prova"), 1u);
}

TEST_F(ModelNavigation, TheViewerCrossingIsRecentForFourSeconds) {
  const std::string dir = makePhotoFolder("crossing", 1);
  // The limit is exclusive: after 3.9 seconds the crossing still counts as recent, at exactly 4.0
  // it no longer does. Each turn crosses again, which starts the time anew.
  for (const double after : {3.9, 4.0}) {
    model->openFolderFromViewer(dir, false);
    EXPECT_TRUE(model->viewerCrossedRecently());
    clock.advance(after);
    EXPECT_EQ(model->viewerCrossedRecently(), after < 4.0) << after;
    settle();
  }
  // Switching the preference off hides the crossing root without forgetting it. With the key
  // removed the same folder is returned, so a missing key counts as on.
  model->prefs().setBool(pm::model::kViewerContinueKey, false);
  EXPECT_FALSE(model->viewerCrossingRoot().has_value());
  model->prefs().remove(pm::model::kViewerContinueKey);
  EXPECT_EQ(model->viewerCrossingRoot(), dir);
}

} // namespace
