// SPDX-License-Identifier: GPL-3.0-or-later
// The disk-use treemap's per-window state: the map the right-hand panel's snapshot carries.
#include "nui/window_stage.h"

namespace pm {

void PMCtx::spaceMapInstall(std::shared_ptr<const PMNanoSpaceMap> map) {
  spaceMapState.map = std::move(map);
}

void PMCtx::spaceMapPruneTextures() {
  spaceMapState.prunePending = false;
}

} // namespace pm
