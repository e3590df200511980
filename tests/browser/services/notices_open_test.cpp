// SPDX-License-Identifier: GPL-3.0-or-later
// Opening on request (command line before and after start, drops), the first probe, the
// debounced scroll-offset save with activation, and the display scale, on a real folder model
// over the test's folders.
#include "tests/browser/services/notices_fixture.h"

#include "cache/file_monitor.h"
#include "model/selection_memory.h"

namespace pm::browser::testing {
namespace {

// Opens files and folders on a real folder model and saves scroll offsets through it. The two ways
// of opening differ in timing: detail::openPath adds a favourite and leaves the navigation to a UI
// task, while a drop navigates within the call and adds none. A file is selected later in both
// cases, once its folder is listed, which is why the tests wait with runUiUntil. The started and
// stopping flags and the model pointer in the services record decide whether anything happens, so
// the tests switch them by hand.
class Opening : public NoticesTest {
protected:
  void SetUp() override {
    NoticesTest::SetUp();
    // Normalized, so that the paths built from it compare equal to those the model gives back.
    root = pm::path::normalized(pm::test::makeTempDir("open"));
    folder = root + "/Trip";
    other = root + "/Other";
    photo = folder + "/IMG_1.jpg";
    ASSERT_TRUE(pm::test::run({"mkdir", "-p", folder, other}) == 0);
    ASSERT_TRUE(pm::test::writeFile(photo, "x"));
    makeModel();
  }
  std::string root, folder, other, photo;
};

TEST_F(Opening, AFileOnTheCommandLineBeforeStartOpensWithTheFirstProbe) {
  services().started = false;
  services().folderManager = nullptr;
  // Before start the path is only kept in the record, and no task is queued for it.
  detail::openPath(photo);
  EXPECT_EQ(services().pendingOpenPath, photo);
  EXPECT_EQ(ui.pendingTasks(), 0u);

  services().started = true;
  services().folderManager = model.get();
  // The probe takes the kept path and adds the favourite at once; the navigation itself waits for
  // runTasks.
  probeVolumes();
  EXPECT_TRUE(services().pendingOpenPath.empty());
  EXPECT_EQ(model->favoritePaths(), std::vector<std::string>{folder}) << "the folder becomes a favourite";
  ui.runTasks();
  ASSERT_TRUE(model->currentFolder());
  EXPECT_EQ(*model->currentFolder(), folder);
  EXPECT_TRUE(runUiUntil([&] {
    return model->selection().selectedImage() == std::optional<std::string>(photo);
  })) << "the file is selected once listed";

  settle(); // the first enumeration was queued too
  EXPECT_TRUE(services().volumesKnown);
}

TEST_F(Opening, AFolderThatIsAFavouriteAlreadyIsNotAddedAgain) {
  model->setFavoritePaths({folder});
  detail::openPath(folder);
  ui.runTasks();
  EXPECT_EQ(model->favoritePaths(), std::vector<std::string>{folder});
  ASSERT_TRUE(model->currentFolder());
  EXPECT_EQ(*model->currentFolder(), folder);
  EXPECT_FALSE(model->selection().hasHeldSelection()) << "a folder holds no selection";
}

TEST_F(Opening, MissingPathsAreLoggedAndNothingElseHappens) {
  const struct {
    void (*open)(const std::string&);
    const char* line;
  } cases[] = {{detail::openPath, "open: the path does not exist: "},
               {openDroppedPath, "drop: the path does not exist: "}};
  for (const auto& c : cases) {
    const std::string missing = root + "/gone/IMG_9.jpg";
    c.open(missing);
    ui.runTasks();
    EXPECT_EQ(logLinesWith(std::string("[model] ") + c.line + missing).size(), 1u) << c.line;
    EXPECT_TRUE(model->favoritePaths().empty());
    EXPECT_FALSE(model->currentFolder());
  }
  // An empty path is ignored without a log line, so the count stays at the two lines of the cases
  // above.
  detail::openPath("");
  openDroppedPath("");
  EXPECT_EQ(logLinesWith("does not exist").size(), 2u);
}

TEST_F(Opening, ADropOpensAtOnceWithoutAFavourite) {
  openDroppedPath(photo);
  ASSERT_TRUE(model->currentFolder()) << "at once, with no task of its own";
  EXPECT_EQ(*model->currentFolder(), folder);
  EXPECT_TRUE(
      runUiUntil([&] { return model->selection().selectedImage() == std::optional<std::string>(photo); }));

  openDroppedPath(other);
  EXPECT_EQ(*model->currentFolder(), other);
  EXPECT_TRUE(model->favoritePaths().empty());
}

TEST_F(Opening, NothingOpensBeforeStartOrOnceStopping) {
  services().started = false;
  // Unlike a path from the command line, a drop before start is not kept for later;
  // pendingOpenPath is still empty below.
  openDroppedPath(folder);
  EXPECT_FALSE(model->currentFolder());
  services().started = true;
  services().stopping.store(true);
  openDroppedPath(folder);
  detail::openPath(folder);
  probeVolumes();
  ui.runTasks();
  EXPECT_FALSE(model->currentFolder());
  EXPECT_TRUE(services().pendingOpenPath.empty());
  EXPECT_TRUE(model->favoritePaths().empty());

  // A navigation queued before the stop does not run after it.
  services().stopping.store(false);
  // Another folder is opened first, so a navigation that wrongly ran after the stop would show as
  // a change of the current folder.
  model->navigateTo(other);
  detail::openPath(folder);
  services().stopping.store(true);
  ui.runTasks();
  ASSERT_TRUE(model->currentFolder());
  EXPECT_EQ(*model->currentFolder(), other);
}

class ScrollOffset : public Opening {
protected:
  int saves() const { return prefs.writesOf(pm::model::kLastScrollOffsetKey); }
};

TEST_F(ScrollOffset, OnlyTheLastOffsetOfABurstIsSavedHalfASecondLater) {
  // The offsets are noted at 0, 0.1 and 0.2 seconds, so their timers fall due at 0.5, 0.6 and 0.7.
  // The loop ends at 0.3; the next step reaches 0.65 and runs two timers, the last one reaches
  // 0.75 and runs the third, which saves 30.
  for (double offset : {10.0, 20.0, 30.0}) {
    detail::noteScrollOffset(offset);
    ui.advance(0.1);
  }
  EXPECT_EQ(saves(), 0);
  EXPECT_EQ(ui.advance(0.35), 2) << "the first two saves find a newer offset";
  EXPECT_EQ(saves(), 0);
  EXPECT_EQ(ui.advance(0.1), 1);
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(model->loadScrollOffset(), 30.0);
  EXPECT_FALSE(services().pendingScrollOffset);
}

TEST_F(ScrollOffset, DeactivationSavesAtOnceAndTheTimerThenSavesNothing) {
  detail::noteScrollOffset(10);
  detail::noteScrollOffset(30);
  appActivationChanged(false);
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(model->loadScrollOffset(), 30.0);
  // Both timers fall due here, but the deactivation has already taken the pending offset, so they
  // find nothing to write.
  ui.advance(1);
  EXPECT_EQ(saves(), 1);

  flushScrollOffset(); // nothing pending
  EXPECT_EQ(saves(), 1);
}

TEST_F(ScrollOffset, NothingIsNotedBeforeStartOrOnceStopping) {
  services().started = false;
  detail::noteScrollOffset(10);
  services().started = true;
  detail::noteScrollOffset(20);
  services().stopping.store(true);
  detail::noteScrollOffset(30);
  ui.advance(1);
  EXPECT_EQ(saves(), 0) << "a save that falls due after the stop does not run";
  // Only the offset noted while the services ran set a timer; the ones before start and after the
  // stop left no delay behind.
  EXPECT_EQ(ui.delays(), std::vector<double>{0.5});
}

TEST_F(Opening, ActivationRescansTheWatchedFoldersAndDoesNothingWithoutAModel) {
  pm::cache::FileMonitor monitor;
  ASSERT_TRUE(monitor.watchFile(photo));
  services().fileMonitor = &monitor;
  const auto rescans = [&] { return logLinesWith("rescan (app activated)").size(); };
  appActivationChanged(true);
  EXPECT_EQ(rescans(), 1u);
  appActivationChanged(false);
  EXPECT_EQ(rescans(), 1u);

  // Each condition is tried alone: first no model while started, then a model while not started.
  // Neither adds a rescan to the one counted above.
  services().folderManager = nullptr;
  appActivationChanged(true);
  services().folderManager = model.get();
  services().started = false;
  appActivationChanged(true);
  EXPECT_EQ(rescans(), 1u);
  // The monitor is local to this test, so the record has to let go of it before it is destroyed.
  services().fileMonitor = nullptr;
}

TEST(DisplayScale, IsOneBeforeTheMainWindowExists) {
  EXPECT_EQ(detail::mainWindowScale(), 1.0);
}

} // namespace
} // namespace pm::browser::testing
