// SPDX-License-Identifier: GPL-3.0-or-later
// Installs the grid's thumbnail requests and background probes into the coordinator's hooks.
#include "browser/viewer/grid_support_install.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/viewer/grid_probes.h"
#include "browser/viewer/grid_thumbnails.h"

namespace pm::browser {

// Connects the grid coordinator to the thumbnail and probe functions by filling one table of hooks
// and installing it. Each hook only forwards its arguments, and the constructed hook also sets up
// the folder icon and the edited probe for the coordinator it is given. The lambdas capture
// nothing, so the table depends on no object's lifetime.
void installGridSupport() {
  GridSupportHooks hooks;
  hooks.requestThumbnail = [](GridCoordinator& c, const JWGridItem& item, int64_t px) {
    requestGridThumbnail(c, item, px);
  };
  hooks.constructed = [](GridCoordinator& c) {
    installFolderIcon(c);
    installEditedProbe(c);
  };
  hooks.scheduleFolderCount = [](GridCoordinator& c, const std::string& path, const std::string& id) {
    scheduleFolderCount(c, path, id);
  };
  hooks.scheduleXMPLoad = [](GridCoordinator& c, const std::string& path, const std::string& id) {
    scheduleXMPLoad(c, path, id);
  };
  hooks.scheduleAliasOrigin = [](GridCoordinator& c, const pm::model::ImageFile& photo) {
    scheduleAliasOrigin(c, photo);
  };
  hooks.flushFolderCountChecks = [](GridCoordinator& c) { flushFolderCountChecks(c); };
  installGridSupportHooks(std::move(hooks));
}

// Both stops are final: requests made afterwards are dropped, not queued.
void stopGridSupport() {
  stopGridThumbnailPool();
  stopGridProbeQueues();
}

} // namespace pm::browser
