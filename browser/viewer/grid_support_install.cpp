// SPDX-License-Identifier: GPL-3.0-or-later
// Installs the grid's thumbnail requests and background probes into the coordinator's hooks.
#include "browser/viewer/grid_support_install.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/viewer/grid_thumbnails.h"

namespace pm::browser {

void installGridSupport() {
  GridSupportHooks hooks;
  hooks.requestThumbnail = [](GridCoordinator& c, const JWGridItem& item, int64_t px) {
    requestGridThumbnail(c, item, px);
  };
  hooks.constructed = [](GridCoordinator& c) { installFolderIcon(c); };
  installGridSupportHooks(std::move(hooks));
}

void stopGridSupport() {
  stopGridThumbnailPool();
}

} // namespace pm::browser
