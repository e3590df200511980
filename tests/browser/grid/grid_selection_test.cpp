// SPDX-License-Identifier: GPL-3.0-or-later
// The current item, range and toggle selection, arrow moves, select-all, scrolling and
// type-to-select, with what the delegate is told.
#include "tests/browser/grid/grid_fakes.h"

#include <cmath>

namespace {

using pm::test::gridItem;
using pm::test::gridItems;
using Log = std::vector<std::string>;

// Tests call the grid's methods directly, then compare its state with the delegate's log, whose
// entries are an operation name and its argument, such as "offset 100.3". Timed behaviour moves
// only when queue->advance is called.
class GridSelection : public pm::test::GridTest {};

// Builds the identifier of photo i as gridItems makes it; folders come first in the list and start
// with "folder-" instead.
std::string url(int i) {
  return "image-/p/i" + std::to_string(i);
}

TEST_F(GridSelection, EdgeCases) {
  struct Case {
    const char* name;
    int items;
    int folders;
    int current; // -1: none
    std::function<void(PMNanoGridView&)> act;
    // The current item need not be selected: control on item 2 twice, starting from item 0, leaves
    // 2 current while only 0 is selected.
    std::string wantCurrent;
    std::string wantSelected; // sorted, comma-joined selectedURLs
    // The whole log in order, so an empty list means the delegate must be told nothing.
    Log wantLog;
  } cases[] = {
      {"right on the last wraps to the first",
       4,
       0,
       3,
       [](PMNanoGridView& g) { g.moveSelectionBy(1, 0); },
       url(0),
       url(0),
       {"current " + url(0)}},
      {"left on the first wraps to the last",
       4,
       0,
       0,
       [](PMNanoGridView& g) { g.moveSelectionBy(-1, 0); },
       url(3),
       url(3),
       {"current " + url(3)}},
      {"down from column 2 into a short last row",
       4,
       0,
       2,
       [](PMNanoGridView& g) { g.moveSelectionBy(0, 1); },
       url(3),
       url(3),
       {"current " + url(3)}},
      {"down on the last row does nothing",
       4,
       0,
       3,
       [](PMNanoGridView& g) { g.moveSelectionBy(0, 1); },
       url(3),
       url(3),
       {}},
      {"up on the first row does nothing",
       4,
       0,
       1,
       [](PMNanoGridView& g) { g.moveSelectionBy(0, -1); },
       url(1),
       url(1),
       {}},
      {"an arrow without a current item selects the first",
       4,
       0,
       -1,
       [](PMNanoGridView& g) { g.moveSelectionBy(0, 1); },
       url(0),
       url(0),
       {"current " + url(0)}},
      {"shift from 7 to 3 takes folders too",
       9,
       4,
       7,
       [](PMNanoGridView& g) { g.extendSelectionToIndex(3); },
       url(7),
       "folder-/p/i3," + url(4) + "," + url(5) + "," + url(6) + "," + url(7),
       {"multi folder-/p/i3," + url(4) + "," + url(5) + "," + url(6) + "," + url(7)}},
      {"control on the only selected item keeps it",
       4,
       0,
       2,
       [](PMNanoGridView& g) { g.toggleSelectionAtIndex(2); },
       url(2),
       url(2),
       {"current " + url(2), "multi " + url(2)}},
      {"control adds, a second control removes",
       4,
       0,
       0,
       [](PMNanoGridView& g) { g.toggleSelectionAtIndex(2), g.toggleSelectionAtIndex(2); },
       url(2),
       url(0),
       {"current " + url(2), "multi " + url(0) + "," + url(2), "multi " + url(0)}},
      {"select-all over folders only", 3, 3, -1, [](PMNanoGridView& g) { g.selectAll(); }, "", "", {}},
      {"select-all makes the first photo current",
       5,
       2,
       0,
       [](PMNanoGridView& g) { g.selectAll(); },
       url(2),
       url(2) + "," + url(3) + "," + url(4),
       {"current " + url(2), "multi " + url(2) + "," + url(3) + "," + url(4)}},
      {"an unknown identifier clears the current item quietly",
       4,
       0,
       1,
       [](PMNanoGridView& g) { g.setSelectedURL("image-/nowhere"); },
       "",
       "",
       {}},
      {"chosen items become the selection, the ones not shown left out",
       5,
       0,
       0,
       [](PMNanoGridView& g) { g.selectURLs({url(3), url(1), "image-/nowhere"}, url(3)); },
       url(3),
       url(1) + "," + url(3),
       {"multi " + url(1) + "," + url(3)}},
      {"one chosen item is the current item alone",
       4,
       0,
       0,
       [](PMNanoGridView& g) { g.selectURLs({url(2)}, url(2)); },
       url(2),
       url(2),
       {"multi " + url(2)}},
      {"a plain click collapses a multi-selection",
       4,
       0,
       0,
       [](PMNanoGridView& g) { g.extendSelectionToIndex(2), g.selectItemAtIndex(3, true); },
       url(3),
       url(3),
       {"multi " + url(0) + "," + url(1) + "," + url(2), "multi " + url(0), "current " + url(3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new grid for each case keeps the selection and the range's starting point from carrying
    // over to the next.
    grid = std::make_unique<PMNanoGridView>();
    grid->stageView = &driver->view();
    std::vector<JWGridItem> items = gridItems(c.items, c.folders);
    // 1000 points give three columns, which the up and down cases count on. At 2000 points high
    // even nine items fit, so no scroll entries get into the log.
    show(1000, 2000, items);
    if (c.current >= 0) grid->setSelectedURL(items[size_t(c.current)].url);
    // Drops whatever the set-up reported, so the log holds only what the action causes.
    delegate.log.clear();
    c.act(*grid);
    EXPECT_EQ(grid->selectedURL(), c.wantCurrent);
    EXPECT_EQ(pm::test::RecordingDelegate::joined(grid->selectedURLs()), c.wantSelected);
    EXPECT_EQ(delegate.log, c.wantLog);
  }
}

TEST_F(GridSelection, ShortJumpsAndTheEasedScroll) {
  show(1000, 300, gridItems(30));
  grid->setScrollOffset(100);
  grid->animateScrollTo(100.005);
  // The log has not been cleared since setScrollOffset(100), so this also shows that setting the
  // offset directly is not reported.
  EXPECT_TRUE(delegate.log.empty()) << "under 0.01: nothing";
  grid->animateScrollTo(100.3);
  EXPECT_EQ(delegate.log, (Log{"offset 100.3"})) << "under 0.5: a jump";
  EXPECT_EQ(grid->scrollTimer, nullptr);

  grid->setScrollOffset(0);
  delegate.log.clear();
  grid->animateScrollTo(1000);
  ASSERT_NE(grid->scrollTimer, nullptr);
  // Half of a 0.15 s scroll with a cubic ease-out: 1 - 0.5³ = 0.875 of 1000 points.
  queue->advance(0.075);
  EXPECT_NEAR(grid->scrollOffset(), 875, 1e-3) << "87.5 % of the way at half the time";
  queue->advance(0.1);
  EXPECT_EQ(grid->scrollOffset(), 1000);
  EXPECT_EQ(grid->scrollTimer, nullptr) << "the animation ended itself";
  EXPECT_EQ(delegate.log.back(), "offset 1000");
  // The count must stay the same from here on, or a tick is still running after the end.
  const size_t ticks = delegate.log.size();
  queue->advance(0.1);
  EXPECT_EQ(delegate.log.size(), ticks);

  grid->animateScrollTo(10000);
  EXPECT_EQ(grid->scrollTo, grid->contentHeight - 300) << "the target is clamped";
  // Leaves the scroll partly done, so the new list has a running animation to stop.
  queue->advance(0.05);
  grid->setItems_sections(gridItems(30), {});
  EXPECT_EQ(grid->scrollTimer, nullptr) << "a new list stops the scroll";
}

TEST_F(GridSelection, KeepsTheCurrentItemInView) {
  // 3 columns, pitch 292, sections of 6 and 24: a header above each first row.
  show(1000, 500, gridItems(30), {{"a", 6}, {"b", 24}});
  grid->setSelectedURL(url(12)); // section b, row 2 of b: global row 4
  // Two headers of 30, four rows of 292 and the top margin of 12 give 1240. The cell is 280 high,
  // so bringing its bottom into the 500-point view with 12 to spare scrolls to 1032.
  const double y = 2 * 30 + 4 * 292 + 12;
  EXPECT_EQ(grid->scrollOffset(), y + 280 - 500 + 12);
  EXPECT_TRUE(delegate.only("current").empty()) << "setSelectedURL tells the delegate nothing";
  EXPECT_EQ(delegate.only("offset").size(), 1u);
  grid->setSelectedURL(url(6)); // the first row of section b: its header comes into view too
  // The header of section b starts at 12 + 30 + 2 × 292 = 626, and 12 points of margin above it
  // give 614.
  EXPECT_EQ(grid->scrollOffset(), 12 + 2 * 292 + 30 - 12);
  grid->setSuppressesAutoScroll(true);
  // Item 29 is in global row 9, far below the view, so without the suppression this would scroll.
  grid->setSelectedURL(url(29));
  EXPECT_EQ(grid->scrollOffset(), 12 + 2 * 292 + 30 - 12) << "suppressed";
}

// Keys handled late (behind a slow frame) make one search when they were typed within a second
// of each other by their own times, and two when they were not, whenever they are handled.
TEST_F(GridSelection, TypeToSelectGoesByTheKeysOwnTimes) {
  std::vector<JWGridItem> items = {gridItem("developed"), gridItem("rated"), gridItem("zebra")};
  show(1000, 600, items);
  EXPECT_TRUE(grid->typeSelect(u"r", 50000));
  queue->advance(1.5); // the UI thread was busy
  // The keys' own times are 120 ms apart, so the 1.5 s that passed on the queue's clock must not
  // split the search.
  grid->typeSelect(u"a", 50120);
  EXPECT_EQ(grid->typeSelectBuffer, u"ra");
  grid->typeSelect(u"d", 50300);
  // A new search for 'd' would have gone to "developed".
  EXPECT_EQ(grid->selectedURL(), "image-/p/rated") << "'d' belongs to the search, not a new one";
  // Typed apart, handled at once: a new search.
  grid->typeSelect(u"z", 51400);
  EXPECT_EQ(grid->selectedURL(), "image-/p/zebra");
  EXPECT_EQ(grid->typeSelectBuffer, u"z");
  // Across the clock's wrap-around.
  grid->resetTypeSelect();
  grid->typeSelect(u"r", 0xFFFFFF00u);
  // The unsigned difference across the wrap is 0x110, or 272 ms, well within a second.
  grid->typeSelect(u"a", 0x00000010u);
  EXPECT_EQ(grid->typeSelectBuffer, u"ra");
}

TEST_F(GridSelection, AListRefreshedWhileTypingKeepsTheSearchThatStillHasItsPhoto) {
  const std::vector<JWGridItem> items = {gridItem("developed"), gridItem("rated"), gridItem("tree")};
  show(1000, 600, items);
  grid->typeSelect(u"r", 50000);
  grid->typeSelect(u"a", 50040);
  grid->setItems_sections(items, {}); // a sidecar or a rename landed: the same folder listed again
  grid->typeSelect(u"t", 50080);
  // A search begun anew with 't' would have selected "tree".
  EXPECT_EQ(grid->selectedURL(), "image-/p/rated") << "'t' went to a new search";
  EXPECT_EQ(grid->typeSelectBuffer, u"rat");
  // A list without the photo the search reached ends the search.
  grid->setItems_sections({gridItem("developed"), gridItem("tree")}, {});
  EXPECT_TRUE(grid->typeSelectBuffer.empty());
}

TEST_F(GridSelection, TypeToSelect) {
  std::vector<JWGridItem> items = {gridItem("Bird"), gridItem("Boat"), gridItem("Cat"),
                                   gridItem("\xC3\x89tude")};
  show(1000, 600, items);
  // No key time is passed in this test, so the pauses come from queue->advance.
  EXPECT_TRUE(grid->typeSelect(u"b"));
  EXPECT_EQ(grid->selectedURL(), "image-/p/Bird");
  queue->advance(0.2);
  grid->typeSelect(u"B");
  // A repeated letter steps to the next match instead of searching for "bb", and case does not
  // matter.
  EXPECT_EQ(grid->selectedURL(), "image-/p/Boat") << "the same letter again steps on";
  queue->advance(1.0);
  EXPECT_FALSE(grid->isTypeSelectActive());
  grid->typeSelect(u"c");
  EXPECT_EQ(grid->selectedURL(), "image-/p/Cat") << "after a pause a new search";
  queue->advance(1.0);
  // From "Cat" the search wraps round to "Bird"; the 'o' typed next narrows it to "Boat".
  grid->typeSelect(u"b");
  grid->typeSelect(u"o");
  EXPECT_EQ(grid->selectedURL(), "image-/p/Boat");
  EXPECT_EQ(grid->typeSelectBuffer, u"bo");
  grid->typeSelect(u"x");
  EXPECT_EQ(grid->selectedURL(), "image-/p/Boat") << "no match: nothing changes";
  EXPECT_EQ(grid->typeSelectBuffer, u"bo") << "a failed key does not grow the buffer";
  queue->advance(1.0);
  grid->typeSelect(u"\u00e9"); // é matches É through the full case mapping
  EXPECT_EQ(grid->selectedURL(), "image-/p/\xC3\x89tude");
  // An empty prefix finds nothing rather than matching the first item.
  EXPECT_EQ(grid->findItemByNamePrefix(u"", 0), -1);
  // The second "Bird" is the stop made by 'b' before 'o' followed; the failed 'x' leaves no entry.
  EXPECT_EQ(delegate.only("current"),
            (Log{"current image-/p/Bird", "current image-/p/Boat", "current image-/p/Cat",
                 "current image-/p/Bird", "current image-/p/Boat", "current image-/p/\xC3\x89tude"}));
}

TEST_F(GridSelection, PagesHomeAndEnd) {
  show(1000, 600, gridItems(60)); // 20 rows of 292
  grid->setSelectedURL(url(0));
  delegate.log.clear();
  // 308 points hold one whole row of 292, so the selection moves by three columns, from 0 to 3.
  grid->pageBy(1, true); // the page is 600 - 292 = 308 points: one row
  EXPECT_EQ(grid->selectedURL(), url(3));
  EXPECT_EQ(grid->scrollOffset(), 0) << "the move itself does not jump";
  queue->advance(0.2);
  const GridRect r = grid->cellRect(3);
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.y + r.height, 600);
  grid->scrollToEnd(true);
  EXPECT_EQ(grid->selectedURL(), url(59));
  queue->advance(0.2);
  EXPECT_EQ(grid->scrollOffset(), grid->contentHeight - 600);
  // With false the view scrolls but the selection stays on the last item.
  grid->scrollToStart(false);
  queue->advance(0.2);
  EXPECT_EQ(grid->scrollOffset(), 0);
  EXPECT_EQ(grid->selectedURL(), url(59));
}

// Page Down pressed again while the first page still scrolls goes one more page from where the
// scroll is heading, not from where it has got to.
TEST_F(GridSelection, QuickPagesAddUp) {
  show(1000, 600, gridItems(60)); // pages of 308 points
  // The clock stands still between the calls, so the later three arrive while the first scroll is
  // at its start; counting from the offset reached so far would end at 308, not 1232.
  for (int i = 0; i < 4; ++i) grid->pageBy(1, false);
  queue->advance(0.2);
  EXPECT_DOUBLE_EQ(grid->scrollOffset(), 4 * 308.0);
  // Pages back also add up from the target: 1232 - 2 × 308 = 616.
  grid->pageBy(-1, false);
  grid->pageBy(-1, false);
  queue->advance(0.2);
  EXPECT_DOUBLE_EQ(grid->scrollOffset(), 2 * 308.0);
}

} // namespace
