// SPDX-License-Identifier: GPL-3.0-or-later
// Adding layers and masks through the add menu, the mask menu of a layer row and the mask slider
// panel, on a controller of the test's own with the real mask engine and masks model; menus are
// answered by the test, the AI service is scripted.
#include "editor/controller_masks.h"
#include "editor/controller_masks_queue.h"
#include "editor/develop_sidecar.h"
#include "editor/new_mask_lists.h"
#include "editor/panels/mask_range_picture.h"
#include "tests/editor/controller_masks_test_support.h"
#include "tests/support/exiftool_view.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace masks_controller_test;
using pm::develop::kMaskBrush;
using pm::develop::kMaskColor;
using pm::develop::kMaskLinear;
using pm::develop::kMaskLuminance;
using pm::develop::kMaskPolygon;
using pm::develop::kMaskRadial;
namespace me = pm::editor::maskengine;

// "-" disabled (with "[detail]"), "*" checked, the title, "|id", children in braces; "---" a separator.
std::string describeItem(const PMMenuItem& item) {
  // Separators return before anything else is read, so a title or id that one happens to carry is
  // not part of the comparison.
  if (item.separator) return "---";
  std::string s = std::string(item.checked ? "*" : "") + (item.enabled ? "" : "-") + item.title;
  if (!item.id.empty()) s += "|" + item.id;
  // The shortcut field doubles as the place where a disabled row carries its reason, which is why
  // the expected strings below show that reason in square brackets.
  if (!item.shortcut.empty()) s += "[" + item.shortcut + "]";
  if (!item.children.empty()) {
    s += "{";
    // Children are described by the same function, so their own checks, ids and submenus show too.
    // The comma goes before every child but the first, and commas inside titles are not escaped.
    for (size_t i = 0; i < item.children.size(); ++i) s += (i ? "," : "") + describeItem(item.children[i]);
    s += "}";
  }
  return s;
}
std::vector<std::string> describeAll(const std::vector<PMMenuItem>& items) {
  std::vector<std::string> out;
  for (const PMMenuItem& item : items) out.push_back(describeItem(item));
  return out;
}
// The items' titles only ("---" for separators).
std::vector<std::string> titles(const std::vector<PMMenuItem>& items) {
  std::vector<std::string> out;
  for (const PMMenuItem& item : items) out.push_back(item.separator ? "---" : item.title);
  return out;
}

// The whole menu is compared as text, so a row that is added, moved, renamed or given another id
// fails here. The second half repeats the call with the runtime present and checks the same rows
// by count.
TEST_F(MaskControllerTest, TheAddMenuListsEveryKindAndDisablesTheAiRowsWithTheRuntimesReason) {
  controller->editorMaskAddMenu_at({1, 2});
  EXPECT_TRUE(menus->shown.empty()) << "no photo, no menu";
  openA();
  const std::string reason = "AI masks need ONNX Runtime, which could not be loaded: gone.";
  // The scripted reason has to be set before the menu is asked for. Clearing it further down is
  // enough to enable the same rows in the next menu.
  ai.reason = reason;
  controller->editorMaskAddMenu_at({1, 2});
  ASSERT_EQ(menus->shown.size(), 1u);
  const std::vector<std::string> aiRow = {"Select Subject", "Select Sky", "Select Background", "People",
                                          "Water",          "Vegetation", "Architecture",      "Ground",
                                          "Objects",        "Depth Range"};
  std::vector<std::string> expected;
  for (const char* line : {"Adjustment Layer|add:adjustment",
                           "---",
                           "-Select Subject",
                           "-Select Sky",
                           "-Select Background",
                           "-People",
                           "---",
                           "-Water",
                           "-Vegetation",
                           "-Architecture",
                           "-Ground",
                           "-Objects",
                           "---",
                           "-Depth Range",
                           "---",
                           "Radial Gradient|add:radial",
                           "Linear Gradient|add:linear",
                           "Reflected Gradient|add:reflected",
                           "Brush|add:brush",
                           "Polygon|add:poly",
                           "---",
                           "Color Range|add:color",
                           "Luminance Range|add:lum",
                           "---",
                           "Remove|add:remove"}) {
    std::string s = line;
    // A separator also begins with a minus, so it is ruled out by name. "-Water" becomes
    // "-Water[AI masks need ONNX Runtime, ...]", while "---" and the enabled rows stay as written.
    // The disabled rows are expected without an id.
    if (s[0] == '-' && s != "---") s += "[" + reason + "]";
    expected.push_back(s);
  }
  EXPECT_EQ(describeAll(menus->shown[0]), expected);

  // With the runtime there, every row can be chosen.
  ai.reason.clear();
  controller->editorMaskAddMenu_at({1, 2});
  // The 25 lines listed above split into 19 rows and 6 separators. The conditional below picks
  // which of the two counters to raise, so a new menu row has to be counted here as well as listed
  // there.
  size_t rows = 0, separators = 0;
  for (const PMMenuItem& item : menus->shown[1]) {
    (item.separator ? separators : rows) += 1;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // every enabled row must carry an id that the add menu's answer handling can split at "add:".
    if (!item.separator) EXPECT_TRUE(item.enabled && item.id.rfind("add:", 0) == 0) << item.title;
  }
  EXPECT_EQ(rows, 19u);
  EXPECT_EQ(separators, 6u);
  EXPECT_FALSE(menus->shown[1].front().separator);
}

// All cases add to the same chain, one after the other. The expected titles therefore depend on
// the order of the table: a case put in the middle shifts the number of every later layer, as well
// as the layer counts at the end.
TEST_F(MaskControllerTest, EachAddIsOneNamedStepThatSelectsTheNewLayer) {
  // The range masks' picture of the photo, made by a fake of the test's own.
  host_test::FakeRenderer pictures;
  controller->pictureDevelop = pictures.function();
  // The installed picture is reached through free functions and not through the controller, so it
  // can outlast a test. It is taken out first, because a picture already there for the same key
  // would leave the colour case with nothing to ask for.
  pme::installMaskPixels(nullptr, 0, 0, 1, 1, "");
  openA();
  const struct {
    const char* answer;
    const char* undoName;
    int kind;          // of the new mask's first component; -1 no mask list, -2 a spot layer
    const char* title; // the engine numbers layers of every kind in one series
  } cases[] = {
      {"add:adjustment", "Add Adjustment Layer", -1, "Layer 1"},
      {"add:objects", "Add Objects Mask", pm::develop::kMaskRaster, "Mask 2"},
      {"add:radial", "Add Radial Gradient Mask", kMaskRadial, "Mask 3"},
      {"add:linear", "Add Linear Gradient Mask", kMaskLinear, "Mask 4"},
      {"add:reflected", "Add Reflected Gradient Mask", kMaskLinear, "Mask 5"},
      {"add:brush", "Add Brush Mask", kMaskBrush, "Mask 6"},
      {"add:poly", "Add Polygon Mask", kMaskPolygon, "Mask 7"},
      {"add:color", "Add Color Range Mask", kMaskColor, "Mask 8"},
      {"add:lum", "Add Luminance Range Mask", kMaskLuminance, "Mask 9"},
      {"add:remove", "Add Remove Layer", -2, "Remove 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Both counts are taken before the menu is answered, so each case checks its own growth by
    // exactly one layer and one undo step, whatever the earlier cases left.
    const size_t before = me::listLayers(controller->chainText()).size();
    const size_t stepsBefore = steps();
    menus->answers = {c.answer};
    controller->editorMaskAddMenu_at({0, 0});
    // The first range mask has the photo's pixels prepared, after its layer is in; the snapshots
    // after it find them ready, since adding layers leaves the develop outside the chain alone.
    const bool asks = c.kind == kMaskColor;
    // This has to be read before the queue is waited for, since the pending key is gone once the
    // picture has arrived. Only the colour case expects one: the luminance case comes after it and
    // finds the picture in place.
    EXPECT_EQ(!controller->pendingMaskPixelKey.empty(), asks);
    // The queue is emptied first and the controller settled second, so that whatever the finished
    // job hands back is handled too. The other way round, a job could end after the settling and
    // leave its key pending.
    pm::editor::detail::masksQueue().waitUntilIdle();
    settle();
    EXPECT_TRUE(controller->pendingMaskPixelKey.empty());
    const std::vector<me::LayerEntry> layers = me::listLayers(controller->chainText());
    // This stops the test when no layer was added, so that the code below does not take an older
    // layer, or the end of an empty list, for the new one.
    ASSERT_EQ(layers.size(), before + 1);
    const me::LayerEntry& added = layers.back();
    EXPECT_EQ(added.title, c.title);
    EXPECT_EQ(controller->selectedLayerId, added.id);
    EXPECT_EQ(steps(), stepsBefore + 1);
    EXPECT_EQ(lastStep(), c.undoName);
    // The three checks divide the table by the sign of kind: -1 is a layer with neither masks nor
    // spots, -2 one with spots but no mask list, and from 0 up the kind is read back from the
    // stored mask.
    if (c.kind == -1) EXPECT_TRUE(added.masks.empty() && !added.spots);
    if (c.kind == -2) EXPECT_TRUE(added.masks.empty() && added.spots);
    if (c.kind >= 0) EXPECT_EQ(pm::editor::maskParameters(added.masks).at("kind"), c.kind);
  }
  EXPECT_EQ(logCount("MASKS: a.jpg — Add Remove Layer (10 layers)"), 1u);
  // Two range masks and ten snapshots share one picture, because none of the adds changes the
  // picture's key.
  EXPECT_EQ(pictures.count(), 1u);
  // Undoing the last add takes its layer away in one step.
  controller->undoIfPossible();
  EXPECT_EQ(me::listLayers(controller->chainText()).size(), 9u);
  // The undo may bring a new snapshot and with it new work, so the queue is emptied while the
  // local fake renderer still exists. The installed picture is then taken out for the tests that
  // follow.
  pm::editor::detail::masksQueue().waitUntilIdle();
  settle();
  pme::installMaskPixels(nullptr, 0, 0, 1, 1, "");
}

// The direct call with an unknown kind tells the user so. The four menu answers cover a dismissed
// menu, an unknown kind behind the right prefix, a wrong prefix and a missing one; none adds a
// message, which is why the count stays at one.
TEST_F(MaskControllerTest, AnUnknownKindOrAnotherAnswerChangesNothing) {
  openA();
  controller->addMask("sparkle", "Add Sparkle Mask");
  EXPECT_EQ(stage->messages.back(), "This kind of mask is not available.");
  for (const char* answer : {"", "add:sparkle", "remove:radial", "radial"}) {
    menus->answers = {answer};
    controller->editorMaskAddMenu_at({0, 0});
  }
  EXPECT_EQ(steps(), 0u);
  EXPECT_TRUE(controller->chainText().empty());
  EXPECT_EQ(stage->messages.size(), 1u);
}

TEST_F(MaskControllerTest, TheAddMenuSendsAiKindsToTheAiServiceAndObjectsStraightIntoTheChain) {
  openA();
  ai.answer = ScriptedAi::Answer::refused;
  ai.refusal = "The model is not on this computer.";
  menus->answers = {"add:sky"};
  controller->editorMaskAddMenu_at({0, 0});
  // The service is given the bare kind, without the "add:" of the menu id.
  EXPECT_EQ(ai.kinds, std::vector<std::string>{"sky"});
  EXPECT_EQ(stage->messages.back(), ai.refusal);
  EXPECT_EQ(steps(), 0u);
  // A refused request leaves nothing waiting, neither a pending mask nor an undo step; the
  // refusal's own text is what the user sees.
  EXPECT_TRUE(controller->pendingAIMasks.empty());
  menus->answers = {"add:objects"};
  controller->editorMaskAddMenu_at({0, 0});
  EXPECT_EQ(ai.kinds.size(), 1u) << "an objects layer waits for its boxes";
  EXPECT_EQ(lastStep(), "Add Objects Mask");
}

// The id is split at its first colon only, so the value keeps later ones: "spot.size:4:0" gives
// "spot.size" and "4:0". An id without a colon gives an empty value.
TEST(MaskMenuHelpers, SplitNumbersAndSubmenus) {
  using namespace pm::editor::detail;
  EXPECT_EQ(splitMenuId("amount:30"), std::make_pair(std::string("amount"), std::string("30")));
  EXPECT_EQ(splitMenuId("spot.size:4:0"), std::make_pair(std::string("spot.size"), std::string("4:0")));
  EXPECT_EQ(splitMenuId("invert"), std::make_pair(std::string("invert"), std::string()));
  const struct {
    const char* text;
    double value;
  } numbers[] = {{"30", 30}, {"-12.5", -12.5}, {"+7", 7}, {"", 0}, {"x", 0}, {"nan", 0}, {"1e3", 1000}};
  // Text that is no number reads as 0, and so does "nan", which would otherwise pass through as a
  // value that compares unequal to everything.
  for (const auto& n : numbers) EXPECT_EQ(menuIdNumber(n.text), n.value) << n.text;
  EXPECT_EQ(intRange(0, 100, 10).size(), 11u);
  // The end is included only when a step lands on it: 0 to 100 by 10 has 11 values, while 10 to 35
  // stops at 30 because 40 would pass the end. A step of 0 gives an empty list instead of a loop
  // without end.
  EXPECT_EQ(intRange(10, 35, 10), (std::vector<int64_t>{10, 20, 30}));
  EXPECT_TRUE(intRange(0, 10, 0).empty());
  // The value 20.0004 still checks the 20 row, so the check allows for small rounding differences.
  // Each child's id is the given key, a colon and the number, which is the form splitMenuId takes
  // apart again.
  const PMMenuItem item = makeNumberSubmenu("Size", {10, 20}, 20.0004, "px", "ud.K");
  EXPECT_EQ(describeItem(item), "Size{10px|ud.K:10,*20px|ud.K:20}");
  EXPECT_EQ(valueOr({{"a", 3}}, "a", 1), 3);
  EXPECT_EQ(valueOr({{"a", 3}}, "b", 1), 1);
}

// The mask menus of layers of every make-up.
TEST_F(MaskControllerTest, TheMaskMenuOffersWhatTheLayersMaskIsMadeOf) {
  openA();
  JWMaskComponent lum = component(kMaskLuminance);
  lum.lo = 20;
  lum.hi = 60;
  JWMaskComponent depth = rasterOf("depth");
  depth.nearLimit = 10;
  depth.farLimit = 40;
  const struct {
    const char* name;
    std::optional<std::string> masks;
    std::vector<std::string> items; // titles after the four main items
  } cases[] = {
      {"plain layer", std::nullopt, {}},
      {"radial", listOf({component(kMaskRadial)}), {"---", "Feather"}},
      {"linear", listOf({component(kMaskLinear)}), {}},
      {"radial and brush",
       listOf({component(kMaskRadial), component(kMaskBrush)}),
       {"---", "Brush Size", "Brush Feather", "Brush Flow", "Feather"}},
      {"colour", listOf({component(kMaskColor)}), {"---", "Range", "Feather"}},
      {"luminance", listOf({lum}), {"---", "Range Low", "Range High", "Feather"}},
      {"depth", listOf({depth}), {"---", "Near", "Far", "Feather"}},
      {"subject", listOf({rasterOf("subject")}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = addLayerWith(c.masks);
    controller->editorMaskMenu_at(id, {3, 4});
    // This refers into the list of shown menus, so it is good only until another menu is shown;
    // each pass takes it anew after its own call.
    const std::vector<PMMenuItem>& shown = menus->shown.back();
    // These four rows come first for every layer, and only the name of the last depends on whether
    // there is a mask. The rows for the mask's components follow after a separator, which the
    // case's own items begin with.
    std::vector<std::string> expected = {"Amount", "Invert Mask", "Regenerate Mask",
                                         c.masks ? "Delete Mask" : "Delete Layer"};
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(titles(shown), expected);
    if (!c.masks) {
      EXPECT_EQ(describeItem(shown[0]), "-Amount[This layer has no mask.]");
      EXPECT_EQ(describeItem(shown[1]), "-Invert Mask[This layer has no mask.]");
    } else {
      // Amount 100 checks the last of the ten children.
      EXPECT_EQ(describeItem(shown[0]),
                "Amount{10 %|amount:10,20 %|amount:20,30 %|amount:30,40 %|amount:40,50 %|amount:50,60 "
                "%|amount:60,70 %|amount:70,80 %|amount:80,90 %|amount:90,*100 %|amount:100}");
    }
    // The names are plain character pointers, so they are turned into strings to compare their
    // text. Of the layers in the table, only the two raster masks named after photo content may be
    // regenerated.
    const bool regenerable = std::string(c.name) == "subject" || std::string(c.name) == "depth";
    EXPECT_EQ(describeItem(shown[2]), regenerable ? "Regenerate Mask|regenerate"
                                                  : "-Regenerate Mask[Only a mask computed from the photo's "
                                                    "content can be regenerated.]");
  }
  // An amount of 150 checks no child; the unset brush size (25) none of its own.
  const std::string id = addLayerWith(listOf({component(kMaskBrush)}, 150));
  controller->editorMaskMenu_at(id, {0, 0});
  // The amount children run from 10 to 100, so 150 has no row of its own; it must not be shown as
  // 100, which would hide that the stored amount is higher.
  for (const PMMenuItem& child : menus->shown.back()[0].children) EXPECT_FALSE(child.checked) << child.title;
  // The rows are counted from the four main items at 0 to 3 and the separator at 4, so the first
  // component row is at 5. The title is asserted first, so a shifted menu fails there and not in
  // the loop.
  const PMMenuItem& brushSize = menus->shown.back()[5];
  ASSERT_EQ(brushSize.title, "Brush Size");
  for (const PMMenuItem& child : brushSize.children) EXPECT_FALSE(child.checked) << child.title;
  // The luminance layer's range submenus check the stored values.
  const std::string lumId = addLayerWith(listOf({lum}));
  controller->editorMaskMenu_at(lumId, {0, 0});
  // Range Low and Range High are rows 5 and 6 by the same count. The star directly before the
  // number shows that the checked child is the one holding the stored 20 or 60.
  EXPECT_EQ(describeItem(menus->shown.back()[5]).find("*20|range.lo:20") != std::string::npos, true);
  EXPECT_EQ(describeItem(menus->shown.back()[6]).find("*60|range.hi:60") != std::string::npos, true);
  // A layer that is gone shows no menu.
  const size_t shown = menus->shown.size();
  controller->editorMaskMenu_at("no-such-layer", {0, 0});
  EXPECT_EQ(menus->shown.size(), shown);
}

// The rows run in order on four shared layers, and later ones build on earlier ones: the brush
// size and the dismissed menu both expect the amount of 30 from the first row, and the high end of
// 90 is set after the low end was held at 60.
TEST_F(MaskControllerTest, EachMaskMenuChoiceWritesOneNamedStepOrOnlyAPreference) {
  openA();
  JWMaskComponent lum = component(kMaskLuminance);
  lum.lo = 20;
  lum.hi = 60;
  const std::string radial = addLayerWith(listOf({component(kMaskRadial), component(kMaskBrush)}));
  const std::string luminance = addLayerWith(listOf({lum}));
  const std::string subject = addLayerWith(listOf({rasterOf("subject", "abc")}));
  const std::string plain = addLayerWith(std::nullopt);
  const struct {
    // The table refers to the layer ids above instead of copying them, so those strings have to
    // stay alive and unchanged while the cases run.
    const std::string& layer;
    const char* answer;
    const char* undoName; // nullptr: no step
    const char* key;      // of maskParameters, checked against value
    double value;
  } cases[] = {
      {radial, "amount:30", "Mask Amount", "a", 30},
      {radial, "panel.f:40", "Feather Mask", "f", 40},
      {radial, "ud.JWRawMaskBrushSize:30", nullptr, "a", 30},
      {luminance, "range.lo:80", "Luminance Range", "lo", 60}, // low never passes high
      {luminance, "range.hi:90", "Luminance Range", "hi", 90},
      {luminance, "range.lf:35", "Feather Mask", "f", 35},
      {luminance, "invert", nullptr, "inv", 0}, // handed to the invert slot (recorded here)
      {subject, "regenerate", "Regenerate Mask", "kind", 3},
      {plain, "amount:30", nullptr, nullptr, 0}, // no mask: nothing to set
      {radial, "", nullptr, "a", 30},            // dismissed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const size_t before = steps();
    menus->answers = {c.answer};
    controller->editorMaskMenu_at(c.layer, {0, 0});
    settle();
    // Rows without an undo name must leave the step count alone. Their parameter, where one is
    // given, is checked as well, so a change written without a step would show too.
    EXPECT_EQ(steps(), before + (c.undoName ? 1 : 0));
    if (c.undoName) EXPECT_EQ(lastStep(), c.undoName);
    if (c.key) EXPECT_DOUBLE_EQ(parametersOf(c.layer).at(c.key), c.value);
  }
  EXPECT_EQ(ns::defaults::doubleForKey("JWRawMaskBrushSize"), 30);
  EXPECT_EQ(menus->inverted, std::vector<std::string>{luminance});
  EXPECT_EQ(masksOf(subject).find("\"abc\""), std::string::npos)
      << "the raster gets a new bitmap id: " << masksOf(subject);

  // Deleting: a mask's layer is "Delete Mask", a plain one "Delete Layer".
  const std::string selected = controller->selectedLayerId;
  for (const auto& [layer, name] : {std::pair<std::string, const char*>{radial, "Delete Mask"},
                                    std::pair<std::string, const char*>{plain, "Delete Layer"}}) {
    menus->answers = {"delete"};
    controller->editorMaskMenu_at(layer, {0, 0});
    EXPECT_EQ(lastStep(), name);
    EXPECT_FALSE(me::findLayer(controller->chainText(), layer));
  }
  // The selection stays, unless it was a deleted layer: the next snapshot lets go of that.
  EXPECT_EQ(controller->selectedLayerId, selected == radial || selected == plain ? std::string() : selected);

  // A spot layer's menu ends with its spot entries, and their choices reach the spot actions.
  menus->answers = {"add:remove"};
  controller->editorMaskAddMenu_at({0, 0});
  const std::string spots = controller->selectedLayerId;
  menus->answers = {"spot.opacity:40"};
  // The count is taken after the remove layer was added, since that add is a step of its own and
  // would otherwise be counted against the spot choice.
  const size_t before = steps();
  controller->editorMaskMenu_at(spots, {0, 0});
  const std::vector<std::string> shown = titles(menus->shown.back());
  // The next check copies the first six titles, so there have to be at least six. A spot layer has
  // no mask list, hence "Delete Layer" among them.
  ASSERT_GE(shown.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 6),
            (std::vector<std::string>{"Amount", "Invert Mask", "Regenerate Mask", "Delete Layer", "---",
                                      "Spot Mode"}));
  EXPECT_EQ(steps(), before) << "no spot selected: the choice is the next spot's preference";
  EXPECT_EQ(ns::defaults::doubleForKey("VXNanoMockSpotOpacity"), 40);
}

// The slider panel's rows for each kind, from the mask (rounded, clamped) or the brush preferences.
TEST_F(MaskControllerTest, ThePanelShowsTheRowsOfTheMasksKind) {
  openA();
  // The preference differs from any size a mask could supply, so the brush row's 12 can only come
  // from here.
  ns::defaults::setDoubleForKey(12, "JWRawMaskBrushSize");
  JWMaskComponent radial = component(kMaskRadial);
  radial.feather = 33.6f;
  JWMaskComponent poly = component(kMaskPolygon);
  poly.offset = -140;
  JWMaskComponent depth = rasterOf("depth");
  depth.nearLimit = 5;
  depth.farLimit = 70;
  const struct {
    const char* name;
    std::string masks;
    std::string rows; // "key=value" in display order
  } cases[] = {
      {"radial", listOf({radial}), "f=34 size=100 a=100"},
      {"linear", listOf({component(kMaskLinear)}), "width=100 a=100"},
      {"brush", listOf({component(kMaskBrush)}, 40), "size=12 feather=50 flow=100 a=40"},
      {"subject", listOf({rasterOf("subject")}), "f=50 a=100"},
      {"depth", listOf({depth}), "near=5 far=70 f=50 a=100"},
      {"colour", listOf({component(kMaskColor)}), "rg=50 a=100"},
      {"luminance", listOf({component(kMaskLuminance)}), "lo=50 hi=100 f=50 a=100"},
      {"polygon", listOf({poly}), "f=50 o=-100 a=100"},
      {"amount above 100", listOf({component(kMaskColor)}, 150), "rg=50 a=100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = addLayerWith(c.masks);
    controller->editorMaskPanel_rect(id, {10, 10, 20, 20});
    ASSERT_TRUE(controller->overlay.panel);
    const auto& panel = *controller->overlay.panel;
    std::string rows;
    // The rows give the display order and the map gives the values; at() throws if a row has no
    // value. The cast to int cuts off fractions, so a feather of 33.6 printed as 34 proves that
    // the panel had rounded it already.
    for (const auto& row : panel.rows)
      rows += (rows.empty() ? "" : " ") + row.key + "=" + std::to_string(int(panel.values.at(row.key)));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(panel.segments, (std::vector<std::string>{"Inside", "Outside"}));
    EXPECT_EQ(panel.segmentLabel, "Mask");
  }
  // No panel for a layer without a mask or one that does not exist.
  controller->overlay.dismissPanel();
  // The last panel was dismissed just before, because a leftover one would be taken for a panel
  // opened by either of these two calls.
  controller->editorMaskPanel_rect(addLayerWith(std::nullopt), {0, 0, 1, 1});
  controller->editorMaskPanel_rect("gone", {0, 0, 1, 1});
  EXPECT_FALSE(controller->overlay.panel);
}

// The helpers play the overlay's part by calling the panel's callbacks directly. open() must come
// first, as it adds the layer, keeps its id for the checks and puts up the panel that drag() and
// release() then work on.
class MaskPanel : public MaskControllerTest {
protected:
  std::string id;
  pm::editor::detail::SliderPanel& open(const std::string& masks) {
    id = addLayerWith(masks);
    controller->editorMaskPanel_rect(id, {10, 10, 20, 20});
    EXPECT_TRUE(controller->overlay.panel);
    return *controller->overlay.panel;
  }
  // A drag to value and its release, as the overlay reports them.
  void drag(const std::string& key, double value) {
    // This is the same panel that open() returned a reference to, so a test sees the new values
    // there. The map is changed before the callback runs, and the callback may change other
    // entries, as the linked pairs do.
    auto panel = controller->overlay.panel;
    panel->values[key] = value;
    panel->onChange(panel->values);
  }
  void release(const std::string& key) {
    auto panel = controller->overlay.panel;
    // The value committed is the one the panel holds now, after any pushing or clamping, and not
    // the one last passed to drag(). Settling afterwards lets the written step reach the
    // controller's state before the checks.
    panel->onCommit(key, panel->values[key]);
    settle();
  }
};

TEST_F(MaskPanel, SizeAndWidthScaleTheMaskFromItsShapeAtOpening) {
  openA();
  // Size and width are percentages of the shape at opening. At 200 the radii 0.2 and 0.1 double;
  // at 25 a radius of 0.01 would be 0.0025 and is held at 0.003. A line from 0.2 to 0.8 halves
  // around its centre 0.5, so its ends move from 0.3 away to 0.15 away: 0.35 and 0.65.
  const struct {
    const char* name;
    std::string masks;
    const char* key;
    double value;
    ParameterMap written;
  } cases[] = {
      {"radial twice",
       pm::editor::applyMaskParameters(listOf({component(kMaskRadial)}), {{"rx", 0.2}, {"ry", 0.1}}).value(),
       "size",
       200,
       {{"rx", 0.4}, {"ry", 0.2}}},
      {"radial at the floor",
       pm::editor::applyMaskParameters(listOf({component(kMaskRadial)}), {{"rx", 0.01}, {"ry", 0.01}})
           .value(),
       "size",
       25,
       {{"rx", 0.003}, {"ry", 0.003}}},
      {"line halved",
       pm::editor::applyMaskParameters(listOf({component(kMaskLinear)}),
                                       {{"x0", 0.2}, {"y0", 0.5}, {"x1", 0.8}, {"y1", 0.5}})
           .value(),
       "width",
       50,
       {{"x0", 0.35}, {"y0", 0.5}, {"x1", 0.65}, {"y1", 0.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.masks);
    drag(c.key, c.value);
    ASSERT_TRUE(tools->previews.back());
    for (const auto& [key, value] : c.written)
      EXPECT_NEAR(tools->previews.back()->at(key), value, 1e-6) << key;
    // The count is taken after the drag, so it is the release alone that accounts for the step;
    // the drag has only sent a preview.
    const size_t before = steps();
    release(c.key);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), "Resize Mask");
    const ParameterMap now = parametersOf(id);
    for (const auto& [key, value] : c.written) EXPECT_NEAR(now.at(key), value, 1e-6) << key;
  }
  // Releasing at the opening size writes nothing, even after a commit at another size.
  drag("width", 100);
  EXPECT_FALSE(tools->previews.back()) << "no change: the mask as stored";
  const size_t before = steps();
  release("width");
  EXPECT_EQ(steps(), before);
}

TEST_F(MaskPanel, LinkedPairsPushEachOther) {
  openA();
  JWMaskComponent lum = component(kMaskLuminance);
  lum.lo = 20;
  lum.hi = 60;
  JWMaskComponent depth = rasterOf("depth");
  depth.nearLimit = 20;
  depth.farLimit = 60;
  for (const auto& [masks, low, high] :
       {std::tuple<std::string, const char*, const char*>{listOf({lum}), "lo", "hi"},
        std::tuple<std::string, const char*, const char*>{listOf({depth}), "near", "far"}}) {
    SCOPED_TRACE(low);
    auto& panel = open(masks);
    drag(low, 80); // the low end moved above the high end: it pushes it up
    EXPECT_EQ(panel.values[low], 80);
    EXPECT_EQ(panel.values[high], 80);
    drag(high, 10); // the high end moved below: it pushes the low end down
    EXPECT_EQ(panel.values[low], 10);
    EXPECT_EQ(panel.values[high], 10);
    // Both ends are at 10 by now: 20 and 60 became 80 and 80, then 10 and 10. Committing just the
    // dragged key would leave the other stored end at its old value.
    release(high); // one step writes both ends
    const ParameterMap now = parametersOf(id);
    EXPECT_EQ(now.at(low), 10);
    EXPECT_EQ(now.at(high), 10);
    EXPECT_EQ(lastStep(), std::string(low) == "lo" ? "Luminance Range" : "Depth Range");
  }
}

TEST_F(MaskPanel, ABrushMasksSizeFeatherAndFlowArePreferencesOnly) {
  openA();
  auto& panel = open(listOf({component(kMaskBrush)}));
  // The brush is switched on before the panel is reported open, and on dismissal it goes off
  // before the panel is reported closed.
  EXPECT_EQ(tools->tools, (std::vector<std::string>{"brush on", "panel open"}));
  drag("size", 40);
  EXPECT_EQ(tools->tools.back(), "brush 40 50");
  EXPECT_FALSE(tools->previews.back()) << "brush settings change no mask parameter";
  const size_t before = steps();
  for (const char* key : {"size", "feather", "flow"}) {
    // The values are set without a drag, so the preferences checked below can only have been
    // stored by the release.
    panel.values[key] = 44;
    release(key);
  }
  EXPECT_EQ(steps(), before);
  for (const char* key : {"JWRawMaskBrushSize", "JWRawMaskBrushFeather", "JWRawMaskBrushFlow"})
    EXPECT_EQ(ns::defaults::doubleForKey(key), 44) << key;
  // The amount belongs to the mask and not to the brush, so unlike the three settings above it
  // writes a step.
  drag("a", 50);
  release("a");
  EXPECT_EQ(lastStep(), "Mask Amount");
  EXPECT_EQ(parametersOf(id).at("a"), 50);
  controller->overlay.dismissPanel();
  EXPECT_EQ(tools->tools.back(), "panel closed");
  EXPECT_EQ(tools->tools[tools->tools.size() - 2], "brush off");
}

TEST_F(MaskPanel, OutsideAndInsideEachWriteOneInvertStep) {
  openA();
  auto& panel = open(listOf({component(kMaskRadial)}));
  EXPECT_EQ(panel.segment, 0);
  const size_t before = steps();
  // Segment 1 is Outside and stands for an inverted mask. No release follows: choosing the segment
  // writes the step itself.
  panel.onSegment(1);
  settle();
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(lastStep(), "Invert Mask");
  EXPECT_EQ(parametersOf(id).at("inv"), 1);
  ASSERT_TRUE(tools->previews.back());
  EXPECT_EQ(tools->previews.back()->at("inv"), 1);
  panel.onSegment(0);
  settle();
  EXPECT_EQ(steps(), before + 2);
  EXPECT_EQ(parametersOf(id).at("inv"), 0);
  // An inverted mask opens on Outside.
  controller->editorMaskPanel_rect(id, {0, 0, 1, 1});
  controller->overlay.panel->onSegment(1);
  settle();
  // The panel is opened once more so that its segment has to be read from the stored mask, not
  // carried over from the click.
  controller->editorMaskPanel_rect(id, {0, 0, 1, 1});
  EXPECT_EQ(controller->overlay.panel->segment, 1);
}

TEST_F(MaskPanel, TheAmountIsShownClampedAndWrittenAsReleasedAndAGoneLayerTakesNothing) {
  openA();
  auto& panel = open(listOf({component(kMaskColor)}, 150));
  EXPECT_EQ(panel.values["a"], 100);
  // No drag came before, so the shown 100 is what gets written: releasing the slider of a mask
  // stored at 150 lowers it to 100.
  release("a");
  EXPECT_EQ(lastStep(), "Mask Amount");
  EXPECT_EQ(parametersOf(id).at("a"), 100);
  drag("rg", 70);
  release("rg");
  EXPECT_EQ(lastStep(), "Color Range Amount");
  // The layer deleted while its panel is open: the release writes nothing.
  controller->writeChain("Delete Mask",
                         [this](const std::string& chain) { return me::removeLayer(chain, id); });
  // The deletion is a step too, so the count is taken after it. The panel is still up at this
  // point and its callbacks still run, but they find no layer with this id.
  const size_t before = steps();
  drag("rg", 20);
  release("rg");
  EXPECT_EQ(steps(), before);
}

TEST_F(MaskControllerTest, AMaskAddAndItsEditOnAnExiftoolSidecarChangeOnlyTheChainTagsOnceSaved) {
  for (const char* tool : {"exiftool", "convert"})
    if (!pm::test::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
  installRealDevelopFiles();

  const std::string dir = pm::test::makeTempDir("mask-sidecar");
  const std::string photo = dir + "/shot.jpg", sidecar = dir + "/shot.xmp";
  ASSERT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:gray", photo}), 0);
  std::string out;
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", sidecar, "-XMP-xmp:Rating=4", "-XMP-xmp:Label=Blue",
                           "-XMP-dc:Subject=gamma", "-XMP-crs:Exposure2012=-0.70", "-XMP-crs:Clarity2012=+15",
                           "-XMP-crs:CropLeft=0.1", "-XMP-crs:CropTop=0.2", "-XMP-crs:CropRight=0.5",
                           "-XMP-crs:CropBottom=0.9", "-XMP-crs:HasCrop=True"},
                          &out),
            0)
      << out;
  // These tags are expected to change with the edit, so both views leave them out; everything else
  // has to match.
  const std::set<std::string> chainTags{"Chain", "ChainHash", "ChainVersion", "ModifyDate"};
  const auto before = pm::test::exiftoolView(sidecar, chainTags, true);

  controller->openPhoto(photo);
  settle();
  menus->answers = {"add:radial"};
  controller->editorMaskAddMenu_at({0, 0});
  const std::string id = controller->selectedLayerId;
  ASSERT_FALSE(id.empty());
  menus->answers = {"amount:40"};
  controller->editorMaskMenu_at(id, {0, 0});
  controller->close(false);
  settle();

  // Every other tag keeps its value; a number may only change its written form ("+15", 15).
  const auto kept = pm::test::exiftoolView(sidecar, chainTags, true);
  // Quotes around a value are dropped, and the text counts as a number only if it is read to its
  // end. "+15" and 15 thus give the same 15, while "Blue" gives nothing.
  const auto number = [](std::string v) -> std::optional<double> {
    if (v.size() > 1 && v.front() == '"') v = v.substr(1, v.size() - 2);
    char* end = nullptr;
    const double x = std::strtod(v.c_str(), &end);
    return !v.empty() && *end == 0 ? std::optional<double>(x) : std::nullopt;
  };
  // Equal counts, together with every earlier tag being found again, mean that no tag was lost and
  // none was added outside the chain tags.
  ASSERT_EQ(kept.size(), before.size());
  for (const auto& [tag, value] : before) {
    ASSERT_TRUE(kept.count(tag)) << tag;
    // The first half is needed because two texts that are no numbers both give an empty result,
    // and empty results compare equal; without it "Blue" turned into "Red" would pass.
    if (kept.at(tag) != value) EXPECT_TRUE(number(value) && number(value) == number(kept.at(tag))) << tag;
  }
  EXPECT_TRUE(pm::test::exiftoolView(sidecar, {}, true).count("XMP:ChainHash"));
  // The sidecar keeps the mask, placed in the cropped frame, at its new amount.
  const std::string chain =
      pm::editor::stringValue(pm::editor::developFromSidecar(pm::editor::readDevelopText(photo)), "pm.chain");
  // The chain is read back from the sidecar on disk after the controller was closed, so these
  // checks cover what was saved and not what the controller held in memory.
  const std::vector<me::LayerEntry> layers = me::listLayers(chain);
  ASSERT_EQ(layers.size(), 1u);
  const ParameterMap saved = pm::editor::maskParameters(layers[0].masks);
  EXPECT_EQ(saved.at("kind"), kMaskRadial);
  EXPECT_EQ(saved.at("a"), 40);
  // Placed in the crop (0.4 × 0.7), not the whole photo.
  EXPECT_NEAR(saved.at("rx"), 0.1, 1e-6);
  // The crop runs from 0.1 to 0.5 across and from 0.2 to 0.9 down. A quarter of each side gives
  // 0.4 × 0.25 = 0.1 and 0.7 × 0.25 = 0.175; placed in the whole photo, both radii would be 0.25.
  EXPECT_NEAR(saved.at("ry"), 0.175, 1e-6);
  std::filesystem::remove_all(dir);
}

} // namespace
