// SPDX-License-Identifier: GPL-3.0-or-later
// The animated zoom, the zoom around the pointer for pinches and the wheel, and wheel scrolling.
#include "browser/grid/grid_zoom.h"

#include "tests/browser/grid/grid_fakes.h"

#include <cmath>
#include <random>

namespace grid_zoom_test {

using pm::test::gridItems;
using Log = std::vector<std::string>;

class GridZoom : public pm::test::GridTest {
protected:
  // A new grid for each case of a table.
  void fresh() {
    // Replacing the grid destroys the previous one with its timers and state, so a case cannot
    // inherit a zoom from the one before. The stage view must be set again, because a new grid has
    // none.
    grid = std::make_unique<PMNanoGridView>();
    grid->stageView = &driver->view();
  }
};

TEST_F(GridZoom, TargetSizes) {
  struct Case {
    double frameWidth, asked, target;
  } cases[] = {{1000, 30, 50}, {1200, 2000, 1024}, {300, 2000, 276}, {1000, NAN, 50}, {1000, 400, 400}};
  // The target is held between 50 and the smaller of 1024 and the frame width less 24: 300 - 24 =
  // 276. NaN ends at the lower limit instead of spreading into the layout.
  for (const auto& c : cases) {
    fresh();
    show(c.frameWidth, 800, gridItems(40), {}, 100);
    grid->animateZoomToSize(c.asked);
    EXPECT_TRUE(grid->isZooming()) << c.asked;
    EXPECT_EQ(grid->zoomToSize, c.target) << c.asked << " on " << c.frameWidth;
    // Callers see the target size at once, although the cells are still growing towards it.
    EXPECT_EQ(grid->currentThumbnailSize(), c.target);
  }
  EXPECT_EQ(pmg::maximumThumbnailSizeFor(20), 1024) << "a frame not laid out yet";
  // 60 - 24 = 36 lies below the minimum, so the minimum wins; at 20 the difference is negative and
  // the frame counts as not laid out.
  EXPECT_EQ(pmg::maximumThumbnailSizeFor(60), 50);
}

TEST_F(GridZoom, NoZoomForTheSameSizeOrWithoutItems) {
  show(1000, 800, gridItems(40));
  grid->animateZoomToSize(280.005);
  EXPECT_FALSE(grid->isZooming()) << "within 0.01 of the current size";
  grid->animateZoomToSize(400);
  const double started = grid->zoomStartTime;
  // Moves the clock on, so that a restart would show as a later start time.
  queue->advance(0.1);
  grid->animateZoomToSize(400);
  EXPECT_EQ(grid->zoomStartTime, started) << "the same target does not restart the animation";

  fresh();
  show(1000, 800, {});
  grid->animateZoomToSize(400);
  EXPECT_FALSE(grid->isZooming());
  // With no cells to animate, the size is taken over directly.
  EXPECT_EQ(grid->thumbnailSize(), 400);
  EXPECT_TRUE(delegate.only("size").empty()) << "no size notice without a zoom";
}

TEST_F(GridZoom, EasesOverAThirdOfASecondWithOneSizeNoticeAtTheEnd) {
  show(1000, 800, gridItems(60));
  grid->animateZoomToSize(200);
  const double from = grid->zoomFromSize;
  queue->advance(0.15);
  EXPECT_NEAR(grid->zoomProgress, 0.875, 1e-6);
  // 0.875 is 1 - 0.5³, a cubic ease-out at its halfway point. From 280 towards 200 that gives 280
  // - 80 × 0.875 = 210.
  EXPECT_NEAR(grid->cellSize, from + (200 - from) * 0.875, 1e-4);
  EXPECT_EQ(grid->columns, 3) << "the layout stays the old one while zooming";
  EXPECT_TRUE(delegate.only("size").empty());
  queue->advance(0.2);
  EXPECT_FALSE(grid->isZooming());
  EXPECT_FALSE(grid->zooming);
  EXPECT_EQ(grid->cellSize, 200);
  EXPECT_EQ(grid->thumbnailSize(), 200);
  EXPECT_EQ(grid->columns, 4) << "floor(976 / 212)";
  EXPECT_EQ(delegate.only("size"), Log{"size 200"});
  Log notices;
  // Keeps only the first word of the size and offset notices, so the comparison is about their
  // order and number, not their values.
  for (const std::string& s : delegate.log)
    if (s.rfind("size", 0) == 0 || s.rfind("offset", 0) == 0) notices.push_back(s.substr(0, s.find(' ')));
  EXPECT_EQ(notices, (Log{"size", "offset"})) << "the size, then the offset, once, at the end";
  EXPECT_EQ(queue->delayedCount(), 0u) << "the timer stopped";
}

TEST_F(GridZoom, CurrentRowEndsInView) {
  // From 3 columns of 280 to one of 700, to 5 of 180 and to 15 of 50, with the current item low in
  // the frame.
  for (double target : {700.0, 180.0, 50.0}) {
    fresh();
    show(1000, 800, gridItems(90));
    grid->setScrollOffset(1000);
    // At 700 there is one column and item 14 starts at 12 + 14 × 712 = 9980, far from the old
    // offset, while at 50 it lies in the first row. The offset therefore has to be worked out anew
    // for each target.
    grid->setSelectedURL(grid->items()[14].url); // row 4: content y 1180, in view
    grid->animateZoomToSize(target);
    EXPECT_TRUE(grid->zoomAnchoredOnCurrent);
    queue->advance(0.5);
    GridRect r = grid->cellRect(14);
    // The cell must be in view with its margin of 12 on both sides; even the largest needs only
    // 724 of the 800.
    EXPECT_GE(r.y, 12 - 1e-6) << target;
    EXPECT_LE(r.y + r.height + 12, 800 + 1e-6) << target;
  }
}

TEST_F(GridZoom, WithoutACurrentItemTheCentreKeepsItsPlaceInItsRow) {
  show(1000, 800, gridItems(300));
  grid->setScrollOffset(2000);
  grid->animateZoomToSize(150);
  const int64_t anchor = grid->zoomAnchorIndex;
  ASSERT_GE(anchor, 0);
  EXPECT_FALSE(grid->zoomAnchoredOnCurrent);
  // The fraction is measured in old row pitches: the centre is at content y 2400 and row 8 starts
  // at 12 + 8 × 292 = 2348, so it is 52 / 292, about 0.178. After the zoom the same share of the
  // new pitch, 162, must lie above the centre.
  const double fraction = grid->zoomAnchorFraction;
  queue->advance(0.5);
  const GridRect r = grid->cellRect(anchor); // its top is its row's top
  EXPECT_NEAR((400 - r.y) / grid->pitch(), fraction, 1e-9);
}

TEST_F(GridZoom, RetargetStartsFromTheCellsOnScreen) {
  show(1000, 800, gridItems(30));
  grid->animateZoomToSize(100);
  queue->advance(0.1);
  std::vector<nui::Rect> drawn;
  // Taken before the new target is set, because that call replaces the start rectangles and resets
  // the progress. Without this handover the cells would jump on screen.
  for (int64_t i = 0; i < 30; i++) drawn.push_back(pmg::zoomCellRect(*grid, i));
  grid->animateZoomToSize(500);
  EXPECT_EQ(grid->zoomProgress, 0);
  for (size_t i = 0; i < 30; i++) {
    EXPECT_FLOAT_EQ(grid->zoomStartRects[i].x, drawn[i].x);
    EXPECT_FLOAT_EQ(grid->zoomStartRects[i].y, drawn[i].y);
    EXPECT_FLOAT_EQ(grid->zoomStartRects[i].w, drawn[i].w);
  }
  queue->advance(0.4);
  EXPECT_EQ(grid->cellSize, 500);
  EXPECT_EQ(delegate.only("size"), Log{"size 500"}) << "the first zoom never finished";
}

TEST_F(GridZoom, WheelScrollsOrZoomsAroundThePointer) {
  struct Case {
    double dy;
    bool precise;
    uint64_t modifiers;
    // A plain wheel step scrolls by 10 and a precise one by 1, against the sign of dy. With
    // Command or Alt the size is multiplied by exp(0.04 × dy), or exp(0.01 × dy) if precise. A
    // factor of 1 marks the scrolling cases.
    double offsetChange, sizeFactor;
  } cases[] = {
      {3, false, 0, -30, 1},
      {3, true, 0, -3, 1},
      {-2, false, 0, 20, 1},
      {3, false, pmg::kFlagCommand, 0, std::exp(0.12)},
      {3, false, pmg::kFlagAlt, 0, std::exp(0.12)},
      {-5, true, pmg::kFlagCommand, 0, std::exp(-0.05)},
  };
  for (const auto& c : cases) {
    fresh();
    show(1000, 800, gridItems(90));
    grid->setScrollOffset(500);
    grid->scrollWheel({400, 300}, 0, c.dy, c.precise, c.modifiers);
    if (c.sizeFactor == 1) {
      EXPECT_DOUBLE_EQ(grid->scrollOffset(), 500 + c.offsetChange) << c.dy;
      // A single notice is expected, so setting the offset from code just above must not send one.
      EXPECT_EQ(delegate.only("offset"),
                Log{"offset " + pm::test::RecordingDelegate::num(grid->scrollOffset())});
      EXPECT_EQ(grid->scrollBarActivity, pmg::now()) << "the scroll bar shows";
    } else {
      EXPECT_NEAR(grid->cellSize, 280 * c.sizeFactor, 1e-9) << c.dy;
      // Unlike the animated zoom, this one takes effect and reports its size within the call.
      EXPECT_EQ(delegate.only("size").size(), 1u);
    }
  }
}

TEST_F(GridZoom, PointerZoomKeepsTheItemUnderThePointer) {
  show(1000, 800, gridItems(200));
  grid->setScrollOffset(900);
  const NUIPoint p{420, 333};
  double f0 = 0;
  // The hit test takes content y but frame x, so the scroll offset is added to y only. f0 receives
  // the position within the row.
  const int64_t before = grid->itemIndexAt(p.y + grid->scrollOffset(), p.x, f0);
  ASSERT_GE(before, 0);
  grid->scrollWheel(p, 0, -8, false, pmg::kFlagCommand); // smaller cells: more columns
  double f1 = 0;
  EXPECT_EQ(grid->itemIndexAt(p.y + grid->scrollOffset(), p.x, f1), before);
  EXPECT_NEAR(f1, f0, 1e-9) << "the same place within its row";
  // The factor exp(-0.32) gives cells of about 203, and floor(976 / 215) = 4 columns. The item has
  // thus moved to another row and the offset had to follow it.
  EXPECT_GT(grid->columns, 3);
}

TEST_F(GridZoom, PinchHasAFloorOfOneTwentieth) {
  show(1100, 800, gridItems(20), {}, 1024);
  grid->magnify(0.01, {100, 100});
  // 0.01 is raised to 0.05, giving 51.2. That is still above the minimum size of 50, so it is the
  // limit on the factor that shows here.
  EXPECT_NEAR(grid->cellSize, 1024 * 0.05, 1e-9);
  grid->magnify(NAN, {100, 100});
  EXPECT_NEAR(grid->cellSize, 1024 * 0.05, 1e-9) << "a factor that is not a number changes nothing";
  EXPECT_EQ(delegate.only("size").size(), 1u);
}

TEST_F(GridZoom, BulkCellRectanglesMatchTheGrid) {
  // A fixed seed makes every run check the same 40 layouts, so a failure can be repeated from the
  // round and index in its message.
  std::mt19937 rng(38);
  for (int round = 0; round < 40; round++) {
    std::vector<JWGridSection> sections;
    int total = 0;
    const int count = int(rng() % 6);
    for (int s = 0; s < count; s++) {
      const int n = int(rng() % 9) + 1;
      sections.push_back({"s" + std::to_string(s), n});
      total += n;
    }
    // No sections drawn means a plain list of 1 to 20 items, so the layout without headers is
    // covered as well.
    if (total == 0) total = int(rng() % 20) + 1;
    fresh();
    show(100 + double(rng() % 900), 600, gridItems(total), sections, 50 + double(rng() % 300));
    grid->setScrollOffset(double(rng() % 400));
    std::vector<nui::Rect> bulk(static_cast<size_t>(total));
    pmg::layoutCellRects(grid->layout, grid->cellSize, grid->scrollOffset(), bulk);
    for (int64_t i = 0; i < total; i++) {
      const GridRect r = grid->cellRect(i);
      // The bulk version stores floats while the grid computes doubles, hence the cast and the
      // comparison with float tolerance.
      ASSERT_FLOAT_EQ(bulk[size_t(i)].x, float(r.x)) << round << " " << i;
      ASSERT_FLOAT_EQ(bulk[size_t(i)].y, float(r.y)) << round << " " << i;
      ASSERT_FLOAT_EQ(bulk[size_t(i)].w, float(r.width));
    }
  }
}

TEST_F(GridZoom, TimerDoesNothingOnceTheGridIsGone) {
  show(1000, 800, gridItems(20));
  grid->animateZoomToSize(100);
  queue->advance(0.05);
  grid.reset();
  queue->advance(1); // under ASan a firing that reached the grid would be a use after free
  EXPECT_TRUE(delegate.only("size").empty());
  // The repeating timer must also end itself once its grid is gone, not merely skip the work.
  EXPECT_EQ(queue->delayedCount(), 0u);
}

} // namespace grid_zoom_test
