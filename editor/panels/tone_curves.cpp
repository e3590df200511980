// SPDX-License-Identifier: GPL-3.0-or-later
// The tone-curve graphs: layout, drawing, histogram and headroom (see the header).
#include "editor/panels/tone_curves.h"

#include "decode/output_color_spaces.h"
#include "develop/develop_strips.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pme {

namespace tone_curves_detail {

// A slot holds a gap of 4, a graph of at most 156 and 8 points below it. The headroom strip does
// not fit in those 8, so the layout adds kStripHeight under one graph.
constexpr float kSlotPitch = 168;
constexpr float kStripHeight = 18;
constexpr int kBins = 256;

// The last output-space name seen and its headroom, for every editor context: the table is walked
// only when the name changes.
struct HeadroomCache {
  // Starts empty. outputHeadroom returns before the comparison when the name is empty, so this
  // first state is never taken for a cached answer.
  std::string name;
  float headroom = 0;
};
HeadroomCache& headroomCache() {
  static HeadroomCache cache;
  return cache;
}

struct ChannelColours {
  NVGcolor start, end;
};

// Channel numbers as the whole section uses them: 0 the single curve, 1 to 3 R, G and B, 4 L, 5 a,
// 6 b. Only a and b run between two different colours; 0 and 4 share the default grey.
ChannelColours channelColours(int32_t c) {
  switch (c) {
  case 1:
    return {panelColour(236, 88, 88), panelColour(236, 88, 88)};
  case 2:
    return {panelColour(92, 204, 110), panelColour(92, 204, 110)};
  case 3:
    return {panelColour(96, 146, 242), panelColour(96, 146, 242)};
  case 5:
    return {panelColour(92, 204, 110), panelColour(222, 96, 210)};
  case 6:
    return {panelColour(96, 146, 242), panelColour(236, 206, 80)};
  default:
    return {panelColour(218, 221, 226), panelColour(218, 221, 226)};
  }
}

// One RGBA row per channel number, 0 to 6. The low alpha lets the graph's background show through
// the filled area.
const float kHistogramColours[7][4] = {
    {0.78f, 0.80f, 0.83f, 0.30f}, {0.92f, 0.35f, 0.35f, 0.30f}, {0.36f, 0.80f, 0.43f, 0.30f},
    {0.38f, 0.57f, 0.95f, 0.32f}, {0.78f, 0.80f, 0.83f, 0.30f}, {0.61f, 0.59f, 0.63f, 0.30f},
    {0.65f, 0.69f, 0.64f, 0.30f},
};

// A curve's points (x, y pairs) as the evaluator takes them: the xs and the ys apart, split once
// for every sample of a drawn curve.
struct CurveAxes {
  std::vector<float> xs, ys;
  explicit CurveAxes(const std::vector<float>& points) {
    xs.reserve(points.size() / 2);
    ys.reserve(points.size() / 2);
    // Testing i + 1 drops an unpaired last value, so xs and ys stay equally long: five floats give
    // two points.
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
      xs.push_back(points[i]);
      ys.push_back(points[i + 1]);
    }
  }
  float at(float t) const {
    return pm::develop::JWCurveEvaluate(xs.data(), ys.data(), int32_t(xs.size()), t);
  }
};

} // namespace tone_curves_detail
using namespace tone_curves_detail;

// Lab mode wins over the split toggle. With a and b linked, one graph stands for both, which
// leaves L and a.
int32_t curveGraphCount(EdCtx& ctx) {
  if (labCurvesShown(ctx)) return abLink(ctx) ? 2 : 3;
  return curveSplit(ctx) ? 3 : 1;
}

int32_t curveGraphChannel(EdCtx& ctx, int32_t i) {
  const bool lab = labCurvesShown(ctx);
  if (!lab && !curveSplit(ctx)) return 0;
  const int32_t n = curveGraphCount(ctx);
  i = std::clamp(i, 0, n - 1);
  // Graph 1 is channel 5 in Lab mode and channel 2 in split mode. While a and b are linked the
  // clamp stops at graph 1, so channel 6 is not reached.
  return lab ? i + 4 : i + 1;
}

// The strip belongs to lightness in Lab mode, hence under graph 0; otherwise it follows the last
// graph.
int32_t headroomGraph(EdCtx& ctx) {
  return labCurvesShown(ctx) ? 0 : curveGraphCount(ctx) - 1;
}

float headroomStripHeight(EdCtx& ctx) {
  return outputHeadroom(ctx) > 0 ? kStripHeight : 0;
}

float curveGraphTop(EdCtx& ctx, const nui::Rect& body, int32_t i) {
  float top = body.y + kSlotPitch * float(i);
  // Only graphs below the strip move down. In Lab mode with headroom graph 0 starts at body.y and
  // graph 1 at body.y + 186, which is 168 + 18.
  if (outputHeadroom(ctx) > 0 && i > headroomGraph(ctx)) top += kStripHeight;
  return top;
}

nui::Rect curveGraphRect(EdCtx& ctx, const nui::Rect& body, int32_t i) {
  // The height follows the width in a narrow body: a width of 200 gives a graph of 180 by 156, a
  // width of 150 one of 130 by 130.
  return {body.x + 10, curveGraphTop(ctx, body, i) + 4, body.w - 20, std::min(156.0f, body.w - 20)};
}

int32_t curveGraphAt(EdCtx& ctx, const nui::Rect& body, float x, float y) {
  const int32_t n = curveGraphCount(ctx);
  int32_t g = 0;
  // The slot is picked by height alone, so the grown rectangles of neighbouring graphs can overlap
  // without ambiguity. The margin of 34 then decides whether the pointer is near enough to count.
  for (int32_t i = 1; i < n && y >= curveGraphTop(ctx, body, i); ++i) g = i;
  const nui::Rect r = curveGraphRect(ctx, body, g);
  const nui::Rect grown{r.x - 34, r.y - 34, r.w + 68, r.h + 68};
  return grown.contains(x, y) ? g : -1;
}

float curveBodyHeight(EdCtx& ctx) {
  return float(curveGraphCount(ctx)) * kSlotPitch + headroomStripHeight(ctx);
}

float headroomForOutputName(const std::string& name) {
  // Row 0 is skipped. The first HDR row whose title, label or id equals the name decides, and its
  // ceiling is used only when it has no positive peak.
  for (int32_t i = 1; i < pm::decode::kColorSpaceCount; ++i) {
    const pm::decode::ColorSpaceRow& row = pm::decode::colorSpaceAt(i);
    if (row.outputSpace != "hdr") continue;
    if (name == row.title || name == row.label || name == row.id)
      return row.hdrPeak > 0 ? row.hdrPeak : row.hdrCeiling;
  }
  return 0;
}

float outputHeadroom(EdCtx& ctx) {
  const std::string& name = snapshotOf(ctx).colorSpaceTitle;
  if (name.empty()) return 0;
  HeadroomCache& cache = headroomCache();
  // A name without headroom is cached as well, with 0, so it does not walk the table again on the
  // next call.
  if (name != cache.name) {
    cache.name = name;
    cache.headroom = headroomForOutputName(name);
  }
  // A factor of 1.01 or less counts as no headroom, so callers need only test for more than 0.
  return cache.headroom > 1.01f ? cache.headroom : 0;
}

int32_t curveHistogramStart(size_t values, int32_t c) {
  if (values < 256) return -1;
  c = std::clamp(c, 0, 6);
  // The thresholds are whole sets of 256 bins: 1792 is seven channels, 1024 is four. With 1024
  // values channel 2 starts at 512, L falls back to the first set and a and b have none. With 256
  // values channels 0 to 4 all share the first set.
  if (values < 1792 && c >= 5) return -1;
  if (values < 1024) return 0;
  if (values < 1792 && c == 4) return 0;
  return c * kBins;
}

void drawCurveHistogram(EdCtx& ctx, const nui::Rect& g, int32_t c) {
  const std::vector<float>& bins = ctx.histogramBins;
  const int32_t start = curveHistogramStart(bins.size(), c);
  if (start < 0 || !ctx.vg || size_t(start + kBins) > bins.size()) return;
  NVGcontext* vg = ctx.vg;
  // The area is inset by one point so that the frame stays visible. The H - 4 used below keeps a
  // full bin four points under the inner top edge.
  const float W = std::max(0.0f, g.w - 2), H = std::max(0.0f, g.h - 2), base = g.y + 1 + H;
  nvgBeginPath(vg);
  nvgMoveTo(vg, g.x + 1, base);
  for (int i = 0; i < kBins; ++i)
    nvgLineTo(vg, g.x + 1 + float(i) * W / 255,
              base - (H - 4) * std::clamp(bins[size_t(start + i)], 0.0f, 1.0f));
  nvgLineTo(vg, g.x + 1 + W, base);
  nvgClosePath(vg);
  const float* colour = kHistogramColours[std::clamp(c, 0, 6)];
  nvgFillColor(vg, nvgRGBAf(colour[0], colour[1], colour[2], colour[3]));
  nvgFill(vg);
}

void drawCurve(EdCtx& ctx, const nui::Rect& g, int32_t c, NVGcolor start, NVGcolor end) {
  NVGcontext* vg = ctx.vg;
  if (!vg) return;
  const std::vector<float> points = curvePoints(ctx, c);
  // Two points, four floats, are the least that make a curve; with fewer neither line nor dots are
  // drawn.
  if (points.size() < 4) return;
  std::vector<float> working;
  int32_t k = -1, p = -1;
  bool pulledOut = false;
  const bool dragging = curveWorkingPoints(ctx, c, working, k, p, pulledOut);
  nvgSave(vg);
  nvgIntersectScissor(vg, g.x, g.y, g.w, g.h); // within the inspector's own clip when scrolled
  // The guides cross at the dragged point. The size test guards the index, because k and the drawn
  // points come from two separate calls.
  if (dragging && !pulledOut && k >= 0 && size_t(2 * k + 1) < points.size()) {
    const NVGcolor guide = panelColour(146, 151, 160, 0.6f);
    ctx.vline(g.x + g.w * points[size_t(2 * k)], g.y, g.y + g.h, guide);
    ctx.hline(g.x, g.x + g.w, g.y + g.h - g.h * points[size_t(2 * k + 1)], guide);
  }
  // About one sample per point of width, and at least 32 so that a tiny graph still shows a bend.
  const int s = std::max(32, int(g.w));
  const CurveAxes curve(points);
  nvgBeginPath(vg);
  for (int i = 0; i <= s; ++i) {
    const float t = float(i) / float(s);
    const float px = g.x + t * g.w, py = g.y + g.h - g.h * std::clamp(curve.at(t), 0.0f, 1.0f);
    if (i == 0)
      nvgMoveTo(vg, px, py);
    else
      nvgLineTo(vg, px, py);
  }
  nvgStrokePaint(vg, nvgLinearGradient(vg, g.x, 0, g.x + g.w, 0, start, end));
  nvgStrokeWidth(vg, 1.5f);
  nvgStroke(vg);
  // The clip ends before the dots are drawn. A point at x = 0 has a square that starts 3.5 points
  // left of the graph, and it would otherwise be cut in half.
  nvgRestore(vg);
  const bool showDragged = dragging && !pulledOut;
  for (size_t j = 0; j + 1 < points.size(); j += 2) {
    const nui::Rect dot{g.x + g.w * points[j] - 3.5f, g.y + g.h - g.h * points[j + 1] - 3.5f, 7, 7};
    const bool hot = showDragged && int32_t(j / 2) == k;
    ctx.fillRect(dot, hot ? nui::accentColor() : panelColour(218, 221, 226));
    nvgBeginPath(vg);
    nvgRect(vg, dot.x, dot.y, dot.w, dot.h);
    nvgStrokeColor(vg, panelColour(16, 18, 21));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
  }
}

void drawWhiteMarkers(EdCtx& ctx, const nui::Rect& g, int32_t c) {
  // The statistics are read as two values per channel for channels 0 to 4, hence the ten. Channels
  // a and b have no white marks.
  if (c < 0 || c > 4 || ctx.imageStats.size() < 10 || !(outputHeadroom(ctx) > 0) || !ctx.vg) return;
  const float d = std::clamp(ctx.imageStats[size_t(2 * c)], 0.0f, 1.0f),
              e = ctx.imageStats[size_t(2 * c + 1)];
  float inset = 1;
  const NVGcolor yellow = panelColour(236, 206, 80, 0.6f);
  // From 0.05 up the text rounds to at least +0.1; a smaller excess would be shown as +0.0 EV.
  if (e >= 0.05f) {
    ctx.vline(g.x + g.w - 1, g.y + 1, g.y + g.h - 1, yellow);
    char text[64];
    std::snprintf(text, sizeof text, "%s +%.1f EV", editorText(ctx, "HDR").c_str(), double(e));
    ctx.text(g.x + g.w - 4, g.y + 9, text, panelColour(236, 206, 80, 0.8f), 9,
             NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
    // Moves the limit of the grey line left, so that with d = 1 it stands beside the yellow line
    // and not on it.
    inset = 4;
  }
  const float xs = std::min(g.x + g.w - inset, g.x + g.w * d);
  const NVGcolor grey = panelColour(146, 151, 160, 0.75f);
  // Dashes of three points with gaps of three; the last one is cut at the graph's inner edge.
  for (float y = g.y + 2; y < g.y + g.h - 2; y += 6) ctx.vline(xs, y, std::min(y + 3, g.y + g.h - 2), grey);
  // Within 30 points of the right edge the label changes to the left of its line, where it has
  // room.
  const bool right = xs > g.x + g.w - 30;
  ctx.text(right ? xs - 3 : xs + 3, g.y + g.h - 7, editorText(ctx, "SDR"), grey, 9,
           (right ? NVG_ALIGN_RIGHT : NVG_ALIGN_LEFT) | NVG_ALIGN_MIDDLE);
}

std::vector<nui::Rect> headroomSegments(const nui::Rect& g, float headroom) {
  std::vector<nui::Rect> out;
  if (!(headroom > 0)) return out;
  // One segment per stop above SDR. A headroom of 64 gives six; 4.92 gives log2 of about 2.3, so
  // two whole segments and a third about 0.3 as wide. Factors below 2 are raised to one stop.
  const float c = std::clamp(std::log2(headroom), 1.0f, 6.0f);
  // SDR takes 60 % of the width, or 72 % when there is only a single HDR stop to show.
  const float s = std::round((c <= 1.01f ? 0.72f : 0.6f) * g.w);
  const float o = g.x + s + 1, m = (g.w - s - 1) / c, right = g.x + g.w;
  // The small tolerance avoids a hairline extra segment when the logarithm lands just above a
  // whole number.
  for (int i = 0; float(i) < c - 0.001f; ++i) {
    const float a = o + float(i) * m;
    float b = std::min(o + float(i + 1) * m, right);
    // Leaves a gap of one point after each segment except the one that ends at the right edge.
    if (b < right - 0.5f) b -= 1;
    out.push_back({a, g.y + g.h + 3, b - a, 3});
  }
  return out;
}

void drawHeadroomStrip(EdCtx& ctx, const nui::Rect& g) {
  const float H = outputHeadroom(ctx);
  if (!(H > 0) || !ctx.vg) return;
  const float c = std::clamp(std::log2(H), 1.0f, 6.0f);
  float p = 0;
  // The same peak, in stops, that drawWhiteMarkers prints for channel 4 or channel 0. Without
  // statistics the strip is drawn with no fill.
  if (ctx.imageStats.size() >= 10) p = std::max(0.0f, ctx.imageStats[labCurvesShown(ctx) ? 9 : 1]);
  const float Y = g.y + g.h + 3;
  // s, c and m repeat the arithmetic of headroomSegments. Change both together, or the fill no
  // longer matches the segments.
  const float s = std::round((c <= 1.01f ? 0.72f : 0.6f) * g.w);
  if (s - 1 > 0) ctx.fillRect({g.x, Y, s - 1, 3}, panelColour(146, 151, 160, 0.45f));
  const std::vector<nui::Rect> segments = headroomSegments(g, H);
  const float m = (g.w - s - 1) / c;
  for (size_t i = 0; i < segments.size(); ++i) {
    const nui::Rect& seg = segments[i];
    ctx.fillRect(seg, panelColour(16, 18, 21));
    // Each segment fills over its own stop: a peak of 1.5 fills the first, half of the second and
    // none of the rest. The limit to seg.w keeps the fill out of the gap.
    const float fill = std::min(std::clamp(p - float(i), 0.0f, 1.0f) * m, seg.w);
    const NVGcolor colour = i == 0   ? panelColour(242, 201, 76, 0.35f)
                            : i == 1 ? panelColour(242, 153, 74, 0.35f)
                                     : panelColour(235, 87, 87, 0.35f);
    if (fill > 0) ctx.fillRect({seg.x, seg.y, fill, seg.h}, colour);
  }
  const NVGcolor label = panelColour(146, 151, 160, 0.85f);
  ctx.text(g.x + s / 2, Y + 10, editorText(ctx, "SDR"), label, 9, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
  ctx.text(g.x + s + 1 + (g.w - s - 1) / 2, Y + 10, editorText(ctx, "HDR"), label, 9,
           NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
}

void drawCurveBody(EdCtx& ctx, const nui::Rect& body) {
  if (!ctx.vg) return;
  const int32_t n = curveGraphCount(ctx);
  const bool linked = labCurvesShown(ctx) && abLink(ctx);
  for (int32_t i = 0; i < n; ++i) {
    const nui::Rect g = curveGraphRect(ctx, body, i);
    const int32_t c = curveGraphChannel(ctx, i);
    // The order is the stacking: background, histogram, white marks, grid and frame lie under the
    // curve, and the label comes last.
    ctx.fillRoundedRect(g, 3, panelColour(16, 18, 21));
    drawCurveHistogram(ctx, g, c);
    drawWhiteMarkers(ctx, g, c);
    const NVGcolor grid = panelColour(44, 48, 55, 0.8f);
    for (int j = 1; j <= 3; ++j) {
      ctx.vline(g.x + g.w * float(j) / 4, g.y, g.y + g.h, grid);
      ctx.hline(g.x, g.x + g.w, g.y + g.h * float(j) / 4, grid);
    }
    ctx.strokeRoundedRect(g, 3, panelColour(58, 63, 72), 1);
    const ChannelColours colours = channelColours(c);
    drawCurve(ctx, g, c, colours.start, colours.end);
    if (c != 0) {
      static const char* const kLabels[7] = {"", "R", "G", "B", "L", "a", "b"};
      const std::string label = c == 5 && linked ? "a = b" : kLabels[c];
      // The label of a or b takes the gradient's end colour, and the short bar below it shows
      // which colour stands at which end of the curve.
      ctx.text(g.x + 6, g.y + 9, label, c >= 5 ? colours.end : colours.start, 11,
               NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, true);
      if (c >= 5) {
        nvgBeginPath(ctx.vg);
        nvgRect(ctx.vg, g.x + 6, g.y + 16, 16, 3);
        nvgFillPaint(ctx.vg, nvgLinearGradient(ctx.vg, g.x + 6, 0, g.x + 22, 0, colours.start, colours.end));
        nvgFill(ctx.vg);
      }
    }
  }
  // Drawn once, into the room that curveGraphTop leaves under this graph.
  drawHeadroomStrip(ctx, curveGraphRect(ctx, body, headroomGraph(ctx)));
}

} // namespace pme
