// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window stage's input: which part of the window gets each event (the viewer, the
// resize handles, the bars, the inspector, the centre column, the grid, the sidebar), the cursor,
// tool tips, accessibility by id and drops.
#include "nui/grid_view.h"
#include "nui/pmg_runtime.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace window_stage_input_detail {

// The width a double click on a resize handle restores.
constexpr float kDefaultColumnWidth = 300;

// True for items whose action runs on the press itself. In the top and tool bars, the other
// enabled items wait for the release in mouseUp, so a press there can still be cancelled by moving
// off the item.
bool actsOnMouseDown(int64_t number) {
  return number == pm::BarGroup || number == pm::BarSort || number == pm::BarMore || number == pm::BarBadge;
}

} // namespace window_stage_input_detail

// False when there is no view or no overlay host. The key handlers ask this first, so that they
// leave keys alone while a native field has the focus.
bool PMNanoWindowStage::overlayHasFocus() const {
  NUIOverlayHost* overlay = view_ ? view_->overlayHost() : nullptr;
  return overlay && overlay->hasFocus();
}

// A true answer also means that grid_ is not null, and callers use it without another check.
// Resize handles and the sidebar's split win over the grid where they overlap its frame, and
// during a column drag no point counts as in the grid.
bool PMNanoWindowStage::pointInGrid(float x, float y) const {
  return grid_ && !grid_->hidden && grid_->frame.contains(x, y) && ctx_->activeHandle == 0 &&
         ctx_->resizeHandleAt(x, y) == 0 && !ctx_->sidebarWantsResizeCursor(x, y);
}

// Converts stage points to the grid's own: with the frame at (300, 76), the point (350, 100)
// becomes (50, 24). grid_ must not be null. The result may lie outside the grid during a drag.
NUIPoint PMNanoWindowStage::gridPoint(NUIPoint p) const {
  return {p.x - grid_->frame.x, p.y - grid_->frame.y};
}

// The flag makes the exit reach the grid once per hover, however many moves outside it follow.
void PMNanoWindowStage::endGridHover() {
  if (!gridHover_) return;
  gridHover_ = false;
  if (grid_) grid_->mouseExited();
}

// Ends a drag hover the same way, with its own flag, because a drag and a plain hover are tracked
// separately.
void PMNanoWindowStage::endGridDropHover() {
  if (!gridDropHover_) return;
  gridDropHover_ = false;
  if (grid_) grid_->draggingExited();
}

// A point inside a bar but between its items gives null. The result points into that bar's item
// list, so copy the item before anything that may lay out or draw again.
const pm::BarItem* PMNanoWindowStage::barItemAt(float x, float y) const {
  const pm::PMCtx& c = *ctx_;
  if (c.layout.topBar.contains(x, y)) return pm::hitRegionAt(c.topBarItems, x, y);
  if (c.layout.centreHeader.contains(x, y)) return pm::hitRegionAt(c.toolBarItems, x, y);
  if (c.layout.statusBar.contains(x, y)) return pm::hitRegionAt(c.statusBarItems, x, y);
  return nullptr;
}

// Turns an id such as "pm.8" into item 8, and gives null for another prefix or for a number that
// is in none of the three current lists. The pointer has the same short life as barItemAt's.
const pm::BarItem* PMNanoWindowStage::barItemById(const std::string& id) const {
  if (id.rfind("pm.", 0) != 0) return nullptr;
  int64_t number = 0;
  const char* first = id.data() + 3;
  const auto [end, error] = std::from_chars(first, id.data() + id.size(), number);
  if (error != std::errc() || end == first) return nullptr; // no digits, or more than 64 bits hold
  for (const auto* list : {&ctx_->topBarItems, &ctx_->toolBarItems, &ctx_->statusBarItems})
    for (const pm::BarItem& item : *list)
      if (item.number == number) return &item;
  return nullptr;
}

// Number 0 stands for no item. The plain text items are never enabled, four others follow the
// chrome snapshot, and any remaining number counts as enabled. ctx_->chrome must be set.
bool PMNanoWindowStage::isBarItemEnabled(int64_t number) const {
  const PMNanoChrome& ch = *ctx_->chrome;
  switch (number) {
  case 0:
  case pm::BarTitle:
  case pm::BarCount:
  case pm::BarMessage:
  case pm::BarRightText:
    return false;
  case pm::BarBack:
    return ch.canGoBack;
  case pm::BarForward:
    return ch.canGoForward;
  case pm::BarUp:
    return ch.canGoUp;
  case pm::BarNotice:
    return ch.noticeClickable;
  default:
    return true;
  }
}

// Offers the press to one area after another until one takes it, and records the taker in
// viewerHasMouse_, gridHasMouse_ or pressedId, which mouseDragged and mouseUp then follow. Returns
// 0 except on the top bar's empty space or title, where 1 (single click) or 2 (more clicks) asks
// for a window action.
int64_t PMNanoWindowStage::mouseDown(NUIStageView*, NUIPoint p, int64_t clicks, uint64_t modifiers) {
  using namespace window_stage_input_detail;
  pm::PMCtx& c = *ctx_;
  if (viewerShown()) {
    // Set before the call so that the rest of this press goes to the viewer even if the viewer
    // closes while handling it.
    viewerHasMouse_ = true;
    viewer_->mouseDown(p, clicks, modifiers);
    redraw();
    return 0;
  }
  const float x = float(p.x), y = float(p.y);
  // Drops whatever an earlier press left behind, so its drag cannot continue under this one.
  c.pressedId.clear();
  c.pressedItem = 0;
  gridHasMouse_ = viewerHasMouse_ = false;

  if (const int handle = c.resizeHandleAt(x, y)) {
    if (clicks < 2) {
      c.activeHandle = handle;
      c.dragStartX = x;
      // Starts from the width as laid out, not the requested one. The layout may have limited the
      // request, and starting from that would make the column jump at the first drag.
      c.dragStartWidth = handle == 1 ? c.layout.sidebarColumn.w : c.layout.inspectorColumn.w;
      c.pressedId = "grip";
    } else {
      (handle == 1 ? c.sidebarWidth : c.inspectorWidth) = kDefaultColumnWidth;
      if (windowHost_) windowHost_->panelWidthsChanged(c.sidebarWidth, c.inspectorWidth);
      redraw();
    }
    return 0;
  }

  const pm::BarItem* hit = nullptr;
  if (c.layout.topBar.contains(x, y)) {
    hit = pm::hitRegionAt(c.topBarItems, x, y);
    if (!hit || hit->number == pm::BarTitle) return clicks < 2 ? 1 : 2; // move, or maximise/restore
  } else if (c.layout.centreHeader.contains(x, y)) {
    hit = pm::hitRegionAt(c.toolBarItems, x, y);
    if (!hit) return 0;
  } else if (c.layout.statusBar.contains(x, y)) {
    hit = pm::hitRegionAt(c.statusBarItems, x, y);
    if (!hit) return 0;
    const pm::BarItem item = *hit;
    // Status bar items act on the press or not at all. pressedId stays empty, so the release does
    // not run the action again, and a press on plain text is simply swallowed.
    if (actsOnMouseDown(item.number) || (item.number == pm::BarNotice && isBarItemEnabled(item.number))) {
      if (windowHost_) windowHost_->chromeAction(item.number, item.rect);
      redraw();
    }
    return 0;
  }

  if (hit) {
    const pm::BarItem item = *hit; // a copy: drawing now rebuilds the item lists
    if (item.number == pm::BarSize) {
      c.sliderDragging = true;
      // A press anywhere on the slider moves it there at once. The live value is kept so that
      // mouseDragged can tell when the size really changes.
      c.sliderLiveValue = c.thumbnailSizeAt(x);
      c.pressedId = "slider";
      if (windowHost_) windowHost_->setThumbnailSize(c.sliderLiveValue);
      redraw();
    } else if (isBarItemEnabled(item.number)) {
      if (actsOnMouseDown(item.number)) {
        c.pressedItem = item.number;
        drawNow(); // the pressed item shows while its menu is open
        if (windowHost_) windowHost_->chromeAction(item.number, item.rect);
        redraw();
        // Cleared as soon as the host returns. pressedId was never set on this path, so the later
        // release cannot trigger the item a second time.
        c.pressedItem = 0;
      } else {
        // Only remembered here: mouseUp runs the action if the button is released over the same
        // item.
        c.pressedItem = item.number;
        c.pressedId = "topbar";
        redraw();
      }
    }
    return 0;
  }

  if (c.inspectorMouseDown(x, y, clicks)) {
    redraw();
    return 0;
  }
  if (centreHost_ && centreHost_->mouseDown(p, clicks)) {
    c.pressedId = "centre";
    redraw();
    return 0;
  }
  if (pointInGrid(x, y)) {
    gridHasMouse_ = true;
    grid_->mouseDown(gridPoint(p), clicks, modifiers);
    return 0;
  }
  c.sidebarMouseDown(x, y, clicks); // also serves the filter panel below it
  return 0;
}

// Follows the area that took the press, not the one under the pointer, so a drag carries on after
// leaving its handle, slider or panel.
void PMNanoWindowStage::mouseDragged(NUIStageView*, NUIPoint p, uint64_t modifiers) {
  pm::PMCtx& c = *ctx_;
  if (viewerHasMouse_) {
    if (viewer_) viewer_->mouseDragged(p, modifiers);
    redraw();
    return;
  }
  // The viewer is up but did not receive this press, so the panels hidden behind it must not react
  // to the drag.
  if (viewerShown()) return;
  const float x = float(p.x), y = float(p.y);
  if (gridHasMouse_) {
    if (grid_) grid_->mouseDragged(gridPoint(p), modifiers);
    return;
  }
  if (c.pressedId == "grip") {
    if (c.activeHandle == 1) {
      // At least 200: a column 300 wide dragged 120 points to the left would be 180 and becomes
      // 200. The upper limit is left to the layout.
      c.sidebarWidth = std::max(x - c.dragStartX + c.dragStartWidth, 200.0f);
    } else if (c.activeHandle == 2) {
      // The inspector lies on the right, so moving left widens it: from 300, a move 100 points
      // left gives 400. The range is 250 up to 60% of the view's width, but that cap never falls
      // below 360: a view of 1000 allows 600, a view of 500 allows 360.
      const float cap = std::max(360.0f, 0.6f * c.viewWidth);
      const float w = c.dragStartWidth - (x - c.dragStartX);
      c.inspectorWidth = w > cap ? cap : std::max(w, 250.0f);
    }
    drawNow();
    return;
  }
  if (c.pressedId == "slider") {
    const float v = c.thumbnailSizeAt(x);
    // Sizes come in steps, so moves within one step neither call the host nor redraw.
    if (v != c.sliderLiveValue) {
      c.sliderLiveValue = v;
      if (windowHost_) windowHost_->setThumbnailSize(v);
      redraw();
    }
    return;
  }
  if (c.pressedId == "topbar") {
    const pm::BarItem* item = barItemAt(x, y);
    const int64_t hovered = item ? item->number : 0;
    if (hovered != c.hoveredItem) redraw();
    c.hoveredItem = hovered;
    return;
  }
  // The inspector sees the drag only if the sidebar did not take it.
  if (c.sidebarMouseDragged(x, y) || c.inspectorMouseDragged(x, y)) {
    if (c.pressedId == "sb.split")
      drawNow();
    else
      redraw();
  }
}

// Finishes the press for its recorded owner. Outside the viewer's paths, the pressed item and id
// are cleared at the end whichever branch ran.
void PMNanoWindowStage::mouseUp(NUIStageView*, NUIPoint p, uint64_t modifiers) {
  pm::PMCtx& c = *ctx_;
  if (viewerHasMouse_) {
    viewerHasMouse_ = false;
    if (viewer_) viewer_->mouseUp(p, modifiers);
    redraw();
    return;
  }
  if (viewerShown()) return;
  const float x = float(p.x), y = float(p.y);
  if (gridHasMouse_) {
    gridHasMouse_ = false;
    if (grid_) grid_->mouseUp(gridPoint(p), modifiers);
  } else if (c.pressedId == "centre") {
    if (centreHost_) centreHost_->mouseUp(p);
    redraw();
  } else if (c.pressedId == "grip") {
    // The layout may not have run since the last drag (the frame is drawn asynchronously): lay out
    // now, so what is stored is the width after the layout's limits.
    c.layoutWindowFrame();
    if (c.activeHandle == 1) c.sidebarWidth = c.layout.sidebarColumn.w;
    if (c.activeHandle == 2) c.inspectorWidth = c.layout.inspectorColumn.w;
    // Reset only after both tests above have read it. While it is not 0, pointInGrid refuses every
    // point and cursorAt keeps the resize cursor.
    c.activeHandle = 0;
    // The host hears of a drag's widths once, here at its end, and not at each step.
    if (windowHost_) windowHost_->panelWidthsChanged(c.sidebarWidth, c.inspectorWidth);
    redraw();
  } else if (c.pressedId == "slider") {
    c.sliderDragging = false;
    redraw();
  } else if (c.pressedId == "topbar") {
    const pm::BarItem* hit = barItemAt(x, y);
    // Releasing over another item, or over none, cancels the press.
    if (hit && hit->number == c.pressedItem) {
      const pm::BarItem item = *hit;
      c.pressedItem = 0;
      if (windowHost_) windowHost_->chromeAction(item.number, item.rect);
    }
    redraw();
  } else if (c.sidebarMouseUp(x, y) || c.inspectorMouseUp(x, y)) {
    redraw();
  }
  c.pressedItem = 0;
  c.pressedId.clear();
}

void PMNanoWindowStage::mouseMoved(NUIStageView*, NUIPoint p) {
  pm::PMCtx& c = *ctx_;
  const float x = float(p.x), y = float(p.y);
  // Stored even under the viewer, because toolTipAt gets no point and reads these.
  c.mouseX = x;
  c.mouseY = y;
  if (viewerShown()) {
    c.hoveredItem = 0;
    // The viewer covers the grid, which would otherwise keep its hover until the next move outside
    // it.
    endGridHover();
    viewer_->mouseMoved(p);
    redraw();
    return;
  }
  c.mouseInside = true;
  const pm::BarItem* item = barItemAt(x, y);
  const int64_t hovered = item ? item->number : 0;
  if (hovered != c.hoveredItem) {
    c.hoveredItem = hovered;
    redraw();
  }
  SidebarViewState& s = c.sidebarState;
  // Removes drop feedback that is still showing when ordinary moves arrive. Without the highlight,
  // an index is left alone while a press is recorded.
  if (s.dropHighlight || (s.dropIndex >= 0 && c.pressedId.empty())) {
    s.dropHighlight = false;
    s.dropIndex = -1;
    redraw();
  }
  // The sidebar, inspector and centre host are each told of every move, even if an earlier one
  // reacted, so that the one the pointer has left can drop its hover.
  if (c.sidebarMouseMoved(x, y)) redraw();
  if (c.inspectorMouseMoved(x, y)) redraw();
  if (centreHost_ && centreHost_->mouseMoved(p)) redraw();
  if (pointInGrid(x, y)) {
    gridHover_ = true;
    grid_->mouseMoved(gridPoint(p));
  } else {
    endGridHover();
  }
}

void PMNanoWindowStage::rightMouseDown(NUIStageView*, NUIPoint p) {
  pm::PMCtx& c = *ctx_;
  if (viewerShown()) {
    viewer_->rightMouseDown(p);
    redraw();
    return;
  }
  const float x = float(p.x), y = float(p.y);
  // The first to take the click stops the search, and the grid gets it only when all three
  // decline.
  const bool taken = c.sidebarRightMouseDown(x, y) || c.inspectorRightMouseDown(x, y) ||
                     (centreHost_ && centreHost_->rightMouseDown(p));
  if (taken)
    redraw();
  else if (pointInGrid(x, y))
    grid_->rightMouseDown(gridPoint(p), pmg::modifierFlags());
}

void PMNanoWindowStage::mouseExited(NUIStageView*) {
  pm::PMCtx& c = *ctx_;
  // The panels below are told as well, so no hover from before the viewer opened is left when it
  // closes.
  if (viewerShown()) viewer_->mouseExited();
  c.hoveredItem = 0;
  c.mouseInside = false;
  c.sidebarMouseExited();
  c.inspectorMouseExited();
  if (centreHost_) centreHost_->mouseExited();
  endGridHover();
  redraw();
}

void PMNanoWindowStage::scrollWheel(NUIStageView*, NUIPoint p, double dx, double dy, bool precise) {
  pm::PMCtx& c = *ctx_;
  if (viewerShown()) {
    viewer_->scrollWheel(p, dx, dy, precise);
    redraw();
    return;
  }
  const float x = float(p.x), y = float(p.y);
  // The sidebar and inspector get points: a dy of 3 becomes 30 for a wheel, and stays 3 when
  // precise. The centre host and the grid get the unscaled deltas, and the grid also gets the
  // precise flag.
  const float lines = float(precise ? dy : dy * 10); // a line step scrolls ten points
  const bool taken = c.sidebarScrollWheel(x, y, lines) || c.inspectorScrollWheel(x, y, lines) ||
                     (centreHost_ && centreHost_->scrollWheel(p, dx, dy));
  if (!taken && pointInGrid(x, y))
    grid_->scrollWheel(gridPoint(p), dx, dy, precise, pmg::modifierFlags());
  else
    redraw();
}

void PMNanoWindowStage::magnify(NUIStageView*, double factor, NUIPoint p) {
  if (viewerShown()) {
    viewer_->magnify(factor, p);
    redraw();
    return;
  }
  if (pointInGrid(float(p.x), float(p.y))) grid_->magnify(factor, gridPoint(p));
}

// Other buttons serve the viewer only. The flag ties drags and the release to a press the viewer
// saw, so one made before it opened is not continued in it.
void PMNanoWindowStage::otherMouseDown(NUIStageView*, NUIPoint p, int64_t button) {
  if (!viewerShown()) {
    viewerHasMiddleButton_ = false;
    return;
  }
  viewerHasMiddleButton_ = true;
  viewer_->otherMouseDown(p, button);
  redraw();
}

void PMNanoWindowStage::otherMouseDragged(NUIStageView*, NUIPoint p, int64_t button) {
  if (!viewerHasMiddleButton_ || !viewer_) return;
  viewer_->otherMouseDragged(p, button);
  redraw();
}

void PMNanoWindowStage::otherMouseUp(NUIStageView*, NUIPoint p, int64_t button) {
  if (!viewerHasMiddleButton_ || !viewer_) return;
  viewerHasMiddleButton_ = false;
  viewer_->otherMouseUp(p, button);
  redraw();
}

// False means the key was not used here. A hidden grid is not offered keys.
bool PMNanoWindowStage::keyDown(NUIStageView*, const NUIKeyEvent& event) {
  if (overlayHasFocus()) return false; // the native field types
  if (viewerShown()) {
    const bool handled = viewer_->keyDown(event);
    if (handled) redraw();
    return handled;
  }
  return grid_ && !grid_->hidden && grid_->keyDown(event);
}

// Only the viewer can claim a key ahead of the window's commands. The key then takes the normal
// keyDown path, so the answer is still whether the viewer handled it.
bool PMNanoWindowStage::keyBeforeCommands(NUIStageView* view, const NUIKeyEvent& event) {
  if (overlayHasFocus() || !viewerShown() || !viewer_->takesBeforeCommands(event)) return false;
  return keyDown(view, event);
}

bool PMNanoWindowStage::keyUp(NUIStageView*, const NUIKeyEvent& event) {
  if (overlayHasFocus()) return false;
  return viewerShown() && viewer_->keyUp(event);
}

int PMNanoWindowStage::cursorAt(NUIStageView*, NUIPoint p) {
  pm::PMCtx& c = *ctx_;
  if (viewerShown()) return viewer_->cursorAt(p);
  const float x = float(p.x), y = float(p.y);
  // Testing activeHandle first keeps the resize cursor when the pointer runs ahead of the column,
  // for example once its minimum width is reached.
  if (c.activeHandle != 0 || c.resizeHandleAt(x, y) != 0) return 1;
  if (c.sidebarWantsResizeCursor(x, y)) return 8;
  const int cursor = c.filterPanelCursorAt(x, y);
  return cursor < 0 ? 0 : cursor;
}

std::string PMNanoWindowStage::toolTipAt(NUIStageView*) {
  pm::PMCtx& c = *ctx_;
  if (viewerShown()) return viewer_->toolTip();
  const float x = c.mouseX, y = c.mouseY;
  // Inside the sidebar or inspector the panel's answer is final, even when empty. An empty tip
  // from the centre host, by contrast, falls through to the bars.
  if (c.sidebar && c.layout.sidebarColumn.contains(x, y)) return c.sidebarToolTipAt(x, y);
  if (c.inspector && c.layout.inspectorColumn.contains(x, y)) return c.inspectorToolTipAt(x, y);
  if (centreHost_) {
    std::string tip = centreHost_->toolTip();
    if (!tip.empty()) return tip;
  }
  const PMNanoChrome& ch = *c.chrome;
  switch (c.hoveredItem) {
  case pm::BarUp:
    return ch.upHelp;
  case pm::BarSubfolders:
    return ch.subfoldersHelp;
  case pm::BarGroup:
    return ch.groupHelp;
  case pm::BarSize:
    return ch.sizeLabel;
  case pm::BarMore:
    return ch.moreLabel;
  case pm::BarTitle:
    return ch.subtitle;
  case pm::BarCount:
    return ch.countHelp;
  case pm::BarMessage:
    return ch.messageHelp;
  case pm::BarBadge:
    return ch.badgeLabel;
  case pm::BarRightText:
    return ch.rightHelp;
  case pm::BarNotice:
    return ch.noticeHelp;
  default:
    return {}; // Back, Forward and Sort By show their names instead
  }
}

// Puts the grid's nodes at the place where the grid is drawn: with 10 context nodes and
// gridNodeEnd_ at 6, the result is the first 6, the grid's, then the last 4. When gridNodeEnd_ is
// negative the context's list is returned as it is. The merged list is a member that the next call
// rewrites, so the pointer must not be kept.
const std::vector<nui::Node>* PMNanoWindowStage::accessibleNodes(NUIStageView*) {
  const std::vector<nui::Node>& nodes = ctx_->nodes;
  if (!grid_ || gridNodeEnd_ < 0) return &nodes;
  // The end was recorded at the last browser frame, so it is limited to the current list's size
  // before it is used as an iterator offset.
  const size_t split = std::min(nodes.size(), size_t(gridNodeEnd_));
  mergedNodes_.assign(nodes.begin(), nodes.begin() + split);
  grid_->appendAccessibleNodes(mergedNodes_);
  mergedNodes_.insert(mergedNodes_.end(), nodes.begin() + split, nodes.end());
  return &mergedNodes_;
}

bool PMNanoWindowStage::handlePressNode(const std::string& id) {
  pm::PMCtx& c = *ctx_;
  if ((grid_ && !viewerShown() && grid_->pressAccessibleNode(id)) || c.sidebarPressNode(id) ||
      c.inspectorPressNode(id)) {
    redraw();
    return true;
  }
  const pm::BarItem* hit = barItemById(id);
  // The size slider has no press action and takes its value through setNodeValue. Disabled items
  // answer false, as they would ignore a click.
  if (!hit || hit->number == pm::BarSize || !isBarItemEnabled(hit->number)) return false;
  // Copied because the host's action may lead to a redraw that rebuilds the item lists.
  const pm::BarItem item = *hit;
  if (windowHost_) windowHost_->chromeAction(item.number, item.rect);
  redraw();
  return true;
}

// An id the grid does not focus is handled as a press, so focusing a bar item's node runs its
// action.
bool PMNanoWindowStage::handleFocusNode(const std::string& id) {
  if (grid_ && !viewerShown() && grid_->focusAccessibleNode(id)) {
    redraw();
    return true;
  }
  return handlePressNode(id);
}

void PMNanoWindowStage::setNodeValue(NUIStageView*, double value, const std::string& id) {
  const pm::BarItem* item = barItemById(id);
  // Only the slider accepts a value. NaN has to be stopped here, since rounding and clamping would
  // pass it on.
  if (!item || item->number != pm::BarSize || !std::isfinite(value)) return;
  // Rounds first, then clamps: 283 gives 280, 20 gives 50, and 1030 gives the maximum, 1024, which
  // is itself not a multiple of the step.
  const double size = std::clamp(std::round(value / pm::kThumbnailStep) * pm::kThumbnailStep,
                                 double(pm::kThumbnailMin), double(pm::kThumbnailMax));
  if (windowHost_) windowHost_->setThumbnailSize(size);
  redraw();
}

void PMNanoWindowStage::scrollNodeIntoView(NUIStageView*, const std::string& id) {
  if (viewerShown()) return;
  if (grid_ && grid_->scrollAccessibleNodeIntoView(id)) redraw();
}

// Returns the effect for the current position, 0 for no drop. The sidebar's feedback is worked out
// afresh at each update, so it disappears as soon as the host refuses or the pointer leaves the
// drop zone.
int PMNanoWindowStage::draggingUpdated(NUIStageView*, const PMDragInfo& info, NUIPoint p) {
  pm::PMCtx& c = *ctx_;
  if (viewerShown()) return 0;
  const float x = float(p.x), y = float(p.y);
  int effect = 0;
  SidebarViewState& s = c.sidebarState;
  if (c.sidebar && c.sidebarDropZoneContains(x, y) && c.sidebarHost) {
    effect = c.sidebarHost->sidebarCanAcceptDrop(info);
    s.dropHighlight = effect != 0;
    s.dropIndex = effect != 0 ? c.sidebarDropIndexAt(y) : -1;
  } else {
    s.dropHighlight = false;
    s.dropIndex = -1;
  }
  redraw();
  // Over the grid, the grid's answer replaces the sidebar's.
  if (pointInGrid(x, y)) {
    gridDropHover_ = true;
    return grid_->draggingUpdated(info, gridPoint(p));
  }
  endGridDropHover();
  return effect;
}

void PMNanoWindowStage::draggingExited(NUIStageView*) {
  ctx_->sidebarState.dropHighlight = false;
  ctx_->sidebarState.dropIndex = -1;
  endGridDropHover();
  redraw();
}

// Clears the drop feedback on both paths before the receiver runs, so no marker stays behind if
// the drop is refused. Without a sidebar host, a drop on the favourites answers false.
bool PMNanoWindowStage::performDrop(NUIStageView*, const PMDragInfo& info, NUIPoint p) {
  pm::PMCtx& c = *ctx_;
  if (viewerShown()) return false;
  const float x = float(p.x), y = float(p.y);
  SidebarViewState& s = c.sidebarState;
  if (c.sidebar && c.sidebarDropZoneContains(x, y)) {
    const int64_t row = c.sidebarDropIndexAt(y);
    s.dropHighlight = false;
    s.dropIndex = -1;
    endGridDropHover();
    redraw();
    return c.sidebarHost && c.sidebarHost->sidebarPerformDrop_atIndex(info, row);
  }
  s.dropHighlight = false;
  s.dropIndex = -1;
  redraw();
  if (pointInGrid(x, y)) {
    // The flag is cleared by hand because endGridDropHover would send the exit at once, and here
    // the grid must get the drop first and the exit after it.
    gridDropHover_ = false;
    const bool accepted = grid_->performDrop(info, gridPoint(p));
    grid_->draggingExited();
    return accepted;
  }
  endGridDropHover();
  return false;
}
