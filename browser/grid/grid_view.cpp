// SPDX-License-Identifier: GPL-3.0-or-later
// The grid view: construction, the simple surface operations, stage attachment, geometry and
// installing a new item list.
#include "browser/grid/grid_view.h"

#include "foundation/dispatch.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>

namespace grid_view_detail {

// The shown sections: non-empty ones only, and none at all when they do not cover the list exactly.
void shownSections(const std::vector<JWGridSection>& sections, size_t itemCount, std::vector<int64_t>& counts,
                   std::vector<std::string>& titles) {
  counts.clear();
  titles.clear();
  int64_t total = 0;
  for (const JWGridSection& s : sections) {
    if (s.count <= 0) continue;
    counts.push_back(s.count);
    titles.push_back(s.title);
    total += s.count;
  }
  if (total != int64_t(itemCount)) {
    counts.clear();
    titles.clear();
  }
}

nui::Rect toFloatRect(const GridRect& r) {
  return {float(r.x), float(r.y), float(r.width), float(r.height)};
}

} // namespace grid_view_detail

PMNanoGridView::PMNanoGridView() : aliveToken(std::make_shared<int>(0)) {}

PMNanoGridView::~PMNanoGridView() {
  aliveToken.reset();
  for (auto* t :
       {&scrollTimer, &zoomTimer, &transitionTimer, &hoverTimer, &storeIdleTrimTimer, &rotationTimer})
    if (*t) (*t)->alive = false;
  if (stage && stage->gridView() == this) stage->setGridView(nullptr);
  releaseTextures();
}

// ---------------------------------------------------------------- simple operations

void PMNanoGridView::setThumbnailSize(double size) {
  noteInteraction();
  if (!(size >= pmg::kGridMinimumSize)) size = pmg::kGridMinimumSize; // NaN too
  requestedSize = std::min(size, pmg::kGridMaximumSize);
  const double effective = fitFor(requestedSize).cellSize;
  if (std::fabs(effective - cellSize) >= 0.01) {
    relayout();
    setNeedsDisplay();
  }
}

void PMNanoGridView::setFullStrengthSecondaryMarks(bool on) {
  if (on == fullStrengthSecondaryMarks_) return;
  fullStrengthSecondaryMarks_ = on;
  setNeedsDisplay();
}

void PMNanoGridView::setScrollOffset(double offset) {
  scrollOffset_ = offset;
  clampScrollOffset();
  setNeedsDisplay();
}

bool PMNanoGridView::containsURL(const std::string& id) {
  return !id.empty() && indexByURL.count(id) != 0;
}

// ---------------------------------------------------------------- stage and shell

void PMNanoGridView::setStage(PMNanoWindowStage* newStage) {
  if (!newStage) {
    if (stage && stage->gridView() == this) stage->setGridView(nullptr);
    stage = nullptr;
    return;
  }
  if (stage && stage != newStage && stage->gridView() == this) stage->setGridView(nullptr);
  stage = newStage;
  stage->setGridView(this);
  armStoreIdleTrim();
  relayout();
  setNeedsDisplay();
  std::weak_ptr<int> alive = aliveToken;
  pmg::postMain([this, alive] {
    if (alive.expired() || !stageView) return;
    stageView->focus();
  });
}

void PMNanoGridView::setFrame(nui::Rect rect) {
  const nui::Rect old = frame;
  frame = rect;
  if (old.w != rect.w || old.h != rect.h) {
    relayout();
    setNeedsDisplay();
  } else if (old.x != rect.x || old.y != rect.y) {
    setNeedsDisplay();
  }
}

void PMNanoGridView::setHidden(bool hide) {
  if (hide == hidden) return;
  hidden = hide;
  setNeedsDisplay();
}

void PMNanoGridView::draw(pm::PMCtx& ctx) {
  if (hidden || !stageView || !(frame.w > 0) || !(frame.h > 0)) return;
  scale_ = ctx.scale;
  drawPass(ctx, frame.x, frame.y);
}

NUIPoint PMNanoGridView::toWindow(NUIPoint p) const {
  if (!stageView) return p;
  return {p.x + frame.x, p.y + frame.y};
}

pm::PMCtx* PMNanoGridView::uiContext() const {
  return stage ? &stage->context() : nullptr;
}

void PMNanoGridView::setNeedsDisplay() {
  if (stageView) stageView->setNeedsDisplay();
}

void PMNanoGridView::displayNow() {
  if (!stageView) return;
  if (stageView->nanoVGContext())
    stageView->displayNow();
  else
    stageView->setNeedsDisplay();
}

// ---------------------------------------------------------------- layout

pmg::GridFit PMNanoGridView::fitFor(double requested) const {
  const double width = frame.w;
  if (fillsRows) return pmg::fitCells(width, requested);
  pmg::GridFit fit;
  fit.cellSize = requested;
  if (width > pmg::kGridNarrowFrame)
    fit.cellSize = std::min(requested, std::max(width - pmg::kGridSideMargins, 1.0));
  const double c = std::floor((width - pmg::kGridSideMargins) / (fit.cellSize + pmg::kGridGap));
  fit.columns = c >= 1 ? int64_t(std::min(c, 1.0e6)) : 1;
  return fit;
}

void PMNanoGridView::relayout() {
  const double width = frame.w;
  if (!zooming) {
    const pmg::GridFit fit = fitFor(requestedSize);
    cellSize = fit.cellSize;
    columns = fit.columns;
  } else {
    const double c = std::floor((width - pmg::kGridSideMargins) / (cellSize + pmg::kGridGap));
    columns = c >= 1 ? int64_t(std::min(c, 1.0e6)) : 1;
  }
  layout.build(sectionCounts, int64_t(items_.size()), columns, !sectionCounts.empty());
  contentHeight = layout.contentHeight(cellSize);
  clampScrollOffset();
  if (delegate_)
    delegate_->gridView_layoutChangedContentHeight_viewHeight_columns(this, contentHeight, frame.h, columns);
}

double PMNanoGridView::maxScrollOffset() const {
  return std::max(0.0, contentHeight - double(frame.h));
}

void PMNanoGridView::clampScrollOffset() {
  if (!(scrollOffset_ > 0)) scrollOffset_ = 0; // NaN too
  scrollOffset_ = std::min(scrollOffset_, maxScrollOffset());
}

GridRect PMNanoGridView::cellRect(int64_t index) const {
  if (layout.sectionStart.empty()) return {};
  int64_t section = layout.sectionOfIndex(index), row = -1, headersAbove = 0;
  return cellRectInOrder(index, section, row, headersAbove);
}

GridRect PMNanoGridView::cellRectInOrder(int64_t index, int64_t& section, int64_t& lastRow,
                                         int64_t& headersAbove) const {
  if (layout.sectionStart.empty()) return {};
  const std::vector<int64_t>& starts = layout.sectionStart;
  // The last section starting at or before index (0 when none), as sectionOfIndex finds it.
  if (section < 0 || section >= int64_t(starts.size()) || starts[size_t(section)] > index)
    section = layout.sectionOfIndex(index);
  while (section + 1 < int64_t(starts.size()) && starts[size_t(section + 1)] <= index) ++section;
  const int64_t s = section;
  const int64_t within = index - layout.sectionStart[s];
  const int64_t row = layout.sectionFirstRow[s] + within / layout.columns;
  const int64_t column = within % layout.columns;
  if (row != lastRow) {
    lastRow = row;
    headersAbove = layout.headersAboveRow(row);
  }
  const double p = pitch();
  GridRect r;
  r.x = double(column) * p + pmg::kGridMargin;
  r.y = double(headersAbove) * layout.headerHeight + double(row) * p + pmg::kGridMargin - scrollOffset_;
  r.width = r.height = cellSize;
  return r;
}

GridRect PMNanoGridView::rectForURL(const std::string& id) const {
  const int64_t i = indexOfURL(id);
  return i < 0 ? GridRect{} : cellRect(i);
}

int64_t PMNanoGridView::indexOfURL(const std::string& id) const {
  return indexByURL.find(id);
}

int64_t PMNanoGridView::indexAtPoint(NUIPoint point) const {
  const double ax = point.x - pmg::kGridHitSlop;
  if (!(ax >= 0) || items_.empty() || layout.sectionStart.empty()) return -1;
  const double y = scrollOffset_ + point.y;
  const double p = pitch();
  const int64_t d = layout.sectionAtY(y, p);
  const double ay = y - (layout.sectionTop(d, p) + layout.headerHeight) + pmg::kGridHitSlop;
  if (!(ay >= 0)) return -1;
  const double column = std::trunc(ax / p), row = std::trunc(ay / p);
  if (column >= double(layout.columns) || row >= double(layout.rowsOfSection(d))) return -1;
  const int64_t index = layout.columns * int64_t(row) + layout.sectionStart[d] + int64_t(column);
  if (index >= layout.sectionStart[d] + layout.sectionCount[d] || index >= int64_t(items_.size())) return -1;
  return index;
}

const JWGridItem* PMNanoGridView::itemAtPoint(NUIPoint p) const {
  const int64_t i = indexAtPoint(p);
  return i < 0 ? nullptr : &items_[size_t(i)];
}

void PMNanoGridView::visibleRange(int64_t& first, int64_t& last) const {
  visibleRangeAt(scrollOffset_, first, last);
}

void PMNanoGridView::visibleRangeAt(double offset, int64_t& first, int64_t& last) const {
  first = 0;
  last = -1;
  if (items_.empty() || layout.totalRows <= 0) return;
  const double p = std::max(pitch(), 1.0);
  const int64_t r0 = layout.rowAtY(offset - pmg::kGridMargin, p);
  const int64_t r1 = layout.rowAtY(double(frame.h) + offset, p);
  first = layout.firstIndexOfRow(std::max<int64_t>(r0 - 1, 0));
  const int64_t r = std::min(r1 + 1, layout.totalRows - 1);
  const int64_t n = layout.itemsInRow(r);
  last = std::min(layout.firstIndexOfRow(r) + n - 1, int64_t(items_.size()) - 1);
}

// ---------------------------------------------------------------- a new item list

void PMNanoGridView::setItems_sections(std::vector<JWGridItem> newItems,
                                       const std::vector<JWGridSection>& sections) {
  installItems(std::move(newItems), sections, nullptr);
}

void PMNanoGridView::setItems_sections_index(std::vector<JWGridItem> newItems,
                                             const std::vector<JWGridSection>& sections, GridURLIndex index) {
  installItems(std::move(newItems), sections, &index);
}

void PMNanoGridView::installItems(std::vector<JWGridItem> newItems,
                                  const std::vector<JWGridSection>& sections, GridURLIndex* index) {
  reportedFirst = reportedLast = -1;
  cancelScrollAnimation();
  // A relist lands at the zoom's target, laid out there, so the old cells' rectangles below are
  // where the finished zoom puts them.
  finishZoomNow();

  // The old list keeps its identifier index (moved, not rebuilt) and gets one rectangle per item.
  // An ended transition left its storage behind: the rectangles and the new index reuse it.
  GridOldRects old;
  GridURLIndex spareIndex;
  if (!transitionActive) {
    old.rects = std::move(transitionOldRects.rects);
    old.rects.clear();
    spareIndex = std::move(transitionOldRects.index);
  }
  old.items = std::move(items_);
  old.index = std::move(indexByURL);
  old.index.rebind(&old.items);
  old.rects.resize(old.items.size());
  // In runs, in parallel for a long list; each run walks the layout with a position of its own.
  constexpr size_t kRectsPerRun = 8192;
  const auto oldRectsRun = [&](size_t run) {
    int64_t walkSection = -1, walkRow = -1, walkHeaders = 0;
    const size_t end = std::min(old.items.size(), (run + 1) * kRectsPerRun);
    for (size_t i = run * kRectsPerRun; i < end; i++)
      old.rects[i] =
          grid_view_detail::toFloatRect(cellRectInOrder(int64_t(i), walkSection, walkRow, walkHeaders));
  };
  const size_t runs = (old.items.size() + kRectsPerRun - 1) / kRectsPerRun;
  dispatch_apply(runs, dispatch_get_global_queue(), oldRectsRun); // one run stays on this thread
  // Mid-transition the gliding cells are on their way; the others already stand at their places.
  if (transitionActive) {
    const float t = float(transitionProgress);
    for (const GridTransitionMover& m : transitionMovers) {
      if (!m.glides || m.index < 0 || size_t(m.index) >= old.rects.size()) continue;
      nui::Rect& r = old.rects[size_t(m.index)];
      const nui::Rect& o = m.from;
      r = {o.x + (r.x - o.x) * t, o.y + (r.y - o.y) * t, o.w + (r.w - o.w) * t, o.h + (r.h - o.h) * t};
    }
  }
  endLayoutTransition();
  items_ = std::move(newItems);

  pathIndex.clear();
  pathIndexValid = false;
  grid_view_detail::shownSections(sections, items_.size(), sectionCounts, sectionTitles);
  captionCache.assign(items_.size(), {});
  // Resized, not cleared (a relist of 100,000 items would pay for it): a hit is checked against
  // the photo the cell holds before it is used.
  textureHits.resize(items_.size());

  // The later of two equal identifiers wins. A given index was made over the vector now moved in.
  if (index) {
    indexByURL = std::move(*index);
    indexByURL.rebind(&items_);
  } else {
    indexByURL = std::move(spareIndex);
    indexByURL.build(&items_);
  }

  if (!currentURL.empty() && !indexByURL.count(currentURL)) currentURL.clear();
  // A new list ends a running type-to-select search, unless it still holds the photo the typing
  // reached: a folder refreshed while the photographer types (a sidecar or a rename landing) must
  // not split "rated" into "rate" and a new search for "d", whose photo the next Delete would trash.
  if (currentURL.empty()) resetTypeSelect();
  if (!selection.empty()) {
    const size_t before = selection.size();
    for (auto it = selection.begin(); it != selection.end();)
      it = indexByURL.count(*it) ? std::next(it) : selection.erase(it);
    if (selection.size() != before) notifyMultiSelectionChanged();
  }
  hoveredIndex = -1;
  relayout();
  beginLayoutTransitionFromOldItems_oldRects(std::move(old));
  trimStoreIfNeeded();
  setNeedsDisplay();
}

GridURLIndex PMNanoGridView::recycledURLIndex() {
  // The index of the list before the last, once its transition has ended.
  if (transitionActive) return {};
  return std::move(transitionOldRects.index);
}

std::vector<JWGridItem> PMNanoGridView::recycledItemStorage(size_t wanted) {
  std::vector<JWGridItem> storage = std::move(retiredItems);
  retiredItems = {};
  if (storage.capacity() > 2 * wanted) return {};
  return storage;
}

void clearGridItemKeepingStorage(JWGridItem& item) {
  // Field by field (a whole new record would move every text twice); a new field must be added here.
  static_assert(sizeof(JWGridItem) == 264, "clear every field of JWGridItem here");
  static const JWGridItem blank;
  item.typeLabel.clear();
  item.typeColor = blank.typeColor;
  item.url.clear();
  item.path.clear();
  item.displayName.clear();
  item.isFolder = blank.isFolder;
  item.folderItemCount = blank.folderItemCount;
  item.hasSettings = blank.hasSettings;
  item.isEdited = blank.isEdited;
  item.editKinds = blank.editKinds;
  item.rating = blank.rating;
  item.isAlias = blank.isAlias;
  item.aliasOrigin.clear();
  item.isHDR = blank.isHDR;
  item.publishedOnline = blank.publishedOnline;
  item.secondaryMark = blank.secondaryMark;
  item.sourceNotOnDevice = blank.sourceNotOnDevice;
  item.alertMark = blank.alertMark;
  item.onShadowedVolume = blank.onShadowedVolume;
  item.previewOnly = blank.previewOnly;
  item.isShared = blank.isShared;
  item.labelColor = blank.labelColor;
  item.ratingDisabled = blank.ratingDisabled;
  item.mediaKind = blank.mediaKind;
  item.duration = blank.duration;
}

// ---------------------------------------------------------------- placed calls into later parts

void PMNanoGridView::armStoreIdleTrim() {
  if (storeIdleTrimTimer) storeIdleTrimTimer->alive = false;
  std::weak_ptr<int> alive = aliveToken;
  storeIdleTrimTimer = pmg::Timer::schedule(10, true, [this, alive](pmg::Timer* t) {
    if (alive.expired()) {
      t->alive = false;
      return;
    }
    trimStoreIfIdle();
  });
}
