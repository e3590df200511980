// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's host overlay: the tool strip's presence and presses, the slider panel's place,
// its sliders, segments, Escape and dismissal, and the routing through the stage.
#include "tests/editor/editor_stage_support.h"

#include <gtest/gtest.h>

namespace {

using pm::editor::detail::Overlay;
using pm::editor::detail::SliderPanel;

// An overlay over a viewer rectangle inside a 1000 × 700 frame's working area.
Overlay overlayOver(nui::Rect viewer) {
  Overlay o;
  o.viewer = viewer;
  // The working area runs from y 34 to 656 and is the same for every test; only the viewer varies.
  o.content = {0, 34, 1000, 622};
  return o;
}

// Every row runs from 0 to 20 in whole numbers, under the keys k0, k1 and so on. No values are
// set, so a test that needs a starting value sets it itself.
std::shared_ptr<SliderPanel> panelWith(int rows, std::vector<std::string> segments = {},
                                       std::string label = {}) {
  auto p = std::make_shared<SliderPanel>();
  for (int i = 0; i < rows; ++i)
    p->rows.push_back({"Row " + std::to_string(i), "k" + std::to_string(i), 0, 20, 0});
  p->segments = std::move(segments);
  p->segmentLabel = std::move(label);
  return p;
}

// The pointer x that the row's slider maps to the value.
float xForValue(const Overlay& o, int row, double value) {
  // The track is inset by 6 points at both ends of the row's slider. Value 10 of 0 to 20 therefore
  // lies exactly in the middle. The panel must already be open, since its rows are read here.
  const nui::Rect r = o.rowSliderRect(row);
  const SliderPanel::Row& spec = o.panel->rows[size_t(row)];
  return float(r.x + 6 + (value - spec.min) / (spec.max - spec.min) * (r.w - 12));
}

// The strip needs a viewer of at least 172 by 116. One point less in either direction, 171 or 115,
// removes it whole.
TEST(EditorOverlay, ToolStripNeedsRoom) {
  struct Case {
    float w, h;
    bool strip;
  };
  for (const Case& c :
       std::vector<Case>{{171, 400, false}, {400, 115, false}, {172, 116, true}, {0, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    Overlay o = overlayOver({0, 34, c.w, c.h});
    // The scan steps 3 points at a time over the area where the strip would be, so the test does
    // not depend on its exact place.
    bool any = false;
    for (float x = 0; x < 400; x += 3)
      for (float y = 34; y < 34 + 150; y += 3) any = any || o.toolAt(x, y) >= 0;
    EXPECT_EQ(any, c.strip);
    // Switching the tools off hides the strip even where there is room for it.
    o.showTools = false;
    EXPECT_EQ(o.toolAt(c.w / 2, 34 + 30), -1);
  }
}

// A tool is chosen on release, and only if the release lands on the button that was pressed.
// Sliding off to another button cancels the press.
TEST(EditorOverlay, ToolPressChoosesOnlyOnTheSameButton) {
  Overlay o = overlayOver({0, 34, 580, 622});
  std::vector<std::string> chosen;
  o.chooseTool = [&](const std::string& id) { chosen.push_back(id); };
  auto centre = [&](int i) {
    const nui::Rect b = o.toolButtonRect(i);
    return std::pair<float, float>{b.x + b.w / 2, b.y + b.h / 2};
  };
  const nui::Rect strip = o.toolStripRect();
  // The strip is centred in the viewer: half of 580 is 290, less half its width of 148, gives 216.
  // Its top lies 12 points below the viewer's.
  EXPECT_FLOAT_EQ(strip.x, 290 - 74);
  EXPECT_FLOAT_EQ(strip.y, 46);
  struct Case {
    std::pair<float, float> press, release;
    std::vector<std::string> expect;
  };
  // A point in the gap between the first two buttons, still on the strip.
  const std::pair<float, float> between{o.toolButtonRect(0).x + 42, strip.y + 20};
  const std::vector<Case> cases = {
      {centre(1), centre(1), {"crop"}},
      {centre(1), centre(0), {}},
      {between, between, {}},
      {centre(2), centre(2), {"straighten"}},
  };
  for (const Case& c : cases) {
    chosen.clear();
    // Even the press in the gap is taken, so it does not fall through to the photo under the
    // strip.
    ASSERT_TRUE(o.mouseDown(c.press.first, c.press.second, 1));
    o.mouseUp(c.release.first, c.release.second);
    EXPECT_EQ(chosen, c.expect);
    EXPECT_EQ(o.pressedTool, -1);
  }
  // 3 means on the strip but on no button; 0 to 2 are the buttons and -1 is off the strip.
  EXPECT_EQ(o.toolAt(between.first, between.second), 3);
  EXPECT_FALSE(o.mouseDown(5, 600, 1)) << "off the strip";
}

// The panel is 264 wide and centred on its anchor, 8 points below it, or 8 above if it would run
// past the bottom. At anchor y 600 it would span 648 to 720, beyond 656, so it goes to 520.
// Sideways it keeps 4 points from the edges. Thirty rows make 800 points, more than the area
// holds, so that panel starts at the top, 34 plus 4.
TEST(EditorOverlay, PanelBelowAboveOrClamped) {
  struct Case {
    const char* name;
    nui::Rect anchor;
    int rows;
    float x, y;
  };
  // Two rows: 72 high. Content 34..656.
  const std::vector<Case> cases = {
      {"below", {400, 100, 40, 40}, 2, 400 + 20 - 132, 148},
      {"above near the bottom", {400, 600, 40, 40}, 2, 288, 600 - 8 - 72},
      {"left edge clamped", {-50, 100, 20, 20}, 2, 4, 128},
      {"right edge clamped", {990, 100, 20, 20}, 2, 1000 - 264 - 4, 128},
      {"fits neither: top", {400, 300, 40, 40}, 30, 288, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Overlay o = overlayOver({0, 34, 580, 622});
    o.openPanel(panelWith(c.rows), c.anchor);
    const nui::Rect p = o.panelRect();
    EXPECT_FLOAT_EQ(p.x, c.x);
    EXPECT_FLOAT_EQ(p.y, c.y);
    EXPECT_FLOAT_EQ(p.w, 264);
    // Each row takes 26 points, with 20 for the padding: two rows give 72.
    EXPECT_FLOAT_EQ(p.h, 26.0f * float(c.rows) + 20);
  }
}

TEST(EditorOverlay, SliderStepsBelowTheRoundingMakeNoChange) {
  Overlay o = overlayOver({0, 34, 580, 622});
  auto panel = panelWith(1);
  panel->values["k0"] = 10;
  std::vector<double> changes;
  std::vector<std::pair<std::string, double>> commits;
  panel->onChange = [&](const std::map<std::string, double>& v) { changes.push_back(v.at("k0")); };
  panel->onCommit = [&](const std::string& k, double v) { commits.emplace_back(k, v); };
  o.openPanel(panel, {400, 100, 40, 40});
  const float y = o.rowSliderRect(0).y + 9;
  ASSERT_TRUE(o.mouseDown(xForValue(o, 0, 10.2), y, 1));
  EXPECT_EQ(o.activeRow, 0);
  o.mouseDragged(xForValue(o, 0, 10.4), y);
  EXPECT_TRUE(changes.empty());
  o.mouseDragged(xForValue(o, 0, 10.6), y);
  EXPECT_EQ(changes, std::vector<double>{11});
  o.mouseUp(xForValue(o, 0, 10.6), y);
  EXPECT_EQ(commits, (std::vector<std::pair<std::string, double>>{{"k0", 11}}));
  EXPECT_EQ(o.activeRow, -1);
  EXPECT_TRUE(o.panel) << "the panel stays open";
  // A press just outside the track still grabs it; the value is the track's end.
  changes.clear();
  const nui::Rect r = o.rowSliderRect(0);
  // 7 points past the slider's right end lies beyond the row's range, so the value is held at its
  // maximum, 20.
  ASSERT_TRUE(o.mouseDown(r.x + r.w + 7, y, 1));
  EXPECT_EQ(changes, std::vector<double>{20});
}

// The number of decimals is held between 0 and 4: 7 counts as 4, giving 1.2346, and -3 counts as
// 0, turning 7.77 into 8. Halves round away from zero, so -2.5 becomes -3.
TEST(EditorOverlay, DecimalsAreKeptToFourPlaces) {
  struct Case {
    double x;
    int decimals;
    double expect;
  };
  const std::vector<Case> cases = {
      {1.23456789, 7, 1.2346}, {2.5, 0, 3}, {-2.5, 0, -3}, {0.125, 2, 0.13}, {7.77, -3, 8},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(pm::editor::detail::quantizeToDecimals(c.x, c.decimals), c.expect)
        << c.x << " " << c.decimals;
  Overlay o = overlayOver({0, 34, 580, 622});
  auto panel = panelWith(1);
  panel->rows[0] = {"Feather", "f", 0, 1, 7};
  int changes = 0;
  panel->onChange = [&](const auto&) { ++changes; };
  o.openPanel(panel, {400, 100, 40, 40});
  // A value set from code goes through the same rounding as a dragged one: 7 decimals asked for, 4
  // kept.
  o.setPanelValue(0.123456789, "f");
  EXPECT_DOUBLE_EQ(panel->values["f"], 0.1235);
  o.setPanelValue(5, "f");
  EXPECT_DOUBLE_EQ(panel->values["f"], 1) << "clamped to the row";
  // A key that no row has is ignored and must not leave an entry in the values.
  o.setPanelValue(5, "other");
  EXPECT_EQ(panel->values.count("other"), 0u);
  EXPECT_EQ(changes, 0) << "values set from outside are not changes";
}

// Closing in the middle of a drag must not lose the value. The commit comes before the close, so
// whoever listens has the final number by the time the panel goes.
TEST(EditorOverlay, EscapeMidDragCommitsThenCloses) {
  Overlay o = overlayOver({0, 34, 580, 622});
  auto panel = panelWith(2);
  std::vector<std::string> log;
  panel->onOpen = [&] { log.push_back("open"); };
  panel->onCommit = [&](const std::string& k, double v) {
    log.push_back("commit " + k + " " + std::to_string(int(v)));
  };
  panel->onClose = [&] { log.push_back("close"); };
  o.openPanel(panel, {400, 100, 40, 40});
  const float y = o.rowSliderRect(1).y + 9;
  // No release follows: the drag is still under way when Escape arrives.
  o.mouseDown(xForValue(o, 1, 7), y, 1);
  EXPECT_TRUE(o.keyDown(stage_test::key(stage_test::kEscape)));
  EXPECT_EQ(log, (std::vector<std::string>{"open", "commit k1 7", "close"}));
  EXPECT_FALSE(o.panel);
  EXPECT_FALSE(o.keyDown(stage_test::key(stage_test::kEscape))) << "no panel: not handled";
  // Opening a panel over another closes the first, with its commit, before the new one opens.
  log.clear();
  auto second = panelWith(1);
  second->onOpen = [&] { log.push_back("open second"); };
  o.openPanel(panel, {400, 100, 40, 40});
  o.mouseDown(xForValue(o, 0, 3), o.rowSliderRect(0).y + 9, 1);
  // Row 0 is being dragged at 3 here, so opening the other panel has to commit that value first.
  o.openPanel(second, {400, 100, 40, 40});
  EXPECT_EQ(log, (std::vector<std::string>{"open", "commit k0 3", "close", "open second"}));
  log.clear();
  // Opening no panel is how the current one is closed from code. No drag is under way, so there is
  // no commit either.
  o.openPanel(nullptr, {});
  EXPECT_FALSE(o.panel);
  EXPECT_TRUE(log.empty()) << "the second panel has no close function";
}

// The three segments share the control's width evenly. At 160 points each is about 53 wide and
// offset 149 falls in the third; at 244 each is about 81 and the same offset falls in the second.
TEST(EditorOverlay, SegmentUnderThePointer) {
  struct Case {
    const char* label;
    float offset;
    int expect;
  };
  // With a label the control is 160 points wide, without 244.
  const std::vector<Case> cases = {
      {"Mode", 149, 2}, {"Mode", 0, 0}, {"Mode", 159.9f, 2}, {"", 149, 1}, {"", 243, 2}, {"", 81, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.label << " " << c.offset);
    Overlay o = overlayOver({0, 34, 580, 622});
    auto panel = panelWith(1, {"Heal", "Remove", "Clone"}, c.label);
    std::vector<int> picked;
    panel->onSegment = [&](int i) { picked.push_back(i); };
    o.openPanel(panel, {400, 100, 40, 40});
    const nui::Rect s = o.segmentsRect();
    EXPECT_FLOAT_EQ(s.w, *c.label ? 160 : 244);
    ASSERT_TRUE(o.mouseDown(s.x + c.offset, s.y + 10, 1));
    EXPECT_EQ(panel->segment, c.expect);
    // Segment 0 is selected from the start, so a press on it changes nothing and must not be
    // reported.
    EXPECT_EQ(picked, c.expect == 0 ? std::vector<int>{} : std::vector<int>{c.expect})
        << "the selected item is no pick";
    o.mouseUp(s.x + c.offset, s.y + 10);
    // Hovering uses the same mapping as pressing, so the highlighted segment is the one a press
    // would pick.
    EXPECT_TRUE(o.mouseMoved(s.x + c.offset, s.y + 10));
    EXPECT_EQ(o.hoverSegment, c.expect);
  }
}

// Runs through the real stage, since the point is the order in which a press is offered around:
// the open panel comes before the strip, the palette and the footer. The palettes are reached
// through the overlay's next.
TEST(EditorOverlay, PressOutsideThePanelClosesItAndReachesNothingElse) {
  stage_test::RecordingHost host;
  PMEditorWindowStage stage(&host);
  pm::test::HeadlessStage driver(1000, 700, 1.0);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  Overlay overlay;
  pm::editor::detail::Palettes palettes;
  overlay.next = &palettes;
  std::vector<std::string> chosen;
  overlay.chooseTool = [&](const std::string& id) { chosen.push_back(id); };
  stage.hostOverlay = &overlay;
  driver.setStage(&stage);
  ASSERT_TRUE(driver.frame());
  palettes.show(1);
  // The palette gets its place when a frame is drawn, so its rectangle is read only after this
  // one.
  ASSERT_TRUE(driver.frame());
  auto panel = panelWith(1);
  int closed = 0;
  panel->onClose = [&] { ++closed; };
  overlay.openPanel(panel, {100, 300, 40, 40});
  // On the crop button, on the palette and on the footer's Save: each press only closes the panel.
  const nui::Rect crop = overlay.toolButtonRect(1);
  const nui::Rect hsl = palettes.paletteRect(1);
  const pme::EdFooterItem save = stage.context().footerItems[0];
  for (const NUIPoint p : {NUIPoint{crop.x + 20, crop.y + 20}, NUIPoint{hsl.x + 200, hsl.y + 100},
                           NUIPoint{save.rect.x + 10, save.rect.y + 10}}) {
    // The press of each pass closes the panel, so the next pass opens it again. The count is
    // zeroed after the opening, so that it holds only what the press did.
    overlay.openPanel(panel, {100, 300, 40, 40});
    closed = 0;
    EXPECT_EQ(driver.mouseDown(p.x, p.y), 0);
    // The stage has given the press to the overlay, and the release has to do nothing further
    // although the panel is gone by then.
    EXPECT_EQ(stage.context().pressedId, "hostoverlay");
    driver.mouseUp(p.x, p.y);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(overlay.panel);
  }
  EXPECT_TRUE(chosen.empty());
  // No palette mode was picked, no tool was chosen and the host heard nothing: all three targets
  // were shielded by the panel.
  EXPECT_EQ(palettes.mode, 0);
  EXPECT_TRUE(host.calls.empty());
  // Without the panel the same presses reach the strip, the palette and the footer.
  driver.mouseDown(crop.x + 20, crop.y + 20);
  driver.mouseUp(crop.x + 20, crop.y + 20);
  EXPECT_EQ(chosen, std::vector<std::string>{"crop"});
  driver.mouseDown(save.rect.x + 10, save.rect.y + 10);
  driver.mouseUp(save.rect.x + 10, save.rect.y + 10);
  // The footer's first item is Save, which reaches the host as finish with 2.
  EXPECT_EQ(host.calls, std::vector<std::string>{"finish 2"});
}

// Hovering and secondary presses follow the same areas as primary ones. Over the strip both are
// taken; off it both are refused and the highlight is cleared.
TEST(EditorOverlay, SecondaryPressesAndHover) {
  Overlay o = overlayOver({0, 34, 580, 622});
  const nui::Rect zoom = o.toolButtonRect(0);
  EXPECT_TRUE(o.mouseMoved(zoom.x + 5, zoom.y + 5));
  EXPECT_EQ(o.hoverTool, 0);
  EXPECT_TRUE(o.rightMouseDown(zoom.x + 5, zoom.y + 5));
  EXPECT_FALSE(o.mouseMoved(5, 600));
  EXPECT_EQ(o.hoverTool, -1);
  EXPECT_FALSE(o.rightMouseDown(5, 600));
  auto panel = panelWith(2);
  int closed = 0;
  panel->onClose = [&] { ++closed; };
  o.openPanel(panel, {400, 100, 40, 40});
  const nui::Rect p = o.panelRect();
  // 10 points of padding and 26 for the first row put this 5 points into the second, so row 1 is
  // expected.
  EXPECT_TRUE(o.mouseMoved(p.x + 20, p.y + 10 + 26 + 5));
  EXPECT_EQ(o.hoverRow, 1);
  // A secondary press inside the panel is taken and leaves it open; only one outside closes it.
  EXPECT_TRUE(o.rightMouseDown(p.x + 20, p.y + 20));
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(o.rightMouseDown(5, 600)) << "outside: closes, not taken";
  EXPECT_EQ(closed, 1);
}

} // namespace
