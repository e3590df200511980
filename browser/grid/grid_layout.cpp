// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's sectioned layout and its bisecting queries.
#include "browser/grid/grid_layout.h"

#include <algorithm>
#include <cmath>

namespace grid_layout_detail {

int64_t ceilDiv(int64_t a, int64_t b) {
  // Adding b - 1 before the truncating division rounds up: 10 items in 4 columns give 13 / 4 = 3
  // rows, and 0 items give 0. A divisor of 0 or less answers 0 instead of dividing.
  return b <= 0 ? 0 : (a + b - 1) / b;
}

// Index of the last entry of a sorted vector that is at most value; 0 when none.
int64_t lastAtMost(const std::vector<int64_t>& v, int64_t value) {
  // upper_bound steps past equal entries, so the last of several duplicates wins. An empty section
  // shares its start with the next one: in {0, 5, 5} the value 5 finds entry 2, the section that
  // really holds item 5.
  auto it = std::upper_bound(v.begin(), v.end(), value);
  return it == v.begin() ? 0 : int64_t(it - v.begin()) - 1;
}

} // namespace grid_layout_detail

void GridSectionLayout::build(const std::vector<int64_t>& counts, int64_t itemCount, int64_t columnCount,
                              bool headers) {
  columns = std::max<int64_t>(1, columnCount);
  sectionStart.clear();
  sectionCount.clear();
  sectionFirstRow.clear();
  headerHeight = headers && !counts.empty() ? pmg::kGridHeaderHeight : 0;
  if (counts.empty()) {
    sectionStart.push_back(0);
    sectionCount.push_back(std::max<int64_t>(0, itemCount));
    sectionFirstRow.push_back(0);
    totalRows = grid_layout_detail::ceilDiv(std::max<int64_t>(0, itemCount), columns);
    return;
  }
  sectionStart.reserve(counts.size());
  sectionCount.reserve(counts.size());
  sectionFirstRow.reserve(counts.size());
  int64_t items = 0, rows = 0;
  for (int64_t n : counts) {
    sectionStart.push_back(items);
    sectionCount.push_back(n);
    sectionFirstRow.push_back(rows);
    items += n;
    // Each section begins on a fresh row, so its count is rounded up on its own. Counts {5, 3} in
    // 4 columns give first rows 0 and 2 and three rows in all, although 8 items would fill only
    // two.
    rows += grid_layout_detail::ceilDiv(n, columns);
  }
  totalRows = rows;
}

int64_t GridSectionLayout::sectionOfIndex(int64_t index) const {
  return grid_layout_detail::lastAtMost(sectionStart, index);
}

int64_t GridSectionLayout::sectionOfRow(int64_t row) const {
  return grid_layout_detail::lastAtMost(sectionFirstRow, row);
}

int64_t GridSectionLayout::headersAboveRow(int64_t row) const {
  auto it = std::upper_bound(sectionFirstRow.begin(), sectionFirstRow.end(), row);
  return std::max<int64_t>(1, int64_t(it - sectionFirstRow.begin()));
}

int64_t GridSectionLayout::rowOfIndex(int64_t index) const {
  if (sectionStart.empty()) return 0;
  const int64_t s = sectionOfIndex(index);
  // The division uses the position within the section: with counts {5, 3} and 4 columns, item 6 is
  // 1 past start 5, hence row 2 + 1 / 4 = 2.
  return sectionFirstRow[s] + (index - sectionStart[s]) / columns;
}

int64_t GridSectionLayout::firstIndexOfRow(int64_t row) const {
  if (sectionStart.empty()) return 0;
  const int64_t s = sectionOfRow(row);
  return (row - sectionFirstRow[s]) * columns + sectionStart[s];
}

int64_t GridSectionLayout::itemsInRow(int64_t row) const {
  if (sectionStart.empty()) return 0;
  const int64_t s = sectionOfRow(row);
  // What remains of the section from this row on: row 1 of a 5-item section in 4 columns leaves 5
  // - 4 = 1.
  const int64_t left = sectionStart[s] + sectionCount[s] - firstIndexOfRow(row);
  return std::clamp<int64_t>(left, 0, columns);
}

int64_t GridSectionLayout::rowsOfSection(int64_t d) const {
  return grid_layout_detail::ceilDiv(sectionCount[d], columns);
}

double GridSectionLayout::sectionTop(int64_t d, double p) const {
  return double(sectionFirstRow[d]) * p + pmg::kGridMargin + double(d) * headerHeight;
}

int64_t GridSectionLayout::sectionAtY(double y, double p) const {
  const int64_t n = sections();
  if (n < 2 || y < sectionTop(1, p)) return 0;
  int64_t lo = 1, hi = n - 1; // the answer lies in [lo, hi]
  while (lo < hi) {
    // The midpoint rounds up because lo = mid must make progress: with lo 1 and hi 2, rounding
    // down would give 1 again and never end.
    const int64_t mid = lo + (hi - lo + 1) / 2;
    if (sectionTop(mid, p) <= y)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

double GridSectionLayout::yOfRow(int64_t row, double p) const {
  return double(row) * p + pmg::kGridMargin + double(headersAboveRow(row)) * headerHeight;
}

int64_t GridSectionLayout::rowAtY(double y, double p) const {
  if (totalRows <= 0 || sectionStart.empty()) return 0;
  const int64_t d = sectionAtY(y, p);
  const int64_t n = rowsOfSection(d);
  double r = std::floor((y - (sectionTop(d, p) + headerHeight)) / p);
  // A y inside the margin or header band lies above the first row and counts as that row.
  if (!(r > 0)) r = 0; // NaN too
  // The cap at 9.0e15 keeps the cast within int64_t, and n - 1 keeps a y below the last row in
  // this section.
  int64_t row = n < 2 ? 0 : std::min<int64_t>(int64_t(std::min(r, 9.0e15)), n - 1);
  // A trailing empty section has a first row equal to totalRows, so the result is held to the last
  // real row.
  return std::min(sectionFirstRow[d] + row, totalRows - 1);
}

double GridSectionLayout::contentHeight(double cellSize) const {
  return double(sections()) * headerHeight + (cellSize + pmg::kGridGap) * double(totalRows) + pmg::kGridMargin;
}

namespace pmg {

GridFit fitCells(double frameWidth, double requested) {
  GridFit fit;
  fit.cellSize = requested;
  if (!(frameWidth > kGridNarrowFrame) || !(requested > 0)) return fit;
  const double usable = std::max(frameWidth - kGridSideMargins, 1.0);
  // Each column takes its cell plus one gap. A usable width of 1000 at size 100 gives 1000 / 112 =
  // 8.93, so 9 columns of 1000 / 9 - 12 = 99.1.
  const double room = usable / (requested + kGridGap);
  // A hair below a whole number counts as that number: a fitted size fits to itself.
  double n = std::ceil(room - 1e-9);
  // Usable 100 at size 50 gives room 1.61 and 2 columns, but cells of 38 are below the minimum, so
  // one column of 50 is used.
  if (n > 1 && usable / n - kGridGap < kGridMinimumSize && std::floor(room + 1e-9) >= 1) n -= 1;
  n = std::clamp(n, 1.0, 1.0e6);
  fit.columns = int64_t(n);
  fit.cellSize = fit.columns == 1 ? std::min(requested, usable) : usable / n - kGridGap;
  return fit;
}

} // namespace pmg
