// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window stage's input, driven through the headless stage: resize handles, bar items,
// the size slider, keys, accessibility by id, tool tips, cursors and drops.
#include "tests/nui/window_stage_fakes.h"
#include "tests/support/headless_stage.h"

#include <gtest/gtest.h>

namespace {

using pm::test::Log;
using pm::test::RecordingGrid;
using pm::test::RecordingHost;

// Sends mouse, key, drop and accessibility input to a PMNanoWindowStage and checks what the stage
// then reports to a recording host and grid, and what its context holds. SetUp builds a stage 1600
// points wide with a 250 sidebar and a 300 inspector and draws one frame, so that bar items have
// rectangles to aim at. Tests find an item by number with item() and press at its centre. The host
// and grid write to one log, so a comparison checks the order of calls as well. frame() empties
// that log, so a test must read its entries before it draws again.
class WindowInput : public ::testing::Test {
protected:
  static constexpr int kWidth = 1600, kHeight = 600;
  Log log;
  RecordingHost host{log};
  RecordingGrid grid{log};
  std::shared_ptr<PMNanoChrome> chrome = pm::test::fullChrome();
  std::unique_ptr<PMNanoWindowStage> stage;
  std::unique_ptr<pm::test::HeadlessStage> driver;

  void SetUp() override {
    host.logLayout = false; // frames drawn during input would fill the log
    grid.logDraw = false;
    make(250, 300);
  }
  void TearDown() override {
    driver.reset(); // releases the stage's textures while the stage lives
    stage.reset();
  }
  // Can be called again inside a test for another window size. The old driver goes first because
  // it still refers to the old stage, which the next assignment destroys. The host keeps a plain
  // pointer to the stage, so that is renewed too. GTEST_SKIP returns only from this function;
  // reached through SetUp, it also keeps the test body from running.
  void make(double sidebar, double inspector, int width = kWidth) {
    driver.reset();
    stage = std::make_unique<PMNanoWindowStage>(&host, sidebar, inspector);
    host.stage = stage.get();
    driver = std::make_unique<pm::test::HeadlessStage>(width, kHeight, 1.0);
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL: " << driver->error();
    stage->setStageView(&driver->view());
    stage->setChrome(chrome);
    stage->setGridView(&grid);
    driver->setStage(stage.get());
    frame();
  }
  // Draws a frame; the controller would place the grid in gridRect after the layout.
  void frame() {
    ASSERT_TRUE(driver->frame());
    grid.frame = stage->gridRect();
    // Entries written while drawing are dropped, so that a test's log starts with its own input.
    log.clear();
  }
  pm::PMCtx& ctx() { return stage->context(); }
  // Searches the three bars and returns the first match. A missing number fails the test without
  // stopping it, and the empty rectangle lets the caller go on.
  nui::Rect item(int64_t number) {
    for (const auto* list : {&ctx().topBarItems, &ctx().toolBarItems, &ctx().statusBarItems})
      for (const pm::BarItem& i : *list)
        if (i.number == number) return i.rect;
    ADD_FAILURE() << "no item " << number;
    return {};
  }
  static float cx(nui::Rect r) { return r.x + r.w / 2; }
  static float cy(nui::Rect r) { return r.y + r.h / 2; }
};

TEST_F(WindowInput, DoubleClickOnTheSidebarHandleRestoresItsWidth) {
  // The sidebar is 250 wide, so its handle lies at x 250. The answer 0 differs from the 1 and 2
  // that the top bar gives to move or maximise the window.
  EXPECT_EQ(driver->mouseDown(250, 300, 2), 0);
  driver->mouseUp(250, 300);
  // The first number is the sidebar, back from 250 to 300; the second is the inspector, which was
  // 300 already.
  EXPECT_EQ(log, (Log{"widths 300 300"}));
  EXPECT_EQ(ctx().sidebarWidth, 300);
  EXPECT_EQ(ctx().activeHandle, 0) << "no drag starts";
  EXPECT_EQ(ctx().pressedId, "");
}

TEST_F(WindowInput, InspectorHandleDragStopsAtTheCapAndStoresTheLaidOutWidth) {
  make(250, 300, 1200);
  // The inspector lies at the right edge, so its handle is at 1200 - 300 = 900.
  const float handle = 1200 - 300;
  driver->mouseDown(handle, 300);
  EXPECT_EQ(ctx().pressedId, "grip");
  // The point 600 is far from the handle at 900, so the answer 1 comes from the drag and not from
  // the position.
  EXPECT_EQ(stage->cursorAt(&driver->view(), {600, 300}), 1) << "the resize cursor holds while dragging";
  // Dragging 700 to the left asks for 300 + 700 = 1000, which is more than the cap.
  driver->mouseDragged(handle - 700, 300);
  EXPECT_EQ(ctx().inspectorWidth, 720) << "cap max(360, 0.6 × 1200)";
  EXPECT_GT(driver->view().displayNowCalls, 0) << "the drag draws at once";
  EXPECT_EQ(ctx().activeHandle, 2);
  driver->mouseUp(handle - 700, 300);
  // Laid out: iw 720, then the sidebar gives way to 200 and the inspector to 1200 - 200 - 320.
  EXPECT_EQ(ctx().inspectorWidth, 680);
  // The sidebar is reported with the 250 it was given, although the layout narrowed it to 200;
  // only the inspector takes over its laid out width.
  EXPECT_EQ(log.back(), "widths 250 680");
  EXPECT_EQ(ctx().activeHandle, 0);
  // With the inspector at 680 its edge is at 1200 - 680 = 520, so 600 is off the handle, and the
  // drag no longer holds the cursor.
  EXPECT_EQ(stage->cursorAt(&driver->view(), {600, 300}), 0);
}

TEST_F(WindowInput, SidebarHandleDragKeepsItsMinimum) {
  driver->mouseDown(250, 300);
  // The pointer asks for a width of 20 and the sidebar stays at 200. The next move shows that the
  // width follows the pointer again after having been held at the minimum.
  driver->mouseDragged(20, 300);
  EXPECT_EQ(ctx().sidebarWidth, 200);
  driver->mouseDragged(400, 300);
  EXPECT_EQ(ctx().sidebarWidth, 400);
  driver->mouseUp(400, 300);
  // Two moves and a release give one report, with the final width.
  EXPECT_EQ(log, (Log{"widths 400 300"}));
}

TEST_F(WindowInput, TopBarMovesTheWindowAndNavigatesOnRelease) {
  EXPECT_EQ(driver->mouseDown(900, 17), 1) << "empty top bar: move the window";
  EXPECT_EQ(driver->mouseDown(900, 17, 2), 2) << "double click: maximise or restore";
  EXPECT_EQ(driver->mouseDown(cx(item(9)), 17), 1) << "the title moves the window too";
  const nui::Rect back = item(1);
  driver->mouseDown(cx(back), cy(back));
  EXPECT_EQ(ctx().pressedItem, 1);
  EXPECT_TRUE(log.empty()) << "Back acts on release";
  // The press began on Back, and leaving it clears the hover. The release then finds the pointer
  // elsewhere and runs no action.
  driver->mouseDragged(900, 17);
  EXPECT_EQ(ctx().hoveredItem, 0);
  driver->mouseUp(900, 17);
  EXPECT_TRUE(log.empty()) << "released away from Back";
  EXPECT_EQ(ctx().pressedItem, 0);
  driver->mouseDown(cx(back), cy(back));
  driver->mouseUp(cx(back), cy(back));
  EXPECT_EQ(log, (Log{"action 1"}));
  log.clear();
  const nui::Rect forward = item(2); // disabled
  driver->mouseDown(cx(forward), cy(forward));
  EXPECT_EQ(ctx().pressedItem, 0);
  driver->mouseUp(cx(forward), cy(forward));
  EXPECT_TRUE(log.empty());
}

TEST_F(WindowInput, MenuItemsActOnMouseDownWithThePressShown) {
  for (int64_t number : {5, 6, 8}) {
    log.clear();
    // Set back in every round, so that the value of the previous item cannot satisfy the check
    // below.
    host.pressedDuringAction = -1;
    const int drawnBefore = driver->view().displayNowCalls;
    const nui::Rect r = item(number);
    driver->mouseDown(cx(r), cy(r));
    EXPECT_EQ(log, (Log{"action " + std::to_string(number)}));
    EXPECT_EQ(host.pressedDuringAction, number) << "pressed while the menu is open";
    EXPECT_GT(driver->view().displayNowCalls, drawnBefore);
    // The press ends together with the action: it was set while chromeAction ran and is gone once
    // mouseDown has returned.
    EXPECT_EQ(ctx().pressedItem, 0);
    driver->mouseUp(cx(r), cy(r));
    EXPECT_EQ(log.size(), 1u) << "nothing more on release";
    frame();
  }
  // The status bar's badge and its clickable notice act on mouse down too.
  const nui::Rect badge = item(12), notice = item(14);
  driver->mouseDown(cx(badge), cy(badge));
  driver->mouseUp(cx(badge), cy(badge));
  driver->mouseDown(cx(notice), cy(notice));
  driver->mouseUp(cx(notice), cy(notice));
  // The list holds just these two because the last frame() of the loop emptied the log.
  EXPECT_EQ(log, (Log{"action 12", "action 14"}));
}

TEST_F(WindowInput, SliderSetsTheSizeOnlyWhenItChanges) {
  const nui::Rect s = ctx().sliderRect;
  ASSERT_GT(s.w, 0);
  // Six points in from the left end gives the lowest size, 50.
  driver->mouseDown(s.x + 6, cy(s));
  EXPECT_EQ(log, (Log{"size 50"}));
  EXPECT_TRUE(ctx().sliderDragging);
  // A move of 0.2 points leads to the same size, so the host hears nothing.
  driver->mouseDragged(s.x + 6.2, cy(s));
  EXPECT_EQ(log.size(), 1u) << "the same value is not sent again";
  driver->mouseDragged(s.x + s.w - 6, cy(s) + 40); // off the bar: the slider still holds the mouse
  EXPECT_EQ(log.back(), "size 1020");
  // Has to follow the log check above, since it clears the log. The nodes searched next are those
  // of this frame, drawn while the slider is still held.
  frame();
  const nui::Node* node = nullptr;
  // The pointer leads into the context's own vector, so the node is read before further input can
  // cause another draw.
  for (const nui::Node& n : ctx().nodes)
    if (n.id == "pm.7") node = &n;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->value, 1020) << "the node follows the live value, not the model's 280";
  EXPECT_EQ(node->valueText, "1020");
  EXPECT_EQ(node->maximum, 1024);
  driver->mouseUp(s.x + s.w - 6, cy(s));
  EXPECT_FALSE(ctx().sliderDragging);
  EXPECT_EQ(ctx().pressedId, "");
}

TEST_F(WindowInput, KeysGoToTheGridUnlessAnOverlayHasTheFocus) {
  NUIKeyEvent key;
  key.keyCode = 49;
  driver->view().overlay.focused = true;
  EXPECT_FALSE(driver->keyDown(key));
  EXPECT_FALSE(driver->keyUp(key));
  EXPECT_TRUE(log.empty());
  driver->view().overlay.focused = false;
  // The true is the grid's own answer, from the keys field of RecordingGrid. Releasing a key is
  // not taken even when the grid has the keys.
  EXPECT_TRUE(driver->keyDown(key));
  EXPECT_EQ(log, (Log{"grid key"}));
  EXPECT_FALSE(driver->keyUp(key));
  // A hidden grid gets no keys, so the same press is now refused.
  grid.hidden = true;
  EXPECT_FALSE(driver->keyDown(key));
}

TEST_F(WindowInput, GridGetsPressesWheelsAndHoverInItsOwnPoints) {
  const nui::Rect g = stage->gridRect();
  driver->mouseMoved(g.x + 10, g.y + 20);
  driver->mouseDown(g.x + 10, g.y + 20);
  driver->mouseDragged(5, 5); // the grid keeps the press wherever the mouse goes
  driver->mouseUp(5, 5);
  driver->scroll(g.x + 10, g.y + 20, 0, 1, true);
  driver->mouseMoved(5, 300); // over the sidebar
  // The position is relative to the grid: g.x + 10, g.y + 20 arrives as 10,20. Moves and drags
  // leave no entry because RecordingGrid does not override them. The exit is logged when the
  // pointer reaches the sidebar.
  EXPECT_EQ(log, (Log{"grid down 10,20 x1", "grid up", "grid scroll precise", "grid exited"}));
}

TEST_F(WindowInput, AccessibilityByIdAndValues) {
  EXPECT_FALSE(stage->handlePressNode("pm.7")) << "the slider takes values, not presses";
  chrome->canGoBack = false;
  // The chrome is changed in place, then handed over again and drawn, so that the enabled state of
  // pm.1 is up to date before it is pressed.
  stage->setChrome(chrome);
  frame();
  EXPECT_FALSE(stage->handlePressNode("pm.1"));
  chrome->canGoBack = true;
  stage->setChrome(chrome);
  frame();
  EXPECT_TRUE(stage->handlePressNode("pm.1"));
  // Focusing this node runs the item's action, as the "action 8" entry below shows.
  EXPECT_TRUE(stage->handleFocusNode("pm.8"));
  EXPECT_FALSE(stage->handlePressNode("pm.9")) << "the title is not enabled";
  EXPECT_EQ(log, (Log{"action 1", "action 8"}));
  log.clear();
  // These cover a number without an item, a missing or malformed number, another prefix, and a
  // number of about 1e20, which is beyond the int64_t range of item numbers.
  for (const char* id : {"pm.99", "pm.", "pm.x7", "sb.7", "", "pm.99999999999999999999"}) {
    EXPECT_FALSE(stage->handlePressNode(id)) << id;
    stage->setNodeValue(&driver->view(), 500, id);
  }
  EXPECT_TRUE(log.empty()) << "unknown ids change nothing";
  // 533 becomes the multiple of ten 530, 2000 is held at the maximum of 1024 and 12 is raised to
  // the minimum of 50.
  for (double v : {533.0, 2000.0, 12.0}) stage->setNodeValue(&driver->view(), v, "pm.7");
  EXPECT_EQ(log, (Log{"size 530", "size 1024", "size 50"}));
}

TEST_F(WindowInput, ToolTipsOfTheHoveredItem) {
  struct Case {
    int64_t number;
    std::string tip;
  } cases[] = {{1, ""},
               {2, ""},
               {6, ""},
               {3, chrome->upHelp},
               {4, chrome->subfoldersHelp},
               {5, chrome->groupHelp},
               {7, chrome->sizeLabel},
               {10, chrome->countHelp},
               {14, chrome->noticeHelp}};
  for (const Case& c : cases) {
    const nui::Rect r = item(c.number);
    // toolTipAt takes no position, so the pointer has to be moved onto the item first.
    driver->mouseMoved(cx(r), cy(r));
    EXPECT_EQ(ctx().hoveredItem, c.number);
    EXPECT_EQ(stage->toolTipAt(&driver->view()), c.tip) << c.number;
  }
  driver->mouseMoved(900, 17);
  EXPECT_EQ(stage->toolTipAt(&driver->view()), "");
  driver->mouseExited();
  EXPECT_EQ(ctx().hoveredItem, 0);
  EXPECT_FALSE(ctx().mouseInside);
}

TEST_F(WindowInput, CursorOnHandles) {
  EXPECT_EQ(stage->cursorAt(&driver->view(), {250, 300}), 1);
  // The handle reaches past the column's edge: 1600 - 300 + 4 = 1304 lies 4 points inside the
  // inspector and still counts.
  EXPECT_EQ(stage->cursorAt(&driver->view(), {kWidth - 300 + 4, 300}), 1);
  EXPECT_EQ(stage->cursorAt(&driver->view(), {600, 300}), 0);
  EXPECT_EQ(stage->cursorAt(&driver->view(), {250, 17}), 0) << "the handles stop at the top bar";
}

TEST_F(WindowInput, DropsGoToTheGridOnly) {
  PMDragInfo drag;
  drag.paths = {"/photos/a.jpg"};
  const nui::Rect g = stage->gridRect();
  // The 1 is what RecordingGrid answers, passed on by the stage. The point 100,300 further down
  // lies over the 250 wide sidebar.
  EXPECT_EQ(stage->draggingUpdated(&driver->view(), drag, {g.x + 5, g.y + 5}), 1);
  EXPECT_EQ(stage->draggingUpdated(&driver->view(), drag, {100, 300}), 0) << "no sidebar snapshot";
  EXPECT_TRUE(stage->performDrop(&driver->view(), drag, {g.x + 5, g.y + 5}));
  EXPECT_FALSE(stage->performDrop(&driver->view(), drag, {100, 300}));
  // One exit stands between the drag and the drop, and one closes the list. The refused drop over
  // the sidebar adds no "grid drop".
  EXPECT_EQ(log, (Log{"grid drag", "grid drag exited", "grid drop", "grid drag exited"}));
}

} // namespace
