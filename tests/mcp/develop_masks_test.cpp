// SPDX-License-Identifier: GPL-3.0-or-later
// masks: listing a photo's layers, adding, showing and hiding, setting slots, the edits the layer
// engine refuses, a failed write, and a slot value read as infinity.
#include "editor/maskengine.h"
#include "editor/mcp_develop_read.h"
#include "tests/mcp/develop_test_support.h"

#include <gtest/gtest.h>

namespace {

using pm::mcp::ToolResult;
using vxjson::JsonValue;
using DevelopMasksTest = develop_test::DevelopToolsTest;

// The path is set on the parsed object instead of being spliced into the text, so it needs no JSON
// escaping and the case strings can stay free of it.
JsonValue masksArgs(const std::string& path, const std::string& fields) {
  JsonValue a;
  EXPECT_TRUE(vxjson::parse(fields, &a)) << fields;
  a.set("path", JsonValue::fromString(path));
  return a;
}

// All steps work on one photo and build on each other: the layer added first is the one the table
// edits, and its final state is read back from the stored develop. A step put in between changes
// what the later ones see.
TEST_F(DevelopMasksTest, LayersListedAddedShownAndAdjusted) {
  ToolResult r = call("masks", masksArgs(photo, "{}"));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "a.jpg has 0 layers after the Global develop.");
  EXPECT_EQ(text(r, 1), "[]");

  r = call("masks", masksArgs(photo, R"({"add": "subject"})"));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r),
            "masks add: in Plovermark for Linux `add` takes adjustment or remove; a drawn or AI mask "
            "(subject) is added from the RAW editor's MASKS strip (+ Mask).");
  r = call("masks", masksArgs(photo, R"({"add": "Adjustment"})"));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "Added a adjustment layer of a.jpg (one write, one undo step «Add Layer»).");
  JsonValue layers = json(r);
  // The list now starts with an entry at index 0, the Global develop, so the added layer is at
  // index 1. With no layers the list was empty, without that entry.
  ASSERT_EQ(layers.elements.size(), 2u);
  EXPECT_EQ(layers.elements[0].getInteger("index", -1), 0);
  EXPECT_EQ(layers.elements[1].getString("kind"), "adjustment");
  // The title is taken from the answer, so the texts below do not depend on how a new layer is
  // named.
  const std::string title = layers.elements[1].getString("title");

  // The order of the cases matters. An edit that would leave the chain as it is gets refused
  // instead of written: showing a visible layer, hiding a hidden one, moving 1 to 1. Slots
  // "Exposure2012" and "0" are the same slot, so the text counts one and the later value 1 stands.
  // The value 1e999 reads as infinity and is refused as not a number.
  const struct {
    const char* fields;
    bool error;
    std::string text;
  } cases[] = {
      {R"({"enable": 1})", true, "masks: the layer chain could not be changed that way (nothing written)."},
      {R"({"enable": 1, "on": false})", false,
       "Hid the layer \"" + title + "\" of a.jpg (one write, one undo step «Hide Layer»)."},
      {R"({"enable": 1, "on": false})", true,
       "masks: the layer chain could not be changed that way (nothing written)."},
      {R"({"enable": 7})", true, "masks enable: no layer at that index."},
      {R"({"set_slots": 1, "slots": {"Exposure2012": 0.5, "0": 1}})", false,
       "Set 1 slot on the layer \"" + title + "\" of a.jpg (one write, one undo step «Layer Adjustments»)."},
      {R"({"set_slots": 1, "slots": {"Exposure2012": 1e999}})", true,
       "masks set_slots: no slot named \"Exposure2012\", or its value is not a number."},
      {R"({"set_slots": 1, "slots": {"Shine": 1}})", true,
       "masks set_slots: no slot named \"Shine\", or its value is not a number."},
      {R"({"set_slots": 1})", true, "masks set_slots needs a layer's index and `slots` {slot: value}."},
      {R"({"reorder": true, "from": 1, "to": 1})", true,
       "masks: the layer chain could not be changed that way (nothing written)."},
      {R"({"reorder": true, "from": 1, "to": 2})", true,
       "masks reorder needs `from` and `to`: two layer indexes."},
      {R"({"remove": 0})", true, "masks: the layer chain could not be changed that way (nothing written)."},
      {R"({"remove": 5})", true, "masks remove: no layer at that index (0…2 − 1)."},
      {R"({"invert": 1})", true,
       "masks invert / set_amount: a mask's own shape and amount are edited from the RAW editor's MASKS "
       "strip in "
       "Plovermark for Linux."},
  };
  for (const auto& c : cases) {
    r = call("masks", masksArgs(photo, c.fields));
    EXPECT_EQ(r.isError, c.error) << c.fields;
    EXPECT_EQ(text(r), c.text) << c.fields;
  }
  // The chain read back: the layer hidden, its exposure the later member's 1.
  std::string reason;
  const JsonValue develop = *pm::editor::mcp::readDevelop(photo, reason);
  const std::string chain = develop.getString("pm.chain");
  const std::vector<pm::editor::maskengine::LayerEntry> entries = pm::editor::maskengine::listLayers(chain);
  // The engine's own list leaves out the Global develop, so the tool's layer 1 is entry 0 here.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].enabled);
  const std::optional<std::vector<double>> slots = pm::editor::maskengine::getSlots(chain, entries[0].id);
  ASSERT_TRUE(slots);
  EXPECT_EQ((*slots)[0], 1);

  // A name given with add is the new layer's title.
  r = call("masks", masksArgs(photo, R"({"add": "remove", "name": "Dust"})"));
  ASSERT_FALSE(r.isError) << text(r);
  layers = json(r);
  ASSERT_FALSE(layers.elements.empty());
  // The new layer is looked for at the end of the list, behind the adjustment layer.
  EXPECT_EQ(layers.elements.back().getString("title"), "Dust");
  EXPECT_EQ(layers.elements.back().getString("kind"), "remove");

  // This comes last because file creation is made to fail from here on, and the earlier steps need
  // their writes.
  pm::setAtomicWriteFaultHook(develop_test::failEveryCreate);
  r = call("masks", masksArgs(photo, R"({"add": "remove"})"));
  EXPECT_TRUE(r.isError);
  // Only the start is compared, since the reason that follows comes from the failed write.
  EXPECT_EQ(text(r).rfind("masks: not written — a.jpg: ", 0), 0u) << text(r);
}

} // namespace
