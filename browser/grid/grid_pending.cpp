// SPDX-License-Identifier: GPL-3.0-or-later
// Entry points of the grid whose behaviour comes with the drawing pass, the thumbnail store and
// delivery, and cell rotation. Each is called from its place already; until the cells are drawn
// the pass draws the grid lines and section headers only.
#include "browser/grid/grid_headers.h"
#include "browser/grid/grid_view.h"
#include "nui/window_stage.h"

void PMNanoGridView::noteInteraction() {}

void PMNanoGridView::drawPass(pm::PMCtx& ctx, double originX, double originY) {
  const double w = frame.w, h = frame.h;
  if (!(w > 0) || !(h > 0) || !ctx.vg) return;
  nvgSave(ctx.vg);
  nvgTranslate(ctx.vg, float(originX), float(originY));
  nvgScissor(ctx.vg, 0, 0, float(w), float(h));
  if (!items_.empty()) {
    const bool zoomDrawing = zooming && zoomStartRects.size() == items_.size();
    if (zoomDrawing) {
      // The old lines fade out where they were while the new ones fade in where they will be.
      drawGridLines(ctx, layout, zoomFromSize, zoomFromOffset, 1 - zoomProgress, w, h);
      drawGridLines(ctx, zoomLayout, zoomToSize, zoomToOffset, zoomProgress, w, h);
    } else {
      drawGridLines(ctx, layout, cellSize, scrollOffset_, 1, w, h);
    }
    pmg::drawSectionHeaders(*this, ctx, zoomDrawing, w, h);
    // The cells (pictures, marks, captions) and the fading removed items are drawn here next.
  }
  nvgRestore(ctx.vg);
}

void PMNanoGridView::trimStoreIfNeeded() {}

void PMNanoGridView::trimStoreIfIdle() {}

void PMNanoGridView::releaseTextures() {}

void PMNanoGridView::setThumbnail_forURL_pixelSize(GridImage image, const std::string& path, int64_t pixelSize) {
  setThumbnail_forURL_pixelSize_transform(std::move(image), path, pixelSize, std::nullopt);
}

void PMNanoGridView::setThumbnail_forURL_pixelSize_transform(GridImage image, const std::string& path,
                                                             int64_t pixelSize,
                                                             const std::optional<std::string>& transform) {
  setThumbnail_forURL_pixelSize_transform_isCurrentState(std::move(image), path, pixelSize, transform, false);
}

void PMNanoGridView::setThumbnail_forURL_pixelSize_transform_isCurrentState(GridImage, const std::string&, int64_t,
                                                                            const std::optional<std::string>&,
                                                                            bool) {}

void PMNanoGridView::setFolderIcon(GridImage) {}

void PMNanoGridView::forgetThumbnailsForURL(const std::string&) {}

void PMNanoGridView::noteRotationForURL_quarterTurns(const std::string&, int64_t) {}
