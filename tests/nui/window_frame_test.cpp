// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window stage's frame: the layout table, the size slider's mapping, the order of a
// frame with and without the viewer, and textures handed to and from the panels.
#include "tests/nui/window_stage_fakes.h"
#include "tests/support/headless_stage.h"

#include <gtest/gtest.h>

namespace {

using pm::test::FakeViewer;
using pm::test::Log;
using pm::test::RecordingCentre;
using pm::test::RecordingGrid;
using pm::test::RecordingHost;

// Layout only: frames drawn without a renderer.
struct NullView : NUIStageView {
  // Counts redraw requests, so a test can tell a call that changed something from one that did
  // nothing.
  int needsDisplay = 0;
  // A null context lets draw() run its layout with no GL, and so without fonts.
  NVGcontext* nanoVGContext() override { return nullptr; }
  NUIOverlayHost* overlayHost() override { return nullptr; }
  void setNeedsDisplay() override { needsDisplay++; }
  void displayNow() override {}
  void discardRedraw() override {}
  void keepAnimating() override {}
  nui::Rect bounds() override { return {}; }
  NUIPoint mouseLocation() override { return {}; }
  void focus() override {}
};

// Compares without a tolerance, which works because the expected values are whole numbers.
bool sameRect(nui::Rect a, nui::Rect b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Each row gives a window and the preferred column widths, and the widths that must come out. The
// columns shrink towards 200 and 250 to leave the centre room: in the last row 600 - 320 leaves
// the sidebar 280 of its 400. Where even the minimums are too much, as at 500 wide, the centre
// gets the rest, 50.
TEST(WindowFrame, LayoutTable) {
  struct Case {
    const char* name;
    float w, h, sidebarPref, inspectorPref;
    bool inspectorShown;
    float sw, iw; // expected column widths
  } cases[] = {
      {"700 wide: both columns give way to the centre", 700, 600, 300, 300, true, 200, 250},
      {"wide window keeps the preferences", 1600, 900, 300, 300, true, 300, 300},
      {"large inspector preference capped at 0.6 W", 2000, 800, 300, 5000, true, 300, 1200},
      {"cap is at least 360", 500, 400, 300, 400, true, 200, 250},
      {"small preferences raised to the minimums", 1600, 900, 50, 100, true, 200, 250},
      {"inspector hidden", 1000, 600, 300, 300, false, 300, 0},
      {"inspector hidden, narrow", 600, 600, 400, 300, false, 280, 0},
  };
  NullView view;
  for (const Case& c : cases) {
    auto ch = std::make_shared<PMNanoChrome>();
    ch->inspectorShown = c.inspectorShown;
    // A new stage for each row keeps widths from carrying over.
    PMNanoWindowStage stage(nullptr, c.sidebarPref, c.inspectorPref);
    stage.setChrome(ch);
    stage.draw(&view, nullptr, c.w, c.h, 1);
    const pm::WindowFrameLayout& l = stage.context().layout;
    // 56 is the top bar's 34 plus the status bar's 22. A window 600 high therefore has columns of
    // 544, and a centre body that starts at 34 + 54 = 88 and is 490 high.
    const float a = c.h - 56, cw = std::max(0.0f, c.w - c.sw - c.iw);
    EXPECT_TRUE(sameRect(l.sidebarColumn, {0, 34, c.sw, a}))
        << c.name << ": " << pm::test::rectText(l.sidebarColumn);
    EXPECT_TRUE(sameRect(l.inspectorColumn, {c.w - c.iw, 34, c.iw, a})) << c.name;
    EXPECT_TRUE(sameRect(l.centreHeader, {c.sw, 34, cw, 54})) << c.name;
    EXPECT_TRUE(sameRect(l.centreBody, {c.sw, 88, cw, a - 54})) << c.name;
    EXPECT_TRUE(sameRect(l.topBar, {0, 0, c.w, 34})) << c.name;
    EXPECT_TRUE(sameRect(l.statusBar, {0, c.h - 22, c.w, 22})) << c.name;
    // The handle is 10 wide and straddles the column's edge: for a sidebar of 200 it covers 195 to
    // 205.
    EXPECT_TRUE(sameRect(l.sidebarHandle, {c.sw - 5, 34, 10, a})) << c.name;
    if (c.inspectorShown) {
      EXPECT_TRUE(sameRect(l.inspectorHandle, {c.w - c.iw - 5, 34, 10, a})) << c.name;
    } else {
      // A hidden inspector leaves a handle of no width at the right edge. The sweep in half
      // points, to 10 beyond the window, shows that the hit test never answers 2 there.
      EXPECT_TRUE(sameRect(l.inspectorHandle, {c.w, 34, 0, a})) << c.name;
      for (float x = 0; x <= c.w + 10; x += 0.5f) EXPECT_NE(stage.context().resizeHandleAt(x, 300), 2) << x;
    }
    // Only the laid-out column shrinks. In the first row it is 200 wide while sidebarWidth stays
    // 300, so a wider window can give the sidebar its width back.
    EXPECT_EQ(stage.context().sidebarWidth, std::max(c.sidebarPref, 0.0f))
        << "the layout keeps the preference";
  }
}

TEST(WindowFrame, LowWindowsHaveEmptyColumns) {
  NullView view;
  PMNanoWindowStage stage(nullptr, 0, 0);
  // 40 - 56 is negative, and the rectangles must come out as all zeros, not with a negative
  // height.
  stage.draw(&view, nullptr, 800, 40, 1);
  const nui::Rect g = stage.gridRect();
  EXPECT_TRUE(sameRect(g, {})) << "no centre body 40 high: " << pm::test::rectText(g);
  EXPECT_TRUE(sameRect(stage.sidebarRect(), {}));
  // One point short of the two bars' 56: heights stop at 0 instead of reaching -1.
  stage.draw(&view, nullptr, 800, 55, 1);
  const pm::WindowFrameLayout& l = stage.context().layout;
  EXPECT_EQ(l.sidebarColumn.h, 0);
  EXPECT_EQ(l.inspectorColumn.h, 0);
  EXPECT_EQ(l.centreHeader.h, 0);
  EXPECT_EQ(l.centreBody.h, 0);
  EXPECT_TRUE(stage.context().toolBarItems.empty()) << "no tool bar without a header";
  EXPECT_TRUE(sameRect(stage.searchFieldRect(), {}));
  // 100 - 56 leaves 44, which the header takes whole, so the body gets nothing.
  stage.draw(&view, nullptr, 800, 100, 1);
  EXPECT_EQ(stage.context().layout.centreHeader.h, 44) << "the header takes what there is up to 54";
  EXPECT_EQ(stage.context().layout.centreBody.h, 0);
}

TEST(WindowFrame, ThumbnailSizeAlongTheSlider) {
  // The track is inset by 6 at both ends, so a slider from 100 to 200 runs from 106 to 194.
  // Positions outside it give the end values.
  pm::PMCtx c;
  c.sliderRect = {100, 10, 100, 24};
  EXPECT_EQ(c.thumbnailSizeAt(106), 50) << "the track's left inset";
  // Sizes are multiples of 10 and 1024 is not one, so the largest size the slider can give is
  // 1020.
  EXPECT_EQ(c.thumbnailSizeAt(194), 1020) << "the right inset: rounded before the clamp";
  EXPECT_EQ(c.thumbnailSizeAt(0), 50);
  EXPECT_EQ(c.thumbnailSizeAt(1000), 1020);
  float last = 0;
  // The odd step of 0.37 lands between whole points, where rounding could make the size jump back
  // or miss a multiple of 10.
  for (float x = 100; x <= 200; x += 0.37f) {
    const float v = c.thumbnailSizeAt(x);
    EXPECT_EQ(std::fmod(v, 10.0f), 0) << x;
    EXPECT_GE(v, last) << x;
    EXPECT_GE(v, 50);
    EXPECT_LE(v, 1024);
    last = v;
  }
  // The two insets use up all 12 points, so the track has length 0 and the position along it
  // cannot be found by dividing. The answer must be the minimum.
  c.sliderRect = {100, 10, 12, 24}; // no track at all
  EXPECT_EQ(c.thumbnailSizeAt(150), 50);
}

TEST(WindowFrame, FrameOrderAndMergedNodes) {
  // The host, the grid and the centre host write to this one log, so its order is the order of the
  // calls.
  Log log;
  NullView view;
  RecordingHost host(log);
  RecordingGrid grid(log);
  RecordingCentre centre(log);
  PMNanoWindowStage stage(&host, 300, 300);
  // The host must exist before the stage that takes its pointer, so its link back to the stage is
  // filled in afterwards, before the first draw.
  host.stage = &stage;
  stage.setStageView(&view);
  stage.setGridView(&grid);
  stage.setCentreHost(&centre);
  auto ch = pm::test::fullChrome();
  stage.setChrome(ch);
  stage.draw(&view, nullptr, 1400, 800, 1);
  ASSERT_EQ(log.size(), 3u);
  // Tests only the start of the entry, because the numbers after it depend on the layout.
  EXPECT_EQ(log[0].rfind("layout search=", 0), 0u);
  EXPECT_NE(log[0], "layout search=0,0,0,0") << "the search field is placed outside the viewer";
  EXPECT_EQ(log[1], "grid nodes=0") << "the grid draws right after the frame";
  EXPECT_EQ(log[2], "centre nodes=0") << "the centre host before every bar";
  // The grid drew before any bar had registered a node, so the place for its cells is index 0.
  EXPECT_EQ(stage.gridNodeEnd(), 0);

  // The bars register their nodes in drawing order: tool bar, top bar, status bar.
  std::vector<std::string> ids;
  for (const nui::Node& n : stage.context().nodes) ids.push_back(n.id);
  // Gives the position of an id, or ids.size() if it is absent; the assertion below rules that out
  // for pm.8.
  auto at = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  ASSERT_LT(at("pm.8"), ptrdiff_t(ids.size()));
  EXPECT_LT(at("pm.4"), at("pm.1"));
  EXPECT_LT(at("pm.8"), at("pm.1"));
  EXPECT_LT(at("pm.3"), at("pm.12"));
  EXPECT_LT(at("pm.9"), at("pm.12"));

  const std::vector<nui::Node>* merged = stage.accessibleNodes(&view);
  ASSERT_NE(merged, nullptr);
  // The stage's own nodes plus the grid's single cell.
  ASSERT_EQ(merged->size(), ids.size() + 1);
  EXPECT_EQ((*merged)[0].id, "grid.cell") << "the grid's cells go in at gridNodeEnd";
  EXPECT_EQ((*merged)[1].id, ids[0]);
}

TEST(WindowFrame, UnderTheViewerEveryLayoutRunsButOnlyTheViewerDraws) {
  Log log;
  NullView view;
  RecordingHost host(log);
  RecordingGrid grid(log);
  RecordingCentre centre(log);
  FakeViewer viewer(log);
  PMNanoWindowStage stage(&host, 300, 300);
  host.stage = &stage;
  stage.setGridView(&grid);
  stage.setCentreHost(&centre);
  stage.setViewerHost(&viewer);
  stage.draw(&view, nullptr, 1400, 800, 1);
  // The host is still told of the layout, but with an empty search field. Grid and centre host do
  // not appear at all.
  EXPECT_EQ(log, (Log{"layout search=0,0,0,0", "viewer draw"}));
  // -1 tells a frame in which no grid was drawn from one whose grid cells go in at index 0.
  EXPECT_EQ(stage.gridNodeEnd(), -1);
  const pm::PMCtx& c = stage.context();
  EXPECT_EQ(c.layout.topBar.w, 1400) << "the frame is laid out under the viewer";
  EXPECT_FALSE(c.topBarItems.empty());
  EXPECT_FALSE(c.toolBarItems.empty());
  const std::vector<nui::Node>* nodes = stage.accessibleNodes(&view);
  ASSERT_EQ(nodes->size(), 1u);
  EXPECT_EQ((*nodes)[0].id, "hud.close");

  PMDragInfo drag;
  drag.paths = {"/photos/a.jpg"};
  // With columns of 300 the centre body spans 300 to 1100 across and 88 to 778 down, so this point
  // lies over the grid's area. Under the viewer the drop is still refused.
  EXPECT_EQ(stage.draggingUpdated(&view, drag, {700, 400}), 0);
  EXPECT_FALSE(stage.performDrop(&view, drag, {700, 400}));
  // Cursor and tool tip come from the viewer, not from what lies beneath the pointer.
  EXPECT_EQ(stage.cursorAt(&view, {700, 400}), 4);
  EXPECT_EQ(stage.toolTipAt(&view), "viewer tip");

  log.clear();
  viewer.active = false;
  stage.draw(&view, nullptr, 1400, 800, 1);
  EXPECT_EQ(log.size(), 3u) << "the browser draws again once the viewer closes";
}

TEST(WindowFrame, ClearColourIsBlackUnderTheViewer) {
  Log log;
  FakeViewer viewer(log);
  PMNanoWindowStage stage(nullptr, 0, 0); // made before the driver, which releases its textures
  pm::test::HeadlessStage driver(1000, 400, 1.0);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  driver.setStage(&stage);
  ASSERT_TRUE(driver.frame());
  auto px = driver.pixels();
  // The centre body is left uncovered: the stage's clear colour shows.
  const size_t centre = (size_t(300) * 1000 + 500) * 4;
  EXPECT_EQ(px[centre], 22);
  EXPECT_EQ(px[centre + 1], 24);
  EXPECT_EQ(px[centre + 2], 28);
  stage.setViewerHost(&viewer);
  ASSERT_TRUE(driver.frame());
  px = driver.pixels();
  size_t lit = 0;
  // Adds 1 for each pixel whose red, green or blue is not 0; alpha is left out.
  for (size_t i = 0; i < px.size(); i += 4) lit += px[i] + px[i + 1] + px[i + 2] != 0;
  EXPECT_EQ(lit, 0u) << "nothing of the browser under the viewer";
}

// One object plays all three panel hosts on one log, so the order between the hosts can be seen.
// It keeps a reference, so the log must outlive it.
struct RecordingPanels : PMNanoSidebarHost, PMNanoInspectorHost, PMNanoFilterPanelHost {
  Log& log;
  explicit RecordingPanels(Log& l) : log(l) {}
  void sidebarWantsImage(const std::string& n) override { log.push_back("sidebar " + n); }
  void inspectorWantsImage(const std::string& n) override { log.push_back("inspector " + n); }
  void requestFaceImage(const std::string& n) override { log.push_back("face " + n); }
  void placeRenameField(nui::Rect r) override { log.push_back("rename " + pm::test::rectText(r)); }
};

TEST(WindowFrame, TexturesRequestedDeliveredFailedAndInvalidated) {
  PMNanoWindowStage stage(nullptr, 0, 0);
  pm::test::HeadlessStage driver(200, 120, 1.0);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  driver.setStage(&stage);
  ASSERT_TRUE(driver.frame());
  pm::PMCtx& c = stage.context();

  // Names requested by the panels go to their hosts in the order sidebar, inspector, filter panel.
  Log log;
  RecordingPanels panels(log);
  // Leaves the state a panel leaves when it asks for an image: the name in its own list, still to
  // be passed on, and in the shared set of awaited names.
  auto request = [&c](std::vector<std::string>& list, const std::string& name) {
    list.push_back(name);
    c.requestedImages.insert(name);
  };
  // Requested in another order than the one expected below, so that didDraw's own order shows.
  request(c.filterState.requestedImages, "face|1");
  request(c.sidebarState.requestedImages, "sb|img|a");
  request(c.inspectorState.requestedImages, "sm|/photos");
  stage.setSidebarHost(&panels);
  stage.setInspectorHost(&panels);
  stage.setFilterHost(&panels);
  stage.didDraw(&driver.view());
  EXPECT_EQ(log, (Log{"sidebar sb|img|a", "inspector sm|/photos", "face face|1"}));
  // The panel's list is emptied once passed on, so the host is asked once, while the shared set
  // keeps the name until a delivery.
  EXPECT_TRUE(c.sidebarState.requestedImages.empty());
  EXPECT_EQ(c.requestedImages.count("sb|img|a"), 1u) << "still awaited from the host";

  // Without a host a name leaves requestedImages, so a later frame asks again.
  stage.setFilterHost(nullptr);
  request(c.filterState.requestedImages, "face|2");
  stage.didDraw(&driver.view());
  EXPECT_EQ(c.requestedImages.count("face|2"), 0u);

  // The rename field is placed only while one is shown and a snapshot is installed.
  log.clear();
  stage.setFilterHost(&panels);
  c.filterState.renameFieldShown = true;
  c.filterState.renameField = {10, 20, 0, 22};
  stage.didDraw(&driver.view());
  EXPECT_TRUE(log.empty());
  stage.setFilterPanel(std::make_shared<PMNanoFilterPanel>());
  // Set again after the snapshot is installed, so the check does not depend on whether installing
  // it keeps these values.
  c.filterState.renameFieldShown = true;
  c.filterState.renameField = {10, 20, 0, 22};
  stage.didDraw(&driver.view());
  // The field has width 0, and the host receives an all-zero rectangle, not 10,20,0,22.
  EXPECT_EQ(log, (Log{"rename 0,0,0,0"}));

  // Deliveries.
  const int before = driver.view().needsDisplay;
  stage.setImage({}, 4, 4, "sb|img|a");
  EXPECT_EQ(c.requestedImages.count("sb|img|a"), 0u);
  EXPECT_EQ(c.failedImages.count("sb|img|a"), 1u) << "empty pixels mark the name failed";
  EXPECT_GT(driver.view().needsDisplay, before);
  // 63 bytes where a 4 by 4 image of four bytes a pixel needs 64.
  stage.setImage(std::vector<unsigned char>(4 * 4 * 4 - 1, 255), 4, 4, "short");
  EXPECT_EQ(c.failedImages.count("short"), 1u) << "a buffer shorter than its size is refused";
  EXPECT_EQ(c.images.entries.count("short"), 0u);
  // Clearing the failed mark makes the name eligible again, and the delivery after it is stored.
  stage.invalidateImage("sb|img|a");
  EXPECT_EQ(c.failedImages.count("sb|img|a"), 0u) << "asked again by the next frame";
  stage.setImage(std::vector<unsigned char>(4 * 4 * 4, 255), 4, 4, "sb|img|a");
  EXPECT_EQ(c.images.entries.count("sb|img|a"), 1u);
  stage.setImage(std::vector<unsigned char>(4 * 4 * 4, 255), 4, 4, "nobody asked");
  EXPECT_EQ(c.images.entries.count("nobody asked"), 1u) << "an unrequested delivery is still stored";
  // On a stored image the same call removes the entry, so both outcomes of an earlier request can
  // be undone.
  stage.invalidateImage("sb|img|a");
  EXPECT_EQ(c.images.entries.count("sb|img|a"), 0u);
  // Taken after the last real change, so any redraw request from the next two calls would show.
  const int quiet = driver.view().needsDisplay;
  stage.invalidateImage("never seen");
  stage.setImage({}, 1, 1, "");
  EXPECT_EQ(driver.view().needsDisplay, quiet) << "unknown and empty names change nothing";
}

// The stage has never drawn, so it has no renderer to make a texture with. The request is
// forgotten but the name is not marked failed, unlike empty pixels delivered with a renderer.
TEST(WindowFrame, DeliveryWithoutARendererOnlyForgetsTheRequest) {
  PMNanoWindowStage stage(nullptr, 0, 0);
  pm::PMCtx& c = stage.context();
  c.requestedImages.insert("a");
  stage.setImage({}, 2, 2, "a");
  EXPECT_EQ(c.requestedImages.count("a"), 0u);
  EXPECT_EQ(c.failedImages.count("a"), 0u);
}

TEST(WindowFrame, SnapshotsResetStateAndCountInspectorGenerations) {
  NullView view;
  PMNanoWindowStage stage(nullptr, 0, 0);
  stage.setStageView(&view);
  pm::PMCtx& c = stage.context();
  stage.setSidebar(std::make_shared<PMNanoSidebar>());
  // Stands for a drag in progress; the two values must survive a new snapshot but not the removal
  // of the sidebar.
  c.sidebarState.dropIndex = 3;
  c.sidebarState.dropHighlight = true;
  stage.setSidebar(std::make_shared<PMNanoSidebar>());
  EXPECT_EQ(c.sidebarState.dropIndex, 3) << "a new snapshot keeps the view state";
  stage.setSidebar(nullptr);
  EXPECT_EQ(c.sidebarState.dropIndex, -1);
  EXPECT_FALSE(c.sidebarState.dropHighlight);

  auto map = std::make_shared<PMNanoSpaceMap>();
  auto inspector = std::make_shared<PMNanoInspector>();
  inspector->spaceMap = map;
  const uint32_t g0 = c.inspectorGeneration;
  stage.setInspector(inspector);
  stage.setInspector(inspector);
  // The generation counts calls, not differences: the same pointer installed twice adds 2, and the
  // null below adds a third.
  EXPECT_EQ(c.inspectorGeneration, g0 + 2) << "even an equal snapshot counts";
  // The space map travels inside the inspector snapshot and is shared, not copied, so the pointers
  // are equal. Removing the inspector takes it away as well.
  EXPECT_EQ(c.spaceMapState.map, map);
  c.inspectorState.requestedImages.push_back("x");
  stage.setInspector(nullptr);
  EXPECT_EQ(c.inspectorGeneration, g0 + 3);
  EXPECT_TRUE(c.inspectorState.requestedImages.empty());
  EXPECT_EQ(c.spaceMapState.map, nullptr);

  stage.setChrome(nullptr);
  ASSERT_NE(c.chrome, nullptr) << "null installs a fresh default chrome";
  EXPECT_EQ(c.chrome->thumbnailSize, 280);
  EXPECT_TRUE(c.chrome->inspectorShown);
  // One redraw request for each installation: three sidebars, three inspectors and one chrome.
  EXPECT_EQ(view.needsDisplay, 7);
}

} // namespace

namespace {

// A press belongs to whoever received it until its release, even if the viewer opens or closes in
// between. Left and other buttons are checked separately.
TEST(WindowFrame, TheViewerKeepsThePressesItReceived) {
  Log log;
  NullView view;
  RecordingGrid grid(log);
  FakeViewer viewer(log);
  PMNanoWindowStage stage(nullptr, 0, 0);
  stage.setStageView(&view);
  stage.setGridView(&grid);
  stage.setViewerHost(&viewer);
  stage.draw(&view, nullptr, 1400, 800, 1);
  // The frame is laid out under the viewer too, so the grid can be given its real area, which
  // contains the pressed point.
  grid.frame = stage.gridRect();
  log.clear();
  EXPECT_EQ(stage.mouseDown(&view, {700, 400}, 1, 0), 0);
  stage.mouseDragged(&view, {710, 400}, 0);
  viewer.active = false; // closes during the press: the release still goes to the viewer
  stage.mouseUp(&view, {710, 400}, 0);
  // Pressed while the viewer is closed, so neither this press nor its release may reach the
  // viewer.
  stage.otherMouseDown(&view, {700, 400}, 2);
  stage.otherMouseUp(&view, {700, 400}, 2);
  viewer.active = true;
  stage.otherMouseDown(&view, {700, 400}, 2);
  viewer.active = false;
  stage.otherMouseDragged(&view, {705, 400}, 2);
  stage.otherMouseUp(&view, {705, 400}, 2);
  // The release before this one ended the press, so a second release must not be passed on; the
  // log holds only one.
  stage.otherMouseUp(&view, {705, 400}, 2);
  EXPECT_EQ(log, (Log{"viewer down", "viewer dragged", "viewer up", "viewer other down",
                      "viewer other dragged", "viewer other up"}));
  viewer.active = true;
  // A default event is enough, because the active viewer gets the key and its answer is returned.
  NUIKeyEvent key;
  EXPECT_TRUE(stage.keyDown(&view, key));
  EXPECT_EQ(log.back(), "viewer key");
}

} // namespace
