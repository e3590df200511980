// SPDX-License-Identifier: GPL-3.0-or-later
// The filter panel below the sidebar, through the headless stage: its layout (catalog share,
// people reserve, groups), hidden nodes, face requests, caption fitting, and its input (presses,
// people resizing, the wheel, cursors, tool tips, presses by id); and the typed text of keys.
#include "foundation/text.h"
#include "tests/nui/sidebar_fakes.h"
#include "win/shell/keys.h"

namespace {

using pm::test::Log;

// Row ids are the group id, a bar and the index from 0, such as "fileType|1"; the tests look rows
// up and compare callbacks by these strings. With 0 rows only the header is left.
FilterPanelGroup fpGroup(const std::string& id, int rows) {
  FilterPanelGroup g;
  g.id = id;
  g.title = id + " title";
  for (int i = 0; i < rows; i++)
    g.rows.push_back({id + "|" + std::to_string(i), "Row " + std::to_string(i), "12", false});
  return g;
}

PMNanoFilterPanel fpPanel() {
  PMNanoFilterPanel p;
  p.catalogTitle = "Catalog";
  p.catalogHelp = "Collapse or expand the Catalog section (Alt-click: clear catalog selection)";
  p.catalogGroup = fpGroup("catalog", 3);
  p.filterTitle = "Filter";
  p.filterHelp = "Collapse or expand the Filter section (Alt-click: clear all filters)";
  // Two groups of two rows below a catalog of three: 28 + 3 * 22 + 8 = 102 points of catalog
  // content, just over the 100 it gets while Filter is open.
  p.groups = {fpGroup("fileType", 2), fpGroup("orientation", 2)};
  p.peopleTitle = "People";
  p.peopleEmptyText = "No people yet";
  return p;
}

std::vector<FilterPanelPerson> fpPeople(int n) {
  std::vector<FilterPanelPerson> list;
  for (int i = 0; i < n; i++)
    list.push_back({"p" + std::to_string(i), "Person " + std::to_string(i), "3", false, false, "", false});
  return list;
}

// The panel's frame is the sidebar's lower part: (0, 421, 299, 257), bottom 678.
class FilterPanel : public pm::test::SidebarStage {
protected:
  void SetUp() override {
    SidebarStage::SetUp();
    // A skip in the base class returns only from its own SetUp, so it has to be checked before the
    // stage is used.
    if (IsSkipped()) return;
    // An empty sidebar gives the panel a frame, but no panel model is installed yet; each test
    // adds its own.
    install(PMNanoSidebar{});
  }
  void show(const PMNanoFilterPanel& p) {
    install(p);
    // Rectangles, hits and nodes come from the layout of a frame, so a changed model shows in them
    // only after this call.
    frame();
  }
};

TEST_F(FilterPanel, NothingWithoutAModelOrAFrame) {
  frame();
  EXPECT_TRUE(fp().hits.empty());
  // The opposite case: now there is a model, but no sidebar to give it room.
  stage->setSidebar(nullptr);
  install(fpPanel());
  frame();
  EXPECT_TRUE(fp().hits.empty()) << "no sidebar: an empty frame";
  // rfind with position 0 finds the prefix only at the very start, so this says that no node id
  // begins with "fp.".
  for (const nui::Node& n : ctx().nodes) EXPECT_NE(n.id.rfind("fp.", 0), 0u) << n.id;
  EXPECT_FALSE(ctx().filterPanelMouseDown(50, 500, 1));
  EXPECT_EQ(ctx().filterPanelCursorAt(50, 430), -1);
}

TEST_F(FilterPanel, CatalogShareOfTheFreeHeight) {
  struct Case {
    int rows;
    bool filterOpen;
    float height;
  };
  // free = 678 - 449 - 1 - 28 = 200; half of it (100) while Filter is open.
  const Case cases[] = {{30, true, 100}, {30, false, 200}, {3, true, 100}, {3, false, 102}, {2, true, 80}};
  for (const Case& c : cases) {
    PMNanoFilterPanel p = fpPanel();
    p.catalogGroup = fpGroup("catalog", c.rows);
    p.filterOpen = c.filterOpen;
    show(p);
    EXPECT_EQ(fp().catalogViewport.h, c.height) << c.rows << " rows, filter open " << c.filterOpen;
    EXPECT_EQ(fp().catalogContentHeight, 28 + c.rows * 22 + 8);
    EXPECT_EQ(fp().filterHeaderY, 449 + c.height);
    EXPECT_EQ(fp().filterContent.h > 0, c.filterOpen);
  }
  // An overflowing catalog list leaves room for its scroll bar.
  PMNanoFilterPanel p = fpPanel();
  p.catalogGroup = fpGroup("catalog", 30);
  show(p);
  // Thirty rows make 696 points of content, more than either share, so the header gives up 12 of
  // the 299 points.
  EXPECT_EQ(hit(FilterHitGroupHeader, "catalog").rect.w, 299 - 12);
}

TEST_F(FilterPanel, PeopleReserveTable) {
  struct Case {
    const char* name;
    bool shows, expanded;
    int count;
    double height;
    float override_;
    float reserved;
  };
  // Reserved is the 28-point header plus the list. Two people need 73, less than the 400 allowed;
  // five are held to the model's 100; an override of 50 beats the model's 400, and -1 means no
  // override.
  const Case cases[] = {
      {"absent", false, true, 3, 400, -1, 0},       {"collapsed", true, false, 3, 400, -1, 28},
      {"empty", true, true, 0, 400, -1, 52},        {"two", true, true, 2, 400, -1, 73 + 28},
      {"capped", true, true, 5, 100, -1, 100 + 28}, {"override", true, true, 5, 400, 50, 50 + 28},
  };
  for (const Case& c : cases) {
    PMNanoFilterPanel p = fpPanel();
    // Thirty rows with Filter closed take whatever is left of the 200 free points, so the
    // catalog's height shows the reserve: 200 - 101 = 99 for two people.
    p.catalogGroup = fpGroup("catalog", 30);
    p.filterOpen = false;
    p.showsPeople = c.shows;
    p.peopleExpanded = c.expanded;
    p.people = fpPeople(c.count);
    p.peopleHeight = c.height;
    fp().peopleHeightOverride = c.override_;
    show(p);
    EXPECT_EQ(fp().catalogViewport.h, std::max(0.0f, 200 - c.reserved)) << c.name;
  }
  // Two people: a 73-point viewport under the people header; none: the empty text's rectangle.
  fp().peopleHeightOverride = -1;
  PMNanoFilterPanel p = fpPanel();
  p.showsPeople = true;
  p.people = fpPeople(2);
  show(p);
  const FilterPanelHit& header = hit(FilterHitPeopleHeader);
  EXPECT_EQ(fp().peopleViewport.y, header.rect.y + 28);
  EXPECT_EQ(fp().peopleViewport.h, 73);
  // The second person starts 33 points below the first.
  EXPECT_EQ(hit(FilterHitPerson, "p1").rect.y, fp().peopleViewport.y + 33);
  EXPECT_EQ(hit(FilterHitPerson, "p1").rect.x, 18);
  p.people.clear();
  show(p);
  EXPECT_EQ(pm::test::rectText(fp().peopleEmptyRect), pm::test::rectText({24, header.rect.y + 28, 275, 16}));
  ASSERT_NE(node("fp.empty"), nullptr);
  EXPECT_EQ(node("fp.empty")->name, "No people yet");
}

TEST_F(FilterPanel, GroupsSeparatorsAndAnEmptyExpandedGroup) {
  PMNanoFilterPanel p = fpPanel();
  p.groups = {fpGroup("empty", 0)};
  show(p);
  // An expanded group without rows still has its header and the 8 points under its rows: 8 + 28 +
  // 8 + 8 = 52.
  EXPECT_EQ(fp().filterContentHeight, 8 + 28 + 8 + 8);
  p.groups = {fpGroup("a", 2), fpGroup("b", 1), fpGroup("c", 0)};
  p.groups[2].expanded = false;
  show(p);
  // A gap of 9 lies between groups, and a collapsed group is its header alone: 8 + 80 + 9 + 58 + 9
  // + 28 + 8 = 200.
  EXPECT_EQ(fp().filterContentHeight, 8 + (28 + 44 + 8) + 9 + (28 + 22 + 8) + 9 + 28 + 8);
  ASSERT_EQ(fp().separators.size(), 2u);
  const float top = fp().filterContent.y + 8;
  // The line sits in the middle of the 9-point gap, 4.5 below the end of the first group.
  EXPECT_EQ(fp().separators[0], top + 80 + 4.5f);
  EXPECT_EQ(hit(FilterHitGroupHeader, "b").rect.y, top + 80 + 9);
  const FilterPanelHit& r = hit(FilterHitRow, "a|1");
  EXPECT_EQ(pm::test::rectText(r.rect), pm::test::rectText({24, top + 28 + 22, 299 - 12 - 36, 22}));
  const nui::Node* n = node("fp.r.a|1");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->role, nui::RoleCheckbox);
  EXPECT_EQ(n->name, "Row 1");
  EXPECT_EQ(n->valueText, "12");
  const nui::Node* g = node("fp.g.c");
  ASSERT_NE(g, nullptr);
  // For a group's node, on means expanded.
  EXPECT_FALSE(g->on);
  ASSERT_NE(node("fp.cb"), nullptr);
  EXPECT_EQ(node("fp.cb")->help, p.catalogHelp);
  EXPECT_TRUE(node("fp.cb")->on);
  ASSERT_NE(node("fp.fb.title"), nullptr);
}

TEST_F(FilterPanel, RowsOutOfViewKeepTheirNodesFramedByTheirOwnRectangle) {
  PMNanoFilterPanel p = fpPanel();
  p.groups = {fpGroup("many", 20)};
  show(p);
  // The first row below the list's clip, still inside the view.
  const FilterPanelHit* below = nullptr;
  // Takes the first row that starts at or below the lower edge of its clip, which makes it wholly
  // hidden by the list.
  for (const FilterPanelHit& h : fp().hits)
    if (h.kind == FilterHitRow && h.rect.y >= h.clip.y + h.clip.h) {
      below = &h;
      break;
    }
  ASSERT_NE(below, nullptr);
  ASSERT_LT(below->rect.y, 700);
  const nui::Node* n = node("fp.r." + below->id);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(pm::test::rectText(n->rect), pm::test::rectText(below->rect));
  EXPECT_EQ(n->visibleRect.y, below->rect.y) << "derived from its own frame, not the clip";
  EXPECT_GT(n->visibleRect.h, 0);
  EXPECT_NE(node("fp.r.many|19"), nullptr) << "also below the view";
  // A visible row is clipped to its list.
  const FilterPanelHit& first = hit(FilterHitRow, "many|0");
  const nui::Node* v = node("fp.r.many|0");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(pm::test::rectText(v->visibleRect), pm::test::rectText(first.rect));
  // Scrolled: the first rows leave and the offset is clamped to the content.
  ctx().filterPanelScroll(50, cy(fp().filterContent), -100000);
  frame();
  EXPECT_EQ(fp().filterScroll, fp().filterContentHeight - fp().filterContent.h);
  EXPECT_NE(node("fp.r.many|0"), nullptr);
  // Two outcomes are right, since the scrolled row's rectangle now lies above the list: nothing is
  // hit there, or something else that really occupies the point.
  EXPECT_EQ(
      ctx().filterHitAt(cx(hit(FilterHitRow, "many|0").rect), cy(hit(FilterHitRow, "many|0").rect)) ==
              nullptr ||
          ctx().filterHitAt(cx(hit(FilterHitRow, "many|0").rect), cy(hit(FilterHitRow, "many|0").rect))->id !=
              "many|0",
      true)
      << "an entry outside its clip is not hit";
}

TEST_F(FilterPanel, MissingFacesAreRequestedOncePerKey) {
  PMNanoFilterPanel p = fpPanel();
  p.showsPeople = true;
  p.people = fpPeople(3);
  // Three people share two keys. After two frames the log holds one request for each key, in the
  // order of the people, so neither the second person nor the second frame asks again.
  p.people[0].faceKey = "face|a";
  p.people[1].faceKey = "face|a";
  p.people[2].faceKey = "face|b";
  install(p);
  frame(true);
  frame(true);
  EXPECT_EQ(log, (Log{"face face|a", "face face|b"}));
}

TEST_F(FilterPanel, RenameFieldBesideTheEditedPerson) {
  PMNanoFilterPanel p = fpPanel();
  p.showsPeople = true;
  p.people = fpPeople(2);
  p.people[1].editing = true;
  p.people[1].count = "";
  install(p);
  frame(true);
  const FilterPanelHit& h = hit(FilterHitPerson, "p1");
  EXPECT_TRUE(fp().renameFieldShown);
  // The field starts at x 58, 5 points below the top of the row, and is 299 - 18 - 8 - 58 = 215
  // wide.
  const nui::Rect expected{58, h.rect.y + 5, 299 - 18 - 8 - 58, 22};
  EXPECT_EQ(log, (Log{"rename " + pm::test::rectText(expected)}));
}

TEST_F(FilterPanel, FitCaptionUpperCasesAndShortensInFourPointSteps) {
  frame();
  pm::PMCtx& c = ctx();
  // A width of 0 or less means no shortening, only capitals, so these two checks work without a
  // font. The second shows that letters beyond ASCII are raised too.
  EXPECT_EQ(c.fitCaption("File type", 0), "FILE TYPE");
  EXPECT_EQ(c.fitCaption("caf\xC3\xA9", -3), "CAF\xC3\x89");
  if (!c.fontsLoaded) GTEST_SKIP() << "no interface font";
  const std::string title = "Photographs taken with long lenses";
  const std::string upper = pm::text::uppercase(title);
  for (float width : {30.0f, 57.0f, 120.0f}) {
    const std::string fitted = c.fitCaption(title, width);
    // The first of width, width - 4, width - 8, ... whose caption fits.
    std::string expected;
    // fitText gets the shrinking width w, but its result is measured by captionWidth against the
    // full width. From 30 the tries are 30, 26, 22 and so on down to 2; if none fits, the last one
    // stays.
    for (float w = width; w > 0; w -= 4) {
      expected = c.fitText(upper, w, 11, true);
      if (c.captionWidth(expected) <= width) break;
    }
    EXPECT_EQ(fitted, expected) << width;
    EXPECT_NE(fitted, upper);
  }
  // With room to spare the text is only put in capitals.
  EXPECT_EQ(c.fitCaption("Ab", 500), "AB");
}

// ---- Input ----------------------------------------------------------------------------------

TEST_F(FilterPanel, PressesActivateOnReleaseOverTheSameEntry) {
  show(fpPanel());
  const nui::Rect groupHeader = hit(FilterHitGroupHeader, "fileType").rect;
  const nui::Rect row0 = hit(FilterHitRow, "fileType|0").rect;
  // The press lands on a header and the release on a row, so neither may act.
  driver->mouseDown(cx(groupHeader), cy(groupHeader));
  EXPECT_EQ(ctx().pressedId, "fp.press");
  driver->mouseDragged(cx(row0), cy(row0));
  driver->mouseUp(cx(row0), cy(row0));
  EXPECT_TRUE(log.empty()) << "pressed a header, released over a row";
  // The click count given at the press reaches the callback made at the release, as the 2 in the
  // first log entry.
  driver->mouseDown(cx(row0), cy(row0), 2);
  driver->mouseUp(cx(row0), cy(row0));
  driver->click(cx(groupHeader), cy(groupHeader));
  const nui::Rect button = fp().catalogButtonRect;
  driver->click(cx(button), cy(button));
  // Each entry gives the kind, the id in brackets and the click count: 3 is a row, 2 a group
  // header, and 0 the catalog button, which has no id.
  EXPECT_EQ(log, (Log{"fp 3 [fileType|0] 2", "fp 2 [fileType] 1", "fp 0 [] 1"}));
  EXPECT_EQ(fp().pressedKind, -1);
}

TEST_F(FilterPanel, DoubleClickOnTheFilterBar) {
  for (bool resizable : {true, false}) {
    PMNanoFilterPanel p = fpPanel();
    p.peopleResizable = resizable;
    show(p);
    // Set after the frame and away from -1, so that the reset can be seen.
    fp().peopleHeightOverride = 150;
    const nui::Rect bar = fp().filterHeaderRect;
    driver->mouseDown(40, cy(bar), 2);
    driver->mouseUp(40, cy(bar));
    // The same double click has two meanings: with resizable people it drops the override and
    // reports a reset; otherwise it commits a split of 0.6.
    EXPECT_EQ(log, (Log{resizable ? "people reset" : "split 0.6 commit"})) << resizable;
    if (resizable) {
      EXPECT_EQ(fp().peopleHeightOverride, -1);
    }
    // The second pass compares the whole log, so the first pass's entry has to go.
    log.clear();
  }
}

TEST_F(FilterPanel, CatalogBarMovesTheSplit) {
  show(fpPanel());
  const nui::Rect bar = fp().catalogHeaderRect;
  driver->mouseDown(40, cy(bar));
  // The press is held under the split handle's id, not as a press of the panel, so the drag moves
  // the sidebar's split.
  EXPECT_EQ(ctx().pressedId, "sb.split");
  driver->mouseDragged(40, cy(bar) - 64.4f);
  driver->mouseUp(40, cy(bar) - 64.4f);
  // The drag reports the new share as live, and the release commits the same value once.
  EXPECT_EQ(log, (Log{"split 0.5 live", "split 0.5 commit"}));
}

TEST_F(FilterPanel, PeopleResizeStopsAtTheLimitsAndReportsOnce) {
  PMNanoFilterPanel p = fpPanel();
  p.peopleResizable = true;
  p.showsPeople = true;
  p.people = fpPeople(5);
  p.peopleHeight = 100;
  show(p);
  const nui::Rect bar = fp().filterHeaderRect;
  driver->mouseDown(40, cy(bar));
  EXPECT_EQ(ctx().pressedId, "fp.size");
  EXPECT_TRUE(fp().resizingPeople);
  // The press starts the override at the model's height, so the list does not jump before the
  // first move.
  EXPECT_EQ(fp().peopleHeightOverride, 100);
  EXPECT_EQ(stage->cursorAt(&driver->view(), {500, 300}), 8) << "the resize cursor holds during the drag";
  // Each move counts from the press, not from the move before: after the stop at 1200, a distance
  // of 20 gives 100 + 20 = 120. The lower stop is 66.
  driver->mouseDragged(40, cy(bar) + 5000);
  EXPECT_EQ(fp().peopleHeightOverride, 1200);
  driver->mouseDragged(40, cy(bar) + 20);
  EXPECT_EQ(fp().peopleHeightOverride, 120);
  driver->mouseDragged(40, cy(bar) - 5000);
  EXPECT_EQ(fp().peopleHeightOverride, 66);
  // Nothing is reported during the drag; only the release sends the final height.
  EXPECT_TRUE(log.empty());
  driver->mouseUp(40, cy(bar) - 5000);
  EXPECT_EQ(log, (Log{"people height 66"}));
  // After the report the override is gone, and the model's height counts again.
  EXPECT_EQ(fp().peopleHeightOverride, -1);
  EXPECT_FALSE(fp().resizingPeople);
}

TEST_F(FilterPanel, WheelOverHeadersIsConsumedWithoutScrolling) {
  PMNanoFilterPanel p = fpPanel();
  // Both lists overflow, so offsets that stay at 0 show that the bars took the wheel, not that
  // there was nothing to scroll.
  p.catalogGroup = fpGroup("catalog", 30);
  p.groups = {fpGroup("many", 30)};
  show(p);
  for (const nui::Rect& bar : {fp().catalogHeaderRect, fp().filterHeaderRect}) {
    driver->scroll(40, cy(bar), 0, -5);
    EXPECT_EQ(fp().catalogScroll, 0);
    EXPECT_EQ(fp().filterScroll, 0);
    EXPECT_EQ(sb().scrollOffset, 0);
  }
  EXPECT_TRUE(log.empty()) << "the grid saw nothing";
  driver->scroll(40, cy(fp().catalogViewport), 0, -2);
  // Two wheel units move 20 points, ten for each. With the last argument true, as below, the
  // amount is taken as points: 1 moves 1.
  EXPECT_EQ(fp().catalogScroll, 20);
  EXPECT_EQ(fp().catalogScrollTime, ctx().time);
  driver->scroll(40, cy(fp().filterContent), 0, -1, true);
  EXPECT_EQ(fp().filterScroll, 1);
}

TEST_F(FilterPanel, CursorTable) {
  show(fpPanel());
  struct Case {
    nui::Rect where;
    int cursor;
  };
  // 8 is the cursor over the two bars and 5 over their buttons. -1 says the panel has no opinion,
  // as over its rows and group headers and at y 200, above its frame.
  const Case cases[] = {
      {{40, fp().catalogHeaderRect.y, 1, 28}, 8},
      {{40, fp().filterHeaderRect.y, 1, 28}, 8},
      {fp().catalogButtonRect, 5},
      {fp().filterButtonRect, 5},
      {hit(FilterHitRow, "fileType|0").rect, -1},
      {hit(FilterHitGroupHeader, "fileType").rect, -1},
      {{40, 200, 1, 1}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ctx().filterPanelCursorAt(cx(c.where), cy(c.where)), c.cursor) << pm::test::rectText(c.where);
  // The stage passes on the panel's answer when it has one.
  EXPECT_EQ(stage->cursorAt(&driver->view(), {cx(fp().filterButtonRect), cy(fp().filterButtonRect)}), 5);
  ctx().pressedId = "scrollbar"; // a scroll bar being dragged has no opinion even over a header bar
  EXPECT_EQ(ctx().filterPanelCursorAt(40, cy(fp().catalogHeaderRect)), -1);
  ctx().pressedId.clear();
}

TEST_F(FilterPanel, HoverToolTipAndPersonMenu) {
  PMNanoFilterPanel p = fpPanel();
  p.showsPeople = true;
  p.people = fpPeople(2);
  show(p);
  const nui::Rect button = fp().filterButtonRect;
  stage->mouseMoved(&driver->view(), {cx(button), cy(button)});
  EXPECT_EQ(fp().hoverKind, FilterHitFilterButton);
  EXPECT_EQ(stage->toolTipAt(&driver->view()), p.filterHelp);
  const nui::Rect person = hit(FilterHitPerson, "p1").rect;
  stage->mouseMoved(&driver->view(), {cx(person), cy(person)});
  EXPECT_EQ(fp().hoverId, "p1");
  // A person has no tool tip, and the one the button showed must not remain.
  EXPECT_EQ(stage->toolTipAt(&driver->view()), "");
  // The menu is asked for at the press; no release is needed.
  driver->rightMouseDown(cx(person), cy(person));
  EXPECT_EQ(log, (Log{"person menu p1"}));
  stage->mouseMoved(&driver->view(), {50, cy(sb().splitHandleRect)});
  EXPECT_EQ(fp().hoverKind, -1) << "the split handle clears the hover";
  // Hovers again first, so that leaving the view has something to clear.
  stage->mouseMoved(&driver->view(), {cx(person), cy(person)});
  stage->mouseExited(&driver->view());
  EXPECT_EQ(fp().hoverKind, -1);
  EXPECT_EQ(fp().hoverId, "");
}

TEST_F(FilterPanel, PressNodeTable) {
  show(fpPanel());
  struct Case {
    const char* id;
    bool handled;
    const char* call;
  };
  // What follows the prefix is passed on whole, so "fp.r.a.b.c" gives the id "a.b.c". The ids are
  // not looked up in the model: no person p7 or row "JPEG image" exists here. Titles, the empty
  // text, unknown prefixes and a bare "fp.r" are refused.
  const Case cases[] = {
      {"fp.cb", true, "fp 0 [] 1"},
      {"fp.fb", true, "fp 1 [] 1"},
      {"fp.ph", true, "fp 4 [] 1"},
      {"fp.g.fileType", true, "fp 2 [fileType] 1"},
      {"fp.r.fileType|JPEG image", true, "fp 3 [fileType|JPEG image] 1"},
      {"fp.r.a.b.c", true, "fp 3 [a.b.c] 1"},
      {"fp.p.p7", true, "fp 5 [p7] 1"},
      {"fp.cb.title", false, ""},
      {"fp.empty", false, ""},
      {"fp.x.k", false, ""},
      {"fp.r", false, ""},
  };
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(ctx().filterPanelPressNode(c.id), c.handled) << c.id;
    // An empty call text stands for an empty log, so a refused id must report nothing either.
    EXPECT_EQ(log, c.call[0] ? Log{c.call} : Log{}) << c.id;
  }
  // Without a model even an id that was handled before is refused.
  stage->setFilterPanel(nullptr);
  EXPECT_FALSE(ctx().filterPanelPressNode("fp.cb"));
}

TEST(TypedKeyText, Table) {
  struct Case {
    const char* name;
    std::u16string characters;
    uint64_t flags;
    std::string expected;
  };
  // Refused are units from 0xF700 to 0xF8FF at both ends, control characters, delete, and text
  // typed with ctrl, alt or the 0x40000 flag; 0x20000 does not block. Length counts in UTF-16
  // units, so four pass and five do not; the emoji is two units and gives four UTF-8 bytes.
  const Case cases[] = {
      {"arrow", std::u16string(1, char16_t(0xF700)), 0, ""},
      {"function key top", std::u16string(1, char16_t(0xF8FF)), 0, ""},
      {"ctrl+a", u"a", pm::keys::kCtrlFlag, ""},
      {"alt+a", u"a", pm::keys::kAltFlag, ""},
      {"unnamed control bit", u"a", 0x40000, ""},
      {"shift+A", u"A", 0x20000, "A"},
      {"e acute", u"\u00E9", 0, "\xC3\xA9"},
      {"delete", u"\u007F", 0, ""},
      {"tab", u"\t", 0, ""},
      {"empty", u"", 0, ""},
      {"emoji", u"\U0001F600", 0, "\xF0\x9F\x98\x80"},
      {"four units", u"abcd", 0, "abcd"},
      {"five units", u"abcde", 0, ""},
  };
  for (const Case& c : cases) {
    NUIKeyEvent e;
    e.characters = c.characters;
    // Both strings get the same text, so the result does not depend on which of them is read.
    e.charactersIgnoringModifiers = c.characters;
    e.modifierFlags = c.flags;
    EXPECT_EQ(pm::typedKeyText(e), c.expected) << c.name;
  }
  // Feeds in what keyCharacters makes of the left arrow, so the two functions have to agree that
  // an arrow types nothing.
  NUIKeyEvent arrow;
  arrow.characters = pm::keys::keyCharacters(pm::keys::vk::left, 0, false);
  EXPECT_EQ(pm::typedKeyText(arrow), "");
}

} // namespace
