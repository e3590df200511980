// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's keys, buttons, hover and drops as the window stage routes them from the headless
// driver: type-select, paging and opening keys, clicks and the deferred collapse of a
// multi-selection, file drags out, the hover rating strip, alias origins, the context menu, the
// scroll bar, and files dropped onto the grid.
#include "tests/browser/grid/grid_fakes.h"

#include "browser/grid/grid_decorations.h"
#include "nui/window_stage.h"

#include <cmath>

namespace grid_input_test {

using pm::test::gridItem;
using pm::test::gridItems;
using Log = std::vector<std::string>;

// Sends keys, mouse events and drops through the headless driver or the window stage to a grid,
// then compares the grid's state and the delegate's log with what is expected. The fixture puts a
// window stage between driver and grid, so events take the route through the window and points
// must be given in window coordinates. Delays such as the search timeout and the hover reveal pass
// when a test advances the queue's clock. Teardown has its own order, because the stage, the
// driver and a global drag slot refer to one another or to the fixture.
std::string url(int i) {
  return "image-/p/i" + std::to_string(i);
}

NUIKeyEvent key(uint16_t code, std::u16string text = {}, uint64_t flags = 0) {
  NUIKeyEvent e;
  e.keyCode = code;
  e.characters = e.charactersIgnoringModifiers = std::move(text);
  e.modifierFlags = flags;
  return e;
}
// Text is sent with key code 0, so the characters alone tell one typed key from another.
NUIKeyEvent typed(std::u16string text) {
  return key(0, std::move(text));
}

// A delegate whose context menu offers two actions.
struct MenuDelegate : pm::test::RecordingDelegate {
  std::vector<PMMenuItem> gridView_menuItemsForItem(JWGridSurface* grid, const JWGridItem& item) override {
    // Called for its log line; its empty list is dropped in favour of the two entries below.
    RecordingDelegate::gridView_menuItemsForItem(grid, item);
    PMMenuItem open, reveal;
    open.title = "Open";
    open.id = "open";
    reveal.title = "Show in Folder";
    reveal.id = "reveal";
    return {open, reveal};
  }
};

// The grid shown in the browser window stage that the headless driver draws and feeds input.
class GridInput : public pm::test::GridTest {
protected:
  std::unique_ptr<PMNanoWindowStage> stage;
  std::vector<std::vector<std::string>> dragged; // every call of the drag-out slot

  void SetUp() override {
    GridTest::SetUp();
    // The skip in the base SetUp ends that function alone. Without this check the lines below
    // would go on with a null queue and grid.
    if (IsSkipped()) return;
    stage = std::make_unique<PMNanoWindowStage>(nullptr, 220, 0);
    stage->setStageView(&driver->view());
    driver->setStage(stage.get());
    grid->setStage(stage.get());
    queue->pump();
    // A fatal failure in SetUp keeps the test body from running, so no test starts on a stage that
    // cannot draw.
    ASSERT_TRUE(driver->frame());
    // The slot is global and the closure holds this fixture, so TearDown has to empty it before
    // the fixture goes.
    pmg::dragOutHook() = [this](const std::vector<std::string>& paths) { dragged.push_back(paths); };
  }
  void TearDown() override {
    pmg::dragOutHook() = nullptr;
    // This replaces the base TearDown instead of calling it, because the driver has to go between
    // the grid and the stage. After a skip the pointers still null are simply reset again.
    grid.reset();
    driver.reset(); // releases the stage's textures while the stage lives
    stage.reset();
    queue.reset();
  }
  // The grid in the stage's grid rectangle with items, the delegate installed and the log cleared.
  void showOnStage(std::vector<JWGridItem> items, double size = 200) {
    // The grid takes exactly the rectangle the stage reserves for it, so that positions worked out
    // from its frame match the stage's routing.
    grid->setFrame(stage->gridRect());
    grid->setThumbnailSize(size);
    grid->setItems_sections(std::move(items), {});
    grid->setDelegate(&delegate);
    // The frame is drawn before the log is cleared, so calls made by the first drawing do not show
    // up in a test. A failure here leaves this helper alone; the calling test still goes on.
    ASSERT_TRUE(driver->frame());
    delegate.log.clear();
  }
  // Window coordinates of a grid point.
  NUIPoint window(double x, double y) const { return {grid->frame.x + x, grid->frame.y + y}; }
  // Where the drawing pass puts a cell's marks: the cell inset by 2 % of its width.
  GridRect marks(int64_t i) const {
    // A cell 200 wide is inset by 4 on each side, which leaves 192. The height loses the same 4
    // points, as the inset follows the width.
    const GridRect r = grid->cellRect(i);
    const double d = 0.02 * r.width;
    return {r.x + d, r.y + d, r.width - 2 * d, r.height - 2 * d};
  }
  NUIPoint centre(int64_t i) const {
    const GridRect r = grid->cellRect(i);
    return window(r.x + r.width / 2, r.y + r.height / 2);
  }
  void press(NUIPoint p, int64_t clicks = 1, uint64_t flags = 0) {
    driver->mouseDown(p.x, p.y, clicks, flags);
  }
  void release(NUIPoint p) { driver->mouseUp(p.x, p.y); }
  void click(NUIPoint p, int64_t clicks = 1, uint64_t flags = 0) { press(p, clicks, flags), release(p); }
  std::string selected() const { return pm::test::RecordingDelegate::joined(grid->selectedURLs()); }
  // Where the next cell after the last would be: the last row must not be full.
  NUIPoint emptySpace() const {
    const int64_t last = int64_t(grid->items().size()) - 1;
    // The point lies one pitch to the right of the last cell. If the last row were full, it would
    // fall beyond the last column, outside the cells' area.
    EXPECT_NE((last + 1) % grid->columns, 0) << "the last row is full";
    const GridRect r = grid->cellRect(last);
    return window(r.x + grid->pitch() + r.width / 2, r.y + r.height / 2);
  }
};

// ---------------------------------------------------------------- keys

TEST_F(GridInput, TypeSelectStartsWithALetterAndThenTakesDigits) {
  // The order matters: "a" finds ab.jpg, the first match in the list, and "a7" has to go on to
  // a7x.jpg. 7up.jpg would be selected if a digit were taken as a search of its own.
  std::vector<JWGridItem> items = {gridItem("b1.jpg"), gridItem("ab.jpg"), gridItem("a7x.jpg"),
                                   gridItem("7up.jpg")};
  showOnStage(items);
  const std::string ab = "image-/p/ab.jpg", a7x = "image-/p/a7x.jpg";

  EXPECT_FALSE(driver->keyDown(typed(u"7"))) << "a digit does not start a search";
  EXPECT_EQ(grid->selectedURL(), "");
  EXPECT_EQ(delegate.log, (Log{"key"})) << "the delegate had its chance";

  delegate.log.clear();
  EXPECT_TRUE(driver->keyDown(typed(u"a")));
  EXPECT_EQ(grid->selectedURL(), ab);
  queue->advance(0.5);
  EXPECT_TRUE(driver->keyDown(typed(u"7"))) << "a running search takes digits";
  EXPECT_EQ(grid->selectedURL(), a7x);
  EXPECT_EQ(delegate.only("current"), (Log{"current " + ab, "current " + a7x}));
  EXPECT_EQ(delegate.only("key"), (Log{"key"})) << "only the first letter reached the delegate";

  // The pause of 0.5 above kept the search alive and 1.01 ends it. The 7 is then a first character
  // again, so it is refused and the selection stays.
  queue->advance(1.01); // the search timed out
  delegate.log.clear();
  EXPECT_FALSE(driver->keyDown(typed(u"7")));
  EXPECT_EQ(grid->selectedURL(), a7x);
  EXPECT_EQ(delegate.log, (Log{"key"}));

  driver->keyDown(typed(u"a"));
  EXPECT_TRUE(grid->isTypeSelectActive());
  EXPECT_TRUE(driver->keyDown(key(125))) << "an arrow ends the search and moves";
  EXPECT_FALSE(grid->isTypeSelectActive());
}

TEST_F(GridInput, BackspaceEndsARunningSearchWithoutReachingTheDelegate) {
  showOnStage({gridItem("b1.jpg"), gridItem("be.jpg"), gridItem("c.jpg")});
  // The key carries the delete character, which does not count as typed text, so it cannot become
  // part of the search.
  const NUIKeyEvent backspace = key(51, u"\x7f");
  EXPECT_TRUE(driver->keyDown(typed(u"b")));
  queue->advance(0.3);
  EXPECT_TRUE(driver->keyDown(typed(u"e")));
  EXPECT_EQ(grid->selectedURL(), "image-/p/be.jpg");
  delegate.log.clear();
  // The limit runs from the last letter, not the first: b came at 0, e at 0.3 and Backspace at
  // 1.2, when the search is still active.
  queue->advance(0.9);
  EXPECT_TRUE(driver->keyDown(backspace)) << "the search's own key";
  EXPECT_FALSE(grid->isTypeSelectActive());
  EXPECT_EQ(delegate.only("key"), Log{}) << "the delegate never saw it";
  EXPECT_EQ(grid->selectedURL(), "image-/p/be.jpg");

  // With no search running (ended above, or timed out) Backspace is the delegate's.
  EXPECT_FALSE(driver->keyDown(backspace));
  EXPECT_EQ(delegate.only("key"), Log{"key"});
  driver->keyDown(typed(u"c"));
  queue->advance(1.01);
  // Drops the "key" line of the c, which the delegate was offered as the first letter of a search.
  delegate.log.clear();
  EXPECT_FALSE(driver->keyDown(key(51, u"\x7f", pmg::kFlagCommand)));
  EXPECT_EQ(delegate.only("key"), Log{"key"});
}

// Text counts as typed when no control or alt bit is set, when it holds no control character or
// function-key code, and when it has at most four UTF-16 units. That is enough for two characters
// beyond the first plane, which take two units each.
TEST_F(GridInput, TheTextAKeyTyped) {
  struct Case {
    const char* name;
    NUIKeyEvent event;
    std::u16string want;
  } cases[] = {
      {"a letter", typed(u"k"), u"k"},
      {"shift and caps lock keep text", key(0, u"K", pmg::kFlagShift | pmg::kFlagCapsLock), u"K"},
      {"control", key(0, u"k", pmg::kFlagCommand), u""},
      {"alt", key(0, u"k", pmg::kFlagAlt), u""},
      {"the second control bit", key(0, u"k", pmg::kFlagControlSecond), u""},
      {"a control character", key(36, u"\r"), u""},
      {"delete", typed(u"\x7f"), u""},
      {"a function-key code", key(115, u"\xF729"), u""},
      {"four units", typed(u"abcd"), u"abcd"},
      {"five units", typed(u"abcde"), u""},
      {"nothing", typed(u""), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PMNanoGridView::keyEventText(c.event), c.want);
  }
}

TEST_F(GridInput, ANewSearchNeedsALetter) {
  // Each refused character has an item whose name starts with it, so the refusals below come from
  // the rule for a first character and not from a lack of matches.
  std::vector<JWGridItem> items = {gridItem("émile.jpg"), gridItem("😀.jpg"), gridItem("_x.jpg")};
  showOnStage(items);
  EXPECT_FALSE(driver->keyDown(typed(u"_")));
  EXPECT_FALSE(driver->keyDown(typed(u"😀"))) << "a symbol beyond the first plane is no letter";
  // The typed capital finds a name in small letters, so case is ignored beyond ASCII as well.
  EXPECT_TRUE(driver->keyDown(typed(u"É"))) << "letters beyond ASCII start a search";
  EXPECT_EQ(grid->selectedURL(), "image-/p/émile.jpg");
}

TEST_F(GridInput, HomeAndEndMoveTheSelection) {
  showOnStage(gridItems(40, 1)); // a folder first, then photos
  EXPECT_TRUE(driver->keyDown(key(124)));
  EXPECT_TRUE(driver->keyDown(key(124)));
  EXPECT_TRUE(driver->keyDown(key(119)));
  EXPECT_EQ(grid->selectedURL(), url(39)) << "End selects the last item";
  // The arrows above had set a current item near the start. If End changed the selection without
  // moving the arrows' starting point, this key would land there and not on 38.
  EXPECT_TRUE(driver->keyDown(key(123)));
  EXPECT_EQ(grid->selectedURL(), url(38)) << "the next arrow goes on from the last item";
  EXPECT_TRUE(driver->keyDown(key(115)));
  EXPECT_EQ(grid->selectedURL(), "folder-/p/i0") << "Home selects the first item";
  EXPECT_TRUE(driver->keyDown(key(124)));
  EXPECT_EQ(grid->selectedURL(), url(1));
}

TEST_F(GridInput, PagingOpeningAndArrowKeys) {
  showOnStage(gridItems(40, 1)); // a folder first, then photos
  // Read from the grid, so the expected indices do not depend on the window's width. With a single
  // column, right and down would reach the same item and prove nothing.
  const int64_t columns = grid->columns;
  ASSERT_GE(columns, 2);

  // Refused keys return false and leave the selection alone, so the window can use them for
  // something else.
  EXPECT_FALSE(driver->keyDown(key(115, {}, pmg::kFlagCommand))) << "Control+Home is not the grid's";
  EXPECT_EQ(grid->selectedURL(), "");
  EXPECT_FALSE(driver->keyDown(key(121, {}, pmg::kFlagAlt)));

  EXPECT_TRUE(driver->keyDown(key(36))) << "Return without a current item is still handled";
  EXPECT_EQ(delegate.only("open"), Log{});

  EXPECT_TRUE(driver->keyDown(key(115, {}, pmg::kFlagShift)));
  EXPECT_EQ(grid->selectedURL(), "folder-/p/i0") << "Shift+Home selects the first item";
  EXPECT_TRUE(driver->keyDown(key(49)));
  EXPECT_EQ(delegate.only("open"), (Log{"open folder-/p/i0 0"})) << "Space opens a folder";

  EXPECT_TRUE(driver->keyDown(key(124)));
  EXPECT_EQ(grid->selectedURL(), url(1));
  EXPECT_TRUE(driver->keyDown(key(49)));
  EXPECT_EQ(delegate.only("viewer"), (Log{"viewer " + url(1)})) << "Space shows a photo";
  EXPECT_TRUE(driver->keyDown(key(76, u"\x3", pmg::kFlagShift)));
  // The modifier flags travel to the delegate with the item. The last entry is taken because the
  // folder's open is still in the log.
  EXPECT_EQ(delegate.only("open").back(), "open " + url(1) + " " + std::to_string(pmg::kFlagShift));

  EXPECT_TRUE(driver->keyDown(key(125)));
  EXPECT_EQ(grid->selectedURL(), url(1 + columns));
  EXPECT_TRUE(driver->keyDown(key(126, {}, pmg::kFlagCommand))) << "arrows ignore modifiers";
  EXPECT_EQ(grid->selectedURL(), url(1));
  EXPECT_TRUE(driver->keyDown(key(123)));
  EXPECT_EQ(grid->selectedURL(), "folder-/p/i0");

  // Shift+Page Down moves the current item down by the rows of a page.
  const double page = std::max(grid->frame.h * 0.5, grid->frame.h - grid->pitch());
  const int64_t rows = std::max<int64_t>(1, int64_t(std::floor(page / grid->pitch())));
  EXPECT_TRUE(driver->keyDown(key(121, {}, pmg::kFlagShift)));
  // The move starts at item 0 and keeps its column, so the target is the first item of a row: with
  // 2 rows and 4 columns, item 8. A short list stops at its last row.
  const std::string wantPaged = url(int(std::min(rows, grid->layout.totalRows - 1) * columns));
  EXPECT_EQ(grid->selectedURL(), wantPaged);
  queue->advance(0.2);
  EXPECT_GT(grid->scrollOffset(), 0);
  EXPECT_TRUE(driver->keyDown(key(116))) << "Page Up alone scrolls";
  EXPECT_EQ(grid->selectedURL(), wantPaged);
  EXPECT_TRUE(driver->keyDown(key(119, {}, pmg::kFlagShift)));
  EXPECT_EQ(grid->selectedURL(), url(39));

  delegate.handlesKeys = true;
  delegate.log.clear();
  EXPECT_TRUE(driver->keyDown(key(123)));
  EXPECT_EQ(grid->selectedURL(), url(39)) << "a key the delegate took does nothing more";
  EXPECT_EQ(delegate.log, (Log{"key"}));
}

// ---------------------------------------------------------------- buttons

TEST_F(GridInput, Clicks) {
  struct Case {
    const char* name;
    int current;  // -1: none
    int extendTo; // -1: no range first
    int at;       // item clicked; -1: empty space below the cells
    int64_t clicks;
    uint64_t flags;
    // Selected URLs are sorted and joined with commas, so their order means nothing here; in
    // wantLog the order of the calls counts.
    std::string wantSelected;
    Log wantLog;
  } cases[] = {
      {"empty space keeps the selection", 1, 2, -1, 1, 0, url(1) + "," + url(2), {}},
      {"a plain click selects", 1, -1, 3, 1, 0, url(3), {"current " + url(3)}},
      {"control adds",
       1,
       -1,
       3,
       1,
       pmg::kFlagCommand,
       url(1) + "," + url(3),
       {"current " + url(3), "multi " + url(1) + "," + url(3)}},
      {"shift extends",
       1,
       -1,
       3,
       1,
       pmg::kFlagShift,
       url(1) + "," + url(2) + "," + url(3),
       {"multi " + url(1) + "," + url(2) + "," + url(3)}},
      {"a double click opens with its flags",
       1,
       -1,
       3,
       2,
       pmg::kFlagShift,
       url(3),
       {"current " + url(3), "open " + url(3) + " " + std::to_string(pmg::kFlagShift)}},
      {"a double click with control collapses and opens",
       1,
       2,
       2,
       2,
       pmg::kFlagCommand,
       url(2),
       {"multi " + url(1), "current " + url(2), "open " + url(2) + " " + std::to_string(pmg::kFlagCommand)}},
      {"alt and a double click go to the photo editor",
       1,
       -1,
       3,
       2,
       pmg::kFlagAlt,
       url(3),
       {"current " + url(3), "editor " + url(3)}},
  };
  showOnStage(gridItems(5));
  // The double click with control shows the order inside one press: control first takes 2 out of
  // the selection, which reports 1 alone, then the double click makes 2 the current and sole item,
  // and last it is opened.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid->setItems_sections(gridItems(5), {});
    grid->selectItemAtIndex(c.current, false);
    if (c.extendTo >= 0) grid->extendSelectionToIndex(c.extendTo);
    ASSERT_TRUE(driver->frame());
    // Cleared after the selection is prepared, whose own "current" and "multi" lines would
    // otherwise stand before those of the click.
    delegate.log.clear();
    const NUIPoint p = c.at >= 0 ? centre(c.at) : emptySpace();
    click(p, c.clicks, c.flags);
    EXPECT_EQ(selected(), c.wantSelected);
    EXPECT_EQ(delegate.log, c.wantLog);
    // A click must leave no press behind, or a later mouse move could be taken for a drag of this
    // item.
    EXPECT_EQ(grid->pressedURL, "");
  }
}

TEST_F(GridInput, APressInASelectionCollapsesOnReleaseOrDragsItAll) {
  showOnStage(gridItems(6));
  // A selection of 4, 1 and 2, made in that order with the current item last at 2.
  click(centre(4));
  click(centre(1), 1, pmg::kFlagCommand);
  click(centre(2), 1, pmg::kFlagCommand);
  ASSERT_EQ(selected(), url(1) + "," + url(2) + "," + url(4));

  // Pressed and released in place: the selection collapses to the pressed item on the release.
  delegate.log.clear();
  // The press cannot tell yet whether a click or a drag follows. If it collapsed the selection at
  // once, the other photos would be lost to a drag, so the collapse waits for the release.
  press(centre(4));
  EXPECT_EQ(grid->selectedURL(), url(4)) << "the pressed item becomes current at once";
  EXPECT_EQ(selected(), url(1) + "," + url(2) + "," + url(4)) << "the selection waits for the release";
  EXPECT_EQ(delegate.log, (Log{"current " + url(4)}));
  release(centre(4));
  EXPECT_EQ(selected(), url(4));
  EXPECT_EQ(delegate.log, (Log{"current " + url(4), "multi " + url(4)}));

  // Moved by 4.9 points nothing starts; at 5 points all three paths leave in list order.
  click(centre(1), 1, pmg::kFlagCommand);
  click(centre(2), 1, pmg::kFlagCommand);
  const NUIPoint from = centre(1);
  press(from);
  // Below the limit nothing may start, or a hand that trembles during a click would drag files.
  driver->mouseDragged(from.x + 4.9, from.y);
  EXPECT_TRUE(dragged.empty());
  EXPECT_FALSE(grid->dragStarted);
  // The distance is measured in a straight line from the press: 3 across and 4 down make 5, though
  // neither direction reaches 5 alone. The limit itself already starts the drag.
  driver->mouseDragged(from.x + 3, from.y + 4);
  ASSERT_EQ(dragged.size(), 1u);
  // The paths follow the list, although the items were selected in the order 4, 1, 2.
  EXPECT_EQ(dragged[0], (std::vector<std::string>{"/p/i1", "/p/i2", "/p/i4"}));
  driver->mouseDragged(from.x + 30, from.y + 40);
  EXPECT_EQ(dragged.size(), 1u) << "one drag per press";
  release({from.x + 30, from.y + 40});
  EXPECT_EQ(selected(), url(1) + "," + url(2) + "," + url(4)) << "a drag keeps the selection";
  EXPECT_EQ(grid->pressedURL, "");
  EXPECT_FALSE(grid->dragStarted);

  // A photo outside the selection drags alone.
  const NUIPoint other = centre(5);
  press(other);
  driver->mouseDragged(other.x, other.y + 5);
  release(other);
  ASSERT_EQ(dragged.size(), 2u);
  EXPECT_EQ(dragged[1], (std::vector<std::string>{"/p/i5"}));
}

TEST_F(GridInput, WithoutADragOutSlotADragDoesNothingAndTheReleaseClearsThePress) {
  showOnStage(gridItems(4));
  pmg::dragOutHook() = nullptr;
  click(centre(0));
  click(centre(1), 1, pmg::kFlagCommand);
  const NUIPoint from = centre(1);
  press(from);
  EXPECT_EQ(grid->pressedURL, url(1));
  EXPECT_EQ(grid->collapseOnUpURL, url(1));
  driver->mouseDragged(from.x + 40, from.y);
  // The press is given up during the move, as soon as the limit is passed, and not at the release.
  // A release without such a move would have collapsed the selection to item 1.
  EXPECT_EQ(grid->pressedURL, "");
  release({from.x + 40, from.y});
  EXPECT_EQ(grid->pressedURL, "");
  EXPECT_EQ(grid->collapseOnUpURL, "");
  EXPECT_FALSE(grid->dragStarted);
  EXPECT_EQ(selected(), url(0) + "," + url(1)) << "the drag that did not start still keeps the selection";
}

// ---------------------------------------------------------------- hover and the rating strip

TEST_F(GridInput, TheHoverStripRatesAfterTheRevealDelay) {
  std::vector<JWGridItem> items = gridItems(3);
  items[0].rating = 3;
  showOnStage(items);
  const GridRect r = marks(0);
  // Cells of 120 points and more have a caption below the picture, and the strip sits above it.
  // This has to agree with the drawing, or the clicks below would miss the stars.
  const double inset = grid->cellSize >= 120 ? pmg::cellBadgeMetrics(grid->cellSize).captionHeight : 0;
  const std::optional<pmg::RatingStrip> strip = pmg::ratingStripGeometry(r, inset);
  ASSERT_TRUE(strip);
  // Slot 0 is the clear button and slots 1 to 5 are the stars. With a radius of 8 and a pitch of
  // 20, the centre of slot 3 lies 8 + 3 * 20 = 68 from the strip's left edge.
  auto slot = [&](int i) { return window(strip->left + strip->radius + i * strip->pitch, strip->centreY); };

  driver->mouseMoved(slot(3).x, slot(3).y);
  EXPECT_EQ(grid->hoveredIndex, 0);
  EXPECT_EQ(grid->hoverURL, url(0));
  queue->advance(0.45);
  EXPECT_EQ(grid->hoverRevealURL, "");
  click(slot(3));
  EXPECT_EQ(delegate.log, (Log{"current " + url(0)})) << "before the reveal a click on the stars selects";
  EXPECT_EQ(grid->items()[0].rating, 3);

  // Together with the 0.45 above this makes 0.55, past the delay of 0.5. The click in between did
  // not start the delay again.
  queue->advance(0.1);
  EXPECT_EQ(grid->hoverRevealURL, url(0));
  struct Step {
    int slot;
    int64_t want;
  } steps[] = {{3, 0}, {4, 4}, {4, 0}, {5, 5}, {0, 0}, {1, 1}};
  // Each step goes on from the rating the step before left: 3 clicked at rating 3 gives 0, 4 gives
  // 4, and 4 again gives 0.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.slot);
    delegate.log.clear();
    click(slot(s.slot));
    EXPECT_EQ(grid->items()[0].rating, s.want);
    // The whole log is compared, so a click on the strip must rate the item and not select it as
    // well.
    EXPECT_EQ(delegate.log, (Log{"rate " + url(0) + " " + std::to_string(s.want)}));
  }
  // Clicking the current rating's star clears it, the clear button too; the edges of a slot.
  const double spacing = strip->pitch - 2 * strip->radius;
  delegate.log.clear();
  // A slot reaches half the space between two circles beyond its own. With a radius of 8 and a
  // pitch of 20 the space is 4, so slot 0 begins 2 left of its circle and this point is 2.5 left
  // of it.
  const NUIPoint justLeft = window(strip->left - spacing / 2 - 0.5, strip->centreY);
  click(justLeft);
  // A miss is an ordinary click that may log other calls, so the rating calls alone are looked at.
  EXPECT_EQ(delegate.only("rate"), Log{}) << "left of the clear button: no slot";
  const NUIPoint below =
      window(strip->left + strip->radius + 2 * strip->pitch, strip->centreY + strip->radius + 4.5);
  click(below);
  EXPECT_EQ(delegate.only("rate"), Log{}) << "more than 4 points below the stars";
  const NUIPoint edge =
      window(strip->left + strip->radius + 2 * strip->pitch, strip->centreY + strip->radius + 3.9);
  click(edge);
  EXPECT_EQ(delegate.only("rate"), (Log{"rate " + url(0) + " 2"}));

  // Another item ends the reveal; a new reveal waits its own 0.5 s.
  driver->mouseMoved(centre(1).x, centre(1).y);
  EXPECT_EQ(grid->hoverRevealURL, "");
  queue->advance(0.51);
  EXPECT_EQ(grid->hoverRevealURL, url(1));
  driver->mouseExited();
  EXPECT_EQ(grid->hoverRevealURL, "");
  EXPECT_EQ(grid->hoverURL, "");
  EXPECT_EQ(grid->hoveredIndex, -1);
  // Waits longer than the delay, to show that no reveal is left pending once the mouse has gone.
  queue->advance(0.6);
  EXPECT_EQ(grid->hoverRevealURL, "");
}

TEST_F(GridInput, FoldersAndUnratableItemsRevealNothing) {
  std::vector<JWGridItem> items = gridItems(3, 1);
  items[1].ratingDisabled = true;
  showOnStage(items);
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    driver->mouseMoved(centre(i).x, centre(i).y);
    // The index and the URL are separate on purpose: the index marks the cell under the mouse,
    // while the URL stays empty for items that cannot be rated and so starts no reveal.
    EXPECT_EQ(grid->hoveredIndex, i) << "still drawn hovered";
    EXPECT_EQ(grid->hoverURL, "");
    queue->advance(0.6);
    EXPECT_EQ(grid->hoverRevealURL, "");
  }
  driver->mouseMoved(centre(2).x, centre(2).y);
  grid.reset(); // a pending reveal of a grid that is gone does nothing
  // Runs past the delay so that the pending reveal falls due after the grid is gone. Nothing is
  // compared; touching the deleted grid is what would break the test.
  queue->advance(0.6);
}

// ---------------------------------------------------------------- alias origins

int gAliasResolutions = 0;
// The path is ignored, as the number of resolutions is all that counts. The counter is global, so
// a test has to set it to 0 first.
void countAliasResolution(const std::string&) {
  gAliasResolutions++;
}

TEST_F(GridInput, AClickOnAnAliasOriginSelectsTheOriginal) {
  std::vector<JWGridItem> items = gridItems(4);
  items[0].isAlias = true;
  items[0].aliasOrigin = "/p/i3";
  items[1].isAlias = true;
  items[1].aliasOrigin = "/elsewhere/x.jpg"; // not in the list
  // Installed before the first frame, because drawing may resolve paths too and the total below
  // counts those.
  pmg::setCanonicalPathProbe(countAliasResolution);
  gAliasResolutions = 0;
  showOnStage(items); // the frame drawn may resolve the two aliases already
  EXPECT_LE(gAliasResolutions, 4);

  // A point in the 46 × 34 origin inset, dx and dy from its top-left corner.
  auto inset = [&](int i, double dx = 23, double dy = 17) {
    const GridRect r = marks(i);
    const double caption = pmg::cellBadgeMetrics(grid->cellSize).captionHeight;
    // The inset starts 8 from the left of the marks and ends 44 - 34 = 10 above the caption. The
    // default point is its centre, 23 and 17.
    return window(r.x + 8 + dx, r.y + r.height - caption - 44 + dy);
  };
  click(inset(0, 45.5, 33.5)); // its bottom-right corner
  EXPECT_EQ(grid->selectedURL(), url(3));
  EXPECT_EQ(delegate.only("current"), (Log{"current " + url(3)}));
  click(inset(1));
  EXPECT_EQ(grid->selectedURL(), url(1)) << "an origin outside the list: an ordinary click";
  click(inset(0));
  click(inset(0));
  EXPECT_EQ(grid->selectedURL(), url(3));
  // Two aliases with a path and an origin each make 4. The repeated clicks add nothing, so the
  // results are kept.
  EXPECT_EQ(gAliasResolutions, 4) << "each alias and its origin resolved once, by frames and clicks together";
  click(inset(2));
  EXPECT_EQ(grid->selectedURL(), url(2)) << "not an alias";
  // Half a point beyond the width of 46, where the first click was half a point inside it.
  click(inset(0, 46.5, 17));
  EXPECT_EQ(grid->selectedURL(), url(0)) << "right of the inset: the alias itself";
  // The probe outlives the test, so it is taken out before other tests resolve paths.
  pmg::setCanonicalPathProbe(nullptr);
}

// ---------------------------------------------------------------- context menu

TEST_F(GridInput, TheContextMenuActsOnTheClickedItem) {
  MenuDelegate menus;
  showOnStage(gridItems(4));
  // The grid given this local delegate is destroyed further down, before the delegate goes out of
  // scope; the new grid gets the fixture's own.
  grid->setDelegate(&menus);
  click(centre(0));
  click(centre(2), 1, pmg::kFlagCommand);
  menus.log.clear();
  pm::test::FakeOverlayHost& overlay = driver->view().overlay;
  overlay.menuAnswer = "reveal";
  driver->rightMouseDown(centre(0).x, centre(0).y);
  // The menu opens and answers inside this one mouse call. The clicked item becomes current before
  // the delegate is asked for its entries, and the chosen id comes back with the item's URL.
  EXPECT_EQ(menus.log, (Log{"current " + url(0), "menu " + url(0), "action reveal " + url(0)}));
  EXPECT_EQ(selected(), url(0) + "," + url(2)) << "inside the selection it stays";
  ASSERT_EQ(overlay.menus.size(), 1u);
  EXPECT_EQ(overlay.menus[0].size(), 2u);

  menus.log.clear();
  overlay.menuAnswer = "";
  driver->rightMouseDown(centre(3).x, centre(3).y);
  // Item 3 is outside the selection of 0 and 2, so that first shrinks to its current item 0 and
  // then 3 becomes current. An empty answer leads to no action.
  EXPECT_EQ(menus.log, (Log{"multi " + url(0), "current " + url(3), "menu " + url(3)})) << "dismissed";

  menus.log.clear();
  overlay.menuAnswer = "open";
  // Deletes the grid while its own mouse handler is waiting for the menu. On return the handler
  // must notice this before it uses a member or the delegate.
  overlay.duringMenu = [this] { grid.reset(); };
  driver->rightMouseDown(centre(1).x, centre(1).y);
  EXPECT_EQ(menus.only("action"), Log{}) << "the grid went away while the menu was open";
  // Left in place, it would delete the new grid too when a menu opens.
  overlay.duringMenu = nullptr;

  delegate.log.clear();
  grid = std::make_unique<PMNanoGridView>();
  // A new grid knows neither view nor stage, so both links the fixture made are made again before
  // it is shown.
  grid->stageView = &driver->view();
  grid->setStage(stage.get());
  showOnStage(gridItems(4));
  driver->rightMouseDown(centre(1).x, centre(1).y);
  EXPECT_EQ(delegate.log, (Log{"current " + url(1), "menu " + url(1)})) << "no items, no menu";
  // Still the three menus from above: answered, dismissed, and open while the grid went away.
  EXPECT_EQ(overlay.menus.size(), 3u);
}

// ---------------------------------------------------------------- scroll bar

TEST_F(GridInput, TheScrollBarTakesThePress) {
  showOnStage(gridItems(60));
  pm::PMCtx& ctx = stage->context();
  for (int i = 0; i < 4; i++) { // the drawn bar fades in over a tenth of a second
    queue->advance(0.05);
    ASSERT_TRUE(driver->frame());
  }
  // The address of the grid's scroll value serves as the bar's identity, under which the stage's
  // context keeps its opacity and hover state.
  ASSERT_GT(ctx.scrollbarStates[&grid->scrollBarValue].opacity, 0.2f);
  // The bar is 2 shorter than the grid at the top and at the bottom, hence the height less 4.
  const nui::Rect bar{grid->frame.x, grid->frame.y + 2, grid->frame.w, grid->frame.h - 4};
  const float x = bar.x + bar.w - 10; // clear of the inspector's resize handle at the edge

  driver->mouseMoved(x, bar.y + 5);
  EXPECT_EQ(ctx.hoveredScrollbar, &grid->scrollBarValue);
  press({x, bar.y + 5});
  EXPECT_TRUE(grid->scrollBarDragging);
  EXPECT_EQ(ctx.pressedId, "scrollbar");
  EXPECT_EQ(grid->selectedURL(), "") << "a press on the scroll bar selects nothing";
  driver->mouseDragged(x, bar.y + bar.h / 2);
  EXPECT_GT(grid->scrollOffset(), 100);
  // One call for press and drag together: the press near the top of the bar left the offset alone.
  ASSERT_EQ(delegate.only("offset").size(), 1u);
  EXPECT_EQ(delegate.only("offset")[0], "offset " + pm::test::RecordingDelegate::num(grid->scrollOffset()));
  release({x, bar.y + bar.h / 2});
  EXPECT_FALSE(grid->scrollBarDragging);
  // The release has to end the drag in both places, the grid's own flag and the stage's shared
  // context.
  EXPECT_FALSE(ctx.scrollDrag.dragging);
  EXPECT_EQ(ctx.pressedId, "");
  driver->mouseExited();
  EXPECT_EQ(ctx.hoveredScrollbar, nullptr);

  // A press on the track below the thumb pages down.
  ASSERT_TRUE(driver->frame());
  const double before = grid->scrollOffset();
  delegate.log.clear();
  click({x, bar.y + bar.h - 3});
  // A page on the track is the height less 24, at least 20, and stops at the end of the list: a
  // height of 700 scrolls by 676. Page Up and Page Down go by the row pitch instead.
  EXPECT_NEAR(grid->scrollOffset(),
              std::min(before + std::max(grid->frame.h - 24.0, 20.0), grid->maxScrollOffset()), 0.01);
  EXPECT_EQ(delegate.only("offset").size(), 1u);
  EXPECT_FALSE(grid->scrollBarDragging);
}

// ---------------------------------------------------------------- drops

TEST_F(GridInput, Drops) {
  showOnStage(gridItems(4, 1));
  const NUIPoint photo = centre(1), folder = centre(0);
  const NUIPoint empty = emptySpace();
  struct Case {
    const char* name;
    // One sidecar among the paths decides the drop and the photo beside it is ignored. Case does
    // not matter, but the last extension does: a.xmp.bak is an ordinary file.
    std::vector<std::string> paths;
    NUIPoint at;
    bool delegated;
    // 0 refuses, 1 goes with a sidecar for a photo, and 4 with files to open.
    int wantEffect;
    // The cell marked as target; -1 for files, since they are opened by the grid as a whole and
    // belong to no cell.
    int64_t wantTarget;
    bool wantAccepted;
    Log wantLog;
  } cases[] = {
      {"a sidecar in capitals with a photo onto a photo",
       {"/d/IMG_2.JPG", "/d/IMG_2.XMP"},
       photo,
       true,
       1,
       1,
       true,
       {"sidecar /d/IMG_2.XMP " + url(1)}},
      {"the same onto empty space", {"/d/IMG_2.JPG", "/d/IMG_2.XMP"}, empty, true, 0, -1, false, {}},
      {"a sidecar onto a folder", {"/d/a.acr"}, folder, true, 0, -1, false, {}},
      {"an acr file", {"/d/a.acr"}, photo, true, 1, 1, true, {"sidecar /d/a.acr " + url(1)}},
      {"files alone", {"/d/a.jpg", "/d/sub"}, photo, true, 4, -1, true, {"dropped /d/a.jpg,/d/sub"}},
      {"files onto empty space", {"/d/a.xmp.bak"}, empty, true, 4, -1, true, {"dropped /d/a.xmp.bak"}},
      {"nothing dragged", {}, photo, true, 0, -1, false, {}},
      {"no delegate", {"/d/IMG_2.XMP"}, photo, false, 0, -1, false, {}},
      {"no delegate, files", {"/d/a.jpg"}, photo, false, 0, -1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid->setDelegate(c.delegated ? &delegate : nullptr);
    delegate.log.clear();
    PMDragInfo info;
    info.paths = c.paths;
    EXPECT_EQ(stage->draggingUpdated(&driver->view(), info, c.at), c.wantEffect);
    EXPECT_EQ(grid->dropTargetIndex, c.wantTarget);
    EXPECT_EQ(stage->performDrop(&driver->view(), info, c.at), c.wantAccepted);
    // The mark goes with the drop, whether it was accepted or refused.
    EXPECT_EQ(grid->dropTargetIndex, -1);
    EXPECT_EQ(delegate.log, c.wantLog);
  }

  // The last case left the grid without a delegate, and then a sidecar would be refused and mark
  // no cell.
  grid->setDelegate(&delegate);
  PMDragInfo sidecar;
  sidecar.paths = {"/d/x.xmp"};
  const int before = redraws();
  stage->draggingUpdated(&driver->view(), sidecar, centre(1));
  stage->draggingUpdated(&driver->view(), sidecar, centre(2));
  EXPECT_EQ(grid->dropTargetIndex, 2);
  stage->draggingUpdated(&driver->view(), sidecar, centre(2));
  stage->draggingExited(&driver->view());
  EXPECT_EQ(grid->dropTargetIndex, -1);
  // The target changes three times, from none to 1, to 2 and back to none, and each change must
  // ask for a redraw. The repeated update over 2 changes nothing, so it is not counted on.
  EXPECT_GE(redraws(), before + 3);
}

} // namespace grid_input_test
