// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's mask tool and its sub-tools on a 3:2 photo: which handle a press takes, what each
// drag does to the tool's copy, what one gesture commits, the brush keys, the re-reading of the
// host's text, and the polygon, colour-sample and objects-box tools' requests.
#include "editor/mask_list_json.h"
#include "editor/panels/mask_subtools.h"
#include "editor/panels/mask_tool.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/viewer.h"
#include "foundation/compat/ns_defaults.h"
#include "panels_test_support.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <cmath>

using panels_test::Context;
using panels_test::RecordingHost;
using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;

namespace {

constexpr uint64_t kShift = 0x20000, kAlt = 0x80000;

JWMaskComponent radial(float cx, float cy, float rx, float ry, float feather = 50) {
  JWMaskComponent c;
  c.cx = cx;
  c.cy = cy;
  c.rx = rx;
  c.ry = ry;
  c.feather = feather;
  return c;
}

JWMaskComponent linear(float x0, float y0, float x1, float y1) {
  JWMaskComponent c;
  c.kind = pm::develop::kMaskLinear;
  c.x0 = x0;
  c.y0 = y0;
  c.x1 = x1;
  c.y1 = y1;
  return c;
}

JWMaskComponent ofKind(int32_t kind) {
  JWMaskComponent c;
  c.kind = kind;
  return c;
}

std::string masksOf(std::vector<JWMaskComponent> components) {
  JWMaskLayer layer;
  layer.components = std::move(components);
  return pm::editor::writeMaskList({layer});
}

// A 6000 × 4000 photo in a 1200 × 800 viewer, with the mask row "L" selected.
struct Tool {
  RecordingHost host;
  Context c{&host};
  explicit Tool(const std::string& masks) {
    c.snapshot->imageLongSide = 6000;
    c.snapshot->masksAvailable = true;
    PMEditorMaskRow row;
    row.id = "L";
    row.masks = masks;
    c.snapshot->maskRows = {row};
    c.snapshot->selectedMaskId = "L";
    c.commit();
    (*c).scale = 1;
    (*c).time = 100;
    c.panels().viewer = {0, 0, 1200, 800};
    pme::setViewerImageSize(*c, 6000, 4000);
    pme::maskToolSync(*c);
  }
  pme::MaskUI& ui() { return pme::maskUI(*c); }
  pme::ViewerMapping mapping() { return pme::viewerMapping(*c); }
  std::pair<float, float> at(float u, float v) { return mapping().toScreen(u, v); }
  const JWMaskComponent& component(int i = 0) { return ui().masks.front().components[size_t(i)]; }
  void setHostText(const std::string& masks) {
    c.snapshot->maskRows[0].masks = masks;
    c.commit();
  }
  // A press, drags to each point and a release; true when the press was taken.
  bool gesture(std::pair<float, float> from, std::vector<std::pair<float, float>> to, uint64_t mods = 0,
               int64_t clicks = 1) {
    const bool taken = pme::maskToolMouseDown(*c, from.first, from.second, clicks, mods);
    for (const auto& [x, y] : to) pme::maskToolMouseDragged(*c, x, y, mods);
    const auto end = to.empty() ? from : to.back();
    if (taken && (*c).pressedId == "masktool") pme::maskToolMouseUp(*c, end.first, end.second);
    (*c).pressedId.clear();
    return taken;
  }
};

} // namespace

TEST(MaskTool, MappingOfThePhoto) {
  Tool t(masksOf({radial(0.5f, 0.5f, 0.2f, 0.2f)}));
  const pme::ViewerMapping m = t.mapping();
  ASSERT_TRUE(m.usable());
  EXPECT_FLOAT_EQ(m.ax, 1);
  EXPECT_NEAR(m.ay, 1 / 1.5f, 1e-6f);
  EXPECT_NEAR(m.sx / m.sy, 1.5f, 1e-4f); // a 3:2 rectangle
  const auto [x, y] = m.toScreen(0.3f, 0.7f);
  const auto [u, v] = m.toImage(x, y);
  EXPECT_NEAR(u, 0.3f, 1e-5f);
  EXPECT_NEAR(v, 0.7f, 1e-5f);
  const auto [rx, ry] = m.screenRadii(t.component());
  EXPECT_NEAR(rx, ry * 1.5f, 1e-3f); // rx and ry in long-side units: ry is of the short side
}

TEST(MaskTool, HitTestPrefersPointsThenLinesThenAreas) {
  // A small circle: the knob 22 px above the top point lies inside a larger ellipse beside it.
  Tool t(masksOf({radial(0.5f, 0.5f, 0.1f, 0.15f, 0), linear(0.1f, 0.1f, 0.3f, 0.1f)}));
  const pme::ViewerMapping m = t.mapping();
  const auto [cx, cy] = m.toScreen(0.5f, 0.5f);
  const auto [rx, ry] = m.screenRadii(t.component());
  struct Case {
    float x, y;
    int32_t code, component;
  } cases[] = {
      {cx, cy - ry - 22, 6, 0},                     // the rotation knob
      {cx + rx - 6, cy, 2, 0},                      // inside, within 9 px of the +rx point: that handle
      {cx, cy + ry - 4, 4, 0},                      // near the lower point
      {cx + 3, cy + 3, 1, 0},                       // the centre
      {cx + rx * 0.4f, cy + ry * 0.4f, 1, 0},       // inside, far from the points: a move
      {cx + rx * 0.7071f, cy + ry * 0.7071f, 7, 0}, // on the outline
  };
  for (const Case& k : cases) {
    const auto hit = pme::hitHandle(t.ui(), m, k.x, k.y);
    EXPECT_EQ(hit.first, k.code) << k.x << "," << k.y;
    EXPECT_EQ(hit.second, k.component);
  }
  // The linear band is a move from anywhere between its lines, however far from the segment.
  const auto [sx, sy] = m.toScreen(0.1f, 0.1f);
  const auto [ex, ey] = m.toScreen(0.3f, 0.1f);
  EXPECT_EQ(pme::hitHandle(t.ui(), m, sx + (ex - sx) * 0.3f, sy + 300).first, 13);
  EXPECT_EQ(pme::hitHandle(t.ui(), m, sx + 2, sy + 200).first, 11); // along the start line
  EXPECT_EQ(pme::hitHandle(t.ui(), m, ex + 40, sy + 200).first, -1);
}

TEST(MaskTool, DragsEditTheCopyAndCommitOnce) {
  // Handle 1 moved by (30, 20); handle 2 pulled out 40 px with Shift; the outline pulled to the
  // centre and out to twice its radius.
  struct Case {
    const char* name;
    int32_t code;
    uint64_t mods;
    const char* undo;
  } cases[] = {{"move", 1, 0, "Move Mask"},
               {"shift resize", 2, kShift, "Resize Mask"},
               {"feather in", 7, 0, "Feather Mask"},
               {"feather out", -7, 0, "Feather Mask"}};
  for (const Case& k : cases) {
    Tool t(masksOf({radial(0.5f, 0.5f, 0.2f, 0.2f, 50)}));
    const pme::ViewerMapping m = t.mapping();
    const auto [cx, cy] = m.toScreen(0.5f, 0.5f);
    const auto [rx, ry] = m.screenRadii(t.component());
    std::pair<float, float> from{cx + 20, cy + 20}, to{cx + 50, cy + 40};
    if (k.code == 2) from = {cx + rx, cy}, to = {cx + rx + 40, cy};
    if (k.code == 7) from = {cx + rx * 0.7071f, cy + ry * 0.7071f}, to = {cx, cy};
    if (k.code == -7)
      from = {cx + rx * 0.7071f, cy + ry * 0.7071f}, to = {cx + rx * 1.414f, cy + ry * 1.414f};
    ASSERT_TRUE(t.gesture(from, {{(from.first + to.first) / 2, (from.second + to.second) / 2}, to}, k.mods))
        << k.name;
    ASSERT_EQ(t.host.maskSets.size(), 1u) << k.name;
    EXPECT_EQ(t.host.maskSets[0][1], "L");
    EXPECT_EQ(t.host.maskSets[0][2], k.undo) << k.name;
    const JWMaskComponent& c = t.component();
    if (k.code == 1) {
      EXPECT_NEAR(c.cx, 0.5f + 30 / m.sx, 1e-4f);
      EXPECT_NEAR(c.cy, 0.5f + 20 / m.sy, 1e-4f);
    } else if (k.code == 2) {
      EXPECT_NEAR(c.rx, (rx + 40) / m.s, 1e-4f);
      EXPECT_NEAR(c.ry, c.rx * 1.5f, 1e-4f) << "Shift keeps a circle on a 3:2 photo";
    } else {
      EXPECT_FLOAT_EQ(c.feather, k.code == 7 ? 100.0f : 0.0f) << k.name; // clamped to 0..100
    }
  }
}

TEST(MaskTool, RotationWrapsAndSmallMovesCommitNothing) {
  Tool t(masksOf({radial(0.5f, 0.5f, 0.2f, 0.2f, 50)}));
  t.ui().masks.front().components[0].angle = 179;
  const pme::ViewerMapping m = t.mapping();
  const auto [cx, cy] = m.toScreen(0.5f, 0.5f);
  const auto [rx, ry] = m.screenRadii(t.component());
  (void)rx;
  // The knob starts straight above the centre (at 179°, just left of it); turning it by 2° more.
  const float a0 = (179.0f - 90) * 3.14159265f / 180, a1 = (181.0f - 90) * 3.14159265f / 180;
  const float R = ry + 22;
  const auto knob = std::pair{cx + R * std::cos(a0), cy + R * std::sin(a0)};
  ASSERT_EQ(pme::hitHandle(t.ui(), m, knob.first, knob.second).first, 6);
  t.gesture(knob, {{cx + R * std::cos(a1), cy + R * std::sin(a1)}});
  EXPECT_NEAR(t.component().angle, -179.0f, 0.051f);
  EXPECT_GT(t.component().angle, -180.0f);
  // A press on the centre moved 1.5 px commits nothing.
  t.host.maskSets.clear();
  t.gesture({cx, cy}, {{cx + 1.5f, cy}});
  EXPECT_TRUE(t.host.maskSets.empty());
  EXPECT_FALSE(t.ui().interacting);
}

TEST(MaskTool, BrushClickAndKeys) {
  Tool t(masksOf({ofKind(pm::develop::kMaskBrush)}));
  const auto p = t.at(0.4f, 0.4f);
  ASSERT_TRUE(t.gesture(p, {}, kAlt));
  ASSERT_EQ(t.host.maskSets.size(), 1u);
  EXPECT_EQ(t.host.maskSets[0][2], "Erase Stroke");
  ASSERT_EQ(t.component().strokes.size(), 1u);
  EXPECT_EQ(t.component().strokes[0].points.size(), 2u);
  EXPECT_TRUE(t.component().strokes[0].erase);
  // Points a quarter radius apart are added while painting.
  t.host.maskSets.clear();
  const float step = pme::brushRadius(25) * t.mapping().s;
  t.gesture(p, {{p.first + step * 0.1f, p.second}, {p.first + step * 0.3f, p.second}});
  EXPECT_EQ(t.component().strokes.back().points.size(), 4u);
  EXPECT_EQ(t.host.maskSets.at(0)[2], "Brush Stroke");

  struct Key {
    double size;
    const char* key;
    double expect;
  } keys[] = {{98, "]", 100}, {1, "[", 1}, {25, "]", 29}, {10, "[", 8}, {9, "[", 8}};
  for (const Key& k : keys) {
    ns::defaults::setDoubleForKey(k.size, "JWRawMaskBrushSize");
    EXPECT_TRUE(pme::maskToolKeyDown(*t.c, k.key, 0));
    EXPECT_DOUBLE_EQ(ns::defaults::doubleForKey("JWRawMaskBrushSize"), k.expect) << k.size << k.key;
  }
  EXPECT_FALSE(pme::maskToolKeyDown(*t.c, "]", 0x100000)); // Ctrl
}

TEST(MaskTool, HostChangesWaitForTheGestureAndStaleCopiesAreReRead) {
  Tool t(masksOf({radial(0.5f, 0.5f, 0.2f, 0.2f)}));
  const auto [cx, cy] = t.at(0.5f, 0.5f);
  ASSERT_TRUE(pme::maskToolMouseDown(*t.c, cx + 20, cy + 20, 1, 0));
  pme::maskToolMouseDragged(*t.c, cx + 60, cy + 20, 0);
  t.setHostText(masksOf({radial(0.1f, 0.1f, 0.05f, 0.05f)})); // another edit arrives mid-drag
  pme::maskToolSync(*t.c);
  EXPECT_GT(t.component().cx, 0.5f); // still the dragged copy
  pme::maskToolMouseUp(*t.c, cx + 60, cy + 20);
  ASSERT_EQ(t.host.maskSets.size(), 1u);
  std::vector<JWMaskLayer> sent;
  ASSERT_TRUE(pm::editor::readMaskList(t.host.maskSets[0][0], sent));
  EXPECT_GT(sent[0].components[0].cx, 0.5f); // the commit replaces the host's change

  // The host keeps its old text after a commit: the copy is re-read 3 s later.
  Tool u(masksOf({radial(0.5f, 0.5f, 0.2f, 0.2f)}));
  const auto [ux, uy] = u.at(0.5f, 0.5f);
  u.gesture({ux + 20, uy + 20}, {{ux + 80, uy + 20}});
  EXPECT_GT(u.component().cx, 0.5f);
  (*u.c).time += 2.9;
  pme::maskToolSync(*u.c);
  EXPECT_GT(u.component().cx, 0.5f);
  (*u.c).time += 0.2;
  pme::maskToolSync(*u.c);
  EXPECT_FLOAT_EQ(u.component().cx, 0.5f);
}

TEST(MaskSubtools, PolygonDrawingAndClosing) {
  struct Case {
    const char* name;
    int placed;        // vertices placed by single clicks first
    bool onLast;       // the double click lands on the last vertex
    size_t closedWith; // vertices of the committed polygon; 0 = not closed
  } cases[] = {{"three, then a double click elsewhere", 3, false, 3},
               {"two, then a double click elsewhere", 2, false, 3},
               {"four, then a double click on the last", 4, true, 4}};
  for (const Case& k : cases) {
    JWMaskComponent poly = ofKind(pm::develop::kMaskPolygon);
    Tool t(masksOf({poly}));
    ASSERT_EQ(t.ui().openPolygon, 0) << k.name; // a polygon without points is being drawn
    const float spots[][2] = {{0.2f, 0.2f}, {0.6f, 0.2f}, {0.6f, 0.6f}, {0.3f, 0.7f}};
    for (int i = 0; i < k.placed; ++i) t.gesture(t.at(spots[i][0], spots[i][1]), {});
    const auto dbl = k.onLast ? t.at(spots[k.placed - 1][0], spots[k.placed - 1][1]) : t.at(0.25f, 0.5f);
    t.gesture(dbl, {}, 0, 1);
    t.gesture(dbl, {}, 0, 2);
    ASSERT_EQ(t.host.maskSets.size(), 1u) << k.name;
    EXPECT_EQ(t.host.maskSets[0][2], "Polygon");
    std::vector<JWMaskLayer> sent;
    ASSERT_TRUE(pm::editor::readMaskList(t.host.maskSets[0][0], sent));
    EXPECT_EQ(sent[0].components[0].points.size() / 2, k.closedWith) << k.name;
    EXPECT_EQ(t.ui().openPolygon, -1);
  }
  // A click on the first vertex closes from three vertices; with two it adds a third there.
  for (const int placed : {2, 3}) {
    Tool t(masksOf({ofKind(pm::develop::kMaskPolygon)}));
    const float spots[][2] = {{0.2f, 0.2f}, {0.6f, 0.2f}, {0.6f, 0.6f}};
    for (int i = 0; i < placed; ++i) t.gesture(t.at(spots[i][0], spots[i][1]), {});
    t.gesture(t.at(0.2f, 0.2f), {});
    EXPECT_EQ(t.host.maskSets.size(), placed == 3 ? 1u : 0u) << placed;
    EXPECT_EQ(t.component().points.size(), 6u) << placed;
  }
}

TEST(MaskSubtools, PolygonDeleteKeys) {
  // A subtracting polygon started in the viewer: one vertex, Backspace removes the component.
  JWMaskComponent closed = ofKind(pm::develop::kMaskPolygon);
  closed.points = {0.1f, 0.1f, 0.4f, 0.1f, 0.3f, 0.4f};
  Tool t(masksOf({closed}));
  ASSERT_EQ(t.ui().openPolygon, -1);
  t.gesture(t.at(0.7f, 0.7f), {});
  ASSERT_EQ(t.ui().openPolygon, 1);
  EXPECT_TRUE(t.component(1).subtract);
  EXPECT_TRUE(pme::maskToolKeyDown(*t.c, "\x7f", 0));
  EXPECT_EQ(t.ui().masks.front().components.size(), 1u);
  EXPECT_EQ(t.ui().openPolygon, -1);
  // Over a vertex of the closed triangle: handled, nothing changes, nothing is sent.
  const auto v = t.at(0.4f, 0.1f);
  pme::maskToolMouseMoved(*t.c, v.first, v.second);
  EXPECT_TRUE(pme::maskToolKeyDown(*t.c, "\x7f", 0));
  EXPECT_EQ(t.component().points.size(), 6u);
  EXPECT_TRUE(t.host.maskSets.empty());
  // A polygon without the subtract flag left empty is still being drawn.
  Tool u(masksOf({ofKind(pm::develop::kMaskPolygon)}));
  u.gesture(u.at(0.3f, 0.3f), {});
  EXPECT_TRUE(pme::maskToolKeyDown(*u.c, "\x7f", 0));
  EXPECT_EQ(u.ui().masks.front().components.size(), 1u);
  EXPECT_EQ(u.ui().openPolygon, 0);
}

TEST(MaskSubtools, EightComponentsAndColourSamples) {
  JWMaskComponent closed = ofKind(pm::develop::kMaskPolygon);
  closed.points = {0.1f, 0.1f, 0.2f, 0.1f, 0.15f, 0.2f};
  JWMaskComponent colour = ofKind(pm::develop::kMaskColor);
  colour.samples = {0.5f, 0.2f, 0.1f, 0.8f, 0.8f};
  std::vector<JWMaskComponent> eight = {closed, colour};
  while (eight.size() < 8) eight.push_back(radial(0.05f, 0.95f, 0.01f, 0.01f, 0));
  Tool t(masksOf(eight));
  // No new polygon with 8 components: the click goes on to the colour sample tool.
  ASSERT_TRUE(t.gesture(t.at(0.5f, 0.3f), {}, kShift));
  EXPECT_EQ(t.ui().masks.front().components.size(), 8u);
  ASSERT_EQ(t.host.maskRequests.size(), 1u);
  EXPECT_EQ(t.host.maskRequests[0], "pick 0.500 0.300 1");
  t.gesture(t.at(0.6f, 0.3f), {});
  EXPECT_EQ(t.host.maskRequests.back(), "pick 0.600 0.300 0");
  // Within 9 px of the sample: nothing is sent.
  const auto s = t.at(0.8f, 0.8f);
  EXPECT_TRUE(t.gesture({s.first + 6, s.second + 6}, {}));
  EXPECT_EQ(t.host.maskRequests.size(), 2u);
  pme::maskToolMouseMoved(*t.c, s.first + 3, s.second);
  EXPECT_TRUE(pme::maskToolKeyDown(*t.c, "\xef\x9c\xa8", 0)); // Delete, U+F728
  EXPECT_EQ(t.host.maskRequests.back(), "remove 0");
}

TEST(MaskSubtools, ObjectsBox) {
  JWMaskComponent objects = ofKind(pm::develop::kMaskRaster);
  objects.rasterKind = "objects";
  JWMaskComponent brush = ofKind(pm::develop::kMaskBrush);
  Tool t(masksOf({objects, brush}));
  const pme::ViewerMapping m = t.mapping();
  const auto a = t.at(0.3f, 0.3f);
  t.gesture(a, {{a.first + 3, a.second + 40}, {a.first + 5, a.second + 40}});
  EXPECT_TRUE(t.host.maskRequests.empty());    // 5 px wide
  EXPECT_TRUE(t.component(1).strokes.empty()); // the brush gets no click
  t.gesture(a, {{a.first + 40, a.second + 40}, {m.x + m.w + 100, m.y + m.h + 100}});
  ASSERT_EQ(t.host.maskRequests.size(), 1u);
  EXPECT_EQ(t.host.maskRequests[0], "box 0.300 0.300 1.000 1.000");
  EXPECT_TRUE(t.ui().boxPending);
  pme::maskToolMouseMoved(*t.c, a.first + 50, a.second + 50);
  EXPECT_TRUE(pme::maskToolKeyDown(*t.c, "\x08", 0));
  EXPECT_EQ(t.host.maskRequests.back(), "clear");
}

TEST(MaskSubtools, SingleCodePoint) {
  struct Case {
    std::string text;
    uint32_t code;
  } cases[] = {{"a", 'a'},      {"\x7f", 0x7f}, {"\xc3\xa9", 0xe9},      {"\xef\x9c\xa8", 0xf728},
               {"", 0},         {"ab", 0},      {"\xf0\x9f\x98\x80", 0}, {"\xc3", 0},
               {"\xe2\x82", 0}, {"\x80", 0},    {"\xc0\xaf", 0}};
  for (const Case& k : cases) EXPECT_EQ(pme::singleCodePoint(k.text), k.code) << k.text.size();
}

TEST(MaskSubtools, DashesCarryAcrossTheSidesOfASubtractingPolygon) {
  // A closed square of 25-pixel sides: dashes of 6 and gaps of 4 carried round its 100 pixels make
  // exactly 10 dashes (a pattern restarted at every corner would make 12).
  JWMaskComponent square = ofKind(pm::develop::kMaskPolygon);
  square.subtract = true;
  square.points = {0.1f, 0.1f, 0.35f, 0.1f, 0.35f, 0.35f, 0.1f, 0.35f};
  JWMaskComponent plain = square;
  plain.subtract = false;
  for (const JWMaskComponent& c : {square, plain}) {
    Tool t(masksOf({c}));
    auto* rec = new vg::RecordingBackend;
    NVGcontext* vg = nvgCreateWithBackend(rec);
    (*t.c).beginFrame(vg, 1200, 800, 1, 0);
    pme::ViewerMapping m = pme::viewerMappingFor(0, 0, 100, 100, 0, 0, 1, 1, 1);
    pme::drawPolygons(*t.c, m);
    std::vector<std::string> evicted;
    (*t.c).endFrame(evicted);
    const vg::RecordingBackend::Call* outline = nullptr;
    for (const auto& call : rec->calls)
      if (call.kind == vg::RecordingBackend::Kind::Stroke) {
        outline = &call;
        break;
      }
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->paths.size(), c.subtract ? 10u : 1u);
    (*t.c).vg = nullptr;
    nvgDelete(vg);
  }
}
