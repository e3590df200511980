// SPDX-License-Identifier: GPL-3.0-or-later
// Entry points of the grid whose behaviour comes with the drawing pass, the thumbnail store and
// delivery, cell rotation and pointer, key and drop handling. Each is called from its place
// already; until the cells are drawn the pass draws the grid lines and section headers only.
#include "browser/grid/grid_headers.h"
#include "browser/grid/grid_view.h"
#include "nui/window_stage.h"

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
