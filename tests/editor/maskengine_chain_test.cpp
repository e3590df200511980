// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the mask engine's chain: listing, plain chains, inserting, removing, moving and
// switching layers, compared byte for byte with the expected sorted compact text.
#include "editor/maskengine.h"
#include "editor/new_mask_lists.h"
#include "tests/editor/maskengine_test_support.h"

#include <gtest/gtest.h>

namespace pm::editor::maskengine {
namespace {

using test::canon;
using test::maskIds;
using test::neutral;

// Feeds small JSON chain texts to the layer functions and checks the text that comes back. A chain
// is an array of nodes: the first is the base, and the later ones count as layers unless their
// kind rules them out. Inserts yield the new text paired with the new node's id, which the tests
// pass on to findLayer; the other edits yield just the text, and a refused edit yields an empty
// optional. Expected texts go through canon, and maskIds first swaps generated ids for ID1, ID2 so
// that results can be compared.
TEST(MaskEngineChain, FirstInsertMakesBaseAndLayer) {
  EXPECT_EQ(pm::editor::developSlots()[14].defaultValue, 25); // the neutral slots are the table's defaults
  // An array without a single object counts as empty: 1, "x" and null vanish from the result, so
  // all three texts must give the same two nodes.
  for (const std::string empty : {"", "[]", "[1,\"x\",null]"}) {
    const auto r = insertLayer(empty, std::nullopt);
    ASSERT_TRUE(r) << empty;
    std::vector<std::string> ids;
    EXPECT_EQ(maskIds(r->first, &ids),
              canon("[{\"cr\":" + neutral() +
                    ",\"enabled\":true,\"nodeID\":\"ID1\",\"title\":\"Divaza Duz\"}," +
                    "{\"cr\":" + neutral() + ",\"enabled\":true,\"nodeID\":\"ID2\",\"title\":\"Layer 1\"}]"))
        << empty;
    ASSERT_EQ(ids.size(), 2u);
    // The insert made two nodes here, and the id it returns is the layer's, not that of the base
    // created along with it.
    EXPECT_EQ(r->second, ids[1]);
    const auto layers = listLayers(r->first);
    ASSERT_EQ(layers.size(), 1u);
    // The index is the position in the chain, where the base holds 0, so the first layer is 1.
    EXPECT_EQ(layers[0].index, 1);
    EXPECT_EQ(layers[0].title, "Layer 1");
    EXPECT_TRUE(layers[0].enabled);
    EXPECT_FALSE(layers[0].spots);
  }
}

TEST(MaskEngineChain, TitlesShareOneSequence) {
  const std::string chain = R"([{"nodeID":"b","title":"Base"},{"nodeID":"m1","title":"Mask 1","cr":{"x":1}},)"
                            R"({"nodeID":"r2","title":"Remove 2","zz":[1,{"b":2,"a":1}]}])";
  // "Mask 1" and "Remove 2" use up 1 and 2 whatever their word, so the new title is "Remove 3".
  // The base has a title too but uses no number.
  const auto r = insertSpotsLayer(chain);
  ASSERT_TRUE(r);
  // Cutting the closing bracket off the input lets the new node be appended to it. This also
  // proves that existing nodes pass through whole, including members such as "zz" and "x" that the
  // insert does not set itself.
  EXPECT_EQ(maskIds(r->first), canon(chain.substr(0, chain.size() - 1) +
                                     ",{\"cr\":" + neutral(",\"cr.maskLimitsNode\":1,\"cr.spots\":\"[]\"") +
                                     ",\"enabled\":true,\"nodeID\":\"ID1\",\"title\":\"Remove 3\"}]"));
  const auto layer = findLayer(r->first, r->second);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->spots, "[]");
  EXPECT_EQ(insertLayer(r->first, std::nullopt)->first.find("\"title\":\"Layer 4\"") != std::string::npos,
            true);
  // A node without a title takes no number.
  const auto untitled = insertLayer(R"([{"nodeID":"b"},{"nodeID":"x","title":7}])", std::nullopt);
  // The title 7 is a number, not a string, so it counts as no title. The new layer is "Layer 1"
  // although it stands at position 2.
  EXPECT_NE(untitled->first.find("\"title\":\"Layer 1\""), std::string::npos);
}

TEST(MaskEngineChain, InsertRenamesOnlyTheFirstMask) {
  const std::string two =
      R"({"v":1,"m":[{"n":"A","a":80,"c":[{"t":"radial"}]},{"n":"B","c":[{"t":"lum"}]}]})";
  const auto r = insertLayer("", two);
  ASSERT_TRUE(r);
  const auto layer = findLayer(r->first, r->second);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->title, "Mask 1");
  // The stored text must be exactly what renameMaskList yields for the new title. The parse below
  // then checks separately what that text means.
  EXPECT_EQ(layer->masks, *pm::editor::renameMaskList(two, "Mask 1"));
  const auto masks = pm::editor::parseMaskList(layer->masks);
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[0].name, "Mask 1");
  EXPECT_EQ(masks[1].name, "B");
  EXPECT_NE(r->first.find("\"cr.maskLimitsNode\":1"), std::string::npos);

  // A text that is no mask list is stored as given.
  const auto odd = insertLayer("", std::string("not a mask list"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(findLayer(odd->first, odd->second)->masks, "not a mask list");
  // Passing a text at all, readable or not, decides the outcome: the node gets a "Mask" title and
  // "cr.maskLimitsNode", where an insert without one gives "Layer 1" and neither member.
  EXPECT_EQ(maskIds(odd->first),
            canon("[{\"cr\":" + neutral() +
                  ",\"enabled\":true,\"nodeID\":\"ID1\",\"title\":\"Divaza Duz\"}," +
                  "{\"cr\":" + neutral(",\"cr.masks\":\"not a mask list\",\"cr.maskLimitsNode\":1") +
                  ",\"enabled\":true,\"nodeID\":\"ID2\",\"title\":\"Mask 1\"}]"));
}

TEST(MaskEngineChain, InsertLinksInputsToTheLastNode) {
  // In the first three cases the base has an "inputs" member, and the new node is linked even if
  // the last node has none itself. The value need not be an array: 7 is enough. A splitter is
  // referred to by its output, "S#0", other nodes by their bare id.
  struct Case {
    const char* chain;
    const char* reference; // what the new node's "inputs" holds; null: no "inputs"
  } cases[] = {
      {R"([{"nodeID":"b","inputs":["root"]},{"nodeID":"L"}])", "L"},
      {R"([{"nodeID":"b","inputs":["root"]},{"nodeID":"S","kind":"splitter","inputs":["b"]}])", "S#0"},
      {R"([{"nodeID":"b","inputs":7},{"nodeID":"M","kind":"mixer"}])", "M"},
      {R"([{"nodeID":"b"},{"nodeID":"L"}])", nullptr},
  };
  for (const Case& c : cases) {
    const auto r = insertLayer(c.chain, std::nullopt);
    ASSERT_TRUE(r) << c.chain;
    const std::string body = std::string(c.chain);
    const std::string inputs = c.reference ? std::string(",\"inputs\":[\"") + c.reference + "\"]" : "";
    EXPECT_EQ(maskIds(r->first),
              canon(body.substr(0, body.size() - 1) + ",{\"cr\":" + neutral() + ",\"enabled\":true" + inputs +
                    ",\"nodeID\":\"ID1\",\"title\":\"Layer 1\"}]"))
        << c.chain;
  }
}

TEST(MaskEngineChain, RemoveRelinks) {
  // The removed layer's own first input replaces every reference to it.
  const std::string chain =
      R"([{"nodeID":"b","inputs":["root"]},{"nodeID":"L1","inputs":["b"]},)"
      R"({"nodeID":"L2","inputs":["A","b"],"fork":1},{"nodeID":"L3","inputs":["L2","L2#0",5]}])";
  // L2's first input is "A", so L3's "L2" becomes "A". Only an exact match is replaced: "L2#0" and
  // the number 5 stay as they are.
  EXPECT_EQ(removeLayer(chain, "L2"),
            canon(R"([{"nodeID":"b","inputs":["root"]},{"nodeID":"L1","inputs":["b"]},)"
                  R"({"nodeID":"L3","inputs":["A","L2#0",5]}])"));
  // Without inputs of its own: the output reference of the node before it, "#0" for a splitter.
  const std::string split = R"([{"nodeID":"b"},{"nodeID":"S","kind":"splitter"},{"nodeID":"L1","inputs":[]},)"
                            R"({"nodeID":"L2","inputs":["L1"]}])";
  EXPECT_EQ(removeLayer(split, "L1"),
            canon(R"([{"nodeID":"b"},{"nodeID":"S","kind":"splitter"},{"nodeID":"L2","inputs":["S#0"]}])"));
  // The base node and nodes of other kinds are not layers.
  EXPECT_FALSE(removeLayer(split, "b"));
  EXPECT_FALSE(removeLayer(split, "S"));
  EXPECT_FALSE(removeLayer(split, "nope"));
  EXPECT_FALSE(removeLayer(split, ""));
}

TEST(MaskEngineChain, MoveReordersAndRelinks) {
  const std::string chain = R"([{"nodeID":"b","inputs":["root"],"fork":true},{"nodeID":"L1","inputs":["b"]},)"
                            R"({"nodeID":"L2","inputs":["L1"],"fork":[1]},{"nodeID":"L3"}])";
  // The target counts layers from 0 with the base left out, so 0 puts L3 right behind "b". Each
  // layer is then linked to the node before it, also L3, which had no inputs, while the base keeps
  // "root". "fork" is dropped from every node, whatever its value.
  EXPECT_EQ(moveLayer(chain, "L3", 0),
            canon(R"([{"nodeID":"b","inputs":["root"]},{"nodeID":"L3","inputs":["b"]},)"
                  R"({"nodeID":"L1","inputs":["L3"]},{"nodeID":"L2","inputs":["L1"]}])"));
  // Without "inputs" nothing is relinked and "fork" stays.
  const std::string plain = R"([{"nodeID":"b"},{"nodeID":"L1","fork":1},{"nodeID":"L2"},{"nodeID":"L3"}])";
  // The target is the place after the move: with three layers, 2 is the last one.
  EXPECT_EQ(moveLayer(plain, "L1", 2),
            canon(R"([{"nodeID":"b"},{"nodeID":"L2"},{"nodeID":"L3"},{"nodeID":"L1","fork":1}])"));
  // Refusals: nowhere, out of range, unknown, the base, chains with other kinds.
  EXPECT_FALSE(moveLayer(plain, "L1", 0));
  EXPECT_FALSE(moveLayer(plain, "L1", 3));
  EXPECT_FALSE(moveLayer(plain, "L1", -1));
  EXPECT_FALSE(moveLayer(plain, "zz", 1));
  EXPECT_FALSE(moveLayer(plain, "b", 1));
  EXPECT_FALSE(moveLayer(R"([{"nodeID":"b"},{"nodeID":"L1"},{"nodeID":"S","kind":"splitter"}])", "L1", 1));
  // Swapping L1 and L2 would be a valid move, so the refusal comes from the "mix" node alone, even
  // though it stands behind both.
  EXPECT_FALSE(
      moveLayer(R"([{"nodeID":"b"},{"nodeID":"L1"},{"nodeID":"L2"},{"nodeID":"M","kind":"mix"}])", "L1", 1));
}

TEST(MaskEngineChain, PlainChains) {
  // The space in " Outside" matters: "Sky Outside" and " Outside" make a chain not plain, the bare
  // word does not. A kind counts only as a string, so 5 passes. The empty text is plain, but a
  // single blank is not.
  struct Case {
    const char* chain;
    bool plain;
  } cases[] = {
      {"", true},
      {"[]", true},
      {R"([{"title":"Base"},{"title":"Mask 1","kind":"develop"}])", true},
      {R"([{"title":"Mask Join"}])", false},
      {R"([{"title":"Base"},{"title":"Sky Outside"}])", false},
      {R"([{"title":"Base"},{"title":" Outside"}])", false},
      {R"([{"title":"Base"},{"title":"Outside"}])", true},
      {R"([{"title":"Base"},{"title":"x","kind":"splitter"}])", false},
      {R"([{"title":"Base"},{"title":"x","kind":5}])", true},
      // Not a chain this engine can read: someone else's document, never plain.
      {"[{\"title\":\"Base\"}", false},
      {"{\"nodes\":[]}", false},
      {" ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPlainLayerChain(c.chain), c.plain) << c.chain;
}

TEST(MaskEngineChain, EnabledAndLookup) {
  const std::string chain =
      R"([{"nodeID":"b","enabled":false},{"nodeID":"z","enabled":0},{"nodeID":"two","enabled":2},)"
      R"({"nodeID":"s","enabled":"no"},{"nodeID":"f","enabled":false},{"nodeID":"a"},)"
      R"({"nodeID":"m","cr":{"cr.masks":"M","cr.spots":"S"}},{"nodeID":"sp","cr":{"cr.masks":"","cr.spots":"S"}},)"
      R"({"nodeID":"o","kind":"other"},{"title":"anonymous"}])";
  const auto layers = listLayers(chain);
  ASSERT_EQ(layers.size(), 8u);
  // Of the stored values only false and 0 switch a layer off. The number 2, the string "no" and a
  // missing member all leave it on.
  const bool on[] = {false, true, true, false, true, true, true, true};
  for (size_t i = 0; i < layers.size(); ++i) {
    EXPECT_EQ(layers[i].enabled, on[i]) << layers[i].id;
    // The first seven layers follow the base without a gap; the eighth comes after the skipped
    // node and is checked on its own below.
    if (i < 7) {
      EXPECT_EQ(layers[i].index, int32_t(i + 1));
    }
  }
  EXPECT_EQ(layers[5].masks, "M");
  // Masks win over spots: with both stored, spots are not reported. Empty masks, as in the next
  // layer, let the spots through.
  EXPECT_FALSE(layers[5].spots);
  EXPECT_EQ(layers[6].spots, "S");
  EXPECT_EQ(layers[7].index, 9); // the other kind is skipped, positions stay the chain's

  EXPECT_FALSE(findLayer(chain, "b"));
  EXPECT_FALSE(findLayer(chain, "o"));
  EXPECT_FALSE(findLayer(chain, "")); // not the anonymous node
  EXPECT_EQ(findLayer(chain, "two")->index, 2);

  // The stored 2 already counts as on, so there is nothing to change and no chain comes back. The
  // same holds for "z", whose 0 is already off.
  EXPECT_FALSE(setLayerEnabled(chain, "two", true));
  EXPECT_FALSE(setLayerEnabled(chain, "b", true));
  EXPECT_FALSE(setLayerEnabled(chain, "z", false));
  const std::string small = R"([{"nodeID":"b"},{"nodeID":"L","enabled":2},3])";
  // A real change writes a proper boolean in place of the number, and the rewrite drops the stray
  // 3, which is no node.
  EXPECT_EQ(setLayerEnabled(small, "L", false), canon(R"([{"nodeID":"b"},{"nodeID":"L","enabled":false}])"));
  EXPECT_EQ(setLayerEnabled(R"([{"nodeID":"b"},{"nodeID":"L","enabled":0}])", "L", true),
            canon(R"([{"nodeID":"b"},{"nodeID":"L","enabled":true}])"));
}

TEST(MaskEngineChain, UnreadableChainIsKept) {
  // A chain text we cannot read is left alone: no layers, not plain, and no insert replaces it.
  for (const std::string text :
       {"[{\"nodeID\":\"b\"},{\"nodeID\":\"L\"}", "{\"nodeID\":\"b\"}", "\"x\"", "  "}) {
    EXPECT_FALSE(isPlainLayerChain(text)) << text;
    EXPECT_FALSE(insertLayer(text, std::nullopt)) << text;
    EXPECT_FALSE(insertLayer(text, std::string("{\"m\":[{}]}"))) << text;
    EXPECT_FALSE(insertSpotsLayer(text)) << text;
    EXPECT_TRUE(listLayers(text).empty()) << text;
    // The first text does name a layer "L", so there the refusal is due to the unclosed array and
    // not to an unknown id.
    EXPECT_FALSE(removeLayer(text, "L")) << text;
    EXPECT_FALSE(setLayerEnabled(text, "L", false)) << text;
  }
  // The empty text still starts a chain with its base node.
  const auto fresh = insertSpotsLayer("");
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->first.find("\"title\":\"Divaza Duz\""), std::string::npos);
  EXPECT_NE(fresh->first.find("\"title\":\"Remove 1\""), std::string::npos);
}

} // namespace
} // namespace pm::editor::maskengine
