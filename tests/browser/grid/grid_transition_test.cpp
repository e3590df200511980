// SPDX-License-Identifier: GPL-3.0-or-later
// The grid animating when a new item list replaces the one on screen.
#include "browser/grid/grid_transition.h"

#include "tests/browser/grid/grid_fakes.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace grid_transition_test {

using pm::test::gridItem;

// Photos i<from> to i<to - 1>.
std::vector<JWGridItem> photos(int from, int to) {
  std::vector<JWGridItem> out;
  // The max keeps a reversed range at zero. Without it, a negative difference cast to size_t would
  // ask reserve for an enormous amount.
  out.reserve(size_t(std::max(0, to - from)));
  for (int n = from; n < to; n++) out.push_back(gridItem("i" + std::to_string(n)));
  return out;
}

std::string url(int n) {
  // The identifier is read off a built item, so these tests compare against whatever form gridItem
  // gives it instead of spelling it out.
  return gridItem("i" + std::to_string(n)).url;
}

std::vector<JWGridItem> without(std::vector<JWGridItem> items, std::vector<size_t> drop) {
  // Sorting through the reverse iterators puts the largest index first, so an erase never shifts
  // an index still to be dropped. For {1, 50}, item 50 goes first and 1 still names the same
  // photo. The indices must be distinct and within the list.
  std::sort(drop.rbegin(), drop.rend());
  for (size_t i : drop) items.erase(items.begin() + long(i));
  return items;
}

std::vector<JWGridItem> reversed(std::vector<JWGridItem> items) {
  std::reverse(items.begin(), items.end());
  return items;
}

class GridTransition : public pm::test::GridTest {};

// Each case replaces the same twelve photos, so the outcome depends on the next list alone. A list
// that shares no item with the old one does not animate, and neither does one that leaves every
// visible cell in place.
TEST_F(GridTransition, WhichNewListsAnimate) {
  std::vector<JWGridItem> grown = photos(0, 12);
  grown.insert(grown.begin() + 4, gridItem("i99"));
  struct Case {
    const char* what;
    std::vector<JWGridItem> next;
    bool animates;
  } cases[] = {
      {"a new order", reversed(photos(0, 12)), true},
      {"another folder", photos(100, 112), false},
      {"the identical list", photos(0, 12), false},
      {"one item more", grown, true},
      {"the first row only", photos(0, 3), false}, // nothing moved; what vanished was out of view
      {"an empty list", {}, false},
  };
  for (auto& c : cases) {
    // A new grid for each case keeps a transition started by the previous case from influencing
    // this one. It has no stage view of its own, so that is set again before the list is shown.
    grid = std::make_unique<PMNanoGridView>();
    grid->stageView = &driver->view();
    show(1000, 300, photos(0, 12)); // one row of three in view
    grid->setItems_sections(c.next, {});
    EXPECT_EQ(grid->transitionActive, c.animates) << c.what;
    // The timer must exist exactly when the transition is active. A timer left without a
    // transition would tick for nothing, and a transition without a timer would never advance.
    EXPECT_EQ(grid->transitionTimer != nullptr, c.animates) << c.what;
  }
}

// Follows one transition from its first frame through its middle to its end. Removing items 1 and
// 50 leaves 0, 2, 3, 4 at the front, which is why the cell at index 3 is compared with the old
// rectangle of index 4.
TEST_F(GridTransition, VanishedVisibleCellsFadeAndOthersGlide) {
  show(1000, 800, photos(0, 60)); // rows 0 to 2 of three in view
  // Both rectangles have to be taken before the list is replaced, because cellRect answers for the
  // current layout afterwards.
  const GridRect oldSecond = grid->cellRect(1), oldFifth = grid->cellRect(4);
  grid->setItems_sections(without(photos(0, 60), {1, 50}), {}); // 1 was in view, 50 far below
  ASSERT_TRUE(grid->transitionActive);
  // Only the removed cell that was in view is kept for fading. Item 50 is absent from the new list
  // too, but it gets no entry here.
  ASSERT_EQ(grid->transitionRemovedItems.size(), 1u);
  EXPECT_EQ(grid->transitionRemovedItems[0].url, url(1));
  EXPECT_EQ(pmg::removedItemOpacity(*grid), 1.0f);

  // Item 4 moved into index 3: it starts where it was and glides.
  pmg::TransitionCell start = pmg::transitionCellFor(*grid, 3);
  EXPECT_FLOAT_EQ(start.rect.x, float(oldFifth.x));
  EXPECT_FLOAT_EQ(start.rect.y, float(oldFifth.y));
  EXPECT_EQ(start.opacity, 1.0f);

  // Half of the 0.3 s has passed, and the ease-out gives 1 - 0.5³ = 0.875. The removed cell's
  // opacity is the remainder, 0.125, and a gliding cell has covered 87.5 % of its way.
  queue->advance(0.15);
  EXPECT_NEAR(grid->transitionProgress, 0.875, 1e-6);
  pmg::TransitionCell mid = pmg::transitionCellFor(*grid, 3);
  const GridRect now = grid->cellRect(3);
  EXPECT_NEAR(mid.rect.x, oldFifth.x + (now.x - oldFifth.x) * grid->transitionProgress, 1e-3);
  EXPECT_NEAR(mid.rect.y, oldFifth.y + (now.y - oldFifth.y) * grid->transitionProgress, 1e-3);
  EXPECT_NEAR(pmg::removedItemOpacity(*grid), 0.125, 1e-5);
  EXPECT_EQ(grid->transitionOldRects.find(url(1))->x, float(oldSecond.x)) << "kept for the fade";

  // Together with the first 0.15 s this makes 0.31 s, just past the end. The finish must clear the
  // old rectangles and removed items and leave no delayed call in the queue.
  queue->advance(0.16);
  EXPECT_FALSE(grid->transitionActive);
  EXPECT_EQ(grid->transitionTimer, nullptr);
  EXPECT_TRUE(grid->transitionOldRects.empty());
  EXPECT_TRUE(grid->transitionRemovedItems.empty());
  EXPECT_EQ(queue->delayedCount(), 0u);
}

// An item without an old rectangle has nowhere to glide from, so its opacity follows the progress
// from 0 upwards. Items that were already there stay fully opaque while they move aside.
TEST_F(GridTransition, NewItemsFadeIn) {
  show(1000, 800, photos(0, 6));
  std::vector<JWGridItem> grown = photos(0, 6);
  grown.insert(grown.begin(), gridItem("i42"));
  grid->setItems_sections(grown, {});
  ASSERT_TRUE(grid->transitionActive);
  EXPECT_EQ(pmg::transitionCellFor(*grid, 0).opacity, 0.0f);
  queue->advance(0.15);
  EXPECT_NEAR(pmg::transitionCellFor(*grid, 0).opacity, 0.875, 1e-5);
  EXPECT_EQ(pmg::transitionCellFor(*grid, 1).opacity, 1.0f);
}

// Zoom and transition both determine where cells are drawn, so starting a zoom finishes the
// transition first. The zoom then begins at the cells' final rectangles, not at the places they
// had reached in mid-flight.
TEST_F(GridTransition, AZoomEndsItAndStartsFromTheFinalRectangles) {
  show(1000, 800, photos(0, 12));
  grid->setItems_sections(reversed(photos(0, 12)), {});
  // At 0.05 s of 0.3 s the eased progress is about 0.42, so the cells are well away from both ends
  // when the zoom interrupts them.
  queue->advance(0.05);
  ASSERT_TRUE(grid->transitionActive);
  grid->animateZoomToSize(150);
  EXPECT_FALSE(grid->transitionActive);
  EXPECT_TRUE(grid->transitionOldRects.empty());
  for (int64_t i = 0; i < 12; i++) {
    EXPECT_FLOAT_EQ(grid->zoomStartRects[size_t(i)].x, float(grid->cellRect(i).x));
    EXPECT_FLOAT_EQ(grid->zoomStartRects[size_t(i)].y, float(grid->cellRect(i).y));
  }
}

// If the second list started from the layout rectangles of the first, cells would jump at the
// moment of replacement. The old rectangles must therefore come from the drawn positions, and time
// and progress start over.
TEST_F(GridTransition, ARelistMidFlightStartsFromWhereCellsAreDrawn) {
  show(1000, 800, photos(0, 12));
  grid->setItems_sections(reversed(photos(0, 12)), {});
  queue->advance(0.1);
  // After the reversal index 0 holds i11. Its drawn rectangle is copied before the next list
  // arrives, then looked up again under url(11), because its index changes.
  const nui::Rect drawn = pmg::transitionCellFor(*grid, 0).rect; // i11 on its way
  grid->setItems_sections(photos(0, 12), {});
  ASSERT_TRUE(grid->transitionActive);
  const nui::Rect from = *grid->transitionOldRects.find(url(11));
  EXPECT_NEAR(from.x, drawn.x, 1e-3);
  EXPECT_NEAR(from.y, drawn.y, 1e-3);
  EXPECT_EQ(grid->transitionStartTime, pmg::now());
  EXPECT_EQ(grid->transitionProgress, 0);
}

// Checks when recycledItemStorage hands out the vector of the replaced list for reuse: not during
// a transition, not for a much shorter list, and not twice.
TEST_F(GridTransition, AReplacedListNothingDrawsIsLentToTheNextList) {
  show(1000, 800, photos(0, 12));
  grid->setItems_sections(reversed(photos(0, 12)), {});
  ASSERT_TRUE(grid->transitionActive);
  // Capacity is checked instead of size, since a vector that had been lent and merely emptied
  // would also have size 0.
  EXPECT_EQ(grid->recycledItemStorage(12).capacity(), 0u) << "a running transition draws its old cells";

  queue->advance(0.31);
  ASSERT_FALSE(grid->transitionActive);
  struct Case {
    const char* what;
    size_t wanted;
    bool lends;
  } cases[] = {
      {"a list as long", 12, true}, {"a list half as long", 6, true}, {"a far shorter list", 5, false}};
  // Before the loop the grid shows the reversed list, so the first round has to set the forward
  // one. Setting the same order again would replace nothing that moves.
  bool forward = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid->setItems_sections(forward ? photos(0, 12) : reversed(photos(0, 12)), {}); // every cell moves
    // Flipped before the checks, so from here on forward describes the list that was just
    // replaced. In the first round it becomes false, and the lent storage must start with url(11),
    // the head of the reversed list.
    forward = !forward;
    queue->advance(0.31);
    ASSERT_FALSE(grid->transitionActive);
    EXPECT_TRUE(grid->transitionOldRects.empty());
    std::vector<JWGridItem> storage = grid->recycledItemStorage(c.wanted);
    // The kept list has 12 cells: a request for 6 still gets it, one for 5 does not. The lent
    // vector arrives with its old cells in it, so whoever fills it has to clear them.
    EXPECT_EQ(storage.size(), c.lends ? 12u : 0u) << "the replaced list's cells";
    if (c.lends) EXPECT_EQ(storage[0].url, url(forward ? 0 : 11));
    EXPECT_EQ(grid->recycledItemStorage(c.wanted).capacity(), 0u) << "lent once";
  }

  // A list that does not animate (another folder) is lent at once.
  grid->setItems_sections(photos(100, 112), {});
  ASSERT_FALSE(grid->transitionActive);
  std::vector<JWGridItem> storage = grid->recycledItemStorage(12);
  ASSERT_EQ(storage.size(), 12u);

  // Its cells cleared and filled again make a list like any other.
  const std::vector<JWGridItem> next = photos(0, 12);
  for (size_t i = 0; i < storage.size(); i++) {
    clearGridItemKeepingStorage(storage[i]);
    storage[i] = next[i];
  }
  // The storage is moved in, so the grid takes over the recycled vector. The lookups below prove
  // that the index was rebuilt for it: url(100) belonged to the list just replaced and must no
  // longer be found.
  grid->setItems_sections(std::move(storage), {});
  ASSERT_EQ(grid->items().size(), 12u);
  EXPECT_EQ(grid->items()[0].url, url(0));
  EXPECT_EQ(grid->indexOfURL(url(0)), 0);
  EXPECT_EQ(grid->indexOfURL(url(11)), 11);
  EXPECT_EQ(grid->indexOfURL(url(100)), -1);
}

// Where every cell of the grid is drawn now, by identifier.
std::map<std::string, nui::Rect> drawnRects(const PMNanoGridView& grid) {
  // Keyed by identifier because a reversal gives each photo another index. Reading through
  // transitionCellFor yields the positions during a running transition as well as the resting
  // ones.
  std::map<std::string, nui::Rect> out;
  for (int64_t i = 0; i < int64_t(grid.items_.size()); i++)
    out[grid.items_[size_t(i)].url] = pmg::transitionCellFor(grid, i).rect;
  return out;
}

// The tolerance of a thousandth absorbs the rounding of blended float coordinates. A NaN
// coordinate compares false and so counts as a difference.
bool sameRect(const nui::Rect& a, const nui::Rect& b) {
  return std::fabs(a.x - b.x) < 1e-3 && std::fabs(a.y - b.y) < 1e-3 && std::fabs(a.w - b.w) < 1e-3 &&
         std::fabs(a.h - b.h) < 1e-3;
}

// A cell glides if its old or its new rectangle is in the frame. All others are drawn at their
// final place at once and have no mover, which limits the animation work in a long list.
TEST_F(GridTransition, InAReversalOnlyTheCellsInViewAtEitherEndMove) {
  struct Case {
    const char* what;
    double scrollShare; // of the scrollable height
    std::vector<JWGridSection> sections;
  } cases[] = {
      {"at the top", 0, {}},
      {"a third down", 1.0 / 3, {}},
      {"at the end, in sections", 1, {{"a", 50}, {"b", 130}, {"c", 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(1000, 800, photos(0, 300), c.sections, 150);
    // The scrollable height is the content height less the 800 of the view. The max keeps the
    // offset from going negative if the content is shorter than the view.
    grid->setScrollOffset(c.scrollShare * std::max(0.0, grid->contentHeight - 800));
    // Must be recorded before the list is replaced, as these are the places from which the moving
    // cells have to start.
    const std::map<std::string, nui::Rect> before = drawnRects(*grid);
    // Sections are counts over consecutive items, so reversing the items requires reversing the
    // sections too. Each photo then stays in its own section.
    std::vector<JWGridSection> reversedSections(c.sections.rbegin(), c.sections.rend());
    grid->setItems_sections(reversed(photos(0, 300)), reversedSections);
    ASSERT_TRUE(grid->transitionActive);
    int moving = 0, standing = 0;
    for (int64_t i = 0; i < 300; i++) {
      const std::string& id = grid->items()[size_t(i)].url;
      const nui::Rect was = before.at(id), now = pmg::toFloatRect(grid->cellRect(i));
      const bool moves = pmg::inFrame(was, 800) || pmg::inFrame(now, 800);
      const pmg::TransitionCell cell = pmg::transitionCellFor(*grid, i);
      EXPECT_TRUE(sameRect(cell.rect, moves ? was : now))
          << id << (moves ? " starts where it was" : " stands");
      EXPECT_EQ(cell.opacity, 1.0f) << id;
      EXPECT_EQ(pmg::transitionMoverOf(*grid, i) != nullptr, moves) << id;
      (moves ? moving : standing)++;
    }
    // Both kinds of cell must occur, otherwise the loop above would have checked just one side of
    // its conditions.
    EXPECT_GT(moving, 0);
    EXPECT_GT(standing, 100) << "most of a long list jumps";
    queue->advance(0.31);
    ASSERT_FALSE(grid->transitionActive);
  }
}

TEST_F(GridTransition, AReversalEndsWhereTheReversedListStandsUnanimated) {
  const std::vector<JWGridSection> sections = {{"a", 70}, {"b", 230}};
  const std::vector<JWGridSection> reversedSections = {{"b", 230}, {"a", 70}};
  show(1000, 800, photos(0, 300), sections, 150);
  grid->setScrollOffset(900);
  grid->setItems_sections(reversed(photos(0, 300)), reversedSections);
  ASSERT_TRUE(grid->transitionActive);

  // This second grid receives the reversed list as its first one, so it has nothing to animate
  // from and shows the final layout directly.
  PMNanoGridView unanimated;
  unanimated.stageView = &driver->view();
  unanimated.setFrame({0, 0, 1000, 800});
  unanimated.setThumbnailSize(150);
  unanimated.setItems_sections(reversed(photos(0, 300)), reversedSections);
  // The offset is read from the animated grid after its list was replaced, so the two layouts are
  // compared at the same scroll position whatever the replacement did to it.
  unanimated.setScrollOffset(grid->scrollOffset());
  ASSERT_FALSE(unanimated.transitionActive);

  queue->advance(0.1);
  ASSERT_TRUE(grid->transitionActive);
  for (int64_t i = 0; i < 300; i++) {
    if (pmg::transitionMoverOf(*grid, i)) continue;
    EXPECT_TRUE(sameRect(pmg::transitionCellFor(*grid, i).rect, pmg::toFloatRect(unanimated.cellRect(i))))
        << "a cell that does not move stands at its final place from the first frame: " << i;
  }
  queue->advance(0.21);
  ASSERT_FALSE(grid->transitionActive);
  for (int64_t i = 0; i < 300; i++)
    EXPECT_TRUE(sameRect(pmg::transitionCellFor(*grid, i).rect, pmg::toFloatRect(unanimated.cellRect(i))))
        << i;
}

// Reversing back in mid-flight must pick up every cell at its drawn place, and the choice of
// movers must use those places too, not the resting positions of the interrupted transition.
TEST_F(GridTransition, AReversalDuringAReversalStartsEveryCellWhereItIsDrawn) {
  show(1000, 800, photos(0, 300), {}, 150);
  grid->setScrollOffset(1500);
  const std::map<std::string, nui::Rect> first = drawnRects(*grid);
  grid->setItems_sections(reversed(photos(0, 300)), {});
  queue->advance(0.05);
  ASSERT_TRUE(grid->transitionActive);
  // These bounds make sure that the interruption happens in mid-flight: 0.05 s of 0.3 s gives a
  // progress of about 0.42.
  ASSERT_GT(grid->transitionProgress, 0.2);
  ASSERT_LT(grid->transitionProgress, 0.9);
  const std::map<std::string, nui::Rect> midway = drawnRects(*grid);

  grid->setItems_sections(photos(0, 300), {}); // back, before the first one ended
  ASSERT_TRUE(grid->transitionActive);
  EXPECT_EQ(grid->transitionProgress, 0);
  int gliding = 0;
  for (int64_t i = 0; i < 300; i++) {
    const std::string& id = grid->items()[size_t(i)].url;
    // An old rectangle is recorded for every cell, including those that stand still out of view
    // and get no mover.
    EXPECT_TRUE(sameRect(*grid->transitionOldRects.find(id), midway.at(id))) << id;
    const nui::Rect now = pmg::toFloatRect(grid->cellRect(i));
    const bool moves = pmg::inFrame(midway.at(id), 800) || pmg::inFrame(now, 800);
    EXPECT_EQ(pmg::transitionMoverOf(*grid, i) != nullptr, moves) << id;
    EXPECT_TRUE(sameRect(pmg::transitionCellFor(*grid, i).rect, moves ? midway.at(id) : now)) << id;
    // A mover can already be where it has to end, so only cells with a real distance to cover are
    // counted.
    if (moves && !sameRect(midway.at(id), now)) gliding++;
  }
  EXPECT_GT(gliding, 0) << "cells on their way turn back from where they are";
  queue->advance(0.31);
  ASSERT_FALSE(grid->transitionActive);
  // The original order and an unchanged scroll offset must bring each cell back to the rectangle
  // it had before the first reversal.
  for (const auto& [id, rect] : drawnRects(*grid))
    EXPECT_TRUE(sameRect(rect, first.at(id))) << id << " is back where it started";
}

TEST(GridItemClearing, AClearedCellIsANewCellThatKeepsItsTextStorage) {
  // Each field is given a value different from its default, so a reset that is forgotten shows up
  // below. A field added to JWGridItem needs a value here and a comparison below, or its clearing
  // goes untested.
  JWGridItem cell;
  cell.typeLabel = "JPG";
  cell.typeColor = 7;
  cell.url = "image-/a/long/enough/path/to/leave/the/small/buffer.jpg";
  cell.path = "/a/long/enough/path/to/leave/the/small/buffer.jpg";
  cell.displayName = "buffer.jpg";
  cell.isFolder = cell.hasSettings = cell.isEdited = cell.isAlias = cell.isHDR = true;
  cell.publishedOnline = cell.secondaryMark = cell.sourceNotOnDevice = cell.alertMark = true;
  cell.onShadowedVolume = cell.previewOnly = cell.isShared = cell.ratingDisabled = true;
  cell.folderItemCount = 3;
  cell.editKinds = 5;
  cell.rating = 4;
  cell.aliasOrigin = "/origin.jpg";
  cell.labelColor = nvgRGBA(1, 2, 3, 4);
  cell.mediaKind = 2;
  cell.duration = 9;
  // Capacity and buffer address are noted before clearing. The long url lives on the heap, so an
  // unchanged address shows that the allocation was kept, not released and made anew.
  const size_t urlCapacity = cell.url.capacity();
  const char* urlBuffer = cell.url.data();

  clearGridItemKeepingStorage(cell);
  const JWGridItem fresh;
  EXPECT_EQ(cell.typeLabel, fresh.typeLabel);
  EXPECT_EQ(cell.typeColor, fresh.typeColor);
  EXPECT_EQ(cell.url, fresh.url);
  EXPECT_EQ(cell.path, fresh.path);
  EXPECT_EQ(cell.displayName, fresh.displayName);
  EXPECT_EQ(cell.isFolder, fresh.isFolder);
  EXPECT_EQ(cell.folderItemCount, fresh.folderItemCount);
  EXPECT_EQ(cell.hasSettings, fresh.hasSettings);
  EXPECT_EQ(cell.isEdited, fresh.isEdited);
  EXPECT_EQ(cell.editKinds, fresh.editKinds);
  EXPECT_EQ(cell.rating, fresh.rating);
  EXPECT_EQ(cell.isAlias, fresh.isAlias);
  EXPECT_EQ(cell.aliasOrigin, fresh.aliasOrigin);
  EXPECT_EQ(cell.isHDR, fresh.isHDR);
  EXPECT_EQ(cell.publishedOnline, fresh.publishedOnline);
  EXPECT_EQ(cell.secondaryMark, fresh.secondaryMark);
  EXPECT_EQ(cell.sourceNotOnDevice, fresh.sourceNotOnDevice);
  EXPECT_EQ(cell.alertMark, fresh.alertMark);
  EXPECT_EQ(cell.onShadowedVolume, fresh.onShadowedVolume);
  EXPECT_EQ(cell.previewOnly, fresh.previewOnly);
  EXPECT_EQ(cell.isShared, fresh.isShared);
  // Only the presence of a colour is compared, since NVGcolor is a plain C struct without an
  // equality operator.
  EXPECT_EQ(cell.labelColor.has_value(), fresh.labelColor.has_value());
  EXPECT_EQ(cell.ratingDisabled, fresh.ratingDisabled);
  EXPECT_EQ(cell.mediaKind, fresh.mediaKind);
  EXPECT_EQ(cell.duration, fresh.duration);
  EXPECT_EQ(cell.url.capacity(), urlCapacity);
  EXPECT_EQ(cell.url.data(), urlBuffer) << "the text is filled again in place";
}

TEST_F(GridTransition, RectanglesInListOrderAreTheCellRectangles) {
  struct Case {
    const char* what;
    int count;
    std::vector<JWGridSection> sections;
  } cases[] = {
      {"no sections", 40, {}},
      {"sections of uneven rows", 40, {{"a", 1}, {"b", 7}, {"c", 3}, {"d", 29}}},
      {"one section", 10, {{"only", 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(1000, 800, photos(0, c.count), c.sections, 150);
    grid->setScrollOffset(120);
    // This is the walk's state, handed from call to call so that cellRectInOrder can continue from
    // the previous cell. These are the values to start a walk with.
    int64_t section = 0, row = -1, headers = 0;
    for (int64_t i = 0; i < c.count; i++) {
      const GridRect walked = grid->cellRectInOrder(i, section, row, headers);
      const GridRect searched = grid->cellRect(i);
      // Compared exactly, without a tolerance: the walk must give the same numbers as the search,
      // so that either can be used for a cell.
      EXPECT_EQ(walked.x, searched.x) << i;
      EXPECT_EQ(walked.y, searched.y) << i;
      EXPECT_EQ(walked.width, searched.width) << i;
    }
    // Asked out of order, it finds its place again.
    section = int64_t(c.sections.size());
    const GridRect again = grid->cellRectInOrder(0, section, row, headers);
    EXPECT_EQ(again.y, grid->cellRect(0).y);
  }
}

TEST(GridTransitionMath, EasingAndBlending) {
  // The curve is 1 - (1 - t)³ with t clamped to 0..1, so times before the start or after the end
  // give exactly 0 and 1.
  struct Case {
    double t, eased;
  } cases[] = {{-1, 0}, {0, 0}, {0.5, 0.875}, {1, 1}, {2, 1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(pmg::easeOutCubic(c.t), c.eased) << c.t;
  // The expected value repeats the division because 1.15 - 1 is not exactly 0.15 in binary. A NaN
  // time counts as no progress, which keeps NaN out of the rectangles.
  EXPECT_EQ(pmg::animationFraction(1, 1.15, 0.3), (1.15 - 1) / 0.3);
  EXPECT_EQ(pmg::animationFraction(1, NAN, 0.3), 0);
  // A quarter of the way: x = 0 + 100 × 0.25 = 25, y = 10 + 100 × 0.25 = 35 and width = 20 + 20 ×
  // 0.25 = 25.
  nui::Rect r = pmg::lerpRect({0, 10, 20, 20}, {100, 110, 40, 40}, 0.25);
  EXPECT_FLOAT_EQ(r.x, 25);
  EXPECT_FLOAT_EQ(r.y, 35);
  EXPECT_FLOAT_EQ(r.w, 25);
}

TEST(GridOldRectsLookup, AskingInListOrderFindsWhatTheIndexFinds) {
  // The neighbour shortcut must answer as the index does, whatever order the names come in.
  GridOldRects old;
  old.items = pm::test::gridItems(8);
  // Rectangles run parallel to the items, entry i belonging to item i. Each has its own x and y,
  // so no two entries are alike.
  for (size_t i = 0; i < old.items.size(); i++) old.rects.push_back({float(i), float(10 * i), 1, 1});
  old.index.build(&old.items);
  const std::vector<std::vector<std::string>> orders = {
      {"i0", "i1", "i2", "i3", "i4", "i5", "i6", "i7"}, // unchanged
      {"i7", "i6", "i5", "i4", "i3", "i2", "i1", "i0"}, // reversed
      {"i0", "new", "i1", "i2", "i5", "i6", "i7"},      // one added, two removed
      {"i3", "i0", "i6", "i1", "gone", "i7", "i2"},     // shuffled
  };
  for (const auto& order : orders) {
    // The hint starts at -1, when no neighbour is known yet, and the same variable serves the
    // whole order. Names missing from the old list, such as "new" and "gone", must not spoil the
    // lookups after them.
    int64_t hint = -1;
    for (const std::string& name : order) {
      const std::string url = pm::test::gridItem(name).url;
      EXPECT_EQ(old.findNear(url, hint), old.find(url)) << name;
    }
  }
}

} // namespace grid_transition_test
