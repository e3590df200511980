// SPDX-License-Identifier: GPL-3.0-or-later
// masks and get_develop on a sidecar whose Global develop holds masks of its own (JWMasks): listed
// after the layers by their index form, edited in the sidecar as one browser undo step each, and,
// with the editor open on the photo, selected and edited as the editor's own steps.
#include "editor/mask_list_json.h"
#include "tests/mcp/develop_test_support.h"
#include "xmp/sidecar_manager.h"
#include "xmp/undo_store.h"

#include <gtest/gtest.h>

namespace {

using pm::editor::JWMaskComponent;
using pm::editor::JWMaskLayer;
using pm::mcp::ToolResult;
using vxjson::JsonValue;

class DevelopBaseMasksTest : public develop_test::DevelopToolsTest {
protected:
  void SetUp() override {
    DevelopToolsTest::SetUp();
    recordUndoSteps(store, gestures);
    // A named radial mask with its own exposure and an unnamed linear one, on the base develop.
    JWMaskLayer corner;
    corner.name = "Sunny corner";
    corner.exposure = 0.8f;
    JWMaskComponent radial;
    radial.kind = pm::editor::kMaskRadial;
    radial.cx = 0.8f;
    radial.cy = 0.2f;
    corner.components = {radial};
    JWMaskLayer ground;
    JWMaskComponent linear;
    linear.kind = pm::editor::kMaskLinear;
    ground.components = {linear};
    writeDevelop(photo, {{"cr.masks", ns::Any(pm::editor::writeMaskList({corner, ground}))}});
  }
  void TearDown() override {
    pm::xmp::setUndoTransactionOpener(nullptr);
    DevelopToolsTest::TearDown();
  }
  JsonValue args(const std::string& fields) {
    JsonValue a;
    EXPECT_TRUE(vxjson::parse(fields, &a)) << fields;
    a.set("path", JsonValue::fromString(photo));
    return a;
  }
  std::vector<JWMaskLayer> sidecarMasks() {
    const ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readDevelopText(photo));
    EXPECT_EQ(pm::editor::stringValue(develop, "pm.chain"), "") << "no layer chain is made";
    std::vector<JWMaskLayer> masks;
    pm::editor::readMaskList(pm::editor::stringValue(develop, "cr.masks"), masks);
    return masks;
  }
  pm::xmp::SidecarUndoStore store{pm::test::makeTempDir("base-masks-undo")};
  std::vector<pm::xmp::SidecarUndoGesture> gestures;
};

TEST_F(DevelopBaseMasksTest, TheGlobalDevelopsMasksAreListedByTheirIndexForm) {
  ToolResult r = call("masks", args("{}"));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r),
            "a.jpg has 0 layers after the Global develop. The Global develop holds 2 masks of its own, "
            "listed after the layers by index cr.masks#0…: remove, enable, invert, set_amount, set_slots "
            "and select take that index.");
  const JsonValue listed = json(r);
  ASSERT_EQ(listed.elements.size(), 2u);
  const JsonValue& corner = listed.elements[0];
  EXPECT_EQ(corner.getString("index"), "cr.masks#0");
  EXPECT_EQ(corner.getString("id"), "cr.masks#0");
  EXPECT_EQ(corner.getString("of"), "the Global develop");
  EXPECT_EQ(corner.getString("title"), "Sunny corner");
  EXPECT_EQ(corner.getString("kind"), "mask");
  EXPECT_EQ(vxjson::serialize(*corner.find("shapes")), R"(["radial"])");
  EXPECT_EQ(vxjson::serialize(*corner.find("adjustments")), R"({"Exposure":0.8})");
  EXPECT_EQ(listed.elements[1].getString("title"), "Mask 2");
  EXPECT_EQ(vxjson::serialize(*listed.elements[1].find("shapes")), R"(["linear"])");

  // A layer added to the chain comes first, with its number; the Global develop's masks follow.
  r = call("masks", args(R"({"add": "adjustment"})"));
  ASSERT_FALSE(r.isError) << text(r);
  r = call("get_develop", args("{}"));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "The develop of a.jpg (0 slots off their rest, 2 layers, 2 masks of the Global develop "
                     "(cr.masks#0…)).");
  const JsonValue layers = *json(r).find("layers");
  ASSERT_EQ(layers.elements.size(), 4u);
  EXPECT_EQ(layers.elements[1].getInteger("index", -1), 1);
  EXPECT_EQ(layers.elements[2].getString("index"), "cr.masks#0");
  EXPECT_EQ(layers.elements[3].getString("index"), "cr.masks#1");
  // A number past the chain's layers is no layer, even though a mask of the Global develop follows.
  r = call("masks", args(R"({"enable": 2, "on": false})"));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r), "masks enable: no layer at that index.");
}

TEST_F(DevelopBaseMasksTest, EachEditOfAGlobalMaskIsOneSidecarWriteAndOneUndoStep) {
  const struct {
    const char* fields;
    bool error;
    const char* text;
  } cases[] = {
      {R"({"enable": "cr.masks#1", "on": false})", false,
       "Hid the Global develop's mask \"Mask 2\" (cr.masks#1) on a.jpg (one write, one undo step «Hide "
       "Mask»)."},
      {R"({"enable": "cr.masks#1", "on": false})", true,
       "masks enable on cr.masks#1: nothing to change (nothing written)."},
      {R"({"enable": "cr.masks#1"})", false,
       "Showed the Global develop's mask \"Mask 2\" (cr.masks#1) on a.jpg (one write, one undo step «Show "
       "Mask»)."},
      {R"({"set_slots": "cr.masks#0", "slots": {"Exposure": 1.25, "sat": -30}})", false,
       "Set 2 adjustments on the Global develop's mask \"Sunny corner\" (cr.masks#0) on a.jpg (one write, "
       "one "
       "undo step «Mask Adjustments»)."},
      {R"({"set_slots": "cr.masks#0", "slots": {"Exposure2012": 1}})", true,
       "masks set_slots: a mask of the Global develop has no adjustment \"Exposure2012\" (Exposure, "
       "Contrast, "
       "Shadows, Temp, Tint, Hue, Saturation), or its value is not a number."},
      {R"({"set_slots": "cr.masks#0", "slots": {"Exposure": 1e999}})", true,
       "masks set_slots: a mask of the Global develop has no adjustment \"Exposure\" (Exposure, Contrast, "
       "Shadows, Temp, Tint, Hue, Saturation), or its value is not a number."},
      {R"({"set_amount": "cr.masks#0", "amount": 40})", false,
       "Set the amount of the Global develop's mask \"Sunny corner\" (cr.masks#0) to 40 on a.jpg (one write, "
       "one undo step «Mask Amount»)."},
      {R"({"set_amount": "cr.masks#0"})", true, "masks set_amount needs `amount` 0…100."},
      {R"({"invert": "cr.masks#0"})", false,
       "Inverted the Global develop's mask \"Sunny corner\" (cr.masks#0) on a.jpg (one write, one undo step "
       "«Invert Mask»)."},
      {R"({"remove": "cr.masks#7"})", true,
       "masks remove: the Global develop has no mask cr.masks#7 (it has 2)."},
      {R"({"remove": "cr.mask#0"})", true,
       "masks remove: a layer's index is a number, a mask of the Global develop's cr.masks#N."},
      {R"({"reorder": true, "from": "cr.masks#0", "to": 0})", true,
       "masks reorder: the Global develop's own masks keep their place."},
      {R"({"select": "cr.masks#0"})", true,
       "masks select: selecting a mask needs the RAW editor open on the photo."},
      {R"({"remove": "cr.masks#1"})", false,
       "Removed the Global develop's mask \"Mask 2\" (cr.masks#1) on a.jpg (one write, one undo step «Delete "
       "Mask»)."},
  };
  size_t writes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const ToolResult r = call("masks", args(c.fields));
    EXPECT_EQ(r.isError, c.error);
    EXPECT_EQ(text(r), c.text);
    if (!c.error) ++writes;
    EXPECT_EQ(gestures.size(), writes) << "one browser undo step per write, none for a refusal";
    if (!c.error && !gestures.empty()) {
      EXPECT_EQ(gestures.back().changes.size(), 1u);
    }
  }
  const std::vector<JWMaskLayer> masks = sidecarMasks();
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_EQ(masks[0].name, "Sunny corner");
  EXPECT_TRUE(masks[0].on);
  EXPECT_EQ(masks[0].exposure, 1.25f);
  EXPECT_EQ(masks[0].saturation, -30);
  EXPECT_EQ(masks[0].amount, 40);
  ASSERT_EQ(masks[0].components.size(), 1u);
  EXPECT_TRUE(masks[0].components[0].invert);
  EXPECT_EQ(masks[0].components[0].cx, 0.8f) << "the shape itself is untouched";
}

TEST_F(DevelopBaseMasksTest, WithTheEditorOpenTheEditorSelectsAndEditsThem) {
  // The editor reads its develop through the fixture's sidecar fake.
  sidecars[photo] = pm::editor::developFromSidecar(pm::editor::readSidecarText(photo));
  ASSERT_NO_FATAL_FAILURE(openInEditor(photo));
  controller_test::Controller* editor = controller_test::Controller::existing();
  runPosted();
  const size_t before = editor->undoStack.undoCount();

  ToolResult r = call("masks", args(R"({"select": "cr.masks#1"})"));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "Selected the Global develop's mask \"Mask 2\" (cr.masks#1) in the RAW editor.");
  EXPECT_EQ(editor->selectedLayerId, "cr.masks#1");
  EXPECT_EQ(editor->snapshot()->selectedMaskId, "cr.masks#1");

  const struct {
    const char* fields;
    const char* undoName;
    std::vector<std::string> rows; // the masks panel's rows after it
  } edits[] = {
      {R"({"enable": "cr.masks#0", "on": false})", "Hide Mask", {"Sunny corner (hidden)", "Mask 2"}},
      {R"({"enable": "cr.masks#0", "on": true})", "Show Mask", {"Sunny corner", "Mask 2"}},
      {R"({"set_slots": "cr.masks#0", "slots": {"Contrast": 25}})",
       "Mask Adjustments",
       {"Sunny corner", "Mask 2"}},
      {R"({"remove": "cr.masks#1"})", "Delete Mask", {"Sunny corner"}},
  };
  size_t steps = before;
  for (const auto& e : edits) {
    SCOPED_TRACE(e.fields);
    r = call("masks", args(e.fields));
    ASSERT_FALSE(r.isError) << text(r);
    runPosted();
    EXPECT_EQ(editor->undoStack.undoCount(), ++steps) << "one step of the editor's own history";
    EXPECT_EQ(editor->undoStack.lastUndoName(), e.undoName);
    std::vector<std::string> rows;
    const auto snapshot = editor->snapshot();
    for (const PMEditorMaskRow& row : snapshot->maskRows)
      rows.push_back(row.name + (row.hidden ? " (hidden)" : ""));
    EXPECT_EQ(rows, e.rows);
  }
  EXPECT_TRUE(gestures.empty()) << "the editor's history has the steps, the browser's undo none";
  EXPECT_EQ(editor->selectedLayerId, "") << "the selected mask was deleted: the Global develop is selected";
  std::vector<JWMaskLayer> masks;
  ASSERT_TRUE(pm::editor::readMaskList(pm::editor::stringValue(editor->develop, "cr.masks"), masks));
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_EQ(masks[0].contrast, 25);
  EXPECT_EQ(masks[0].exposure, 0.8f);

  // Index 0 selects the Global develop's own row.
  ASSERT_FALSE(call("masks", args(R"({"select": "cr.masks#0"})")).isError);
  r = call("masks", args(R"({"select": 0})"));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "Selected the Global develop in the RAW editor.");
  EXPECT_EQ(editor->selectedLayerId, "");
}

} // namespace
