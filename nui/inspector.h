// SPDX-License-Identifier: GPL-3.0-or-later
// What the stage knows of the right-hand panel: the snapshot its controller publishes, the host
// that answers for it, and the panel's per-window state. UI thread only.
#pragma once

#include "nui/space_map.h"

#include <memory>
#include <string>
#include <vector>

// Immutable once published (held through a shared pointer to const).
struct PMNanoInspector {
  std::string title;
  std::string summary;
  std::string currentTab;
  // The space-map tab's map; null while another tab is shown.
  std::shared_ptr<const PMNanoSpaceMap> spaceMap;
};

// The inspector controller's side. The stage calls these on the UI thread.
class PMNanoInspectorHost {
public:
  virtual ~PMNanoInspectorHost() = default;
  // A texture the inspector found missing; delivered later through the stage's setImage.
  virtual void inspectorWantsImage(const std::string& name) {}
};

// The inspector's per-window state; reset when a null snapshot arrives.
struct InspectorViewState {
  std::vector<std::string> requestedImages;
};
