// SPDX-License-Identifier: GPL-3.0-or-later
// The main stage: made once from the preferences, installed once with the browser's controllers
// in order, and paths dropped on it.
#include "win/window/main_stage.h"

#include "tests/window/main_stage_fakes.h"
#include "win/shell/preferences.h"

#include <gtest/gtest.h>

namespace {

using pm::test::calls;
using pm::test::ServiceFakes;

// A view of 1000 by 600 with no drawing context or overlay: enough for a stage to lay itself out
// without a window.
struct FakeView : NUIStageView {
  nui::Rect area{0, 0, 1000, 600};
  NVGcontext* nanoVGContext() override { return nullptr; }
  NUIOverlayHost* overlayHost() override { return nullptr; }
  void setNeedsDisplay() override {}
  void displayNow() override {}
  void discardRedraw() override {}
  void keepAnimating() override {}
  nui::Rect bounds() override { return area; }
  NUIPoint mouseLocation() override { return {}; }
  void focus() override {}
};

TEST(MainStage, MadeOnceFromThePreferencesAndInstalledOnce) {
  ServiceFakes fakes;
  // The widths come from the settings file, which this process's sandbox holds.
  pm::prefs::setDouble("NanoUILeftColumnWidth", 240);
  pm::prefs::setDouble("inspectorWidth", 310);
  // The first call builds the stage and reads the widths, so they must be stored before it and can
  // be removed right after. A call to mainStage() earlier in the same process would have built it
  // with other widths.
  pm::stage::MainStage& stage = pm::stage::mainStage();
  pm::prefs::removeObjectForKey("NanoUILeftColumnWidth");
  pm::prefs::removeObjectForKey("inspectorWidth");
  EXPECT_EQ(calls(), (std::vector<std::string>{"attach"}));
  EXPECT_EQ(&pm::stage::mainStage(), &stage);
  // The application's accessor gives the same object, seen through its delegate interface.
  EXPECT_EQ(&pm::app::mainStage(), static_cast<NUIStageDelegate*>(&stage));
  EXPECT_EQ(stage.context().inspectorWidth, 310);
  EXPECT_EQ(stage.context().sidebarWidth, 240);
  EXPECT_EQ(stage.gridView(), nullptr) << "the grid is shown once it is attached";
  EXPECT_FALSE(pm::stage::mainStageInstalled());

  calls().clear();
  pm::stage::installMainStage();
  // The list is compared whole, so the order counts: the controllers are set up first, then
  // started, and the scale is set last.
  EXPECT_EQ(calls(), (std::vector<std::string>{"sidebar", "filter", "inspector", "gridCoordinator", "viewer",
                                               "controller start", "setBackingScale 1.000000"}));
  EXPECT_TRUE(pm::stage::mainStageInstalled());
  EXPECT_NE(stage.stageView(), nullptr);
  EXPECT_EQ(pm::stage::mainGrid().stageView, stage.stageView());
  EXPECT_EQ(pm::stage::mainGrid().stage, &stage);
  EXPECT_EQ(stage.gridView(), &pm::stage::mainGrid());

  calls().clear();
  // A second install must do nothing: it records no call, so no controller is set up or started
  // twice.
  pm::stage::installMainStage();
  EXPECT_TRUE(calls().empty());

  const pm::stage::StageSize minimum = pm::stage::mainStageMinimumSize();
  EXPECT_EQ(minimum.width, 770);
  EXPECT_EQ(minimum.height, 292);
}

TEST(MainStage, SidebarRectFromTheLaidOutColumn) {
  FakeView view;
  pm::stage::MainStage stage(nullptr, 220, 0);
  EXPECT_EQ(stage.sidebarRect().w, 0) << "nothing laid out yet";
  stage.setStageView(&view);
  // The column exists only once draw() has laid it out. Of the 600 high view, 34 lie above the
  // column and 22 below it, which leaves 544. Its width is the 220 asked for less 1 for the
  // divider.
  stage.draw(&view, nullptr, 1000, 600, 1);
  const nui::Rect column = stage.sidebarRect();
  EXPECT_EQ(column.x, 0);
  EXPECT_EQ(column.y, 34);
  EXPECT_EQ(column.w, 219) << "less its divider";
  EXPECT_EQ(column.h, 544);
  pm::stage::MainStage flat(nullptr, 220, 0);
  // A height of 50 is less than the 34 above and 22 below the column need together, so nothing is
  // left for it.
  flat.draw(&view, nullptr, 1000, 50, 1);
  EXPECT_EQ(flat.sidebarRect().w, 0) << "a column without height gives zeros";
  EXPECT_EQ(flat.sidebarRect().h, 0);
}

TEST(MainStage, DropsOpenPathsOutsideTheColumnAndTheGrid) {
  // An operation of 0 refuses the drag and 1 accepts it; taken is what the drop itself then
  // returns.
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    NUIPoint point;
    bool viewer;
    bool gridHidden;
    int operation;
    bool taken;
  } cases[] = {
      {"title area", {"/photos/trip", "/photos/other"}, {600, 20}, false, false, 1, true},
      {"inspector", {"/photos/a.jpg"}, {950, 300}, false, false, 1, true},
      {"sidebar", {"/photos/trip"}, {100, 300}, false, false, 0, false},
      {"sidebar's corner belongs to it", {"/photos/trip"}, {0, 34}, false, false, 0, false},
      {"top bar above the sidebar", {"/photos/trip"}, {100, 20}, false, false, 1, true},
      {"the sidebar's divider", {"/photos/trip"}, {199.5, 560}, false, false, 1, true},
      {"grid", {"/photos/trip"}, {400, 300}, false, false, 0, false},
      {"grid's right edge is outside", {"/photos/trip"}, {800, 300}, false, false, 1, true},
      {"hidden grid", {"/photos/trip"}, {400, 300}, false, true, 1, true},
      {"no paths", {}, {600, 20}, false, false, 0, false},
      {"viewer showing", {"/photos/trip"}, {600, 20}, true, false, 0, false},
  };
  FakeView view;
  for (const Case& c : cases) {
    // New fakes for each case: the record of calls has to start empty, though the case before may
    // have left an openPath in it.
    ServiceFakes fakes;
    fakes.controllers.viewer = c.viewer;
    PMNanoGridHost grid;
    // The grid covers x from 200 up to but not including 800, and y from 50 to 550. The sidebar is
    // 199 wide and ends at y 578, so the divider case at 199.5, 560 lies beside the one and below
    // the other.
    grid.frame = {200, 50, 600, 500};
    grid.hidden = c.gridHidden;
    pm::stage::MainStage stage(nullptr, 200, 0);
    stage.setStageView(&view);
    stage.setGridView(&grid);
    stage.draw(&view, nullptr, 1000, 600, 1);
    PMDragInfo info;
    info.paths = c.paths;
    // Hovering only answers whether a drop would be taken. The record must still be empty after
    // it, as only performDrop() may open a path.
    EXPECT_EQ(stage.draggingUpdated(&view, info, c.point), c.operation) << c.name;
    EXPECT_TRUE(calls().empty()) << c.name;
    EXPECT_EQ(stage.performDrop(&view, info, c.point), c.taken) << c.name;
    // Only the first path is opened: the title area case drops two folders and expects just
    // "openPath /photos/trip".
    const std::vector<std::string> opened =
        c.taken ? std::vector<std::string>{"openPath " + c.paths.front()} : std::vector<std::string>{};
    EXPECT_EQ(calls(), opened) << c.name;
  }
}

TEST(MainStage, TheBrowserStageAnswersFirst) {
  // A grid that takes drops: the main stage leaves the drop to it and opens nothing.
  struct TakingGrid : PMNanoGridHost {
    // Both answers equal what the stage itself gives for a drop it takes, so the return values
    // cannot tell who answered. The empty record at the end does, since the stage would have added
    // an openPath.
    int draggingUpdated(const PMDragInfo&, NUIPoint) override { return 1; }
    bool performDrop(const PMDragInfo&, NUIPoint) override { return true; }
  } grid;
  ServiceFakes fakes;
  FakeView view;
  pm::stage::MainStage stage(nullptr, 200, 0);
  stage.setStageView(&view);
  stage.setGridView(&grid);
  stage.draw(&view, nullptr, 1000, 600, 1);
  // The frame comes from the laid-out stage, so it can be set only after draw(). The point 400,
  // 300 must fall inside it for the grid to be asked.
  grid.frame = stage.gridRect();
  PMDragInfo info;
  info.paths = {"/photos/trip"};
  EXPECT_EQ(stage.draggingUpdated(&view, info, {400, 300}), 1);
  EXPECT_TRUE(stage.performDrop(&view, info, {400, 300}));
  EXPECT_TRUE(calls().empty());
}

TEST(MainStage, NoticesGoToTheBrowserWindow) {
  ServiceFakes fakes;
  // The number given after the text is passed on unchanged, and the record shows it first.
  pm::stage::showNotice("Copied", 0);
  pm::stage::showNotice("Careful", 1);
  EXPECT_EQ(calls(), (std::vector<std::string>{"notice 0 Copied", "notice 1 Careful"}));
}

} // namespace
