// SPDX-License-Identifier: GPL-3.0-or-later
// Section header bands and the hairlines through the gaps between cells.
//
// How the view uses it: the drawing pass calls pmg::drawSectionHeaders (grid, ctx, zooming,
// width, height) once per frame after the grid lines, and PMNanoGridView::drawGridLines once per
// layout and fade factor (twice while zooming: the old layout fading out, the target fading in).
// Both draw in grid coordinates (the pass has translated to the frame's origin). The planners
// below say what would be drawn, with injected text measures, so the rules can be checked
// without a renderer. UI thread.
#pragma once

#include "browser/grid/grid_labels.h"
#include "browser/grid/grid_view.h"

#include <string>
#include <vector>

namespace pmg {

// Headers and lines are not drawn for cells smaller than this.
constexpr double kGridLinesMinimumCell = 56;

// One header to draw: its top (grid coordinates), the item count on the right, the shortened
// title on the left and the separator under it.
struct SectionHeaderDraw {
  int64_t section = 0;
  float top = 0;
  std::string count;
  std::string title;
  nui::Rect separator;
};

// The headers that show this frame. countWidth measures at size 11 in the regular face,
// captionWidth in the caption style; scale is the UI scale (2 when not above 0).
std::vector<SectionHeaderDraw> planSectionHeaders(const PMNanoGridView& grid, bool zooming, double width,
                                                  double height, float scale, const TextMeasure& countWidth,
                                                  const TextMeasure& captionWidth);
void drawSectionHeaders(const PMNanoGridView& grid, nui::Ctx& ctx, bool zooming, double width, double height);

// The one-device-pixel rectangles of the grid lines of layout L at cell size and offset; none
// without items, below kGridLinesMinimumCell or at a fade factor of kFadeFloor or less.
std::vector<nui::Rect> gridLineRects(const GridSectionLayout& L, bool hasItems, double cellSize,
                                     double offset, double alpha, double width, double height, float scale);
// Fills those rectangles in the line colour at the fade factor alpha.
void drawGridLines(nui::Ctx& ctx, const GridSectionLayout& L, bool hasItems, double cellSize, double offset,
                   double alpha, double width, double height);

} // namespace pmg
