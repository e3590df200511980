// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's accessibility nodes and the actions automation takes on its cells.
#include "browser/grid/grid_accessibility.h"

#include "browser/grid/grid_label_colour.h"
#include "browser/grid/grid_labels.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace pmg {

namespace grid_accessibility_detail {

// Describes the grid as a flat list of nodes and turns node identifiers back into items for press,
// focus and scroll requests. Nodes are built from the view's current state on each call, and
// nothing is kept between calls. A cell's identifier holds the item's url rather than its
// position, so a request is looked up again in indexByURL and checked against items_ before it
// acts.
constexpr char kCellPrefix[] = "grid.cell.";
constexpr size_t kCellPrefixLength = sizeof(kCellPrefix) - 1;
constexpr int32_t kRoleGrid = 17;
constexpr int32_t kRoleHeader = 1;
constexpr int32_t kRoleCell = 14;

// Negative values become 0 and values above INT32_MAX stay at that maximum, so the narrowing never
// wraps.
int32_t clampToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX));
}

nui::Rect moved(const GridRect& r, const nui::Rect& frame) {
  return {float(r.x) + frame.x, float(r.y) + frame.y, float(r.width), float(r.height)};
}

} // namespace grid_accessibility_detail

std::string fillPlaceholder(const std::string& text, const std::string& placeholder,
                            const std::string& value) {
  // find with an empty string matches at 0 and would put the value in front of the text, so an
  // empty placeholder counts as not found.
  const size_t at = placeholder.empty() ? std::string::npos : text.find(placeholder);
  if (at == std::string::npos) return text;
  std::string out = text;
  out.replace(at, placeholder.size(), value);
  return out;
}

std::string accessibilityValueForItem(const JWGridItem& item) {
  std::vector<std::string> parts;
  if (item.isFolder) {
    // A negative folder count adds no part, so no number is spoken for it; zero is spoken.
    if (item.folderItemCount >= 0)
      parts.push_back(fillPlaceholder(localized("Items: %d"), "%d", std::to_string(item.folderItemCount)));
    if (item.isShared) parts.push_back(localized("shared"));
  } else {
    if (!item.typeLabel.empty()) parts.push_back(item.typeLabel);
    if (item.rating > 0)
      parts.push_back(fillPlaceholder(localized("Rating: %d"), "%d", std::to_string(item.rating)));
    if (item.labelColor) parts.push_back(localized(colourLabelName(*item.labelColor)));
    if (item.isEdited) parts.push_back(localized("edited"));
    if (item.isAlias) parts.push_back(localized("alias"));
    if (item.isHDR) parts.push_back(localized("HDR"));
    if (item.publishedOnline) parts.push_back(localized("published online"));
    if (item.sourceNotOnDevice) parts.push_back(localized("original not on this device"));
    if (item.previewOnly) parts.push_back(localized("preview only, original not downloaded"));
  }
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

int64_t nodeIndexForIdentifier(const std::string& id, const GridURLIndex& indexByURL) {
  using grid_accessibility_detail::kCellPrefixLength;
  // The <= also rejects the bare ten-character prefix, so a lookup always has at least one
  // character: "grid.cell.a" looks up "a", "grid.cell." gives -1.
  if (id.size() <= kCellPrefixLength ||
      id.compare(0, kCellPrefixLength, grid_accessibility_detail::kCellPrefix) != 0)
    return -1;
  return indexByURL.find(std::string_view(id).substr(kCellPrefixLength));
}

nui::Rect clipToFrame(const nui::Rect& r, const nui::Rect& frame) {
  const float x0 = std::max(r.x, frame.x), y0 = std::max(r.y, frame.y);
  const float x1 = std::min(r.x + r.w, frame.x + frame.w), y1 = std::min(r.y + r.h, frame.y + frame.h);
  // Rectangles that only touch count as outside. With x 0, width 100 against a frame at x 50,
  // width 200, the result runs from 50 to 100.
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace pmg

void PMNanoGridView::accessibleNodes(std::vector<nui::Node>& nodes) {
  namespace detail = pmg::grid_accessibility_detail;
  if (hidden || !(frame.w > 0) || !(frame.h > 0)) return;
  const int64_t count = int64_t(items_.size());

  nui::Node grid;
  grid.role = detail::kRoleGrid;
  grid.id = "grid";
  grid.name = pmg::localized("Thumbnails");
  grid.valueText = pmg::fillPlaceholder(pmg::localized("Items: %d"), "%d", std::to_string(count));
  grid.rect = grid.visibleRect = frame;
  nodes.push_back(std::move(grid));
  // An empty grid still reports its own node, with a count of 0, but no headers or cells.
  if (count == 0 || columns <= 0) return;

  int64_t first = 0, last = -1;
  visibleRange(first, last);
  last = std::min(last, count - 1);
  // Requiring one title per section keeps the sectionTitles lookup below in range; on a mismatch
  // the cells are listed without headers.
  const bool headers = layout.headerHeight > 0 && size_t(layout.sections()) == sectionTitles.size();
  const double p = pitch();
  int64_t headerSection = -1;
  for (int64_t i = std::max<int64_t>(first, 0); i <= last; i++) {
    if (headers) {
      const int64_t s = layout.sectionOfIndex(i);
      // A header comes just before the first listed cell of its section. It is added even when its
      // own row is scrolled out, and its visibleRect is then all zero.
      if (s != headerSection) {
        headerSection = s;
        nui::Node header;
        header.role = detail::kRoleHeader;
        header.id = "grid.header." + std::to_string(s);
        header.name = sectionTitles[size_t(s)];
        if (size_t(s) < sectionCounts.size())
          header.valueText = pmg::formatGroupedInteger(sectionCounts[size_t(s)]);
        header.parentId = "grid";
        GridRect r{0, layout.sectionTop(s, p) - scrollOffset_, frame.w, pmg::kGridHeaderHeight};
        header.rect = detail::moved(r, frame);
        header.visibleRect = pmg::clipToFrame(header.rect, frame);
        nodes.push_back(std::move(header));
      }
    }
    const JWGridItem& item = items_[size_t(i)];
    nui::Node cell;
    cell.role = detail::kRoleCell;
    cell.id = detail::kCellPrefix + item.url;
    cell.name = item.isFolder ? pmg::fillPlaceholder(pmg::localized("Folder %s"), "%s", item.displayName)
                              : item.displayName;
    cell.valueText = pmg::accessibilityValueForItem(item);
    cell.parentId = "grid";
    cell.rect = detail::moved(cellRect(i), frame);
    cell.visibleRect = pmg::clipToFrame(cell.rect, frame);
    // Without a selection the current item counts as on; with one, only membership decides, so the
    // current item can be focused but not on.
    cell.on = selection.empty() ? item.url == currentURL : selection.count(item.url) != 0;
    // One-based position in the whole list, not among the listed cells.
    cell.positionInSet = detail::clampToInt32(i + 1);
    cell.sizeOfSet = detail::clampToInt32(count);
    cell.focused = !currentURL.empty() && item.url == currentURL;
    nodes.push_back(std::move(cell));
  }
}

bool PMNanoGridView::pressAccessibleNode(const std::string& id) {
  const int64_t i = pmg::nodeIndexForIdentifier(id, indexByURL);
  if (i < 0 || i >= int64_t(items_.size())) return false;
  // The delegate may replace the list while we select: open the item as it was pressed.
  const JWGridItem item = items_[size_t(i)];
  noteInteraction();
  selectItemAtIndex(i, true);
  scrollSelectionIntoView();
  if (delegate_) delegate_->gridView_openItem_flags(this, item, 0);
  return true;
}

// Works like a press but never calls gridView_openItem_flags.
bool PMNanoGridView::focusAccessibleNode(const std::string& id) {
  const int64_t i = pmg::nodeIndexForIdentifier(id, indexByURL);
  if (i < 0 || i >= int64_t(items_.size())) return false;
  noteInteraction();
  selectItemAtIndex(i, true);
  scrollSelectionIntoView();
  return true;
}

bool PMNanoGridView::scrollAccessibleNodeIntoView(const std::string& id) {
  const int64_t i = pmg::nodeIndexForIdentifier(id, indexByURL);
  if (i < 0 || i >= int64_t(items_.size())) return false;
  // Unlike the current item's own scrolling, this ignores suppressesAutoScroll: automation asked.
  const std::optional<double> to = offsetToReveal(i);
  // No offset counts as success: the item exists, and the view, its delegate and the interaction
  // state stay untouched.
  if (!to) return true;
  noteInteraction();
  scrollOffset_ = *to;
  // Clamping comes first, so the delegate is told the offset that really applies.
  clampScrollOffset();
  if (delegate_) delegate_->gridView_scrollOffsetChanged(this, scrollOffset_);
  setNeedsDisplay();
  return true;
}
