// SPDX-License-Identifier: GPL-3.0-or-later
// What the stage knows of the filters below the sidebar: the snapshot their controller publishes,
// the host, and the per-window state. UI thread only.
#pragma once

#include "win/stage/api/stage_interfaces.h"

#include <cstdint>
#include <string>
#include <vector>

// Immutable once published (held through a shared pointer to const).
struct PMNanoFilterPanel {
  std::string catalogTitle;
  std::string filterTitle;
};

// The filter controller's side. The stage calls these on the UI thread.
class PMNanoFilterPanelHost {
public:
  virtual ~PMNanoFilterPanelHost() = default;
  // A face picture the panel found missing.
  virtual void requestFaceImage(const std::string& name) {}
  // Where the native field for renaming a person goes (zeros: nowhere).
  virtual void placeRenameField(nui::Rect rect) {}
};

// The filter panel's per-window state; reset when a null snapshot arrives.
struct FilterPanelState {
  std::vector<std::string> requestedImages;
  bool renameFieldShown = false;
  nui::Rect renameField;
};
