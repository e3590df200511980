// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's sectioned layout: three numbers per section, from which every cell rectangle, hit
// test, row of a y and visible range is found by bisection (never per item). Pure arithmetic.
#pragma once

#include <cstdint>
#include <vector>

namespace pmg {

// Points. The pitch of a row or column is the cell size plus kGridGap.
constexpr double kGridMargin = 12;       // left of the first column, above the first row
constexpr double kGridGap = 12;          // between cells, both ways
constexpr double kGridSideMargins = 24;  // horizontal margin in all: usable width = width - 24
constexpr double kGridHeaderHeight = 30; // a section's header band
constexpr double kGridHitSlop = 6;       // half a gap: each cell also answers for this much around it
constexpr double kGridMinimumSize = 50;
constexpr double kGridMaximumSize = 1024;
// A frame this narrow or narrower keeps the requested cell size (the window is being built).
constexpr double kGridNarrowFrame = 25;

// The cells of a row: the requested size is the largest a cell is drawn at, and the columns fill
// the usable width, so no empty band is left at the right of the last column (the cell shrinks to
// the width that one more column leaves, never below kGridMinimumSize while a column fewer
// still fits). One column is as wide as the requested size or the usable width, the smaller.
// A frame of kGridNarrowFrame or narrower keeps the requested size in one column. Fitting a
// fitted size again gives it back.
struct GridFit {
  double cellSize = 0;
  int64_t columns = 1;
};
GridFit fitCells(double frameWidth, double requested);

} // namespace pmg

struct GridSectionLayout {
  std::vector<int64_t> sectionStart;    // index of each section's first item
  std::vector<int64_t> sectionCount;    // items per section
  std::vector<int64_t> sectionFirstRow; // global row of each section's first row
  int64_t columns = 1;                  // at least 1
  int64_t totalRows = 0;
  double headerHeight = 0; // 30 or 0

  // counts empty: one section holding every item and no headers.
  void build(const std::vector<int64_t>& counts, int64_t itemCount, int64_t columnCount, bool headers);

  int64_t sections() const { return int64_t(sectionStart.size()); }
  // The last section whose start is at most index (0 when none).
  int64_t sectionOfIndex(int64_t index) const;
  // The last section whose first row is at most row (0 when none).
  int64_t sectionOfRow(int64_t row) const;
  // Sections whose first row is at most row, at least 1: the headers above that row.
  int64_t headersAboveRow(int64_t row) const;
  // Global row of an item.
  int64_t rowOfIndex(int64_t index) const;
  int64_t firstIndexOfRow(int64_t row) const;
  // Items in a row (up to columns; 0 past the end of its section).
  int64_t itemsInRow(int64_t row) const;
  // Rows of a section: ceiling(count / columns).
  int64_t rowsOfSection(int64_t d) const;
  // Top of a section's header in content coordinates at pitch p; its first row starts headerHeight lower.
  double sectionTop(int64_t d, double p) const;
  int64_t sectionAtY(double y, double p) const;
  double yOfRow(int64_t row, double p) const;
  int64_t rowAtY(double y, double p) const;
  // sections × header height + rows × pitch + margin.
  double contentHeight(double cellSize) const;
};
