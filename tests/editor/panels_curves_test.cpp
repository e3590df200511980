// SPDX-License-Identifier: GPL-3.0-or-later
// The tone-curve section: graph layout and hit test, headroom, histogram choice, point editing
// through presses, drags and releases, the point-list helpers, and the header controls.
#include "editor/panels/section_rows.h"
#include "editor/panels/tone_curves.h"
#include "foundation/compat/ns_defaults.h"
#include "panels_graphs_support.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using graphs_test::GraphHost;
using graphs_test::tableRow;
using panels_test::Context;

void showCurves(Context& c, bool lab, bool split = false, bool link = false) {
  pme::setLabCurvesShown(*c, lab);
  pme::setCurveSplit(*c, split);
  c.snapshot->abLink = link;
  c.commit();
}

void hdrOutput(Context& c, const std::string& name) {
  c.snapshot->colorSpaceTitle = name;
  c.commit();
}

TEST(ToneCurveGraphs, CountsAndChannels) {
  struct Case {
    bool lab, split, link;
    std::vector<int32_t> channels;
  } cases[] = {
      {false, false, false, {0}},  {false, true, false, {1, 2, 3}}, {true, false, false, {4, 5, 6}},
      {true, false, true, {4, 5}}, {true, true, true, {4, 5}},
  };
  for (const Case& k : cases) {
    Context c(nullptr);
    showCurves(c, k.lab, k.split, k.link);
    ASSERT_EQ(pme::curveGraphCount(*c), int32_t(k.channels.size())) << k.lab << k.split << k.link;
    for (size_t i = 0; i < k.channels.size(); ++i)
      EXPECT_EQ(pme::curveGraphChannel(*c, int32_t(i)), k.channels[i]);
    EXPECT_EQ(pme::curveGraphChannel(*c, 9), k.channels.back()); // clamped
    EXPECT_FLOAT_EQ(pme::curveBodyHeight(*c), 168.0f * float(k.channels.size()));
  }
}

TEST(ToneCurveGraphs, HeadroomByOutputNameAndTheStrip) {
  struct Case {
    const char* name;
    float headroom;
  } cases[] = {
      {"HDR (Rec.2020 linear)", 64},
      {"Rec. ITU-R BT.2100 PQ", 64},
      {"Rec. ITU-R BT.2100 HLG", 4.92f},
      {"hdr", 64},
      {"HDR", 64},
      {"Standard (Rec.709 linear)", 0},
      {"P3", 0},
      {"Display P3", 0},
  };
  for (const Case& k : cases) {
    Context c(nullptr);
    hdrOutput(c, k.name);
    EXPECT_FLOAT_EQ(pme::outputHeadroom(*c), k.headroom) << k.name;
    EXPECT_FLOAT_EQ(pme::headroomStripHeight(*c), k.headroom > 0 ? 18 : 0) << k.name;
  }
  // An empty name keeps what was last seen and answers none.
  Context c(nullptr);
  hdrOutput(c, "");
  EXPECT_EQ(pme::outputHeadroom(*c), 0);

  // With the Lab curves and an HDR output the strip sits under L and pushes a and b down by 18.
  showCurves(c, true);
  hdrOutput(c, "HDR (Rec.2020 linear)");
  const nui::Rect body{0, 100, 280, 0};
  EXPECT_EQ(pme::headroomGraph(*c), 0);
  EXPECT_FLOAT_EQ(pme::curveGraphTop(*c, body, 0), 100);
  EXPECT_FLOAT_EQ(pme::curveGraphTop(*c, body, 1), 100 + 168 + 18);
  EXPECT_FLOAT_EQ(pme::curveBodyHeight(*c), 3 * 168 + 18);
  // With split RGB curves the strip is under the last graph: nothing moves.
  showCurves(c, false, true);
  EXPECT_EQ(pme::headroomGraph(*c), 2);
  EXPECT_FLOAT_EQ(pme::curveGraphTop(*c, body, 2), 100 + 336);
}

TEST(ToneCurveGraphs, HlgStripHasThreeSegmentsTheLastShortened) {
  const nui::Rect g{10, 0, 156, 156};
  const std::vector<nui::Rect> hlg = pme::headroomSegments(g, 4.92f);
  ASSERT_EQ(hlg.size(), 3u);
  const float s = std::round(0.6f * 156), m = (156 - s - 1) / std::log2(4.92f);
  EXPECT_FLOAT_EQ(hlg[0].x, 10 + s + 1);
  EXPECT_NEAR(hlg[0].w, m - 1, 1e-4); // a point's gap before the next
  EXPECT_NEAR(hlg[1].x, 10 + s + 1 + m, 1e-4);
  EXPECT_NEAR(hlg[2].x + hlg[2].w, 10 + 156, 1e-4); // the last ends at the graph's edge
  EXPECT_LT(hlg[2].w, hlg[0].w);
  EXPECT_FLOAT_EQ(hlg[0].y, 156 + 3);
  EXPECT_EQ(pme::headroomSegments(g, 64).size(), 6u);
  EXPECT_TRUE(pme::headroomSegments(g, 0).empty());
}

TEST(ToneCurveGraphs, HitTestReachesThirtyFourPointsAround) {
  Context c(nullptr);
  showCurves(c, false, true);
  const nui::Rect body{0, 100, 280, 504};
  const nui::Rect g0 = pme::curveGraphRect(*c, body, 0);
  EXPECT_FLOAT_EQ(g0.x, 10);
  EXPECT_FLOAT_EQ(g0.y, 104);
  EXPECT_FLOAT_EQ(g0.w, 260);
  EXPECT_FLOAT_EQ(g0.h, 156);
  EXPECT_EQ(pme::curveGraphAt(*c, body, g0.x - 30, g0.y + 50), 0);
  EXPECT_EQ(pme::curveGraphAt(*c, body, g0.x - 40, g0.y + 50), -1);
  EXPECT_EQ(pme::curveGraphAt(*c, body, 50, 100 + 168 + 10), 1);
  EXPECT_EQ(pme::curveGraphAt(*c, body, 50, 100 + 2 * 168 + 150), 2);
}

TEST(ToneCurveGraphs, WhichHistogramEachGraphShows) {
  struct Case {
    size_t values;
    int32_t channel, start;
  } cases[] = {
      {255, 0, -1},   {256, 0, 0},  {256, 2, 0},   {256, 4, 0},     {256, 5, -1},    {256, 6, -1},
      {1024, 2, 512}, {1024, 4, 0}, {1024, 5, -1}, {1792, 4, 1024}, {1792, 6, 1536}, {1792, 9, 1536},
  };
  for (const Case& k : cases)
    EXPECT_EQ(pme::curveHistogramStart(k.values, k.channel), k.start)
        << k.values << " values, channel " << k.channel;
}

// ---- Point editing on a 156-point master graph at (100, 100).

struct Editing {
  GraphHost host;
  Context c{&host};
  const nui::Rect g{100, 100, 156, 156};
  explicit Editing(int32_t channel = 0, std::vector<float> points = {0, 0, 1, 1}) {
    (*c).viewWidth = 1000;
    (*c).viewHeight = 800;
    (*c).curvePoints[size_t(channel)] = std::move(points);
  }
  // The view point of curve point (x, y).
  float vx(float x) const { return g.x + x * g.w; }
  float vy(float y) const { return g.y + (1 - y) * g.h; }
  bool press(int32_t channel, float x, float y, int32_t clicks = 1, uint64_t mods = 0) {
    return pme::curvePointerDown(*c, g, channel, vx(x), vy(y), clicks, mods);
  }
};

std::vector<double> pts(std::initializer_list<double> v) {
  return v;
}

void expectPoints(const std::vector<double>& got, const std::vector<double>& want, double tolerance = 1e-5) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "value " << i;
}

// A graph scrolled partly out of the inspector's clip draws its curve within that clip, not over
// the inspector's header above it.
TEST(ToneCurveGraphs, ACurveScrolledPartlyOutStaysWithinTheClipAroundIt) {
  Context c(nullptr);
  showCurves(c, false);
  (*c).curvePoints[0] = {0, 0, 0.4f, 0.6f, 1, 1};
  auto* rec = new vg::RecordingBackend;
  NVGcontext* vg = nvgCreateWithBackend(rec);
  (*c).beginFrame(vg, 1000, 800, 1, 0);
  nvgScissor(vg, 0, 100, 1000, 700); // the inspector's rows start at 100
  pme::drawCurve(*c, {10, 40, 200, 120}, 0, nvgRGB(255, 255, 255), nvgRGB(255, 255, 255));
  std::vector<std::string> evicted;
  (*c).endFrame(evicted);
  size_t strokes = 0;
  for (const vg::RecordingBackend::Call& call : rec->calls) {
    if (call.kind != vg::RecordingBackend::Kind::Stroke) continue;
    ++strokes;
    EXPECT_GE(call.paint.scissor.y, 99.99f);
    EXPECT_LE(call.paint.scissor.y + call.paint.scissor.h, 800.01f);
  }
  EXPECT_GT(strokes, 0u);
  (*c).vg = nullptr;
  nvgDelete(vg);
}

TEST(CurvePoints, AClickOnTheCurveAddsAndADragMoves) {
  {
    Editing e;
    ASSERT_TRUE(e.press(0, 0.25f, 0.25f));
    pme::curvePointerUp(*e.c);
    ASSERT_EQ(e.host.curveCommits.size(), 1u);
    EXPECT_EQ(e.host.curveCommits[0].name, "Add Curve Point");
    expectPoints(e.host.curveCommits[0].points, pts({0, 0, 0.25, 0.25, 1, 1}));
    EXPECT_TRUE(e.host.curveLives.empty());
  }
  {
    Editing e;
    ASSERT_TRUE(e.press(0, 0.25f, 0.25f));
    pme::curveDrag(*e.c, e.vx(0.25f) + 2, e.vy(0.25f)); // below the 3-point threshold
    EXPECT_TRUE(e.host.curveLives.empty());
    pme::curveDrag(*e.c, e.vx(0.25f), e.vy(0.25f) - 15.6f); // up a tenth
    ASSERT_EQ(e.host.curveLives.size(), 1u);
    EXPECT_TRUE(e.host.curveLives[0].first);
    expectPoints(e.host.curveLives[0].points, pts({0, 0, 0.25, 0.35, 1, 1}));
    // The drawn curve follows the working points while the drag runs.
    const std::vector<float> drawn = pme::curvePoints(*e.c, 0);
    expectPoints(std::vector<double>(drawn.begin(), drawn.end()), pts({0, 0, 0.25, 0.35, 1, 1}));
    pme::curvePointerUp(*e.c);
    ASSERT_EQ(e.host.curveCommits.size(), 1u);
    EXPECT_EQ(e.host.curveCommits[0].name, "Tone Curve");
    EXPECT_FALSE(pme::curveDragActive(*e.c));
  }
}

TEST(CurvePoints, MissesRefusalsAndPressesWithoutMoves) {
  {
    Editing e; // more than 8 points off the drawn curve, far from its points
    EXPECT_FALSE(pme::curvePointerDown(*e.c, e.g, 0, e.vx(0.5f) + 7, e.vy(0.5f) + 7, 1, 0));
    EXPECT_TRUE(e.host.curveCommits.empty());
    // within 8 points: taken
    EXPECT_TRUE(pme::curvePointerDown(*e.c, e.g, 0, e.vx(0.5f) + 5, e.vy(0.5f) + 5, 1, 0));
  }
  {
    Editing e;
    EXPECT_FALSE(pme::curvePointerDown(*e.c, {0, 0, 7, 200}, 0, 3, 100, 1, 0)); // a graph under 8 points
  }
  {
    Editing e(0, {0, 0, 0.5f, 0.6f, 1, 1});
    ASSERT_TRUE(e.press(0, 0.5f, 0.6f)); // on a point: grabbed
    pme::curvePointerUp(*e.c);
    EXPECT_TRUE(e.host.curveCommits.empty());
    EXPECT_TRUE(e.host.curveLives.empty());
  }
  {
    // A sixteenth point can be added, a seventeenth cannot.
    std::vector<float> fifteen;
    for (int i = 0; i < 14; ++i) fifteen.insert(fifteen.end(), {0.02f * float(i), 0.02f * float(i)});
    fifteen.insert(fifteen.end(), {1, 1});
    Editing e(0, fifteen);
    ASSERT_TRUE(e.press(0, 0.7f, 0.7f));
    pme::curvePointerUp(*e.c);
    ASSERT_EQ(e.host.curveCommits.size(), 1u);
    EXPECT_EQ(e.host.curveCommits[0].points.size(), 32u);
    std::vector<float> sixteen(e.host.curveCommits[0].points.begin(), e.host.curveCommits[0].points.end());
    Editing full(0, sixteen);
    EXPECT_FALSE(full.press(0, 0.45f, 0.45f));
    EXPECT_EQ((*full.c).message, "Tone Curve: no room for another point");
    EXPECT_TRUE(full.host.curveCommits.empty());
  }
}

TEST(CurvePoints, DoubleClicksAltClicksAndResets) {
  {
    // A double click on the curve adds once: the second click does not remove the new point.
    Editing e;
    ASSERT_TRUE(e.press(0, 0.25f, 0.25f, 1));
    pme::curvePointerUp(*e.c);
    ASSERT_EQ(e.host.curveCommits.size(), 1u);
    const std::vector<double>& added = e.host.curveCommits[0].points;
    (*e.c).curvePoints[0].assign(added.begin(), added.end()); // the host's new snapshot
    EXPECT_FALSE(e.press(0, 0.25f, 0.25f, 2));
    EXPECT_EQ(e.host.curveCommits.size(), 1u);
  }
  {
    Editing e(0, {0, 0, 0.5f, 0.6f, 1, 1});
    EXPECT_FALSE(e.press(0, 0.5f, 0.6f, 2)); // a double click on an interior point removes it
    ASSERT_EQ(e.host.curveCommits.size(), 1u);
    EXPECT_EQ(e.host.curveCommits[0].name, "Remove Curve Point");
    expectPoints(e.host.curveCommits[0].points, pts({0, 0, 1, 1}));
    EXPECT_FALSE(e.press(0, 0, 0, 1, 0x80000));       // Alt-click on an end point: nothing
    EXPECT_FALSE(e.press(0, 0.5f, 0.1f, 1, 0x80000)); // Alt-click away from every point: nothing
    EXPECT_EQ(e.host.curveCommits.size(), 1u);
  }
  {
    Editing e(2, {0, 0.1f, 0.3f, 0.5f, 1, 1});
    EXPECT_FALSE(e.press(2, 0.9f, 0.1f, 2, 0x80000)); // Alt + double click anywhere: reset
    ASSERT_EQ(e.host.curveCommits.size(), 1u);
    EXPECT_EQ(e.host.curveCommits[0].name, "Reset Green Curve");
    EXPECT_EQ(e.host.curveCommits[0].channel, 2);
    expectPoints(e.host.curveCommits[0].points, pts({0, 0, 0.5, 0.5, 1, 1}));
  }
}

TEST(CurvePoints, PulledOutPointsAreRemovedAndComeBack) {
  Editing e(0, {0, 0, 0.5f, 0.5f, 1, 1});
  ASSERT_TRUE(e.press(0, 0.5f, 0.5f));
  pme::curveDrag(*e.c, e.vx(0.5f), e.g.y - 17); // beyond 16 points above the graph
  ASSERT_EQ(e.host.curveLives.size(), 1u);
  expectPoints(e.host.curveLives[0].points, pts({0, 0, 1, 1})); // the preview drops it at once
  pme::curveDrag(*e.c, e.vx(0.5f), e.g.y - 15);                 // back within the keep zone
  ASSERT_EQ(e.host.curveLives.size(), 2u);
  EXPECT_EQ(e.host.curveLives[1].points.size(), 6u);
  EXPECT_FALSE(e.host.curveLives[1].first);
  pme::curveDrag(*e.c, e.g.x + e.g.w + 20, e.vy(0.5f));
  pme::curvePointerUp(*e.c);
  ASSERT_EQ(e.host.curveCommits.size(), 1u);
  EXPECT_EQ(e.host.curveCommits[0].name, "Remove Curve Point");
  expectPoints(e.host.curveCommits[0].points, pts({0, 0, 1, 1}));
  // An end point is never pulled out: it moves to the edge instead.
  Editing end(0, {0, 0, 0.5f, 0.5f, 1, 1});
  ASSERT_TRUE(end.press(0, 1, 1));
  pme::curveDrag(*end.c, end.g.x + end.g.w + 40, end.g.y - 40);
  pme::curvePointerUp(*end.c);
  ASSERT_EQ(end.host.curveCommits.size(), 1u);
  EXPECT_EQ(end.host.curveCommits[0].name, "Tone Curve");
  EXPECT_EQ(end.host.curveCommits[0].points.size(), 6u);
}

TEST(CurvePoints, ListHelpers) {
  {
    // Moved past its neighbour, a point changes places and keeps 0.002 from it.
    std::vector<float> xs{0, 0.3f, 0.6f, 1}, ys{0, 0.3f, 0.6f, 1};
    EXPECT_EQ(pme::moveCurvePoint(xs, ys, 1, 0.601f, 0.4f, true, true), 2);
    EXPECT_FLOAT_EQ(xs[1], 0.6f);
    EXPECT_FLOAT_EQ(xs[2], 0.602f);
    EXPECT_FLOAT_EQ(ys[2], 0.4f);
    EXPECT_EQ(pme::moveCurvePoint(xs, ys, 2, 0.9995f, 0.4f, true, true), 2);
    EXPECT_FLOAT_EQ(xs[2], 0.998f); // the right neighbour's rule
    EXPECT_EQ(pme::moveCurvePoint(xs, ys, 9, 0.5f, 0.5f, true, true), 9);
  }
  {
    std::vector<float> xs{0, 0.3f, 0.7f, 1}, ys{0, 0.2f, 0.8f, 1};
    int32_t k = 1, p = 2;
    pme::moveMirroredCurvePoints(xs, ys, k, p, 0.6f, 0.3f); // cannot cross the centre
    EXPECT_FLOAT_EQ(xs[size_t(k)], 0.499f);
    EXPECT_FLOAT_EQ(xs[size_t(p)], 0.501f);
    EXPECT_FLOAT_EQ(ys[size_t(p)], 0.7f);
    k = 2, p = 1;
    pme::moveMirroredCurvePoints(xs, ys, k, p, 0.2f, 0.5f);
    EXPECT_FLOAT_EQ(xs[size_t(k)], 0.501f);
  }
  {
    std::vector<float> xs{0, 0.25f, 0.5f, 0.745f, 1}, ys{0, 0.3f, 0.5f, 0.705f, 1};
    EXPECT_EQ(pme::mirrorPartner(xs, ys, 1), 3);
    EXPECT_EQ(pme::mirrorPartner(xs, ys, 2), -1); // the centre has none
    EXPECT_EQ(pme::mirrorPartner(xs, ys, 0), 4);
    float d = 0;
    EXPECT_EQ(pme::nearestCurvePoint({}, {}, 0, 0, 10, 10, d), -1);
    EXPECT_EQ(d, 1e9f);
  }
  {
    std::vector<float> xs{0, 0.5f, 1}, ys{0, 0.5f, 1};
    EXPECT_EQ(pme::insertCurvePoint(xs, ys, 0.505f, 2), 2); // kept 0.01 from its neighbour, y clamped
    EXPECT_FLOAT_EQ(xs[2], 0.51f);
    EXPECT_FLOAT_EQ(ys[2], 1);
    EXPECT_FALSE(pme::removeCurvePoint(xs, ys, 0));
    EXPECT_FALSE(pme::removeCurvePoint(xs, ys, 3));
    EXPECT_TRUE(pme::removeCurvePoint(xs, ys, 2));
  }
}

TEST(CurvePoints, MirroredAbCurves) {
  Editing e(5, {0, 0, 1, 1});
  showCurves(e.c, true);
  e.c.snapshot->abMirror = true;
  e.c.commit();
  // A click on the a curve at 0.25 adds a point and its partner at 0.75.
  ASSERT_TRUE(e.press(5, 0.25f, 0.25f));
  pme::curveDrag(*e.c, e.vx(0.25f), e.vy(0.25f) - 15.6f);
  pme::curvePointerUp(*e.c);
  ASSERT_EQ(e.host.curveCommits.size(), 1u);
  EXPECT_EQ(e.host.curveCommits[0].name, "a Curve");
  expectPoints(e.host.curveCommits[0].points, pts({0, 0, 0.25, 0.35, 0.75, 0.65, 1, 1}));
  // Pulling the point out removes both.
  Editing out(6, {0, 0, 0.25f, 0.35f, 0.75f, 0.65f, 1, 1});
  showCurves(out.c, true);
  ASSERT_TRUE(out.press(6, 0.75f, 0.65f));
  pme::curveDrag(*out.c, out.g.x - 30, out.vy(0.65f));
  pme::curvePointerUp(*out.c);
  ASSERT_EQ(out.host.curveCommits.size(), 1u);
  EXPECT_EQ(out.host.curveCommits[0].name, "Remove b Curve Point");
  expectPoints(out.host.curveCommits[0].points, pts({0, 0, 1, 1}));
  // A press without a move on a partnerless point commits nothing (the partner is dropped).
  Editing still(5, {0, 0, 0.3f, 0.2f, 1, 1});
  showCurves(still.c, true);
  ASSERT_TRUE(still.press(5, 0.3f, 0.2f));
  pme::curvePointerUp(*still.c);
  EXPECT_TRUE(still.host.curveCommits.empty());
}

TEST(CurvePoints, UndoNames) {
  Context c(nullptr);
  struct Case {
    int32_t channel, kind;
    bool link;
    const char* name;
  } cases[] = {
      {0, 0, false, "Tone Curve"},
      {0, 1, false, "Add Curve Point"},
      {1, 2, false, "Remove Red Curve Point"},
      {3, 3, false, "Reset Blue Curve"},
      {4, 0, false, "L Curve"},
      {5, 0, false, "a Curve"},
      {5, 1, true, "Add a/b Curve Point"},
      {6, 0, true, "b Curve"},
      {9, -4, false, "b Curve"},
      {-2, 8, false, "Reset Curve"},
  };
  for (const Case& k : cases) {
    c.snapshot->abLink = k.link;
    c.commit();
    EXPECT_EQ(pme::curveUndoName(*c, k.channel, k.kind), k.name);
  }
}

// ---- Header controls.

TEST(ToneCurveHeader, TheCurveSetIsAPreference) {
  {
    Context c(nullptr);
    EXPECT_TRUE(pme::labCurvesShown(*c)); // no preference: Lab
  }
  {
    Context c(nullptr);
    pme::setLabCurvesShown(*c, false);
    EXPECT_EQ(ns::defaults::stringForKey("NanoEditorCurveSet"), "rgb");
  }
  {
    Context c(nullptr); // a new context reads it back
    EXPECT_FALSE(pme::labCurvesShown(*c));
  }
  ns::defaults::setObjectForKey(ns::Any(std::string("RGB")), "NanoEditorCurveSet");
  Context c(nullptr);
  EXPECT_TRUE(pme::labCurvesShown(*c)); // anything but "rgb" is Lab
}

struct HeaderScene {
  GraphHost host;
  Context c{&host};
  pme::Placed header{&tableRow("toneCurve", pme::PanelRow::kHeader), {0, 50, 300, 32}};
  pme::ToneCurveHeaderLayout layout() { return pme::toneCurveHeaderLayout(*c, header); }
  bool press(const nui::Rect& r, float dx = 0) {
    return pme::toneCurveHeaderPress(*c, header, r.x + r.w / 2 + dx, r.y + r.h / 2);
  }
};

TEST(ToneCurveHeader, SwitchAndSplit) {
  HeaderScene s;
  pme::setLabCurvesShown(*s.c, false);
  pme::ToneCurveHeaderLayout l = s.layout();
  EXPECT_TRUE(l.splitShown);
  EXPECT_FLOAT_EQ(l.split.y, 60);
  EXPECT_FLOAT_EQ(l.set.x, l.split.x + 22);
  // The selected segment: taken, no message, nothing written.
  EXPECT_TRUE(s.press(l.set, -10));
  EXPECT_EQ((*s.c).message, "");
  EXPECT_TRUE(s.press(l.split));
  EXPECT_TRUE(pme::curveSplit(*s.c));
  EXPECT_EQ((*s.c).message, "Tone Curve: R · G · B (the master and the Lab curves keep rendering)");
  EXPECT_TRUE(s.press(l.set, 10));
  EXPECT_TRUE(pme::labCurvesShown(*s.c));
  EXPECT_EQ((*s.c).message, "Tone Curve: Lab curves shown (always L · a · b); the RGB curves keep rendering");
  l = s.layout();
  EXPECT_FALSE(l.splitShown);
  EXPECT_FLOAT_EQ(l.link.x, l.set.x + 62);
  EXPECT_FLOAT_EQ(l.mirror.x, l.link.x + 22);
  EXPECT_FALSE(s.press({l.mirror.x + 40, l.mirror.y, 1, 1})); // beyond every control
  EXPECT_TRUE(s.host.labCommits.empty());
  // Crowded by the reset button: the controls end 4 points before it.
  s.header.rect.w = 120;
  l = s.layout();
  EXPECT_FLOAT_EQ(l.mirror.x + l.mirror.w, (120 - 24) - 4.0f);
}

TEST(ToneCurveHeader, LinkAndMirror) {
  HeaderScene s;
  pme::setLabCurvesShown(*s.c, true);
  (*s.c).curvePoints[5] = {0, 0.2f, 0.3f, 0.4f, 0.7f, 0.9f, 1, 1};
  (*s.c).curvePoints[6] = {0, 0, 0.6f, 0.7f, 1, 1};
  s.c.snapshot->abLink = true;
  s.c.snapshot->abMirror = false;
  s.c.commit();
  const pme::ToneCurveHeaderLayout l = s.layout();
  // Mirroring rebuilds a and b from their left halves.
  EXPECT_TRUE(s.press(l.mirror));
  ASSERT_EQ(s.host.labCommits.size(), 1u);
  EXPECT_EQ(s.host.labCommits[0].name, "Mirror a/b Curves");
  EXPECT_TRUE(s.host.labCommits[0].link);
  EXPECT_TRUE(s.host.labCommits[0].mirror);
  expectPoints(s.host.labCommits[0].curves[1], pts({0, 0.2, 0.3, 0.4, 0.7, 0.6, 1, 0.8}));
  expectPoints(s.host.labCommits[0].curves[2], pts({0, 0, 1, 1}));
  // Unlinking copies a into b.
  EXPECT_TRUE(s.press(l.link));
  ASSERT_EQ(s.host.labCommits.size(), 2u);
  EXPECT_EQ(s.host.labCommits[1].name, "Unlink a/b Curves");
  EXPECT_FALSE(s.host.labCommits[1].link);
  EXPECT_EQ(s.host.labCommits[1].curves[2], s.host.labCommits[1].curves[1]);
  EXPECT_EQ((*s.c).message, "Tone Curve: a and b unlinked (b starts as a copy of a)");
  // Without a ready photo the buttons show the reason and change nothing.
  s.c.snapshot->editable = false;
  s.c.snapshot->editMessage = "The photo is read-only";
  s.c.commit();
  EXPECT_TRUE(s.press(l.link));
  EXPECT_EQ(s.host.labCommits.size(), 2u);
  EXPECT_EQ((*s.c).message, "The photo is read-only");
}

TEST(ToneCurveHeader, MirrorCurve) {
  struct Case {
    std::vector<float> in, out;
  } cases[] = {
      {{0, 0.1f, 0.6f, 0.9f, 0.8f, 0.2f, 1, 1}, {0, 0.1f, 1, 0.9f}}, // right half only: dropped
      {{0, 0, 0.5f, 0.7f, 1, 1}, {0, 0, 0.5f, 0.7f, 1, 1}},
      {{0.6f, 0.6f, 1, 1}, {0.6f, 0.6f, 1, 1}}, // nothing left: unchanged
  };
  for (const Case& k : cases) {
    const std::vector<float> got = pme::mirrorCurve(k.in);
    ASSERT_EQ(got.size(), k.out.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], k.out[i], 1e-6);
  }
}

} // namespace
