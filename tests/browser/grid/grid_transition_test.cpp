// SPDX-License-Identifier: GPL-3.0-or-later
// Layout transitions when a new item list replaces the one on screen.
#include "browser/grid/grid_transition.h"

#include "grid_parts_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using grid_parts_test::Harness;
using grid_parts_test::photo;
using grid_parts_test::photos;

std::vector<JWGridItem> without(std::vector<JWGridItem> items, std::vector<size_t> drop) {
  std::sort(drop.rbegin(), drop.rend());
  for (size_t i : drop) items.erase(items.begin() + long(i));
  return items;
}

TEST(GridTransition, WhichNewListsAnimate) {
  std::vector<JWGridItem> reversed = photos(0, 12);
  std::reverse(reversed.begin(), reversed.end());
  std::vector<JWGridItem> grown = photos(0, 12);
  grown.insert(grown.begin() + 4, photo(99));
  struct Case {
    const char* what;
    std::vector<JWGridItem> next;
    bool animates;
  } cases[] = {
      {"a new order", reversed, true},
      {"another folder", photos(100, 112), false},
      {"the identical list", photos(0, 12), false},
      {"one item more", grown, true},
      {"the first row only", photos(0, 6), false}, // nothing moved; what vanished was out of view
      {"an empty list", {}, false},
  };
  for (auto& c : cases) {
    Harness h({0, 0, 1000, 300}); // one row of three in view
    h.grid->setItems_sections(photos(0, 12), {});
    h.grid->setItems_sections(c.next, {});
    EXPECT_EQ(h.grid->transitionActive, c.animates) << c.what;
    EXPECT_EQ(h.grid->transitionTimer != nullptr, c.animates) << c.what;
  }
}

TEST(GridTransition, VanishedVisibleCellsFadeAndOthersGlide) {
  Harness h; // 1000 x 800: rows 0 to 2 of three in view
  h.grid->setItems_sections(photos(0, 60), {});
  const GridRect oldSecond = h.grid->cellRect(1), oldFifth = h.grid->cellRect(4);
  h.grid->setItems_sections(without(photos(0, 60), {1, 50}), {}); // 1 was in view, 50 far below
  ASSERT_TRUE(h.grid->transitionActive);
  ASSERT_EQ(h.grid->transitionRemovedItems.size(), 1u);
  EXPECT_EQ(h.grid->transitionRemovedItems[0].url, photo(1).url);
  EXPECT_EQ(pmg::removedItemOpacity(*h.grid), 1.0f);

  // Item 4 moved into index 3: it starts where it was and glides.
  pmg::TransitionCell start = pmg::transitionCellFor(*h.grid, 3);
  EXPECT_FLOAT_EQ(start.rect.x, float(oldFifth.x));
  EXPECT_FLOAT_EQ(start.rect.y, float(oldFifth.y));
  EXPECT_EQ(start.opacity, 1.0f);

  h.advance(0.15);
  EXPECT_NEAR(h.grid->transitionProgress, 0.875, 1e-9);
  pmg::TransitionCell mid = pmg::transitionCellFor(*h.grid, 3);
  const GridRect now = h.grid->cellRect(3);
  EXPECT_NEAR(mid.rect.x, oldFifth.x + (now.x - oldFifth.x) * 0.875, 1e-3);
  EXPECT_NEAR(mid.rect.y, oldFifth.y + (now.y - oldFifth.y) * 0.875, 1e-3);
  EXPECT_NEAR(pmg::removedItemOpacity(*h.grid), 0.125, 1e-6);
  EXPECT_EQ(h.grid->transitionOldRects.at(photo(1).url).x, float(oldSecond.x)) << "kept for the fade";

  h.advance(0.16);
  EXPECT_FALSE(h.grid->transitionActive);
  EXPECT_EQ(h.grid->transitionTimer, nullptr);
  EXPECT_TRUE(h.grid->transitionOldRects.empty());
  EXPECT_TRUE(h.grid->transitionRemovedItems.empty());
  EXPECT_EQ(h.pendingCount(), 0u);
}

TEST(GridTransition, NewItemsFadeIn) {
  Harness h;
  h.grid->setItems_sections(photos(0, 6), {});
  std::vector<JWGridItem> grown = photos(0, 6);
  grown.insert(grown.begin(), photo(42));
  h.grid->setItems_sections(grown, {});
  ASSERT_TRUE(h.grid->transitionActive);
  EXPECT_EQ(pmg::transitionCellFor(*h.grid, 0).opacity, 0.0f);
  h.advance(0.15);
  EXPECT_NEAR(pmg::transitionCellFor(*h.grid, 0).opacity, 0.875, 1e-6);
  EXPECT_EQ(pmg::transitionCellFor(*h.grid, 1).opacity, 1.0f);
}

TEST(GridTransition, AZoomEndsItAndStartsFromTheFinalRectangles) {
  Harness h;
  h.grid->setItems_sections(photos(0, 12), {});
  std::vector<JWGridItem> reversed = photos(0, 12);
  std::reverse(reversed.begin(), reversed.end());
  h.grid->setItems_sections(reversed, {});
  h.advance(0.05);
  ASSERT_TRUE(h.grid->transitionActive);
  h.grid->animateZoomToSize(150);
  EXPECT_FALSE(h.grid->transitionActive);
  EXPECT_TRUE(h.grid->transitionOldRects.empty());
  for (int64_t i = 0; i < 12; i++) {
    EXPECT_FLOAT_EQ(h.grid->zoomStartRects[size_t(i)].x, float(h.grid->cellRect(i).x));
    EXPECT_FLOAT_EQ(h.grid->zoomStartRects[size_t(i)].y, float(h.grid->cellRect(i).y));
  }
}

TEST(GridTransition, ARelistMidFlightStartsFromWhereCellsAreDrawn) {
  Harness h;
  h.grid->setItems_sections(photos(0, 12), {});
  std::vector<JWGridItem> reversed = photos(0, 12);
  std::reverse(reversed.begin(), reversed.end());
  h.grid->setItems_sections(reversed, {});
  h.advance(0.1);
  const nui::Rect drawn = pmg::transitionCellFor(*h.grid, 0).rect; // photo 11 on its way
  h.grid->setItems_sections(photos(0, 12), {});
  ASSERT_TRUE(h.grid->transitionActive);
  const nui::Rect from = h.grid->transitionOldRects.at(photo(11).url);
  EXPECT_NEAR(from.x, drawn.x, 1e-3);
  EXPECT_NEAR(from.y, drawn.y, 1e-3);
  EXPECT_NEAR(h.grid->transitionStartTime, 0.1, 1e-9);
}

TEST(GridTransition, EasingAndBlending) {
  struct Case {
    double t, eased;
  } cases[] = {{-1, 0}, {0, 0}, {0.5, 0.875}, {1, 1}, {2, 1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(pmg::easeOutCubic(c.t), c.eased) << c.t;
  EXPECT_EQ(pmg::animationFraction(1, 1.15, 0.3), (1.15 - 1) / 0.3);
  EXPECT_EQ(pmg::animationFraction(1, NAN, 0.3), 0);
  nui::Rect r = pmg::lerpRect({0, 10, 20, 20}, {100, 110, 40, 40}, 0.25);
  EXPECT_FLOAT_EQ(r.x, 25);
  EXPECT_FLOAT_EQ(r.y, 35);
  EXPECT_FLOAT_EQ(r.w, 25);
}

} // namespace
