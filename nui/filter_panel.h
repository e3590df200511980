// SPDX-License-Identifier: GPL-3.0-or-later
// What the stage knows of the filters below the sidebar: the snapshot their controller publishes,
// the host, the per-frame hit list and the per-window state; and the typed text of a key event that
// the grid's type-to-select uses. UI thread only.
#pragma once

#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <string>
#include <vector>

struct FilterPanelRow {
  std::string id; // the controller uses group id + "|" + value
  std::string title;
  std::string count; // may be empty
  bool checked = false;
};

struct FilterPanelGroup {
  std::string id;
  std::string title;
  bool expanded = true;
  std::vector<FilterPanelRow> rows;
};

struct FilterPanelPerson {
  std::string id;
  std::string name;
  std::string count;
  bool emphasised = false;
  bool selected = false;
  std::string faceKey;  // image-store name of the face picture; may be empty
  bool editing = false; // the host's text field edits the name
};

// Immutable once published (held through a shared pointer to const).
struct PMNanoFilterPanel {
  std::string catalogTitle;
  std::string catalogHelp;
  bool catalogOpen = true;
  FilterPanelGroup catalogGroup;
  bool showsPeople = false;
  std::string peopleTitle;
  std::string peopleCount;
  bool peopleExpanded = true;
  std::string peopleEmptyText;
  std::vector<FilterPanelPerson> people;
  double peopleHeight = 400;
  double peopleMinHeight = 66;
  double peopleMaxHeight = 1200;
  std::string filterTitle;
  std::string filterHelp;
  bool filterOpen = true;
  std::vector<FilterPanelGroup> groups;
  bool peopleResizable = false; // the Filter header bar resizes the people list, not the split
};

// The first argument of the host's activate.
enum FilterPanelAction : int64_t {
  FilterActionCatalogSection = 0,
  FilterActionFilterSection = 1,
  FilterActionGroup = 2,
  FilterActionRow = 3,
  FilterActionPeopleSection = 4,
  FilterActionPerson = 5
};

// The filter controller's side. The stage calls these on the UI thread.
class PMNanoFilterPanelHost {
public:
  virtual ~PMNanoFilterPanelHost() = default;
  virtual void activate(int64_t action, const std::string& id, int64_t clicks) {}
  virtual void personMenu(const std::string& personId, NUIPoint point) {}
  virtual void peopleHeightChanged(double height) {}
  virtual void peopleHeightReset() {}
  // A face picture the panel found missing.
  virtual void requestFaceImage(const std::string& name) {}
  // Where the native field for renaming a person goes (zeros: nowhere).
  virtual void placeRenameField(nui::Rect rect) {}
};

enum FilterPanelHitKind : int32_t {
  FilterHitCatalogHeader = 0,
  FilterHitCatalogButton = 1,
  FilterHitFilterHeader = 2,
  FilterHitFilterButton = 3,
  FilterHitGroupHeader = 4,
  FilterHitRow = 5,
  FilterHitPeopleHeader = 6,
  FilterHitPerson = 7
};

// One entry of the per-frame hit list, in layout order (top to bottom).
struct FilterPanelHit {
  int32_t kind = FilterHitCatalogHeader;
  int32_t group = -1; // -1: the catalog group, or none
  int32_t row = -1;   // row or person index, -1 for none
  nui::Rect rect;
  nui::Rect clip; // where the entry is drawn and hit
  std::string id; // group, row or person id; empty for section headers
  std::string help;
};

// The filter panel's per-window state; reset when a null snapshot arrives.
struct FilterPanelState {
  nui::Rect frame;
  std::vector<FilterPanelHit> hits;
  std::vector<float> separators; // y of the lines between filter groups
  nui::Rect catalogHeaderRect, catalogButtonRect, filterHeaderRect, filterButtonRect;
  nui::Rect peopleViewport, peopleEmptyRect, filterContent, catalogViewport;
  float filterHeaderY = -1;
  float peopleContentHeight = 0, filterContentHeight = 0, catalogContentHeight = 0;
  nui::Rect renameField;
  bool renameFieldShown = false;
  float peopleScroll = 0, filterScroll = 0, catalogScroll = 0;
  // When each list was last scrolled (shows its scroll bar).
  double peopleScrollTime = 0, filterScrollTime = 0, catalogScrollTime = 0;
  std::string hoverId;
  int32_t hoverKind = -1;
  std::string pressedId;
  int32_t pressedKind = -1;
  int32_t pressedClicks = 0;
  bool resizingPeople = false;
  float resizeStartY = 0, resizeStartHeight = 0;
  float peopleHeightOverride = -1;          // -1: the model's peopleHeight
  std::vector<std::string> requestedImages; // face pictures found missing in this frame
};

namespace pm {

// The characters a key event types, as UTF-8, for type-to-select: empty with Control or Alt held,
// for function and navigation keys, control characters, or more than 4 UTF-16 units.
std::string typedKeyText(const NUIKeyEvent& event);

} // namespace pm
