// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's window stage on the headless driver: its preferences, layout, title bar, grip,
// footer, keys, cursor, snapshots, histograms, textures and drops.
#include "editor/panels/editor_texts.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_rows.h"
#include "editor/panels/viewer.h"
#include "foundation/compat/ns_defaults.h"
#include "tests/editor/editor_stage_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using stage_test::key;
using stage_test::RecordingHost;

// The fixture joins a recording host, a stage and an off-screen driver in a 1000 × 700 window.
// Tests send input through the driver or straight to the stage, then look at the stage's context
// and at host.calls, which logs what the stage asked of its host.
class EditorStage : public ::testing::Test {
protected:
  // Without an off-screen context the skip ends SetUp, and the test body does not run. The first
  // frame lays out the window: tests read the frame rectangles and footer items right away, and
  // those do not exist before it.
  void SetUp() override {
    if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
    driver.setStage(&stage);
    ASSERT_TRUE(driver.frame());
  }
  // A picture larger than the viewer at 1:1, so that it pans.
  void pannablePicture() {
    // The viewer shows a picture only for a snapshot with a photo.
    stage.setSnapshot(stage_test::snapshotFor("a.jpg"));
    // The viewer is 580 × 622 points in this window, so 1200 × 900 exceeds it in both directions
    // and can be panned both ways.
    const std::vector<uint8_t> px = stage_test::greyPixels(1200, 900);
    stage.setSDRImage(px.data(), px.size(), 1200, 900, "photo-a");
    stage.context().setZoomMode(2);
    ASSERT_TRUE(driver.frame());
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's next
    // checks then run on a picture that cannot pan.
    ASSERT_TRUE(stage.context().canPan());
  }
  // Expects the viewer's centre pixel, in the frame just drawn, to be grey `level` (within 3).
  void expectViewerCentreGrey(int level) {
    const nui::Rect v = stage.viewerRect();
    const std::vector<unsigned char> px = driver.pixels();
    // The rectangle is in points and the buffer in pixels, so k converts between them. At scale 1
    // the viewer's centre (290, 345) is pixel 345 × 1000 + 290, and its bytes start at four times
    // that.
    const double k = double(driver.pixelWidth()) / driver.widthPoints();
    const size_t at = (size_t(std::lround((v.y + v.h / 2) * k)) * size_t(driver.pixelWidth()) +
                       size_t(std::lround((v.x + v.w / 2) * k))) *
                      4;
    ASSERT_LT(at + 2, px.size());
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(int(px[at + size_t(ch)]), level, 3) << "channel " << ch;
  }
  NUIPoint viewerCentre() const {
    const nui::Rect& v = stage.context().frame.viewer;
    return {v.x + v.w / 2, v.y + v.h / 2 + 60}; // below the tool strip's place
  }

  // The order of these members matters. The stage keeps the host's address and the driver is given
  // the stage's, and members are destroyed in reverse order, so the driver goes first and the host
  // last.
  RecordingHost host;
  PMEditorWindowStage stage{&host};
  pm::test::HeadlessStage driver{1000, 700, 1.0};
};

TEST(EditorStagePreferences, ReadAtConstruction) {
  struct Case {
    const char* name;
    ns::Any width, strip, open;
    float expectWidth;
    bool expectStrip;
    std::set<std::string> expectClosed;
  };
  // A section counts as closed only when its entry is false or the number 0. "basic" is true and
  // "hsl" holds text, so neither appears among the closed ones.
  ns::Dict open{{"toneCurve", false}, {"basic", true}, {"detail", 0}, {"hsl", "no"}};
  // The width must be a positive number, otherwise 300 is used. The strip is shown when nothing is
  // stored, but a stored value that is not a number or boolean, such as "yes", hides it.
  const std::vector<Case> cases = {
      {"absent", {}, {}, {}, 300, true, {}},
      {"stored", 450.5, false, open, 450.5f, false, {"toneCurve", "detail"}},
      {"not positive", -5, 0, {}, 300, false, {}},
      {"non-zero number", 0, 2, {}, 300, true, {}},
      {"text", "wide", "yes", {}, 300, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ns::defaults::setObjectForKey(c.width, kEditorInspectorWidthKey);
    ns::defaults::setObjectForKey(c.strip, kEditorMasksStripVisibleKey);
    ns::defaults::setObjectForKey(c.open, kEditorInspectorOpenKey);
    RecordingHost host;
    // The preferences are read in the constructor, so they are written first and each case builds
    // a new stage.
    PMEditorWindowStage stage(&host);
    EXPECT_FLOAT_EQ(stage.context().inspectorWidth, c.expectWidth);
    EXPECT_EQ(stage.context().masksStripVisible, c.expectStrip);
    EXPECT_EQ(stage.context().closedSections, c.expectClosed);
    EXPECT_EQ(stage.isToneCurveOpen(), c.expectClosed.count("toneCurve") == 0);
  }
}

TEST(EditorStageLayout, Rectangles) {
  struct Case {
    float w, h, preferred;
    bool strip;
    nui::Rect viewer, inspector, masksStrip, grip;
  };
  // The inspector is held between 280 and 600 points and gives way to the viewer before that. At
  // width 1000 it starts at 700, with the 120-point strip and the viewer to its left. At width 700
  // a 300-point inspector would leave the viewer 280, so it shrinks to its minimum. In the 300 ×
  // 60 window the minimum still holds, and the viewer's size stops at 0 instead of going negative.
  const std::vector<Case> cases = {
      {1000, 700, 300, true, {0, 34, 580, 622}, {700, 34, 300, 622}, {580, 34, 120, 622}, {695, 34, 10, 622}},
      {700, 700, 300, true, {0, 34, 300, 622}, {420, 34, 280, 622}, {300, 34, 120, 622}, {415, 34, 10, 622}},
      {2000,
       900,
       900,
       true,
       {0, 34, 1280, 822},
       {1400, 34, 600, 822},
       {1280, 34, 120, 822},
       {1395, 34, 10, 822}},
      {1000, 700, 100, false, {0, 34, 720, 622}, {720, 34, 280, 622}, {720, 34, 0, 622}, {715, 34, 10, 622}},
      {300, 60, 300, true, {0, 34, 0, 0}, {20, 34, 280, 0}, {-100, 34, 120, 0}, {15, 34, 10, 0}},
  };
  auto same = [](const nui::Rect& a, const nui::Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " preferred " << c.preferred);
    pme::EdCtx ctx;
    ctx.inspectorWidth = c.preferred;
    ctx.masksStripVisible = c.strip;
    ctx.layout(c.w, c.h);
    EXPECT_TRUE(same(ctx.frame.viewer, c.viewer));
    EXPECT_TRUE(same(ctx.frame.inspector, c.inspector));
    EXPECT_TRUE(same(ctx.frame.masksStrip, c.masksStrip));
    // The grip is 10 points wide and straddles the inspector's left edge, so for an edge at 700 it
    // runs from 695 to 705.
    EXPECT_TRUE(same(ctx.frame.grip, c.grip));
    EXPECT_TRUE(same(ctx.frame.titleBar, {0, 0, c.w, 34}));
    EXPECT_TRUE(same(ctx.frame.footer, {0, c.h - 44, c.w, 44}));
  }
}

TEST_F(EditorStage, TitleBarMovesOrMaximisesAndReachesNoPanel) {
  // Two or more clicks give the same answer, so a triple click does not fall back to moving the
  // window.
  for (const auto& [clicks, answer] : std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {2, 2}, {3, 2}}) {
    SCOPED_TRACE(clicks);
    EXPECT_EQ(driver.mouseDown(300, 10, clicks), answer);
    EXPECT_TRUE(stage.context().pressedId.empty());
    driver.mouseUp(300, 10);
  }
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(EditorStage, GripDragStopsAtItsLimitsAndDoubleClickRestores) {
  const nui::Rect grip = stage.context().frame.grip;
  const float gx = grip.x + grip.w / 2, gy = grip.y + 100;
  // The release keeps the width the layout gave: 600 leaves the 1000-point frame too narrow a
  // viewer, so the layout holds the inspector at 560.
  struct Case {
    float dx, expect, stored;
  };
  // The edge follows the pointer: from width 300, a drag by -50 gives 350, while -1000 asks for
  // 1300 and stops at 600. On release the laid-out width is stored, which for 600 is 560, leaving
  // the viewer 1000 - 120 - 560 = 320 points.
  for (const Case& c : std::vector<Case>{{-1000, 600, 560}, {1000, 280, 280}, {-50, 350, 350}}) {
    SCOPED_TRACE(c.dx);
    // Each case starts again from width 300, and the frame lays the window out anew, so that the
    // press point worked out before the loop is on the grip again.
    stage.context().inspectorWidth = 300;
    ASSERT_TRUE(driver.frame());
    driver.mouseDown(gx, gy);
    ASSERT_EQ(stage.context().pressedId, "grip");
    // The counter shows that the drag itself forces a display rather than waiting for the next
    // ordinary frame.
    const int before = driver.view().displayNowCalls;
    driver.mouseDragged(gx + c.dx, gy);
    EXPECT_FLOAT_EQ(stage.context().inspectorWidth, c.expect);
    EXPECT_GT(driver.view().displayNowCalls, before) << "the inspector follows at once";
    driver.mouseUp(gx + c.dx, gy);
    EXPECT_FALSE(stage.context().gripDragging);
    EXPECT_FLOAT_EQ(stage.context().inspectorWidth, c.stored);
    EXPECT_DOUBLE_EQ(ns::defaults::doubleForKey(kEditorInspectorWidthKey), c.stored);
  }
  // The last case left the inspector at 350, so the grip has moved. It must be laid out and read
  // again, or the double click would miss it.
  ASSERT_TRUE(driver.frame());
  const nui::Rect moved = stage.context().frame.grip;
  driver.mouseDown(moved.x + 5, gy, 2);
  driver.mouseUp(moved.x + 5, gy);
  EXPECT_FLOAT_EQ(stage.context().inspectorWidth, 300);
  if (pm::test::haveProgram("jq")) {
    EXPECT_EQ(stage_test::jqSettings(".NanoEditorInspectorWidth"), "300");
  }
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(EditorStage, FooterFinishesOnlyOnThePressedButton) {
  // The position is looked up by id because the items stand in the order of layout, from the
  // right: Save, id 2, is item 0. A missing id records a failure and yields the origin, which lies
  // on no footer button.
  auto centre = [&](int64_t id) {
    for (const pme::EdFooterItem& item : stage.context().footerItems)
      if (item.id == id) return NUIPoint{item.rect.x + item.rect.w / 2, item.rect.y + item.rect.h / 2};
    ADD_FAILURE() << "no footer item " << id;
    return NUIPoint{};
  };
  ASSERT_EQ(stage.context().footerItems.size(), 2u);
  EXPECT_EQ(stage.context().footerItems[0].id, 2) << "Save is right-most";
  EXPECT_FLOAT_EQ(stage.context().footerItems[0].rect.x, 1000 - 12 - 80);
  struct Case {
    int64_t press, release;
    std::vector<std::string> expect;
  };
  // The button pressed and the one released on must be the same. Dragging from Save to Cancel
  // moves the hover but finishes nothing, so a press can still be taken back.
  const std::vector<Case> cases = {
      {2, 1, {}},
      {1, 2, {}},
      {2, 2, {"finish 2"}},
      {1, 1, {"finish 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.press << " → " << c.release);
    host.calls.clear();
    const NUIPoint a = centre(c.press), b = centre(c.release);
    driver.mouseDown(a.x, a.y);
    EXPECT_EQ(stage.context().pressedFooterItem, c.press);
    driver.mouseDragged(b.x, b.y);
    EXPECT_EQ(stage.context().hoveredFooterItem, c.release);
    driver.mouseUp(b.x, b.y);
    EXPECT_EQ(host.calls, c.expect);
    // The pressed item is cleared after every release, including one on the other button;
    // otherwise the next press would start from a stale one.
    EXPECT_EQ(stage.context().pressedFooterItem, 0);
  }
  // A press on the footer beside the buttons starts nothing.
  host.calls.clear();
  // The footer begins at 700 - 44 = 656, so this point is on it but far left of the buttons.
  driver.mouseDown(100, 680);
  EXPECT_TRUE(stage.context().pressedId.empty());
  driver.mouseUp(100, 680);
  EXPECT_TRUE(host.calls.empty());
  // The footer's accessible nodes press the same buttons.
  EXPECT_EQ(stage.handlePressNode("editor.bottom.save"), "");
  EXPECT_EQ(stage.handlePressNode("editor.develop.basic.slider.exposure"),
            "editor.develop.basic.slider.exposure: not in Plovermark's NanoVG editor yet");
  EXPECT_EQ(host.calls, std::vector<std::string>{"finish 2"});
}

TEST_F(EditorStage, EscapeCascadesAndARepeatNeverCancels) {
  stage.setSnapshot(stage_test::snapshotFor("a.jpg", "mask-1"));
  ASSERT_TRUE(stage.keyDown(&driver.view(), key(stage_test::kL)));
  ASSERT_TRUE(stage.context().levelTool);
  ASSERT_TRUE(stage.context().cropMode) << "the level tool works in crop mode";
  struct Step {
    bool levelTool, cropMode;
    std::vector<std::string> calls;
  };
  // Each Escape undoes one layer: first the level tool, then crop mode, then the mask selection.
  // The calls are not cleared between steps, so the empty lists show that the first two stay
  // inside the stage.
  const std::vector<Step> steps = {
      {false, true, {}},
      {false, false, {}},
      {false, false, {"maskSelect ''"}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(stage.keyDown(&driver.view(), key(stage_test::kEscape)));
    EXPECT_EQ(stage.context().levelTool, steps[i].levelTool);
    EXPECT_EQ(stage.context().cropMode, steps[i].cropMode);
    EXPECT_EQ(host.calls, steps[i].calls);
  }
  // The host deselected the mask: the next Escape cancels, a held one never does.
  stage.setSnapshot(stage_test::snapshotFor("a.jpg"));
  host.calls.clear();
  // The held key is still taken, so it goes no further, but it must not act. Someone holding
  // Escape to leave crop mode would otherwise run on through the cascade and cancel the edit.
  EXPECT_TRUE(stage.keyDown(&driver.view(), key(stage_test::kEscape, 0, true)));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(stage.keyDown(&driver.view(), key(stage_test::kEscape)));
  EXPECT_EQ(host.calls, std::vector<std::string>{"finish 1"});
  // With a modifier Escape is not the stage's.
  EXPECT_FALSE(stage.keyDown(&driver.view(), key(stage_test::kEscape, pm::keys::kShiftFlag)));
}

TEST_F(EditorStage, SpaceTappedSavesButNotAfterAPan) {
  pannablePicture();
  // A tap.
  EXPECT_TRUE(stage.keyDown(&driver.view(), key(stage_test::kSpace)));
  EXPECT_TRUE(stage.keyDown(&driver.view(), key(stage_test::kSpace, 0, true))) << "repeats are taken";
  // The save happens on release, since only then is it known whether the space bar served for a
  // pan. The release also ends the held state, so a second one is not taken.
  EXPECT_TRUE(stage.keyUp(&driver.view(), key(stage_test::kSpace)));
  EXPECT_EQ(host.calls, std::vector<std::string>{"finish 3"});
  EXPECT_FALSE(stage.keyUp(&driver.view(), key(stage_test::kSpace))) << "space is no longer held";
  // Held while panning.
  host.calls.clear();
  const NUIPoint p = viewerCentre();
  stage.keyDown(&driver.view(), key(stage_test::kSpace));
  // Cursor 2 marks a picture that can be panned, and cursor 3 the pan under way once the button is
  // down.
  EXPECT_EQ(stage.cursorAt(&driver.view(), p), 2);
  driver.mouseDown(p.x, p.y);
  EXPECT_EQ(stage.context().pressedId, "viewer");
  EXPECT_EQ(stage.cursorAt(&driver.view(), p), 3);
  driver.mouseDragged(p.x - 40, p.y - 20);
  EXPECT_DOUBLE_EQ(stage.context().panX, -40);
  EXPECT_DOUBLE_EQ(stage.context().panY, -20);
  driver.mouseUp(p.x - 40, p.y - 20);
  // The release is taken as before, but the drag since the press has turned the tap into a pan, so
  // no save follows.
  EXPECT_TRUE(stage.keyUp(&driver.view(), key(stage_test::kSpace)));
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(EditorStage, CommandKeysActOnlyWithCtrlAlone) {
  using pm::keys::kAltFlag;
  using pm::keys::kCapsLockFlag;
  using pm::keys::kCtrlFlag;
  using pm::keys::kShiftFlag;
  struct Case {
    uint16_t code;
    uint64_t mods;
    bool handled;
    const char* call;
  };
  // Caps Lock is ignored when the modifiers are compared, while Shift or Alt beside Ctrl turns the
  // key down. Ctrl+Z is not taken by the stage at all.
  const std::vector<Case> cases = {
      {stage_test::kS, kCtrlFlag, true, "saveSnapshot"},
      {stage_test::kC, kCtrlFlag, true, "copySettings"},
      {stage_test::kV, kCtrlFlag, true, "pasteSettings"},
      {stage_test::kV, kCtrlFlag | kCapsLockFlag, true, "pasteSettings"},
      {stage_test::kS, kCtrlFlag | kShiftFlag, false, nullptr},
      {stage_test::kC, kCtrlFlag | kAltFlag, false, nullptr},
      {stage_test::kV, kCtrlFlag | kShiftFlag, false, nullptr},
      {stage_test::kZ, kCtrlFlag, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " mods " << std::hex << c.mods);
    host.calls.clear();
    EXPECT_EQ(stage.keyDown(&driver.view(), key(c.code, c.mods)), c.handled);
    EXPECT_EQ(host.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    EXPECT_FALSE(stage.context().cropMode) << "C with a modifier is not the crop key";
  }
  // Arrows step through the photos, C alone toggles crop mode.
  host.calls.clear();
  EXPECT_TRUE(stage.keyDown(&driver.view(), key(stage_test::kLeft)));
  EXPECT_TRUE(stage.keyDown(&driver.view(), key(stage_test::kRight)));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"step -1", "step 1"}));
  EXPECT_TRUE(stage.keyDown(&driver.view(), key(stage_test::kC)));
  EXPECT_TRUE(stage.context().cropMode);
  // The host's flag is checked as well as the stage's, because crop mode is reported to the host
  // and the two have to agree.
  EXPECT_TRUE(host.cropMode);
}

TEST_F(EditorStage, KeysWaitWhileAValueFieldIsOpen) {
  // While the field is open the stage returns false, so Escape and Ctrl+S are left to the field
  // and neither cancels nor saves the photo.
  driver.view().overlay.beginTextEdit("12", "", {10, 10, 80, 22}, nullptr, nullptr);
  EXPECT_FALSE(stage.keyDown(&driver.view(), key(stage_test::kEscape)));
  EXPECT_FALSE(stage.keyDown(&driver.view(), key(stage_test::kS, pm::keys::kCtrlFlag)));
  EXPECT_TRUE(host.calls.empty());
  // A press on the stage commits the field first.
  std::string committed;
  driver.view().overlay.beginTextEdit(
      "12", "", {10, 10, 80, 22}, [&](const std::string& t) { committed = t; }, nullptr);
  // The typed text differs from the starting "12", so the commit proves that the press delivered
  // what was entered and not the initial value.
  driver.view().overlay.typed = "15";
  driver.mouseDown(300, 300);
  driver.mouseUp(300, 300);
  EXPECT_EQ(committed, "15");
  EXPECT_FALSE(driver.view().overlay.isTextEditActive());
}

TEST_F(EditorStage, CustomWhiteBalanceKeptForTheSamePhotoOnly) {
  struct Case {
    const char* next; // null: a null snapshot
    bool kept;
  };
  for (const Case& c : std::vector<Case>{{"a.jpg", true}, {"b.jpg", false}, {nullptr, false}}) {
    SCOPED_TRACE(c.next ? c.next : "null");
    stage.setSnapshot(stage_test::snapshotFor("a.jpg"));
    // The selections are set after the snapshot: a change of photo drops wbCustom, so setting it
    // earlier could lose it at the start of a case. The grading view is not tied to a photo and
    // survives all three changes.
    stage.context().selections["wbCustom"] = "5200,12";
    stage.context().selections["gradeView"] = "2";
    stage.setSnapshot(c.next ? stage_test::snapshotFor(c.next) : nullptr);
    EXPECT_EQ(stage.context().selections.count("wbCustom"), c.kept ? 1u : 0u);
    EXPECT_EQ(stage.context().selections.count("gradeView"), 1u);
    // After a null snapshot the context still holds one, so code that draws from it need not test
    // for null.
    ASSERT_TRUE(stage.context().snapshot);
  }
}

TEST_F(EditorStage, HistogramNeedsAWholeBlock) {
  // 1792 is seven blocks of 256. The ramp repeats in each block and ends at 1, so the last bin
  // kept can be compared.
  std::vector<float> bins(1792);
  for (size_t i = 0; i < bins.size(); ++i) bins[i] = float(i % 256) / 255.0f;
  struct Case {
    size_t count;
    size_t expect;
  };
  for (const Case& c : std::vector<Case>{{1792, 1792}, {255, 0}, {256, 256}, {0, 0}}) {
    SCOPED_TRACE(c.count);
    // The histogram is filled first so that a refused count must be seen to clear it. With 255
    // values, one short of a block, the old curve goes away instead of staying for the wrong
    // picture.
    stage.setHistogram(bins.data(), 1792); // something to replace
    stage.setHistogram(c.count ? bins.data() : nullptr, c.count);
    ASSERT_EQ(stage.context().histogramBins.size(), c.expect);
    if (c.expect) {
      EXPECT_FLOAT_EQ(stage.context().histogramBins.back(), bins[c.expect - 1]);
    }
  }
}

TEST_F(EditorStage, RendererStatsFlagOutlivesThePhoto) {
  EXPECT_FALSE(stage.context().imageStatsFromRenderer);
  const float values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Nine values are too few to keep, but the call alone proves that the renderer delivers
  // statistics, so the flag is set all the same. Of twelve values the first ten are kept.
  stage.setImageStats(values, 9);
  EXPECT_TRUE(stage.context().imageStatsFromRenderer);
  EXPECT_TRUE(stage.context().imageStats.empty()) << "nine values are not enough";
  stage.setImageStats(values, 12);
  EXPECT_EQ(stage.context().imageStats, std::vector<float>(values, values + 10));
  // The reset clears the numbers, which belong to the photo, and leaves the flag, which describes
  // the renderer. An empty delivery does not clear it either.
  stage.resetViewState(); // another photo opens
  EXPECT_TRUE(stage.context().imageStats.empty());
  EXPECT_TRUE(stage.context().imageStatsFromRenderer);
  stage.setImageStats(nullptr, 0);
  EXPECT_TRUE(stage.context().imageStatsFromRenderer);
}

TEST_F(EditorStage, DropsTakeSidecarsOnly) {
  struct Case {
    std::vector<std::string> paths;
    bool accepted;
    std::string call;
  };
  // The extension is compared without regard to case, and a mixed drop passes on just the sidecars
  // in their order. The drag answer and the drop must agree, so both are checked for each case.
  const std::vector<Case> cases = {
      {{"/p/a.jpg"}, false, ""},
      {{"/p/A.XMP"}, true, "drop /p/A.XMP"},
      {{"/p/a.jpg", "/p/b.acr", "/p/c.xmp"}, true, "drop /p/b.acr /p/c.xmp"},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.empty() ? "none" : c.paths.back());
    host.calls.clear();
    PMDragInfo info;
    info.paths = c.paths;
    EXPECT_EQ(stage.draggingUpdated(&driver.view(), info, {300, 300}) != 0, c.accepted);
    EXPECT_EQ(stage.performDrop(&driver.view(), info, {300, 300}), c.accepted);
    EXPECT_EQ(host.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
  }
  // A stage may be built without a host. With nobody to take the files, the drop is refused even
  // though the path is a sidecar.
  PMEditorWindowStage alone(nullptr);
  PMDragInfo info;
  info.paths = {"/p/a.xmp"};
  EXPECT_FALSE(alone.performDrop(nullptr, info, {})) << "no host, no drop";
}

TEST_F(EditorStage, CursorTable) {
  stage.setSnapshot(stage_test::snapshotFor("a.jpg")); // the level tool needs a photo to edit
  const nui::Rect grip = stage.context().frame.grip;
  const NUIPoint inViewer = viewerCentre();
  const NUIPoint onGrip{grip.x + 5, grip.y + 50};
  struct Case {
    const char* name;
    std::function<void()> arrange;
    NUIPoint at;
    int expect;
  };
  // The order matters for the last case: its picture stays in the stage, and the clean-up at the
  // end of the loop does not remove it, so a case after it would see a pannable viewer. Z changes
  // the cursor over the viewer but not over the inspector.
  const std::vector<Case> cases = {
      {"viewer", [] {}, inViewer, 0},
      {"grip", [] {}, onGrip, 1},
      {"Z held", [&] { stage.keyDown(&driver.view(), key(stage_test::kZ)); }, inViewer, 4},
      {"Z held over the inspector",
       [&] { stage.keyDown(&driver.view(), key(stage_test::kZ)); },
       {900, 300},
       0},
      {"level tool", [&] { stage.setViewerTool("straighten"); }, inViewer, 4},
      {"pannable picture", [&] { pannablePicture(); }, inViewer, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(stage.cursorAt(&driver.view(), c.at), c.expect);
    stage.keyUp(&driver.view(), key(stage_test::kZ));
    stage.setViewerTool("zoom");
    // Choosing "zoom" while the level tool is on falls back to crop and not to zoom, so crop mode
    // has to be switched off separately before the next case.
    stage.context().setCropMode(false);
  }
}

TEST_F(EditorStage, ViewerToolSwitch) {
  stage.setSnapshot(stage_test::snapshotFor("a.jpg")); // the level tool needs a photo to edit
  struct Case {
    const char* choose;
    const char* expect;
    bool crop;
  };
  // Each step starts from the state the one before left. Choosing crop a second time returns to
  // zoom; crop chosen from straighten leaves the level tool and stays in crop mode; zoom chosen
  // from straighten goes back to crop.
  const std::vector<Case> steps = {
      {"crop", "crop", true},
      {"crop", "zoom", false},
      {"straighten", "straighten", true},
      {"crop", "crop", true},
      {"straighten", "straighten", true},
      {"zoom", "crop", true},
  };
  for (const Case& s : steps) {
    SCOPED_TRACE(s.choose);
    stage.setViewerTool(s.choose);
    EXPECT_EQ(stage.viewerTool(), s.expect);
    EXPECT_EQ(stage.context().cropMode, s.crop);
  }
}

TEST_F(EditorStage, EvictedPhotoNamesAreEmptied) {
  stage.setSnapshot(stage_test::snapshotFor("a.jpg")); // the viewer draws a picture only for a photo
  const std::vector<uint8_t> px = stage_test::greyPixels(64, 48);
  stage.setSDRImage(px.data(), px.size(), 64, 48, "frame-a");
  stage.setSDRImage(px.data(), px.size(), 64, 48, "frame-b");
  // The full tier is tied to the name of the picture it refines, here "frame-b", and that name is
  // held in tierBase beside the tier's own.
  stage.setFullTierImage(px.data(), px.size(), 64, 48, false, "tier-b", "frame-b");
  pme::EdCtx& c = stage.context();
  ASSERT_EQ(c.photoImageName.current, "frame-b");
  ASSERT_EQ(c.photoImageName.previous, "frame-a");
  ASSERT_EQ(c.photoImageName.tier, "tier-b");
  // One byte short of the 64 × 48 × 4 = 12288 that the size needs. Such data is refused and leaves
  // the current picture alone.
  stage.setSDRImage(px.data(), 64 * 48 * 4 - 1, 64, 48, "short");
  EXPECT_EQ(c.photoImageName.current, "frame-b") << "short data is not installed";
  // With a budget of one byte the next frame evicts everything it did not draw. The names of
  // evicted textures must be emptied with them, since they would otherwise refer to images the
  // store no longer has.
  c.images.budget = 1; // everything not drawn in the next frame goes
  ASSERT_TRUE(driver.frame());
  EXPECT_EQ(c.photoImageName.current, "frame-b") << "drawn, so kept";
  EXPECT_EQ(c.photoImageName.previous, "");
  EXPECT_EQ(c.photoImageName.tier, "");
  EXPECT_EQ(c.photoImageName.tierBase, "");
}

// A large delivered picture goes in over several frames while the one before stays shown; a
// newer delivery takes the place of one still uploading; the finished texture draws the picture
// (its rows and smaller levels all in).
TEST_F(EditorStage, LargePicturesUploadOverFramesAndTheNewestWins) {
  stage.setSnapshot(stage_test::snapshotFor("a.jpg"));
  const std::vector<uint8_t> small = stage_test::greyPixels(64, 48, 40);
  stage.setSDRImage(small.data(), small.size(), 64, 48, "frame-a");
  pme::EdCtx& c = stage.context();
  ASSERT_EQ(c.photoImageName.current, "frame-a");
  const std::vector<uint8_t> first = stage_test::greyPixels(1600, 1200, 90);
  const std::vector<uint8_t> second = stage_test::greyPixels(1600, 1200, 200);
  stage.setSDRImage(first.data(), first.size(), 1600, 1200, "big-1");
  EXPECT_EQ(stage.uploadingImage(), "big-1");
  ASSERT_TRUE(driver.frame());
  EXPECT_EQ(c.photoImageName.current, "frame-a") << "the picture before stays until the new one is whole";
  stage.setSDRImage(second.data(), second.size(), 1600, 1200, "big-2");
  EXPECT_EQ(stage.uploadingImage(), "big-2");
  int frames = 0;
  // An upload advances with the frames, so the loop draws until none is left. The cap of 2000
  // turns a stalled upload into a failed check instead of an endless loop.
  while (!stage.uploadingImage().empty() && frames < 2000) {
    ASSERT_TRUE(driver.frame());
    ++frames;
  }
  ASSERT_TRUE(stage.uploadingImage().empty());
  EXPECT_EQ(c.photoImageName.current, "big-2");
  // "big-1" was replaced before it was whole and so was never shown. The previous picture is
  // therefore still "frame-a", and no entry of the abandoned upload remains.
  EXPECT_EQ(c.photoImageName.previous, "frame-a");
  EXPECT_FALSE(c.images.entries.count("big-1"));
  // The last upload step and the change of name happen during a frame, so one more is drawn before
  // the pixels are read.
  ASSERT_TRUE(driver.frame());
  expectViewerCentreGrey(200);
  // A small delivery while a large one uploads wins at once.
  stage.setSDRImage(first.data(), first.size(), 1600, 1200, "big-3");
  stage.setSDRImage(small.data(), small.size(), 64, 48, "frame-c");
  EXPECT_TRUE(stage.uploadingImage().empty());
  EXPECT_EQ(c.photoImageName.current, "frame-c");
}

// A picture the viewer shows at its own size or larger (a live picture is drawn at the viewer's
// size at most) is uploaded without its smaller levels, and still draws; one larger than the
// viewer, or under a custom zoom (which may go below the fitted size), keeps them.
TEST_F(EditorStage, PicturesShownAtTheirSizeOrLargerNeedNoSmallerLevels) {
  stage.setSnapshot(stage_test::snapshotFor("a.jpg"));
  ASSERT_TRUE(driver.frame());
  const nui::Rect v = stage.viewerRect();
  const int vw = int(v.w), vh = int(v.h); // scale 1
  // The upload below has to go in slices for its name to be seen as uploading. The viewer's 580 ×
  // 622 = 360760 pixels pass this limit, and so do the 560 × 602 = 337120 of the picture used.
  ASSERT_GT(vw * vh, 300000) << "a fitting picture must be large enough to upload in slices";
  pme::EdCtx& c = stage.context();
  const struct {
    int zoom, w, h;
    bool reduced;
  } cases[] = {{0, vw, vh, false},       {0, vw - 100, vh - 50, false}, {0, vw + 1, vh, true},
               {0, vw, vh + 1, true},    {1, vw / 2, vh / 2, false},    {2, vw / 2, vh / 2, false},
               {3, vw / 2, vh / 2, true}};
  // In Fit mode (0) a picture of exactly the viewer's size is not reduced, but one pixel more in
  // either direction makes it so. A half-size picture tells the modes apart: 1 and 2 do not shrink
  // it, while the custom zoom (3) counts as reduced whatever the size.
  for (const auto& k : cases) {
    c.zoomMode = k.zoom;
    EXPECT_EQ(stage.pictureShownReduced(k.w, k.h), k.reduced) << k.zoom << " " << k.w << "x" << k.h;
  }
  c.setZoomMode(0);
  const std::vector<uint8_t> px = stage_test::greyPixels(vw - 20, vh - 20, 170);
  stage.setSDRImage(px.data(), px.size(), vw - 20, vh - 20, "live-1");
  ASSERT_EQ(stage.uploadingImage(), "live-1");
  for (int frames = 0; !stage.uploadingImage().empty() && frames < 2000; ++frames)
    ASSERT_TRUE(driver.frame());
  ASSERT_EQ(c.photoImageName.current, "live-1");
  ASSERT_TRUE(driver.frame());
  expectViewerCentreGrey(170);
}

// The texture of a picture the viewer let go (neither shown nor kept as the one before) serves
// the next large picture of its size, which then draws its own pixels.
TEST_F(EditorStage, ALetGoTextureServesTheNextPictureOfItsSize) {
  stage.setSnapshot(stage_test::snapshotFor("a.jpg"));
  ASSERT_TRUE(driver.frame());
  pme::EdCtx& c = stage.context();
  // Each install runs its upload to the end before the next starts, since a newer delivery would
  // replace one still in progress. The name is checked so that a stalled upload shows up here.
  auto install = [&](const std::vector<uint8_t>& px, const std::string& name) {
    stage.setSDRImage(px.data(), px.size(), 800, 600, name);
    for (int frames = 0; !stage.uploadingImage().empty() && frames < 2000; ++frames)
      ASSERT_TRUE(driver.frame());
    ASSERT_EQ(c.photoImageName.current, name);
  };
  const std::vector<uint8_t> a = stage_test::greyPixels(800, 600, 40),
                             b = stage_test::greyPixels(800, 600, 90),
                             d = stage_test::greyPixels(800, 600, 220);
  install(a, "p-1");
  // The texture's handle is noted while the entry still exists. After "p-3" the store keeps p-3 as
  // current and p-2 as previous, p-1's entry is gone, and its handle can be recognised only by
  // this number.
  const int first = c.images.find("p-1")->image;
  install(b, "p-2");
  install(a, "p-3"); // p-1 is let go: its texture waits
  EXPECT_FALSE(c.images.entries.count("p-1"));
  install(d, "p-4");
  EXPECT_EQ(c.images.find("p-4")->image, first);
  ASSERT_TRUE(driver.frame());
  // The reused texture first held grey 40. Reading 220 shows that its pixels were replaced and not
  // merely its name.
  expectViewerCentreGrey(220);
}

TEST_F(EditorStage, ImagesWaitForTheContextAndResetForgetsThem) {
  RecordingHost other;
  PMEditorWindowStage detached(&other);
  const std::vector<uint8_t> px = stage_test::greyPixels(32, 16);
  // This stage has not been given to the driver yet, so it has no drawing context to create a
  // texture in. The picture waits as pending, and the first frame drawn with a context installs
  // it.
  detached.setSDRImage(px.data(), px.size(), 32, 16, "early");
  ASSERT_TRUE(detached.pendingImage().pending);
  driver.setStage(&detached);
  ASSERT_TRUE(driver.frame());
  EXPECT_FALSE(detached.pendingImage().pending);
  EXPECT_EQ(detached.context().photoImageName.current, "early");
  EXPECT_TRUE(detached.context().images.entries.count("early"));
  detached.resetViewState();
  EXPECT_EQ(detached.context().photoImageName.current, "");
  EXPECT_FALSE(detached.context().images.entries.count("early"));
  // Preset previews: short data lands in the failed set.
  detached.setNamedImage(px.data(), px.size(), 32, 16, "preset:warm");
  // Ten bytes are far fewer than the 32 × 16 × 4 = 2048 needed. The name is recorded as failed,
  // which tells a broken preview from one that has not arrived.
  detached.setNamedImage(px.data(), 10, 32, 16, "preset:cold");
  EXPECT_TRUE(detached.context().images.entries.count("preset:warm"));
  EXPECT_TRUE(detached.context().failedImages.count("preset:cold"));
  // The local stage is destroyed at the end of this test, before the driver, so the driver must be
  // pointed back at the fixture's stage.
  driver.setStage(&stage);
}

TEST_F(EditorStage, ReleaseTexturesEmptiesTheStore) {
  const std::vector<uint8_t> px = stage_test::greyPixels(16, 16);
  stage.setSDRImage(px.data(), px.size(), 16, 16, "frame");
  ASSERT_FALSE(stage.context().images.entries.empty());
  // Releasing empties the store and clears the drawing context pointer together, because the image
  // handles belong to that context and mean nothing without it.
  stage.releaseTextures(&driver.view());
  EXPECT_TRUE(stage.context().images.entries.empty());
  EXPECT_EQ(stage.context().vg, nullptr);
}

TEST_F(EditorStage, MouseExitForgetsTheHover) {
  // The hovered control is set by hand, as nothing here moves over a slider. Leaving the window
  // has to clear it along with the footer hover and put the pointer at -1, outside every
  // rectangle.
  stage.context().hoveredControlId = "editor.develop.basic.slider.exposure";
  driver.mouseMoved(stage.context().footerItems[0].rect.x + 4, stage.context().footerItems[0].rect.y + 4);
  EXPECT_EQ(stage.context().hoveredFooterItem, 2);
  driver.mouseExited();
  EXPECT_EQ(stage.context().hoveredFooterItem, 0);
  EXPECT_TRUE(stage.context().hoveredControlId.empty());
  EXPECT_FALSE(stage.context().mouseInside);
  EXPECT_FLOAT_EQ(stage.context().mouseX, -1);
}

TEST_F(EditorStage, AutomationReachesThePanels) {
  stage.setSnapshot(stage_test::snapshotFor("a.jpg"));
  ASSERT_TRUE(driver.frame());
  struct Case {
    const char* id;
    bool handled;
    std::function<bool()> check;
  };
  // A band index past the end is clamped, so band 9 selects 7, the last of eight. The viewer's
  // photo is a known node that cannot be pressed, and it is refused just like an unknown id.
  const std::vector<Case> presses = {
      {"editor.develop.colorMixer.band#9", true,
       [&] { return pme::storedChoice(stage.context(), "mixerColor") == 7; }},
      {"editor.inspector.tab#1", true, [&] { return stage.context().cropMode; }},
      {"editor.bottom.save", true, [&] { return host.calls == std::vector<std::string>{"finish 2"}; }},
      {"editor.viewer.photo", false, [] { return true; }},
      {"no.such.control", false, [] { return true; }},
  };
  for (const Case& c : presses) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(stage.handlePressNode(c.id).empty(), c.handled);
    EXPECT_TRUE(c.check());
  }
  stage.setNodeValue(&driver.view(), 40, "editor.develop.colorGrading.wheel#2.1");
  stage.setNodeValue(&driver.view(), std::nan(""), "editor.develop.colorGrading.wheel#2.1");
  // The Highlights saturation, once: a value that is not a number sets nothing.
  ASSERT_EQ(host.slotCommits.size(), 1u);
  // The wheel's id ends in zone 2 and component 1, both counted from 0, which gives slot 63 + 2 ×
  // 3 + 1 = 70. The single commit shows that the NaN was dropped before it reached the host.
  EXPECT_EQ(host.slotCommits[0].first, (pm::editor::SlotMap{{pm::editor::editorGradeSlot(2, 1), 40.0}}));
  EXPECT_EQ(host.slotCommits[0].second, "Color Grading · Highlights");
}

TEST_F(EditorStage, ThePanelsDrawAndZoomTheViewer) {
  pannablePicture();
  std::set<std::string> ids;
  for (const nui::Node& n : *stage.accessibleNodes(&driver.view())) ids.insert(n.id);
  for (const char* id :
       {"editor.top.title", "editor.viewer.photo", "editor.viewer.fit", "editor.develop.basic",
        "editor.develop.basic.slider.exposure", "editor.bottom.save", "editor.bottom.cancel"})
    EXPECT_TRUE(ids.count(id)) << id;
  // The helper left the picture at 1:1, so the test goes back to Fit and draws a frame to get the
  // scale the wheel steps are measured against.
  stage.context().setZoomMode(0);
  ASSERT_TRUE(driver.frame());
  const double fit = pme::viewerScale(stage.context());
  const NUIPoint p = viewerCentre();
  stage.scrollWheel(&driver.view(), p, 0, 1, false);
  // One step multiplies the scale by e^0.03, about 1.03. The tolerance is absolute and far smaller
  // than that change, so a wrong step factor would show.
  EXPECT_NEAR(pme::viewerScale(stage.context()) / fit, std::exp(0.03), 1e-5) << "one wheel step";
  // Five steps back would bring the scale to e^(0.03 - 0.15), about 0.89 of the fitted one. The
  // zoom does not stay below the fit here: the mode returns to 0.
  stage.scrollWheel(&driver.view(), p, 0, -5, false);
  EXPECT_EQ(stage.context().zoomMode, 0) << "zooming out to the fit scale goes back to Fit";
}

} // namespace
