// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's palettes: default and stored corners, clamping, moving, stacking, closing, the
// commits of pending body edits, the writes into the develop and opening palettes by name.
#include "editor/develop_map.h"
#include "foundation/compat/ns_defaults.h"
#include "tests/editor/editor_stage_support.h"

#include <gtest/gtest.h>

namespace {

using pm::editor::detail::Palettes;

// An editor context laid out as a 1400 × 900 frame: working area (0, 34, 1400, 822).
struct Frame {
  pme::EdCtx ctx;
  Frame(float w = 1400, float h = 900) {
    ctx.viewWidth = w;
    ctx.viewHeight = h;
    // The layout runs in the constructor so that the frame rectangles exist before a test passes
    // ctx to Palettes::draw. The working area is what the 34-point title bar and the 44-point
    // footer leave: 900 - 34 - 44 = 822.
    ctx.layout(w, h);
  }
};

// Each case writes the two preference halves first and then calls place() on a fresh Palettes,
// because place() reads the stored corner itself. The bounds are set by hand here; in the other
// tests draw() takes them from the context.
TEST(EditorPalettes, CornersDefaultStoredAndClamped) {
  struct Case {
    const char* name;
    int index;
    nui::Rect bounds;
    std::optional<std::pair<double, double>> stored;
    float x, y;
  };
  const nui::Rect wide{0, 34, 1400, 822};
  // A stored corner may hang out by 16 points at the left, right and bottom, but not at the top.
  // The HSL palette is 460 × 285, so x runs from -16 to 1400 - 460 + 16 = 956 and y from 34 to
  // 587. Where the area is smaller than the palette the upper limit drops below the lower one, and
  // the lower one wins: for width 600 the grading palette's right limit would be 600 - 712 + 16 =
  // -96, so x becomes -16.
  const std::vector<Case> cases = {
      {"hsl default: top right", 1, wide, std::nullopt, 1400 - 460 - 12, 34 + 12},
      {"grading default: bottom centre", 0, wide, std::nullopt, 700 - 356, 34 + 822 - 248 - 12},
      {"negative default: bottom centre", 2, wide, std::nullopt, 700 - 160, 34 + 822 - 167 - 12},
      {"stored", 1, wide, std::pair{300.5, 200.25}, 300.5f, 200.25f},
      {"stored far left and above", 1, wide, std::pair{-5000.0, -5000.0}, -16, 34},
      {"stored far right and below", 1, wide, std::pair{9000.0, 9000.0}, 1400 - 460 + 16,
       34 + 822 - 285 + 16},
      {"narrower than the palette", 0, {0, 34, 600, 822}, std::pair{0.0, 100.0}, -16, 100},
      {"lower than the palette", 0, {0, 34, 1400, 100}, std::pair{10.0, 500.0}, 10, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pref = pm::editor::detail::kPaletteInfo[c.index].preference;
    // Both halves are written for every case, with an empty Any standing for "no corner", so no
    // case depends on what an earlier one left under the same preference.
    ns::defaults::setObjectForKey(c.stored ? ns::Any(c.stored->first) : ns::Any(), pref + ".x");
    ns::defaults::setObjectForKey(c.stored ? ns::Any(c.stored->second) : ns::Any(), pref + ".y");
    Palettes p;
    p.bounds = c.bounds;
    p.place(c.index);
    EXPECT_TRUE(p.states[size_t(c.index)].placed);
    EXPECT_FLOAT_EQ(p.states[size_t(c.index)].x, c.x);
    EXPECT_FLOAT_EQ(p.states[size_t(c.index)].y, c.y);
  }
  // A stored corner that is not a number pair falls back to the default.
  ns::defaults::setObjectForKey(ns::Any("left"), "JWPalette.HSLCurves.x");
  // Here y is a usable number and only x is text. The x expected below is the default, 1400 - 460
  // - 12 = 928.
  ns::defaults::setObjectForKey(ns::Any(20), "JWPalette.HSLCurves.y");
  Palettes p;
  p.bounds = wide;
  p.place(1);
  EXPECT_FLOAT_EQ(p.states[1].x, 928);
  // Without a working area nothing is placed yet.
  Palettes unplaced;
  // The bounds are still empty. The placed flag has to stay false, otherwise a later draw with a
  // real area would take the palette as placed already.
  unplaced.place(1);
  EXPECT_FALSE(unplaced.states[1].placed);
}

TEST(EditorPalettes, DrawPlacesOpenPalettesInTheWorkingArea) {
  Frame f;
  Palettes p;
  int redraws = 0;
  p.redraw = [&] { ++redraws; };
  // show() opens the palette and asks for a redraw but gives it no position: the bounds come from
  // the context's frame, which Palettes sees first in draw().
  p.show(1);
  EXPECT_EQ(redraws, 1);
  EXPECT_FALSE(p.states[1].placed) << "placed on the next frame";
  EXPECT_FALSE(p.draw(f.ctx));
  EXPECT_FLOAT_EQ(p.bounds.y, 34);
  EXPECT_FLOAT_EQ(p.bounds.h, 822);
  EXPECT_FLOAT_EQ(p.states[1].x, 928);
  EXPECT_FALSE(p.states[0].placed) << "closed palettes are not placed";
}

TEST(EditorPalettes, MovingWritesBothCornersOnRelease) {
  Frame f;
  Palettes p;
  p.show(1);
  p.draw(f.ctx);
  const float x = p.states[1].x, y = p.states[1].y;
  // The press lands in the header, 200 right of and 20 below the corner, which starts the move
  // (mode 1). The palette keeps that grab offset: releasing at x + 180.5, y + 60.25 puts the
  // corner at x + 180.5 - 200 = x - 19.5 and y + 60.25 - 20 = y + 40.25.
  ASSERT_TRUE(p.mouseDown(x + 200, y + 20, 1));
  EXPECT_EQ(p.mode, 1);
  p.mouseDragged(x + 190.5f, y + 40.25f);
  p.mouseDragged(x + 180.5f, y + 60.25f);
  EXPECT_TRUE(ns::defaults::objectForKey("JWPalette.HSLCurves.x").isNull()) << "nothing written while moving";
  p.draw(f.ctx); // a frame while moving does not clamp it back
  p.mouseUp(x + 180.5f, y + 60.25f);
  EXPECT_EQ(p.mode, 0);
  EXPECT_FLOAT_EQ(p.states[1].x, x - 19.5f);
  EXPECT_FLOAT_EQ(p.states[1].y, y + 40.25f);
  EXPECT_DOUBLE_EQ(ns::defaults::doubleForKey("JWPalette.HSLCurves.x"), double(x - 19.5f));
  EXPECT_DOUBLE_EQ(ns::defaults::doubleForKey("JWPalette.HSLCurves.y"), double(y + 40.25f));
  if (pm::test::haveProgram("jq")) {
    // From the default corner (928, 46) the move ends at (908.5, 86.25). Both are exact in binary,
    // so the stored text can be compared as it stands. The check is left out where jq is not
    // installed.
    EXPECT_EQ(stage_test::jqSettings(R"([.["JWPalette.HSLCurves.x"], .["JWPalette.HSLCurves.y"]])"),
              "[908.5,86.25]");
    // Exactly two palette keys may exist: the move writes its own x and y and nothing for the
    // palettes that were not touched.
    EXPECT_EQ(stage_test::jqSettings(R"(keys | map(select(startswith("JWPalette"))) | length)"), "2");
  }
  // A move is kept within the area while dragging.
  ASSERT_TRUE(p.mouseDown(p.states[1].x + 200, p.states[1].y + 20, 1));
  // The pointer goes far outside the window. The corner stops at the same limits that place()
  // applies to a stored one, 16 points past the left edge and level with the top of the area.
  p.mouseDragged(-3000, -3000);
  EXPECT_FLOAT_EQ(p.states[1].x, -16);
  EXPECT_FLOAT_EQ(p.states[1].y, 34);
  p.mouseUp(-3000, -3000);
}

TEST(EditorPalettes, CloseCrossActsOnlyWhenReleasedOnIt) {
  Frame f;
  Palettes p;
  int redraws = 0;
  p.redraw = [&] { ++redraws; };
  p.show(2);
  p.draw(f.ctx);
  const float x = p.states[2].x, y = p.states[2].y;
  // The cross sits near the palette's top left corner. A press on it starts mode 2 and remembers
  // the control's id; the palette closes on release, and only if the pointer is still on the
  // cross.
  ASSERT_TRUE(p.mouseDown(x + 12, y + 5, 1));
  EXPECT_EQ(p.mode, 2);
  EXPECT_EQ(p.pressed.id, "close.negative");
  // 30 points from the left edge is off the cross, so the press is dropped: the palette stays open
  // and the remembered id is cleared, ready for the next press.
  p.mouseUp(x + 30, y + 5);
  EXPECT_TRUE(p.states[2].open);
  EXPECT_TRUE(p.pressed.id.empty());
  // show() has already asked for a redraw, so the count starts again here to isolate the one that
  // closing causes.
  redraws = 0;
  ASSERT_TRUE(p.mouseDown(x + 12, y + 5, 1));
  // The release need not hit the pressed point. At (23, 10) from the corner it is still within the
  // cross, so the palette closes.
  p.mouseUp(x + 23, y + 10);
  EXPECT_FALSE(p.states[2].open);
  EXPECT_EQ(redraws, 1);
  EXPECT_FALSE(p.mouseDown(x + 12, y + 5, 1)) << "a closed palette takes no press";
  // A closed palette's close id does nothing.
  p.pressControl("close.negative", {});
  EXPECT_EQ(redraws, 1);
}

TEST(EditorPalettes, PressReachesOnlyTheTopmostAndRaisesIt) {
  Frame f;
  Palettes p;
  p.show(0);
  p.show(1);
  p.draw(f.ctx);
  // The corner is set after draw() because draw() is what places a newly opened palette. No draw
  // follows, so these coordinates hold for the rest of the test.
  p.states[1].x = 400;
  p.states[1].y = 500; // now over the grading palette's left half
  // The order runs from bottom to top, so the palette shown last is at the end. The closed palette
  // 2 keeps its place in the list.
  EXPECT_EQ(p.order, (std::array<int, 3>{2, 0, 1}));
  // The grading palette spans x 344 to 1056 and y 596 to 844, the moved HSL palette x 400 to 860
  // and y 500 to 785. The point (450, 620) lies in both and goes to the one later in the order.
  EXPECT_EQ(p.paletteAt(450, 620), 1);
  ASSERT_TRUE(p.mouseDown(450, 620, 1));
  EXPECT_EQ(p.active, 1);
  p.mouseUp(450, 620);
  // x = 360 is left of the HSL palette's edge at 400, so the press falls through to the grading
  // palette and raises it. The order becomes 2, 1, 0, and the shared point then belongs to palette
  // 0.
  ASSERT_TRUE(p.mouseDown(360, 700, 1)); // only the grading palette is here
  EXPECT_EQ(p.active, 0);
  p.mouseUp(360, 700);
  EXPECT_EQ(p.order, (std::array<int, 3>{2, 1, 0}));
  EXPECT_EQ(p.paletteAt(450, 620), 0);
  EXPECT_TRUE(p.mouseMoved(450, 620));
  EXPECT_FALSE(p.mouseMoved(10, 40));
  EXPECT_TRUE(p.rightMouseDown(450, 620));
  EXPECT_FALSE(p.rightMouseDown(10, 40));
  // The whole palette counts, header and body, its right and bottom edges excluded.
  const nui::Rect r = p.paletteRect(0);
  EXPECT_EQ(p.paletteAt(r.x, r.y), 0);
  // The right edge is 344 + 712 = 1056, past the HSL palette's 860 too, so no other palette can
  // answer in place of the excluded edge.
  EXPECT_EQ(p.paletteAt(r.x + r.w, r.y + 40), -1);
  EXPECT_FLOAT_EQ(r.h, 248);
}

TEST(EditorPalettes, ClosingMidDragCommitsTheWheelsOnce) {
  stage_test::RecordingHost host;
  Palettes p;
  // This wires the palette's setters and getters to the host: a live write goes to host.live, a
  // final one becomes an undo step in host.develop. The two callbacks say whether the photo can be
  // edited.
  pm::editor::detail::installPaletteFunctions(
      p, host, [] { return true; }, [] { return true; });
  Frame f;
  p.show(0);
  p.draw(f.ctx);
  // What a wheel drag in the body leaves: live numbers sent, the edit pending, mode 3.
  p.grade[0] = 0.5;
  p.gradePending = true;
  p.mode = 3;
  p.active = 0;
  // The wheels are sent as a live write by hand, since no real drag runs here. That fills
  // host.live while gradePending still marks the edit as uncommitted.
  p.setWheels(std::vector<double>(p.grade.begin(), p.grade.end()), false);
  ASSERT_TRUE(host.live);
  EXPECT_EQ(pm::editor::readNumberArray(*host.live, "cr.cw.").size(), 19u);
  EXPECT_EQ(host.undoStack.undoCount(), 0u) << "a live write is no step";
  // Closing has to commit first: the pending numbers exist only in the palette and the preview.
  // The commit makes one undo step, ends the preview and resets the interrupted drag's mode to 0.
  p.closeAll();
  EXPECT_EQ(host.undoStack.undoCount(), 1u);
  EXPECT_EQ(host.undoStack.lastUndoName(), "Color Wheels");
  const std::vector<double> stored = pm::editor::readNumberArray(host.develop, "cr.cw.");
  ASSERT_EQ(stored.size(), 19u);
  EXPECT_DOUBLE_EQ(stored[0], 0.5);
  EXPECT_FALSE(host.live) << "the commit ends the preview";
  EXPECT_EQ(p.mode, 0);
  EXPECT_FALSE(p.states[0].open);
  // The first close cleared the pending mark, so neither a second close nor a flush may add
  // another undo step.
  p.closeAll();
  p.flushAll();
  EXPECT_EQ(host.undoStack.undoCount(), 1u) << "committed once";
  EXPECT_EQ(p.wheels(), stored);
}

TEST(EditorPalettes, FinalWriteOnAPhotoThatCannotBeEditedDropsThePreview) {
  stage_test::RecordingHost host;
  Palettes p;
  bool editable = false;
  int asked = 0;
  pm::editor::detail::installPaletteFunctions(
      p, host,
      [&] {
        ++asked;
        return editable;
      },
      [&] { return editable; });
  // The marker value 0 shows whether a live write got through: the dictionary must come out of the
  // refused write unchanged.
  host.live = ns::Dict{{"cr.hsl.n", 0}};
  p.setCurves({1, 0.2, 0.7}, false);
  EXPECT_EQ(host.live->get("cr.hsl.n").integerValue(), 0) << "live writes are ignored";
  const int renders = host.renders;
  p.setCurves({1, 0.2, 0.7}, true);
  // The counting callback ran once over two writes, so it is consulted for the final write and not
  // for the live one. A callback with side effects, such as a message to the user, would otherwise
  // fire on every step of a drag.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(host.live);
  // Dropping the preview needs one render, since the picture on screen still shows the abandoned
  // values.
  EXPECT_EQ(host.renders, renders + 1);
  EXPECT_EQ(host.undoStack.undoCount(), 0u);
  editable = true;
  p.setCurves({1, 0.2, 0.7}, true);
  EXPECT_EQ(host.undoStack.lastUndoName(), "HSL Curves");
  EXPECT_EQ(p.curves(), (std::vector<double>{1, 0.2, 0.7}));
}

TEST(EditorPalettes, FlushAllCommitsEveryPendingBodyButKeepsAMove) {
  Palettes p;
  std::vector<std::string> log;
  p.setWheels = [&](const std::vector<double>& n, bool final) {
    log.push_back("wheels " + std::to_string(n.size()) + (final ? " final" : ""));
  };
  p.setCurves = [&](const std::vector<double>& n, bool final) {
    log.push_back("curves " + std::to_string(n.size()) + (final ? " final" : ""));
  };
  p.setNegativeBrightness = [&](double b, bool final) {
    log.push_back("negative " + std::to_string(int(b)) + (final ? " final" : ""));
  };
  // All three bodies are marked pending at once so that the log shows the commit order as well:
  // wheels, curves, negative.
  p.gradePending = p.curvesPending = p.negativePending = true;
  p.hueCurves[2] = {{0, 0.5}, {1, 0.6}};
  p.negativeBrightness = 12;
  // Mode 6 with curveDragging stands for a drag inside a body. flushAll() ends such a drag along
  // with its edit, whereas a header move (mode 1) has nothing to commit and carries on.
  p.mode = 6;
  p.curveDragging = true;
  p.flushAll();
  EXPECT_EQ(log, (std::vector<std::string>{"wheels 19 final", "curves 10 final", "negative 12 final"}));
  EXPECT_EQ(p.mode, 0);
  EXPECT_FALSE(p.curveDragging);
  log.clear();
  p.mode = 1;
  p.flushAll();
  EXPECT_TRUE(log.empty()) << "nothing pending any more";
  EXPECT_EQ(p.mode, 1) << "a move goes on";
}

TEST(EditorPalettes, OpenByName) {
  struct Case {
    const char* name;
    bool photo;
    const char* plugin;
    bool answer;
    const char* error;
    int opened; // palette index, -1 none
    bool openFX;
  };
  // A known name without a photo gets its own message, and an unknown name gets the list of
  // accepted ones. OpenFX has no palette among the three: it needs a plug-in id and goes to the
  // callback, so no palette opens and the index stays -1.
  const std::vector<Case> cases = {
      {"wheels", true, "", true, "", 0, false},
      {"hsl", true, "", true, "", 1, false},
      {"negative", true, "", true, "", 2, false},
      {"wheels", false, "", false, "The RAW editor is not open.", -1, false},
      {"openfx", true, "", false, "This photo has no OpenFX plug-in: choose one in BASIC ▸ OpenFX first.", -1,
       false},
      {"openfx", true, "org.example.blur", true, "", -1, true},
      {"curves", true, "", false, "open_palette: openfx | wheels | hsl | negative", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << (c.photo ? "" : " without a photo"));
    Palettes p;
    bool shown = false;
    std::string error;
    EXPECT_EQ(pm::editor::detail::openPaletteNamed(
                  p, c.name, c.photo, c.plugin, [&] { shown = true; }, &error),
              c.answer);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(shown, c.openFX);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.states[size_t(i)].open, i == c.opened);
    if (c.opened >= 0) {
      EXPECT_EQ(p.order[2], c.opened) << "opened on top";
      EXPECT_TRUE(pm::editor::detail::isPaletteOpenNamed(p, c.name, true));
      // Without a photo the palette is reported as closed, even though its state is still open.
      EXPECT_FALSE(pm::editor::detail::isPaletteOpenNamed(p, c.name, false));
    }
    // An unknown name fails before the callback is needed, so an empty callback is accepted, and
    // so is a null error pointer.
    EXPECT_FALSE(pm::editor::detail::openPaletteNamed(p, "bogus", c.photo, c.plugin, {}, nullptr));
  }
  Palettes p;
  EXPECT_FALSE(pm::editor::detail::isPaletteOpenNamed(p, "openfx", true));
}

} // namespace

namespace {

TEST(EditorOverlays, ConnectedToTheHostsStage) {
  stage_test::RecordingHost host;
  pm::editor::detail::EditorOverlays overlays;
  pm::editor::detail::connectEditorOverlays(overlays, host, {}, {});
  EXPECT_EQ(overlays.overlay.currentTool(), "zoom") << "no stage yet";
  overlays.overlay.chooseTool("crop"); // nothing to switch: no crash
  PMEditorWindowStage stage(&host);
  host.stage = &stage;
  // The first call found no stage to attach to, so the connection is made again once host.stage is
  // set. This call hangs the overlay on the stage and chains the palettes behind it.
  pm::editor::detail::connectEditorOverlays(overlays, host, {}, {});
  EXPECT_EQ(stage.hostOverlay, &overlays.overlay);
  EXPECT_EQ(overlays.overlay.next, &overlays.palettes);
  overlays.overlay.chooseTool("crop");
  EXPECT_EQ(overlays.overlay.currentTool(), "crop");
  EXPECT_TRUE(stage.context().cropMode);
  EXPECT_EQ(overlays.overlay.translate("Crop"), "Crop");
  // The stage is declared after the host and therefore destroyed first. Clearing the pointer keeps
  // the host from holding the address of a dead stage.
  host.stage = nullptr;
}

} // namespace
