// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's animated zoom and its zoom around the pointer.
#include "browser/grid/grid_zoom.h"

#include "browser/grid/grid_transition.h"

#include <algorithm>
#include <cmath>

namespace pmg {

namespace grid_zoom_detail {
// Wheel steps without precise deltas are coarse: they count this many times for a zoom and...
constexpr double kWheelZoomStep = 4;
// ...this many points for a scroll.
constexpr double kWheelScrollStep = 10;
// Zoom per unit of precise wheel delta, as an exponent.
constexpr double kWheelZoomRate = 0.01;
constexpr double kSmallestPinch = 0.05;
// Sizes closer than this count as equal: no zoom starts.
constexpr double kSizeEpsilon = 0.01;
} // namespace grid_zoom_detail

double maximumThumbnailSizeFor(double frameWidth) {
  if (!(frameWidth > kGridNarrowFrame)) return kGridMaximumSize;
  return std::clamp(std::max(frameWidth - kGridSideMargins, 1.0), kGridMinimumSize, kGridMaximumSize);
}

double zoomTargetSize(double size, double maximum) {
  if (!(size >= kGridMinimumSize)) size = kGridMinimumSize; // NaN too
  return std::min(maximum, size);
}

bool wheelZooms(uint64_t modifiers) {
  return (modifiers & (kFlagAlt | kFlagCommand)) != 0;
}

double wheelZoomFactor(double dy, bool precise) {
  const double k = precise ? dy : grid_zoom_detail::kWheelZoomStep * dy;
  return std::exp(k * grid_zoom_detail::kWheelZoomRate);
}

double wheelScrollDistance(double dy, bool precise) {
  return precise ? dy : grid_zoom_detail::kWheelScrollStep * dy;
}

double pinchFactor(double factor) {
  if (std::isnan(factor)) return 1;
  return std::max(factor, grid_zoom_detail::kSmallestPinch);
}

nui::Rect layoutCellRect(const GridSectionLayout& L, int64_t index, double size, double offset) {
  if (L.sectionStart.empty() || index < 0) return {};
  const int64_t s = L.sectionOfIndex(index);
  const int64_t column = (index - L.sectionStart[s]) % L.columns;
  const double p = size + kGridGap;
  return {float(kGridMargin + double(column) * p), float(L.yOfRow(L.rowOfIndex(index), p) - offset),
          float(size), float(size)};
}

void layoutCellRects(const GridSectionLayout& L, double size, double offset, std::vector<nui::Rect>& out) {
  const int64_t n = int64_t(out.size());
  const double p = size + kGridGap;
  int64_t i = 0;
  for (int64_t d = 0; d < L.sections() && i < n; d++) {
    const int64_t end = std::min(n, L.sectionStart[size_t(d)] + L.sectionCount[size_t(d)]);
    // Every row of section d lies below d + 1 headers.
    const double top = kGridMargin + double(d + 1) * L.headerHeight - offset;
    for (int64_t k = 0; i < end; i++, k++) {
      const int64_t row = L.sectionFirstRow[size_t(d)] + k / L.columns;
      out[size_t(i)] = {float(kGridMargin + double(k % L.columns) * p), float(top + double(row) * p),
                        float(size), float(size)};
    }
  }
  for (; i < n; i++) out[size_t(i)] = layoutCellRect(L, i, size, offset); // past the last section
}

int64_t layoutItemIndexAt(const GridSectionLayout& L, int64_t itemCount, double size, double y, double x,
                          double& fraction) {
  if (itemCount <= 0 || L.totalRows <= 0 || L.sectionStart.empty()) return -1;
  const double p = size + kGridGap;
  const int64_t row = L.rowAtY(y, p);
  const int64_t n = L.itemsInRow(row);
  if (n <= 0) return -1;
  fraction = (y - L.yOfRow(row, p)) / p;
  double column = std::trunc((x - kGridHitSlop) / p);
  if (!(column >= 1)) column = 0; // NaN too
  column = std::min(column, double(n - 1));
  return std::min(L.firstIndexOfRow(row) + int64_t(column), itemCount - 1);
}

double zoomTargetOffset(const ZoomAnchor& anchor, const GridSectionLayout& target, double targetSize,
                        double oldSize, int64_t oldColumns, double scrollOffset, double frameHeight,
                        int64_t itemCount) {
  const double p = targetSize + kGridGap;
  double o;
  if (anchor.index < 0 || anchor.index >= itemCount || target.sectionStart.empty()) {
    // No item under the anchor: scale the content position by the change of pitch and of rows.
    o = (anchor.y + scrollOffset - kGridMargin) / (oldSize + kGridGap) *
            (double(oldColumns) / double(target.columns)) * p +
        kGridMargin - anchor.y;
  } else {
    const double rowTop = target.yOfRow(target.rowOfIndex(anchor.index), p);
    o = rowTop + anchor.fraction * p - anchor.y;
    if (anchor.onCurrent) {
      // The current item's row, with its gaps, ends wholly in view; the top wins.
      if (rowTop + targetSize + kGridGap - o > frameHeight) o = rowTop + targetSize + kGridGap - frameHeight;
      if (rowTop - kGridGap - o < 0) o = rowTop - kGridGap;
    }
  }
  const double most = std::max(0.0, target.contentHeight(targetSize) - frameHeight);
  if (!(o > 0)) return 0; // NaN too
  return std::min(o, most);
}

nui::Rect zoomCellRect(const PMNanoGridView& grid, int64_t index) {
  if (index < 0 || index >= int64_t(grid.zoomStartRects.size())) return toFloatRect(grid.cellRect(index));
  return lerpRect(grid.zoomStartRects[size_t(index)], grid.zoomTargetRect(index), grid.zoomProgress);
}

bool advanceZoom(PMNanoGridView& grid, double now) {
  if (!grid.zooming) return true;
  const double t = animationFraction(grid.zoomStartTime, now, kLayoutAnimationDuration);
  const double e = easeOutCubic(t);
  grid.zoomProgress = e;
  grid.cellSize = grid.zoomFromSize + (grid.zoomToSize - grid.zoomFromSize) * e;
  grid.scrollOffset_ = grid.zoomFromOffset + (grid.zoomToOffset - grid.zoomFromOffset) * e;
  grid.setNeedsDisplay();
  if (t < 1) return false;
  if (grid.zoomTimer) grid.zoomTimer->alive = false;
  grid.zoomTimer.reset();
  grid.cellSize = grid.requestedSize = grid.zoomToSize;
  grid.zooming = false;
  grid.relayout();
  grid.scrollOffset_ = grid.zoomToOffset;
  grid.clampScrollOffset();
  if (grid.delegate_) grid.delegate_->gridView_thumbnailSizeChanged(&grid, grid.requestedSize);
  if (grid.delegate_) grid.delegate_->gridView_scrollOffsetChanged(&grid, grid.scrollOffset_);
  grid.setNeedsDisplay();
  return true;
}

} // namespace pmg

double PMNanoGridView::maximumThumbnailSize() {
  return pmg::maximumThumbnailSizeFor(frame.w);
}

double PMNanoGridView::currentThumbnailSize() {
  return zoomTimer ? zoomToSize : cellSize;
}

bool PMNanoGridView::isZooming() {
  return zoomTimer != nullptr;
}

void PMNanoGridView::animateZoomToSize(double size) {
  cancelScrollAnimation();
  const double requested = pmg::zoomTargetSize(size, maximumThumbnailSize());
  if (items_.empty()) {
    setThumbnailSize(requested);
    return;
  }
  // The zoom ends at the size the cells are laid out at, the columns filling the width.
  const pmg::GridFit fit = fitFor(requested);
  const double target = fit.cellSize;
  endLayoutTransition();
  const bool running = zooming && zoomTimer;
  if (std::fabs(target - (running ? zoomToSize : cellSize)) < pmg::grid_zoom_detail::kSizeEpsilon) return;

  const size_t n = items_.size();
  zoomStartRects.resize(n);
  if (running) {
    // Retarget: start from where the cells are drawn now; the anchor stays.
    std::vector<nui::Rect> targets(n);
    pmg::layoutCellRects(zoomLayout, zoomToSize, zoomToOffset, targets);
    for (size_t i = 0; i < n; i++)
      zoomStartRects[i] = pmg::lerpRect(zoomStartRects[i], targets[i], zoomProgress);
  } else {
    pmg::layoutCellRects(layout, cellSize, scrollOffset_, zoomStartRects);
    zoomAnchorX = frame.w / 2.0;
    zoomAnchorY = frame.h / 2.0;
    zoomAnchoredOnCurrent = false;
    if (!currentURL.empty()) {
      const GridRect r = rectForURL(currentURL);
      if (r.width > 0 && r.height > 0 && r.y + r.height > 0 && r.y < frame.h) {
        zoomAnchorX = r.x + r.width / 2;
        zoomAnchorY = r.y + r.height / 2;
        zoomAnchoredOnCurrent = true;
      }
    }
    zoomAnchorFraction = 0;
    zoomAnchorIndex = itemIndexAt(zoomAnchorY + scrollOffset_, zoomAnchorX, zoomAnchorFraction);
  }

  const int64_t targetColumns = fit.columns;
  GridSectionLayout target_layout;
  target_layout.build(sectionCounts, int64_t(n), targetColumns, !sectionCounts.empty());

  pmg::ZoomAnchor anchor{zoomAnchorX, zoomAnchorY, zoomAnchorIndex, zoomAnchorFraction,
                         zoomAnchoredOnCurrent};
  const double offset = pmg::zoomTargetOffset(anchor, target_layout, target, cellSize, columns, scrollOffset_,
                                              frame.h, int64_t(n));

  zoomFromSize = cellSize;
  zoomToSize = target;
  zoomFromOffset = scrollOffset_;
  zoomToOffset = offset;
  zoomColumns = targetColumns;
  zoomLayout = std::move(target_layout);
  zoomProgress = 0;
  zoomStartTime = pmg::now();
  zooming = true;

  if (zoomTimer) zoomTimer->alive = false;
  std::weak_ptr<int> alive = aliveToken;
  zoomTimer = pmg::Timer::schedule(pmg::kLayoutAnimationInterval, true, [this, alive](pmg::Timer* timer) {
    if (alive.expired() || timer != zoomTimer.get()) {
      timer->alive = false; // the grid is gone, or this zoom was replaced or stopped
      return;
    }
    pmg::advanceZoom(*this, pmg::now());
  });
}

nui::Rect PMNanoGridView::zoomTargetRect(int64_t index) const {
  return pmg::layoutCellRect(zoomLayout, index, zoomToSize, zoomToOffset);
}

int64_t PMNanoGridView::itemIndexAt(double y, double x, double& fraction) const {
  return pmg::layoutItemIndexAt(layout, int64_t(items_.size()), cellSize, y, x, fraction);
}

void PMNanoGridView::stopZoom() {
  if (zoomTimer) zoomTimer->alive = false;
  zoomTimer.reset();
  zooming = false;
}

void PMNanoGridView::zoomAroundPoint(double size, NUIPoint point) {
  cancelScrollAnimation();
  const double target = pmg::zoomTargetSize(size, maximumThumbnailSize());
  // Filling the rows, gestures move the requested size in small steps and the cells follow when
  // the fitted layout changes, so the steps add up instead of snapping back each time.
  if (std::fabs(target - (fillsRows ? requestedSize : cellSize)) < pmg::grid_zoom_detail::kSizeEpsilon) return;
  const double oldPitch = pitch();
  const int64_t oldColumns = columns;
  const double oldOffset = scrollOffset_;
  double fraction = 0;
  const int64_t anchor = itemIndexAt(point.y + scrollOffset_, point.x, fraction);
  requestedSize = target;
  relayout();
  const double p = pitch();
  if (anchor < 0)
    scrollOffset_ =
        (double(oldColumns) / double(columns)) * ((point.y + oldOffset - pmg::kGridMargin) / oldPitch) * p +
        pmg::kGridMargin - point.y;
  else
    scrollOffset_ = layout.yOfRow(layout.rowOfIndex(anchor), p) + fraction * p - point.y;
  clampScrollOffset();
  if (delegate_) delegate_->gridView_thumbnailSizeChanged(this, requestedSize);
  if (delegate_) delegate_->gridView_scrollOffsetChanged(this, scrollOffset_);
  setNeedsDisplay();
}

void PMNanoGridView::magnify(double factor, NUIPoint point) {
  noteInteraction();
  cancelScrollAnimation();
  stopZoom();
  zoomAroundPoint(pmg::pinchFactor(factor) * (fillsRows ? requestedSize : cellSize), point);
}

void PMNanoGridView::scrollWheel(NUIPoint point, double, double dy, bool precise, uint64_t modifiers) {
  noteInteraction();
  cancelScrollAnimation();
  if (pmg::wheelZooms(modifiers)) {
    stopZoom();
    if (std::isnan(dy)) return;
    zoomAroundPoint(pmg::wheelZoomFactor(dy, precise) * (fillsRows ? requestedSize : cellSize), point);
    return;
  }
  const double d = pmg::wheelScrollDistance(dy, precise);
  if (d == 0 || std::isnan(d)) return;
  scrollOffset_ -= d;
  clampScrollOffset();
  scrollBarActivity = pmg::now();
  if (delegate_) delegate_->gridView_scrollOffsetChanged(this, scrollOffset_);
  setNeedsDisplay();
}
