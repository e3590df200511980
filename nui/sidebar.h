// SPDX-License-Identifier: GPL-3.0-or-later
// What the stage knows of the sidebar: the snapshot its controller publishes, the host it reports
// back to, and its per-window state (layout rows of the current frame, hover, press, split drag,
// drop feedback). UI thread only.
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

// Badge bits of a location row; the disk zone's id is badges & (SidebarBadgeDisk | SidebarBadgeOffline).
enum SidebarBadge : uint64_t {
  SidebarBadgeBusy = 1,
  SidebarBadgeDisk = 2,
  SidebarBadgeOffline = 4,
  SidebarBadgePerson = 8,
  SidebarBadgeCount = 16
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
  uint64_t badges = 0; // SidebarBadge bits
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
  std::string status; // the status strip shows while this is not empty
  int64_t favoriteCount = 0;
  double splitFraction = 0.6; // of the column height given to the upper part
  double defaultSplitFraction = 0.6;
  double minUpperHeight = 140; // points
  double minLowerHeight = 96;
};

// The sidebar controller's side. The stage calls these on the UI thread; the controller posts any
// longer work itself.
class PMNanoSidebarHost {
public:
  virtual ~PMNanoSidebarHost() = default;
  virtual void sidebarActivate(const std::string& key, int64_t clicks) {}
  // part: 1 a section header, 2 a row's disclosure.
  virtual void sidebarToggle(const std::string& key, int64_t part) {}
  virtual void sidebarAddFolder() {}
  virtual void sidebarContextMenu(const std::string& key, NUIPoint point) {}
  // A texture the sidebar found missing; delivered later through the stage's setImage.
  virtual void sidebarWantsImage(const std::string& name) {}
  // commit false while a drag moves the split, true when it ends or is reset.
  virtual void sidebarSetSplitPosition(double fraction, bool commit) {}
  virtual void sidebarReorderFavoriteFrom_to(int64_t from, int64_t to) {}
  // The drop effect for dragged paths over the favourites (0 refuses).
  virtual int sidebarCanAcceptDrop(const PMDragInfo& drag) { return 0; }
  virtual bool sidebarPerformDrop_atIndex(const PMDragInfo& drag, int64_t index) { return false; }
};

enum SidebarLayoutKind : int32_t {
  SidebarLayoutItem = 0,
  SidebarLayoutHeader = 1,
  SidebarLayoutDisclosure = 2,
  SidebarLayoutBadge = 3
};

// One element laid out for the current frame, in window points (already scrolled).
struct SidebarLayoutRow {
  int32_t kind = SidebarLayoutItem;
  int32_t section = 0;
  int32_t item = -1; // -1 for headers
  nui::Rect rect;
  std::string key;   // item key, or the section key for headers
  std::string aux;   // tooltip text
  int32_t badge = 0; // badge zones: 1, 2, 4, 6, 8 or 16
};

// Where a location row's texts go; x values are -1 when not shown.
struct SidebarTextLayout {
  float titleX = 0;
  std::string title;
  float secondX = -1;
  std::string second;
  float detailX = -1;
  float detailEnd = -1;
  std::string detail;
};

// The sidebar's per-window state kept by the stage's context; reset when a null snapshot arrives.
struct SidebarViewState {
  nui::Rect upperRect, addButtonRect, listRect, statusRect, splitHandleRect, lowerRect;
  std::vector<SidebarLayoutRow> rows;
  float contentHeight = 0;
  float scrollOffset = 0;
  double scrollActivity = 0;
  std::string hoverKey;
  int32_t hoverKind = -1;
  bool addHovered = false, addPressed = false, splitHovered = false;
  std::string pressKey;
  NUIPoint pressPoint;
  int32_t pressClicks = 0;
  int32_t pressFavoriteIndex = -1;
  bool dragging = false;
  bool splitDragging = false;
  float splitPressY = 0, splitStartFraction = 0;
  float liveSplitFraction = -1;
  bool dropHighlight = false;
  int64_t dropIndex = -1;
  std::vector<std::string> requestedImages; // names found missing in this frame's drawing

  void clearPress() {
    pressKey.clear();
    pressClicks = 0;
    pressFavoriteIndex = -1;
    dragging = false;
    addPressed = false;
  }
};
