// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's input, scripted through the headless stage: the split, the add button, row
// presses, favourite reordering and its scrolling, the wheel, tool tips and presses by id.
#include "tests/nui/sidebar_fakes.h"

namespace {

using pm::test::Log;
using pm::test::sidebarItem;

// Mouse and wheel events go through the headless driver to positions read from the laid-out rows,
// and the test then checks the view state and the log of host calls. installRows sets the scene
// and draws it, which also clears the log, so what a test finds there comes from its own input.
// Rectangles are copied before the input starts, which keeps the positions fixed while the list
// scrolls or a drag runs.
class SidebarInput : public pm::test::SidebarStage {
protected:
  // Favourites f0..f(n-1), a plain row with a disclosure, and a note.
  void installRows(int favourites = 3) {
    PMNanoSidebar s;
    s.addTitle = "Add Folder";
    PMNanoSidebarSection fav, places;
    fav.key = "fav";
    fav.title = "Favourites";
    fav.tooltip = "Favourite folders";
    for (int i = 0; i < favourites; i++) {
      PMNanoSidebarItem f = sidebarItem(SidebarItemLocation, "f" + std::to_string(i), "Folder");
      // Reordering reports this index and not the key: dragging f2 to the top logs "reorder 2 0".
      f.favoriteIndex = i;
      f.detailText = "detail";
      f.detailTooltip = "/photos/f" + std::to_string(i);
      // Bit 8 gives each favourite a person badge with a zone of its own, whose tip is
      // personTooltip.
      f.badges = 8;
      f.personTooltip = "faces checked";
      fav.items.push_back(f);
    }
    places.key = "places";
    PMNanoSidebarItem tree = sidebarItem(SidebarItemTree, "t", "Tree");
    // Being expandable is what gives the row a disclosure zone, laid out as a separate entry under
    // the same key.
    tree.expandable = true;
    places.items = {sidebarItem(SidebarItemPlain, "p", "Plain"), tree,
                    sidebarItem(SidebarItemNote, "n", "Note")};
    s.sections = {fav, places};
    s.favoriteCount = favourites;
    install(s);
    // Computes the rows that the tests look up, and clears the image or layout lines that drawing
    // may have logged.
    frame();
  }
};

TEST_F(SidebarInput, DoubleClickOnTheSplitCommitsTheDefaultWithoutADrag) {
  installRows();
  const float y = cy(sb().splitHandleRect);
  EXPECT_EQ(stage->cursorAt(&driver->view(), {100, y}), 8);
  // A click count of 2 commits the default at once, on the press. No drag is started, so the 50
  // points moved afterwards add no live line.
  driver->mouseDown(100, y, 2);
  EXPECT_FALSE(sb().splitDragging);
  driver->mouseDragged(100, y + 50);
  driver->mouseUp(100, y + 50);
  EXPECT_EQ(log, (Log{"split 0.6 commit"}));
}

TEST_F(SidebarInput, SplitDragIsLiveUntilReleased) {
  installRows();
  const float y = cy(sb().splitHandleRect);
  driver->mouseDown(100, y);
  EXPECT_TRUE(sb().splitDragging);
  EXPECT_EQ(ctx().pressedId, "sb.split");
  driver->mouseDragged(100, y - 64.4f); // 0.6 - 64.4 / 644
  // Far beyond the limit on purpose: the split stops where the upper part is 140 points high, the
  // default minimum.
  driver->mouseDragged(100, y - 2000);  // stops at 140 / 644
  EXPECT_NEAR(sb().liveSplitFraction, 140.0 / 644, 1e-5);
  driver->mouseUp(100, y - 2000);
  EXPECT_EQ(log, (Log{"split 0.5 live", "split 0.2174 live", "split 0.2174 commit"}));
  // A value of -1 means that no live split is held. The release passes the last fraction to the
  // host as a commit and ends the drag.
  EXPECT_EQ(sb().liveSplitFraction, -1);
  EXPECT_FALSE(sb().splitDragging);
}

// The button keeps the press from mouse down to release, while addPressed follows whether the
// pointer is over it. The release position alone decides whether the host is called.
TEST_F(SidebarInput, AddButtonActsOnlyWhenReleasedOverIt) {
  installRows();
  const nui::Rect add = sb().addButtonRect;
  driver->mouseDown(cx(add), cy(add));
  EXPECT_TRUE(sb().addPressed);
  driver->mouseDragged(cx(add), add.y + 200);
  EXPECT_FALSE(sb().addPressed) << "shown pressed only while over it";
  driver->mouseDragged(cx(add), cy(add));
  EXPECT_TRUE(sb().addPressed) << "re-entering shows it pressed again";
  driver->mouseDragged(cx(add), add.y + 200);
  driver->mouseUp(cx(add), add.y + 200);
  // The press began on the button, but released 200 points below it calls nothing.
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(sb().addPressed);
  driver->click(cx(add), cy(add));
  EXPECT_EQ(log, (Log{"add"}));
}

TEST_F(SidebarInput, RowsActivateOnReleaseOverTheSameRowOnly) {
  installRows();
  const nui::Rect plain = row("p").rect, tree = row("t").rect, header = row("fav", SidebarLayoutHeader).rect;
  // A non-favourite row never starts a drag; released on itself it activates with the click count.
  driver->mouseDown(cx(plain), cy(plain), 2);
  // Moving 30 points would turn a favourite's press into a drag. The row is 279 × 22, so 30 across
  // and 3 down from its centre is still the same row.
  driver->mouseDragged(cx(plain) + 30, cy(plain) + 3);
  EXPECT_FALSE(sb().dragging);
  driver->mouseUp(cx(plain) + 30, cy(plain) + 3);
  EXPECT_EQ(log, (Log{"activate p 2"}));
  log.clear();
  // Released on another row or a header: nothing.
  driver->mouseDown(cx(plain), cy(plain));
  driver->mouseUp(cx(tree), cy(tree));
  driver->mouseDown(cx(plain), cy(plain));
  driver->mouseUp(cx(header), cy(header));
  // A note takes no press.
  const nui::Rect note = row("n").rect;
  driver->mouseDown(cx(note), cy(note));
  // An empty id means that nothing took the press, so the release that follows has nothing to act
  // on.
  EXPECT_EQ(ctx().pressedId, "");
  driver->mouseUp(cx(note), cy(note));
  EXPECT_TRUE(log.empty());
  // A badge zone belongs to its row.
  const nui::Rect badge = row("f1", SidebarLayoutBadge, 8).rect;
  // The click reaches the host with the key of the row; the badge itself is not reported.
  driver->click(cx(badge), cy(badge));
  EXPECT_EQ(log, (Log{"activate f1 1"}));
}

// The second number tells the host what was pressed: 1 for a section header, 2 for a disclosure.
// The press already acts, so the release must stay silent or the row would toggle back.
TEST_F(SidebarInput, HeadersAndDisclosuresToggleOnMouseDown) {
  installRows();
  const nui::Rect header = row("places", SidebarLayoutHeader).rect,
                  disclosure = row("t", SidebarLayoutDisclosure).rect;
  driver->mouseDown(cx(header), cy(header));
  EXPECT_EQ(log, (Log{"toggle places 1"}));
  driver->mouseUp(cx(header), cy(header));
  driver->mouseDown(cx(disclosure), cy(disclosure));
  // The log is not cleared between the two presses, so the list also shows that releasing the
  // header added nothing.
  EXPECT_EQ(log, (Log{"toggle places 1", "toggle t 2"}));
  driver->mouseUp(cx(disclosure), cy(disclosure));
  EXPECT_EQ(log.size(), 2u) << "nothing on release";
}

TEST_F(SidebarInput, DraggingAFavouriteReordersInsteadOfActivating) {
  installRows();
  const nui::Rect f0 = row("f0").rect, f2 = row("f2").rect;
  driver->mouseDown(cx(f2), cy(f2));
  // Three points are under the threshold of 4, which lets a click survive a slightly unsteady
  // hand.
  driver->mouseDragged(cx(f2), cy(f2) - 3);
  EXPECT_FALSE(sb().dragging) << "within 4 points it is still a click";
  // Three points below the top of f0 is in its upper half, so the drop index is 0, in front of it.
  driver->mouseDragged(cx(f0), f0.y + 3);
  EXPECT_TRUE(sb().dragging);
  EXPECT_EQ(sb().dropIndex, 0);
  driver->mouseUp(cx(f0), f0.y + 3);
  EXPECT_EQ(log, (Log{"reorder 2 0"}));
  EXPECT_EQ(sb().dropIndex, -1);
  EXPECT_FALSE(sb().dragging);
  // A drag released outside the sidebar has no drop index: dropped.
  log.clear();
  driver->mouseDown(cx(f2), cy(f2));
  // f2 is centred at y 196, so this ends at 696, below the column's end at 678. Without a drop
  // index the release neither reorders nor activates the row.
  driver->mouseDragged(cx(f2), cy(f2) + 500);
  EXPECT_EQ(sb().dropIndex, -1);
  driver->mouseUp(cx(f2), cy(f2) + 500);
  EXPECT_TRUE(log.empty());
}

TEST_F(SidebarInput, FavouriteDragNearTheListsEndsScrollsEightPointsPerEvent) {
  // Thirty favourites make the content 1216 points high in a list of 342, which leaves room to
  // scroll in both directions.
  installRows(30);
  const nui::Rect list = sb().listRect;
  const nui::Rect f1 = row("f1").rect;
  driver->mouseDown(cx(f1), cy(f1));
  driver->mouseDragged(cx(f1), list.y + list.h - 5);
  EXPECT_EQ(sb().scrollOffset, 8);
  // Scrolling is counted per drag event and not by time or distance: one more event near the edge
  // adds another 8.
  driver->mouseDragged(cx(f1), list.y + list.h - 6);
  EXPECT_EQ(sb().scrollOffset, 16);
  // Scrolling by drag stamps the context's time, just as the wheel does.
  EXPECT_EQ(sb().scrollActivity, ctx().time);
  driver->mouseDragged(cx(f1), cy(list));
  EXPECT_EQ(sb().scrollOffset, 16) << "the middle does not scroll";
  driver->mouseDragged(cx(f1), list.y + 4);
  EXPECT_EQ(sb().scrollOffset, 8);
  driver->mouseDragged(cx(f1), list.y + 4);
  driver->mouseDragged(cx(f1), list.y + 4);
  // The first of the two events brings the offset from 8 to 0; the second would go below it and is
  // held at the top.
  EXPECT_EQ(sb().scrollOffset, 0);
  driver->mouseUp(cx(f1), list.y + 4);
}

TEST_F(SidebarInput, WheelScrollsTheListOnlyWhenItOverflows) {
  installRows();
  const nui::Rect list = sb().listRect;
  // With three favourites the content is 8 + 28 + 3 × 36 + 32 + 26 + 24 + 18 = 244 points, less
  // than the list's 342, so there is nothing to scroll.
  driver->scroll(100, cy(list), 0, -3);
  EXPECT_EQ(sb().scrollOffset, 0);
  EXPECT_TRUE(log.empty()) << "consumed: the grid saw nothing";
  installRows(30);
  // The last argument marks a precise step, which moves the list by the delta itself. A negative
  // delta scrolls towards the end.
  driver->scroll(100, cy(list), 0, -1, true);
  EXPECT_EQ(sb().scrollOffset, 1);
  driver->scroll(100, cy(list), 0, -1);
  EXPECT_EQ(sb().scrollOffset, 11) << "a line step goes ten times farther";
  EXPECT_EQ(sb().scrollActivity, ctx().time);
  // A hundred line steps back are 1000 points, far more than the 11 scrolled, so the offset stops
  // at 0.
  driver->scroll(100, cy(list), 0, 100);
  EXPECT_EQ(sb().scrollOffset, 0);
  driver->scroll(100, cy(list), 0, -100000);
  frame();
  // The far end is the content height less the list height, here 1216 - 342 = 874.
  EXPECT_EQ(sb().scrollOffset, sb().contentHeight - list.h);
}

TEST_F(SidebarInput, ToolTipsByPosition) {
  installRows();
  const SidebarLayoutRow& f0 = row("f0");
  // The detail's start depends on the measured width of the title, so it is taken from the text
  // layout and not written as a number. A negative detailX would mean that no detail is shown.
  const SidebarTextLayout t = ctx().sidebarTextLayout(f0, ctx().sidebar->sections[0].items[0]);
  ASSERT_GE(t.detailX, 0);
  struct Case {
    float x, y;
    const char* tip;
  };
  const nui::Rect badge = row("f0", SidebarLayoutBadge, 8).rect;
  const nui::Rect header = row("fav", SidebarLayoutHeader).rect;
  // One row answers with different tips: its detail text and its badge have their own, and the
  // rest of it uses the item's. The last point, y 417, lies below the 244 points of content and
  // has none.
  const Case cases[] = {
      {t.detailX + 1, cy(f0.rect), "/photos/f0"},       {f0.rect.x + 20, cy(f0.rect), "Folder tip"},
      {cx(badge), cy(badge), "faces checked"},          {cx(header), cy(header), "Favourite folders"},
      {100, sb().listRect.y + sb().listRect.h - 3, ""},
  };
  for (const Case& c : cases) {
    // The tip belongs to the last pointer position, so the move has to come before the question.
    stage->mouseMoved(&driver->view(), {c.x, c.y});
    EXPECT_EQ(stage->toolTipAt(&driver->view()), c.tip) << c.x << "," << c.y;
  }
}

TEST_F(SidebarInput, RightClickOpensTheRowMenu) {
  installRows();
  const nui::Rect p = row("p").rect, header = row("places", SidebarLayoutHeader).rect;
  driver->rightMouseDown(cx(p), cy(p));
  driver->rightMouseDown(cx(header), cy(header));
  // One line for two clicks: a section header opens no menu.
  EXPECT_EQ(log, (Log{"menu p"}));
}

// The return value tells the caller whether the picture changed. Row, split and add button exclude
// one another, so entering one must also take the hover off the one before.
TEST_F(SidebarInput, HoverAndExit) {
  installRows();
  const nui::Rect p = row("p").rect;
  EXPECT_TRUE(ctx().sidebarMouseMoved(cx(p), cy(p)));
  EXPECT_FALSE(ctx().sidebarMouseMoved(cx(p) + 1, cy(p))) << "same row: no redraw";
  EXPECT_EQ(sb().hoverKey, "p");
  EXPECT_TRUE(ctx().sidebarMouseMoved(50, cy(sb().splitHandleRect)));
  EXPECT_TRUE(sb().splitHovered);
  // A hover kind of -1 means that no row is under the pointer.
  EXPECT_EQ(sb().hoverKind, -1);
  EXPECT_TRUE(ctx().sidebarMouseMoved(cx(sb().addButtonRect), cy(sb().addButtonRect)));
  EXPECT_TRUE(sb().addHovered);
  EXPECT_FALSE(sb().splitHovered);
  ctx().sidebarMouseExited();
  EXPECT_FALSE(sb().addHovered);
  EXPECT_EQ(sb().hoverKind, -1);
}

TEST_F(SidebarInput, PressNodeTable) {
  installRows();
  // The "fp." ids need a filter panel snapshot; no frame is drawn because presses by id do not go
  // through the layout.
  install(PMNanoFilterPanel{});
  struct Case {
    const char* id;
    bool handled;
    const char* call;
  };
  // An id is "sb.", a letter for the row kind, a dot and the key. The key is all that follows the
  // second dot, so "sb.r.a.b" gives "a.b". It also activates without such a row in the snapshot,
  // so the key is passed on unchecked.
  const Case cases[] = {
      {"sb.add", true, "add"},
      {"sb.h.fav", true, "toggle fav 1"},
      {"sb.d.t", true, "toggle t 2"},
      {"sb.r.f1", true, "activate f1 1"},
      {"sb.r.a.b", true, "activate a.b 1"},
      {"sb.x.k", false, ""},
      {"sb.h", false, ""},
      {"sb", false, ""},
      {"xx.h.k", false, ""},
      {"fp.cb", true, "fp 0 [] 1"},
  };
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(stage->handlePressNode(c.id), c.handled) << c.id;
    // An empty call stands for an empty log: a refused id must not reach a host either.
    EXPECT_EQ(log, c.call[0] ? Log{c.call} : Log{}) << c.id;
  }
  // Without hosts the three row kinds still count as handled.
  stage->setSidebarHost(nullptr);
  stage->setFilterHost(nullptr);
  // Handled means that the id was understood, not that someone acted on it, so the answer must not
  // depend on a host being set.
  for (const char* id : {"sb.h.k", "sb.d.k", "sb.r.k", "fp.fb"})
    EXPECT_TRUE(ctx().sidebarPressNode(id)) << id;
  EXPECT_FALSE(ctx().sidebarPressNode("sb.q.k"));
  stage->setSidebar(nullptr);
  EXPECT_FALSE(ctx().sidebarPressNode("sb.r.k")) << "no snapshot: nothing handled";
}

} // namespace
