// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's spot tool on a 3:2 photo: what a click, a paint stroke and a drag of a spot or its
// source commit, which spot a press takes, the keys, the re-reading of the host's text, the press
// by id, the right click's panel, the control nodes; the visualisation's requests and hand-over;
// and the Metadata tab's lines.
#include "editor/panels/control_ids.h"
#include "editor/panels/mask_tool.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/photo_info.h"
#include "editor/panels/spot_tool.h"
#include "editor/panels/viewer.h"
#include "editor/spot_list_json.h"
#include "foundation/compat/ns_defaults.h"
#include "panels_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace spot_tool_test {

using panels_test::Context;
using panels_test::RecordingHost;
using pm::develop::JWSpot;
namespace {

// Passed as the modifiers of a key press, to check that the tool leaves "a" alone when this bit is
// set.
constexpr uint64_t kAlt = 0x80000;
const std::string kBackspace = "\x7f";
const std::string kDelete = "\xef\x9c\xa8"; // U+F728

// Builds a one-point spot. The tests also call pme::spotAt, which is the hit test and always
// carries its namespace; the unqualified name with plain numbers is this helper.
JWSpot spotAt(double x, double y, double size = 0.02) {
  JWSpot s;
  // Points are a flat list of x, y pairs in fractions of the photo, so the number of points is
  // half the size of the vector.
  s.points = {x, y};
  s.size = size;
  return s;
}

// The source is stored as an offset from the spot and not as a position: a spot at (0.4, 0.5) with
// (0.2, -0.1) reads from (0.6, 0.4). The spot is taken by value, so the caller's one keeps its
// state.
JWSpot withSource(JWSpot s, double dx, double dy) {
  s.hasSource = true;
  s.sourceX = dx;
  s.sourceY = dy;
  return s;
}

// The preferences outlive a single Tool, so a value left by one case would change the next.
// Storing an empty value stands for an absent key, which the cases on defaults rely on.
void clearPreferences() {
  for (const char* key : {"JWRawMaskBrushSize", "JWRawMaskBrushFeather", "VXNanoMockSpotOpacity",
                          "VXNanoMockSpotMode", "VXNanoMockSpotsThreshold"})
    ns::defaults::setObjectForKey(ns::Any(), key);
}

// Records what the tool asks of its host and applies none of it. A committed list therefore
// reaches the snapshot only when a test passes it back through setHostSpots, which lets the tests
// look at the state between the two steps.
struct SpotHost : RecordingHost {
  std::vector<std::vector<std::string>> spotSets; // (spots text, layer, undo name)
  struct Panel {
    std::string layer;
    int64_t spot;
    nui::Rect rect;
  };
  std::vector<Panel> panels;
  struct Request {
    std::string key;
    int64_t threshold;
    CGRect region;
    double aspect;
  };
  std::vector<Request> requests;
  std::vector<bool> switches;
  void editorMaskSetSpots_layer_undoName(const std::string& spots, const std::string& layer,
                                         const std::string& name) override {
    spotSets.push_back({spots, layer, name});
  }
  void editorSpotPanel_spot_rect(const std::string& layer, int64_t spot, nui::Rect rect) override {
    panels.push_back({layer, spot, rect});
  }
  void editorSpotVisualize_threshold_region_aspect(const std::string& key, int64_t threshold, CGRect region,
                                                   double aspect) override {
    requests.push_back({key, threshold, region, aspect});
  }
  void editorSpotVisualizeChanged_on(bool on) override { switches.push_back(on); }
  // Parses the text of the latest commit, so the checks also cover the written form of the list.
  // Without a commit the result is empty.
  std::vector<JWSpot> lastSpots() const {
    std::vector<JWSpot> out;
    if (!spotSets.empty()) pm::editor::readSpotList(spotSets.back()[0], out);
    return out;
  }
};

// A 6000 × 4000 photo in a 1200 × 800 viewer with the spot layer "S" selected beside a mask row.
struct Tool {
  // Declared before the context, which is constructed with its address; members are initialised in
  // this order and destroyed in the reverse one.
  SpotHost host;
  Context c{&host};
  explicit Tool(const std::vector<JWSpot>& spots = {}) {
    // Clears the preferences at construction, so a test has to store its own values after creating
    // the Tool; values stored earlier would be lost.
    clearPreferences();
    c.snapshot->fileName = "a.jpg";
    c.snapshot->imageLongSide = 6000;
    c.snapshot->masksAvailable = true;
    PMEditorMaskRow row;
    row.id = "S";
    row.hasSpots = true;
    row.spots = pm::editor::writeSpotList(spots);
    PMEditorMaskRow mask;
    mask.id = "M";
    c.snapshot->maskRows = {row, mask};
    c.snapshot->selectedMaskId = "S";
    c.commit();
    (*c).scale = 1;
    (*c).time = 100;
    c.panels().viewer = {0, 0, 1200, 800};
    pme::setViewerImageSize(*c, 6000, 4000);
    // Reads the committed row's text into the live copy, so that a test can press or select a spot
    // without drawing a frame first.
    pme::spotToolSync(*c);
  }
  ~Tool() { clearPreferences(); }
  pme::MaskUI& ui() { return pme::maskUI(*c); }
  pme::ViewerMapping mapping() { return pme::viewerMapping(*c); }
  // Turns a position in fractions of the photo into viewer pixels. The result is in floats, which
  // is why positions that went through a gesture are compared with a tolerance of 1e-4.
  std::pair<float, float> at(double u, double v) { return mapping().toScreen(float(u), float(v)); }
  void setHostSpots(const std::string& text) {
    // Replaces the snapshot with a changed copy instead of editing it in place, so whoever still
    // holds the previous one keeps seeing the old text.
    c.snapshot = std::make_shared<PMEditorSnapshot>(*c.snapshot);
    c.snapshot->maskRows[0].spots = text;
    c.commit();
  }
  void select(const std::string& id) {
    c.snapshot = std::make_shared<PMEditorSnapshot>(*c.snapshot);
    c.snapshot->selectedMaskId = id;
    c.commit();
  }
  // A press, drags to each point and a release; true when the press was taken.
  bool gesture(std::pair<float, float> from, const std::vector<std::pair<float, float>>& to = {}) {
    // Calls the tool's mouse functions directly, without the viewer's own event handling in
    // between. A refused press ends here, so no drag or release reaches the tool without a
    // gesture.
    const bool taken = pme::spotToolMouseDown(*c, from.first, from.second);
    if (!taken) return false;
    EXPECT_EQ((*c).pressedId, "spottool");
    for (const auto& [x, y] : to) pme::spotToolMouseDragged(*c, x, y);
    // The release comes before pressedId is cleared. Clearing it by hand lets a second gesture on
    // the same Tool start without the first one's press.
    pme::spotToolMouseUp(*c);
    (*c).pressedId.clear();
    return true;
  }
  // A frame of the viewer's spot drawing (no renderer: the state, requests and nodes only).
  void frame(double dt = 0) {
    (*c).time += dt;
    (*c).nodes.clear();
    // Time moves on by dt first, because the spacing of visualisation requests is measured on it.
    // The nodes are emptied so that node() finds only what this frame added.
    pme::drawSpots(*c);
  }
  const nui::Node* node(const std::string& id) {
    // The pointer refers into the context's node list, so it must not be used after the next
    // frame(), which clears that list.
    for (const nui::Node& n : (*c).nodes)
      if (n.id == id) return &n;
    return nullptr;
  }
};

// Each axis is scaled before the distance is taken: on a 3:2 photo equal fractions across and down
// are not equal lengths.
double longSideDistance(const pme::ViewerMapping& m, double u0, double v0, double u1, double v1) {
  return std::hypot((u1 - u0) * m.ax, (v1 - v0) * m.ay);
}

} // namespace

// The press at (0.3, 0.4) is far from the existing spot at (0.8, 0.8), so it adds one. The new
// spot goes to the end of the list and becomes the selected one, index 1. Stored modes are limited
// to 0 to 2, so 7 gives 2 and -3 gives 0, and a size preference of 40 gives 40 * 0.0015 = 0.06.
TEST(SpotTool, AClickAddsASpotWithTheStoredModeSizeFeatherAndOpacity) {
  struct Case {
    const char* mode; // the stored mode preference, null when absent
    int32_t want;
  } cases[] = {{nullptr, 0}, {"7", 2}, {"1", 1}, {"-3", 0}};
  for (const Case& k : cases) {
    Tool t({spotAt(0.8, 0.8)});
    if (k.mode) ns::defaults::setDoubleForKey(std::atof(k.mode), "VXNanoMockSpotMode");
    ns::defaults::setDoubleForKey(40, "JWRawMaskBrushSize");
    ns::defaults::setDoubleForKey(30, "JWRawMaskBrushFeather");
    // Set after the Tool exists, since its constructor clears the preferences.
    ns::defaults::setDoubleForKey(0, "VXNanoMockSpotOpacity"); // below the range: 1
    ASSERT_TRUE(t.gesture(t.at(0.3, 0.4)));
    ASSERT_EQ(t.host.spotSets.size(), 1u) << (k.mode ? k.mode : "absent");
    EXPECT_EQ(t.host.spotSets[0][1], "S");
    EXPECT_EQ(t.host.spotSets[0][2], "Add Spot");
    const std::vector<JWSpot> sent = t.host.lastSpots();
    ASSERT_EQ(sent.size(), 2u);
    const JWSpot& s = sent[1];
    EXPECT_EQ(s.mode, k.want) << (k.mode ? k.mode : "absent");
    ASSERT_EQ(s.points.size(), 2u); // a click without movement: one point
    EXPECT_NEAR(s.points[0], 0.3, 1e-4);
    EXPECT_NEAR(s.points[1], 0.4, 1e-4);
    EXPECT_NEAR(s.size, 40 * 0.0015, 1e-6);
    EXPECT_DOUBLE_EQ(s.feather, 30);
    EXPECT_DOUBLE_EQ(s.opacity, 1);
    EXPECT_FALSE(s.hasSource);
    EXPECT_EQ(t.ui().selectedSpot, 1);
    EXPECT_EQ(t.ui().spotGesture, 0);
  }
}

TEST(SpotTool, PaintedPointsLieAQuarterOfTheSizeApart) {
  Tool t;
  const pme::ViewerMapping m = t.mapping();
  const double size = pme::defaultSpotSize();
  // Steps of a tenth of the size along a diagonal: one point in every three steps or so.
  std::vector<std::pair<float, float>> path;
  // Dividing by the axis scales cancels the scaling in longSideDistance, so a step is hypot(0.1,
  // 0.02) = 0.102 of the size. Two steps make 0.204, too little for a quarter; three make 0.306.
  // Forty steps thus give 13 points after the first, 14 in all, within the bounds checked below.
  for (int i = 1; i <= 40; ++i)
    path.push_back(t.at(0.2 + 0.1 * size * i / m.ax, 0.3 + 0.02 * size * i / m.ay));
  ASSERT_TRUE(t.gesture(t.at(0.2, 0.3), path));
  ASSERT_EQ(t.host.spotSets.size(), 1u);
  const std::vector<JWSpot> sent = t.host.lastSpots();
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<double>& p = sent[0].points;
  ASSERT_GE(p.size() / 2, 10u);
  EXPECT_LE(p.size() / 2, 15u); // 40 tenths of the size: at most 16 quarters
  for (size_t i = 2; i + 1 < p.size(); i += 2) {
    const double d = longSideDistance(m, p[i - 2], p[i - 1], p[i], p[i + 1]);
    EXPECT_GE(d, 0.25 * size - 1e-6) << i / 2;
    // A point is taken at the first step that reaches the spacing, so a gap can exceed a quarter
    // by less than one step; 0.11 leaves a little room over the step of 0.102.
    EXPECT_LT(d, 0.25 * size + 0.11 * size) << i / 2; // no step skipped past the spacing
  }
}

TEST(SpotTool, TheSourceMovesAloneTheBodyTakesItsSourceAlong) {
  // The source lies at (0.4 + 0.2, 0.5 - 0.1) = (0.6, 0.4), which is where the first press goes.
  const JWSpot first = withSource(spotAt(0.4, 0.5), 0.2, -0.1);
  Tool t({first});
  // Selected by hand first, because only the selected spot's source can be grabbed.
  t.ui().selectedSpot = 0;
  // The source of the selected spot: only the offset moves.
  ASSERT_TRUE(t.gesture(t.at(0.6, 0.4), {t.at(0.62, 0.41), t.at(0.65, 0.45)}));
  // Two drags and a release make one commit, so the whole movement is a single undo step. The
  // offset ends at (0.65 - 0.4, 0.45 - 0.5) = (0.25, -0.05).
  ASSERT_EQ(t.host.spotSets.size(), 1u);
  EXPECT_EQ(t.host.spotSets[0][2], "Move Spot Source");
  std::vector<JWSpot> sent = t.host.lastSpots();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NEAR(sent[0].points[0], 0.4, 1e-4);
  EXPECT_NEAR(sent[0].points[1], 0.5, 1e-4);
  EXPECT_NEAR(sent[0].sourceX, 0.25, 1e-4);
  EXPECT_NEAR(sent[0].sourceY, -0.05, 1e-4);
  // The live copy showed the move while it happened.
  EXPECT_NEAR(t.ui().spots[0].sourceX, 0.25, 1e-4);

  // The host takes the list; the selection stays. The body: every point moves, the offset stays.
  t.setHostSpots(t.host.spotSets[0][0]);
  pme::spotToolSync(*t.c);
  EXPECT_EQ(t.ui().selectedSpot, 0);
  ASSERT_TRUE(t.gesture(t.at(0.4, 0.5), {t.at(0.43, 0.52)}));
  ASSERT_EQ(t.host.spotSets.size(), 2u);
  EXPECT_EQ(t.host.spotSets[1][2], "Move Spot");
  sent = t.host.lastSpots();
  EXPECT_NEAR(sent[0].points[0], 0.43, 1e-4);
  EXPECT_NEAR(sent[0].points[1], 0.52, 1e-4);
  EXPECT_NEAR(sent[0].sourceX, 0.25, 1e-4);
  EXPECT_NEAR(sent[0].sourceY, -0.05, 1e-4);
}

TEST(SpotTool, APressThatStaysWithinTwoPixelsOnlySelects) {
  Tool t({spotAt(0.3, 0.3), spotAt(0.7, 0.7)});
  const auto [x, y] = t.at(0.3, 0.3);
  // The drag is hypot(1.2, 1.2) = 1.7 pixels long, under the limit of two. The spot gets selected
  // but stays where it is, and no undo step is made.
  ASSERT_TRUE(t.gesture({x, y}, {{x + 1.2f, y + 1.2f}}));
  EXPECT_TRUE(t.host.spotSets.empty());
  EXPECT_EQ(t.ui().selectedSpot, 0);
  EXPECT_NEAR(t.ui().spots[0].points[0], 0.3, 1e-6);
}

TEST(SpotTool, OverlapsPickTheSelectedElseTheHighest) {
  // Three spots around the same point; the press lies within reach of all of them.
  Tool t({spotAt(0.50, 0.5, 0.03), spotAt(0.505, 0.5, 0.03), spotAt(0.51, 0.5, 0.03)});
  const pme::ViewerMapping m = t.mapping();
  const auto [x, y] = t.at(0.505, 0.5);
  struct Case {
    int32_t selected, want;
  } cases[] = {{-1, 2}, {0, 0}, {1, 1}, {2, 2}};
  for (const Case& k : cases) {
    t.ui().selectedSpot = k.selected;
    const pme::SpotHit hit = pme::spotAt(*t.c, m, x, y);
    EXPECT_EQ(hit.index, k.want) << k.selected;
    EXPECT_FALSE(hit.source);
  }
  // The selected spot's source comes before another spot's body under it.
  Tool u({withSource(spotAt(0.2, 0.2), 0.3, 0.3), spotAt(0.5, 0.5)});
  u.ui().selectedSpot = 0;
  const auto [sx, sy] = u.at(0.5, 0.5);
  const pme::SpotHit hit = pme::spotAt(*u.c, u.mapping(), sx, sy);
  EXPECT_EQ(hit.index, 0);
  EXPECT_TRUE(hit.source);
  // Not selected: its source is not a handle.
  u.ui().selectedSpot = -1;
  EXPECT_EQ(pme::spotAt(*u.c, u.mapping(), sx, sy).index, 1);
  // A tiny spot is still reached 8 pixels away.
  Tool v({spotAt(0.5, 0.5, 0.0001)});
  const auto [tx, ty] = v.at(0.5, 0.5);
  // The reach never drops below 8 pixels, whatever the spot's size: 7.5 away is a hit and 8.5 is a
  // miss.
  EXPECT_EQ(pme::spotAt(*v.c, v.mapping(), tx + 7.5f, ty).index, 0);
  EXPECT_EQ(pme::spotAt(*v.c, v.mapping(), tx + 8.5f, ty).index, -1);
}

// The list is empty and the press is in the middle of the photo, so an active tool would take it
// and begin a new spot. Each case changes one condition that must make the tool refuse.
TEST(SpotTool, PressesTheToolDoesNotTake) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture; they get the Tool as
    // their argument.
    void (*arrange)(Tool&);
    bool rightClickTaken; // the space bar pans with the left button only
  } cases[] = {
      {"a mask row selected", [](Tool& t) { t.select("M"); }, false},
      {"no row selected", [](Tool& t) { t.select(""); }, false},
      {"crop page open", [](Tool& t) { t.c.panels().cropPageOpen = true; }, false},
      {"space held", [](Tool& t) { (*t.c).spaceHeld = true; }, true},
      {"read-only photo",
       [](Tool& t) {
         t.c.snapshot->editable = false;
         t.c.commit();
       },
       false},
      {"no masks",
       [](Tool& t) {
         t.c.snapshot->masksAvailable = false;
         t.c.commit();
       },
       false},
  };
  for (const Case& k : cases) {
    Tool t;
    k.arrange(t);
    const auto [x, y] = t.at(0.5, 0.5);
    EXPECT_FALSE(pme::spotToolMouseDown(*t.c, x, y)) << k.what;
    // Runs on the same Tool as the refused left press. A press that had been taken would also
    // block the right click, because a gesture would be in progress.
    EXPECT_EQ(pme::spotToolRightMouseDown(*t.c, x, y), k.rightClickTaken) << k.what;
    EXPECT_TRUE((*t.c).pressedId.empty()) << k.what;
  }
  Tool t;
  // The viewer ends at x = 1200, so 1300 is beyond its right edge.
  EXPECT_FALSE(pme::spotToolMouseDown(*t.c, 1300, 400)) << "outside the viewer";
  EXPECT_TRUE(t.host.spotSets.empty());
}

TEST(SpotTool, DeleteNeedsASelectedSpot) {
  for (const std::string& key : {kBackspace, kDelete}) {
    Tool t({spotAt(0.3, 0.3), spotAt(0.6, 0.6), spotAt(0.8, 0.2)});
    // Returning false leaves the key to other handlers when there is no spot to delete.
    EXPECT_FALSE(pme::spotToolKeyDown(*t.c, key, 0)) << "nothing selected";
    EXPECT_TRUE(t.host.spotSets.empty());
    t.ui().selectedSpot = 1;
    EXPECT_TRUE(pme::spotToolKeyDown(*t.c, key, 0));
    ASSERT_EQ(t.host.spotSets.size(), 1u);
    EXPECT_EQ(t.host.spotSets[0][2], "Delete Spot");
    const std::vector<JWSpot> left = t.host.lastSpots();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_DOUBLE_EQ(left[0].points[0], 0.3);
    EXPECT_DOUBLE_EQ(left[1].points[0], 0.8);
    // The selection is dropped instead of moving to the spot that takes over index 1, so a second
    // press of the key cannot delete a neighbour.
    EXPECT_EQ(t.ui().selectedSpot, -1);
  }
}

TEST(SpotTool, KeysOfTheToolAndThoseItLeaves) {
  Tool t({spotAt(0.3, 0.3)});
  // The size stays within 1 and 100: "]" takes 98 to 100 and "[" leaves 1 as it is. The key counts
  // as taken even when the limit stops it. Away from the limits, "[" takes 40 down by 6 to 34.
  ns::defaults::setDoubleForKey(98, "JWRawMaskBrushSize");
  EXPECT_TRUE(pme::spotToolKeyDown(*t.c, "]", 0));
  EXPECT_DOUBLE_EQ(ns::defaults::doubleForKey("JWRawMaskBrushSize"), 100);
  ns::defaults::setDoubleForKey(1, "JWRawMaskBrushSize");
  EXPECT_TRUE(pme::spotToolKeyDown(*t.c, "[", 0));
  EXPECT_DOUBLE_EQ(ns::defaults::doubleForKey("JWRawMaskBrushSize"), 1);
  ns::defaults::setDoubleForKey(40, "JWRawMaskBrushSize");
  EXPECT_TRUE(pme::spotToolKeyDown(*t.c, "[", 0));
  EXPECT_DOUBLE_EQ(ns::defaults::doubleForKey("JWRawMaskBrushSize"), 34);

  EXPECT_TRUE(pme::spotToolKeyDown(*t.c, "A", 0));
  EXPECT_TRUE(t.ui().spotVizOn);
  EXPECT_TRUE(pme::spotToolKeyDown(*t.c, "a", 0));
  EXPECT_FALSE(t.ui().spotVizOn);
  // The host hears of every switch, once each and in order. The refused keys that follow come
  // after this check.
  EXPECT_EQ(t.host.switches, (std::vector<bool>{true, false}));
  EXPECT_FALSE(pme::spotToolKeyDown(*t.c, "a", kAlt));
  EXPECT_FALSE(pme::spotToolKeyDown(*t.c, "ab", 0)) << "two characters";
  EXPECT_FALSE(pme::spotToolKeyDown(*t.c, "x", 0));
  t.select("M");
  EXPECT_FALSE(pme::spotToolKeyDown(*t.c, "A", 0)) << "the tool is not active";
  EXPECT_FALSE(pme::spotToolKeyDown(*t.c, "]", 0));
}

// The selection is an index, so it is carried over by position and limited to the new count: index
// 2 of three spots becomes 0 when one is left. If either text is empty there is nothing to carry
// over, and the result is -1.
TEST(SpotTool, AHostChangeKeepsTheSelectionUnlessATextIsEmpty) {
  const std::string three = pm::editor::writeSpotList({spotAt(0.1, 0.1), spotAt(0.2, 0.2), spotAt(0.3, 0.3)});
  const std::string one = pm::editor::writeSpotList({spotAt(0.5, 0.5)});
  struct Case {
    const char* what;
    std::string before, after;
    int32_t selected, want;
  } cases[] = {
      {"same count", three, pm::editor::writeSpotList({spotAt(0.1, 0.2), spotAt(0.2, 0.3), spotAt(0.3, 0.4)}),
       1, 1},
      {"fewer: the last", three, one, 2, 0},
      {"new text empty", three, "", 1, -1},
      {"old text empty", "", one, 0, -1},
  };
  for (const Case& k : cases) {
    Tool t;
    t.setHostSpots(k.before);
    // This sync makes the first text the current one before a spot is selected; without it the
    // second sync would compare the new text with the constructor's.
    pme::spotToolSync(*t.c);
    t.ui().selectedSpot = k.selected;
    t.setHostSpots(k.after);
    pme::spotToolSync(*t.c);
    EXPECT_EQ(t.ui().selectedSpot, k.want) << k.what;
    EXPECT_EQ(t.ui().spotsText, k.after) << k.what;
  }
  // During a gesture the host's text is not read.
  Tool t({spotAt(0.3, 0.3)});
  const auto [x, y] = t.at(0.3, 0.3);
  // The press alone opens the gesture. A list read now would replace the spots being dragged, so
  // the sync waits; the release without movement commits nothing, and the next sync takes the
  // host's spot at 0.5.
  ASSERT_TRUE(pme::spotToolMouseDown(*t.c, x, y));
  t.setHostSpots(one);
  pme::spotToolSync(*t.c);
  EXPECT_NEAR(t.ui().spots[0].points[0], 0.3, 1e-9);
  pme::spotToolMouseUp(*t.c);
  pme::spotToolSync(*t.c);
  EXPECT_NEAR(t.ui().spots[0].points[0], 0.5, 1e-9);
}

TEST(SpotTool, AnotherRowSwitchesTheVisualisationOff) {
  Tool t({spotAt(0.3, 0.3)});
  pme::setSpotVisualization(*t.c, true);
  t.frame();
  ASSERT_TRUE(t.ui().spotVizOn);
  t.select("M");
  // Nothing but the frame follows the change of row: drawing notices it, tells the host that the
  // visualisation is off, and empties the live copy along with the selection.
  t.frame();
  EXPECT_FALSE(t.ui().spotVizOn);
  EXPECT_EQ(t.host.switches, (std::vector<bool>{true, false}));
  EXPECT_TRUE(t.ui().spotsText.empty());
  EXPECT_EQ(t.ui().selectedSpot, -1);
}

// An id beginning with "spot#" counts as handled even if it selects nothing, as with index 12 of
// three spots, a negative index or a source. Ids of another form are returned as not handled, so
// other controls can claim them.
TEST(SpotTool, PressById) {
  Tool t({spotAt(0.1, 0.1), spotAt(0.2, 0.2), withSource(spotAt(0.3, 0.3), 0.1, 0)});
  struct Case {
    const char* id;
    bool handled;
    int32_t selected; // after the press, from -1
  } cases[] = {
      {"spot#1", true, 1},   {"spot#2", true, 2}, {"spot#12", true, -1}, {"spot#2.source", true, -1},
      {"spot#-1", true, -1}, {"spot", false, -1}, {"spots", false, -1},  {"mask.comp#0", false, -1},
  };
  for (const Case& k : cases) {
    t.ui().selectedSpot = -1;
    EXPECT_EQ(pme::pressSpotById(*t.c, k.id), k.handled) << k.id;
    EXPECT_EQ(t.ui().selectedSpot, k.selected) << k.id;
  }
  // Through the stage's press by id.
  t.ui().selectedSpot = -1;
  // The full id is the one the spot's control node carries, with the viewer's prefix in front.
  EXPECT_TRUE(pme::pressControlById(*t.c, "editor.viewer.spot#1", {}));
  EXPECT_EQ(t.ui().selectedSpot, 1);
  // Not active: handled, nothing selected.
  t.select("M");
  t.ui().selectedSpot = -1;
  EXPECT_TRUE(pme::pressSpotById(*t.c, "spot#0"));
  EXPECT_EQ(t.ui().selectedSpot, -1);
}

// A click on a spot gives a rectangle around the spot's centre, not around the pointer: the press
// at 0.31 yields 0.3. On empty ground the rectangle is centred on the pointer, takes the default
// size for a new spot, and the spot is -1.
TEST(SpotTool, TheRightClickOpensTheHostsPanelAtTheSpotOrThePointer) {
  Tool t({spotAt(0.3, 0.3, 0.05), spotAt(0.7, 0.7, 0.0001)});
  const pme::ViewerMapping m = t.mapping();
  struct Case {
    double u, v;
    int64_t spot;
    double cu, cv; // the rectangle's centre
    float half;
  } cases[] = {
      {0.31, 0.3, 0, 0.3, 0.3, 0.05f * m.s},
      {0.7, 0.7, 1, 0.7, 0.7, 4}, // a tiny spot: at least 4 pixels
      {0.5, 0.2, -1, 0.5, 0.2, std::max(pme::defaultSpotSize() * m.s, 4.0f)},
  };
  // One Tool serves every case, so the selection carries over. The last case thus also shows that
  // a right click on empty ground drops the spot selected before.
  for (const Case& k : cases) {
    t.host.panels.clear();
    const auto [x, y] = t.at(k.u, k.v);
    ASSERT_TRUE(pme::spotToolRightMouseDown(*t.c, x, y));
    ASSERT_EQ(t.host.panels.size(), 1u);
    const SpotHost::Panel& p = t.host.panels[0];
    EXPECT_EQ(p.layer, "S");
    EXPECT_EQ(p.spot, k.spot);
    EXPECT_EQ(t.ui().selectedSpot, int32_t(k.spot));
    const auto [cx, cy] = t.at(k.cu, k.cv);
    EXPECT_NEAR(p.rect.x + p.rect.w / 2, cx, 1e-3);
    EXPECT_NEAR(p.rect.y + p.rect.h / 2, cy, 1e-3);
    EXPECT_NEAR(p.rect.w, 2 * k.half, 1e-3);
    EXPECT_NEAR(p.rect.h, 2 * k.half, 1e-3);
    // The anchor keeps the pointer's own position, even where the rectangle is centred on a spot.
    EXPECT_FLOAT_EQ(t.ui().panelAnchor[0], x);
  }
  // Not during a gesture.
  const auto [x, y] = t.at(0.5, 0.5);
  // The left press leaves a gesture open, as no release follows; the right click must then be
  // refused.
  ASSERT_TRUE(pme::spotToolMouseDown(*t.c, x, y));
  EXPECT_FALSE(pme::spotToolRightMouseDown(*t.c, x, y));
}

TEST(SpotTool, WithoutAHostTheGesturesStillEnd) {
  Tool t;
  (*t.c).host = nullptr;
  ASSERT_TRUE(t.gesture(t.at(0.5, 0.5), {t.at(0.52, 0.5)}));
  EXPECT_EQ(t.ui().spotGesture, 0);
  const auto [x, y] = t.at(0.5, 0.5);
  EXPECT_TRUE(pme::spotToolRightMouseDown(*t.c, x, y));
}

TEST(SpotTool, ControlNodesOfTheSpots) {
  JWSpot clone = withSource(spotAt(0.3, 0.3, 0.05), 0.2, 0.1);
  clone.mode = 2;
  JWSpot empty;
  empty.size = 0.05;
  Tool t({spotAt(0.7, 0.7, 0.0001), clone});
  t.ui().spots.push_back(empty); // the list's writer drops it; the copy may still hold one
  // Only two words have a translation. "Remove" and "Move Spot Source" have none and are expected
  // unchanged.
  t.c.snapshot->strings = {{"Spot", "Fleck"}, {"Clone", "Klonen"}};
  t.c.commit();
  t.ui().selectedSpot = 1;
  t.frame();
  const pme::ViewerMapping m = t.mapping();
  const nui::Node* a = t.node("editor.viewer.spot#0");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role, nui::RoleButton);
  EXPECT_EQ(a->name, "Fleck 1"); // the word translated, the number added
  EXPECT_EQ(a->valueText, "Remove");
  EXPECT_FALSE(a->on);
  EXPECT_TRUE(a->enabled);
  const auto [ax, ay] = t.at(0.7, 0.7);
  // The node has the same minimum reach as the hit test: 8 pixels to each side of the centre, so
  // 16 wide, although the spot itself is far smaller.
  EXPECT_NEAR(a->rect.x, ax - 8, 1e-3); // at least 8 pixels each way
  EXPECT_NEAR(a->rect.w, 16, 1e-3);
  const nui::Node* b = t.node("editor.viewer.spot#1");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, "Fleck 2");
  EXPECT_EQ(b->valueText, "Klonen");
  EXPECT_TRUE(b->on);
  EXPECT_NEAR(b->rect.w, 2 * 0.05f * m.s, 1e-2);
  const nui::Node* src = t.node("editor.viewer.spot#1.source");
  ASSERT_TRUE(src);
  EXPECT_EQ(src->role, nui::RoleImage);
  EXPECT_EQ(src->name, "Move Spot Source");
  // The source node is centred on spot plus offset: (0.3 + 0.2, 0.3 + 0.1) = (0.5, 0.4).
  const auto [sx, sy] = t.at(0.5, 0.4);
  EXPECT_NEAR(src->rect.x + src->rect.w / 2, sx, 1e-2);
  EXPECT_NEAR(src->rect.y + src->rect.h / 2, sy, 1e-2);
  EXPECT_FALSE(t.node("editor.viewer.spot#0.source"));
  EXPECT_FALSE(t.node("editor.viewer.spot#2")) << "a spot without points";
  // A read-only photo: the nodes stay, disabled.
  t.c.snapshot->editable = false;
  t.c.commit();
  t.frame();
  ASSERT_TRUE(t.node("editor.viewer.spot#0"));
  EXPECT_FALSE(t.node("editor.viewer.spot#0")->enabled);
  // Another row: none.
  t.select("M");
  t.frame();
  EXPECT_FALSE(t.node("editor.viewer.spot#0"));
}

// ---- The visualisation: requests, hand-over and release (no renderer: the texture store's entries
// stand for delivered pictures).

namespace {

// Plays the part of a finished request: the entry appears in the store and the key leaves the set
// of requested images, so the next frame finds the picture ready.
void deliver(Tool& t, const std::string& key) {
  nui::ImageStore::Entry e;
  e.width = 64;
  e.height = 43;
  (*t.c).images.entries[key] = e;
  (*t.c).requestedImages.erase(key);
}

// As deliver(), but the key goes to the failed images and no entry is stored.
void fail(Tool& t, const std::string& key) {
  (*t.c).failedImages.insert(key);
  (*t.c).requestedImages.erase(key);
}

// Switches the visualisation on and draws a frame: the key of the one request sent, or "".
std::string switchOn(Tool& t) {
  // Meant for a fresh Tool, because it counts every request since construction. A wrong count is
  // reported with ADD_FAILURE, as gtest's ASSERT macros cannot be used in a function that returns
  // a value; callers check for the empty key instead.
  pme::setSpotVisualization(*t.c, true);
  t.frame();
  if (t.host.requests.size() != 1) {
    ADD_FAILURE() << t.host.requests.size() << " requests after switching on";
    return {};
  }
  return t.host.requests[0].key;
}

} // namespace

TEST(SpotVisualization, OneRequestInFlightAndTheLatestRevisionNext) {
  // The name of the current render stands for the revision: a new name makes the visualisation out
  // of date. Three renders lead to two requests, since the one for "render|2" is skipped while the
  // first is still running.
  Tool t({spotAt(0.3, 0.3)});
  (*t.c).photoImageName.current = "render|1";
  t.frame();
  EXPECT_TRUE(t.host.requests.empty()) << "off";
  const std::string first = switchOn(t);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, "spotviz|a.jpg|" + std::to_string(t.ui().spotVizGeneration));
  EXPECT_EQ(t.host.requests[0].threshold, 50);
  EXPECT_NEAR(t.host.requests[0].aspect, 1.5, 1e-9);
  EXPECT_DOUBLE_EQ(t.host.requests[0].region.width, 1);
  EXPECT_TRUE((*t.c).requestedImages.count(first));
  // Two renders while it runs: nothing more goes out, but the frames keep coming.
  for (const char* render : {"render|2", "render|3"}) {
    (*t.c).photoImageName.current = render;
    (*t.c).animating = false;
    t.frame(0.1);
    EXPECT_TRUE((*t.c).animating);
  }
  EXPECT_EQ(t.host.requests.size(), 1u);
  deliver(t, first);
  // One frame does both: it shows the delivered picture, though it is already out of date, and
  // sends the request for the newest render.
  t.frame(0.1);
  EXPECT_EQ(t.ui().spotVizKey, first);
  ASSERT_EQ(t.host.requests.size(), 2u);
  EXPECT_EQ(t.host.requests[1].key, "spotviz|a.jpg|" + std::to_string(t.ui().spotVizGeneration));
  t.frame(0.1);
  EXPECT_EQ(t.host.requests.size(), 2u);
  // The next picture replaces the first, which is released.
  deliver(t, t.host.requests[1].key);
  t.frame(0.1);
  EXPECT_EQ(t.ui().spotVizKey, t.host.requests[1].key);
  // The old picture is released only once its replacement is shown, so there is no frame without a
  // picture in between.
  EXPECT_FALSE((*t.c).images.entries.count(first));
  EXPECT_EQ(t.host.requests.size(), 2u);
  (*t.c).animating = false;
  t.frame(0.1);
  EXPECT_FALSE((*t.c).animating) << "nothing left to do";
}

TEST(SpotVisualization, RequestsAreSpacedBy60Milliseconds) {
  Tool t({spotAt(0.3, 0.3)});
  (*t.c).photoImageName.current = "render|1";
  ASSERT_FALSE(switchOn(t).empty());
  // Delivered at once, so that only the time since the last request can hold back the next one.
  // The steps add up to 0.04, 0.055 and 0.065 seconds against a spacing of 0.06.
  deliver(t, t.host.requests[0].key);
  (*t.c).photoImageName.current = "render|2";
  t.frame(0.02);
  t.frame(0.02);
  EXPECT_EQ(t.host.requests.size(), 1u) << "0.04 s after the first";
  t.frame(0.015);
  EXPECT_EQ(t.host.requests.size(), 1u) << "0.055 s";
  t.frame(0.01);
  EXPECT_EQ(t.host.requests.size(), 2u) << "0.065 s";
}

TEST(SpotVisualization, TheThresholdIsClamped) {
  struct Case {
    const char* stored; // null: absent
    int32_t want;
  } cases[] = {{nullptr, 50}, {"250", 100}, {"-5", 0}, {"37", 37}};
  // The limits are 0 and 100, and an absent preference gives 50. The value sent with the request
  // must match the one the function reports.
  for (const Case& k : cases) {
    Tool t({spotAt(0.3, 0.3)});
    if (k.stored) ns::defaults::setDoubleForKey(std::atof(k.stored), "VXNanoMockSpotsThreshold");
    EXPECT_EQ(pme::spotVisualizationThreshold(), k.want);
    ASSERT_FALSE(switchOn(t).empty());
    EXPECT_EQ(t.host.requests[0].threshold, k.want) << (k.stored ? k.stored : "absent");
  }
}

TEST(SpotVisualization, SwitchedOffWhileRunningThePictureIsReleased) {
  Tool t({spotAt(0.3, 0.3)});
  const std::string key = switchOn(t);
  ASSERT_FALSE(key.empty());
  // Switching off does not take back a request already sent. Its picture still arrives and must
  // then be removed from the store, with the pending key cleared so that a later request is not
  // blocked.
  pme::setSpotVisualization(*t.c, false);
  t.frame(0.1);
  deliver(t, key);
  t.frame(0.1);
  EXPECT_FALSE((*t.c).images.entries.count(key));
  EXPECT_TRUE(t.ui().spotVizKey.empty());
  EXPECT_TRUE(t.ui().spotVizPendingKey.empty());
  EXPECT_EQ(t.host.requests.size(), 1u);
}

TEST(SpotVisualization, OnOffOnWhileTheFirstRunsShowsItThenAsksForTheNewest) {
  Tool t({spotAt(0.3, 0.3)});
  const std::string key = switchOn(t);
  ASSERT_FALSE(key.empty());
  pme::setSpotVisualization(*t.c, false);
  // The first request is still running, so switching on again sends nothing new. Its picture is
  // shown when it comes, and since the generation has moved on, a request for the newest follows
  // in the same frame.
  pme::setSpotVisualization(*t.c, true);
  t.frame(0.1);
  EXPECT_EQ(t.host.requests.size(), 1u);
  deliver(t, key);
  t.frame(0.1);
  EXPECT_EQ(t.ui().spotVizKey, key);
  ASSERT_EQ(t.host.requests.size(), 2u);
  EXPECT_EQ(t.host.requests[1].key, "spotviz|a.jpg|" + std::to_string(t.ui().spotVizGeneration));
}

TEST(SpotVisualization, AFailedRequestIsNotRetriedUntilTheNextRevision) {
  Tool t({spotAt(0.3, 0.3)});
  (*t.c).photoImageName.current = "render|1";
  ASSERT_FALSE(switchOn(t).empty());
  fail(t, t.host.requests[0].key);
  // The two frames are 0.1 seconds apart, longer than the spacing, so it is the failure that
  // prevents a request here. Without this rule a revision that cannot be made would be asked for
  // again and again.
  t.frame(0.1);
  t.frame(0.1);
  EXPECT_EQ(t.host.requests.size(), 1u);
  EXPECT_FALSE((*t.c).failedImages.count(t.host.requests[0].key)) << "the failure is forgotten";
  (*t.c).photoImageName.current = "render|2";
  t.frame(0.1);
  EXPECT_EQ(t.host.requests.size(), 2u);
}

TEST(SpotVisualization, LeavingTheSpotLayerReleasesThePicture) {
  struct Case {
    const char* what;
    void (*leave)(Tool&);
  } cases[] = {
      {"another row", [](Tool& t) { t.select("M"); }},
      {"crop page", [](Tool& t) { t.c.panels().cropPageOpen = true; }},
      {"switched off", [](Tool& t) { pme::setSpotVisualization(*t.c, false); }},
      {"the store let it go", [](Tool& t) { (*t.c).images.entries.clear(); }},
  };
  for (const Case& k : cases) {
    Tool t({spotAt(0.3, 0.3)});
    const std::string key = switchOn(t);
    ASSERT_FALSE(key.empty());
    deliver(t, key);
    // Draws the delivered picture, so that each case starts with one on show that has to be given
    // up.
    t.frame(0.1);
    ASSERT_EQ(t.ui().spotVizKey, key);
    k.leave(t);
    t.frame(0.1);
    EXPECT_FALSE((*t.c).images.entries.count(key)) << k.what;
    // The check that matters when the store itself dropped the entry: the count above is then zero
    // anyway, but the tool must also stop treating the picture as shown.
    EXPECT_EQ(t.ui().spotVizShown, -1) << k.what;
  }
}

TEST(SpotVisualization, ANewPhotoDropsTheRequestInFlight) {
  // The host hands over no picture of another photo: a request left pending would block every
  // later one.
  Tool t({spotAt(0.3, 0.3)});
  ASSERT_FALSE(switchOn(t).empty());
  pme::resetSpotTool(*t.c);
  // The reset removes the mark of the running request, which no delivery will clear. The
  // visualisation stays on, so the next frame asks for the new photo without being switched on
  // again.
  EXPECT_FALSE((*t.c).requestedImages.count(t.host.requests[0].key));
  t.c.snapshot = std::make_shared<PMEditorSnapshot>(*t.c.snapshot);
  t.c.snapshot->fileName = "b.jpg";
  t.c.commit();
  t.frame(0.1);
  ASSERT_EQ(t.host.requests.size(), 2u);
  // rfind from position 0 returns 0 only if the key starts with this text; the generation after it
  // is left open.
  EXPECT_EQ(t.host.requests[1].key.rfind("spotviz|b.jpg|", 0), 0u);
}

// ---- The Metadata tab.

TEST(PhotoInformation, LinesHeightsAndNodes) {
  RecordingHost host;
  Context c(&host);
  const nui::Rect content{900, 100, 288, 500};
  struct Case {
    const char* what;
    bool photo;
    std::vector<PMEditorMetadataFact> facts;
    float height;
    size_t nodes;
  } cases[] = {
      {"no lines", true, {}, 60, 0},
      {"no photo", false, {{"Camera", "X100"}}, 60, 0},
      {"one line", true, {{"Camera", "X100"}}, 60, 1},
      {"three lines", true, {{"Camera", "X100"}, {"Lens", "23mm"}, {"ISO", "200"}}, 104, 3},
      {"a bare label skipped", true, {{"Camera", "X100"}, {"Exposure", ""}, {"ISO", "200"}}, 82, 2},
  };
  // The height is 38 plus 22 for each line drawn, and at least 60: three lines give 104, two give
  // 82, and one gives the same 60 as none. A fact without a value takes no line, so it adds
  // neither height nor a node.
  for (const Case& k : cases) {
    c.snapshot->hasPhoto = k.photo;
    c.snapshot->metadataFacts = k.facts;
    c.commit();
    (*c).nodes.clear();
    EXPECT_FLOAT_EQ(pme::drawMetadata(*c, content, 80), k.height) << k.what;
    EXPECT_EQ((*c).nodes.size(), k.nodes) << k.what;
  }
  // Labels are translated, values never; the node lies on its line; equal labels share an id.
  c.snapshot->hasPhoto = true;
  // The first value is itself a word with a translation, which shows that values are left as they
  // are. The third fact repeats a label.
  c.snapshot->metadataFacts = {{"Camera", "Camera"}, {"ISO", "200"}, {"Camera", "B"}};
  c.snapshot->strings = {{"Camera", "Kamera"}, {"ISO", "Empfindlichkeit"}};
  c.commit();
  (*c).nodes.clear();
  EXPECT_FLOAT_EQ(pme::drawMetadata(*c, content, 80), 38 + 22 * 3);
  ASSERT_EQ((*c).nodes.size(), 3u);
  const nui::Node& n = (*c).nodes[0];
  EXPECT_EQ(n.role, nui::RoleText);
  // The id is built from the untranslated label, so it stays the same in every language.
  EXPECT_EQ(n.id, "editor.metadata.Camera");
  EXPECT_EQ(n.name, "Kamera");
  EXPECT_EQ(n.valueText, "Camera");
  // The line is inset by 10 at each side and starts 8 below the top of the content: 900 + 10, 100
  // + 8 and a width of 288 - 20. The next line follows 22 lower, at 130.
  EXPECT_FLOAT_EQ(n.rect.x, 910);
  EXPECT_FLOAT_EQ(n.rect.y, 108);
  EXPECT_FLOAT_EQ(n.rect.w, 268);
  EXPECT_FLOAT_EQ(n.rect.h, 22);
  EXPECT_FLOAT_EQ((*c).nodes[1].rect.y, 130);
  EXPECT_EQ((*c).nodes[2].id, "editor.metadata.Camera");
  EXPECT_EQ((*c).nodes[2].valueText, "B");
}

} // namespace spot_tool_test
