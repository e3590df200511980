// SPDX-License-Identifier: GPL-3.0-or-later
// Node spaces named by develop settings, and the space a splitter or combiner works in found
// along a graph's inputs.
#include "develop/chain_node_space.h"

#include "decode/chain_document.h"
#include "develop/node_spaces.h"

#include <gtest/gtest.h>

namespace chain_node_space_test {

using pm::decode::ChainStepList;
using pm::decode::JWChainNodeKind;

// The calls share space and gamma, so each expectation also depends on what earlier calls left
// there. The start value -1 shows whether a call wrote its outputs.
TEST(ChainNodeSpace, FromSettings) {
  int32_t space = -1, gamma = -1;
  EXPECT_FALSE(pm::develop::JWNodeSpacesFromSettings({}, space, gamma));
  // A number under the colour space key does not count as naming a space, so the call reports
  // none.
  EXPECT_FALSE(pm::develop::JWNodeSpacesFromSettings({{"cr.nodeColorSpace", 3.0}}, space, gamma));
  EXPECT_EQ(space, -1); // untouched
  // One named key is enough for success, and the key that is absent then gives index 0 in place of
  // the -1 held so far.
  EXPECT_TRUE(pm::develop::JWNodeSpacesFromSettings({{"cr.nodeGamma", "srgb"}}, space, gamma));
  EXPECT_EQ(space, 0);
  EXPECT_EQ(gamma, pm::develop::JWNodeGammaIndex("srgb"));
  // The gamma here is a number beside a valid space name: the call succeeds and the gamma falls to
  // 0, replacing the srgb index from the call before.
  EXPECT_TRUE(pm::develop::JWNodeSpacesFromSettings({{"cr.nodeColorSpace", "rec2020"}, {"cr.nodeGamma", 1.0}},
                                                    space, gamma));
  EXPECT_EQ(space, pm::develop::JWNodeColorSpaceIndex("rec2020"));
  EXPECT_EQ(gamma, 0);
  // Any string under the key makes the call succeed, even one that matches no name; the index is
  // then 0.
  EXPECT_TRUE(pm::develop::JWNodeSpacesFromSettings({{"cr.nodeColorSpace", "P3-D65"}}, space, gamma));
  EXPECT_EQ(space, 0); // not a name: names are case-sensitive
}

// A graph as the runner tables it: the chain's steps, their inputs and names.
struct Graph {
  ChainStepList nodes;
  // Parallel to nodes: inputs[i] belongs to nodes[i], so whoever appends a node must append here
  // too.
  std::vector<std::vector<std::string>> inputs;
  std::map<std::string, size_t, std::less<>> names;

  explicit Graph(const std::string& chain) {
    // Text that does not parse gives an empty graph, not a failure here.
    nodes = pm::decode::JWChainStepsFromJSON(chain).value_or(ChainStepList());
    for (size_t i = 0; i < nodes.size(); ++i) {
      inputs.push_back(nodes[i]->inputs.value_or(std::vector<std::string>()));
      // emplace keeps the first entry, so if two steps share a name, the earlier one is found.
      names.emplace(pm::decode::JWChainNodeName(nodes, i), i);
    }
  }
  bool space(size_t index, int32_t& s, int32_t& g) const {
    return pm::develop::JWChainNodeColorSpace(nodes, inputs, names, index, s, g);
  }
};

TEST(ChainNodeSpace, AlongTheInputs) {
  // Expected indices are looked up by name, so the cases hold whatever order the spaces are
  // numbered in.
  const int32_t rec2020 = pm::develop::JWNodeColorSpaceIndex("rec2020");
  const int32_t p3 = pm::develop::JWNodeColorSpaceIndex("p3-d65");
  const int32_t srgb = pm::develop::JWNodeGammaIndex("srgb");
  struct Case {
    const char* what;
    std::string chain;
    size_t node;
    bool found;
    int32_t space, gamma;
  };
  // An input such as "s#2" is looked up by the part before the '#', here "s". In the combiner case
  // "" and "nowhere" lead to no node, so the walk goes on to "p", whose empty settings name no
  // space, then through "s#0" to "s" and on to "d", which gives rec2020.
  const std::vector<Case> cases = {
      {"a splitter takes the node space of the develop step feeding it",
       R"([{"nodeID":"d","cr":{"cr.nodeColorSpace":"rec2020","cr.nodeGamma":"srgb"}},)"
       R"({"kind":"splitter","inputs":["d"]}])",
       1, true, rec2020, srgb},
      {"an HDR develop step without a node space gives its working space",
       R"([{"nodeID":"d","cr":{"cr.hdr":1,"cr.p3":1}},{"kind":"splitter","inputs":["d"]}])", 1, true, p3, 0},
      {"a splitter fed by a splitter",
       R"([{"nodeID":"d","cr":{"cr.nodeColorSpace":"rec2020"}},{"nodeID":"s","kind":"splitter","inputs":["d"]},)"
       R"({"kind":"splitter","inputs":["s#2"]}])",
       2, true, rec2020, 0},
      {"a combiner fed by a splitter's channels",
       R"([{"nodeID":"d","cr":{"cr.nodeColorSpace":"rec2020"}},{"nodeID":"s","kind":"splitter","inputs":["d"]},)"
       R"({"nodeID":"p","cr":{},"inputs":["s#0"]},{"kind":"combiner","inputs":["","nowhere","p"]}])",
       3, true, rec2020, 0},
      {"a name that begins with '#' looks up the empty name",
       R"([{"cr":{"cr.nodeColorSpace":"rec2020"}},{"kind":"splitter","inputs":["#step0"]}])", 1, false, 0, 0},
      {"a splitter's first earlier input a combiner without a space: nothing, whatever follows",
       R"([{"nodeID":"d","cr":{"cr.nodeColorSpace":"rec2020"}},{"nodeID":"c","kind":"combiner","inputs":[]},)"
       R"({"kind":"splitter","inputs":["c","d"]}])",
       2, false, 0, 0},
      {"later nodes are not inputs",
       R"([{"kind":"splitter","inputs":["d"]},{"nodeID":"d","cr":{"cr.nodeColorSpace":"rec2020"}}])", 0,
       false, 0, 0},
      {"a combiner's own settings", R"([{"kind":"combiner","cr":{}}])", 0, false, 0, 0},
      {"an index outside the graph", R"([{"cr":{}}])", 5, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Graph graph(c.chain);
    // -7 is no expected index, so a lookup that reports success without writing its outputs fails
    // below.
    int32_t space = -7, gamma = -7;
    EXPECT_EQ(graph.space(c.node, space, gamma), c.found);
    if (c.found) {
      EXPECT_EQ(space, c.space);
      EXPECT_EQ(gamma, c.gamma);
    }
  }

  // Graph nodes from chain text carry no settings; one built here may.
  Graph graph(R"([{"cr":{}}])");
  // The only input, "#step0", leads to no node, as in the case above, so the space found must come
  // from the combiner's own settings. They name a gamma alone, which leaves the space at 0.
  graph.nodes.push_back(pm::decode::JWStepWithInputs(std::make_shared<pm::decode::JWRawDevelopChainStep>([] {
                                                       pm::decode::JWRawDevelopChainStep s;
                                                       s.kind = JWChainNodeKind::combiner;
                                                       s.settings.set("cr.nodeGamma", "srgb");
                                                       return s;
                                                     }()),
                                                     std::vector<std::string>{"#step0"}));
  // Keeps inputs in step with nodes; names needs no entry because no node refers to the new one.
  graph.inputs.push_back({"#step0"});
  int32_t space = -7, gamma = -7;
  EXPECT_TRUE(graph.space(1, space, gamma));
  EXPECT_EQ(space, 0);
  EXPECT_EQ(gamma, srgb);
}

TEST(ChainNodeSpace, DeepWalksStop) {
  // 80 splitters each fed by the one before, the first by a develop step with a node space.
  std::string chain = R"([{"nodeID":"n0","cr":{"cr.nodeColorSpace":"rec2020"}})";
  // Node n(i) sits at index i, so a walk from index i takes i steps to reach n0, the only node
  // with a space.
  for (int i = 1; i <= 80; ++i)
    chain += R"(,{"nodeID":"n)" + std::to_string(i) + R"(","kind":"splitter","inputs":["n)" +
             std::to_string(i - 1) + R"("]})";
  chain += "]";
  const Graph graph(chain);
  int32_t space = 0, gamma = 0;
  // 60 steps still reach n0 and 80 do not, so the walk's limit lies somewhere between; the test
  // does not pin the exact number.
  EXPECT_TRUE(graph.space(60, space, gamma));
  EXPECT_FALSE(graph.space(80, space, gamma));
}

} // namespace chain_node_space_test
