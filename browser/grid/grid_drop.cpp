// SPDX-License-Identifier: GPL-3.0-or-later
// Files dragged onto the grid: a develop-settings sidecar onto a photo (applied to it), or files
// and folders anywhere (opened); the photo under a sidecar drag is marked as the drop target.
#include "browser/grid/grid_view.h"

#include "foundation/path.h"

namespace grid_drop_detail {

// The effects the stage hands back to the drag source.
constexpr int kDropNone = 0;
constexpr int kDropCopy = 1; // a sidecar onto a photo
constexpr int kDropLink = 4; // files into the grid

} // namespace grid_drop_detail

std::string PMNanoGridView::sidecarPathOfDrop(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::string extension = pm::path::lowercaseExtension(path);
    if (extension == "xmp" || extension == "acr") return path;
  }
  return {};
}

void PMNanoGridView::clearDropTarget() {
  if (dropTargetIndex == -1) return;
  dropTargetIndex = -1;
  setNeedsDisplay();
}

int PMNanoGridView::draggingUpdated(const PMDragInfo& drag, NUIPoint p) {
  using namespace grid_drop_detail;
  if (delegate_ && !sidecarPathOfDrop(drag.paths).empty()) {
    const int64_t i = indexAtPoint(p);
    if (i >= 0 && !items_[size_t(i)].isFolder) {
      if (i != dropTargetIndex) {
        dropTargetIndex = i;
        setNeedsDisplay();
      }
      return kDropCopy;
    }
    clearDropTarget();
    return kDropNone;
  }
  clearDropTarget();
  return delegate_ && !drag.paths.empty() ? kDropLink : kDropNone;
}

void PMNanoGridView::draggingExited() {
  clearDropTarget();
}

bool PMNanoGridView::performDrop(const PMDragInfo& drag, NUIPoint p) {
  clearDropTarget();
  const std::string sidecar = sidecarPathOfDrop(drag.paths);
  if (!sidecar.empty()) {
    const int64_t i = indexAtPoint(p);
    if (i < 0 || items_[size_t(i)].isFolder || !delegate_) return false;
    const JWGridItem item = items_[size_t(i)]; // the delegate may replace the list
    delegate_->gridView_applyDroppedSidecar_toItem(this, sidecar, item);
    return true;
  }
  if (drag.paths.empty() || !delegate_) return false;
  delegate_->gridView_openDroppedPaths(this, drag.paths);
  return true;
}
