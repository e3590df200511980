// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's current item and multi-selection, smooth and immediate scrolling, keeping the current
// item in view, and selecting an item by typing the start of its name.
#include "browser/grid/grid_view.h"

#include "foundation/text.h"

#include <algorithm>
#include <cmath>

namespace grid_selection_detail {

constexpr double kScrollDuration = 0.15;     // seconds of the eased scroll
constexpr double kTimerInterval = 1.0 / 120; // animation ticks
constexpr double kTypeSelectTimeout = 1.0;   // seconds between keystrokes of one search

// Lower case for matching names: ASCII by table, anything else through the text functions.
std::u16string lowerForMatch(const std::u16string& s) {
  // One unit outside ASCII sends the whole text through UTF-8 and the text library; the loop
  // further down handles A to Z alone.
  bool ascii = true;
  for (char16_t c : s)
    if (c >= 0x80) ascii = false;
  if (!ascii) return pm::text::utf8ToWide(pm::text::lowercase(pm::text::wideToUtf8(s)));
  std::u16string out = s;
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return out;
}

} // namespace grid_selection_detail

// ---------------------------------------------------------------- surface slots

void PMNanoGridView::setSelectedURL(const std::string& id) {
  // An id that is not in the list becomes the empty string, so asking for an unknown item clears
  // the current one. This path sends no current-item callback; a scroll it causes is still
  // reported.
  const std::string wanted = indexByURL.count(id) ? id : std::string();
  if (wanted == currentURL) return;
  currentURL = wanted;
  scrollSelectionIntoView();
  setNeedsDisplay();
}

// An empty `selection` stands for the current item alone, so callers get one id, not none, while
// something is current. The order of several ids is that of the hash set, not of the list.
std::vector<std::string> PMNanoGridView::selectedURLs() {
  if (!selection.empty()) return {selection.begin(), selection.end()};
  if (!currentURL.empty()) return {currentURL};
  return {};
}

void PMNanoGridView::selectAll() {
  if (items_.empty()) return;
  std::unordered_set<std::string> photos;
  const JWGridItem* firstPhoto = nullptr;
  for (const JWGridItem& item : items_) {
    if (item.isFolder) continue;
    photos.insert(item.url);
    if (!firstPhoto) firstPhoto = &item;
  }
  if (!firstPhoto) return; // a folder-only list: nothing changes, nobody is told
  selection = std::move(photos);
  // A current photo stays current. A folder, or no current item, gives way to the first photo, so
  // that the current item belongs to the selection.
  if (currentURL.empty() || !selection.count(currentURL)) {
    currentURL = firstPhoto->url;
    if (delegate_) delegate_->gridView_currentItemChanged(this, *firstPhoto);
  }
  setNeedsDisplay();
  notifyMultiSelectionChanged();
}

// Selects from code: unknown ids are dropped and repeated ones merge in the set. The current item
// goes through setSelectedURL, so the delegate hears of the multi-selection but gets no
// current-item callback.
void PMNanoGridView::selectURLs(const std::vector<std::string>& ids, const std::string& current) {
  std::unordered_set<std::string> chosen;
  for (const std::string& id : ids)
    if (indexByURL.count(id)) chosen.insert(id);
  setSelectedURL(current);
  // Fewer than two ids leave `selection` empty, the form in which selectedURLs falls back to the
  // current item. Ids {a, a} merge into one and so end up here too.
  selection = chosen.size() >= 2 ? std::move(chosen) : std::unordered_set<std::string>();
  setNeedsDisplay();
  notifyMultiSelectionChanged();
}

// The pointer goes into `items_` and holds only until the list changes. It is null when no listed
// item is current.
const JWGridItem* PMNanoGridView::selectedItem() {
  const int64_t i = indexOfURL(currentURL);
  return i < 0 ? nullptr : &items_[size_t(i)];
}

// ---------------------------------------------------------------- selection

void PMNanoGridView::notifyMultiSelectionChanged() {
  // Sends what selectedURLs returns, so both `selection` and `currentURL` must be in their final
  // state before this is called.
  if (delegate_) delegate_->gridView_multiSelectionChanged(this, selectedURLs());
}

// Plain selection of one item. `notify` governs the current-item callback alone: dropping a
// multi-selection is reported either way.
void PMNanoGridView::selectItemAtIndex(int64_t index, bool notify) {
  if (index < 0 || index >= int64_t(items_.size())) return;
  const JWGridItem item = items_[size_t(index)]; // the delegate may replace the list
  // Comes before the test for the same item, so that choosing the item that is already current
  // still collapses a multi-selection to it.
  if (!selection.empty()) {
    selection.clear();
    notifyMultiSelectionChanged();
    setNeedsDisplay();
  }
  if (item.url == currentURL) return;
  currentURL = item.url;
  scrollSelectionIntoView();
  // Comes ahead of the delegate call, so the grid's own update does not wait for whatever the
  // delegate does with the new item.
  displayNow();
  if (notify && delegate_) delegate_->gridView_currentItemChanged(this, item);
}

// The current item is the anchor and does not move, so repeated extensions pivot on it. With item
// 5 current, index 2 selects 2 to 5, and index 8 after that selects 5 to 8.
void PMNanoGridView::extendSelectionToIndex(int64_t index) {
  if (index < 0 || index >= int64_t(items_.size())) return;
  if (!currentURL.empty()) {
    int64_t a = indexOfURL(currentURL);
    // A current item no longer in the list cannot anchor a range; the range shrinks to the one
    // item asked for.
    if (a < 0) a = index;
    selection.clear();
    for (int64_t i = std::min(a, index); i <= std::max(a, index); i++)
      selection.insert(items_[size_t(i)].url);
  } else {
    selection = {items_[size_t(index)].url};
  }
  setNeedsDisplay();
  notifyMultiSelectionChanged();
}

void PMNanoGridView::toggleSelectionAtIndex(int64_t index) {
  if (index < 0 || index >= int64_t(items_.size())) return;
  // The first toggle turns the implied selection into a real one. Without this the item that was
  // current would drop out as soon as a second one is added.
  if (selection.empty() && !currentURL.empty()) selection.insert(currentURL);
  const JWGridItem item = items_[size_t(index)];
  // The last member is never removed: toggling it takes the other branch, where it stays selected
  // and becomes current.
  if (selection.count(item.url) && selection.size() > 1) {
    selection.erase(item.url);
  } else {
    selection.insert(item.url);
    currentURL = item.url;
    if (delegate_) delegate_->gridView_currentItemChanged(this, item);
  }
  setNeedsDisplay();
  notifyMultiSelectionChanged();
}

// A nonzero `rowsBy` wins and `columnsBy` is then ignored. Rows stop at the ends of the grid,
// while columns wrap around the list.
void PMNanoGridView::moveSelectionBy(int64_t columnsBy, int64_t rowsBy) {
  if (items_.empty()) return;
  const int64_t c = indexOfURL(currentURL);
  if (c < 0) {
    selectItemAtIndex(0, true);
    return;
  }
  const int64_t count = int64_t(items_.size());
  int64_t target = 0;
  if (rowsBy != 0) {
    const GridSectionLayout& L = layout;
    const int64_t s = L.sectionOfIndex(c);
    // Rows count through the whole grid, columns within a section. With 4 columns, a section
    // starting at index 10 on row 3 puts item 16 on row 3 + 6 / 4 = 4, column 6 % 4 = 2.
    const int64_t row = L.sectionFirstRow[s] + (c - L.sectionStart[s]) / L.columns;
    const int64_t column = (c - L.sectionStart[s]) % L.columns;
    const int64_t lastRow = L.totalRows - 1;
    int64_t to = row + rowsBy;
    // A jump past an end lands on the end row, but does nothing from that row itself: five rows up
    // from row 2 gives row 0, and from row 0 the selection stays.
    if (to < 0) {
      if (row == 0) return;
      to = 0;
    } else if (to > lastRow) {
      if (row == lastRow) return;
      to = lastRow;
    }
    const int64_t g = L.sectionOfRow(to);
    // The last row of a section may be short. With 10 items in 4 columns its third row holds 10 -
    // 8 = 2, so coming from column 3 lands on column 1.
    const int64_t inRow = std::min(L.columns, L.sectionCount[g] - (to - L.sectionFirstRow[g]) * L.columns);
    if (inRow < 1) return;
    target = L.firstIndexOfRow(to) + std::min(column, inRow - 1);
  } else {
    // The second addition of `count` keeps the result from going negative: with 10 items, one step
    // left of item 0 is (0 - 1) % 10 = -1, then 9.
    target = (count + (c + columnsBy) % count) % count;
  }
  selectItemAtIndex(target, true);
}

// ---------------------------------------------------------------- scrolling

std::optional<double> PMNanoGridView::offsetToReveal(int64_t index) const {
  const double H = frame.h;
  // A negative index, as for an item not found, ends here, as does a view without height.
  if (!(H > 0) || index < 0 || index >= int64_t(items_.size())) return std::nullopt;
  GridRect r = cellRect(index);
  if (layout.headerHeight > 0) {
    const int64_t s = layout.sectionOfIndex(index);
    if (index - layout.sectionStart[s] < layout.columns) { // the first row: show its header too
      r.y -= layout.headerHeight;
      r.height += layout.headerHeight;
    }
  }
  // Cell rectangles are relative to the view, so the scroll offset is added back. At offset 500 a
  // top of -30 gives 470, less the margin. Tested first, so a cell that sticks out at both ends
  // shows its top.
  if (r.y < 0) return scrollOffset_ + r.y - pmg::kGridMargin;
  const double bottom = std::max(r.y + r.height, r.y);
  // Scrolls just far enough for the bottom edge: in a view 600 high at offset 500, a bottom of 650
  // gives 550 plus the margin.
  if (bottom > H) return bottom - H + scrollOffset_ + pmg::kGridMargin;
  return std::nullopt;
}

void PMNanoGridView::scrollSelectionIntoView() {
  // Callers that run their own scroll raise the depth counter around a selection change; being a
  // count, it allows nesting.
  if (suppressesAutoScroll_ || autoScrollSuppressDepth > 0 || currentURL.empty()) return;
  const std::optional<double> to = offsetToReveal(indexOfURL(currentURL));
  if (!to) return;
  scrollOffset_ = *to;
  // The margin can carry the offset past either end of the content. Clamping comes before the
  // delegate call, so the delegate receives the offset really in use.
  clampScrollOffset();
  if (delegate_) delegate_->gridView_scrollOffsetChanged(this, scrollOffset_);
  setNeedsDisplay();
}

void PMNanoGridView::cancelScrollAnimation() {
  // Clearing the flag before letting go of the pointer stops the timer even if something else
  // still holds it.
  if (scrollTimer) scrollTimer->alive = false;
  scrollTimer.reset();
}

void PMNanoGridView::animateScrollTo(double offset) {
  // Written so that NaN becomes 0 as well as negative offsets.
  double target = offset > 0 ? offset : 0;
  target = std::min(target, maxScrollOffset());
  cancelScrollAnimation();
  noteInteraction();
  const double distance = std::fabs(target - scrollOffset_);
  // Under half a unit an animation is pointless: the offset jumps, and under 0.01 it is left alone
  // without telling the delegate.
  if (distance < 0.5) {
    if (distance < 0.01) return;
    scrollOffset_ = target;
    clampScrollOffset();
    if (delegate_) delegate_->gridView_scrollOffsetChanged(this, scrollOffset_);
    setNeedsDisplay();
    return;
  }
  scrollFrom = scrollOffset_;
  scrollTo = target;
  scrollStart = pmg::now();
  askAheadOfScroll(target);
  std::weak_ptr<int> alive = aliveToken;
  scrollTimer =
      pmg::Timer::schedule(grid_selection_detail::kTimerInterval, true, [this, alive](pmg::Timer* timer) {
        // Must come before any member is touched: the callback holds a bare `this`, and an expired
        // token means the grid is gone.
        if (alive.expired()) {
          timer->alive = false;
          return;
        }
        // Progress follows the clock, not the number of ticks, so late ticks make bigger steps and
        // do not prolong the scroll.
        const double t = std::min(1.0, (pmg::now() - scrollStart) / grid_selection_detail::kScrollDuration);
        // Cubic ease-out: at half time e = 1 - 0.125 = 0.875, so a scroll from 100 to 300 is
        // already at 275.
        const double e = 1 - std::pow(1 - t, 3);
        scrollOffset_ = scrollFrom + (scrollTo - scrollFrom) * e;
        clampScrollOffset();
        noteInteraction();
        if (delegate_) delegate_->gridView_scrollOffsetChanged(this, scrollOffset_);
        setNeedsDisplay();
        if (t >= 1) {
          timer->alive = false;
          // The delegate may have started another scroll in the call above; the member is cleared
          // only if it still holds this timer.
          if (scrollTimer.get() == timer) scrollTimer.reset();
        }
      });
}

void PMNanoGridView::askAheadOfScroll(double target) {
  // The range is kept in members, and it is the range at the destination, not at the present
  // offset.
  visibleRangeAt(target, scrollTargetFirst, scrollTargetLast);
  const int64_t px = thumbnailPixelSize();
  const int64_t count = int64_t(items_.size());
  for (int64_t i = std::max<int64_t>(scrollTargetFirst, 0); i <= scrollTargetLast && i < count; ++i) {
    const JWGridItem& item = items_[size_t(i)];
    GridRect r = cellRect(i);
    // For example, a cell at 900 now, with a scroll from 0 to 800 ahead, will be at 100.
    r.y -= target - scrollOffset_; // where the cell will be once scrolled
    if (r.y + r.height < 0 || r.y > double(frame.h)) continue;
    // A cell already drawable asks nothing; a missing one is asked for now.
    textureForItem(item, item.isFolder ? 256 : px, true, nullptr, nullptr, nullptr);
  }
}

// Puts a running zoom into its end state at once; without one it does nothing. Paging and the
// jumps to either end call it first, since their targets depend on the final cell size.
void PMNanoGridView::finishZoomNow() {
  if (!zoomTimer) return;
  zoomTimer->alive = false;
  zoomTimer.reset();
  zooming = false;
  cellSize = requestedSize = zoomToSize;
  relayout();
  // Set after the relayout, so that the clamp works with the content's size at the new cell size.
  scrollOffset_ = zoomToOffset;
  clampScrollOffset();
  if (delegate_) {
    delegate_->gridView_thumbnailSizeChanged(this, requestedSize);
    delegate_->gridView_scrollOffsetChanged(this, scrollOffset_);
  }
  setNeedsDisplay();
}

void PMNanoGridView::pageBy(int64_t pages, bool moveSelection) {
  const double H = frame.h;
  if (pages == 0 || !(H > 0)) return;
  finishZoomNow();
  const double p = pitch();
  // A page is the view less one row, which keeps a row of context, but at least half the view.
  // Height 900 with pitch 200 gives 700; height 300 gives 150.
  const double page = std::max(H * 0.5, H - p);
  // A press during a running scroll goes on from where that scroll is heading: otherwise quick
  // presses, each arriving before the animation has moved, would add up to a single page.
  const double from = scrollTimer ? scrollTo : scrollOffset_;
  double target = from + double(pages) * page;
  if (moveSelection) {
    const int64_t rows = std::max<int64_t>(1, int64_t(std::floor(page / std::max(p, 1.0))));
    // Without this the selection change would scroll at once by itself and leave the animation
    // nothing to ease from.
    autoScrollSuppressDepth++;
    moveSelectionBy(0, pages * rows);
    autoScrollSuppressDepth--;
    const int64_t c = indexOfURL(currentURL);
    if (c >= 0) {
      const GridRect r = cellRect(c);
      // Back to content coordinates, so that the cell can be compared with `target`, where the
      // view will be, and not with where it is now.
      const double y = r.y + scrollOffset_, h = r.height;
      if (y - target < pmg::kGridMargin)
        target = y - pmg::kGridMargin;
      else if (y - target + h > H)
        target = y + h - H + pmg::kGridMargin;
    }
  }
  animateScrollTo(target);
}

void PMNanoGridView::scrollToStart(bool select) {
  finishZoomNow();
  if (select && !items_.empty()) {
    autoScrollSuppressDepth++;
    selectItemAtIndex(0, true);
    autoScrollSuppressDepth--;
  }
  animateScrollTo(0);
}

void PMNanoGridView::scrollToEnd(bool select) {
  finishZoomNow();
  if (select && !items_.empty()) {
    autoScrollSuppressDepth++;
    selectItemAtIndex(int64_t(items_.size()) - 1, true);
    autoScrollSuppressDepth--;
  }
  animateScrollTo(std::max(0.0, contentHeight - double(frame.h)));
}

// ---------------------------------------------------------------- type-to-select

bool PMNanoGridView::isTypeSelectActive(uint32_t keyTimeMs) const {
  if (typeSelectBuffer.empty()) return false;
  // A time of 0 means the key's own time is unknown; the moment of handling the last key is
  // compared instead.
  if (keyTimeMs != 0 && typeSelectKeyTimeMs != 0) {
    // Both keys' own times: a busy frame between handling them does not split the search.
    const uint32_t apart = keyTimeMs - typeSelectKeyTimeMs; // the clock's wrap-around included
    return double(apart) / 1000.0 < grid_selection_detail::kTypeSelectTimeout;
  }
  return pmg::now() - typeSelectTime < grid_selection_detail::kTypeSelectTimeout;
}

void PMNanoGridView::resetTypeSelect() {
  typeSelectBuffer.clear();
  typeSelectTime = 0;
  typeSelectKeyTimeMs = 0;
}

bool PMNanoGridView::typeSelect(const std::u16string& text, uint32_t keyTimeMs) {
  if (text.empty() || items_.empty()) return false;
  const bool active = isTypeSelectActive(keyTimeMs);
  std::u16string query = active ? typeSelectBuffer + text : text;
  int64_t start = 0;
  // The buffer stays at one letter here, so a third and fourth press go on stepping. The cost is
  // that a doubled first letter cannot be typed as a prefix.
  if (active && typeSelectBuffer.size() == 1 && text.size() == 1 &&
      grid_selection_detail::lowerForMatch(typeSelectBuffer) == grid_selection_detail::lowerForMatch(text)) {
    // The same letter again steps to the next item that starts with it.
    query = typeSelectBuffer;
    const int64_t c = indexOfURL(currentURL);
    start = c >= 0 ? c + 1 : 0;
  }
  const int64_t b = findItemByNamePrefix(query, start);
  if (b >= 0) {
    selectItemAtIndex(b, true);
    // selectItemAtIndex returns early when the match is already current, so an item scrolled out
    // of view is brought back here.
    scrollSelectionIntoView();
    typeSelectBuffer = query;
  }
  // A text without a match is not added to the buffer, yet it renews the time, so the prefix found
  // so far can still be continued.
  if (b >= 0 || !typeSelectBuffer.empty()) {
    typeSelectTime = pmg::now();
    typeSelectKeyTimeMs = keyTimeMs;
  }
  // True says the text was taken as a search, not that an item was found.
  return true;
}

int64_t PMNanoGridView::findItemByNamePrefix(const std::u16string& query, int64_t start) const {
  const int64_t count = int64_t(items_.size());
  if (count == 0 || query.empty()) return -1;
  const std::u16string q = grid_selection_detail::lowerForMatch(query);
  // Brings any start into range: one past the last item becomes 0, which lets stepping wrap round
  // to the first match.
  start = ((start % count) + count) % count;
  for (int64_t i = 0; i < count; i++) {
    const int64_t at = (start + i) % count;
    const std::string& name = items_[size_t(at)].displayName;
    if (name.empty()) continue;
    const std::u16string n = grid_selection_detail::lowerForMatch(pm::text::utf8ToWide(name));
    if (n.size() >= q.size() && n.compare(0, q.size(), q) == 0) return at;
  }
  return -1;
}
