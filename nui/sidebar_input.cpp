// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's input: the split drag, the add button, row presses and favourite reordering,
// hover, the wheel, tool tips and presses by automation id. Events below the split go on to the
// filter panel's handlers, so the stage treats the column as one target.
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>

namespace pm {

namespace sidebar_input_detail {

// A press becomes a favourite drag once the mouse moved farther than this.
constexpr float kDragSlop = 4;
// Near the list's ends a favourite drag scrolls this much per event.
constexpr float kAutoScrollEdge = 12, kAutoScrollStep = 8;

} // namespace sidebar_input_detail

// Serves presses on the split handle. A single click starts a drag that the dragged and mouse-up
// handlers carry on through pressedId; a double click starts none and commits the snapshot's
// default fraction at once.
void PMCtx::sidebarBeginSplitDrag(float y, int64_t clicks) {
  SidebarViewState& st = sidebarState;
  if (clicks < 2) {
    st.splitPressY = y;
    st.splitDragging = true;
    // Both fractions start from the split in force, so a release without any movement commits the
    // position already shown.
    st.splitStartFraction = st.liveSplitFraction = sidebarSplitFraction();
    pressedId = "sb.split";
    return;
  }
  st.liveSplitFraction = -1;
  if (sidebarHost && sidebar) sidebarHost->sidebarSetSplitPosition(sidebar->defaultSplitFraction, true);
}

// Claims every press inside the sidebar's column, even one that hits nothing, and returns false
// only outside it or without a snapshot. What is pressed is left in pressedId, which decides how
// the later drag and release are read.
bool PMCtx::sidebarMouseDown(float x, float y, int64_t clicks) {
  if (!sidebar || !layout.sidebarColumn.contains(x, y)) return false;
  SidebarViewState& st = sidebarState;
  st.clearPress();
  // Tested before the upper part and the filter panel, so the handle wins wherever its rectangle
  // overlaps either of them.
  if (st.splitHandleRect.contains(x, y)) {
    sidebarBeginSplitDrag(y, clicks);
    return true;
  }
  if (!st.upperRect.contains(x, y)) {
    filterPanelMouseDown(x, y, clicks);
    return true;
  }
  if (scrollbarMouseDown(x, y)) return true;
  if (st.addButtonRect.contains(x, y)) {
    st.addPressed = true;
    pressedId = "sb.add";
    return true;
  }
  const SidebarLayoutRow* row = sidebarRowAt(x, y);
  if (!row) return true;
  const std::string key = row->key; // the host may publish a new snapshot while it runs
  if (row->kind == SidebarLayoutHeader || row->kind == SidebarLayoutDisclosure) {
    // Headers and disclosures act on the press itself and leave pressedId alone, so their release
    // activates no row.
    if (sidebarHost) sidebarHost->sidebarToggle(key, row->kind == SidebarLayoutHeader ? 1 : 2);
    return true;
  }
  const PMNanoSidebarItem* item = sidebarItemFor(*row);
  if (!item || item->kind == SidebarItemNote) return true;
  st.pressKey = key;
  st.pressPoint = {x, y};
  st.pressClicks = int32_t(clicks);
  // Stays -1 for a row that is not a favourite, which later keeps the press from turning into a
  // drag.
  st.pressFavoriteIndex = int32_t(item->favoriteIndex);
  pressedId = "sb.row";
  return true;
}

bool PMCtx::sidebarMouseDragged(float x, float y) {
  using namespace sidebar_input_detail;
  if (!sidebar) return false;
  SidebarViewState& st = sidebarState;
  if (pressedId == "sb.split") {
    const float H = layout.sidebarColumn.h;
    if (H <= 0) return true;
    // The fraction follows the distance from the press, so the handle does not jump to the
    // pointer. In a column 500 high, a press at y 300 with a start of 0.6 dragged to y 350 gives
    // 50 / 500 + 0.6 = 0.7, before clamping.
    const float f = clampSidebarSplit((y - st.splitPressY) / H + st.splitStartFraction, H);
    st.liveSplitFraction = f;
    if (sidebarHost) sidebarHost->sidebarSetSplitPosition(f, false);
    return true;
  }
  if (pressedId == "scrollbar") {
    scrollbarMouseDragged(x, y);
    return true;
  }
  if (pressedId == "sb.add") {
    st.addPressed = st.addButtonRect.contains(x, y);
    return true;
  }
  if (pressedId == "sb.row") {
    if (!st.dragging) {
      const double dx = x - st.pressPoint.x, dy = y - st.pressPoint.y;
      // Until the slop is passed the press remains a click. Other rows never get past this test,
      // so however far the mouse moves they can still be activated by a release on the same row.
      if (st.pressFavoriteIndex < 0 || std::hypot(dx, dy) <= kDragSlop) return true;
      st.dragging = true;
    }
    const nui::Rect& list = st.listRect;
    // Outside the upper part the index is -1, and a release there leaves the order as it was.
    st.dropIndex = list.contains(x, y) || st.upperRect.contains(x, y) ? sidebarDropIndexAt(y) : -1;
    if (y < list.y + kAutoScrollEdge) {
      st.scrollOffset = std::max(0.0f, st.scrollOffset - kAutoScrollStep);
      st.scrollActivity = time;
    } else if (y > list.y + list.h - kAutoScrollEdge) {
      st.scrollOffset += kAutoScrollStep; // the next layout clamps it
      st.scrollActivity = time;
    }
    return true;
  }
  return filterPanelMouseDragged(x, y);
}

bool PMCtx::sidebarMouseUp(float x, float y) {
  if (!sidebar) return false;
  SidebarViewState& st = sidebarState;
  if (pressedId == "sb.split") {
    st.splitDragging = false;
    // Read before the reset to -1, which ends the live override; the host then gets the final
    // fraction with commit true.
    const float f = st.liveSplitFraction;
    st.liveSplitFraction = -1;
    if (sidebarHost) sidebarHost->sidebarSetSplitPosition(f, true);
    return true;
  }
  if (pressedId == "scrollbar") {
    scrollbarMouseUp();
    return true;
  }
  if (pressedId == "sb.add") {
    // The button fires only when the release is on it too; sliding off before letting go cancels
    // the press.
    const bool inside = st.addButtonRect.contains(x, y);
    st.clearPress();
    if (inside && sidebarHost) sidebarHost->sidebarAddFolder();
    return true;
  }
  if (pressedId == "sb.row") {
    // Copied out first, because clearPress wipes these fields and the host should be called with
    // the press already cleared.
    const std::string key = st.pressKey;
    const int64_t clicks = st.pressClicks, from = st.pressFavoriteIndex, to = st.dropIndex;
    const bool dragged = st.dragging;
    st.clearPress();
    st.dropIndex = -1;
    if (dragged) {
      // A drag that ends without a drop index is swallowed, and no drag ever activates the row it
      // began on.
      if (to >= 0 && sidebarHost) sidebarHost->sidebarReorderFavoriteFrom_to(from, to);
      return true;
    }
    const SidebarLayoutRow* row = sidebarRowAt(x, y);
    // The release must land on the row that was pressed, on its body or a badge. Keys are
    // compared, not row pointers, since the layout may have been rebuilt in between.
    if (row && row->key == key && (row->kind == SidebarLayoutItem || row->kind == SidebarLayoutBadge) &&
        sidebarItemFor(*row) && sidebarHost)
      sidebarHost->sidebarActivate(key, clicks);
    return true;
  }
  return filterPanelMouseUp(x, y);
}

// Returns whether a hover state changed, found by comparing the values before and after. The split
// handle hides the add button and rows beneath it from hovering.
bool PMCtx::sidebarMouseMoved(float x, float y) {
  if (!sidebar) return false;
  SidebarViewState& st = sidebarState;
  const std::string oldKey = st.hoverKey;
  const int32_t oldKind = st.hoverKind;
  const bool oldAdd = st.addHovered, oldSplit = st.splitHovered;
  if (st.splitHandleRect.contains(x, y)) {
    st.splitHovered = true;
    st.addHovered = false;
    st.hoverKey.clear();
    st.hoverKind = -1;
  } else {
    st.splitHovered = false;
    st.addHovered = st.addButtonRect.contains(x, y);
    const SidebarLayoutRow* row = sidebarRowAt(x, y);
    st.hoverKey = row ? row->key : std::string();
    st.hoverKind = row ? row->kind : -1;
  }
  scrollbarMouseMoved(x, y);
  const bool panelChanged = filterPanelHover(x, y);
  return panelChanged || oldKey != st.hoverKey || oldKind != st.hoverKind || oldAdd != st.addHovered ||
         oldSplit != st.splitHovered;
}

void PMCtx::sidebarMouseExited() {
  if (!sidebar) return;
  clearFilterPanelHover();
  SidebarViewState& st = sidebarState;
  st.hoverKey.clear();
  st.hoverKind = -1;
  st.splitHovered = st.addHovered = false;
  hoveredScrollbar = nullptr;
}

// The filter panel is asked first. In the upper part the press is always taken, but only item and
// badge rows open a menu; headers, disclosures and empty space do nothing.
bool PMCtx::sidebarRightMouseDown(float x, float y) {
  if (!sidebar) return false;
  if (filterPanelRightMouseDown(x, y)) return true;
  if (!sidebarState.upperRect.contains(x, y)) return false;
  const SidebarLayoutRow* row = sidebarRowAt(x, y);
  if (row && (row->kind == SidebarLayoutItem || row->kind == SidebarLayoutBadge)) {
    const std::string key = row->key;
    if (sidebarHost) sidebarHost->sidebarContextMenu(key, NUIPoint{x, y});
  }
  return true;
}

bool PMCtx::sidebarScrollWheel(float x, float y, float dy) {
  if (!sidebar) return false;
  if (filterPanelScroll(x, y, dy)) return true;
  SidebarViewState& st = sidebarState;
  if (!st.listRect.contains(x, y)) return false;
  // The farthest the list can scroll: 900 of content in a list 600 high gives 300. With content
  // that fits, the wheel is still consumed but moves nothing.
  const float max = std::max(0.0f, st.contentHeight - st.listRect.h);
  if (max == 0) return true;
  // A positive dy moves toward the top: offset 50 with dy 20 becomes 30.
  st.scrollOffset = std::min(std::max(st.scrollOffset - dy, 0.0f), max);
  st.scrollActivity = time;
  return true;
}

std::string PMCtx::sidebarToolTipAt(float x, float y) {
  if (!sidebar) return {};
  if (filterState.frame.contains(x, y)) return filterPanelToolTip();
  if (sidebarState.hoverKind < 0) return {};
  const SidebarLayoutRow* row = sidebarRowAt(x, y);
  if (!row) return {};
  if (row->kind == SidebarLayoutItem) {
    const PMNanoSidebarItem* item = sidebarItemFor(*row);
    // A location row has a second tip, used only while x is over its detail text; elsewhere the
    // row's own text in aux applies.
    if (item && item->kind == SidebarItemLocation && !item->detailTooltip.empty() &&
        sidebarDetailHit(*row, *item, x))
      return item->detailTooltip;
  }
  return row->aux;
}

bool PMCtx::sidebarPressNode(const std::string& id) {
  if (!sidebar) return false;
  if (filterPanelPressNode(id)) return true;
  if (id.size() <= 2 || id.compare(0, 3, "sb.") != 0) return false;
  if (id == "sb.add") {
    if (sidebarHost) sidebarHost->sidebarAddFolder();
    return true;
  }
  // An id is "sb.", a kind letter, one more character that is not checked, then the key. This
  // length makes id[3] and substr(5) valid; exactly five characters give an empty key.
  if (id.size() < 5) return false;
  const std::string key = id.substr(5);
  switch (id[3]) {
  case 'h':
    if (sidebarHost) sidebarHost->sidebarToggle(key, 1);
    return true;
  case 'd':
    if (sidebarHost) sidebarHost->sidebarToggle(key, 2);
    return true;
  case 'r':
    if (sidebarHost) sidebarHost->sidebarActivate(key, 1);
    return true;
  default:
    return false;
  }
}

bool PMCtx::sidebarWantsResizeCursor(float x, float y) {
  if (!sidebar) return false;
  // The cursor stays while a drag runs, even when the pointer has left the handle.
  return sidebarState.splitDragging || sidebarState.splitHandleRect.contains(x, y);
}

} // namespace pm
