// SPDX-License-Identifier: GPL-3.0-or-later
// The HSL Curves palette's body: its layout, the points of the current curve, editing them with
// the pointer, the mode tabs, colour dots, value fields and reset commands.
#include "editor/palette_drawing.h"
#include "editor/palettes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace pm::editor::detail {

namespace hsl_detail {

// A point is grabbed within this distance; a drag moves it only past the dead zone; a point
// dragged this far off the graph goes.
constexpr float kGrabRadius = 12;
constexpr float kDeadZone = 8;
constexpr float kRemoveMargin = 28;

// NaN is caught first because std::clamp would let it through into the curve.
double unit(double v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}

// Decides how many dots hslNodes offers: six on the first three curves, two on the fourth, none on
// the last two.
int dotCount(int mode) {
  return mode <= 2 ? 6 : mode == 3 ? 2 : 0;
}

} // namespace hsl_detail

// The top row is placed from the right edge and the bottom row around the line e. The control list
// and the pointer handlers both use this layout, so what is listed and what is hit stay in step.
HslLayout hslLayout(nui::Rect b) {
  HslLayout l;
  const float e = b.y + 215;
  l.more = {b.x + b.w - 24, b.y + 6, 16, 16};
  l.reset = {b.x + b.w - 46, b.y + 6, 16, 16};
  l.expand = {b.x + b.w - 68, b.y + 6, 16, 16};
  l.separatorX = b.x + b.w - 74;
  for (int k = 0; k < 6; ++k) l.tabs[size_t(k)] = {b.x + b.w - 255 + 30 * float(k), b.y + 6, 24, 16};
  l.graph = {b.x + 8, b.y + 28, b.w - 16, 170};
  l.eyedropper = {b.x + 8, e - 8, 14, 16};
  for (int k = 0; k < 6; ++k) l.dots[size_t(k)] = {b.x + 26 + 15 * float(k), e - 7, 13, 14};
  l.resetAll = {b.x + b.w - 54, e - 9, 46, 18};
  l.remove = {b.x + b.w - 76, e - 8, 16, 16};
  l.output = {b.x + b.w - 134, e - 10, 52, 20};
  l.input = {b.x + b.w - 262, e - 10, 52, 20};
  return l;
}

// -1 stands for no selection. The upper bound matters as well, since the stored index says nothing
// about the current length of the curve.
bool Palettes::selectionValid() const {
  return selectedPoint >= 0 && size_t(selectedPoint) < hueCurves[size_t(selectedCurve)].size();
}

// Sends all curves as an uncommitted change; callers that finish an edit call flushCurves
// afterwards.
void Palettes::liveCurves() {
  if (!setCurves) return;
  curvesPending = true;
  setCurves(serializeCurves(hueCurves), false);
}

// The point is appended rather than sorted in by x, so the indexes of the existing points stay
// valid during an edit. Code that reads a curve must not expect the points in x order.
int Palettes::addCurvePoint(double x, double y) {
  auto& curve = hueCurves[size_t(selectedCurve)];
  curve.push_back({hsl_detail::unit(x), hsl_detail::unit(y)});
  liveCurves();
  return int(curve.size()) - 1;
}

void Palettes::setCurvePoint(int index, double x, double y) {
  auto& curve = hueCurves[size_t(selectedCurve)];
  if (index < 0 || size_t(index) >= curve.size()) return;
  curve[size_t(index)] = {hsl_detail::unit(x), hsl_detail::unit(y)};
  liveCurves();
}

void Palettes::removeCurvePoint(int index) {
  auto& curve = hueCurves[size_t(selectedCurve)];
  if (index < 0 || size_t(index) >= curve.size()) return;
  curve.erase(curve.begin() + index);
  // Erasing moves the later points down by one, so the selection moves with its point: with 3
  // selected, removing 1 leaves 2 selected, and removing 3 clears the selection.
  if (selectedPoint >= 0) {
    if (index == selectedPoint)
      selectedPoint = -1;
    else if (index < selectedPoint)
      --selectedPoint;
  }
  liveCurves();
}

// Distances are measured in graph points, not curve units, so the grab radius is equally large in
// both directions although the graph is not square. Among points at the same distance the earliest
// wins.
std::optional<int> Palettes::curvePointAt(float gx, float gy) const {
  const nui::Rect g = hslLayout(bodyRect(1)).graph;
  const auto& curve = hueCurves[size_t(selectedCurve)];
  std::optional<int> best;
  float bestDistance = 0;
  for (size_t i = 0; i < curve.size(); ++i) {
    const float d = std::hypot(float(curve[i].x) * g.w - gx, (1 - float(curve[i].y)) * g.h - gy);
    if (!best || d < bestDistance) {
      best = int(i);
      bestDistance = d;
    }
  }
  if (best && bestDistance < hsl_detail::kGrabRadius) return best;
  return std::nullopt;
}

void Palettes::resetAllCurves() {
  for (auto& curve : hueCurves) curve.clear();
  selectedPoint = -1;
  liveCurves();
  flushCurves();
}

// A single press grabs a point or adds one, and a double press removes the one it hits. A double
// click on an empty spot therefore adds a point and takes it away again.
bool Palettes::hslDown(float x, float y, int64_t clicks) {
  const nui::Rect g = hslLayout(bodyRect(1)).graph;
  if (!g.contains(x, y)) return false;
  const float gx = x - g.x, gy = y - g.y;
  if (clicks >= 2) {
    curveDragging = false;
    if (const std::optional<int> hit = curvePointAt(gx, gy)) removeCurvePoint(*hit);
    flushCurves();
    return true;
  }
  std::optional<int> hit = curvePointAt(gx, gy);
  const int index = hit ? *hit : addCurvePoint(gx / g.w, 1 - gy / g.h);
  // The reference is taken after addCurvePoint, which may reallocate the curve and would leave an
  // earlier one dangling.
  const PalettePoint& p = hueCurves[size_t(selectedCurve)][size_t(index)];
  curveDrag = {index, p.x, p.y, gx, gy, false};
  curveDragging = true;
  selectedPoint = index;
  mode = 6;
  return true;
}

void Palettes::hslDrag(float x, float y) {
  using namespace hsl_detail;
  if (!curveDragging) return;
  const nui::Rect g = hslLayout(bodyRect(1)).graph;
  const float gx = x - g.x, gy = y - g.y;
  // The drag is ended before the point is removed; later moves then return at the top and cannot
  // act on an index that now belongs to another point.
  if (gx < -kRemoveMargin || gx > g.w + kRemoveMargin || gy < -kRemoveMargin || gy > g.h + kRemoveMargin) {
    curveDragging = false;
    removeCurvePoint(curveDrag.index);
    return;
  }
  // On leaving the dead zone the start is moved to the current pointer position, so the point sets
  // off from where it lies instead of jumping by the distance already covered.
  if (!curveDrag.moved) {
    if (std::hypot(gx - curveDrag.gx, gy - curveDrag.gy) <= kDeadZone) return;
    curveDrag.moved = true;
    curveDrag.gx = gx;
    curveDrag.gy = gy;
  }
  setCurvePoint(curveDrag.index, double(gx - curveDrag.gx) / g.w + curveDrag.x,
                double(curveDrag.gy - gy) / g.h + curveDrag.y);
}

bool Palettes::hslRightDown(float x, float y) {
  const nui::Rect g = hslLayout(bodyRect(1)).graph;
  if (!g.contains(x, y)) return false;
  if (const std::optional<int> hit = curvePointAt(x - g.x, y - g.y)) {
    curveDragging = false;
    selectedPoint = *hit;
    // Sets the point to the middle height and keeps its x. 0.5 reads as 0.00 on the first curve
    // and 1.00 on the others.
    setCurvePoint(*hit, hueCurves[size_t(selectedCurve)][size_t(*hit)].x, 0.5);
    flushCurves();
  }
  return true;
}

std::string Palettes::hslInputText() const {
  if (!selectionValid()) return {};
  const PalettePoint& p = hueCurves[size_t(selectedCurve)][size_t(selectedPoint)];
  // The first three curves show x in degrees: 0.25 reads "90.00". The others show it unscaled.
  return formatValue2(selectedCurve <= 2 ? p.x * 360 : p.x);
}

std::string Palettes::hslOutputText() const {
  if (!selectionValid()) return {};
  const PalettePoint& p = hueCurves[size_t(selectedCurve)][size_t(selectedPoint)];
  // A height of 0.75 reads "45.00" on the first curve and "1.50" on the others.
  return formatValue2(selectedCurve == 0 ? (p.y - 0.5) * 180 : p.y * 2);
}

// The inverse of the two text functions above. The selection is checked again because this runs
// later, from the field's callback. Text that does not parse changes nothing.
void Palettes::completeField(bool input, const std::string& typed) {
  if (!selectionValid()) return;
  std::string t = typed;
  // Lets a decimal comma through, so "12,5" is read as 12.5.
  std::replace(t.begin(), t.end(), ',', '.');
  // Read as strtod would (leading blanks and a sign, a trailing rest ignored) but with "." in
  // every locale.
  size_t start = t.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string::npos) return;
  // from_chars does not accept a leading plus sign, so it is skipped by hand.
  if (t[start] == '+') ++start;
  double v = 0;
  const auto read = std::from_chars(t.data() + start, t.data() + t.size(), v);
  if (read.ec != std::errc() || !std::isfinite(v)) return;
  PalettePoint p = hueCurves[size_t(selectedCurve)][size_t(selectedPoint)];
  if (input) {
    // Degrees wrap around: 450 gives 0.25, -90 gives -0.25 and then 0.75, and 360 lands on 0.
    double x = selectedCurve <= 2 ? std::fmod(v / 360, 1.0) : v;
    if (x < 0) x += 1;
    p.x = x;
  } else {
    // 45 on the first curve and 1.5 on the others both give 0.75. Larger entries are limited by
    // setCurvePoint: 120 on the first curve would be about 1.17 and becomes 1.
    p.y = selectedCurve == 0 ? v / 180 + 0.5 : v * 0.5;
  }
  setCurvePoint(selectedPoint, p.x, p.y);
  flushCurves();
  if (redraw) redraw();
}

void Palettes::hslFire(const std::string& id, nui::Rect nodeRect) {
  auto hasPrefix = [&](const char* prefix) { return id.rfind(prefix, 0) == 0; };
  if (hasPrefix("h.mode.")) {
    // The clamp keeps the number a valid curve index. Changing the curve drops the selection,
    // whose index refers to the old curve; choosing the same tab again keeps it.
    const int n = int(std::clamp(std::atol(id.c_str() + 7), 0L, 5L));
    if (n != selectedCurve) selectedPoint = -1;
    selectedCurve = n;
  } else if (id == "h.expand") {
    if (notice) notice(text("Expand (not available yet)"));
  } else if (id == "h.eyedropper") {
    if (notice) notice(text("Pick from the image (not available yet)"));
  } else if (id == "h.reset") {
    hueCurves[size_t(selectedCurve)].clear();
    selectedPoint = -1;
    liveCurves();
    flushCurves();
  } else if (id == "h.more") {
    if (!runMenu) return;
    PMMenuItem item;
    item.title = text("Reset All Curves");
    item.id = "resetAll";
    if (runMenu({item}, NUIPoint{nodeRect.x, nodeRect.y + nodeRect.h + 2}) == "resetAll") resetAllCurves();
  } else if (hasPrefix("h.dot.")) {
    const long n = std::atol(id.c_str() + 6);
    // On the first three curves the dots are 60 degrees apart, so dot 2 adds a point at 1/3. On
    // the fourth they stand near the two ends.
    const double x = selectedCurve <= 2 ? double(n) * 60 / 360 : (n != 0 ? 0.98 : 0.02);
    selectedPoint = addCurvePoint(x, 0.5);
    flushCurves();
  } else if (id == "h.input" || id == "h.output") {
    if (!selectionValid() || !editValue) return;
    const bool input = id == "h.input";
    // The callback remembers the field but not the point, so the number goes to whichever point is
    // selected when typing ends. It holds this, so the palette must outlive the edit.
    editValue(input ? hslInputText() : hslOutputText(), nodeRect,
              [this, input](const std::string& typed) { completeField(input, typed); });
  } else if (id == "h.delete") {
    if (!selectionValid()) return;
    removeCurvePoint(selectedPoint);
    flushCurves();
  } else if (id == "h.resetAll") {
    resetAllCurves();
  }
}

void Palettes::hslNodes(std::vector<PaletteControl>& list) const {
  const HslLayout l = hslLayout(bodyRect(1));
  for (int k = 0; k < 6; ++k) list.push_back({"h.mode." + std::to_string(k), l.tabs[size_t(k)], true});
  list.push_back({"h.expand", l.expand, true});
  list.push_back({"h.reset", l.reset, true});
  list.push_back({"h.more", l.more, true});
  list.push_back({"h.eyedropper", l.eyedropper, true});
  for (int k = 0; k < hsl_detail::dotCount(selectedCurve); ++k)
    list.push_back({"h.dot." + std::to_string(k), l.dots[size_t(k)], true});
  // Without a selection the fields and the delete button are listed as disabled; hslFire checks
  // the selection again for itself.
  const bool selected = selectionValid();
  list.push_back({"h.input", l.input, selected});
  list.push_back({"h.output", l.output, selected});
  list.push_back({"h.delete", l.remove, selected});
  list.push_back({"h.resetAll", l.resetAll, !curvesFlat(hueCurves)});
}

} // namespace pm::editor::detail
