// SPDX-License-Identifier: GPL-3.0-or-later
// Tone-curve point editing: grabbing, adding, moving, mirroring and removing points with the
// pointer, live while the button is down and one undo step at the release.
#include "develop/develop_strips.h"
#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"
#include "editor/panels/tone_curves.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pme {

namespace curve_editing_detail {

// Both places that add a point check this limit: insertCurvePoint and the mirrored insert in
// curvePointerDown. With 15 points on a mirrored curve, a press can add one more, but no partner,
// so that point then moves alone.
constexpr int32_t kMaxPoints = 16;
// Much wider than kCurveReach, and points are tested first. A press 20 from a point grabs it even
// when it lies exactly on the drawn curve, so a new point can only be added 34 or more away from
// the existing ones.
constexpr float kHitRadius = 34;    // points, from a curve point
constexpr float kCurveReach = 8;    // points, from the drawn curve
constexpr float kDragThreshold = 3; // points before a press becomes a move
constexpr float kKeepMargin = 16;   // beyond the graph a point is pulled out
// In curve units from 0 to 1. Adding asks for more room than moving: a new point keeps 0.01 from
// its neighbours, while a dragged one may come within 0.002.
constexpr float kAddGap = 0.01f, kMoveGap = 0.002f;
constexpr uint64_t kAlt = 0x80000;

// Takes x, y pairs; a last value without a partner is dropped, so both lists end up the same
// length.
void split(const std::vector<float>& flat, std::vector<float>& xs, std::vector<float>& ys) {
  xs.clear();
  ys.clear();
  for (size_t i = 0; i + 1 < flat.size(); i += 2) {
    xs.push_back(flat[i]);
    ys.push_back(flat[i + 1]);
  }
}

std::vector<float> join(const std::vector<float>& xs, const std::vector<float>& ys) {
  std::vector<float> flat;
  for (size_t i = 0; i < xs.size(); ++i) {
    flat.push_back(xs[i]);
    flat.push_back(ys[i]);
  }
  return flat;
}

pm::editor::PointList doubles(const std::vector<float>& points) {
  return pm::editor::PointList(points.begin(), points.end());
}

// The mirror flag alone is not enough: it acts only on channels 5 and 6, and only while the Lab
// curves are the ones shown.
bool mirrored(EdCtx& ctx, int32_t channel) {
  return (channel == 5 || channel == 6) && labCurvesShown(ctx) && abMirror(ctx);
}

// The row is the channel, with row 7 for the linked a and b curves. The column is the kind passed
// to commitCurve: 0 move, 1 add, 2 remove, 3 reset. The texts are also the keys editorText looks
// up.
const char* const kUndoNames[8][4] = {
    {"Tone Curve", "Add Curve Point", "Remove Curve Point", "Reset Curve"},
    {"Red Curve", "Add Red Curve Point", "Remove Red Curve Point", "Reset Red Curve"},
    {"Green Curve", "Add Green Curve Point", "Remove Green Curve Point", "Reset Green Curve"},
    {"Blue Curve", "Add Blue Curve Point", "Remove Blue Curve Point", "Reset Blue Curve"},
    {"L Curve", "Add L Curve Point", "Remove L Curve Point", "Reset L Curve"},
    {"a Curve", "Add a Curve Point", "Remove a Curve Point", "Reset a Curve"},
    {"b Curve", "Add b Curve Point", "Remove b Curve Point", "Reset b Curve"},
    {"a/b Curve", "Add a/b Curve Point", "Remove a/b Curve Point", "Reset a/b Curve"},
};

} // namespace curve_editing_detail
using namespace curve_editing_detail;

// Only channel 5 takes the shared row when the curves are linked: channel 5 with kind 1 gives "Add
// a/b Curve Point", while channel 6 keeps its own row. The clamps keep the table index in range.
std::string curveUndoName(EdCtx& ctx, int32_t channel, int32_t kind) {
  channel = std::clamp(channel, 0, 6);
  kind = std::clamp(kind, 0, 3);
  const int32_t row = channel == 5 && abLink(ctx) ? 7 : channel;
  return editorText(ctx, kUndoNames[row][kind]);
}

bool abMirror(EdCtx& ctx) {
  return snapshotOf(ctx).abMirror;
}

void commitCurve(EdCtx& ctx, int32_t channel, const std::vector<float>& points, int32_t kind) {
  if (ctx.host)
    ctx.host->editorSetCurve_points_undoName(channel, doubles(points), curveUndoName(ctx, channel, kind));
}

// px and py count from the graph's top left corner, so y is flipped before measuring. The distance
// is in screen points, not curve units, which keeps the hit area round on a graph that is not
// square. Without points it returns -1 and a distance of 1e9.
int32_t nearestCurvePoint(const std::vector<float>& xs, const std::vector<float>& ys, float px, float py,
                          float gw, float gh, float& distance) {
  int32_t best = -1;
  distance = 1e9f;
  for (size_t i = 0; i < xs.size(); ++i) {
    const float d = std::hypot(px - xs[i] * gw, py - (1 - ys[i]) * gh);
    if (d < distance) {
      distance = d;
      best = int32_t(i);
    }
  }
  return best;
}

// Returns the new point's index, or -1 when the list is full, has fewer than two points or has no
// room there. The new point always goes between the first and last. With xs 0, 0.5, 1 and t 0.495,
// k is 1 and x is clamped to 0.49.
int32_t insertCurvePoint(std::vector<float>& xs, std::vector<float>& ys, float t, float y) {
  const int32_t n = int32_t(xs.size());
  if (n >= kMaxPoints || n < 2) return -1;
  int32_t k = 1;
  while (k < n - 1 && xs[size_t(k)] < t) ++k;
  const float lo = xs[size_t(k - 1)] + kAddGap, hi = xs[size_t(k)] - kAddGap;
  // Neighbours less than 0.02 apart leave no valid range, and std::clamp is undefined when its low
  // bound is above its high one.
  if (lo > hi) return -1;
  xs.insert(xs.begin() + k, std::clamp(t, lo, hi));
  ys.insert(ys.begin() + k, std::clamp(y, 0.0f, 1.0f));
  return k;
}

// The first and last points are never removed; callers rely on this refusal instead of testing for
// it each time.
bool removeCurvePoint(std::vector<float>& xs, std::vector<float>& ys, int32_t k) {
  const int32_t n = int32_t(xs.size());
  if (k <= 0 || k >= n - 1) return false;
  xs.erase(xs.begin() + k);
  ys.erase(ys.begin() + k);
  return true;
}

// Returns the point's index after the move, which the caller must keep, because a point dragged
// past a neighbour changes places with it. With xs 0, 0.3, 0.6, 1, moving index 1 to 0.7 swaps it
// once and returns 2.
int32_t moveCurvePoint(std::vector<float>& xs, std::vector<float>& ys, int32_t k, float newX, float newY,
                       bool setX, bool setY) {
  const int32_t n = int32_t(xs.size());
  if (k < 0 || k >= n) return k;
  if (setY) ys[size_t(k)] = std::clamp(newY, 0.0f, 1.0f);
  if (setX) {
    xs[size_t(k)] = std::clamp(newX, 0.0f, 1.0f);
    while (k > 0 && xs[size_t(k - 1)] > xs[size_t(k)]) {
      std::swap(xs[size_t(k - 1)], xs[size_t(k)]);
      std::swap(ys[size_t(k - 1)], ys[size_t(k)]);
      --k;
    }
    while (k < n - 1 && xs[size_t(k)] > xs[size_t(k + 1)]) {
      std::swap(xs[size_t(k + 1)], xs[size_t(k)]);
      std::swap(ys[size_t(k + 1)], ys[size_t(k)]);
      ++k;
    }
    if (k > 0 && xs[size_t(k)] - xs[size_t(k - 1)] < kMoveGap)
      xs[size_t(k)] = std::min(xs[size_t(k - 1)] + kMoveGap, 1.0f);
    if (k < n - 1 && xs[size_t(k + 1)] - xs[size_t(k)] < kMoveGap)
      xs[size_t(k)] = std::max(xs[size_t(k + 1)] - kMoveGap, 0.0f);
  }
  return k;
}

// Moves k and puts p at its reflection through the centre (0.5, 0.5), then sorts. Both indices are
// updated to follow their points.
void moveMirroredCurvePoints(std::vector<float>& xs, std::vector<float>& ys, int32_t& k, int32_t& p,
                             float newX, float newY) {
  const int32_t n = int32_t(xs.size());
  if (k < 0 || k >= n || p < 0 || p >= n) return;
  newX = std::clamp(newX, 0.0f, 1.0f);
  // The partner's side tells which half k belongs to, and k may not cross the middle. With k at
  // 0.3 and p at 0.7, a drag to 0.6 stops at 0.499 and puts p at 0.501.
  newX = xs[size_t(p)] > xs[size_t(k)] ? std::min(newX, 0.499f) : std::max(newX, 0.501f);
  newY = std::clamp(newY, 0.0f, 1.0f);
  xs[size_t(k)] = newX;
  ys[size_t(k)] = newY;
  xs[size_t(p)] = 1 - newX;
  ys[size_t(p)] = 1 - newY;
  // Sorting indices rather than values keeps each x with its y and lets k and p be found again at
  // their new places.
  std::vector<int32_t> order(static_cast<size_t>(n), 0);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return xs[size_t(a)] < xs[size_t(b)]; });
  std::vector<float> sx, sy;
  int32_t nk = k, np = p;
  for (size_t i = 0; i < order.size(); ++i) {
    sx.push_back(xs[size_t(order[i])]);
    sy.push_back(ys[size_t(order[i])]);
    if (order[i] == k) nk = int32_t(i);
    if (order[i] == p) np = int32_t(i);
  }
  // Runs left to right, so a point pushed away from its neighbour can push the next one in turn:
  // 0.300, 0.301 becomes 0.300, 0.302.
  for (size_t i = 1; i < sx.size(); ++i)
    if (sx[i] - sx[i - 1] < kMoveGap) sx[i] = std::min(sx[i - 1] + kMoveGap, 1.0f);
  xs = std::move(sx);
  ys = std::move(sy);
  k = nk;
  p = np;
}

// Finds the point at the reflection of k, within 0.01 on both axes: for (0.25, 0.4) it looks near
// (0.75, 0.6). It returns -1 when there is none.
int32_t mirrorPartner(const std::vector<float>& xs, const std::vector<float>& ys, int32_t k) {
  if (k < 0 || size_t(k) >= xs.size()) return -1;
  const float x = xs[size_t(k)], y = ys[size_t(k)];
  // A point at the centre is its own reflection and has no partner.
  if (std::fabs((1 - x) - x) < 0.01f && std::fabs((1 - y) - y) < 0.01f) return -1;
  int32_t best = -1;
  float bestDistance = 0.01f;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (int32_t(i) == k) continue;
    const float d = std::max(std::fabs(xs[i] - (1 - x)), std::fabs(ys[i] - (1 - y)));
    if (d <= bestDistance) { // the later index wins among equals
      bestDistance = d;
      best = int32_t(i);
    }
  }
  return best;
}

// Works on a copy, so the drag's own list keeps the point and can bring it back. Of the pair, the
// higher index goes first, since erasing the lower one would shift the other. End points stay.
std::vector<float> withoutPulledOut(const std::vector<float>& points, int32_t k, int32_t p) {
  std::vector<float> xs, ys;
  split(points, xs, ys);
  const auto last = [&] { return int32_t(xs.size()) - 1; };
  if (p > 0 && k < p && p != last()) removeCurvePoint(xs, ys, p);
  if (k > 0 && k < last()) removeCurvePoint(xs, ys, k);
  if (p > 0 && p < k && p != last()) removeCurvePoint(xs, ys, p);
  return join(xs, ys);
}

bool curveDragActive(EdCtx& ctx) {
  return panels(ctx).curveDrag.dragging;
}

// The outputs are left untouched when it returns false. While a point is pulled out, the list
// still holds it at its last place inside the graph, and pulledOut tells the caller so.
bool curveWorkingPoints(EdCtx& ctx, int32_t channel, std::vector<float>& points, int32_t& dragged,
                        int32_t& partner, bool& pulledOut) {
  const CurveDrag& d = panels(ctx).curveDrag;
  if (!d.dragging || d.channel != channel) return false;
  points = d.working;
  dragged = d.index;
  partner = d.partner;
  pulledOut = d.pulledOut;
  return true;
}

// Returns true only when a drag begins. Resetting or removing a point commits at once and returns
// false, like a press that does nothing.
bool curvePointerDown(EdCtx& ctx, const nui::Rect& g, int32_t channel, float x, float y, int32_t clicks,
                      uint64_t modifiers) {
  // curveDrag later divides by this width and height, so a collapsed graph must not start a drag.
  if (g.w < 8 || g.h < 8) return false;
  CurveDrag& d = panels(ctx).curveDrag;
  std::vector<float> xs, ys;
  split(curvePoints(ctx, channel), xs, ys);
  // -1 stands for no recently added point; it matches no x between 0 and 1.
  if (channel != d.channel) d.lastAddedX = -1;
  d.channel = channel;
  const float px = x - g.x, py = y - g.y;
  const bool alt = (modifiers & curve_editing_detail::kAlt) != 0;
  // Tested before any hit test, so it resets the curve wherever in the graph the press lands.
  if (alt && clicks >= 2) {
    commitCurve(ctx, channel, {0, 0, 0.5f, 0.5f, 1, 1}, 3);
    return false;
  }
  float distance = 0;
  int32_t k = nearestCurvePoint(xs, ys, px, py, g.w, g.h, distance);
  const bool hit = k >= 0 && distance < kHitRadius;
  // Read and cleared on each press that gets this far, so the protection below covers only the
  // very next one.
  const float justAdded = d.lastAddedX;
  d.lastAddedX = -1;
  if (clicks >= 2 || alt) {
    if (hit) {
      // The second click of a double click must not remove the point its first click added.
      if (std::fabs(xs[size_t(k)] - justAdded) < 1e-6f) return false;
      const int32_t n = int32_t(xs.size());
      // The partner must be looked up before anything is erased, while both indices refer to the
      // same list. The higher index is then erased first.
      const int32_t p = mirrored(ctx, channel) ? mirrorPartner(xs, ys, k) : -1;
      if (k <= 0 || k >= n - 1) return false;
      if (k < p && p < n - 1) removeCurvePoint(xs, ys, p);
      removeCurvePoint(xs, ys, k);
      if (p >= 0 && p < k) removeCurvePoint(xs, ys, p);
      commitCurve(ctx, channel, join(xs, ys), 2);
      return false;
    }
    // An Alt press away from the points ends here, while a plain double click there goes on and
    // may add a point.
    if (alt) return false;
  }
  bool added = false;
  if (!hit) {
    // The curve is measured as a chain of straight pieces, about one for each screen point of
    // width and at least 32.
    const int32_t N = std::max(32, int(g.w));
    const auto sample = [&](int32_t i, float& sx, float& sy) {
      const float t = float(i) / float(N);
      sx = g.w * t;
      sy = (1 - std::clamp(pm::develop::JWCurveEvaluate(xs.data(), ys.data(), int32_t(xs.size()), t), 0.0f,
                           1.0f)) *
           g.h;
    };
    float best = 1e30f, bestT = 0;
    float x0, y0;
    sample(0, x0, y0);
    for (int32_t i = 1; i <= N; ++i) {
      float x1, y1;
      sample(i, x1, y1);
      const float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
      // Projects the pointer onto the piece; s is how far along it the nearest spot lies. With N
      // 200, piece 51 and s 0.5, bestT is 50.5 / 200 = 0.2525.
      const float s = len2 > 1e-9f ? std::clamp(((py - y0) * dy + (px - x0) * dx) / len2, 0.0f, 1.0f) : 0.0f;
      const float dist = std::hypot(px - (x0 + s * dx), py - (y0 + s * dy));
      if (dist < best) {
        best = dist;
        bestT = (float(i - 1) + s) / float(N);
      }
      x0 = x1;
      y0 = y1;
    }
    if (best > kCurveReach) return false;
    // The height comes from the curve as it was before the insert, because the placeholder y of 0
    // would bend it. It is read at the stored x, which insertCurvePoint may have clamped away from
    // bestT, so the new point sits on the old curve.
    std::vector<float> oldX = xs, oldY = ys;
    k = insertCurvePoint(xs, ys, bestT, 0);
    if (k < 0) {
      ctx.showMessage(editorText(ctx, "Tone Curve: no room for another point"));
      return false;
    }
    ys[size_t(k)] = std::clamp(
        pm::develop::JWCurveEvaluate(oldX.data(), oldY.data(), int32_t(oldX.size()), xs[size_t(k)]), 0.0f,
        1.0f);
    added = true;
    d.lastAddedX = xs[size_t(k)];
  }
  int32_t partner = -1;
  // A missing partner is created here, in the working list only: if an existing point is pressed
  // and released without moving, curvePointerUp commits nothing and the partner is dropped. A
  // point near the centre, or one whose reflection has no room, is dragged alone.
  if (mirrored(ctx, channel)) {
    const float kx = xs[size_t(k)], ky = ys[size_t(k)];
    if (!(std::fabs(kx - 0.5f) < 0.01f && std::fabs(ky - 0.5f) < 0.01f)) {
      partner = mirrorPartner(xs, ys, k);
      if (partner < 0 && int32_t(xs.size()) < kMaxPoints) {
        const int32_t n = int32_t(xs.size());
        int32_t w = 1;
        while (w < n - 1 && xs[size_t(w)] < 1 - kx) ++w;
        const float lo = xs[size_t(w - 1)] + kAddGap, hi = xs[size_t(w)] - kAddGap;
        if (lo <= hi) {
          xs.insert(xs.begin() + w, std::clamp(1 - kx, lo, hi));
          ys.insert(ys.begin() + w, std::clamp(1 - ky, 0.0f, 1.0f));
          partner = w;
          // An insert at or before k shifts it by one. With xs 0, 0.5, 0.7, 1 and k 2, the partner
          // goes in at index 1 and k becomes 3.
          if (w <= k) ++k;
        }
      }
    }
  }
  d.working = join(xs, ys);
  d.index = k;
  d.partner = partner;
  d.dragging = d.belowThreshold = true;
  d.pulledOut = d.liveStarted = false;
  d.added = added;
  d.graph = g;
  d.pressX = x;
  d.pressY = y;
  // The offset from pointer to point, added back on each move so the point does not jump to the
  // pointer. Pressed 10 left of the point, it stays 10 right of the pointer.
  d.grabX = xs[size_t(k)] * g.w - px;
  d.grabY = (1 - ys[size_t(k)]) * g.h - py;
  return true;
}

void curveDrag(EdCtx& ctx, float x, float y) {
  CurveDrag& d = panels(ctx).curveDrag;
  if (!d.dragging) return;
  // Once passed, the threshold is not tested again, so a drag back to the press position still
  // counts as a move.
  if (d.belowThreshold) {
    if (std::hypot(x - d.pressX, y - d.pressY) < kDragThreshold) return;
    d.belowThreshold = false;
  }
  std::vector<float> xs, ys;
  split(d.working, xs, ys);
  const int32_t n = int32_t(xs.size());
  const nui::Rect& g = d.graph;
  const float W = ctx.viewWidth, H = ctx.viewHeight;
  // The margin is cut to 4 inside the view's edges, so a point can still be pulled out when the
  // graph lies close to an edge.
  const bool out = x < std::max(4.0f, g.x - kKeepMargin) || x > std::min(W - 4, g.x + g.w + kKeepMargin) ||
                   y < std::max(4.0f, g.y - kKeepMargin) || y > std::min(H - 4, g.y + g.h + kKeepMargin);
  // End points cannot be pulled out; they keep following the pointer, clamped to the graph. For
  // other points the working list is left alone while outside, so coming back in resumes the drag.
  if (out && d.index > 0 && d.index < n - 1) {
    d.pulledOut = true;
  } else {
    d.pulledOut = false;
    const float newX = (x - g.x + d.grabX) / g.w, newY = 1 - (y - g.y + d.grabY) / g.h;
    if (d.partner >= 0 && d.partner < n)
      moveMirroredCurvePoints(xs, ys, d.index, d.partner, newX, newY);
    else
      d.index = moveCurvePoint(xs, ys, d.index, newX, newY, true, true);
    d.working = join(xs, ys);
  }
  if (ctx.host) {
    const std::vector<float> shown =
        d.pulledOut ? withoutPulledOut(d.working, d.index, d.partner) : d.working;
    // The last argument is true only for the first live update of a drag.
    ctx.host->editorLiveCurve_points_first(d.channel, doubles(shown), !d.liveStarted);
  }
  d.liveStarted = true;
}

void curvePointerUp(EdCtx& ctx) {
  CurveDrag& d = panels(ctx).curveDrag;
  if (!d.dragging) return;
  // The result, kind and channel are taken before the state is cleared, and the commit comes last,
  // so the drag is already over when the host is called.
  const std::vector<float> result = d.pulledOut ? withoutPulledOut(d.working, d.index, d.partner) : d.working;
  // Pulled out wins, then moved, then added; -1 commits nothing. A point added and dragged in one
  // press is therefore a single step of kind 0, not an add.
  const int32_t kind = d.pulledOut ? 2 : !d.belowThreshold ? 0 : d.added ? 1 : -1;
  const int32_t channel = d.channel;
  d.dragging = d.belowThreshold = d.pulledOut = false;
  d.index = d.partner = -1;
  d.working.clear();
  if (kind >= 0) commitCurve(ctx, channel, result, kind);
}

} // namespace pme
