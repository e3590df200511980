// SPDX-License-Identifier: GPL-3.0-or-later
// The colour palettes' bodies through the palette overlay, with recording callbacks: live edits
// and their single commit, the Color Grading wheels' drags, clamps, resets and hues, the HSL
// Curves points, modes, dots, value fields and backgrounds, and the Negative Development slider,
// checkboxes and value text.
#include "editor/palettes.h"
#include "tests/editor/editor_stage_support.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace palette_bodies_test {

using pm::editor::detail::GradeRecord;
using pm::editor::detail::PaletteControl;
using pm::editor::detail::Palettes;

// One call of a setter that sends a whole number list: the list as it was passed and whether the
// call was final. A live preview has final false, the commit that ends an edit has final true, so
// the order of the records shows how an edit was sent.
struct Write {
  std::vector<double> numbers;
  bool final;
};

// Palettes with every body open at a fixed corner and every callback recording.
struct Bodies {
  Palettes p;
  // These three only record. No setter writes back to storedWheels, storedCurves or snapshot, so
  // to the palettes the develop stays as the test last assigned it, even after a commit.
  std::vector<Write> wheels, curves;
  std::vector<std::pair<double, bool>> brightness;
  std::vector<std::string> calls;
  // What the wheels and curves getters return. An empty list stands for a develop without these
  // settings, from which the palettes read their defaults.
  std::vector<double> storedWheels, storedCurves;
  pm::editor::detail::NegativeSnapshot snapshot;
  // The completion handed over with the last opened value field. It stays empty until a field
  // opens, so a test can check that none did, and calling it plays the part of the user ending the
  // text edit.
  std::function<void(const std::string&)> fieldDone;
  std::string fieldText;

  // The callbacks capture this, so a Bodies has to stay where it was built: the callbacks of a
  // copy would still record into the original.
  Bodies() {
    p.bounds = {0, 34, 1600, 900};
    for (int i = 0; i < 3; ++i)
      p.states[size_t(i)] = {true, true, 40.0f + 20 * float(i), 60.0f + 300 * float(i)};
    // Overrides the loop's corner (60, 360) for the HSL palette. The other two keep (40, 60) and
    // (80, 660).
    p.states[1].x = 900;
    p.states[1].y = 60;
    p.wheels = [this] { return storedWheels; };
    p.curves = [this] { return storedCurves; };
    p.setWheels = [this](const std::vector<double>& n, bool final) { wheels.push_back({n, final}); };
    p.setCurves = [this](const std::vector<double>& n, bool final) { curves.push_back({n, final}); };
    p.negative = [this] { return snapshot; };
    p.setNegativeBrightness = [this](double v, bool final) { brightness.emplace_back(v, final); };
    p.setNegativeEnabled = [this](bool on) { calls.push_back(on ? "enable" : "disable"); };
    p.setNegativePositive = [this](bool on) { calls.push_back(on ? "positive" : "negative"); };
    p.notice = [this](const std::string& t) { calls.push_back("notice " + t); };
    p.redraw = [this] { calls.push_back("redraw"); };
    // Opens no field: it keeps the text shown and the completion, and the test supplies the typed
    // text later through fieldDone.
    p.editValue = [this](const std::string& t, nui::Rect, std::function<void(const std::string&)> done) {
      fieldText = t;
      fieldDone = std::move(done);
    };
  }
  nui::Rect body(int i) const { return p.bodyRect(i); }
  // Asks the palette for a fresh list on each call, since which controls exist and which are
  // enabled depends on its state. The returned pointer points into the caller's list and lasts
  // only as long as that list is kept unchanged.
  const PaletteControl* control(int palette, const std::string& id, std::vector<PaletteControl>& list) const {
    list = p.controls(palette);
    for (const PaletteControl& c : list)
      if (c.id == id) return &c;
    return nullptr;
  }
  // A control that is absent reads as disabled too, so a false result alone does not prove that
  // the node exists.
  bool enabled(int palette, const std::string& id) const {
    std::vector<PaletteControl> list;
    const PaletteControl* c = control(palette, id, list);
    return c && c->enabled;
  }
  // Presses and releases a control in the middle of its rectangle.
  void press(int palette, const std::string& id) {
    std::vector<PaletteControl> list;
    const PaletteControl* c = control(palette, id, list);
    // A failed ASSERT returns from this helper only; the calling test goes on to its own checks.
    ASSERT_TRUE(c) << id;
    const float x = c->rect.x + c->rect.w / 2, y = c->rect.y + c->rect.h / 2;
    // Goes through the pointer path instead of calling the fire methods, so a disabled control
    // gets the chance to refuse the press.
    p.mouseDown(x, y, 1);
    p.mouseUp(x, y);
  }
  // The whole travel arrives as a single move, so a clamp has to hold for one large jump and not
  // just for small steps.
  void drag(float x0, float y0, float x1, float y1) {
    p.mouseDown(x0, y0, 1);
    p.mouseDragged(x1, y1);
    p.mouseUp(x1, y1);
  }
  // Live writes then exactly one commit, the commit carrying the last live numbers.
  static void expectLiveThenOneCommit(const std::vector<Write>& writes) {
    // Two writes are the least an edit can make, one live and one final. The check also keeps the
    // size() - 2 index below in range, which is why it is an ASSERT.
    ASSERT_GE(writes.size(), 2u);
    for (size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_FALSE(writes[i].final) << i;
    EXPECT_TRUE(writes.back().final);
    EXPECT_EQ(writes.back().numbers, writes[writes.size() - 2].numbers);
  }
};

// Wheel geometry of the body: the column's left edge and the centre, the arcs' top T.
struct Wheel {
  float L, cx, cy, T;
};
// Repeats the body's own measures: columns 174 points apart from a margin of 15, the disc's centre
// 80 points into its column. Wheel 3 thus starts 537 points into the body. The centre lies 70
// points below T, so a press at T + 70 is level with the puck's centre. A change of the drawn
// layout has to be followed here.
Wheel wheelOf(const Bodies& b, int i) {
  const nui::Rect r = b.body(0);
  const float L = r.x + 15 + 174 * float(i);
  return {L, L + 80, r.y + 104, r.y + 34};
}

// Flushing is what turns a pending live edit into a commit. The release flushes as well, so a
// flush in the middle of a drag must clear the pending state or the same edit would be committed
// twice.
TEST(PaletteBodies, FlushCommitsOnlyAPendingEditAndOnlyOnce) {
  Bodies b;
  b.p.flushGrade();
  b.p.flushCurves();
  b.p.flushNegative();
  EXPECT_TRUE(b.wheels.empty());
  EXPECT_TRUE(b.curves.empty());
  EXPECT_TRUE(b.brightness.empty());
  const Wheel w = wheelOf(b, 1);
  b.p.mouseDown(w.cx, w.cy, 1);
  b.p.mouseDragged(w.cx + 10, w.cy - 5);
  // One write after a press and a move: the press alone sends nothing.
  ASSERT_EQ(b.wheels.size(), 1u);
  b.p.flushGrade();
  b.p.flushGrade();
  ASSERT_EQ(b.wheels.size(), 2u);
  EXPECT_TRUE(b.wheels[1].final);
  b.p.mouseUp(w.cx + 10, w.cy - 5);
  EXPECT_EQ(b.wheels.size(), 2u) << "the release finds nothing pending";
  // The release still ends the gesture after an early flush: mode 0 means no drag and -1 no active
  // wheel.
  EXPECT_EQ(b.p.mode, 0);
  EXPECT_EQ(b.p.activeWheel, -1);
}

// The third argument of mouseDown is the click count, 2 here. The puck zone resets x and y
// together, the left arc a tonal range or, on Global, the luminance, and the right arc the gain.
// The default differs by field: 0 for puck and luminance, 1 for gain, 0.12 for the Dark range and
// 0.22 for Mid and Light.
TEST(PaletteBodies, DoubleClickResetsAreOneLiveCallAndOneCommit) {
  struct Case {
    const char* name;
    int wheel;
    int zone; // 0 puck, 1 left arc, 2 right arc
    // Position in the 19 number record: 0 to 3 hold the pucks' x, 4 to 7 their y, 8 to 11
    // luminance, 12 to 15 gain, each in the order Dark, Mid, Light, Global, and 16 to 18 the tonal
    // ranges of the first three. The Light puck's y is therefore 4 + 2 = 6.
    size_t index;
    double edited, expect;
  };
  const std::vector<Case> cases = {
      {"puck x", 2, 0, 2, 0.4, 0},
      {"puck y", 2, 0, 6, -0.3, 0},
      {"dark range", 0, 1, 16, 0.3, 0.12},
      {"mid range", 1, 1, 17, 0.4, 0.22},
      {"light range", 2, 1, 18, 0.05, 0.22},
      {"global luminance", 3, 1, 11, 1.5, 0},
      {"gain", 1, 2, 13, 3.2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bodies b;
    GradeRecord g = pm::editor::detail::defaultGrade();
    g[c.index] = c.edited;
    b.storedWheels.assign(g.begin(), g.end());
    // Gestures start from grade, which only drawing brings in line with the getter. No frame is
    // drawn here, so the record is set directly as well.
    b.p.grade = g;
    const Wheel w = wheelOf(b, c.wheel);
    // The puck is hit 20 points right of and 20 above the centre: the zone is the disc's area, not
    // the puck's own spot.
    const float x = c.zone == 0 ? w.cx + 20 : c.zone == 1 ? w.L + 10 : w.L + 150;
    const float y = c.zone == 0 ? w.T + 50 : w.T + 70;
    EXPECT_TRUE(b.p.mouseDown(x, y, 2));
    b.p.mouseUp(x, y);
    ASSERT_EQ(b.wheels.size(), 2u);
    EXPECT_FALSE(b.wheels[0].final);
    EXPECT_TRUE(b.wheels[1].final);
    EXPECT_DOUBLE_EQ(b.wheels[1].numbers[c.index], c.expect);
    EXPECT_EQ(b.p.mode, 0) << "a reset starts no drag";
  }
}

// 44 points of travel make one unit, so (11, -22) gives (0.25, 0.5), and a single point gives 1 /
// 44 = 0.0227, kept as 0.023. A longer travel is scaled back to the rim along its direction:
// (-3000, -4000) has length 5000 and ends at (-0.6, 0.8).
TEST(PaletteBodies, PuckDragsStayInTheDiscInThreeDecimals) {
  struct Case {
    float dx, dy; // pointer travel, y down
    double x, y;
  };
  const std::vector<Case> cases = {
      {4400, -4400, 0.707, 0.707}, {-3000, -4000, -0.6, 0.8}, {0, 5000, 0, -1},
      {11, -22, 0.25, 0.5},        {1, 0, 0.023, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
    Bodies b;
    const Wheel w = wheelOf(b, 3);
    b.drag(w.cx, w.cy, w.cx + c.dx, w.cy + c.dy);
    Bodies::expectLiveThenOneCommit(b.wheels);
    EXPECT_DOUBLE_EQ(b.wheels.back().numbers[3], c.x);
    EXPECT_DOUBLE_EQ(b.wheels.back().numbers[7], c.y);
    // Rounding each coordinate to three decimals can put the length slightly past 1, hence the
    // small allowance.
    EXPECT_LE(std::hypot(b.p.grade[3], b.p.grade[7]), 1.0005);
  }
}

// Gain and global luminance change by 1 per 24 points: 24 up from gain 1 gives 2, and 12 up from
// luminance 0.5 gives 1. The tonal ranges stop at 0.05 and 0.45. Dragging up raises Dark and Mid
// but lowers Light, so the Light cases expect the opposite ends.
TEST(PaletteBodies, ArcDragsAreClampedToTheirRanges) {
  struct Case {
    const char* name;
    int wheel;
    bool left;
    double start;
    float dy; // pointer travel, y down
    size_t index;
    double expect;
  };
  const std::vector<Case> cases = {
      {"gain above 4", 0, false, 1, -2000, 12, 4},       {"gain below 0", 0, false, 1, 2000, 12, 0},
      {"gain half way", 2, false, 1, -24, 14, 2},        {"global lum above 2", 3, true, 0, -2000, 11, 2},
      {"global lum below -2", 3, true, 0, 2000, 11, -2}, {"global lum step", 3, true, 0.5, -12, 11, 1},
      {"dark far down", 0, true, 0.12, 5000, 16, 0.05},  {"light far up", 2, true, 0.22, -5000, 18, 0.05},
      {"light far down", 2, true, 0.22, 5000, 18, 0.45}, {"mid far up", 1, true, 0.22, -5000, 17, 0.45},
      {"mid far down", 1, true, 0.22, 5000, 17, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bodies b;
    GradeRecord g = pm::editor::detail::defaultGrade();
    g[c.index] = c.start;
    b.storedWheels.assign(g.begin(), g.end());
    b.p.grade = g;
    const Wheel w = wheelOf(b, c.wheel);
    // On Global the left arc carries the luminance, on the other three wheels the tonal range. The
    // right arc is the gain throughout.
    const float x = c.left ? w.L + 12 : w.L + 148;
    b.drag(x, w.T + 70, x, w.T + 70 + c.dy);
    Bodies::expectLiveThenOneCommit(b.wheels);
    EXPECT_DOUBLE_EQ(b.wheels.back().numbers[c.index], c.expect);
  }
  // The Dark knob dragged 96 points up reaches the top of the range from anywhere.
  for (double start : {0.05, 0.12, 0.3, 0.45}) {
    SCOPED_TRACE(start);
    Bodies b;
    b.p.grade[16] = start;
    b.storedWheels.assign(b.p.grade.begin(), b.p.grade.end());
    const Wheel w = wheelOf(b, 0);
    // 96 points cover the whole span of 0.4, so a start at 0.05 just reaches 0.45 and the higher
    // starts are stopped there.
    b.drag(w.L + 12, w.T + 100, w.L + 12, w.T + 4);
    EXPECT_DOUBLE_EQ(b.wheels.back().numbers[16], 0.45);
  }
}

TEST(PaletteBodies, ToneKnobsShowWhereTheirDragPutsThem) {
  // A press and a drag that does not move leave every tonal value as it was: each knob's drag
  // starts where the knob is drawn, the Mid knob included.
  for (int wheel : {0, 1, 2}) {
    for (double value : {0.05, 0.12, 0.22, 0.31, 0.45}) {
      SCOPED_TRACE(::testing::Message() << "wheel " << wheel << " at " << value);
      Bodies b;
      b.p.grade[16 + size_t(wheel)] = value;
      const Wheel w = wheelOf(b, wheel);
      // The press is at the same height for each value, mostly away from the knob. It must not
      // pull the knob to the pointer: a drag counts travel from the press.
      b.p.mouseDown(w.L + 12, w.T + 60, 1);
      b.p.mouseDragged(w.L + 12, w.T + 60);
      // A tolerance, not equality, because the value is turned into a knob position and back.
      EXPECT_NEAR(b.p.grade[16 + size_t(wheel)], value, 1e-9);
      b.p.mouseUp(w.L + 12, w.T + 60);
    }
  }
  // The Mid knob follows midValue: 24 points up from 0.22 moves it to 0.32 and the knob with it.
  Bodies b;
  const Wheel w = wheelOf(b, 1);
  // The knob is the value's place within 0.05 to 0.45: (0.22 - 0.05) / 0.4 = 0.425. After the drag
  // it is (0.32 - 0.05) / 0.4 = 0.675, a quarter of the arc further, as 24 of 96 points should
  // give.
  EXPECT_NEAR(pm::editor::detail::gradeLeftKnob(b.p.grade, 1), 0.425, 1e-12);
  b.drag(w.L + 12, w.T + 60, w.L + 12, w.T + 36);
  EXPECT_DOUBLE_EQ(b.wheels.back().numbers[17], 0.32);
  EXPECT_NEAR(pm::editor::detail::gradeLeftKnob(b.p.grade, 1), 0.675, 1e-12);
  EXPECT_DOUBLE_EQ(b.p.grade[16], 0.12) << "the Dark and Light ranges are untouched";
  EXPECT_DOUBLE_EQ(b.p.grade[18], 0.22);
}

// The enabled state and the reset cover different fields: changed tonal ranges do not enable the
// button, yet once something else does, the reset puts them back too.
TEST(PaletteBodies, ResetAllIsEnabledOnlyOffTheWheelDefaults) {
  Bodies b;
  EXPECT_FALSE(b.enabled(0, "w.resetAll"));
  b.p.grade[16] = 0.3;
  b.p.grade[17] = 0.1;
  b.p.grade[18] = 0.4;
  EXPECT_FALSE(b.enabled(0, "w.resetAll")) << "the tonal ranges are not part of the defaults";
  // One index from each group of four, each on another wheel: Dark x, Mid y, Light luminance and
  // Global gain.
  for (size_t i : {0u, 5u, 10u, 15u}) {
    GradeRecord g = pm::editor::detail::defaultGrade();
    // The gain's default is 1 where the others have 0, so it gets its own changed value.
    g[i] = i == 15 ? 2 : 0.2;
    b.p.grade = g;
    EXPECT_TRUE(b.enabled(0, "w.resetAll")) << i;
  }
  // While the reset-all node is disabled, pressing it changes nothing.
  b.p.grade = pm::editor::detail::defaultGrade();
  // Only a tonal range is off its default here, so the button stays disabled. The value is still
  // there for the second press, whose list shows it back at 0.12.
  b.p.grade[16] = 0.3;
  b.press(0, "w.resetAll");
  EXPECT_TRUE(b.wheels.empty());
  b.p.grade[1] = 0.5;
  b.press(0, "w.resetAll");
  ASSERT_EQ(b.wheels.size(), 2u);
  EXPECT_EQ(b.wheels[1].numbers,
            (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12, 0.22, 0.22}));
  EXPECT_TRUE(b.wheels[1].final);
}

// A wheel's fields lie four apart, so resetting wheel 1 touches 1, 5, 9 and 13 and its range at 16
// + 1 = 17. The same sum for Global gives 19, one past the end of the record, so its reset must
// leave the ranges alone.
TEST(PaletteBodies, WheelResetsActOnTheirWheelOnly) {
  Bodies b;
  GradeRecord g;
  // 0.3 is no field's default, so a field that was reset by mistake shows up in the list.
  for (size_t i = 0; i < g.size(); ++i) g[i] = 0.3;
  b.p.grade = g;
  b.storedWheels.assign(g.begin(), g.end());
  b.p.gradeFire("w.reset.1");
  ASSERT_EQ(b.wheels.size(), 2u);
  const std::vector<double>& n = b.wheels[1].numbers;
  EXPECT_EQ(n, (std::vector<double>{0.3, 0, 0.3, 0.3, 0.3, 0, 0.3, 0.3, 0.3, 0, 0.3, 0.3, 0.3, 1, 0.3, 0.3,
                                    0.3, 0.22, 0.3}));
  b.p.gradeFire("w.reset.3");
  EXPECT_DOUBLE_EQ(b.wheels.back().numbers[15], 1);
  EXPECT_DOUBLE_EQ(b.wheels.back().numbers[18], 0.3) << "Global has no tonal range";
  const size_t before = b.wheels.size();
  // A wheel number outside 0 to 3 and an unknown id are ignored, with no write and no index
  // outside the record.
  for (const char* id : {"w.reset.4", "w.reset.-1", "w.other"}) b.p.gradeFire(id);
  EXPECT_EQ(b.wheels.size(), before);
}

// The hue is the share of a full turn counted anticlockwise from straight up: left is 0.25, down
// 0.5, right 0.75, and (0.5, 0.5) is 315 degrees, 0.875. Close to the centre the direction is not
// used: (0.03, 0.03) points the same way but gives 0.
TEST(PaletteBodies, PuckHues) {
  struct Case {
    double x, y, hue;
  };
  for (const Case& c : std::vector<Case>{{0, 0.04, 0},
                                         {1, 0, 0.75},
                                         {0, 1, 0},
                                         {-1, 0, 0.25},
                                         {0, -1, 0.5},
                                         {0.03, 0.03, 0},
                                         {0.5, 0.5, 0.875}}) {
    GradeRecord g = pm::editor::detail::defaultGrade();
    g[2] = c.x;
    g[6] = c.y;
    EXPECT_NEAR(pm::editor::detail::gradePuckHue(g, 2), c.hue, 1e-12) << c.x << ", " << c.y;
  }
}

TEST(PaletteBodies, GradingFollowsTheDevelopUnlessDragging) {
  Bodies b;
  pme::EdCtx ctx; // no renderer: only the synchronisation runs
  b.storedWheels = {0.5};
  // Drawing first copies the getter's numbers into grade, and that is the part under test.
  b.p.drawGrade(ctx);
  EXPECT_DOUBLE_EQ(b.p.grade[0], 0.5);
  EXPECT_DOUBLE_EQ(b.p.grade[12], 1) << "missing numbers take their defaults";
  const Wheel w = wheelOf(b, 0);
  // The press is 11 points above the puck, which sits at x 0.5, y 0. The drag of 22 points then
  // adds 0.5 to x and leaves y at 0, because only the travel counts.
  b.p.mouseDown(w.cx + 22, w.cy - 11, 1);
  b.p.mouseDragged(w.cx + 44, w.cy - 11);
  // The develop goes back to defaults in the middle of the drag. Taking them over now would drop
  // the edit under the user's hand.
  b.storedWheels = {};
  b.p.drawGrade(ctx);
  EXPECT_DOUBLE_EQ(b.p.grade[0], 1) << "a drag is not undone by the develop";
  b.p.mouseUp(w.cx + 44, w.cy - 11);
  b.p.drawGrade(ctx);
  // After the release the palette follows the develop again, and since the recording setter stored
  // nothing, that gives the default 0.
  EXPECT_DOUBLE_EQ(b.p.grade[0], 0);
}

// HSL Curves: the graph's rectangle and a pointer at graph coordinates (0..1, y up).
struct Graph {
  nui::Rect g;
  // Graph values grow upwards and screen y downwards, hence 1 - y. On the 444 by 170 graph, (0.25,
  // 0.5) is 111 points right of and 85 below the top left corner.
  std::pair<float, float> at(double x, double y) const {
    return {g.x + float(x) * g.w, g.y + (1 - float(y)) * g.h};
  }
};
// The rectangle comes from the palette's own layout. All Bodies open at the same corners, so a
// Graph taken from one also serves for another.
Graph graphOf(const Bodies& b) {
  return {pm::editor::detail::hslLayout(b.body(1)).graph};
}

// A press on empty space adds a point and starts dragging it. The point stays put until the
// pointer is more than 8 points away, and the move that leaves this zone only sets a new anchor,
// so the travel used up by the zone is not added to the point.
TEST(PaletteBodies, CurvePointDeadZoneAndDrag) {
  Bodies b;
  const Graph G = graphOf(b);
  EXPECT_FLOAT_EQ(G.g.w, 444);
  EXPECT_FLOAT_EQ(G.g.h, 170);
  const auto [x0, y0] = G.at(0.25, 0.5);
  b.p.mouseDown(x0, y0, 1);
  EXPECT_EQ(b.p.mode, 6);
  ASSERT_EQ(b.p.hueCurves[0].size(), 1u);
  // The added position is kept as it came out, because it went through float screen coordinates
  // and is only near 0.25 and 0.5.
  const double addedX = b.p.hueCurves[0][0].x, addedY = b.p.hueCurves[0][0].y;
  EXPECT_NEAR(addedX, 0.25, 1e-6);
  b.p.mouseDragged(x0 + 5, y0 - 5); // 7.07 points: inside the dead zone
  b.p.mouseDragged(x0 - 8, y0);     // exactly 8: still inside
  EXPECT_DOUBLE_EQ(b.p.hueCurves[0][0].x, addedX);
  EXPECT_DOUBLE_EQ(b.p.hueCurves[0][0].y, addedY);
  b.p.mouseDragged(x0 + 9, y0); // leaves the zone: re-anchored, the point does not jump
  EXPECT_DOUBLE_EQ(b.p.hueCurves[0][0].x, addedX);
  // 44.4 points are a tenth of the graph's width and 17 a tenth of its height, measured from the
  // new anchor at x0 + 9.
  b.p.mouseDragged(x0 + 9 + 44.4f, y0 - 17);
  EXPECT_NEAR(b.p.hueCurves[0][0].x, addedX + 0.1, 1e-6);
  EXPECT_NEAR(b.p.hueCurves[0][0].y, addedY + 0.1, 1e-6);
  b.p.mouseUp(x0 + 9 + 44.4f, y0 - 17);
  Bodies::expectLiveThenOneCommit(b.curves);
  EXPECT_EQ(b.curves.back().numbers.size(), 8u) << "six counts and one pair";
  EXPECT_FALSE(b.p.curveDragging);
  EXPECT_EQ(b.p.selectedPoint, 0);

  // A click that never leaves the dead zone leaves the new point exactly where it was added.
  Bodies c;
  const auto [x1, y1] = G.at(0.6, 0.3);
  c.p.mouseDown(x1, y1, 1);
  c.p.mouseDragged(x1 + 3, y1 + 3);
  c.p.mouseUp(x1 + 3, y1 + 3);
  // Two writes: the live one for the added point and the commit on release. The move inside the
  // dead zone sends nothing.
  ASSERT_EQ(c.curves.size(), 2u);
  // Index 0 is the first curve's point count, so its point follows at 1 and 2.
  EXPECT_NEAR(c.curves[1].numbers[1], 0.6, 1e-6);
  EXPECT_NEAR(c.curves[1].numbers[2], 0.3, 1e-6);
}

// A point may be dragged up to 28 points outside the graph and is kept; beyond that it is removed.
// The cases try 28 and 29 on the right and at the bottom, and 29 at the left and the top.
// Vertically 85 is half the graph's height, as the drag starts at the middle.
TEST(PaletteBodies, CurvePointsOffTheGraphAndDoubleClicksGo) {
  struct Case {
    float dx, dy;
    bool removed;
  };
  Bodies probe;
  const Graph G = graphOf(probe);
  // From a point at the graph's right edge, middle height.
  const std::vector<Case> cases = {{28, 0, false},      {29, 0, true},      {-G.g.w - 29, 0, true},
                                   {0, 85 + 28, false}, {0, 85 + 29, true}, {0, -85 - 29, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
    Bodies b;
    b.p.hueCurves[0] = {{0.3, 0.5}, {1, 0.5}};
    const auto [x, y] = G.at(1, 0.5);
    // One point inside the right edge, yet near enough to take hold of the point at x 1.
    b.p.mouseDown(x - 1, y, 1);
    b.p.mouseDragged(x + c.dx, y + c.dy);
    b.p.mouseUp(x + c.dx, y + c.dy);
    EXPECT_EQ(b.p.hueCurves[0].size(), c.removed ? 1u : 2u);
    EXPECT_TRUE(b.curves.back().final);
    if (c.removed) {
      EXPECT_EQ(b.p.selectedPoint, -1);
    }
  }
  // A double click on a point removes it and commits; on empty space it only commits what is
  // pending.
  Bodies b;
  b.p.hueCurves[2] = {{0.2, 0.7}, {0.6, 0.4}};
  b.p.selectedCurve = 2;
  const auto [px, py] = G.at(0.6, 0.4);
  // Three points beside the curve point still hit it, so the double click removes it instead of
  // treating the spot as empty.
  b.p.mouseDown(px + 3, py, 2);
  b.p.mouseUp(px + 3, py);
  ASSERT_EQ(b.p.hueCurves[2].size(), 1u);
  ASSERT_EQ(b.curves.size(), 2u);
  EXPECT_TRUE(b.curves[1].final);
  // The list runs through the six curves in order, each as its point count and then its x, y
  // pairs: two empty curves, one point, three empty curves.
  EXPECT_EQ(b.curves[1].numbers, (std::vector<double>{0, 0, 1, 0.2, 0.7, 0, 0, 0}));
  const auto [ex, ey] = G.at(0.9, 0.9);
  b.p.mouseDown(ex, ey, 2);
  // Nothing is pending after the removal's commit, so this double click writes nothing and adds no
  // point.
  EXPECT_EQ(b.curves.size(), 2u);
}

// selectedPoint is an index, so removing an earlier point has to lower it by one: 2 becomes 1 and
// still means the point at x 0.7. Removing the selected point itself sets it to -1.
TEST(PaletteBodies, RemovingAPointKeepsTheSelectionOnItsPoint) {
  Bodies b;
  b.p.hueCurves[0] = {{0.1, 0.5}, {0.4, 0.6}, {0.7, 0.3}};
  b.p.selectedPoint = 2;
  b.p.removeCurvePoint(0);
  EXPECT_EQ(b.p.selectedPoint, 1);
  EXPECT_DOUBLE_EQ(b.p.hueCurves[0][1].x, 0.7);
  b.p.removeCurvePoint(1);
  EXPECT_EQ(b.p.selectedPoint, -1);
  b.p.selectedPoint = 0;
  // Indices outside the curve are ignored and leave points and selection as they are.
  b.p.removeCurvePoint(5);
  b.p.removeCurvePoint(-1);
  EXPECT_EQ(b.p.hueCurves[0].size(), 1u);
  EXPECT_EQ(b.p.selectedPoint, 0);
}

// Flattening sets the output to 0.5, the neutral middle, and keeps the input. The point also
// becomes the selected one, and the edit is sent as one live write and one commit.
TEST(PaletteBodies, RightClickFlattensThePointUnderThePointer) {
  Bodies b;
  b.p.hueCurves[0] = {{0.2, 0.9}, {0.5, 0.1}};
  const Graph G = graphOf(b);
  const auto [x, y] = G.at(0.5, 0.1);
  // Five points below the curve point, still within its reach.
  EXPECT_TRUE(b.p.rightMouseDown(x, y + 5));
  EXPECT_DOUBLE_EQ(b.p.hueCurves[0][1].y, 0.5);
  EXPECT_DOUBLE_EQ(b.p.hueCurves[0][1].x, 0.5);
  EXPECT_EQ(b.p.selectedPoint, 1);
  ASSERT_EQ(b.curves.size(), 2u);
  EXPECT_TRUE(b.curves[1].final);
  const auto [ex, ey] = G.at(0.8, 0.8);
  EXPECT_TRUE(b.p.rightMouseDown(ex, ey)) << "taken over the palette";
  EXPECT_EQ(b.curves.size(), 2u);
}

// In mode 0 the input is in degrees and wraps: -30 becomes 330 and 390 becomes 30. Its output is
// degrees / 180 + 0.5, so 45 gives 0.75, and -180 would give -0.5 and stops at 0. In mode 1 the
// output is halved, 1.5 giving 0.75, and a comma works as the decimal sign. Text after the number
// is ignored. Text without a number at its start, or with one that is not finite, changes nothing.
TEST(PaletteBodies, ValueFieldsConvertTypedTexts) {
  struct Case {
    int mode;
    bool input;
    const char* typed;
    double x, y; // the point after the edit
  };
  // The point starts at (0.5, 0.5).
  const std::vector<Case> cases = {
      {0, true, "-30", 330.0 / 360, 0.5},  {0, true, "390", 30.0 / 360, 0.5},
      {0, true, " 90 degrees", 0.25, 0.5}, {0, false, "45", 0.5, 0.75},
      {0, false, "-180", 0.5, 0},          {1, false, "1,5", 0.5, 0.75},
      {1, false, "+0.5", 0.5, 0.25},       {3, true, "0.3", 0.3, 0.5},
      {3, true, "-0.25", 0.75, 0.5},       {4, true, "7", 1, 0.5},
      {1, false, "x12", 0.5, 0.5},         {1, false, "", 0.5, 0.5},
      {1, false, "inf", 0.5, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " '" << c.typed << "'");
    Bodies b;
    b.p.selectedCurve = c.mode;
    b.p.hueCurves[size_t(c.mode)] = {{0.5, 0.5}};
    b.p.selectedPoint = 0;
    // The rectangle is where the field should appear. The recording editValue ignores it, so later
    // calls can pass an empty one.
    b.p.hslFire(c.input ? "h.input" : "h.output", {10, 20, 52, 20});
    ASSERT_TRUE(b.fieldDone);
    b.fieldDone(c.typed);
    EXPECT_NEAR(b.p.hueCurves[size_t(c.mode)][0].x, c.x, 1e-12);
    EXPECT_NEAR(b.p.hueCurves[size_t(c.mode)][0].y, c.y, 1e-12);
    const bool changed = c.x != 0.5 || c.y != 0.5;
    // A text that changes nothing sends no write at all, so it leaves no empty undo step.
    EXPECT_EQ(b.curves.size(), changed ? 2u : 0u);
    if (changed) {
      EXPECT_EQ(b.calls.back(), "redraw");
    }
  }
  // The fields show the point in the mode's units.
  Bodies b;
  b.p.hueCurves[0] = {{0.25, 0.75}};
  b.p.selectedPoint = 0;
  // The way back from the typed conversions: 0.25 of 360 degrees is 90, and (0.75 - 0.5) * 180 is
  // 45.
  EXPECT_EQ(b.p.hslInputText(), "90.00");
  EXPECT_EQ(b.p.hslOutputText(), "45.00");
  b.p.hslFire("h.output", {});
  EXPECT_EQ(b.fieldText, "45.00");
  // The mode is set directly here, so selectedPoint is still 0 while the new curve has no points.
  // The text has to check the index against the current curve.
  b.p.selectedCurve = 3;
  EXPECT_EQ(b.p.hslInputText(), "") << "the selection belonged to another mode";
  // A completion after the selection went does nothing; without a selection no field opens.
  b.p.selectedCurve = 0;
  // The completion looks at the selection when it runs, not when the field was opened, because the
  // point may go while the user is typing.
  auto done = b.fieldDone;
  b.p.selectedPoint = -1;
  done("10");
  EXPECT_DOUBLE_EQ(b.p.hueCurves[0][0].y, 0.75);
  b.fieldDone = nullptr;
  b.p.hslFire("h.input", {});
  EXPECT_FALSE(b.fieldDone);
}

// Follows the HSL controls by their ids, from the number at the end of an id to the curves and the
// list that is sent.
TEST(PaletteBodies, ModesDotsAndResets) {
  Bodies b;
  struct ModeCase {
    const char* id;
    int mode;
  };
  b.p.hueCurves[0] = {{0.5, 0.8}};
  b.p.selectedPoint = 0;
  // Mode numbers outside 0 to 5 are brought to the nearest end: 9 selects 5 and -1 selects 0.
  for (const ModeCase& c :
       std::vector<ModeCase>{{"h.mode.0", 0}, {"h.mode.9", 5}, {"h.mode.-1", 0}, {"h.mode.3", 3}}) {
    b.p.hslFire(c.id, {});
    EXPECT_EQ(b.p.selectedCurve, c.mode) << c.id;
  }
  EXPECT_EQ(b.p.selectedPoint, -1) << "a mode change drops the selection";
  EXPECT_EQ(b.p.hueCurves[0].size(), 1u) << "and keeps the curves";

  struct DotCase {
    int mode;
    const char* id;
    double x;
  };
  // In the hue modes dot n lies at n * 60 degrees, so dot 3 is at 180 / 360 = 0.5. Mode 3 has only
  // two dots, set slightly inside the ends at 0.02 and 0.98. Firing a dot adds a neutral point
  // there, selects it and commits.
  for (const DotCase& c : std::vector<DotCase>{
           {0, "h.dot.3", 0.5}, {2, "h.dot.5", 300.0 / 360}, {3, "h.dot.1", 0.98}, {3, "h.dot.0", 0.02}}) {
    SCOPED_TRACE(c.id);
    Bodies d;
    d.p.selectedCurve = c.mode;
    d.p.hslFire(c.id, {});
    ASSERT_EQ(d.p.hueCurves[size_t(c.mode)].size(), 1u);
    EXPECT_DOUBLE_EQ(d.p.hueCurves[size_t(c.mode)][0].x, c.x);
    EXPECT_DOUBLE_EQ(d.p.hueCurves[size_t(c.mode)][0].y, 0.5);
    EXPECT_EQ(d.p.selectedPoint, 0);
    ASSERT_EQ(d.curves.size(), 2u);
    EXPECT_TRUE(d.curves[1].final);
  }
  // The nodes: dots by mode, fields and delete only with a selection, reset-all off when flat.
  auto ids = [&](Bodies& x) {
    std::vector<std::string> out;
    for (const PaletteControl& c : x.p.controls(1)) out.push_back(c.id + (c.enabled ? "" : "-"));
    return out;
  };
  Bodies n;
  n.p.selectedCurve = 3;
  // A point this close to 0.5 counts as flat, so there is nothing to reset. With 0.51 below, reset
  // all becomes enabled.
  n.p.hueCurves[4] = {{0.4, 0.5004}};
  EXPECT_EQ(ids(n),
            (std::vector<std::string>{"close.hsl", "h.mode.0", "h.mode.1", "h.mode.2", "h.mode.3", "h.mode.4",
                                      "h.mode.5", "h.expand", "h.reset", "h.more", "h.eyedropper", "h.dot.0",
                                      "h.dot.1", "h.input-", "h.output-", "h.delete-", "h.resetAll-"}));
  // Mode 4 has no dots, and with a point selected the last four controls all lose their minus.
  n.p.selectedCurve = 4;
  n.p.selectedPoint = 0;
  n.p.hueCurves[4][0].y = 0.51;
  const std::vector<std::string> four = ids(n);
  EXPECT_EQ(std::vector<std::string>(four.end() - 4, four.end()),
            (std::vector<std::string>{"h.input", "h.output", "h.delete", "h.resetAll"}));
  EXPECT_EQ(
      std::count_if(four.begin(), four.end(), [](const std::string& s) { return s.rfind("h.dot.", 0) == 0; }),
      0);

  // "h.delete", "h.reset", the menu's and the button's reset all.
  Bodies r;
  r.p.hueCurves[0] = {{0.1, 0.6}, {0.5, 0.2}};
  r.p.hueCurves[5] = {{0.5, 0.9}};
  r.p.selectedPoint = 0;
  r.p.hslFire("h.delete", {});
  EXPECT_EQ(r.p.hueCurves[0].size(), 1u);
  // The point at (0.1, 0.6) is gone. What remains is one point in curve 0, four zero counts, and
  // the one point of curve 5, which is sent although another curve is shown.
  EXPECT_EQ(r.curves.back().numbers, (std::vector<double>{1, 0.5, 0.2, 0, 0, 0, 0, 1, 0.5, 0.9}));
  r.p.hslFire("h.delete", {});
  EXPECT_EQ(r.p.hueCurves[0].size(), 1u) << "nothing selected";
  r.p.hslFire("h.reset", {});
  EXPECT_TRUE(r.p.hueCurves[0].empty());
  // Reset clears only the curve of the current mode; reset all takes the other curves too.
  EXPECT_EQ(r.p.hueCurves[5].size(), 1u);
  std::vector<std::vector<PMMenuItem>> menus;
  std::vector<NUIPoint> at;
  std::string answer;
  // Stands in for the modal menu: it records the items and the position and returns the id the
  // test has chosen.
  r.p.runMenu = [&](const std::vector<PMMenuItem>& items, NUIPoint p) {
    menus.push_back(items);
    at.push_back(p);
    return answer;
  };
  const size_t before = r.curves.size();
  r.p.hslFire("h.more", {100, 50, 16, 16});
  ASSERT_EQ(menus.size(), 1u);
  ASSERT_EQ(menus[0].size(), 1u);
  EXPECT_EQ(menus[0][0].title, "Reset All Curves");
  EXPECT_EQ(menus[0][0].id, "resetAll");
  EXPECT_DOUBLE_EQ(at[0].x, 100);
  // The menu opens two points below the button: 50 + 16 + 2 = 68.
  EXPECT_DOUBLE_EQ(at[0].y, 68);
  EXPECT_EQ(r.curves.size(), before) << "dismissed";
  answer = "resetAll";
  r.p.hslFire("h.more", {100, 50, 16, 16});
  EXPECT_TRUE(r.p.hueCurves[5].empty());
  EXPECT_TRUE(r.curves.back().final);
  EXPECT_TRUE(r.curves.back().numbers.empty()) << "all curves empty: an empty list";

  Bodies a;
  a.p.hueCurves[1] = {{0.5, 0.9}};
  // Pressed through the pointer although the changed curve belongs to mode 1 and mode 0 is shown:
  // the button is enabled by a point off neutral in any curve.
  a.press(1, "h.resetAll");
  ASSERT_EQ(a.curves.size(), 2u);
  EXPECT_TRUE(a.curves[1].numbers.empty());
  EXPECT_TRUE(a.curves[1].final);
  a.press(1, "h.expand");
  a.press(1, "h.eyedropper");
  EXPECT_EQ(std::vector<std::string>(a.calls.end() - 2, a.calls.end()),
            (std::vector<std::string>{"notice Expand (not available yet)",
                                      "notice Pick from the image (not available yet)"}));
}

// The image is 256 by 64 pixels of four bytes, 65536 in all. Column / 255 is the share of the
// colour circle, so 85 is 120 degrees, green, and 170 is 240 degrees, blue. The grey version rises
// from dark at the left to light at the right, and both get darker towards the bottom.
TEST(PaletteBodies, HslBackgroundPixels) {
  const std::vector<unsigned char> hue = pm::editor::detail::hslBackgroundPixels(true);
  const std::vector<unsigned char> grey = pm::editor::detail::hslBackgroundPixels(false);
  ASSERT_EQ(hue.size(), 65536u);
  ASSERT_EQ(grey.size(), 65536u);
  auto px = [](const std::vector<unsigned char>& v, int c, int r) {
    const size_t i = (size_t(r) * 256 + size_t(c)) * 4;
    return std::vector<int>{v[i], v[i + 1], v[i + 2], v[i + 3]};
  };
  EXPECT_EQ(px(hue, 0, 0), (std::vector<int>{199, 35, 35, 255}));
  EXPECT_EQ(px(hue, 0, 63), (std::vector<int>{56, 10, 10, 255}));
  EXPECT_EQ(px(hue, 85, 0), (std::vector<int>{35, 199, 35, 255}));
  EXPECT_EQ(px(hue, 170, 0), (std::vector<int>{35, 35, 199, 255}));
  EXPECT_EQ(px(grey, 255, 0), (std::vector<int>{217, 217, 217, 255}));
  EXPECT_EQ(px(grey, 0, 0), (std::vector<int>{8, 8, 8, 255}));
  EXPECT_LT(px(grey, 255, 63)[0], 217 * 0.8);
  // Each fourth byte is alpha, and the whole image has to be opaque.
  for (size_t i = 3; i < hue.size(); i += 4) ASSERT_EQ(hue[i], 255);
}

// The backgrounds live in the context's image store under fixed keys and are built when first
// drawn. Counting the backend's textures shows that switching modes uses them again rather than
// uploading new ones.
TEST(PaletteBodies, HslBackgroundsAreMadeOncePerStore) {
  pm::stage::installPlatform();
  auto* rec = new vg::RecordingBackend;
  pme::EdCtx ctx;
  NVGcontext* vg = nvgCreateWithBackend(rec);
  Bodies b;
  // Draws one whole frame, since the store can only create an image while a context is set.
  auto frame = [&] {
    ctx.beginFrame(vg, 1600, 1000, 1, 0);
    b.p.drawHsl(ctx);
    std::vector<std::string> evicted;
    ctx.endFrame(evicted);
  };
  frame();
  EXPECT_EQ(ctx.images.entries.count(pm::editor::detail::kHslHueBackground), 1u);
  EXPECT_EQ(ctx.images.entries.count(pm::editor::detail::kHslGreyBackground), 0u);
  // Measured after the first frame, so that the later difference counts the grey background alone.
  const size_t textures = rec->textures.size();
  // Indexing entries would insert a missing key, so this relies on the count check above having
  // found it.
  const int hueImage = ctx.images.entries[pm::editor::detail::kHslHueBackground].image;
  b.p.selectedCurve = 3;
  frame();
  EXPECT_EQ(ctx.images.entries.count(pm::editor::detail::kHslGreyBackground), 1u);
  EXPECT_EQ(rec->textures.size(), textures + 1);
  b.p.selectedCurve = 0;
  frame();
  // Mode 5 uses the grey background like mode 3, which is why the frame after the cleared store
  // looks for the grey key.
  b.p.selectedCurve = 5;
  frame();
  EXPECT_EQ(rec->textures.size(), textures + 1) << "switching back makes nothing";
  EXPECT_EQ(ctx.images.entries[pm::editor::detail::kHslHueBackground].image, hueImage);
  // A cleared store makes them again on the next frame.
  ctx.images.clear(vg);
  frame();
  EXPECT_EQ(ctx.images.entries.count(pm::editor::detail::kHslGreyBackground), 1u);
  // The images belong to the context, so the store gives them back before nvgDelete, and the
  // pointer in ctx is dropped before its target goes.
  ctx.images.clear(vg);
  ctx.vg = nullptr;
  nvgDelete(vg);
}

// Drawing reads the develop's curves unless a drag is on. The selection is an index into the old
// points, so it is kept only if the curves come back the same.
TEST(PaletteBodies, HslFollowsTheDevelopUnlessEditing) {
  Bodies b;
  pme::EdCtx ctx;
  // A shortened list: one point for curve 0 and no counts for the other five, which read as empty.
  b.storedCurves = {1, 0.3, 0.8};
  b.p.selectedPoint = 0;
  b.p.drawHsl(ctx);
  ASSERT_EQ(b.p.hueCurves[0].size(), 1u);
  EXPECT_EQ(b.p.selectedPoint, -1) << "a changed curve drops the selection";
  b.p.selectedPoint = 0;
  b.p.drawHsl(ctx);
  EXPECT_EQ(b.p.selectedPoint, 0) << "the same curves keep it";
  b.p.curveDragging = true;
  // The develop loses its curves while a drag is on; the point has to stay until curveDragging is
  // off again.
  b.storedCurves = {};
  b.p.drawHsl(ctx);
  EXPECT_EQ(b.p.hueCurves[0].size(), 1u);
  b.p.curveDragging = false;
  b.p.drawHsl(ctx);
  EXPECT_TRUE(b.p.hueCurves[0].empty());
}

// Negative Development: the slider's pointer x for a brightness.
float sliderX(const Bodies& b, double v) {
  const nui::Rect s = pm::editor::detail::negativeLayout(b.body(2)).slider;
  return s.x + 6 + float((v + 100) / 200) * (s.w - 12);
}

TEST(PaletteBodies, BrightnessDragSendsIntegerStepsThenOneCommit) {
  Bodies b;
  // The fields in order are on, positive, brightness, ready, busy and status. The slider needs
  // ready true and busy false.
  b.snapshot = {true, false, 0, true, false, ""};
  const nui::Rect s = pm::editor::detail::negativeLayout(b.body(2)).slider;
  const float y = s.y - 1.5f; // within the two points above the slider
  b.p.mouseDown(sliderX(b, 10), y, 1);
  EXPECT_EQ(b.p.mode, 7);
  // Only a change of the rounded value is sent: 10.2 and 10.4 stay 10, 39.8 stays 40 and 25.3 is
  // 25. The moves are 30 points lower than the press, as height plays no part once the drag has
  // begun.
  for (double v : {10.2, 10.4, 25.0, 40.0, 39.8, 25.3, 10.0}) b.p.mouseDragged(sliderX(b, v), y + 30);
  b.p.mouseUp(sliderX(b, 10), y);
  EXPECT_EQ(b.brightness, (std::vector<std::pair<double, bool>>{
                              {10, false}, {25, false}, {40, false}, {25, false}, {10, false}, {10, true}}));
  EXPECT_FALSE(b.p.negativePending);
  // Beyond the ends the value stops at ±100.
  b.brightness.clear();
  // Ends 500 points left of the slider, far past the value range.
  b.drag(sliderX(b, 0), s.y + 4, s.x - 500, s.y + 4);
  EXPECT_EQ(b.brightness.back(), (std::pair<double, bool>{-100, true}));
  // Three points above the slider is off it.
  b.brightness.clear();
  b.p.mouseDown(sliderX(b, 50), s.y - 3, 1);
  EXPECT_EQ(b.p.mode, 0);
  EXPECT_TRUE(b.brightness.empty());
}

// This reset differs from the wheels' double click: it sends the commit alone, without a live
// write. At 0 already it sends nothing, and neither does a palette that is measuring or not yet
// measured.
TEST(PaletteBodies, BrightnessDoubleClickAndDeadPalette) {
  // Taken from a temporary Bodies, which is valid for the later ones because they open at the same
  // corner.
  const nui::Rect label = [] {
    Bodies b;
    return pm::editor::detail::negativeLayout(b.body(2)).brightnessLabel;
  }();
  struct Case {
    const char* name;
    pm::editor::detail::NegativeSnapshot snap;
    std::vector<std::pair<double, bool>> expect;
  };
  const std::vector<Case> cases = {
      {"reset", {true, false, 35, true, false, ""}, {{0, true}}},
      {"already 0", {true, false, 0, true, false, ""}, {}},
      {"measuring", {true, false, 35, true, true, ""}, {}},
      {"not measured", {true, false, 35, false, false, ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bodies b;
    b.snapshot = c.snap;
    // The press counts as handled even when the palette is dead, so it does not pass through to
    // what lies below.
    EXPECT_TRUE(b.p.mouseDown(label.x + 10, label.y + 10, 2));
    b.p.mouseUp(label.x + 10, label.y + 10);
    EXPECT_EQ(b.brightness, c.expect);
    // A dead palette's slider does not react either.
    b.brightness.clear();
    b.p.mouseDown(sliderX(b, 50), label.y + 10, 1);
    // Mode 7, the slider drag, starts only with a measured film base and no measurement running.
    EXPECT_EQ(b.p.mode, c.snap.ready && !c.snap.busy ? 7 : 0);
    b.p.mouseUp(sliderX(b, 50), label.y + 10);
  }
}

// Each press sends the opposite of what the snapshot says and then asks for a redraw. The palette
// keeps no state of its own here: the recorded callbacks leave the snapshot alone, so the test
// sets it anew for the other direction.
TEST(PaletteBodies, NegativeCheckboxesAndTheirNodes) {
  Bodies b;
  b.snapshot = {true, false, 0, true, false, ""};
  b.press(2, "n.enabled");
  b.press(2, "n.positive");
  EXPECT_EQ(b.calls, (std::vector<std::string>{"disable", "redraw", "positive", "redraw"}));
  // Not ready, yet both checkboxes work: only a running measurement disables them, unlike the
  // slider.
  b.snapshot = {false, true, 0, false, false, ""};
  b.calls.clear();
  b.press(2, "n.enabled");
  b.press(2, "n.positive");
  EXPECT_EQ(b.calls, (std::vector<std::string>{"enable", "redraw", "negative", "redraw"}));
  // While measuring the nodes are disabled and pressing them does nothing.
  b.snapshot = {true, false, 0, false, true, ""};
  b.calls.clear();
  EXPECT_FALSE(b.enabled(2, "n.enabled"));
  EXPECT_FALSE(b.enabled(2, "n.positive"));
  b.press(2, "n.enabled");
  b.press(2, "n.positive");
  EXPECT_TRUE(b.calls.empty());
  // Without a snapshot callback the palette reads all off.
  Bodies none;
  // With on read as off, the press asks to enable.
  none.p.negative = nullptr;
  none.press(2, "n.enabled");
  EXPECT_EQ(none.calls, (std::vector<std::string>{"enable", "redraw"}));
}

// The sign is always written, and 0 counts as positive.
TEST(PaletteBodies, NegativeValueText) {
  struct Case {
    double v;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{5, "+5"}, {-12, "-12"}, {0, "+0"}, {100, "+100"}, {-100, "-100"}})
    EXPECT_EQ(pm::editor::detail::negativeValueText(c.v), c.text);
}

TEST(PaletteBodies, MeasuringAsksForFrames) {
  pm::stage::installPlatform();
  auto* rec = new vg::RecordingBackend;
  NVGcontext* vg = nvgCreateWithBackend(rec);
  pme::EdCtx ctx;
  Bodies b;
  // The idle state comes first, so an animating flag set by the busy frame cannot reach the idle
  // check.
  for (bool busy : {false, true}) {
    b.snapshot = {true, false, 0, !busy, busy, busy ? "" : "Film base measured"};
    ctx.beginFrame(vg, 1600, 1000, 1, 0);
    b.p.drawNegative(ctx);
    EXPECT_EQ(ctx.animating, busy);
    std::vector<std::string> evicted;
    ctx.endFrame(evicted);
  }
  ctx.vg = nullptr;
  nvgDelete(vg);
}

} // namespace palette_bodies_test
