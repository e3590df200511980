// SPDX-License-Identifier: GPL-3.0-or-later
// Zoom of the grid: the animated zoom to a target size, and the immediate zoom around the pointer
// for pinches and for the wheel with Control or Alt. Each keeps a chosen point of the content where
// it is on screen.
//
// How the view uses it: the surface's animateZoomToSize, currentThumbnailSize,
// maximumThumbnailSize and isZooming, the stage's scrollWheel and magnify, and zoomAroundPoint,
// itemIndexAt, stopZoom and zoomTargetRect are PMNanoGridView members defined in grid_zoom.cpp.
// The zoom arms a 1/120 s timer that eases the cell size and offset over 0.3 s and commits the
// target layout at the end (one gridView_thumbnailSizeChanged, then gridView_scrollOffsetChanged).
// The drawing pass draws cell i at zoomCellRect and blends headers and lines (grid_headers.h).
// The pure rules below are what those members compute. UI thread.
#pragma once

#include "browser/grid/grid_view.h"

#include <cstdint>
#include <vector>

namespace pmg {

// Largest cell for a frame this wide: 1024 for a frame not yet laid out (25 points or less), else
// the usable width, within 50..1024.
double maximumThumbnailSizeFor(double frameWidth);
// A requested size within 50 (NaN too) .. maximum.
double zoomTargetSize(double size, double maximum);
// The wheel with Control or Alt held (flags 0x180000) zooms instead of scrolling.
bool wheelZooms(uint64_t modifiers);
// Cell size factor of one zooming wheel event: exp(k / 100), k = dy for precise deltas, else 4 dy.
double wheelZoomFactor(double dy, bool precise);
// Points one scrolling wheel event moves the content down by (offset decreases): dy for precise
// deltas, else 10 dy.
double wheelScrollDistance(double dy, bool precise);
// Size factor of a pinch: at least 0.05; 1 for a factor that is not a number.
double pinchFactor(double factor);

// The rectangle of item index in layout L at cell size s, scrolled by offset (grid coordinates).
nui::Rect layoutCellRect(const GridSectionLayout& L, int64_t index, double size, double offset);
// The same for items 0 .. out.size() - 1 at once, section by section (no search per item).
void layoutCellRects(const GridSectionLayout& L, double size, double offset, std::vector<nui::Rect>& out);

// The item under content point (y, x) in L at cell size s, and where y lies in its row in units
// of the pitch; -1 when the row holds no item. A point right of a short row's last item anchors
// on that item.
int64_t layoutItemIndexAt(const GridSectionLayout& L, int64_t itemCount, double size, double y, double x,
                          double& fraction);

// Where the zoom ends: the scroll offset in the target layout that keeps the anchor in place,
// clamped to the target's content.
struct ZoomAnchor {
  double x = 0, y = 0;    // frame point
  int64_t index = -1;     // item under it, -1 for none
  double fraction = 0;    // where y lies in that item's row, in pitches
  bool onCurrent = false; // the anchor is the current item's centre: its row must end in view
};
double zoomTargetOffset(const ZoomAnchor& anchor, const GridSectionLayout& target, double targetSize,
                        double oldSize, int64_t oldColumns, double scrollOffset, double frameHeight,
                        int64_t itemCount);

// Where item index is drawn in this frame of a running zoom.
nui::Rect zoomCellRect(const PMNanoGridView& grid, int64_t index);

// One advance of the zoom at time now; commits the target at its last tick. True when it ended.
bool advanceZoom(PMNanoGridView& grid, double now);

} // namespace pmg
