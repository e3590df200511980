// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's pointer: presses, drags and releases (selection, the scroll bar, file drags out),
// the context menu, and the hover that reveals a cell's rating strip after the pointer rests.
#include "browser/grid/grid_decorations.h"
#include "browser/grid/grid_view.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace grid_input_detail {

constexpr double kDragThreshold = 5;      // points the pointer travels before a press becomes a file drag
constexpr double kHoverRevealDelay = 0.5; // seconds the pointer rests on a cell before its strip shows
constexpr int kRatingSlots = 6;           // the clear button and five stars
constexpr double kRatingSlotSlack = 4;    // points above and below the stars that still hit them
// The alias origin inset: its size, and where it sits from the cell's left and bottom edges.
constexpr double kAliasInsetWidth = 46, kAliasInsetHeight = 34;
constexpr double kAliasInsetLeft = 8, kAliasInsetAboveCaption = 44;
constexpr double kPictureInset = 0.02; // of the cell's width, on every side

// Where the drawing pass puts a cell's picture and the marks over it: the cell inset on all sides
// by 2 % of its width. Clicks on marks are tested against the same rectangle.
GridRect markRect(const GridRect& cell) {
  const double d = kPictureInset * cell.width;
  return {cell.x + d, cell.y + d, std::max(0.0, cell.width - 2 * d), std::max(0.0, cell.height - 2 * d)};
}

} // namespace grid_input_detail

// ---------------------------------------------------------------- buttons

void PMNanoGridView::mouseDown(NUIPoint p, int64_t clicks, uint64_t modifiers) {
  cancelScrollAnimation();
  noteInteraction();
  resetTypeSelect();
  if (stageView) stageView->focus();

  if (pm::PMCtx* ctx = uiContext()) {
    scrollBarValue = float(scrollOffset_);
    const NUIPoint w = toWindow(p);
    if (ctx->scrollbarMouseDown(float(w.x), float(w.y))) { // drags the thumb or pages on the track
      scrollBarDragging = true;
      noteInteraction();
      applyScrollBarValue();
      setNeedsDisplay();
      return;
    }
  }

  const bool single = clicks <= 1;
  const bool shift = (modifiers & pmg::kFlagShift) != 0;
  const bool control = (modifiers & pmg::kFlagCommand) != 0;
  if (single && !shift && !control && ratingClickAt(p)) {
    pressedURL.clear();
    dragStarted = false;
    return;
  }

  mouseDownPoint = p;
  dragStarted = false;
  const int64_t c = indexAtPoint(p);
  pressedURL = c >= 0 ? items_[size_t(c)].url : std::string();

  if (single) {
    const int64_t origin = aliasOriginIndexAt(p);
    if (origin >= 0) {
      pressedURL.clear();
      selectItemAtIndex(origin, true);
      scrollSelectionIntoView();
      return;
    }
  }
  if (c < 0) return; // empty space keeps the selection

  if (single && control) {
    toggleSelectionAtIndex(c);
    return;
  }
  if (single) {
    if (shift) {
      extendSelectionToIndex(c);
      return;
    }
    const JWGridItem& pressed = items_[size_t(c)];
    if (selection.size() > 1 && selection.count(pressed.url)) {
      // The selection stays until the release, so that a drag can carry all of it.
      collapseOnUpURL = pressed.url;
      if (pressed.url != currentURL) {
        const JWGridItem item = pressed; // the delegate may replace the list
        currentURL = item.url;
        displayNow();
        if (delegate_) delegate_->gridView_currentItemChanged(this, item);
      }
      return;
    }
  }

  const JWGridItem item = items_[size_t(c)];
  selectItemAtIndex(c, true);
  if (clicks == 2 && delegate_) {
    if (modifiers & pmg::kFlagAlt)
      delegate_->gridView_openInPhotoEditor(this, item);
    else
      delegate_->gridView_openItem_flags(this, item, modifiers);
  }
}

void PMNanoGridView::applyScrollBarValue() {
  if (!(std::fabs(double(scrollBarValue) - scrollOffset_) >= 0.01)) return;
  scrollOffset_ = scrollBarValue;
  clampScrollOffset();
  if (delegate_) delegate_->gridView_scrollOffsetChanged(this, scrollOffset_);
  setNeedsDisplay();
}

void PMNanoGridView::mouseDragged(NUIPoint p, uint64_t) {
  noteInteraction();
  if (scrollBarDragging) {
    if (pm::PMCtx* ctx = uiContext()) {
      const NUIPoint w = toWindow(p);
      ctx->scrollbarMouseDragged(float(w.x), float(w.y));
    }
    applyScrollBarValue();
    return;
  }
  const int64_t i = pressedURL.empty() ? -1 : indexOfURL(pressedURL);
  if (i < 0 || dragStarted) return;
  if (std::hypot(p.x - mouseDownPoint.x, p.y - mouseDownPoint.y) < grid_input_detail::kDragThreshold) return;
  dragStarted = true;
  collapseOnUpURL.clear();
  const JWGridItem item = items_[size_t(i)];
  beginFileDrag(item);
}

void PMNanoGridView::beginFileDrag(const JWGridItem& item) {
  std::vector<std::string> paths;
  if (selection.size() > 1 && selection.count(item.url)) {
    std::unordered_set<std::string> seen; // an item listed twice is dragged once
    for (const JWGridItem& it : items_)
      if (selection.count(it.url) && seen.insert(it.path).second) paths.push_back(it.path);
  }
  if (paths.size() < 2) paths = {item.path};
  pressedURL.clear();
  collapseOnUpURL.clear();
  // A copy: the drag may run a nested loop in which the slot is replaced.
  const std::function<void(const std::vector<std::string>&)> hook = pmg::dragOutHook();
  if (hook) hook(paths);
}

void PMNanoGridView::mouseUp(NUIPoint, uint64_t) {
  if (scrollBarDragging) {
    scrollBarDragging = false;
    if (pm::PMCtx* ctx = uiContext()) {
      ctx->scrollbarMouseUp();
      if (ctx->pressedId == "scrollbar") ctx->pressedId.clear();
    }
    setNeedsDisplay();
    return;
  }
  if (!collapseOnUpURL.empty() && !dragStarted) {
    const int64_t i = indexOfURL(collapseOnUpURL);
    if (i >= 0) selectItemAtIndex(i, true);
  }
  collapseOnUpURL.clear();
  pressedURL.clear();
  dragStarted = false;
}

// ---------------------------------------------------------------- marks that take clicks

bool PMNanoGridView::ratingClickAt(NUIPoint p) {
  using namespace grid_input_detail;
  const int64_t i = indexAtPoint(p);
  if (i < 0 || hoverRevealURL.empty()) return false;
  const JWGridItem& item = items_[size_t(i)];
  if (item.isFolder || item.ratingDisabled || item.url != hoverRevealURL) return false;
  // The strip sits where the cell's marks are drawn, above the caption bar that large cells show.
  const double bottomInset = cellSize >= 120 ? double(pmg::cellBadgeMetrics(cellSize).captionHeight) : 0;
  const std::optional<pmg::RatingStrip> strip = pmg::ratingStripGeometry(markRect(cellRect(i)), bottomInset);
  if (!strip) return false;
  const double r = strip->radius, pitch = strip->pitch, spacing = pitch - 2 * r;
  if (!(p.y >= strip->centreY - r - kRatingSlotSlack && p.y <= strip->centreY + r + kRatingSlotSlack))
    return false;
  const double slot = (p.x - (strip->left - spacing / 2)) / pitch;
  if (!(slot >= 0 && slot < kRatingSlots)) return false;
  int64_t rating = int64_t(slot);        // slot 0 is the clear button
  if (rating == item.rating) rating = 0; // clicking the current rating clears it
  if (rating != item.rating) {
    items_[size_t(i)].rating = rating;
    setNeedsDisplay();
  }
  if (delegate_) {
    const JWGridItem rated = items_[size_t(i)]; // the delegate may replace the list
    delegate_->gridView_setRating_forItem(this, rating, rated);
  }
  return true;
}

int64_t PMNanoGridView::aliasOriginIndexAt(NUIPoint p) {
  using namespace grid_input_detail;
  const int64_t i = indexAtPoint(p);
  if (i < 0) return -1;
  const GridRect r = markRect(cellRect(i));
  const double left = r.x + kAliasInsetLeft;
  const double top =
      r.y + r.height - double(pmg::cellBadgeMetrics(cellSize).captionHeight) - kAliasInsetAboveCaption;
  if (!(p.x >= left && p.x < left + kAliasInsetWidth && p.y >= top && p.y < top + kAliasInsetHeight))
    return -1;
  const JWGridItem& item = items_[size_t(i)];
  if (!pmg::showsAliasOrigin(*this, item, r.width)) return -1; // resolved once per path and origin
  for (size_t j = 0; j < items_.size(); j++)
    if (items_[j].path == item.aliasOrigin) return int64_t(j);
  return -1;
}

// ---------------------------------------------------------------- context menu

std::vector<PMMenuItem> PMNanoGridView::prepareContextMenu(NUIPoint p, std::string& id) {
  const int64_t c = indexAtPoint(p);
  if (c < 0) return {};
  const JWGridItem item = items_[size_t(c)]; // the delegate may replace the list
  id = item.url;
  if (selection.size() > 1 && selection.count(item.url)) {
    if (item.url != currentURL) {
      currentURL = item.url;
      displayNow();
      if (delegate_) delegate_->gridView_currentItemChanged(this, item);
    }
  } else {
    selectItemAtIndex(c, true);
  }
  return delegate_ ? delegate_->gridView_menuItemsForItem(this, item) : std::vector<PMMenuItem>{};
}

void PMNanoGridView::rightMouseDown(NUIPoint p, uint64_t) {
  std::string id;
  const std::vector<PMMenuItem> menu = prepareContextMenu(p, id);
  NUIOverlayHost* overlay = stageView ? stageView->overlayHost() : nullptr;
  if (menu.empty() || !overlay) return;
  const std::weak_ptr<int> alive = aliveToken;
  const std::string action = overlay->runMenu(menu, toWindow(p)); // a nested loop runs meanwhile
  if (alive.expired()) return;
  if (!action.empty() && delegate_) delegate_->gridView_performMenuAction_forURL(this, action, id);
}

// ---------------------------------------------------------------- hover

void PMNanoGridView::stopHoverTimer() {
  if (hoverTimer) hoverTimer->alive = false;
  hoverTimer.reset();
}

void PMNanoGridView::mouseMoved(NUIPoint p) {
  noteInteraction();
  trackHover(p);
}

void PMNanoGridView::trackHover(NUIPoint p) {
  const bool inside = p.x >= 0 && p.x < frame.w && p.y >= 0 && p.y < frame.h;
  const int64_t index = inside ? indexAtPoint(p) : -1;
  if (index != hoveredIndex) {
    hoveredIndex = index;
    setNeedsDisplay();
  }

  if (pm::PMCtx* ctx = uiContext()) {
    const float* before = ctx->hoveredScrollbar;
    if (inside) {
      const NUIPoint w = toWindow(p);
      ctx->scrollbarMouseMoved(float(w.x), float(w.y));
    } else if (ctx->hoveredScrollbar == &scrollBarValue && !scrollBarDragging) {
      ctx->hoveredScrollbar = nullptr;
    }
    if (ctx->hoveredScrollbar != before) setNeedsDisplay();
  }

  std::string hover;
  if (index >= 0) {
    const JWGridItem& item = items_[size_t(index)];
    if (!item.isFolder && !item.ratingDisabled) hover = item.url;
  }
  if (hover == hoverURL) return;
  stopHoverTimer();
  hoverURL = std::move(hover);
  if (!hoverRevealURL.empty() && hoverRevealURL != hoverURL) {
    hoverRevealURL.clear();
    setNeedsDisplay();
  }
  if (hoverURL.empty()) return;
  const std::weak_ptr<int> alive = aliveToken;
  hoverTimer = pmg::Timer::schedule(grid_input_detail::kHoverRevealDelay, false, [this, alive](pmg::Timer*) {
    if (alive.expired()) return;
    hoverRevealURL = hoverURL;
    setNeedsDisplay();
  });
}

void PMNanoGridView::mouseExited() {
  stopHoverTimer();
  hoverURL.clear();
  if (!hoverRevealURL.empty()) {
    hoverRevealURL.clear();
    setNeedsDisplay();
  }
  if (hoveredIndex >= 0) {
    hoveredIndex = -1;
    setNeedsDisplay();
  }
  pm::PMCtx* ctx = uiContext();
  if (ctx && ctx->hoveredScrollbar == &scrollBarValue && !scrollBarDragging) {
    ctx->hoveredScrollbar = nullptr;
    setNeedsDisplay();
  }
}
