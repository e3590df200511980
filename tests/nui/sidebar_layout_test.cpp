// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's layout through the browser stage: the split's limits, row heights, collapsed
// sections, the status strip, badge zones and the text beside them, drop indexes and markers,
// nodes and image requests.
#include "tests/nui/sidebar_fakes.h"

namespace {

using pm::test::Log;
using pm::test::sidebarItem;

// Snapshots are installed in the browser stage and drawn once, and the resulting rectangles, nodes
// and log are compared with worked numbers. The numbers rest on the fixture's 1200 × 700 stage,
// whose sidebar column starts at y 34 and is 644 high. A changed row height or gap therefore shows
// up in several tests at once. The split's limits are checked apart from this, on a stage that is
// not drawn.
class SidebarLayout : public pm::test::SidebarStage {};

// Needs no driver, so it also runs where there is no off-screen GL. With a column, the lower bound
// is minUpper / height but at most 0.5, and the upper bound is 1 - minLower / height but at least
// 0.5. The bounds therefore cannot cross, however low the column is.
TEST(SidebarSplit, ClampTable) {
  struct Case {
    float fraction, height, minUpper, minLower, expected;
  };
  const Case cases[] = {
      {0.1f, 0, 140, 96, 0.2f},       // no column: 0.2..0.8
      {0.95f, 0, 140, 96, 0.8f},      //
      {0.5f, -5, 140, 96, 0.5f},      //
      {0.3f, 200, 140, 96, 0.5f},     // minUpper above half the column: the lower bound stays 0.5
      {0.1f, 1000, 140, 96, 0.14f},   // 140 / 1000
      {0.95f, 1000, 140, 96, 0.904f}, // 1 - 96 / 1000
      {0.9f, 100, 10, 96, 0.5f},      // minLower above half: the upper bound stays 0.5
  };
  for (const Case& c : cases) {
    // A new stage for each case keeps the limits and view state of one from reaching the next.
    PMNanoWindowStage stage(nullptr, 0, 0);
    PMNanoSidebar s;
    s.minUpperHeight = c.minUpper;
    s.minLowerHeight = c.minLower;
    stage.setSidebar(std::make_shared<PMNanoSidebar>(s));
    EXPECT_NEAR(stage.context().clampSidebarSplit(c.fraction, c.height), c.expected, 1e-5)
        << c.fraction << " at " << c.height;
  }
}

TEST_F(SidebarLayout, RectanglesAndRowHeightsByKind) {
  PMNanoSidebar s;
  PMNanoSidebarSection sec;
  sec.key = "places";
  sec.title = "Places";
  sec.items = {sidebarItem(SidebarItemLocation, "loc", "Location"),
               sidebarItem(SidebarItemPlain, "plain", "Plain"), sidebarItem(SidebarItemNote, "note", "Note"),
               sidebarItem(SidebarItemTree, "tree", "Tree"), sidebarItem(7, "other", "Unknown kind")};
  // Two levels move the tree row 24 points to the right, from x 8 to 32, and narrow it to 255 so
  // that its right edge stays at 287.
  sec.items[3].depth = 2;
  s.sections = {sec};
  install(s);
  frame();
  // Column (0, 34, 300, 644): the upper part is round(644 × 0.6) = 386 high.
  EXPECT_EQ(pm::test::rectText(sb().upperRect), "0,34,299,386");
  // The handle is 9 points high so that it is easy to grab. It reaches 4 points into either side
  // of the 1-point line at y 420, between the upper part's end and the lower part's start at 421.
  EXPECT_EQ(pm::test::rectText(sb().splitHandleRect), "0,416,299,9");
  EXPECT_EQ(pm::test::rectText(sb().lowerRect), "0,421,299,257");
  EXPECT_EQ(pm::test::rectText(sb().addButtonRect), "10,42,279,28");
  // Starts 8 points below the add button, 42 + 28 + 8 = 78, and ends with the upper part at 420.
  EXPECT_EQ(pm::test::rectText(sb().listRect), "0,78,299,342") << "without status the list reaches the split";
  EXPECT_EQ(pm::test::rectText(sb().statusRect), "0,0,0,0");
  // The terms are 8 points of spare room, the header, then location, plain, note, tree and unknown
  // kind. The header starts right at the list's top, so the 8 points are left over below the last
  // row.
  EXPECT_EQ(sb().contentHeight, 8 + 28 + 36 + 26 + 18 + 24 + 24);
  // Right edge 287; items start at x 8 (+12 per level); the header is 28 high at the top.
  EXPECT_EQ(pm::test::rectText(row("places", SidebarLayoutHeader).rect), "0,78,287,28");
  // A row's rectangle is smaller than the room it takes: a location row takes 36 points from y 106
  // and is drawn 32 high from 108. The strip between rows belongs to neither.
  EXPECT_EQ(pm::test::rectText(row("loc").rect), "8,108,279,32");
  EXPECT_EQ(pm::test::rectText(row("plain").rect), "8,144,279,22");
  EXPECT_EQ(pm::test::rectText(row("note").rect), "12,168,275,18");
  EXPECT_EQ(pm::test::rectText(row("tree").rect), "32,187,255,22");
  EXPECT_EQ(pm::test::rectText(row("other").rect), "8,211,279,22") << "other kinds lay out as tree rows";
  EXPECT_EQ(row("loc").aux, "Location tip");
}

TEST_F(SidebarLayout, CollapsedSectionsTakeTheirHeaderOnlyAndSkipExtraSpace) {
  PMNanoSidebar s;
  PMNanoSidebarSection a, b, c;
  a.key = "a";
  a.extraSpace = 10;
  a.items = {sidebarItem(SidebarItemPlain, "a1", "A1")};
  b.key = "b";
  b.expanded = false;
  // Set high so that a collapsed section that still added its space would be noticed at once.
  b.extraSpace = 50;
  b.items = {sidebarItem(SidebarItemPlain, "b1", "B1"), sidebarItem(SidebarItemPlain, "b2", "B2")};
  c.key = "c";
  s.sections = {a, b, c};
  install(s);
  frame();
  // The sum is 136: section a with its item and 10 extra points, then b and c with a header of 28
  // and a gap of 4 above it. The first header has no such gap.
  EXPECT_EQ(sb().contentHeight, 8 + 28 + 26 + 10 + (4 + 28) + (4 + 28));
  EXPECT_EQ(row("b", SidebarLayoutHeader).rect.y, 78 + 28 + 26 + 10 + 4);
  EXPECT_EQ(row("c", SidebarLayoutHeader).rect.y, 78 + 28 + 26 + 10 + 4 + 28 + 4);
  // Section 1 is b. Its two items must leave no rows behind, or hidden rows could be clicked.
  for (const SidebarLayoutRow& r : sb().rows)
    EXPECT_FALSE(r.section == 1 && r.kind != SidebarLayoutHeader) << "no rows of a collapsed section";
  // Three headers and the single item of section a.
  ASSERT_EQ(sb().rows.size(), 4u);
}

TEST_F(SidebarLayout, StatusStripShortensTheList) {
  PMNanoSidebar s;
  s.status = "Indexing 12 folders";
  install(s);
  frame();
  // The strip takes the last 24 points of the upper part, from 396 to the split at 420.
  EXPECT_EQ(pm::test::rectText(sb().statusRect), "0,396,299,24");
  EXPECT_EQ(sb().listRect.y + sb().listRect.h, 396) << "the list stops 24 points above the split";
  const nui::Node* strip = node("sb.strip");
  ASSERT_NE(strip, nullptr);
  // The strip's text is also exposed as a node, so the status can be read without looking at the
  // pixels.
  EXPECT_EQ(strip->name, "Indexing 12 folders");
  EXPECT_EQ(strip->role, nui::RoleText);
  EXPECT_TRUE(ctx().slowlyAnimating) << "the busy arc keeps frames coming, ten a second";
}

TEST_F(SidebarLayout, EveryBadgeRightToLeftAndTheTextStopsBeforeThem) {
  PMNanoSidebar s;
  PMNanoSidebarSection sec;
  sec.key = "fav";
  PMNanoSidebarItem all = sidebarItem(SidebarItemLocation, "all", "");
  all.badges = 1 | 2 | 4 | 8 | 16;
  all.countText = "128";
  // Long enough to overfill the row, so that the end of the text is set by the room left and not
  // by its own length.
  all.detailText = std::string(200, 'w');
  all.busyTooltip = "busy";
  all.diskTooltip = "disk";
  all.personTooltip = "person";
  all.tooltip = "all tip";
  PMNanoSidebarItem disk = sidebarItem(SidebarItemLocation, "disk", "");
  disk.badges = 2;
  PMNanoSidebarItem plain = all;
  // The copy needs a key of its own, because row() returns the first match.
  plain.key = "plain";
  plain.badges = 0;
  sec.items = {all, disk, plain};
  s.sections = {sec};
  install(s);
  frame();
  const SidebarLayoutRow& item = row("all");
  const SidebarLayoutRow& count = row("all", SidebarLayoutBadge, 16);
  const SidebarLayoutRow& person = row("all", SidebarLayoutBadge, 8);
  // Bits 2 and 4 are laid out as one zone that carries both, 2 + 4 = 6.
  const SidebarLayoutRow& offline = row("all", SidebarLayoutBadge, 6);
  const SidebarLayoutRow& busy = row("all", SidebarLayoutBadge, 1);
  // The count is the one badge whose width follows its text: the measured width plus 10 points.
  const float countWidth = ctx().textWidth("128", 9, true) + 10;
  const float m = cy(item.rect);
  // Positions are built from the right. The count ends 8 points before the row's edge, at 279, and
  // each further badge is set 6 points to the left of the one before, with widths of 14, 14 and
  // 12.
  EXPECT_FLOAT_EQ(count.rect.x, item.rect.x + item.rect.w - 8 - countWidth);
  EXPECT_FLOAT_EQ(count.rect.w, countWidth);
  EXPECT_EQ(count.rect.y, m - 9);
  EXPECT_EQ(count.rect.h, 18);
  EXPECT_FLOAT_EQ(person.rect.x, count.rect.x - 6 - 14);
  EXPECT_FLOAT_EQ(offline.rect.x, person.rect.x - 6 - 14);
  EXPECT_FLOAT_EQ(busy.rect.x, offline.rect.x - 6 - 12);
  // The count has no tip of its own and uses the item's; the other three have one each.
  EXPECT_EQ(count.aux, "all tip");
  EXPECT_EQ(person.aux, "person");
  EXPECT_EQ(offline.aux, "disk");
  EXPECT_EQ(busy.aux, "busy");
  EXPECT_EQ(row("disk", SidebarLayoutBadge, 2).badge, 2) << "external disk without bit 4";

  // The detail text ends where the busy zone's 6-point gap begins; without badges at the row's end.
  const SidebarTextLayout t = ctx().sidebarTextLayout(item, ctx().sidebar->sections[0].items[0]);
  ASSERT_GE(t.detailX, 0);
  // The small margin allows for float rounding in the sums of text widths.
  EXPECT_LE(t.detailEnd, busy.rect.x - 6 + 0.01f);
  const SidebarLayoutRow& bare = row("plain");
  const SidebarTextLayout u = ctx().sidebarTextLayout(bare, ctx().sidebar->sections[0].items[2]);
  EXPECT_LE(u.detailEnd, bare.rect.x + bare.rect.w - 4 + 0.01f);
  // The badges take 8 + count width + 20 + 20 + 18 + 6 points from the right edge, while the bare
  // row keeps just 4 free. The difference is 68 plus the count's width, so 60 leaves some slack
  // for how the text is cut.
  EXPECT_GT(u.detailEnd, t.detailEnd + 60) << "the badges took their room";
  // A badge of the row lights the row's hover plate: the hover key is the item's.
  stage->mouseMoved(&driver->view(), {cx(person.rect), cy(person.rect)});
  EXPECT_EQ(sb().hoverKey, "all");
  // The kind still tells the badge from the row, which the tool tip needs, while the shared key
  // lights the whole row.
  EXPECT_EQ(sb().hoverKind, SidebarLayoutBadge);
}

TEST_F(SidebarLayout, DetailWithLessThanSixteenPointsIsNeitherShownNorATooltipZone) {
  struct Case {
    int64_t depth;
    bool shown;
  };
  // Row right edge 287 - 4 = 283; titleX = 8 + 12 × depth + 46; the detail starts 6 after the
  // (empty) title: depth 16 leaves 31 points, depth 18 leaves 7.
  for (const Case c : {Case{16, true}, Case{18, false}}) {
    PMNanoSidebar s;
    PMNanoSidebarSection sec;
    sec.key = "s";
    PMNanoSidebarItem item = sidebarItem(SidebarItemLocation, "deep", "");
    item.depth = c.depth;
    item.detailText = "detail";
    item.detailTooltip = "/Volumes/Deep";
    item.tooltip = "deep tip";
    sec.items = {item};
    s.sections = {sec};
    install(s);
    frame();
    const SidebarLayoutRow& r = row("deep");
    const SidebarTextLayout t = ctx().sidebarTextLayout(r, ctx().sidebar->sections[0].items[0]);
    // A negative detailX is the sign for a hidden detail, so drawing and hit testing can rely on
    // one value.
    EXPECT_EQ(t.detailX >= 0, c.shown) << "depth " << c.depth;
    // Without a detail the point is x 279, inside the 276 to 283 where the text would have been,
    // so a zone left behind by mistake would be hit.
    const float x = c.shown ? t.detailX + 1 : r.rect.x + r.rect.w - 8;
    EXPECT_EQ(ctx().sidebarDetailHit(r, ctx().sidebar->sections[0].items[0], x), c.shown);
    stage->mouseMoved(&driver->view(), {x, cy(r.rect)});
    // Where the detail is hidden its path is not offered, and the item's own tip answers instead.
    EXPECT_EQ(stage->toolTipAt(&driver->view()), c.shown ? "/Volumes/Deep" : "deep tip");
  }
}

TEST_F(SidebarLayout, DropIndexesAndMarkers) {
  PMNanoSidebar s;
  PMNanoSidebarSection fav, other;
  fav.key = "fav";
  for (int i = 0; i < 3; i++) {
    PMNanoSidebarItem f = sidebarItem(SidebarItemLocation, "f" + std::to_string(i), "F");
    f.favoriteIndex = i;
    fav.items.push_back(f);
  }
  other.key = "other";
  other.items = {sidebarItem(SidebarItemPlain, "p", "P")};
  s.sections = {fav, other};
  s.favoriteCount = 3;
  install(s);
  frame();
  const nui::Rect f0 = row("f0").rect, f1 = row("f1").rect, f2 = row("f2").rect;
  // The index is that of the first favourite whose centre lies below the point. One point above
  // the centre of f1 gives 1, and one point below gives 2.
  EXPECT_EQ(ctx().sidebarDropIndexAt(f0.y + 1), 0);
  EXPECT_EQ(ctx().sidebarDropIndexAt(cy(f1) - 1), 1);
  EXPECT_EQ(ctx().sidebarDropIndexAt(cy(f1) + 1), 2);
  // This is y 252, on the plain row of the next section. Rows that are not favourites do not
  // count, so the drop goes to the end.
  EXPECT_EQ(ctx().sidebarDropIndexAt(f2.y + f2.h + 40), 3) << "below the last favourite: favoriteCount";
  // Favourites lie 4 points apart, and the marker sits in the middle of the gap: f0 ends at 140,
  // f1 starts at 144, the marker is at 142. After the last row the same 2 points are kept.
  EXPECT_EQ(ctx().sidebarDropMarkerY(1), f1.y - 2);
  EXPECT_EQ(ctx().sidebarDropMarkerY(3), f2.y + f2.h + 2);

  // No favourite rows: the marker sits 1 point below the first header.
  s.sections[0].items.clear();
  // The count has to follow the removed rows, because it is the index returned when no favourite
  // lies below the point.
  s.favoriteCount = 0;
  install(s);
  frame();
  EXPECT_EQ(ctx().sidebarDropMarkerY(0), row("fav", SidebarLayoutHeader).rect.y + 28 + 1);
  EXPECT_EQ(ctx().sidebarDropIndexAt(500), 0);
  s.sections.clear();
  install(s);
  frame();
  EXPECT_EQ(ctx().sidebarDropMarkerY(0), sb().listRect.y + 2) << "nothing at all: the list's top";
}

TEST_F(SidebarLayout, DropsOverTheUpperPartReachTheHost) {
  PMNanoSidebar s;
  // A count without rows: with no favourite to compare with, the drop index can come from this
  // number alone.
  s.favoriteCount = 4;
  install(s);
  frame();
  PMDragInfo drag;
  drag.paths = {"/photos/a", "/photos/b"};
  // The return value is the host's answer. The point lies in the upper part, which ends at y 420.
  EXPECT_EQ(stage->draggingUpdated(&driver->view(), drag, {100, 200}), 1);
  EXPECT_TRUE(sb().dropHighlight);
  EXPECT_EQ(sb().dropIndex, 4);
  stage->draggingExited(&driver->view());
  EXPECT_FALSE(sb().dropHighlight);
  EXPECT_EQ(sb().dropIndex, -1);
  // When the host refuses, the highlight and the index must stay off, so that no marker promises a
  // drop.
  sidebarHost.acceptEffect = 0;
  stage->draggingUpdated(&driver->view(), drag, {100, 200});
  EXPECT_FALSE(sb().dropHighlight);
  EXPECT_EQ(sb().dropIndex, -1);
  // The index is worked out again from the point, since the refused update left -1 behind.
  EXPECT_TRUE(stage->performDrop(&driver->view(), drag, {100, 200}));
  EXPECT_EQ(log, (Log{"drop 2 at 4"}));
  log.clear();
  EXPECT_FALSE(stage->performDrop(&driver->view(), drag, {100, 500})) << "the filter panel takes no drop";
  EXPECT_TRUE(log.empty());
}

TEST_F(SidebarLayout, NodesAndTheirVisibleParts) {
  PMNanoSidebar s;
  s.addTitle = "Add Folder";
  PMNanoSidebarSection sec;
  sec.key = "fav";
  sec.title = "Favourites";
  sec.countText = "40";
  sec.tooltip = "Your favourite folders";
  // Forty rows of 36 points run far past the list, so there are rows fully inside it, one cut by
  // its edge and many outside.
  for (int i = 0; i < 40; i++) {
    PMNanoSidebarItem item = sidebarItem(SidebarItemLocation, "f" + std::to_string(i), "Folder");
    item.secondText = " 2024";
    item.detailText = "12 photos";
    item.expandable = true;
    item.expanded = i == 0;
    item.selected = i == 1;
    sec.items.push_back(item);
  }
  s.sections = {sec};
  install(s);
  frame();
  const nui::Node* add = node("sb.add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->role, nui::RoleButton);
  EXPECT_EQ(add->name, "Add Folder");
  const nui::Node* header = node("sb.h.fav");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->name, "Favourites");
  EXPECT_EQ(header->valueText, "40");
  EXPECT_EQ(header->help, "Your favourite folders");
  EXPECT_TRUE(header->on);
  const nui::Node* r1 = node("sb.r.f1");
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1->role, nui::RoleRow);
  // Title and second text are joined as they are, which is why the second text brings its own
  // leading space.
  EXPECT_EQ(r1->name, "Folder 2024");
  EXPECT_EQ(r1->valueText, "12 photos");
  EXPECT_TRUE(r1->on);
  const nui::Node* d0 = node("sb.d.f0");
  ASSERT_NE(d0, nullptr);
  EXPECT_EQ(d0->role, nui::RoleCheckbox);
  // For a disclosure, on means expanded; for a row it means selected. The loop sets the two on
  // different rows so that they cannot be confused.
  EXPECT_TRUE(d0->on);
  EXPECT_EQ(d0->rect.x, row("f0").rect.x - 14) << "a location row's disclosure lies left of it";
  // A row below the list keeps its node, with no visible part.
  const nui::Node* last = node("sb.r.f39");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->visibleRect.h, 0);
  // f39 starts at y 1512 and the list ends at 420. The node keeps its full layout position, and
  // the empty visible part is what says that it cannot be seen.
  EXPECT_GT(last->rect.y, sb().listRect.y + sb().listRect.h);
  // A row cut by the list's bottom edge is visible up to it.
  for (const nui::Node& n : ctx().nodes) {
    if (n.id.rfind("sb.r.", 0) != 0 || n.visibleRect.h <= 0) continue;
    // f8 is the row that is cut: it runs from 396 to 428, so its visible part must stop at 420.
    EXPECT_LE(n.visibleRect.y + n.visibleRect.h, sb().listRect.y + sb().listRect.h + 0.01f) << n.id;
  }
  // The nodes form a flat list: no parents and no positions within a set.
  for (const nui::Node& n : ctx().nodes) {
    EXPECT_TRUE(n.parentId.empty());
    EXPECT_EQ(n.positionInSet, 0);
  }
}

TEST_F(SidebarLayout, MissingImagesAreAskedForOncePerKey) {
  PMNanoSidebar s;
  PMNanoSidebarSection sec;
  sec.key = "fav";
  PMNanoSidebarItem a = sidebarItem(SidebarItemLocation, "a", "A");
  a.imageKey = "sb|thumb|a";
  a.symbol = "folder.fill";
  // The copy shares the image key, so two rows wait for the same picture.
  PMNanoSidebarItem b = a;
  b.key = "b";
  sec.items = {a, b};
  s.sections = {sec};
  install(s);
  // The log is kept here because the request is made while the frame is drawn and would otherwise
  // be cleared with it.
  frame(true);
  EXPECT_EQ(log, (Log{"image sb|thumb|a"}));
  frame(true);
  EXPECT_EQ(log, (Log{"image sb|thumb|a"})) << "still awaited: not asked again";
  // Delivered: drawn from the store and not asked for again.
  stage->setImage(std::vector<unsigned char>(8 * 4 * 4, 200), 8, 4, "sb|thumb|a");
  EXPECT_NE(ctx().sidebarImage("sb|thumb|a"), nullptr);
  EXPECT_EQ(ctx().sidebarImage(""), nullptr);
}

TEST_F(SidebarLayout, AnEmptySnapshotResetsTheViewState) {
  PMNanoSidebar s;
  PMNanoSidebarSection sec;
  sec.key = "k";
  s.sections = {sec};
  install(s);
  frame();
  // Values that differ from the reset state, written directly, so that keeping and clearing them
  // can be told apart.
  sb().scrollOffset = 5;
  sb().hoverKey = "k";
  sb().hoverKind = 1;
  sb().liveSplitFraction = 0.3f;
  install(s);
  EXPECT_EQ(sb().hoverKey, "k") << "a replacement keeps the view state";
  // The checks that follow run before another frame is drawn, so the reset must happen in this
  // call and not in the next layout.
  stage->setSidebar(nullptr);
  EXPECT_TRUE(sb().rows.empty());
  EXPECT_EQ(sb().hoverKind, -1);
  EXPECT_EQ(sb().liveSplitFraction, -1);
  EXPECT_EQ(sb().scrollOffset, 0);
  frame();
  EXPECT_EQ(node("sb.add"), nullptr) << "no snapshot: nothing drawn";
}

} // namespace
