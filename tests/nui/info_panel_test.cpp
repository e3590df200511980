// SPDX-License-Identifier: GPL-3.0-or-later
// The right-hand panel driven through the headless stage: row heights and when rows are
// measured, tabs, summary, scrolling, mouse and accessibility input, and row geometry.
#include "tests/nui/info_panel_fakes.h"

#include <cmath>

namespace {

using pm::test::control;
using pm::test::inspectorWithTabs;

// Fills in a value for every type, so tests that need an empty title or other fields set them
// afterwards.
PMNanoInspectorLine inLine(int64_t type, const std::string& id, const std::string& title = "Title") {
  PMNanoInspectorLine l;
  l.type = type;
  l.id = id;
  l.title = title;
  l.value = "value";
  return l;
}

// Uses make's defaults: a panel 300 points wide in a 1600 × 700 window at scale 1. The row heights
// and scroll limits below are read at that size.
class Inspector : public pm::test::InspectorStageTest {
protected:
  void SetUp() override { make(); }
};

TEST_F(Inspector, RowHeightsForEveryType) {
  struct Case {
    const char* what;
    PMNanoInspectorLine line;
    float height;
  };
  std::vector<Case> cases;
  // Takes the line by value, so a block can change its local line and add it again as a separate
  // case.
  auto add = [&](const char* what, PMNanoInspectorLine l, float h) { cases.push_back({what, std::move(l), h}); };
  add("section", inLine(0, "s"), 30);
  add("disclosure", inLine(1, "d"), 28);
  {
    auto l = inLine(2, "h");
    // Two note lines add 28 points to the bare headline's 28, which is 14 for each.
    l.note = "one\ntwo";
    add("headline with two note lines", l, 56);
  }
  add("headline without note", inLine(2, "h0"), 28);
  {
    auto l = inLine(3, "f1");
    // Limited to one line so that the height can't depend on where the text would wrap.
    l.maxLines = 1;
    add("fact, one line", l, 22);
    l.fontSize = 20; // R = 24
    add("fact, one line at 20 points", l, 31);
    // Zero brings back the default size, so the 46 points come from the image alone: 40 plus 6. A
    // type 5 row adds 8 instead and gives 48.
    l.fontSize = 0;
    l.imageSize = 40;
    add("fact with an image", l, 46);
  }
  {
    auto l = inLine(3, "f2");
    l.maxLines = 1;
    l.fontSize = 10;
    // Even with a smaller font the row is 26 points, more than the 22 of a plain fact, because it
    // has to hold the button.
    l.controls = {control("go", "Go")};
    add("fact with a control", l, 26);
  }
  {
    auto l = inLine(4, "t");
    l.maxLines = 1;
    add("text, one line", l, 19);
    l.background = true;
    add("text on a plate", l, 31);
    // The plate is switched off again, so the 26 points belong to the busy state and not to the
    // plate's extra 12.
    l.background = false;
    l.busy = true;
    add("busy text", l, 26);
  }
  {
    auto l = inLine(5, "r");
    add("row", l, 36);
    l.imageSize = 40;
    add("row with image", l, 48);
  }
  add("progress", inLine(6, "p"), 10);
  {
    auto l = inLine(7, "c");
    l.controls = {control("a", "A")};
    add("chips", l, 26);
  }
  add("empty state", inLine(8, "e"), 140);
  {
    auto l = inLine(9, "g", "");
    l.fixedHeight = 12;
    add("gap", l, 12);
  }
  add("meter", inLine(10, "m"), 18);
  add("chips in one row", inLine(11, "o"), 28);
  add("unknown type", inLine(12, "u"), 0);

  auto in = inspectorWithTabs(1);
  for (const Case& c : cases) in->lines.push_back(c.line);
  show(in);
  // The heights are matched to the cases by index, so a row that takes no room, such as the
  // unknown type, must still have an entry.
  ASSERT_EQ(state().lineHeights.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(state().lineHeights[i], cases[i].height) << cases[i].what;
  // Node ids are built from the line's id: "in.l." for an ordinary row and "in.d." for a
  // disclosure.
  EXPECT_EQ(node("in.l.g"), nullptr) << "a gap has no node";
  EXPECT_NE(node("in.l.s"), nullptr);
  EXPECT_EQ(node("in.l.d"), nullptr) << "a disclosure's node is its checkbox";
  EXPECT_NE(node("in.d.d"), nullptr);
}

// The count adds up over the life of the stage, so each expectation is the earlier count plus 5
// for each new measuring of the five lines.
TEST_F(Inspector, MeasuresAgainOnlyForNewDocumentsOrWidths) {
  auto in = inspectorWithTabs(1);
  for (int i = 0; i < 5; ++i) in->lines.push_back(inLine(4, "t" + std::to_string(i)));
  show(in);
  const int64_t once = state().measureCount;
  EXPECT_EQ(once, 5);
  ASSERT_TRUE(driver->frame());
  EXPECT_EQ(state().measureCount, once) << "same document, same width";
  // A change this small must not trigger work, while the full point added afterwards must. The
  // last step shows the very same object again and still expects a new measuring.
  ctx().inspectorWidth += 0.3f;
  ASSERT_TRUE(driver->frame());
  EXPECT_EQ(state().measureCount, once) << "less than half a point";
  ctx().inspectorWidth += 1;
  ASSERT_TRUE(driver->frame());
  EXPECT_EQ(state().measureCount, once + 5);
  show(in);
  EXPECT_EQ(state().measureCount, once + 10) << "every snapshot is a new document";
}

// Separates two things the panel produces: items, which take mouse input, and nodes, which
// describe what was drawn. A strip too narrow to draw loses its nodes and keeps its items.
TEST_F(Inspector, NarrowTabStripDrawsNoTabsButKeepsItsItems) {
  show(inspectorWithTabs(1));
  EXPECT_NE(node("in.tabs"), nullptr);
  const nui::Node* tab = node("in.t.2");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->parentId, "in.tabs");
  EXPECT_EQ(tab->positionInSet, 2);
  EXPECT_EQ(tab->sizeOfSet, 3);
  EXPECT_FALSE(tab->on);
  EXPECT_TRUE(node("in.t.1")->on);

  // A column 30 points wide leaves a 9-point strip.
  pm::PMCtx& c = ctx();
  NVGcontext* vg = c.vg;
  c.vg = nullptr; // measuring and registering without a renderer
  // Nodes of the earlier frame have to go, or the lookups below would still find the tabs drawn at
  // full width.
  c.nodes.clear();
  c.layout.inspectorColumn = {1000, 100, 30, 500};
  c.layoutInspector();
  c.drawInspector();
  // Put back before the first assertion, because a failing ASSERT leaves the test at once and the
  // stage still needs its renderer.
  c.vg = vg;
  EXPECT_LT(state().tabStripRect.w, 20);
  EXPECT_EQ(node("in.tabs"), nullptr);
  EXPECT_EQ(node("in.t.1"), nullptr);
  int tabs = 0;
  for (const InspectorLayoutItem& i : state().items) tabs += i.kind == InspectorItemTab;
  EXPECT_EQ(tabs, 3);
  // The point is 12 points into the column that starts at 1000 and lies on the first tab. The
  // press goes straight to the context, and a tab reports on mouse down without waiting for a
  // release.
  ASSERT_NE(c.inspectorItemAt(1012, 135), nullptr);
  EXPECT_TRUE(c.inspectorMouseDown(1012, 135, 1));
  EXPECT_EQ(log, (pm::test::Log{"tab 1"}));
}

TEST_F(Inspector, SummaryNeedsMoreThan24PointsBesideTheTitle) {
  auto in = inspectorWithTabs(1);
  show(in);
  const nui::Node* n = node("in.summary");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->name, "12 photos");
  // Only the title differs from the first snapshot. It takes up the room, and the summary is then
  // left out altogether, not shortened.
  auto crowded = inspectorWithTabs(1);
  crowded->title = "Information about the photograph that is selected";
  show(crowded);
  EXPECT_EQ(node("in.summary"), nullptr);
}

// Sixty sections of 30 points make 1800 points of rows, well over the window's 700, so there is
// room to scroll.
TEST_F(Inspector, ScrollResetsOnTabSwitchAndSurvivesNewSnapshots) {
  auto in = inspectorWithTabs(1);
  for (int i = 0; i < 60; ++i) in->lines.push_back(inLine(0, "s" + std::to_string(i)));
  show(in);
  const nui::Rect body = state().bodyRect;
  // Negative wheel steps move down, at 10 points a step: -20 gives an offset of 200.
  driver->scroll(cx(body), cy(body), 0, -20);
  ASSERT_TRUE(driver->frame());
  EXPECT_EQ(state().scrollOffset, 200);
  // A copy is a different object with the same tab, so the offset is not tied to the snapshot's
  // identity. The next copy changes only currentTab, and that alone takes it back to 0.
  show(std::make_shared<PMNanoInspector>(*in));
  EXPECT_EQ(state().scrollOffset, 200);
  auto other = std::make_shared<PMNanoInspector>(*in);
  other->currentTab = 2;
  show(other);
  EXPECT_EQ(state().scrollOffset, 0);
  // Far past the end is held at the end.
  driver->scroll(cx(body), cy(body), 0, -10000);
  ASSERT_TRUE(driver->frame());
  EXPECT_EQ(state().scrollOffset, state().contentHeight - state().viewportRect.h);
}

TEST_F(Inspector, SpaceMapTabHasNoBodyScrollBar) {
  auto in = inspectorWithTabs(3);
  for (int i = 0; i < 60; ++i) in->lines.push_back(inLine(0, "s" + std::to_string(i)));
  // An empty map is enough. The sixty lines are there to be ignored: they add no content height
  // and get no nodes on this tab.
  in->spaceMap = std::make_shared<PMNanoSpaceMap>();
  show(in);
  EXPECT_EQ(state().contentHeight, 0);
  // Compares the origin with the body's, since other parts of the window may have scroll bars of
  // their own.
  for (const nui::ScrollbarEntry& e : ctx().scrollbars)
    EXPECT_FALSE(e.rect.x == state().bodyRect.x && e.rect.y == state().bodyRect.y) << "a body scroll bar";
  EXPECT_EQ(node("in.l.s0"), nullptr);
}

class InspectorInput : public Inspector {
protected:
  // Ends up with "actions", "fact", 80 sections and "far". The sections take 2400 points, which
  // leaves "far" and its disabled control out of view, while "fact" is inserted second to stay
  // visible. The log is emptied last, so that tests see only what their own input causes.
  void SetUp() override {
    Inspector::SetUp();
    auto in = inspectorWithTabs(1);
    auto l = inLine(4, "actions");
    l.maxLines = 1;
    PMNanoInspectorControl menu = control("more", "More");
    menu.opensMenu = true;
    l.controls = {control("copy", "Copy"), control("paste", "Paste", false), menu};
    in->lines.push_back(l);
    auto tail = inLine(4, "far");
    tail.controls = {control("hidden", "Hidden", false)};
    for (int i = 0; i < 80; ++i) in->lines.push_back(inLine(0, "s" + std::to_string(i)));
    in->lines.push_back(tail);
    auto sm = inLine(3, "fact");
    in->lines.insert(in->lines.begin() + 1, sm);
    show(in);
    log.clear();
  }
  // Uses EXPECT because ASSERT can't be used in a method that returns a value. The rectangle is a
  // copy, and an empty one when the button is missing.
  nui::Rect button(const std::string& key) {
    const InspectorLayoutItem* i = item(InspectorItemButton, key);
    EXPECT_NE(i, nullptr) << key;
    return i ? i->rect : nui::Rect{};
  }
};

// The drag ends on "more", which opens a menu, and even that must stay silent: its menu belongs to
// mouse down, not to release. The click afterwards shows that the abandoned press left nothing
// behind.
TEST_F(InspectorInput, PressReportsOnlyWhenReleasedOverTheSameControl) {
  const nui::Rect copy = button("copy"), more = button("more");
  driver->mouseDown(cx(copy), cy(copy));
  EXPECT_EQ(ctx().pressedId, "in.press");
  driver->mouseDragged(cx(more), cy(more));
  driver->mouseUp(cx(more), cy(more));
  EXPECT_TRUE(log.empty());
  driver->click(cx(copy), cy(copy));
  EXPECT_EQ(log, (pm::test::Log{"press copy"}));
}

TEST_F(InspectorInput, MenuOpensOnMouseDownAndDisabledControlsIgnorePresses) {
  const nui::Rect more = button("more"), paste = button("paste");
  driver->mouseDown(cx(more), cy(more));
  // The menu is reported before the button is released, together with the button's rectangle.
  EXPECT_EQ(log, (pm::test::Log{"menu more " + pm::test::rectText(more)}));
  driver->mouseUp(cx(more), cy(more));
  log.clear();
  driver->click(cx(paste), cy(paste));
  EXPECT_TRUE(log.empty());
  // A disabled button doesn't even start a press, yet it keeps its node, marked as not enabled.
  EXPECT_TRUE(state().pressKey.empty());
  const nui::Node* n = node("in.b.paste");
  ASSERT_NE(n, nullptr);
  EXPECT_FALSE(n->enabled);
  EXPECT_EQ(node("in.b.more")->role, nui::RoleMenuButton);
}

// An id is "in.", one letter, a dot and the key; the key may itself contain dots, as in
// "sm.rescan". The result tells whether the id was taken, not whether the host heard of it: a
// disabled control gives true and an empty log. A key that matches no control is still reported,
// so the silence of "hidden" shows that its disabled state is found out of view.
TEST_F(InspectorInput, PressNodeByAutomationId) {
  struct Case {
    const char* id;
    bool handled;
    pm::test::Log reports;
  };
  const nui::Rect more = button("more");
  const std::vector<Case> cases = {
      {"in.t.3", true, {"tab 3"}},
      {"in.b.more", true, {"menu more " + pm::test::rectText(more)}},
      {"in.b.copy", true, {"press copy"}},
      {"in.b.notshown", true, {"press notshown"}},
      {"in.d.section", true, {"press section"}},
      {"in.b.paste", true, {}},
      {"in.b.hidden", true, {}}, // disabled and scrolled out of view
      {"in.b.sm.rescan", true, {}},
      {"in.m./photos/a.jpg", false, {}}, // not the space-map tab
      {"in.x.copy", false, {}},
      {"in.b", false, {}},
      {"in.bb.copy", false, {}},
      {"sb.r.copy", false, {}},
  };
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(ctx().inspectorPressNode(c.id), c.handled) << c.id;
    EXPECT_EQ(log, c.reports) << c.id;
  }
}

TEST_F(InspectorInput, ContextMenuAndToolTip) {
  const InspectorLayoutItem* fact = item(InspectorItemLine, "fact");
  ASSERT_NE(fact, nullptr);
  driver->rightMouseDown(fact->rect.x + 5, cy(fact->rect));
  ASSERT_EQ(log.size(), 1u);
  // rfind with position 0 tests for a prefix. The coordinates after it are left unchecked.
  EXPECT_EQ(log[0].rfind("context fact ", 0), 0u) << log[0];
  PMNanoInspectorControl help = control("h", "Help");
  // Edits a copy, so the snapshot on show stays as it is. Its first line is "actions", because
  // SetUp inserts "fact" after it.
  auto in = std::make_shared<PMNanoInspector>(*ctx().inspector);
  in->lines[0].help = "Things to do";
  show(in);
  const InspectorLayoutItem* actions = item(InspectorItemLine, "actions");
  ASSERT_NE(actions, nullptr);
  // Two points in from the left edge is on the row but clear of its buttons, so the text comes
  // from the line.
  EXPECT_EQ(ctx().inspectorToolTipAt(actions->rect.x + 2, cy(actions->rect)), "Things to do");
}

TEST_F(Inspector, RowTextAndControlGeometry) {
  pm::PMCtx& c = ctx();
  PMNanoInspectorLine t = inLine(4, "t");
  EXPECT_EQ(pm::lineTextWidth(c, t, 200), 200);
  t.busy = true;
  t.controls = {control("a", "A long title")};
  // The long button title takes nothing from the text: 200 - 22 = 178. A busy line of this type
  // gives its controls no width, as the loop below checks.
  EXPECT_EQ(pm::lineTextWidth(c, t, 200), 178) << "a busy line reserves 22 points";

  PMNanoInspectorLine fact = inLine(3, "f");
  fact.dotTint = 0;
  const float withDot = pm::lineTextWidth(c, fact, 300);
  fact.dotTint = 8;
  EXPECT_EQ(pm::lineTextWidth(c, fact, 300) - withDot, 14) << "no dot, 14 points more for the value";

  const nui::Rect r{10, 20, 260, 26};
  // Hidden controls still get a rectangle each, of zero width, so results can be matched to
  // controls by index. Types 10 and 11 keep theirs while busy.
  for (int64_t type : {3, 4, 5, 10, 11}) {
    PMNanoInspectorLine l = inLine(type, "x");
    l.busy = true;
    l.controls = {control("a", "A"), control("b", "B")};
    const std::vector<nui::Rect> rects = pm::lineControlRects(c, l, r);
    ASSERT_EQ(rects.size(), 2u);
    const bool zero = rects[0].w == 0 && rects[1].w == 0;
    EXPECT_EQ(zero, type != 10 && type != 11) << "type " << type;
  }

  // A chip wider than the line stays on the first row; the next one wraps.
  PMNanoInspectorLine chips = inLine(7, "c");
  // Eighty capital Ws can't fit into 120 points, while "N" and "M" fit side by side on the second
  // row.
  chips.controls = {control("w", std::string(80, 'W')), control("n", "N"), control("m", "M")};
  const std::vector<nui::Rect> rows = pm::chipRects(c, chips, {0, 0, 120, 50});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].x, 0);
  EXPECT_EQ(rows[0].y, 3);
  EXPECT_EQ(rows[0].w, 120) << "limited to the width";
  EXPECT_EQ(rows[1].x, 0);
  EXPECT_EQ(rows[1].y, 28);
  EXPECT_EQ(rows[2].y, 28) << "a small chip joins the row";
  // Rows start 25 points apart, at 3 and 28, so a second row raises the block from 26 to 51.
  EXPECT_EQ(pm::chipBlockHeight(c, chips, 120), 51);

  PMNanoInspectorLine path = inLine(4, "p");
  path.keepEnd = true;
  // At 90 points the path can't fit. The cut has to come at the front, leaving an ellipsis and the
  // whole file name.
  const std::string fitted = pm::fitLineText(c, path, "/home/someone/Pictures/2024/holiday/IMG_0001.jpg", 90, 11, false);
  EXPECT_EQ(fitted.rfind("…", 0), 0u) << fitted;
  EXPECT_TRUE(fitted.size() > 10 && fitted.compare(fitted.size() - 12, 12, "IMG_0001.jpg") == 0) << fitted;
}

} // namespace
