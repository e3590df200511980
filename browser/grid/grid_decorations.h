// SPDX-License-Identifier: GPL-3.0-or-later
// The marks drawn over each grid cell: caption bar with name, type and HDR pills, state dots,
// badges, media play button and duration pill, rating stars and the hover rating strip, the
// colour-label corner, an alias's origin inset and the outlines.
//
// How the view uses it: the drawing pass computes cellBadgeMetrics once per frame and calls
// drawCellDecorations for each visible cell after its picture; the pointer code hit-tests the
// rating strip with ratingStripGeometry and the alias inset with showsAliasOrigin. The pure
// helpers (captionText, durationText, the geometry) say what would be drawn without a renderer.
// UI thread, except the pure helpers and canonicalPathText, which any thread may call.
#pragma once

#include "browser/grid/grid_view.h"
#include "nui/ctx.h"

#include <optional>
#include <string>

namespace pmg {

// Sizes of a frame's marks, from the cell size the frame draws at.
struct CellBadgeMetrics {
  float captionHeight = 16;
  float fontSize = 10;
  float smallFontSize = 8;
  float pillHeight = 11.04f;
  float baselineInset = 4.48f;
  float starRadius = 4.5f;
  float hdrTextWidth = 0; // "HDR" at smallFontSize, measured by the drawing pass
  bool large = false;     // the grid's cell size is 120 or more
};
CellBadgeMetrics cellBadgeMetrics(double cellSize);

// The hover rating strip: the clear button and five stars in a row.
struct RatingStrip {
  float radius = 0, pitch = 0, left = 0, centreY = 0, width = 0;
};
// None when the cell is too narrow for it. bottomInset: the caption bar's height when it is shown.
std::optional<RatingStrip> ratingStripGeometry(const GridRect& rect, double bottomInset);

// The caption before shortening: a photo's name without a short extension (at most 6 bytes from
// its last dot, the dot not first), a folder's name with " · count" once counted.
std::string captionText(const JWGridItem& item);
// "m:ss" or "h:mm:ss" of whole seconds; none for a duration that is not above 0, not finite or
// beyond what 64-bit seconds hold.
std::optional<std::string> durationText(double seconds);

// The path as the file system resolves it: the longest existing leading part through realpath,
// the rest normalised; compared as bytes. The text itself when that fails. Touches the file
// system: call it off the drawing path or through showsAliasOrigin, which keeps its answers.
std::string canonicalPathText(const std::string& path);

// Tests count file-system resolutions with this hook: called with the path each time
// canonicalPathText asks the file system. Process-wide; null removes it.
using CanonicalPathProbe = void (*)(const std::string& path);
void setCanonicalPathProbe(CanonicalPathProbe probe);

// An alias photo whose origin is another file and a cell of at least 120 points: its origin is
// shown as an inset. The answer for an item's path and origin is kept in the grid, so frames and
// clicks resolve the two paths once, not each time.
bool showsAliasOrigin(PMNanoGridView& grid, const JWGridItem& item, double width);

// Adds a five-pointed star (ten points, inner radius 0.45) to the current path.
void starPath(NVGcontext* vg, float cx, float cy, float radius);

// Every mark of one cell over its picture, in order; rect is the cell's picture rectangle
// (grid coordinates), index its position in the item list.
void drawCellDecorations(PMNanoGridView& grid, nui::Ctx& ctx, const JWGridItem& item, int64_t index,
                         const GridRect& rect, const CellBadgeMetrics& metrics);

} // namespace pmg
