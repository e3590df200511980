// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's sizes, columns, sections, hit tests and visible range, and the simple surface slots.
#include "tests/browser/grid/grid_fakes.h"

#include <cmath>
#include <random>

namespace {

using pm::test::gridItem;
using pm::test::gridItems;

class GridLayout : public pm::test::GridTest {};

// Filling the rows: the requested size is the largest cell, the columns take the whole usable
// width (frame − 24), and a fitted size fits to itself.
TEST(GridFit, ColumnsFillTheRowWithCellsNoLargerThanRequested) {
  const struct {
    double width, requested;
    int64_t columns;
    double cell;
  } rows[] = {
      {1318, 280, 5, 1294.0 / 5 - 12}, // a browser grid at 1920: five columns, not four and a band
      {1000, 280, 4, 976.0 / 4 - 12},
      {1000, 232, 4, 232},             // exactly four: no fifth column for a rounding hair
      {1192, 280, 4, 280},             // 4 × 292 + 24: full at the requested size
      {200, 280, 1, 176},              // one column is as wide as the frame allows
      {600, 1024, 1, 576},
      {20, 280, 1, 280},               // a frame being built keeps the requested size
      {1000, 50, 15, 976.0 / 15 - 12}, // sixteen would be below the smallest cell
  };
  for (const auto& r : rows) {
    const pmg::GridFit fit = pmg::fitCells(r.width, r.requested);
    EXPECT_EQ(fit.columns, r.columns) << r.width << " at " << r.requested;
    EXPECT_NEAR(fit.cellSize, r.cell, 1e-9) << r.width << " at " << r.requested;
    if (r.width > pmg::kGridNarrowFrame && fit.columns > 1) {
      EXPECT_NEAR(double(fit.columns) * (fit.cellSize + pmg::kGridGap), r.width - pmg::kGridSideMargins, 1e-9);
      const pmg::GridFit again = pmg::fitCells(r.width, fit.cellSize);
      EXPECT_EQ(again.columns, fit.columns);
      EXPECT_NEAR(again.cellSize, fit.cellSize, 1e-9);
    }
  }
}

TEST_F(GridLayout, AGridThatFillsItsRowsLaysOutAndZoomsAtTheFittedSize) {
  grid->fillsRows = true;
  show(1318, 600, gridItems(12), {}, 280);
  EXPECT_EQ(grid->columns, 5);
  EXPECT_NEAR(grid->cellSize, 1294.0 / 5 - 12, 1e-9);
  EXPECT_EQ(grid->thumbnailSize(), 280) << "the requested size is kept";
  const GridRect last = grid->cellRect(4);
  EXPECT_NEAR(last.x + last.width, 1318 - 24, 1e-9) << "the fifth column ends at the usable width";
  // A zoom ends on a fitted size: one step in from the shown size gives four columns.
  grid->animateZoomToSize(grid->cellSize * 1.5);
  queue->advance(1);
  EXPECT_EQ(grid->columns, 4);
  EXPECT_NEAR(grid->cellSize, 1294.0 / 4 - 12, 1e-9);
}

TEST_F(GridLayout, SizesColumnsSectionsAndHits) {
  const double p = 292; // 280 + 12
  struct Case {
    const char* name;
    double width;
    double size;
    int items;
    std::vector<JWGridSection> sections;
    double cell;       // expected cell size
    int64_t columns;   // expected columns
    double header;     // expected header height
    int64_t sections_; // expected layout sections
  } cases[] = {
      {"20 is raised to 50", 1000, 20, 8, {}, 50, 15, 0, 1},
      {"5000 is lowered to 1024", 1200, 5000, 8, {}, 1024, 1, 0, 1},
      {"a 200-point frame shrinks the cell", 200, 280, 8, {}, 176, 1, 0, 1},
      {"a 20-point frame keeps the requested size", 20, 280, 8, {}, 280, 1, 0, 1},
      {"1000 points at 280", 1000, 280, 8, {}, 280, 3, 0, 1},
      {"an empty section is dropped", 1000, 280, 8, {{"a", 5}, {"empty", 0}, {"b", 3}}, 280, 3, 30, 2},
      {"counts adding to 7 show none", 1000, 280, 8, {{"a", 5}, {"b", 2}}, 280, 3, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid = std::make_unique<PMNanoGridView>();
    grid->stageView = &driver->view();
    show(c.width, 600, gridItems(c.items), c.sections, c.size);
    EXPECT_EQ(grid->cellSize, c.cell);
    EXPECT_EQ(grid->thumbnailSize(), std::clamp(c.size, 50.0, 1024.0));
    EXPECT_EQ(grid->columns, c.columns);
    EXPECT_EQ(grid->layout.headerHeight, c.header);
    EXPECT_EQ(grid->layout.sections(), c.sections_);
  }
  // Sections 5 and 3 at 3 columns: two headers, two rows and one.
  grid = std::make_unique<PMNanoGridView>();
  grid->stageView = &driver->view();
  show(1000, 600, gridItems(8), {{"a", 5}, {"", 0}, {"b", 3}});
  EXPECT_EQ(grid->contentHeight, 2 * 30 + p * 3 + 12);
  EXPECT_EQ(grid->sectionTitles, (std::vector<std::string>{"a", "b"}));
  const double row0 = 12 + 30 + 10; // inside the first row of section a
  EXPECT_EQ(grid->indexAtPoint({5, row0}), -1) << "left margin beyond the slop";
  EXPECT_EQ(grid->indexAtPoint({6, row0}), 0);
  EXPECT_EQ(grid->indexAtPoint({6 + p, row0}), 1);
  EXPECT_EQ(grid->indexAtPoint({6 + 3 * p, row0}), -1) << "beyond the last column";
  EXPECT_EQ(grid->indexAtPoint({20, 12 + 15}), -1) << "a header hits nothing";
  const double row1 = row0 + p; // section a's short second row: items 3 and 4
  EXPECT_EQ(grid->indexAtPoint({20 + p, row1}), 4);
  EXPECT_EQ(grid->indexAtPoint({20 + 2 * p, row1}), -1) << "past the end of a section";
  const double rowB = 12 + 2 * p + 30 + 30 + 10;
  EXPECT_EQ(grid->indexAtPoint({20, rowB}), 5);
  EXPECT_EQ(grid->cellRect(5).y, rowB - 10);
  EXPECT_EQ(grid->itemAtPoint({20, rowB})->url, "image-/p/i5");
}

TEST_F(GridLayout, SmallChangesNeitherRelayoutNorRedraw) {
  show(1000, 600, gridItems(8));
  const int before = redraws();
  grid->setThumbnailSize(280.005);
  EXPECT_EQ(grid->thumbnailSize(), 280.005);
  EXPECT_EQ(grid->cellSize, 280);
  EXPECT_TRUE(delegate.log.empty()) << "no relayout";
  EXPECT_EQ(redraws(), before);
  grid->setThumbnailSize(300);
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"layout 948 600 3"})); // 3 rows of 312, and 12
}

TEST_F(GridLayout, IdentifiersOffsetsAndAnEmptyList) {
  std::vector<JWGridItem> items = gridItems(4);
  items[3].url = items[1].url; // the same identifier twice
  items.push_back(gridItem("blank"));
  items.back().url = "";
  show(1000, 300, items);
  EXPECT_EQ(grid->indexOfURL("image-/p/i1"), 3) << "the later one wins";
  EXPECT_FALSE(grid->containsURL("")) << "even though an item has an empty identifier";
  EXPECT_TRUE(grid->containsURL("image-/p/i0"));
  EXPECT_EQ(grid->rectForURL("nothing").width, 0);

  grid->setScrollOffset(-5);
  EXPECT_EQ(grid->scrollOffset(), 0);
  grid->setScrollOffset(1e9);
  EXPECT_EQ(grid->scrollOffset(), grid->contentHeight - 300);
  EXPECT_TRUE(delegate.only("offset").empty()) << "setScrollOffset tells nobody";

  grid->setSelectedURL("image-/p/i0");
  grid->setItems_sections({}, {});
  EXPECT_EQ(grid->selectedURL(), "");
  int64_t first = 7, last = 7;
  grid->visibleRange(first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, -1);
  EXPECT_EQ(grid->scrollOffset(), 0);
  EXPECT_TRUE(delegate.only("current").empty());

  PMNanoGridView fresh;
  EXPECT_EQ(fresh.scale(), 2) << "until a draw stored one";
}

// Random frames, sizes, sections and offsets: every visible cell's centre hits its own index, and
// the visible range holds every cell that meets the frame.
TEST_F(GridLayout, RandomLayoutsHitAndCover) {
  std::mt19937 rng(20261218);
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE(round);
    const double width = std::uniform_real_distribution<double>(30, 2400)(rng);
    const double height = std::uniform_real_distribution<double>(40, 1400)(rng);
    const double size = std::uniform_real_distribution<double>(50, 600)(rng);
    const int n = std::uniform_int_distribution<int>(1, 400)(rng);
    std::vector<JWGridSection> sections;
    if (round % 3 != 0) {
      int left = n;
      while (left > 0) {
        const int c = std::min(left, std::uniform_int_distribution<int>(0, 40)(rng));
        sections.push_back({"s" + std::to_string(sections.size()), c});
        left -= c;
      }
    }
    grid = std::make_unique<PMNanoGridView>();
    grid->stageView = &driver->view();
    show(width, height, gridItems(n), sections, size);
    grid->setScrollOffset(std::uniform_real_distribution<double>(0, grid->contentHeight)(rng));
    int64_t first = 0, last = -1;
    grid->visibleRange(first, last);
    ASSERT_LE(first, last);
    for (int64_t i = 0; i < n; i++) {
      const GridRect r = grid->cellRect(i);
      const bool meets = r.y + r.height > 0 && r.y < height;
      if (meets) {
        EXPECT_LE(first, i);
        EXPECT_GE(last, i);
      }
      if (i >= first && i <= last) {
        EXPECT_EQ(grid->indexAtPoint({r.x + r.width / 2, r.y + r.height / 2}), i);
      }
    }
  }
}

} // namespace
