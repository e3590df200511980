// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-ins of the browser services and the search index, and the browser controllers' object
// the program installs in the shell.
#include "browser/controllers/browser_controllers.h"
#include "browser/controllers/browser_services.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/search_service.h"
#include "browser/controllers/window_controller.h"
#include "foundation/log.h"
#include "tests/browser/controllers/coordinator_fakes.h"
#include "tests/browser/controllers/panels_fakes.h"
#include "tests/support/headless_stage.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

// Reads the whole log again and returns only the bytes after offset, a file size taken earlier.
// When nothing was added, or the file is now shorter, the result is empty; the length test also
// keeps substr from throwing on an offset past the end.
std::string loggedSince(size_t offset) {
  const std::string text = readFile(pm::log::filePath());
  return offset < text.size() ? text.substr(offset) : std::string();
}

TEST(BrowserStandIns, EachCallLogsAndAnswersNothing) {
  // Marks where this test's own log lines begin; a name logged before this point does not count in
  // the search at the end.
  const size_t before = readFile(pm::log::filePath()).size();
  pm::browser::addObserver([](int32_t) {});
  // With nobody to keep the observer, the answer is 0.
  EXPECT_EQ(pm::browser::addPathObserver([](int32_t, const std::string&) {}), 0u);
  pm::browser::noteScrollOffset(12);
  EXPECT_FALSE(pm::browser::takeRestoredScrollOffset());
  EXPECT_FALSE(pm::browser::isShadowedPath("/media/u/CARD/a.jpg"));
  pm::browser::recordCreation({"/p/a copy.jpg"}, "Duplicate");
  pm::browser::inspector::spacemap::scheduleRescan("/p");
  std::string error;
  // error starts empty, so finding text in it shows that the failed query gave a reason.
  EXPECT_FALSE(pm::search::runTextQuery("sun", error));
  EXPECT_FALSE(error.empty());
  // Filled beforehand on purpose: an empty list after the call proves that it was cleared, not
  // merely left alone.
  std::vector<std::string> paths{"left over"};
  EXPECT_EQ(pm::search::findSimilarPhotos("/p/a.jpg", paths), pm::search::similarNotAnalysed);
  EXPECT_TRUE(paths.empty());
  // Without the search no analysis is offered as ready.
  EXPECT_FALSE(pm::search::vision::ocrUnavailableReason(nullptr));
  EXPECT_FALSE(pm::search::vision::peopleUnavailableReason(nullptr));
  // What the inspector reads: no indexer, zero counts, no row or labels, labels not made.
  pm::search::service::setStatusHandler([] {});
  EXPECT_FALSE(pm::search::service::indexerStatus());
  EXPECT_EQ(pm::search::service::counts(7, std::nullopt).total, 0);
  EXPECT_FALSE(pm::search::service::imageRow("/p/a.jpg"));
  EXPECT_TRUE(pm::search::service::tagsOf(1).empty());
  std::string why;
  EXPECT_FALSE(pm::search::vision::labelsUnavailableReason(&why));
  // The text is compared whole, so rewording the message in the search code means changing it here
  // too.
  EXPECT_EQ(why, "Search is not available: the search index is not open.");
  EXPECT_EQ(pm::search::vision::labelsForDisplay("beach"), "beach");
  // What the Settings window asks of the indexer.
  pm::search::kick();
  pm::search::rebuildIndex();
  pm::search::rebuildVisionIndex();
  const std::string logged = loggedSince(before);
  for (const char* name :
       {"pm::browser::addObserver", "pm::browser::addPathObserver", "pm::browser::noteScrollOffset",
        "pm::browser::takeRestoredScrollOffset", "pm::browser::recordCreation",
        "pm::browser::inspector::spacemap::scheduleRescan", "pm::search::runTextQuery",
        "pm::search::findSimilarPhotos", "pm::search::service::setStatusHandler",
        "pm::search::service::indexerStatus", "pm::search::service::counts", "pm::search::service::imageRow",
        "pm::search::service::tagsOf", "pm::search::vision::labelsUnavailableReason",
        "pm::search::vision::labelsForDisplay", "pm::search::kick", "pm::search::rebuildIndex",
        "pm::search::rebuildVisionIndex"})
    EXPECT_NE(logged.find(std::string("stand-in: ") + name), std::string::npos) << name;
}

TEST(BrowserStandIns, AnInstalledServiceReplacesTheStandIn) {
  struct Shadow : pm::browser::BrowserServicesBase {
    // rfind from position 0 is a starts-with test: "/media/u/CARD/a.jpg" matches, "/home/u/a.jpg"
    // does not.
    bool isShadowedPath(const std::string& path) override { return path.rfind("/media/", 0) == 0; }
  } shadow;
  pm::browser::installBrowserServices(&shadow);
  EXPECT_TRUE(pm::browser::isShadowedPath("/media/u/CARD/a.jpg"));
  EXPECT_FALSE(pm::browser::isShadowedPath("/home/u/a.jpg"));
  pm::browser::installBrowserServices(nullptr);
  EXPECT_FALSE(pm::browser::isShadowedPath("/media/u/CARD/a.jpg"));
}

TEST(BrowserControllerSet, AnswersTheWindowControllerAndRoutesNotices) {
  pm::browser::installBrowserControllers();
  pm::browser::NanoWindowController& controller = pm::browser::NanoWindowController::shared();
  EXPECT_EQ(&pm::browser::NanoWindowControllerBase::shared(), &controller);
  // Holds only while no earlier test in the same process has installed a coordinator.
  EXPECT_EQ(pm::browser::GridCoordinatorBase::shared(), nullptr) << "none before it is installed";
  int runs = 0;
  // The 1 comes back as noticeWarning() and the presence of the callback as noticeHasAction().
  pm::browser::showNotice("Copied", "to the clipboard", 1, [&runs] { ++runs; });
  EXPECT_EQ(controller.noticeText(), "Copied");
  EXPECT_EQ(controller.noticeDetail(), "to the clipboard");
  EXPECT_TRUE(controller.noticeWarning());
  EXPECT_TRUE(controller.noticeHasAction());
  // A bare nullptr has no type to tell which service is meant; the cast names the browser
  // controllers.
  pm::services::install(static_cast<pm::services::BrowserControllers*>(nullptr));
}

TEST(BrowserControllerSet, TheWindowControllerReachesTheInstalledCoordinator) {
  FakePanelServices panels;
  FakeCoordinatorServices neighbours;
  // Held by a unique_ptr so that the skip below frees it; ownership is given up only at the end of
  // the test.
  auto driver = std::make_unique<HeadlessStage>(1200, 800, 1.0);
  if (!driver->ok()) GTEST_SKIP() << "no off-screen GL context: " << driver->error();
  pm::browser::installBrowserControllers();
  // The installed coordinator lives for the process, and so do its stage, grid and view.
  auto* stage = new PMNanoWindowStage(nullptr, 220, 0);
  stage->setStageView(&driver->view());
  auto* grid = new PMNanoGridView;
  grid->setStage(stage);
  pm::services::BrowserControllers& set = pm::browser::browserControllerSet();
  EXPECT_EQ(set.gridCoordinator(), nullptr);
  set.installGridCoordinator(stage, grid);
  pm::browser::GridCoordinator* coordinator = pm::browser::GridCoordinator::shared();
  ASSERT_NE(coordinator, nullptr);
  EXPECT_EQ(pm::browser::GridCoordinatorBase::shared(), coordinator);

  pm::browser::WindowEnvironment environment = pm::browser::defaultWindowEnvironment();
  environment.post = [](std::function<void()>) {}; // refreshes are not the point here
  // A controller of the test's own, not shared(): the notice checks below read this object.
  pm::browser::NanoWindowController controller(environment);
  // The coordinator is already installed when the controller starts, and its hooks are looked at
  // only afterwards.
  controller.start();
  // Asserted, not just expected, because the notice hook is called right after.
  ASSERT_TRUE(coordinator->navigationHooks.notice);
  ASSERT_TRUE(coordinator->navigationHooks.thumbnailSizeChanged);
  coordinator->navigationHooks.notice("Rotated", true);
  EXPECT_EQ(controller.noticeText(), "Rotated");
  EXPECT_TRUE(controller.noticeWarning());
  // The size control goes to the coordinator, which clamps it, and not to the preference.
  controller.setThumbnailSize(2000);
  // 2000 was asked for and the maximum is what the coordinator holds.
  EXPECT_EQ(coordinator->thumbnailSize(), pm::browser::GridCoordinator::kMaxThumbnailSize);
  EXPECT_TRUE(panels.prefWrites.empty());
  pm::services::install(static_cast<pm::services::BrowserControllers*>(nullptr));
  // The static pointer keeps the released driver reachable until the process ends, since the
  // stage, which is not deleted either, still points at its view.
  static HeadlessStage* keptWithTheStage = driver.release(); // the stage's view stays valid
  (void)keptWithTheStage;
}

} // namespace
} // namespace pm::test
