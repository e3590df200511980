// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's accessibility host without a display: node records to element records (roles,
// bounds at fractional scales, duplicates, ranges, focus), actions forwarded to the stage, and
// focus announced once per change.
#include "win/stage/api/stage_view.h"
#include "win/stage/api/uia_node.h"
#include "win/window/accessibility_host.h"
#include "win/window/stage_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using pm::uia::ElementInfo;

// The first tests turn stage nodes into element records through elements(), which calls
// appendElements; the later ones install a RecordingStage as the current stage and drive the
// StageHost as a client would. The last one checks a form control's node by itself. The current
// stage outlives the test that set it, so the test that needs no stage has to run before those and
// skips itself otherwise. Tests that replace the host's environment put an empty one back at their
// end.
nui::Node node(int32_t kind, const std::string& id, const std::string& name = {}) {
  nui::Node n;
  n.role = kind;
  n.id = id;
  n.name = name;
  n.rect = {0, 0, 10, 10};
  // With both rectangles equal the node is fully on screen; a test that wants an offscreen node
  // has to change visibleRect.
  n.visibleRect = n.rect;
  return n;
}

// Converts into a new vector, so the indices in a test start at 0. The focused id is handed out
// only when the caller asks for it, and it then replaces whatever the string held.
std::vector<ElementInfo> elements(const std::vector<nui::Node>& nodes, double scale = 1, bool hasFocus = true,
                                  std::string* focused = nullptr) {
  std::vector<ElementInfo> out;
  std::string id;
  pm::stage::appendElements(nodes, scale, hasFocus, out, id);
  if (focused) *focused = id;
  return out;
}

// Several kinds may share a role: 11 and 12 are both edits. Kinds outside the known range, here 18
// and -1, fall back to a button that can be pressed. In this table only kind 14 can take the
// focus.
TEST(AccessibilityHost, KindsMapToRolesAndActions) {
  using namespace pm::uia;
  struct Case {
    int32_t kind, role;
    bool invokable, focusable;
  } cases[] = {
      {0, kRoleGroup, false, false},        {1, kRoleText, false, false},
      {2, kRoleImage, false, false},        {3, kRoleButton, true, false},
      {4, kRoleCheckBox, true, false},      {5, kRoleRadioButton, true, false},
      {6, kRoleTabItem, true, false},       {7, kRoleTab, false, false},
      {8, kRoleSlider, false, false},       {9, kRoleComboBox, true, false},
      {10, kRoleExpandButton, true, false}, {11, kRoleEdit, true, false},
      {12, kRoleEdit, true, false},         {13, kRoleListItem, true, false},
      {14, kRoleDataItem, true, true},      {15, kRoleHyperlink, true, false},
      {16, kRoleProgressBar, false, false}, {17, kRoleList, false, false},
      {18, kRoleButton, true, false},       {-1, kRoleButton, true, false},
  };
  for (const Case& c : cases) {
    // The node needs some id, because one without an id would give no element at all.
    const std::vector<ElementInfo> out = elements({node(c.kind, "n")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].role, c.role) << "kind " << c.kind;
    EXPECT_EQ(pm::stage::roleOfNodeKind(c.kind), c.role) << "kind " << c.kind;
    EXPECT_EQ(out[0].invokable, c.invokable) << "kind " << c.kind;
    EXPECT_EQ(out[0].focusable, c.focusable) << "kind " << c.kind;
  }
}

// Edges are scaled first and rounded afterwards, left and top down, right and bottom up, so the
// box never cuts into the control. At scale 2 the rect 0.25, 0.75, 10.1, 1 has its right edge at
// 20.7 and its bottom at 3.5, which become 21 and 4. An x of 3e9 pins both the left and right
// edges to the int32 maximum. With a NaN x both become 0, while top and bottom are still computed.
TEST(AccessibilityHost, BoundsAreWindowPixelsRoundedOutwards) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    double scale;
    nui::Rect rect;
    int32_t left, top, right, bottom;
  } cases[] = {
      {1.25, {10.3f, 0, 20, 10}, 12, 0, 38, 13}, // floor(12.875), ceil(37.875), ceil(12.5)
      {1.0, {0, 0, 100, 20}, 0, 0, 100, 20},          {2.0, {0.25f, 0.75f, 10.1f, 1}, 0, 1, 21, 4},
      {1.5, {-0.5f, -1, 1, 1}, -1, -2, 1, 0},      // negative positions round down too
      {1.0, {3e9f, 0, 10, 10}, kMax, 0, kMax, 10}, // far outside int32: pinned, not wrapped
      {1.0, {std::nanf(""), 0, 10, 10}, 0, 0, 0, 10},
  };
  for (const Case& c : cases) {
    nui::Node n = node(3, "b");
    n.rect = c.rect;
    const std::vector<ElementInfo> out = elements({n}, c.scale);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].left, c.left) << c.rect.x << " at " << c.scale;
    EXPECT_EQ(out[0].top, c.top) << c.rect.y << " at " << c.scale;
    EXPECT_EQ(out[0].right, c.right) << c.rect.x << "+" << c.rect.w << " at " << c.scale;
    EXPECT_EQ(out[0].bottom, c.bottom) << c.rect.y << "+" << c.rect.h << " at " << c.scale;
  }
}

// The offscreen flag comes from visibleRect and the bounds from rect. The hidden row runs from -50
// to -30, so at scale 2 it still reports -100 to -60. A row that is partly visible is not
// offscreen, but a visible area 100 wide and 0 high counts as nothing visible.
TEST(AccessibilityHost, ScrolledOutNodeIsOffscreenWithItsFullBounds) {
  nui::Node hidden = node(13, "row");
  hidden.rect = {0, -50, 100, 20};
  hidden.visibleRect = {};
  nui::Node sliver = node(13, "sliver");
  sliver.rect = {0, -5, 100, 20};
  sliver.visibleRect = {0, 0, 100, 15};
  nui::Node flat = node(13, "flat");
  flat.visibleRect = {0, 0, 100, 0};
  const std::vector<ElementInfo> out = elements({hidden, sliver, flat}, 2);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0].offscreen);
  EXPECT_EQ(out[0].top, -100);
  EXPECT_EQ(out[0].bottom, -60);
  EXPECT_EQ(out[0].right, 200);
  EXPECT_FALSE(out[1].offscreen);
  EXPECT_TRUE(out[2].offscreen);
}

TEST(AccessibilityHost, FirstNodeOfAnIdWinsAndNodesWithoutIdAreLeftOut) {
  const std::vector<ElementInfo> out = elements(
      {node(3, "", "anonymous"), node(3, "a", "first"), node(4, "b", "box"), node(3, "a", "second")});
  // Four nodes give two elements, in the order of the nodes that were kept.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "a");
  EXPECT_EQ(out[0].name, "first");
  EXPECT_EQ(out[1].id, "b");
  // Appending keeps what the caller already had.
  std::vector<ElementInfo> kept(1);
  kept[0].id = "earlier";
  std::string focused;
  pm::stage::appendElements({node(3, "c")}, 1, true, kept, focused);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, "earlier");
}

// The on state of a check box arrives as selected. The texts hold non-ASCII letters, so a
// conversion that damaged them would fail here.
TEST(AccessibilityHost, TextsStatesAndSetPlaceAreCopied) {
  nui::Node n = node(4, "show", "Mostra è");
  n.valueText = "sì";
  n.help = "Mostra le foto nascoste";
  n.description = "not published";
  n.parentId = "bar";
  n.enabled = false;
  n.on = true;
  n.positionInSet = 2;
  n.sizeOfSet = 5;
  const std::vector<ElementInfo> out = elements({n});
  ASSERT_EQ(out.size(), 1u);
  const ElementInfo& e = out[0];
  EXPECT_EQ(e.name, "Mostra è");
  EXPECT_EQ(e.valueText, "sì");
  EXPECT_EQ(e.helpText, "Mostra le foto nascoste");
  EXPECT_EQ(e.parentId, "bar");
  EXPECT_FALSE(e.enabled);
  EXPECT_TRUE(e.selected);
  EXPECT_EQ(e.positionInSet, 2);
  EXPECT_EQ(e.sizeOfSet, 5);
}

// A range needs kind 8 or 16 and a minimum below the maximum. Being editable depends on the kind
// alone, so a slider with equal ends has no range and is still editable, and a progress bar has a
// range that is not editable. Other kinds ignore the node's numbers and show value 0, range 0 to 1
// and step 0.
TEST(AccessibilityHost, RangesOnlyForSlidersAndValueIndicators) {
  struct Case {
    int32_t kind;
    float value, minimum, maximum, step;
    bool hasRange, editable;
    // The first row expects the step as 0.05f because the float is widened to double; a plain 0.05
    // would differ by more than EXPECT_DOUBLE_EQ allows.
    double expectValue, expectMin, expectMax, expectStep;
  } cases[] = {
      {8, 0.25f, -1, 1, 0.05f, true, true, 0.25, -1, 1, 0.05f},
      {8, 3, 3, 3, 1, false, true, 3, 3, 3, 1}, // equal ends: no range
      {8, 0, 2, 1, 1, false, true, 0, 2, 1, 1}, // reversed ends: no range either
      {16, 40, 0, 100, 0, true, false, 40, 0, 100, 0},
      {3, 7, 1, 9, 2, false, false, 0, 0, 1, 0}, // other kinds keep the defaults
      {14, 7, 1, 9, 2, false, false, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    nui::Node n = node(c.kind, "v");
    n.value = c.value;
    n.minimum = c.minimum;
    n.maximum = c.maximum;
    n.step = c.step;
    const std::vector<ElementInfo> out = elements({n});
    ASSERT_EQ(out.size(), 1u);
    const ElementInfo& e = out[0];
    EXPECT_EQ(e.hasRange, c.hasRange) << "kind " << c.kind;
    EXPECT_EQ(e.rangeEditable, c.editable) << "kind " << c.kind;
    EXPECT_DOUBLE_EQ(e.value, c.expectValue) << "kind " << c.kind;
    EXPECT_DOUBLE_EQ(e.minimum, c.expectMin) << "kind " << c.kind;
    EXPECT_DOUBLE_EQ(e.maximum, c.expectMax) << "kind " << c.kind;
    EXPECT_DOUBLE_EQ(e.step, c.expectStep) << "kind " << c.kind;
  }
}

TEST(AccessibilityHost, OnlyCellsTakeTheFocusAndOnlyWhileTheStageHasIt) {
  nui::Node button = node(3, "button");
  button.focused = true;
  nui::Node cell1 = node(14, "c1");
  cell1.focused = true;
  nui::Node cell2 = node(14, "c2");
  cell2.focused = true;
  std::string focused;
  std::vector<ElementInfo> out = elements({button, cell1, cell2}, 1, true, &focused);
  // The button claims the focus too and comes first, yet it neither gets the flag nor supplies the
  // id.
  EXPECT_FALSE(out[0].focused);
  EXPECT_TRUE(out[1].focused);
  EXPECT_EQ(focused, "c1"); // the first focused cell is the one announced
  // The string still holds c1 from the call before, so finding it empty shows that the id was
  // cleared together with the flag.
  out = elements({button, cell1}, 1, false, &focused);
  EXPECT_FALSE(out[1].focused);
  EXPECT_TRUE(focused.empty());
}

// Writes each action down as a verb and an id, so a test can compare the calls and their order at
// once. With haveList false it returns null, which is a different case from an empty list. Values
// pass through std::to_string and get six decimals: 0.5 becomes 0.500000.
struct RecordingStage : NUIStageDelegate {
  std::vector<nui::Node> list;
  bool haveList = true;
  std::vector<std::string> calls;
  const std::vector<nui::Node>* accessibleNodes(NUIStageView*) override { return haveList ? &list : nullptr; }
  void pressNode(NUIStageView*, const std::string& id) override { calls.push_back("press " + id); }
  void setNodeValue(NUIStageView*, double value, const std::string& id) override {
    calls.push_back("value " + id + " " + std::to_string(value));
  }
  void focusNode(NUIStageView*, const std::string& id) override { calls.push_back("focus " + id); }
  void scrollNodeIntoView(NUIStageView*, const std::string& id) override { calls.push_back("scroll " + id); }
};

// The stage window keeps its current stage for the life of the process: tests share one.
RecordingStage& sharedStage() {
  // Made with new and not deleted, so the pointer kept as the current stage stays valid to the end
  // of the process. What one test leaves in it is seen by the next, so each test sets the fields
  // it relies on.
  static RecordingStage* stage = new RecordingStage;
  return *stage;
}

TEST(AccessibilityHost, WithoutAStageNothingIsPublishedOrForwarded) {
  pm::stage::StageHost& host = pm::stage::StageHost::instance();
  if (pm::stage::currentStage()) GTEST_SKIP() << "an earlier test of this process installed a stage";
  std::vector<ElementInfo> out(1);
  host.nodes(out);
  // The one element put in beforehand is still there: nodes() added nothing and did not clear the
  // vector.
  EXPECT_EQ(out.size(), 1u);
  host.press("x"); // no stage to reach: nothing happens, nothing breaks
  host.setValue("x", 1);
}

TEST(AccessibilityHost, ClientActionsReachTheCurrentStage) {
  RecordingStage& stage = sharedStage();
  stage.calls.clear();
  stage.haveList = true;
  stage.list = {node(3, "open", "Apri"), node(8, "exposure", "Esposizione")};
  pm::stage::setCurrentStage(&stage);
  pm::stage::StageHost& host = pm::stage::StageHost::instance();
  // Only the focus query is supplied; the other callbacks stay unset for this test.
  host.setEnvironmentForTesting({.stageHasFocus = [] { return true; }});

  std::vector<ElementInfo> out;
  host.nodes(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].name, "Esposizione");

  host.press("open");
  host.setValue("exposure", 0.5);
  // Neither "cell" nor "row" is in the stage's list: the host passes an id on without looking it
  // up.
  host.focusNode("cell");
  host.scrollIntoView("row");
  EXPECT_EQ(stage.calls,
            (std::vector<std::string>{"press open", "value exposure 0.500000", "focus cell", "scroll row"}));

  stage.haveList = false;
  // Needed because nodes() appends. The stage's list still holds two nodes, so an empty result can
  // only come from the null list.
  out.clear();
  host.nodes(out);
  EXPECT_TRUE(out.empty());
  host.setEnvironmentForTesting({});
}

// Each active frame calls frameDrawn, where the test fetches the nodes again, and focusChanged
// then records the id the host holds. The environment is all callbacks, so the steps can change
// the focus and the active state by assigning locals.
TEST(AccessibilityHost, AFocusedCellIsAnnouncedOncePerChange) {
  RecordingStage& stage = sharedStage();
  stage.haveList = true;
  pm::stage::setCurrentStage(&stage);
  pm::stage::StageHost& host = pm::stage::StageHost::instance();
  bool active = false, stageFocus = true;
  int frames = 0;
  std::vector<std::string> announced;
  // Only its address is used, as a window handle that is not null.
  int marker = 0;
  host.setEnvironmentForTesting({
      .layerActive = [&] { return active; },
      .window = [&] { return static_cast<void*>(&marker); },
      .stageHasFocus = [&] { return stageFocus; },
      .frameDrawn =
          [&](void*) {
            ++frames;
            std::vector<ElementInfo> published;
            host.nodes(published);
          },
      .focusChanged = [&](void*) { announced.push_back(host.focusedId()); },
  });
  // Rebuilds the list for one frame. An empty argument matches no id and leaves all three cells
  // without focus.
  auto cells = [&](const std::string& focused) {
    stage.list.clear();
    for (const char* id : {"c1", "c2", "c3"}) {
      nui::Node n = node(14, id);
      n.focused = focused == id;
      stage.list.push_back(n);
    }
  };

  cells("c1");
  host.afterFrame(); // no client yet: nothing is compared or told
  EXPECT_EQ(frames, 0);
  EXPECT_TRUE(announced.empty());

  // c1 had the focus during the inactive frame too, but that frame did not record it, so the first
  // active frame still announces it.
  active = true;
  struct Step {
    std::string focusedCell;
    bool stageFocus;
    std::vector<std::string> announcedAfter;
  } steps[] = {
      {"c1", true, {"c1"}},
      {"c1", true, {"c1"}}, // the same cell again: silent
      {"c1", true, {"c1"}},
      {"c2", true, {"c1", "c2"}},
      {"c2", false, {"c1", "c2"}}, // the stage lost the keyboard focus: nothing to announce
      {"c2", true, {"c1", "c2", "c2"}},
      {"", true, {"c1", "c2", "c2"}},
  };
  // The expected list grows over the steps. When the stage loses the keyboard focus the remembered
  // cell is dropped, so c2 is announced a second time when the focus returns, although the cell
  // itself did not change. A frame without a focused cell announces nothing.
  for (const Step& s : steps) {
    cells(s.focusedCell);
    stageFocus = s.stageFocus;
    host.afterFrame();
    EXPECT_EQ(announced, s.announcedAfter) << "after focusing " << s.focusedCell;
  }
  // One for each step, the silent ones included; the frame before the layer became active is not
  // counted.
  EXPECT_EQ(frames, 7);
  // The callbacks refer to locals of this test, and the host outlives them.
  host.setEnvironmentForTesting({});
}

// For this node being editable follows from having a setter: it is false before one is assigned.
// The copy's setter still writes to the same variable, because the lambda holds a reference to it.
TEST(AccessibilityHost, FormControlNodeKeepsItsSetterWhenCopied) {
  double got = 0;
  pm::uia::Node slider(pm::uia::kRoleSlider, "Volume");
  EXPECT_FALSE(slider.rangeEditable());
  slider.setValue = [&](double v) { got = v; };
  slider.hasRange = true;
  const pm::uia::Node copy = slider;
  EXPECT_TRUE(copy.rangeEditable());
  EXPECT_EQ(copy.name, "Volume");
  EXPECT_TRUE(copy.enabled);
  EXPECT_DOUBLE_EQ(copy.maximum, 1);
  copy.setValue(0.75);
  EXPECT_DOUBLE_EQ(got, 0.75);
}

} // namespace
