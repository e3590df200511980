// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's frame: its regions, backgrounds and dividers, the resize handles' hit
// tests, the size slider's value mapping and the small drawings the panels share.
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pm {

namespace window_frame_detail {

// Heights of the bars and the centre's header, and the columns' limits, in points.
constexpr float kTopBarHeight = 34;
constexpr float kStatusBarHeight = 22;
constexpr float kCentreHeaderHeight = 54;
constexpr float kSidebarMin = 200;
constexpr float kInspectorMin = 250;
// The centre's minimum yields last: with both columns at their minimum, a window under 770 points
// makes the centre narrower than this.
constexpr float kCentreMin = 320;
constexpr float kHandleWidth = 10;
// The slider's track is inset this much on both sides.
constexpr float kSliderInset = 6;

} // namespace window_frame_detail

// Starts with an empty chrome because the bar layouts dereference it without a check.
PMCtx::PMCtx() : chrome(std::make_shared<PMNanoChrome>()) {}

// The first match wins where items overlap. The pointer leads into the list, so it is invalid once
// the next layout refills it.
const BarItem* hitRegionAt(const std::vector<BarItem>& list, float x, float y) {
  for (const BarItem& item : list)
    if (item.rect.contains(x, y)) return &item;
  return nullptr;
}

void PMCtx::layoutWindowFrame() {
  using namespace window_frame_detail;
  const float W = viewWidth, H = viewHeight;
  const bool inspectorShown = chrome && chrome->inspectorShown;
  float iw = 0;
  if (inspectorShown) {
    // The inspector may take 60 percent of the window, but the cap never falls below 360: 600 at
    // width 1000, 360 at width 500.
    const float cap = std::max(360.0f, 0.6f * W);
    iw = inspectorWidth > cap ? cap : std::max(inspectorWidth, kInspectorMin);
  }
  float sw = std::max(kSidebarMin, sidebarWidth);
  // The sidebar gives way first, then the inspector. With width 900, sidebar 300 and inspector
  // 400, the sidebar drops to its minimum of 200; the centre would have 300, so the inspector goes
  // to 380 and the centre gets 320. The stored widths are not changed, so the columns grow back
  // with the window.
  if (W - sw - iw < kCentreMin) sw = std::max(kSidebarMin, W - iw - kCentreMin);
  if (inspectorShown && W - sw - iw < kCentreMin) iw = std::max(kInspectorMin, W - sw - kCentreMin);
  // Heights and widths are held at zero or above, so a tiny window gives empty regions, not
  // negative ones.
  const float a = std::max(0.0f, H - (kTopBarHeight + kStatusBarHeight));
  const float g = std::min(a, kCentreHeaderHeight);
  const float cw = std::max(0.0f, W - sw - iw);
  const float top = kTopBarHeight;
  layout.topBar = {0, 0, W, kTopBarHeight};
  layout.statusBar = {0, H - kStatusBarHeight, W, kStatusBarHeight};
  layout.sidebarColumn = {0, top, sw, a};
  layout.centreHeader = {sw, top, cw, g};
  layout.centreBody = {sw, top + g, cw, std::max(0.0f, a - g)};
  layout.inspectorColumn = {W - iw, top, iw, a};
  // The handle lies across the divider, five points on either side.
  layout.sidebarHandle = {sw - kHandleWidth / 2, top, kHandleWidth, a};
  layout.inspectorHandle =
      inspectorShown ? nui::Rect{W - iw - kHandleWidth / 2, top, kHandleWidth, a} : nui::Rect{W, top, 0, a};
}

void PMCtx::drawWindowFrame() {
  const NVGcolor background = nvgRGB(30, 33, 38), divider = nvgRGB(44, 48, 55);
  const nui::Rect& s = layout.sidebarColumn;
  const nui::Rect& i = layout.inspectorColumn;
  fillRect(s, background);
  // Handle numbers are those of resizeHandleAt. The line takes the column's last point, which
  // sidebarRect leaves out.
  vline(s.x + s.w - 1, s.y, s.y + s.h, activeHandle == 1 ? nui::accentColor() : divider);
  if (i.w > 0 && i.h > 0) {
    fillRect(i, background);
    vline(i.x, i.y, i.y + i.h, activeHandle == 2 ? nui::accentColor() : divider);
  }
}

// Returns 1 for the sidebar, 2 for the inspector and 0 for neither; the sidebar wins if both
// handles match.
int PMCtx::resizeHandleAt(float x, float y) const {
  if (layout.sidebarHandle.contains(x, y)) return 1;
  if (layout.inspectorHandle.contains(x, y)) return 2;
  return 0;
}

// Halfway along a 100-point slider, x is 50 and t is (50 - 6) / 88 = 0.5. An empty slider
// rectangle gives the minimum size.
float PMCtx::thumbnailSizeAt(float x) const {
  using window_frame_detail::kSliderInset;
  const float trackWidth = sliderRect.w - 2 * kSliderInset;
  float t = 0;
  if (trackWidth > 0) t = std::clamp((x - (sliderRect.x + kSliderInset)) / trackWidth, 0.0f, 1.0f);
  const float value = kThumbnailMin + t * (kThumbnailMax - kThumbnailMin);
  // Rounding goes to multiples of the step counted from zero, which may fall outside the range, so
  // the clamp must come last.
  return std::clamp(std::round(value / kThumbnailStep) * kThumbnailStep, kThumbnailMin, kThumbnailMax);
}

void PMCtx::drawHoverPlate(nui::Rect r, bool pressed, bool hovered) {
  if (pressed) {
    NVGcolor accent = nui::accentColor();
    accent.a *= 0.22f;
    fillRoundedRect(r, 4, accent);
  } else if (hovered) {
    fillRoundedRect(r, 4, nvgRGB(52, 57, 65));
  }
}

void PMCtx::drawBusyArc(float cx, float cy, float radius, NVGcolor colour) {
  // The arc turns once a second: ten steps a second show it turning without painting the whole
  // window at the display's rate while the cache works.
  slowlyAnimating = true;
  if (!vg) return;
  const double turn = 2 * std::numbers::pi;
  // Reduced to one turn in double precision first; a large clock value cast straight to float
  // would make the arc jerk.
  const float start = float(std::fmod(time * turn, turn));
  nvgBeginPath(vg);
  nvgArc(vg, cx, cy, radius, start, start + float(1.5 * std::numbers::pi), NVG_CW);
  nvgStrokeColor(vg, colour);
  nvgStrokeWidth(vg, 1.5f);
  nvgLineCap(vg, NVG_ROUND);
  nvgStroke(vg);
  // The cap style stays in the drawing state, so it is put back for later strokes.
  nvgLineCap(vg, NVG_BUTT);
}

void PMCtx::drawSymbol(const std::string& name, float cx, float cy, float size, NVGcolor colour) {
  if (name.empty()) return;
  const int pixels = std::max(8, int(std::lround(size * scale)));
  if (const nui::ImageStore::Entry* e = symbolImage(name, colour, pixels))
    drawImage(e, {cx - size / 2, cy - size / 2, size, size}, 1);
}

void PMCtx::drawChevron(float cx, float cy, float size, int direction, NVGcolor colour) {
  if (!vg) return;
  const float pi = float(std::numbers::pi);
  nvgSave(vg);
  nvgTranslate(vg, cx, cy);
  // The turns suit an icon that points down when unrotated: a half turn points it up, a quarter
  // turn either way points it left or right. Save and restore keep the transform from later
  // drawing.
  nvgRotate(vg, direction < 0 ? pi / 2 : (direction == 0 ? pi : -pi / 2));
  icon(nui::IconChevron, 0, 0, size, colour);
  nvgRestore(vg);
}

} // namespace pm
