// SPDX-License-Identifier: GPL-3.0-or-later
// The filter panel's input: presses and their activation on release, resizing the people list,
// the wheel, hover, cursors, tool tips and presses by automation id; and the typed text of a key
// event for the grid's type-to-select.
#include "nui/window_stage.h"

#include "foundation/text.h"

#include <algorithm>

namespace pm {

namespace filter_panel_input_detail {

// Cursor codes the stage understands.
constexpr int kCursorPointingHand = 5, kCursorResizeVertical = 8, kCursorNoOpinion = -1;
// Control, Alt and the unnamed second control bit: any of them means a shortcut, not typing.
constexpr uint64_t kShortcutMask = 0x1C0000;
// Longer texts come from input methods or pastes, not from typing a name's first letters.
constexpr size_t kMaxTypedUnits = 4;

// The action a released entry stands for; -1 for the header bars.
int64_t actionFor(int32_t kind) {
  // Kinds and actions are numbered differently, so a cast won't do: FilterHitRow is 5, but as an
  // action 5 means a person, and a row is 3.
  switch (kind) {
  case FilterHitCatalogButton:
    return FilterActionCatalogSection;
  case FilterHitFilterButton:
    return FilterActionFilterSection;
  case FilterHitGroupHeader:
    return FilterActionGroup;
  case FilterHitRow:
    return FilterActionRow;
  case FilterHitPeopleHeader:
    return FilterActionPeopleSection;
  case FilterHitPerson:
    return FilterActionPerson;
  default:
    return -1;
  }
}

} // namespace filter_panel_input_detail

// Presses an entry by its node id, without a pointer position or a release, and reports a single
// click. True means that the id was understood, even when there is no host to tell.
bool PMCtx::filterPanelPressNode(const std::string& id) {
  if (!filterPanel) return false;
  int64_t action = -1;
  std::string rest;
  if (id == "fp.cb") {
    action = FilterActionCatalogSection;
  } else if (id == "fp.fb") {
    action = FilterActionFilterSection;
  } else if (id == "fp.ph") {
    action = FilterActionPeopleSection;
  } else if (id.size() >= 5 && id.compare(0, 3, "fp.") == 0 && id[4] == '.') {
    // The length test comes first, so both index reads are in range. The dot test turns away ids
    // such as "fp.cb.title", where this position holds a letter; an unknown kind leaves the action
    // at -1.
    const char kind = id[3];
    if (kind == 'g')
      action = FilterActionGroup;
    else if (kind == 'r')
      action = FilterActionRow;
    else if (kind == 'p')
      action = FilterActionPerson;
    // "fp.r.a.b" gives the row id "a.b".
    rest = id.substr(5); // whole, dots included
  }
  if (action < 0) return false;
  if (filterHost) filterHost->activate(action, rest, 1);
  return true;
}

int PMCtx::filterPanelCursorAt(float x, float y) {
  using namespace filter_panel_input_detail;
  if (!filterPanel) return kCursorNoOpinion;
  // A running resize comes first, so the cursor stays the same when the pointer leaves the header
  // bar or the panel.
  if (pressedId == "fp.size") return kCursorResizeVertical;
  // Scroll bars lie over the rows and are asked before the hit list, as in filterPanelMouseDown.
  if (pressedId == "scrollbar" || scrollbarWantsMouse(x, y)) return kCursorNoOpinion;
  const FilterPanelHit* h = filterHitAt(x, y);
  if (!h) return kCursorNoOpinion;
  if (h->kind == FilterHitCatalogHeader || h->kind == FilterHitFilterHeader) return kCursorResizeVertical;
  if (h->kind == FilterHitCatalogButton || h->kind == FilterHitFilterButton) return kCursorPointingHand;
  return kCursorNoOpinion;
}

bool PMCtx::filterPanelHover(float x, float y) {
  if (!filterPanel) return false;
  FilterPanelState& fs = filterState;
  std::string id;
  int32_t kind = -1;
  // Over the split handle nothing counts as hovered, even if an entry lies beneath it.
  if (!sidebarState.splitHandleRect.contains(x, y)) {
    if (const FilterPanelHit* h = filterHitAt(x, y)) {
      id = h->id;
      kind = h->kind;
    }
  }
  // Compared before the move below empties id. Callers can use the result to redraw only on a
  // change.
  const bool changed = id != fs.hoverId || kind != fs.hoverKind;
  fs.hoverId = std::move(id);
  fs.hoverKind = kind;
  return changed;
}

void PMCtx::clearFilterPanelHover() {
  filterState.hoverId.clear();
  filterState.hoverKind = -1;
}

// Takes each press inside the frame, including those on empty space. Only scrolling, resizing and
// the split act at once; other entries are remembered and activated on release.
bool PMCtx::filterPanelMouseDown(float x, float y, int64_t clicks) {
  if (!filterPanel) return false;
  FilterPanelState& fs = filterState;
  if (!fs.frame.contains(x, y)) return false;
  // Drops what is left of an earlier press whose release never arrived here.
  fs.pressedId.clear();
  fs.pressedKind = -1;
  fs.pressedClicks = 0;
  if (scrollbarWantsMouse(x, y)) {
    scrollbarMouseDown(x, y);
    return true;
  }
  const FilterPanelHit* h = filterHitAt(x, y);
  if (!h) return true;
  const PMNanoFilterPanel& m = *filterPanel;
  if (h->kind == FilterHitFilterHeader && m.peopleResizable) {
    if (clicks >= 2) {
      // -1 hands the height back to the snapshot at the next layout.
      fs.peopleHeightOverride = -1;
      if (filterHost) filterHost->peopleHeightReset();
    } else {
      fs.resizeStartY = y;
      fs.resizingPeople = true;
      // Starts from the height now in use, and the override is set to the same value, so the list
      // doesn't jump before the first movement.
      fs.resizeStartHeight = fs.peopleHeightOverride >= 0 ? fs.peopleHeightOverride : float(m.peopleHeight);
      fs.peopleHeightOverride = fs.resizeStartHeight;
      pressedId = "fp.size";
    }
    return true;
  }
  if (h->kind == FilterHitCatalogHeader || h->kind == FilterHitFilterHeader) {
    sidebarBeginSplitDrag(y, clicks); // the header bars double as the split's handle
    return true;
  }
  fs.pressedId = h->id;
  fs.pressedKind = h->kind;
  fs.pressedClicks = int32_t(clicks);
  // The window-wide pressedId only says that this panel owns the press; which entry it was is kept
  // in filterState.
  pressedId = "fp.press";
  return true;
}

bool PMCtx::filterPanelMouseDragged(float x, float y) {
  if (!filterPanel) return false;
  FilterPanelState& fs = filterState;
  if (pressedId == "fp.size") {
    const PMNanoFilterPanel& m = *filterPanel;
    // max before min: limits that cross keep the minimum rather than asserting
    fs.peopleHeightOverride =
        std::max(std::min(y - fs.resizeStartY + fs.resizeStartHeight, float(m.peopleMaxHeight)),
                 float(m.peopleMinHeight));
    return true;
  }
  // A pressed entry claims the drag, though nothing moves.
  return pressedId == "fp.press";
}

bool PMCtx::filterPanelMouseUp(float x, float y) {
  if (!filterPanel) return false;
  FilterPanelState& fs = filterState;
  if (pressedId == "fp.size") {
    fs.resizingPeople = false;
    // Read before the override is cleared. From then on layout uses the snapshot's peopleHeight,
    // so the host has to publish the new height for it to last.
    const double height = fs.peopleHeightOverride;
    fs.peopleHeightOverride = -1;
    if (filterHost) filterHost->peopleHeightChanged(height);
    return true;
  }
  if (pressedId == "fp.press") {
    // Copies, because the fields are cleared before the host is called.
    const std::string id = fs.pressedId;
    const int32_t kind = fs.pressedKind, clicks = fs.pressedClicks;
    fs.pressedId.clear();
    fs.pressedKind = -1;
    fs.pressedClicks = 0;
    const FilterPanelHit* h = filterHitAt(x, y);
    // Activates only when released over the entry that was pressed. Ids are compared, not
    // positions, so a list that scrolled in between can't activate a different row.
    if (h && h->id == id && h->kind == kind) {
      const int64_t action = filter_panel_input_detail::actionFor(kind);
      if (action >= 0 && filterHost) filterHost->activate(action, id, clicks);
    }
    return true;
  }
  return false;
}

bool PMCtx::filterPanelRightMouseDown(float x, float y) {
  if (!filterPanel || !filterState.frame.contains(x, y)) return false;
  const FilterPanelHit* h = filterHitAt(x, y);
  if (h && h->kind == FilterHitPerson) {
    // Copied because the hit points into a list that the next layout clears, and the host call may
    // outlast it.
    const std::string id = h->id;
    if (filterHost) filterHost->personMenu(id, NUIPoint{x, y});
  }
  return true;
}

bool PMCtx::filterPanelScroll(float x, float y, float dy) {
  if (!filterPanel) return false;
  FilterPanelState& fs = filterState;
  if (!fs.frame.contains(x, y)) return false;
  struct List {
    const nui::Rect* viewport;
    float content;
    float* offset;
    double* touched;
  };
  const List lists[] = {
      {&fs.peopleViewport, fs.peopleContentHeight, &fs.peopleScroll, &fs.peopleScrollTime},
      {&fs.catalogViewport, fs.catalogContentHeight, &fs.catalogScroll, &fs.catalogScrollTime},
      {&fs.filterContent, fs.filterContentHeight, &fs.filterScroll, &fs.filterScrollTime},
  };
  // The first viewport under the pointer takes the wheel. A positive dy moves towards the top;
  // with content 229 in a viewport of 150 the limit is 79, so offset 70 and dy -20 stop at 79
  // instead of 90. The time is set even at the limit, which shows the bar.
  for (const List& l : lists) {
    if (!l.viewport->contains(x, y)) continue;
    *l.offset = std::clamp(*l.offset - dy, 0.0f, std::max(l.content - l.viewport->h, 0.0f));
    *l.touched = time;
    return true;
  }
  // Inside the frame but over no list, the wheel is still taken, so nothing behind the panel
  // scrolls.
  return true;
}

std::string PMCtx::filterPanelToolTip() {
  // No hover, as over the split handle, means no tip. Only the two section buttons are laid out
  // with help text, so other entries give an empty string.
  if (!filterPanel || filterState.hoverKind < 0) return {};
  const FilterPanelHit* h = filterHitAt(mouseX, mouseY);
  return h ? h->help : std::string();
}

std::string typedKeyText(const NUIKeyEvent& event) {
  using namespace filter_panel_input_detail;
  if (event.modifierFlags & kShortcutMask) return {};
  const std::u16string& units = event.characters;
  if (units.empty() || units.size() > kMaxTypedUnits) return {};
  // One such unit rejects the whole text. Tab (0x09) and Delete (0x7F) fail, a space (0x20)
  // passes, and 0xF700 to 0xF8FF is where function and navigation keys report themselves.
  for (char16_t u : units)
    if (u <= 0x1F || u == 0x7F || (u >= 0xF700 && u <= 0xF8FF)) return {};
  return pm::text::wideToUtf8(units);
}

} // namespace pm
