// SPDX-License-Identifier: GPL-3.0-or-later
// Section headers and grid lines, steady and blended during a zoom.
#include "browser/grid/grid_headers.h"

#include "browser/grid/grid_label_colour.h"
#include "browser/grid/grid_transition.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>

namespace pmg {

namespace grid_headers_detail {

constexpr float kCountSize = 11;
constexpr double kSideInset = 14;     // count right of it, title left of it
constexpr double kTitleCountGap = 30; // between the shortened title and the count
constexpr double kTextMiddle = 12;    // text baseline-centre below the header's top
constexpr double kSeparatorDrop = 24; // separator below the header's top
constexpr double kSeparatorInset = 6;
constexpr int kAlignRightMiddle = NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE;

// A NaN scale fails the comparison too and becomes 2, so the planners never divide by a zero or
// NaN scale.
float uiScale(float scale) {
  return scale > 0 ? scale : 2.0f;
}
// Rounds to the nearest device pixel: at scale 2, 10.3 becomes 20.6, rounds to 21 and comes back
// as 10.5.
double snap(double v, double s) {
  return std::round(v * s) / s;
}

// Top of section d's header in content coordinates at cell size, scrolled by offset.
double headerTop(const GridSectionLayout& L, int64_t d, double size, double offset) {
  // sectionTop takes the row pitch, cell plus gap, and not the bare cell size.
  return L.sectionTop(d, size + kGridGap) - offset;
}

} // namespace grid_headers_detail

std::vector<SectionHeaderDraw> planSectionHeaders(const PMNanoGridView& grid, bool zooming, double width,
                                                  double height, float scale, const TextMeasure& countWidth,
                                                  const TextMeasure& captionWidth) {
  namespace detail = grid_headers_detail;
  std::vector<SectionHeaderDraw> out;
  const GridSectionLayout& L = grid.layout;
  // Titles are indexed by section below without a bounds check, so their number has to match the
  // layout's exactly. The negated comparison also turns away a NaN height.
  if (!(L.headerHeight > 0) || int64_t(grid.sectionTitles.size()) != L.sections()) return out;
  const double s = detail::uiScale(scale);
  // Section d is looked up in both layouts, which only makes sense when they have the same number
  // of sections. Otherwise the headers take their steady place even during a zoom.
  const bool blend = zooming && grid.zoomLayout.sections() == L.sections();
  for (int64_t d = 0; d < L.sections(); d++) {
    float y;
    if (blend) {
      const double y0 = detail::headerTop(L, d, grid.zoomFromSize, grid.zoomFromOffset);
      const double y1 = detail::headerTop(grid.zoomLayout, d, grid.zoomToSize, grid.zoomToOffset);
      // Linear between the two tops: from 100 to 40 at progress 0.25 gives 85.
      y = float(y0 + (y1 - y0) * grid.zoomProgress);
    } else {
      y = float(detail::headerTop(L, d, grid.cellSize, grid.scrollOffset_));
    }
    // A header partly inside the frame is kept. The test comes before any text is measured, so
    // sections out of view cost no measuring or shortening.
    if (y + float(kGridHeaderHeight) < 0 || y > height) continue;
    SectionHeaderDraw h;
    h.section = d;
    h.top = y;
    // The counts may be fewer than the titles; a section without one gets an empty string and
    // still shows its title.
    h.count =
        size_t(d) < grid.sectionCounts.size() ? formatGroupedInteger(grid.sectionCounts[size_t(d)]) : "";
    const double w = countWidth(h.count);
    // In a narrow grid the sum goes negative: width 60 with a count 30 wide gives -14, which is
    // raised to 0. A title that does not fit then shrinks to the bare ellipsis.
    const double room = std::max(0.0, width - detail::kSideInset - w - detail::kTitleCountGap);
    h.title = ellipsizeMiddleMeasured(grid.sectionTitles[size_t(d)], float(room), captionWidth);
    // Snapped top and a height of 1/s make the line cover exactly one row of device pixels: at
    // scale 2, a header at 10.3 has its separator at 34.5, 0.5 high. The text positions stay
    // unsnapped.
    h.separator = {float(detail::kSeparatorInset), float(detail::snap(y + detail::kSeparatorDrop, s)),
                   float(width - 2 * detail::kSeparatorInset), float(1 / s)};
    out.push_back(std::move(h));
  }
  return out;
}

void drawSectionHeaders(const PMNanoGridView& grid, nui::Ctx& ctx, bool zooming, double width,
                        double height) {
  namespace detail = grid_headers_detail;
  // Size and face flags must match the ctx.text call below, or the room left for the title is
  // worked out from a width that is not the one drawn.
  auto countWidth = [&](const std::string& t) { return ctx.textWidth(t, detail::kCountSize, false, false); };
  auto captionWidth = [&](const std::string& t) { return ctx.captionWidth(t); };
  for (const SectionHeaderDraw& h :
       planSectionHeaders(grid, zooming, width, height, ctx.scale, countWidth, captionWidth)) {
    ctx.text(float(width - detail::kSideInset), h.top + float(detail::kTextMiddle), h.count,
             nvgRGB(146, 151, 160), detail::kCountSize, detail::kAlignRightMiddle, false, false);
    ctx.caption(float(detail::kSideInset), h.top + float(detail::kTextMiddle), h.title);
    ctx.fillRect(h.separator, nvgRGB(44, 48, 55));
  }
}

std::vector<nui::Rect> gridLineRects(const GridSectionLayout& L, bool hasItems, double cellSize,
                                     double offset, double alpha, double width, double height, float scale) {
  namespace detail = grid_headers_detail;
  std::vector<nui::Rect> out;
  // The comparisons are negated so that a NaN alpha or cell size also yields no lines.
  if (!hasItems || L.columns <= 0 || !(alpha > kFadeFloor) || !(cellSize >= kGridLinesMinimumCell))
    return out;
  const double s = detail::uiScale(scale);
  const float hair = float(1 / s);
  const double p = cellSize + kGridGap;
  const double hh = L.headerHeight;
  for (int64_t d = 0; d < L.sections(); d++) {
    const int64_t n = L.rowsOfSection(d);
    // The middle of the gap above the section's first row.
    const double t =
        double(L.sectionFirstRow[size_t(d)]) * p + kGridMargin + double(d) * hh + hh - kGridGap / 2 - offset;
    // The line under the last row. A section of n rows has n + 1 horizontal lines, j = 0 to n, at
    // t + j * p.
    const double b = t + double(n) * p;
    // A t that is not finite must be dropped here, because converting it to an integer below would
    // be undefined.
    if (n == 0 || !std::isfinite(t) || b < -1 || t > height + 1) continue;
    // Only the rows near the frame: a long section has more lines than fit.
    const int64_t j0 = std::clamp<int64_t>(int64_t(std::floor((-1 - t) / p)) - 1, 0, n);
    // With p = 100, t = -950, height 600 and 50 rows, j0 is 8 and j1 is 17. The spare lines at
    // both ends absorb rounding, and the test on the snapped y then keeps only 10 to 15.
    const int64_t j1 = std::clamp<int64_t>(int64_t(std::ceil((height + 1 - t) / p)) + 1, 0, n);
    for (int64_t j = j0; j <= j1; j++) {
      const double y = detail::snap(t + double(j) * p, s);
      if (y >= -1 && y <= height + 1) out.push_back({0, float(y), float(width), hair});
    }
    // Vertical lines are cut to the section's own rows, so they do not cross the header bands, and
    // to the frame.
    const double top = std::max(t, 0.0), bottom = std::min(b, height);
    if (top < bottom) {
      // One line more than there are columns, to close the right edge. x grows with k, so the
      // first one past the width ends the loop.
      for (int64_t k = 0; k <= L.columns; k++) {
        const double x = detail::snap(kGridGap / 2 + double(k) * p, s);
        if (x > width + 1) break;
        if (x >= -1) out.push_back({float(x), float(top), hair, float(bottom - top)});
      }
    }
  }
  return out;
}

void drawGridLines(nui::Ctx& ctx, const GridSectionLayout& L, bool hasItems, double cellSize, double offset,
                   double alpha, double width, double height) {
  // The fade factor becomes the alpha byte by truncation: 0.5 gives 127.
  const NVGcolor colour = nvgRGBA(44, 48, 55, labelChannelByte(float(alpha)));
  for (const nui::Rect& r : gridLineRects(L, hasItems, cellSize, offset, alpha, width, height, ctx.scale))
    ctx.fillRect(r, colour);
}

} // namespace pmg

// Whether there are items is read from the current list, whichever layout is passed in.
void PMNanoGridView::drawGridLines(pm::PMCtx& ctx, const GridSectionLayout& lines, double size, double offset,
                                   double alpha, double width, double height) {
  pmg::drawGridLines(ctx, lines, !items_.empty(), size, offset, alpha, width, height);
}
