// SPDX-License-Identifier: GPL-3.0-or-later
// What the stage knows of the sidebar: the snapshot its controller publishes, the host it reports
// back to, and its per-window state. UI thread only.
#pragma once

#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <string>
#include <vector>

// Row kinds.
enum SidebarItemKind : int64_t {
  SidebarItemLocation = 0,
  SidebarItemPlain = 1,
  SidebarItemTree = 2,
  SidebarItemNote = 3
};

struct PMNanoSidebarItem {
  int64_t kind = SidebarItemLocation;
  std::string key;
  std::string title;
  std::string secondText;
  std::string detailText;
  std::string tooltip;
  std::string detailTooltip;
  std::string symbol;
  bool symbolAccent = false;
  std::string imageKey;
  bool imageFit = false;
  int64_t depth = 0;
  bool selected = false;
  bool dimmed = false;
  bool expandable = false;
  bool expanded = false;
  uint64_t badges = 0; // 1 busy, 2 external disk, 4 disk not connected, 8 person check mark, 16 count
  std::string countText;
  std::string busyTooltip;
  std::string diskTooltip;
  std::string personTooltip;
  int64_t favoriteIndex = -1;
};

struct PMNanoSidebarSection {
  std::string key;
  std::string title;
  std::string symbol;
  std::string countText;
  std::string tooltip;
  bool expanded = true;
  double extraSpace = 0;
  std::vector<PMNanoSidebarItem> items;
};

// Immutable once published (held through a shared pointer to const).
struct PMNanoSidebar {
  std::string addTitle;
  std::vector<PMNanoSidebarSection> sections;
  std::string status;
  int64_t favoriteCount = 0;
  double splitFraction = 0.6;
  double defaultSplitFraction = 0.6;
  double minUpperHeight = 140;
  double minLowerHeight = 96;
};

// The sidebar controller's side. The stage calls these on the UI thread.
class PMNanoSidebarHost {
public:
  virtual ~PMNanoSidebarHost() = default;
  // A texture the sidebar found missing; delivered later through the stage's setImage.
  virtual void sidebarWantsImage(const std::string& name) {}
  // The drop effect for dragged paths over the favourites (0 refuses).
  virtual int sidebarCanAcceptDrop(const PMDragInfo& drag) { return 0; }
  virtual bool sidebarPerformDrop_atIndex(const PMDragInfo& drag, int64_t index) { return false; }
};

// The sidebar's per-window state in the browser context; reset when a null snapshot arrives.
struct SidebarViewState {
  std::vector<std::string> requestedImages; // names found missing in this frame's drawing
  bool dropHighlight = false;
  int64_t dropRow = -1;
};
