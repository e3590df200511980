// SPDX-License-Identifier: GPL-3.0-or-later
// The animated zoom, the zoom around the pointer for pinches and the wheel, and wheel scrolling.
#include "browser/grid/grid_zoom.h"

#include "grid_parts_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using grid_parts_test::Harness;
using grid_parts_test::photos;

TEST(GridZoom, TargetSizes) {
  struct Case {
    float frameWidth;
    double asked, target;
  } cases[] = {{1000, 30, 50}, {1200, 2000, 1024}, {300, 2000, 276}, {1000, NAN, 50}, {1000, 400, 400}};
  for (const auto& c : cases) {
    Harness h({0, 0, c.frameWidth, 800});
    h.grid->setItems_sections(photos(0, 40), {});
    h.grid->setThumbnailSize(100);
    h.grid->animateZoomToSize(c.asked);
    EXPECT_TRUE(h.grid->isZooming()) << c.asked;
    EXPECT_EQ(h.grid->zoomToSize, c.target) << c.asked << " on " << c.frameWidth;
    EXPECT_EQ(h.grid->currentThumbnailSize(), c.target);
  }
  EXPECT_EQ(pmg::maximumThumbnailSizeFor(20), 1024) << "a frame not laid out yet";
  EXPECT_EQ(pmg::maximumThumbnailSizeFor(60), 50);
}

TEST(GridZoom, NoZoomForTheSameSizeOrWithoutItems) {
  Harness h;
  h.grid->setItems_sections(photos(0, 40), {});
  h.grid->animateZoomToSize(280.005);
  EXPECT_FALSE(h.grid->isZooming()) << "within 0.01 of the current size";
  h.grid->animateZoomToSize(400);
  const double started = h.grid->zoomStartTime;
  h.advance(0.1);
  h.grid->animateZoomToSize(400);
  EXPECT_EQ(h.grid->zoomStartTime, started) << "the same target does not restart the animation";

  Harness empty;
  empty.grid->animateZoomToSize(400);
  EXPECT_FALSE(empty.grid->isZooming());
  EXPECT_EQ(empty.grid->thumbnailSize(), 400);
  EXPECT_EQ(empty.delegate.count("size"), 0u) << "no size notice without a zoom";
}

TEST(GridZoom, EasesOverAThirdOfASecondWithOneSizeNoticeAtTheEnd) {
  Harness h;
  h.grid->setItems_sections(photos(0, 60), {});
  h.grid->animateZoomToSize(200);
  const double from = h.grid->zoomFromSize;
  h.advance(0.15);
  EXPECT_NEAR(h.grid->zoomProgress, 0.875, 1e-9);
  EXPECT_NEAR(h.grid->cellSize, from + (200 - from) * 0.875, 1e-9);
  EXPECT_EQ(h.grid->columns, 3) << "the layout stays the old one while zooming";
  EXPECT_EQ(h.delegate.count("size"), 0u);
  h.advance(0.2);
  EXPECT_FALSE(h.grid->isZooming());
  EXPECT_FALSE(h.grid->zooming);
  EXPECT_EQ(h.grid->cellSize, 200);
  EXPECT_EQ(h.grid->thumbnailSize(), 200);
  EXPECT_EQ(h.grid->columns, 4) << "floor(976 / 212)";
  ASSERT_EQ(h.delegate.sizes, std::vector<double>{200});
  ASSERT_GE(h.delegate.calls.size(), 2u);
  EXPECT_EQ(h.delegate.calls[h.delegate.calls.size() - 2], "size");
  EXPECT_EQ(h.delegate.calls.back(), "offset");
  EXPECT_EQ(h.pendingCount(), 0u) << "the timer stopped";
}

TEST(GridZoom, CurrentRowEndsInView) {
  // From 3 columns of 280 to one of 700 and to 5 of 180, with the current item low in the frame.
  for (double target : {700.0, 180.0, 50.0}) {
    Harness h;
    h.grid->setItems_sections(photos(0, 90), {});
    h.grid->setScrollOffset(1000);
    h.grid->setSelectedURL(h.grid->items()[14].url); // row 4: content y 1180, in view
    const double before = h.grid->scrollOffset();
    h.grid->animateZoomToSize(target);
    EXPECT_TRUE(h.grid->zoomAnchoredOnCurrent);
    h.advance(0.5);
    GridRect r = h.grid->cellRect(14);
    EXPECT_GE(r.y, 12 - 1e-6) << target << " from offset " << before;
    EXPECT_LE(r.y + r.height + 12, 800 + 1e-6) << target;
  }
}

TEST(GridZoom, RetargetStartsFromTheCellsOnScreen) {
  Harness h;
  h.grid->setItems_sections(photos(0, 30), {});
  h.grid->animateZoomToSize(100);
  h.advance(0.1);
  std::vector<nui::Rect> drawn;
  for (int64_t i = 0; i < 30; i++) drawn.push_back(pmg::zoomCellRect(*h.grid, i));
  h.grid->animateZoomToSize(500);
  EXPECT_EQ(h.grid->zoomProgress, 0);
  for (int64_t i = 0; i < 30; i++) {
    EXPECT_FLOAT_EQ(h.grid->zoomStartRects[size_t(i)].x, drawn[size_t(i)].x);
    EXPECT_FLOAT_EQ(h.grid->zoomStartRects[size_t(i)].y, drawn[size_t(i)].y);
    EXPECT_FLOAT_EQ(h.grid->zoomStartRects[size_t(i)].w, drawn[size_t(i)].w);
  }
  h.advance(0.4);
  EXPECT_EQ(h.grid->cellSize, 500);
  EXPECT_EQ(h.delegate.sizes, std::vector<double>{500}) << "the first zoom never finished";
}

TEST(GridZoom, WheelScrollsOrZoomsAroundThePointer) {
  struct Case {
    double dy;
    bool precise;
    uint64_t modifiers;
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
    Harness h;
    h.grid->setItems_sections(photos(0, 90), {});
    h.grid->setScrollOffset(500);
    h.grid->scrollWheel({400, 300}, 0, c.dy, c.precise, c.modifiers);
    if (c.sizeFactor == 1) {
      EXPECT_DOUBLE_EQ(h.grid->scrollOffset(), 500 + c.offsetChange) << c.dy;
      EXPECT_EQ(h.delegate.offsets, std::vector<double>{h.grid->scrollOffset()});
      EXPECT_EQ(h.grid->scrollBarActivity, pmg::now()) << "the scroll bar shows";
    } else {
      EXPECT_NEAR(h.grid->cellSize, 280 * c.sizeFactor, 1e-9) << c.dy;
      EXPECT_EQ(h.delegate.sizes.size(), 1u);
    }
  }
}

TEST(GridZoom, PointerZoomKeepsTheItemUnderThePointer) {
  Harness h;
  h.grid->setItems_sections(photos(0, 200), {});
  h.grid->setScrollOffset(900);
  const NUIPoint p{420, 333};
  double f0 = 0;
  const int64_t before = h.grid->itemIndexAt(p.y + h.grid->scrollOffset(), p.x, f0);
  ASSERT_GE(before, 0);
  h.grid->scrollWheel(p, 0, -8, false, pmg::kFlagCommand); // smaller cells: more columns
  double f1 = 0;
  EXPECT_EQ(h.grid->itemIndexAt(p.y + h.grid->scrollOffset(), p.x, f1), before);
  EXPECT_NEAR(f1, f0, 1e-9) << "the same place within its row";
  EXPECT_GT(h.grid->columns, 3);
}

TEST(GridZoom, PinchHasAFloorOfOneTwentieth) {
  Harness h({0, 0, 1100, 800});
  h.grid->setItems_sections(photos(0, 20), {});
  h.grid->setThumbnailSize(1024);
  h.grid->magnify(0.01, {100, 100});
  EXPECT_NEAR(h.grid->cellSize, 1024 * 0.05, 1e-9);
  h.grid->magnify(NAN, {100, 100});
  EXPECT_NEAR(h.grid->cellSize, 1024 * 0.05, 1e-9) << "a factor that is not a number changes nothing";
  EXPECT_EQ(h.delegate.sizes.size(), 1u);
}

TEST(GridZoom, TimerDoesNothingOnceTheGridIsGone) {
  Harness h;
  h.grid->setItems_sections(photos(0, 20), {});
  h.grid->animateZoomToSize(100);
  h.advance(0.05);
  h.grid.reset();
  h.advance(1); // under ASan: a firing that reached the grid would be a use after free
  EXPECT_EQ(h.delegate.sizes.size(), 0u);
  EXPECT_EQ(h.pendingCount(), 0u);
}

} // namespace
