// SPDX-License-Identifier: GPL-3.0-or-later
// The disk-use treemap of a favourite shown in the right-hand panel: what its snapshot carries and
// its per-window state. UI thread only.
#pragma once

#include <memory>
#include <string>

// Immutable once published; part of the inspector's snapshot.
struct PMNanoSpaceMap {
  std::string rootPath;
  std::string currentPath;
};

struct SpaceMapState {
  std::shared_ptr<const PMNanoSpaceMap> map;
  bool prunePending = false;      // textures of entries no longer shown wait to be dropped
  bool transitionRunning = false; // a zoom transition is animating
};
