// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator over a real folder model and the real grid on the headless stage driver:
// coalesced updates, relists, cells, scroll and size debouncing, zoom limits, the pending-selection
// loop, command targets and the key table.
#include "browser/controllers/grid_coordinator.h"
#include "foundation/compat/ns_utilities.h"
#include "tests/browser/controllers/coordinator_fakes.h"
#include "xmp/xmp_metadata.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using pm::browser::GridCoordinator;
using Log = std::vector<std::string>;

// The file commands' slots record their calls.
struct RecordingCoordinator : GridCoordinator {
  using GridCoordinator::GridCoordinator;
  // The overrides don't call the base class, so a key press in these tests leaves a text here and
  // touches no file. Entries stand in call order, for example "label 0 toggle".
  Log calls;
  void rateCommandTargets(int32_t rating) override { calls.push_back("rate " + std::to_string(rating)); }
  void labelTargets(int32_t label, bool toggle) override {
    calls.push_back("label " + std::to_string(label) + (toggle ? " toggle" : ""));
  }
  void rotateSelection(int32_t direction) override { calls.push_back("rotate " + std::to_string(direction)); }
  void moveSelectedItemToTrash() override { calls.push_back("trash"); }
  void renameRememberedItem() override { calls.push_back("rename"); }
};

// The UI clock never steps back, so every test starts later than the last one ended.
void freshCoordinatorClock(HeadlessStage& driver) {
  // Shared by all tests of the process: the first starts at 3,010,000 and the next at 3,020,000. A
  // test may therefore move its clock by less than 10,000.
  static double base = 3.0e6;
  base += 1.0e4;
  driver.now = base;
}

// Puts the same text in both character fields. A Shift case therefore has to pass the shifted
// character itself, such as "@" with the code of the 2 key.
NUIKeyEvent keyEvent(uint16_t code, std::u16string text = {}, uint64_t flags = 0, bool repeat = false) {
  NUIKeyEvent e;
  e.keyCode = code;
  e.characters = e.charactersIgnoringModifiers = std::move(text);
  e.modifierFlags = flags;
  e.isRepeat = repeat;
  return e;
}

// Puts the coordinator between a fake service layer and a real stage and grid. Model changes only
// schedule its work in services.queue, so a test has to run or advance that queue before it looks
// at the grid; key events go in through the driver, whose clock is a separate one.
class CoordinatorTest : public ::testing::Test {
protected:
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  ObservedFolderModel folder{services};
  std::unique_ptr<HeadlessStage> driver;
  std::unique_ptr<PMNanoWindowStage> stage;
  std::unique_ptr<PMNanoGridView> grid;
  std::unique_ptr<RecordingCoordinator> coordinator;

  void SetUp() override {
    ns::registerMainThread();
    driver = std::make_unique<HeadlessStage>(1600, 900, 1.0);
    // The skip leaves SetUp at once with stage, grid and coordinator still null. TearDown runs all
    // the same, and resetting an empty pointer does nothing.
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL context: " << driver->error();
    freshCoordinatorClock(*driver);
    stage = std::make_unique<PMNanoWindowStage>(nullptr, 220, 0);
    stage->setStageView(&driver->view());
    driver->setStage(stage.get());
    grid = std::make_unique<PMNanoGridView>();
    grid->setStage(stage.get());
    ASSERT_TRUE(driver->frame());
    grid->setFrame(stage->gridRect());
    coordinator = std::make_unique<RecordingCoordinator>(stage.get(), grid.get());
  }
  // Users go before what they point to: the coordinator was given the grid and the stage, and the
  // driver was given the stage.
  void TearDown() override {
    coordinator.reset();
    grid.reset();
    driver.reset();
    stage.reset();
  }
  // Publishes the items and lets the coordinator's update run.
  void show(std::vector<pm::model::BrowserItem> items) {
    folder.show(std::move(items));
    services.queue.run();
  }
  // Numbers from 0, so without folders photo pN is cell N; each folder listed before the photos
  // moves it by one.
  std::vector<std::string> photoNames(int n, const char* extension = "jpg") {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("p" + std::to_string(i) + "." + extension);
    return names;
  }
};

TEST_F(CoordinatorTest, BecomesTheDelegateWithTheSavedSizeClamped) {
  EXPECT_EQ(grid->delegate(), coordinator.get());
  EXPECT_DOUBLE_EQ(coordinator->thumbnailSize(), 280);
  // The saved size is read on construction, so a second coordinator is needed to see the stored
  // 4000. Destroying the first also has to take it off the grid, which would otherwise keep a
  // dangling delegate.
  coordinator.reset();
  EXPECT_EQ(grid->delegate(), nullptr);
  neighbours.doubles["thumbnailSize"] = 4000;
  coordinator = std::make_unique<RecordingCoordinator>(stage.get(), grid.get());
  EXPECT_DOUBLE_EQ(coordinator->thumbnailSize(), 1024);
  EXPECT_DOUBLE_EQ(grid->thumbnailSize(), 1024);
}

TEST_F(CoordinatorTest, ChangesOfOneTurnMakeOneUpdate) {
  folder.show(fakeItems({"a"}, photoNames(3)));
  services.queue.run();
  ASSERT_EQ(coordinator->relistCount(), 1);
  const int postsBefore = services.queue.posts;
  // Repeats and different changes alike fall into the update already scheduled, so the post count
  // grows by one and not by five.
  for (int change : {6, 11, 17, 6, 11}) services.emit(change);
  EXPECT_TRUE(coordinator->updateScheduled());
  EXPECT_EQ(services.queue.posts - postsBefore, 1) << "one update posted for five changes";
  services.queue.run();
  EXPECT_FALSE(coordinator->updateScheduled());
  EXPECT_EQ(coordinator->relistCount(), 1) << "the revision did not move: no cells installed";

  for (int change : {0, 1, 2, 5, 7, 18, 22, 25}) services.emit(change);
  EXPECT_FALSE(coordinator->updateScheduled()) << "changes the coordinator does not handle";
}

TEST_F(CoordinatorTest, AnUnchangedRevisionInstallsNoCellsButRefreshPhotoDoes) {
  show(fakeItems({}, photoNames(4)));
  ASSERT_EQ(grid->items().size(), 4u);
  const int64_t revision = coordinator->shownRevision();
  // Called directly, past the scheduling, to show that the revision check sits in the update
  // itself.
  coordinator->updateGridView();
  coordinator->updateGridView();
  EXPECT_EQ(coordinator->relistCount(), 1);
  EXPECT_EQ(coordinator->shownRevision(), revision);

  // The model's revision stays as it is here, so the relist comes from the refresh request alone.
  coordinator->refreshPhoto("/s/p1.jpg");
  services.queue.run();
  EXPECT_EQ(coordinator->relistCount(), 2) << "a refreshed photo forces a relist";

  // A photo's rating edit moves the revision without a new list.
  folder.model->updateItems({"/s/p2.jpg"}, [](pm::model::ImageFile& f) {
    f.hasMask = true;
    return true;
  });
  services.queue.run();
  EXPECT_EQ(coordinator->relistCount(), 3);
}

TEST_F(CoordinatorTest, ALargeFolderSkipsExistenceTestsAndProbes) {
  coordinator->aliasOriginReader = [](const std::string&) { return std::optional<std::string>(); };
  show(fakeItems({"f"}, photoNames(10)));
  EXPECT_FALSE(coordinator->largeFolder());
  // One test for each of the ten photos and none for the folder, which has its own item-count
  // probe instead.
  EXPECT_EQ(neighbours.existenceTests, 10);
  EXPECT_EQ(coordinator->probeCounts.aliasOrigins, 10);
  EXPECT_EQ(coordinator->probeCounts.sidecarLoads, 10);
  EXPECT_EQ(coordinator->probeCounts.folderCounts, 1);

  // The counters are cleared so that the zeros below speak for the second list only.
  neighbours.existenceTests = 0;
  coordinator->probeCounts = {};
  neighbours.shadowed = {"/s/p7.jpg"};
  // With no folder in this list, p7 is cell 7. Its mark comes from the shadow list and needs no
  // look at the disk, which is why a large folder still gets it.
  show(fakeItems({}, photoNames(5001)));
  EXPECT_TRUE(coordinator->largeFolder());
  EXPECT_EQ(grid->items().size(), 5001u);
  EXPECT_EQ(neighbours.existenceTests, 0);
  EXPECT_EQ(coordinator->probeCounts.aliasOrigins, 0);
  EXPECT_EQ(coordinator->probeCounts.sidecarLoads, 0);
  int unavailable = 0;
  for (const JWGridItem& cell : grid->items()) unavailable += cell.sourceNotOnDevice ? 1 : 0;
  EXPECT_EQ(unavailable, 1) << "only the offline shadow marks cells of a large folder";
  EXPECT_TRUE(grid->items()[7].sourceNotOnDevice && grid->items()[7].onShadowedVolume);
}

TEST_F(CoordinatorTest, CellsCarryBadgesMediaKindsAndIds) {
  show(fakeItems({"sub"}, {"a.jpg", "b.webp", "c.CR2", "d.exr", "e", "f.mp4", "g.flac", "h.TIFF", "i.Mp4",
                           "j.JPG", "k.cr2", ".hidden", "l."}));
  const std::vector<JWGridItem>& cells = grid->items();
  ASSERT_EQ(cells.size(), 14u);
  // One row for each cell in list order, the folder first. The label is the extension in capitals,
  // and names without one, such as "e", ".hidden" and "l.", have an empty label and colour 0.
  struct Want {
    const char* url;
    const char* label;
    uint32_t colour;
    bool hdr;
    int64_t media;
  } want[] = {
      {"folder-/s/sub", "", 0, false, 0},
      {"image-/s/a.jpg", "JPG", 0xFF6B7280, false, 0},
      {"image-/s/b.webp", "WEBP", 0xFFEC4899, false, 0},
      {"image-/s/c.CR2", "CR2", 0xFFF97316, false, 0},
      {"image-/s/d.exr", "EXR", 0xFF6B7280, true, 0},
      {"image-/s/e", "", 0, false, 0},
      {"image-/s/f.mp4", "MP4", 0xFF6B7280, false, 1},
      {"image-/s/g.flac", "FLAC", 0xFF6B7280, false, 2},
      {"image-/s/h.TIFF", "TIFF", 0xFF6B7280, false, 0},
      // Spellings of extensions already seen in this list.
      {"image-/s/i.Mp4", "MP4", 0xFF6B7280, false, 1},
      {"image-/s/j.JPG", "JPG", 0xFF6B7280, false, 0},
      {"image-/s/k.cr2", "CR2", 0xFFF97316, false, 0},
      {"image-/s/.hidden", "", 0, false, 0},
      {"image-/s/l.", "", 0, false, 0},
  };
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(want[i].url);
    EXPECT_EQ(cells[i].url, want[i].url);
    EXPECT_EQ(cells[i].typeLabel, want[i].label);
    EXPECT_EQ(cells[i].typeColor, want[i].colour);
    EXPECT_EQ(cells[i].isHDR, want[i].hdr);
    EXPECT_EQ(cells[i].mediaKind, want[i].media);
  }
  EXPECT_TRUE(cells[0].isFolder);
  EXPECT_EQ(cells[0].folderItemCount, -1);
  EXPECT_EQ(cells[1].displayName, "a.jpg");
  // The fourteen cells less the folder.
  EXPECT_EQ(coordinator->imageCount(), 13);
  // A cell made alone agrees with the relist's.
  for (size_t i = 0; i < cells.size(); ++i) {
    const pm::model::BrowserItem* item = coordinator->browserItemForId(cells[i].url);
    ASSERT_NE(item, nullptr) << cells[i].url;
    const JWGridItem alone = coordinator->makeGridItem(*item);
    EXPECT_EQ(alone.typeLabel, cells[i].typeLabel) << cells[i].url;
    EXPECT_EQ(alone.typeColor, cells[i].typeColor) << cells[i].url;
    EXPECT_EQ(alone.mediaKind, cells[i].mediaKind) << cells[i].url;
    EXPECT_EQ(alone.displayName, cells[i].displayName) << cells[i].url;
  }
  // An id is the path behind a prefix for its kind. An unknown path gives an empty id, and asking
  // for a folder's id as a photo gives null.
  EXPECT_EQ(coordinator->itemIdForPath("/s/sub"), "folder-/s/sub");
  EXPECT_EQ(coordinator->itemIdForPath("/s/b.webp"), "image-/s/b.webp");
  EXPECT_EQ(coordinator->itemIdForPath("/s/none.jpg"), "");
  ASSERT_NE(coordinator->imageFileForId("image-/s/a.jpg"), nullptr);
  EXPECT_EQ(coordinator->imageFileForId("folder-/s/sub"), nullptr);
}

// Metadata filled in for many photos of a large folder moves the revision; when it shows nothing
// new in any cell, the grid keeps its cells, and the new list is the one shown.
TEST_F(CoordinatorTest, MetadataThatShowsNothingNewRelistsNoCells) {
  // All keys get the same metadata object, and the queue is run so that the update has taken place
  // when this returns.
  const auto fill = [&](std::vector<std::string> keys, std::shared_ptr<const pm::xmp::XMPMetadata> metadata) {
    folder.model->updateItems(keys, [&](pm::model::ImageFile& f) {
      f.xmp = metadata;
      return true;
    });
    services.queue.run();
  };
  auto plain = std::make_shared<pm::xmp::XMPMetadata>();
  plain->basic.emplace(); // a record without rating or label
  show(fakeItems({"a"}, photoNames(10)));
  fill({"/s/p0.jpg"}, plain);
  EXPECT_EQ(coordinator->relistCount(), 2) << "a small folder relists, probing again what was forgotten";

  show(fakeItems({"a"}, photoNames(5001)));
  ASSERT_TRUE(coordinator->largeFolder());
  // Taken after the large list was installed, so that the checks below count only what the fills
  // cause.
  const int relists = coordinator->relistCount();
  fill({"/s/p0.jpg", "/s/p2.jpg"}, plain);
  EXPECT_EQ(coordinator->relistCount(), relists) << "no cell differs";
  ASSERT_NE(coordinator->imageFileForId("image-/s/p2.jpg"), nullptr);
  // Comparing shared pointers compares addresses, so this passes only if the coordinator has moved
  // on to the list holding the filled-in record although no cell was replaced.
  EXPECT_EQ(coordinator->imageFileForId("image-/s/p2.jpg")->xmp, plain) << "the new list is shown";

  auto rated = std::make_shared<pm::xmp::XMPMetadata>();
  rated->basic.emplace();
  rated->basic->rating = 4;
  fill({"/s/p1.jpg"}, rated);
  EXPECT_EQ(coordinator->relistCount(), relists + 1) << "a rating the cell shows relists";
  // Folder "a" is cell 0 and p0 is cell 1, which makes p1 cell 2.
  EXPECT_EQ(grid->items()[2].rating, 4);
  EXPECT_EQ(grid->items()[2].url, "image-/s/p1.jpg");
}

TEST_F(CoordinatorTest, TheShownListIsTheModelsOwnUntilTheModelChangesIt) {
  show(fakeItems({}, photoNames(3)));
  // Compares addresses: equal contents in a copied list would fail.
  EXPECT_EQ(coordinator->browserItemForId("image-/s/p1.jpg"), &folder.model->displayedItems()[1])
      << "the published list is shared, not copied";
  folder.model->updateItems({"/s/p1.jpg"}, [](pm::model::ImageFile& f) {
    f.hasMask = true;
    return true;
  });
  // Until the update runs, the coordinator keeps the list its cells were made from.
  const pm::model::ImageFile* shown = coordinator->imageFileForId("image-/s/p1.jpg");
  // This points into the list from before the edit. It is looked up afresh after the update
  // instead of being kept, since the coordinator may then let go of that list.
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->hasMask);
  EXPECT_TRUE(folder.model->displayedItems()[1].image().hasMask);
  services.queue.run();
  EXPECT_EQ(coordinator->relistCount(), 2);
  EXPECT_TRUE(coordinator->imageFileForId("image-/s/p1.jpg")->hasMask);
  EXPECT_EQ(coordinator->itemIdForPath("/s/p2.jpg"), "image-/s/p2.jpg");
}

// Names match in any case, "violet" and "Purple" share their blue value, and a name outside the
// known ones gives no colour instead of a default.
TEST_F(CoordinatorTest, LabelColoursByName) {
  using pm::browser::labelColor;
  EXPECT_FALSE(labelColor(std::nullopt));
  EXPECT_FALSE(labelColor(std::string("Orange")));
  const auto red = labelColor(std::string("RED"));
  ASSERT_TRUE(red);
  EXPECT_FLOAT_EQ(red->r, 1.0f);
  EXPECT_FLOAT_EQ(red->g, 69 / 255.0f);
  EXPECT_FLOAT_EQ(red->a, 1.0f);
  EXPECT_FLOAT_EQ(labelColor(std::string("violet"))->b, labelColor(std::string("Purple"))->b);
}

TEST_F(CoordinatorTest, AScrollBurstCommitsItsLastOffsetOnce) {
  show(fakeItems({}, photoNames(200)));
  // Installing the list may have noted an offset already; only the burst is to be counted.
  neighbours.scrollNotes.clear();
  // The offsets 10, 40 and 90 are overtaken before the queue runs, so 160 is the one that gets
  // noted. Each call still counts as user interaction at once.
  for (double offset : {10.0, 40.0, 90.0, 160.0})
    coordinator->gridView_scrollOffsetChanged(grid.get(), offset);
  EXPECT_TRUE(neighbours.scrollNotes.empty());
  services.queue.run();
  EXPECT_EQ(neighbours.scrollNotes, std::vector<double>{160.0});
  EXPECT_DOUBLE_EQ(coordinator->desiredScrollOffset(), 160.0);
  EXPECT_GE(neighbours.interactions, 4);
}

TEST_F(CoordinatorTest, ScrollOffsetsAcrossScansAndTheFirstPublication) {
  neighbours.pendingScroll = 300;
  folder.model->setCurrentFolder(std::string("/s")); // a scan start before the first publication
  show(fakeItems({}, photoNames(300)));
  EXPECT_TRUE(neighbours.scrollNotes.empty());
  folder.model->noteRefresh(); // change 3: the first publication
  // The restore waits 0.2 after the publication: nothing has happened at 0.19, and at 0.21 the
  // offset 300 is in place. The hold on automatic scrolling is then released within a further
  // 0.16.
  services.queue.advance(0.19);
  EXPECT_TRUE(neighbours.scrollNotes.empty());
  services.queue.advance(0.02);
  EXPECT_EQ(neighbours.scrollNotes, std::vector<double>{300});
  EXPECT_DOUBLE_EQ(grid->scrollOffset(), 300) << "the remembered offset is restored";
  EXPECT_TRUE(grid->suppressesAutoScroll()) << "held while the restored list settles";
  services.queue.advance(0.16);
  EXPECT_FALSE(grid->suppressesAutoScroll());

  // The user scrolls; a scan of the same folder keeps the offset.
  grid->setScrollOffset(500);
  // The grid's report is given by hand, so that 500 becomes the offset the coordinator wants to
  // keep.
  coordinator->gridView_scrollOffsetChanged(grid.get(), grid->scrollOffset());
  services.queue.run();
  ASSERT_DOUBLE_EQ(coordinator->desiredScrollOffset(), 500);
  neighbours.scrollNotes.clear();
  folder.model->setCurrentFolder(std::string("/s"));
  services.queue.run();
  EXPECT_TRUE(neighbours.scrollNotes.empty()) << "the same folder keeps its offset";
  EXPECT_DOUBLE_EQ(coordinator->desiredScrollOffset(), 500);
  folder.model->setCurrentFolder(std::string("/t"));
  services.queue.run();
  EXPECT_EQ(neighbours.scrollNotes, std::vector<double>{0}) << "another folder starts at the top";
  EXPECT_DOUBLE_EQ(grid->scrollOffset(), 0);
}

TEST_F(CoordinatorTest, RatingAndLabelChangesReachTheirCellsAtOnce) {
  show(fakeItems({}, {"a.jpg", "b.jpg"}));
  folder.model->updateItems({"/s/a.jpg"}, [](pm::model::ImageFile& f) {
    pm::model::SidecarFacts facts;
    facts.present = true;
    facts.rating = 5;
    facts.label = std::string("Blue");
    f.sidecarFacts = facts;
    return true;
  });
  // The two emits patch the cell directly, before the queue runs. The later relist rebuilds it
  // from the same facts and has to agree, or the rating would flicker back.
  services.emit(23, "/s/a.jpg");
  services.emit(24, "/s/a.jpg");
  services.emit(23, ""); // no path: nothing
  EXPECT_EQ(grid->items()[0].rating, 5) << "before any relist";
  ASSERT_TRUE(grid->items()[0].labelColor.has_value());
  EXPECT_FLOAT_EQ(grid->items()[0].labelColor->b, 1.0f);
  EXPECT_EQ(grid->items()[1].rating, 0);
  services.queue.run();
  EXPECT_EQ(grid->items()[0].rating, 5) << "and after it";
}

TEST_F(CoordinatorTest, ThumbnailSizesAreClampedAndSavedOnceAfterABurst) {
  coordinator->setThumbnailSize(20);
  EXPECT_DOUBLE_EQ(coordinator->thumbnailSize(), 50);
  EXPECT_DOUBLE_EQ(grid->thumbnailSize(), 50);
  // The size applies at once but is saved only after 0.3 without a change, so 0.31 is just past
  // the wait. What is saved is the clamped 50, not the 20 asked for.
  services.queue.advance(0.31);
  EXPECT_EQ(neighbours.prefWrites, Log{"thumbnailSize=50"});

  neighbours.prefWrites.clear();
  // Each change restarts the wait. The last one comes at 0.2, so nothing is written 0.29 later,
  // and 0.02 more brings the single write of 310; 120 and 200 are never saved.
  coordinator->setThumbnailSize(120);
  services.queue.advance(0.1);
  coordinator->setThumbnailSize(200);
  services.queue.advance(0.1);
  coordinator->setThumbnailSize(310);
  services.queue.advance(0.29);
  EXPECT_TRUE(neighbours.prefWrites.empty());
  services.queue.advance(0.02);
  EXPECT_EQ(neighbours.prefWrites, Log{"thumbnailSize=310"});

  // The grid's own zoom reaches the window controller's hook and the preference, unclamped.
  std::vector<double> hooked;
  coordinator->navigationHooks.thumbnailSizeChanged = [&](double size) { hooked.push_back(size); };
  neighbours.prefWrites.clear();
  coordinator->gridView_thumbnailSizeChanged(grid.get(), 400);
  // The hook's turn runs here, while the preference still waits for its timer.
  services.queue.run();
  services.queue.advance(0.31);
  EXPECT_EQ(hooked, std::vector<double>{400});
  EXPECT_EQ(neighbours.prefWrites, Log{"thumbnailSize=400"});
}

TEST_F(CoordinatorTest, ZoomAtTheLimitBeepsOnceAndNotOnRepeats) {
  show(fakeItems({}, photoNames(3)));
  // The grid must allow 1024 itself; a lower limit of its own would keep the next call from
  // reaching the coordinator's maximum.
  ASSERT_GE(grid->maximumThumbnailSize(), 1024);
  coordinator->setThumbnailSize(1024);
  ASSERT_DOUBLE_EQ(grid->currentThumbnailSize(), 1024);
  const NUIKeyEvent zoomIn = keyEvent(24, u"=", pmg::kFlagCommand);
  EXPECT_TRUE(driver->keyDown(zoomIn));
  EXPECT_EQ(neighbours.beeps, 1);
  EXPECT_TRUE(driver->keyDown(keyEvent(24, u"=", pmg::kFlagCommand, true)));
  EXPECT_TRUE(driver->keyDown(keyEvent(69, u"+", pmg::kFlagCommand, true)));
  EXPECT_EQ(neighbours.beeps, 1) << "a held key does not beep";
  EXPECT_FALSE(grid->isZooming());

  EXPECT_TRUE(driver->keyDown(keyEvent(27, u"-", pmg::kFlagCommand)));
  EXPECT_TRUE(grid->isZooming()) << "zooming out from the limit animates";
  // One step out takes the size to two thirds, 1024 to about 682.67. The value is already the
  // target although the animation has only begun.
  EXPECT_NEAR(grid->currentThumbnailSize(), 1024 * 2.0 / 3.0, 0.01);
  EXPECT_EQ(neighbours.beeps, 1);
}

TEST_F(CoordinatorTest, APendingSelectionTheGridNeverShowsIsClearedAfterFortyOneSteps) {
  show(fakeItems({"a"}, photoNames(3)));
  // No listed item has this path, so the selection can never be satisfied and only the loop's end
  // can clear it.
  folder.model->setPendingSelection(std::string("/s/never"));
  folder.model->setFiltering(true); // keeps the list unsettled
  services.queue.run();
  folder.model->noteRefresh(); // change 3: the scan was published
  services.queue.run();
  const int64_t generation = coordinator->scanGeneration();
  EXPECT_EQ(generation, 1);
  // Forty steps of 0.05 make 2.0, and the extra 0.001 keeps rounding from leaving the fortieth
  // out. The step at 2.05 gives up, and no timer may be left behind after it.
  services.queue.advance(0.05 * 40 + 0.001); // steps n = 40 .. 1
  EXPECT_TRUE(folder.model->pendingSelection().has_value());
  services.queue.advance(0.05); // step n = 0, the 41st
  EXPECT_FALSE(folder.model->pendingSelection().has_value());
  EXPECT_EQ(services.queue.pendingTimers(), 0u);
}

TEST_F(CoordinatorTest, ANewPublicationSupersedesTheRunningLoop) {
  show(fakeItems({"a"}, photoNames(3)));
  folder.model->setPendingSelection(std::string("/s/never"));
  folder.model->setFiltering(true);
  folder.model->noteRefresh();
  services.queue.advance(1.0);
  folder.model->noteRefresh(); // a second loop starts from 40 again
  EXPECT_EQ(coordinator->scanGeneration(), 2);
  // By now 2.5 have passed since the first publication, beyond the 2.05 its loop would take, yet
  // the selection is still there: the older loop ended without clearing it. The new loop stands at
  // 1.5, and 0.6 more takes it past its own 2.05.
  services.queue.advance(1.5);
  EXPECT_TRUE(folder.model->pendingSelection().has_value())
      << "the old loop stopped; the new one has time left";
  services.queue.advance(0.6);
  EXPECT_FALSE(folder.model->pendingSelection().has_value());

  // A settled list clears it at the first step.
  folder.model->setFiltering(false);
  folder.model->setPendingSelection(std::string("/s/never"));
  folder.model->noteRefresh();
  services.queue.run();
  services.queue.advance(0.051);
  EXPECT_FALSE(folder.model->pendingSelection().has_value());
}

TEST_F(CoordinatorTest, CommandTargets) {
  show(fakeItems({"sub"}, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
  pm::model::SelectionMemory& memory = folder.model->selection();
  services.queue.run();

  struct Case {
    const char* name;
    std::vector<std::string> gridSelection; // ids; empty: none
    std::optional<std::string> remembered;
    std::vector<std::string> multi;
    std::vector<std::string> want;
  } cases[] = {
      {"nothing at all", {}, std::nullopt, {}, {}},
      {"the remembered photo alone", {}, "/s/b.jpg", {}, {"/s/b.jpg"}},
      {"a remembered multi-selection around the photo",
       {},
       "/s/b.jpg",
       {"/s/a.jpg", "/s/b.jpg", "/s/d.jpg"},
       {"/s/a.jpg", "/s/b.jpg", "/s/d.jpg"}},
      {"the grid's selection in grid order, folders left out",
       {"image-/s/d.jpg", "folder-/s/sub", "image-/s/a.jpg"},
       "/s/d.jpg",
       {},
       {"/s/a.jpg", "/s/d.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the memory and the grid keep selections between cases, so both are emptied or one case
    // would leak into the next.
    memory.clear();
    memory.setMultiSelection({});
    grid->selection.clear();
    grid->setSelectedURL("");
    if (c.remembered) memory.selectImage(*c.remembered);
    if (!c.multi.empty()) memory.setMultiSelection(c.multi);
    if (!c.gridSelection.empty()) {
      // The first id becomes the current item and the others are toggled on. In the last case they
      // go in as d, sub, a, while the targets come out as a, d: list order counts, not the order
      // of selecting.
      grid->setSelectedURL(c.gridSelection.front());
      for (size_t i = 1; i < c.gridSelection.size(); ++i)
        grid->toggleSelectionAtIndex(grid->indexOfURL(c.gridSelection[i]));
    }
    EXPECT_EQ(coordinator->commandTargets(), c.want);
  }

  // The clicked-photo variant.
  memory.clear();
  grid->selection.clear();
  grid->setSelectedURL("image-/s/a.jpg");
  grid->toggleSelectionAtIndex(grid->indexOfURL("image-/s/b.jpg"));
  // A clicked photo inside the selection stands for the whole selection; one outside it, like
  // c.jpg, stands for itself alone.
  EXPECT_EQ(coordinator->commandTargets("/s/b.jpg"), (Log{"/s/a.jpg", "/s/b.jpg"}));
  EXPECT_EQ(coordinator->commandTargets("/s/c.jpg"), (Log{"/s/c.jpg"}));
  EXPECT_EQ(coordinator->commandTargetCount(), 2);

  // An empty list: the remembered photo, listed or not.
  grid->selection.clear();
  grid->setSelectedURL("");
  memory.selectImage(std::string("/elsewhere/x.jpg"));
  show({});
  EXPECT_EQ(coordinator->commandTargets(), (Log{"/elsewhere/x.jpg"}));
  // Without running services there is no remembered photo to fall back on, but a path handed in is
  // still returned.
  services.running = false;
  EXPECT_TRUE(coordinator->commandTargets().empty());
  EXPECT_EQ(coordinator->commandTargets("/s/a.jpg"), (Log{"/s/a.jpg"}));
}

TEST_F(CoordinatorTest, TheKeyTable) {
  show(fakeItems({}, {"be.jpg", "c.jpg"}));
  const uint64_t ctrl = pmg::kFlagCommand, alt = pmg::kFlagAlt, shift = pmg::kFlagShift;
  // The digits 0 to 5 rate, and 6 to 9 give labels 0 to 3. The "@" row shows that the key code
  // decides and not the character. Modifiers are treated differently for the two deleting keys:
  // code 117 acts only without them, code 51 with the ones tried here as well.
  struct Case {
    NUIKeyEvent event;
    const char* call; // empty: not the coordinator's
  } cases[] = {
      {keyEvent(18, u"1"), "rate 1"},
      {keyEvent(23, u"5"), "rate 5"},
      {keyEvent(29, u"0"), "rate 0"},
      {keyEvent(19, u"@", shift), "rate 2"},
      {keyEvent(22, u"6"), "label 0 toggle"},
      {keyEvent(25, u"9"), "label 3 toggle"},
      {keyEvent(18, u"1", alt), ""},
      {keyEvent(30, u"]", ctrl), "rotate 0"},
      {keyEvent(33, u"[", ctrl), "rotate 1"},
      {keyEvent(30, u"]"), ""},
      {keyEvent(117, u"\xF728"), "trash"},
      {keyEvent(117, u"\xF728", shift), ""},
      {keyEvent(117, u"\xF728", ctrl), ""},
      {keyEvent(51, u"\x7f"), "trash"},
      {keyEvent(51, u"\x7f", ctrl), "trash"},
      {keyEvent(51, u"\x7f", shift | alt), "trash"},
      {keyEvent(42, u"\\"), ""},
      {keyEvent(42, u"|", shift), ""},
      {keyEvent(120, u"\xF705"), "rename"},
      {keyEvent(120, u"\xF705", ctrl), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.event.keyCode) + " flags " + std::to_string(c.event.modifierFlags));
    // Emptied for each key, so a key that belongs to someone else must leave the log empty and
    // cannot pass on an earlier entry.
    coordinator->calls.clear();
    driver->keyDown(c.event);
    EXPECT_EQ(coordinator->calls, c.call[0] ? Log{c.call} : Log{});
  }

  // Ctrl+C and Ctrl+V are not available yet; with Shift they are not the grid's.
  driver->keyDown(keyEvent(8, u"c", ctrl));
  EXPECT_EQ(neighbours.notes, Log{"Not available in Plovermark for Linux yet."});
  // Asked directly, because the return value shows that the coordinator declines the key; through
  // the driver something else might take it.
  EXPECT_FALSE(coordinator->gridView_handleKeyDown(grid.get(), keyEvent(9, u"V", ctrl | shift)));
  EXPECT_EQ(neighbours.notes.size(), 1u);
}

TEST_F(CoordinatorTest, BackspaceAfterTypingTrashesNothingUntilTheSearchTimedOut) {
  show(fakeItems({}, {"a.jpg", "be.jpg", "c.jpg"}));
  const NUIKeyEvent backspace = keyEvent(51, u"\x7f");
  EXPECT_TRUE(driver->keyDown(keyEvent(11, u"b")));
  driver->advance(0.2);
  EXPECT_TRUE(driver->keyDown(keyEvent(14, u"e")));
  EXPECT_EQ(grid->selectedURL(), "image-/s/be.jpg");
  // The search lasts 1.0 from the last letter, so 0.9 after "e" it is still open and Backspace
  // belongs to it, not to the trash command. This keeps a typing correction from deleting the
  // photo just found.
  driver->advance(0.9);
  EXPECT_TRUE(driver->keyDown(backspace));
  EXPECT_EQ(coordinator->calls, Log{}) << "the typed search ended; the photo it found stays";

  EXPECT_TRUE(driver->keyDown(keyEvent(11, u"b")));
  // Just past the 1.0, so the same key now trashes.
  driver->advance(1.01);
  EXPECT_TRUE(driver->keyDown(backspace));
  EXPECT_EQ(coordinator->calls, Log{"trash"});
}

TEST_F(CoordinatorTest, TheViewerHookAndNotices) {
  JWGridItem item;
  item.url = "image-/s/a.jpg";
  EXPECT_FALSE(coordinator->openInViewer(item));
  EXPECT_EQ(neighbours.notes, Log{"The viewer is not available yet in this version."});
  EXPECT_FALSE(pm::browser::viewerTakesRotation());

  Log opened;
  // The hooks are global and this one refers to the local `opened`. The empty set installed below
  // has to replace it before the test ends, or later tests would call into a dead variable.
  pm::browser::installViewerHooks(
      {[&](const JWGridItem& i) { opened.push_back(i.url); }, [] { return true; }});
  EXPECT_TRUE(coordinator->openInViewer(item));
  EXPECT_EQ(opened, Log{"image-/s/a.jpg"});
  EXPECT_TRUE(pm::browser::viewerTakesRotation());
  pm::browser::installViewerHooks({});

  Log hooked;
  coordinator->navigationHooks.notice = [&](const std::string& text, bool warning) {
    hooked.push_back(text + (warning ? " !" : ""));
  };
  coordinator->notice("Done", true);
  EXPECT_EQ(hooked, Log{"Done !"});
  // Still the one note from the missing viewer: an installed notice hook takes the text instead of
  // the services.
  EXPECT_EQ(neighbours.notes.size(), 1u);
}

TEST_F(CoordinatorTest, SelectionFollowsTheMemoryAndTheFirstItemWhenNothingElse) {
  // Remembered before the list exists, so the update has to find the photo among the new cells.
  folder.model->selection().selectImage(std::string("/s/c.jpg"));
  show(fakeItems({"sub"}, {"a.jpg", "c.jpg"}));
  EXPECT_EQ(grid->selectedURL(), "image-/s/c.jpg") << "the remembered photo is current again";

  folder.model->selection().clear();
  show(fakeItems({"sub2"}, {"x.jpg"}));
  services.queue.run();
  EXPECT_EQ(grid->selectedURL(), "folder-/s/sub2") << "nothing remembered: the first item";
  EXPECT_EQ(folder.model->selection().selectedFolder(), std::optional<std::string>("/s/sub2"));

  // The grid's own current item reaches the memory.
  grid->setSelectedURL("image-/s/x.jpg");
  // The report is given by hand; selectedItem is dereferenced, which needs x.jpg to be in the
  // current list.
  coordinator->gridView_currentItemChanged(grid.get(), *grid->selectedItem());
  EXPECT_EQ(folder.model->selection().selectedImage(), std::optional<std::string>("/s/x.jpg"));
}

TEST_F(CoordinatorTest, TheVisibleRangeHintsTheFirstPhoto) {
  show(fakeItems({"f1", "f2"}, {"a.jpg", "b.jpg"}));
  // Both ends count, so 0 to 9 is a window of 10 although the list has four cells. The first two
  // are folders, so the first photo in view is a.jpg.
  coordinator->gridView_visibleRangeChanged(grid.get(), 0, 9);
  EXPECT_EQ(neighbours.windows, (std::vector<std::pair<int64_t, int64_t>>{{10, 5}}));
  EXPECT_EQ(neighbours.visible, Log{"/s/a.jpg"});
  // A reversed range and one that starts past the four cells: together they add one window and no
  // photo.
  coordinator->gridView_visibleRangeChanged(grid.get(), 5, 4);
  coordinator->gridView_visibleRangeChanged(grid.get(), 7, 9);
  EXPECT_EQ(neighbours.windows.size(), 2u);
  EXPECT_EQ(neighbours.visible.size(), 1u) << "first past the end";
}

TEST_F(CoordinatorTest, NothingHappensWhileTheServicesAreStopped) {
  // Stopped after the coordinator was built, so the flag has to be honoured at the time of a
  // change and not only on construction.
  services.running = false;
  folder.show(fakeItems({}, photoNames(3)));
  services.queue.run();
  EXPECT_EQ(coordinator->relistCount(), 0);
  EXPECT_TRUE(grid->items().empty());
}

} // namespace
} // namespace pm::test
