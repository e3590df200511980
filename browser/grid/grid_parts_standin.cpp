// SPDX-License-Identifier: GPL-3.0-or-later
// Do-little stand-ins for the zoom, layout transitions, accessibility nodes, headers and grid
// lines, which are built in their own files beside the view; this file goes when they land.
// A zoom request without the animation settles at once; nothing animates and nothing is published.
#include "browser/grid/grid_view.h"

#include <algorithm>
#include <cmath>

void PMNanoGridView::animateZoomToSize(double size) {
  cancelScrollAnimation();
  setThumbnailSize(std::min(maximumThumbnailSize(), size >= 50 ? size : 50.0));
}

double PMNanoGridView::currentThumbnailSize() {
  return zoomTimer ? zoomToSize : cellSize;
}

double PMNanoGridView::maximumThumbnailSize() {
  if (frame.w <= pmg::kGridNarrowFrame) return pmg::kGridMaximumSize;
  return std::clamp(std::max(double(frame.w) - pmg::kGridSideMargins, 1.0), pmg::kGridMinimumSize,
                    pmg::kGridMaximumSize);
}

bool PMNanoGridView::isZooming() {
  return zoomTimer != nullptr;
}

void PMNanoGridView::scrollWheel(NUIPoint, double, double, bool, uint64_t) {}

void PMNanoGridView::magnify(double, NUIPoint) {}

void PMNanoGridView::zoomAroundPoint(double, NUIPoint) {}

int64_t PMNanoGridView::itemIndexAt(double, double, double& fraction) const {
  fraction = 0;
  return -1;
}

void PMNanoGridView::stopZoom() {
  if (zoomTimer) zoomTimer->alive = false;
  zoomTimer.reset();
  zooming = false;
}

nui::Rect PMNanoGridView::zoomTargetRect(int64_t) const {
  return {};
}

void PMNanoGridView::beginLayoutTransitionFromOldItems_oldRects(GridOldRects) {}

void PMNanoGridView::endLayoutTransition() {
  if (transitionTimer) transitionTimer->alive = false;
  transitionTimer.reset();
  transitionActive = false;
  transitionOldRects.clear();
  transitionRemovedItems.clear();
}

void PMNanoGridView::accessibleNodes(std::vector<nui::Node>&) {}

bool PMNanoGridView::pressAccessibleNode(const std::string&) {
  return false;
}

bool PMNanoGridView::focusAccessibleNode(const std::string&) {
  return false;
}

bool PMNanoGridView::scrollAccessibleNodeIntoView(const std::string&) {
  return false;
}

void PMNanoGridView::drawGridLines(pm::PMCtx&, const GridSectionLayout&, double, double, double, double, double) {}
