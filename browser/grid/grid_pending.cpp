// SPDX-License-Identifier: GPL-3.0-or-later
// Entry points of the grid whose behaviour comes with the drawing pass, the thumbnail store and
// delivery, and cell rotation. Each is called from its place already; until the cells are drawn
// the pass draws the grid lines and section headers only.
#include "browser/grid/grid_headers.h"
#include "browser/grid/grid_view.h"
#include "nui/window_stage.h"

void PMNanoGridView::noteInteraction() {}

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
