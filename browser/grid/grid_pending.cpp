// SPDX-License-Identifier: GPL-3.0-or-later
// Entry points of the grid whose behaviour comes with the drawing pass, the thumbnail store and
// delivery, cell rotation and pointer, key and drop handling. Each is called from its place
// already; until the cells are drawn the pass draws the grid lines and section headers only.
#include "browser/grid/grid_headers.h"
#include "browser/grid/grid_view.h"
#include "nui/window_stage.h"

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

void PMNanoGridView::noteRotationForURL_quarterTurns(const std::string&, int64_t) {}

void PMNanoGridView::mouseDown(NUIPoint, int64_t, uint64_t) {}
void PMNanoGridView::mouseDragged(NUIPoint, uint64_t) {}
void PMNanoGridView::mouseUp(NUIPoint, uint64_t) {}
void PMNanoGridView::mouseMoved(NUIPoint) {}
void PMNanoGridView::mouseExited() {}
void PMNanoGridView::rightMouseDown(NUIPoint, uint64_t) {}
bool PMNanoGridView::keyDown(const NUIKeyEvent&) {
  return false;
}
int PMNanoGridView::draggingUpdated(const PMDragInfo&, NUIPoint) {
  return 0;
}
void PMNanoGridView::draggingExited() {}
bool PMNanoGridView::performDrop(const PMDragInfo&, NUIPoint) {
  return false;
}
