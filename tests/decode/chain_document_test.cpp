// SPDX-License-Identifier: GPL-3.0-or-later
// Chain steps and the chain document: the constructors and the error record, reading chain text
// member by member, writing it compactly in member order, a write-read of every kind, and the
// names of graph nodes.
#include "decode/chain_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace chain_document_test {

using pm::decode::ChainStep;
using pm::decode::ChainStepList;
using pm::decode::JWChainNodeKind;

TEST(ChainStep, Constructors) {
  const ns::Dict settings{{"cr.adj.0", 1.5}};
  ChainStep plain = pm::decode::JWMakeDevelopStep(settings);
  EXPECT_EQ(plain->settings, settings);
  EXPECT_TRUE(plain->enabled);
  EXPECT_EQ(plain->kind, JWChainNodeKind::develop);
  // Unset members of a develop step stay unset instead of becoming empty values, which the writer
  // and the reader tell apart.
  EXPECT_FALSE(plain->nodeID || plain->title || plain->ofxPlugin || plain->ofxParams || plain->inputs);

  // An empty name stays set; an empty plug-in is none, and its parameters go with it.
  ChainStep named = pm::decode::JWMakeDevelopStep(settings, false, std::string(), std::string("T"),
                                                  std::string(), ns::Dict{{"a", 1.0}});
  EXPECT_FALSE(named->enabled);
  EXPECT_EQ(named->nodeID, "");
  EXPECT_EQ(named->title, "T");
  EXPECT_FALSE(named->ofxPlugin || named->ofxParams);
  ChainStep ofx = pm::decode::JWMakeDevelopStep(settings, true, std::nullopt, std::nullopt,
                                                std::string("org.example.Grain"), ns::Dict{{"a", 1.0}});
  EXPECT_EQ(ofx->ofxPlugin, "org.example.Grain");
  // ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(ofx->ofxParams);
  EXPECT_EQ(ofx->ofxParams->get("a").real, 1.0);

  // The empty input list stays set, unlike in a develop step, where inputs are unset until given.
  ChainStep node = pm::decode::JWMakeGraphNodeStep(JWChainNodeKind::layerMixer, "", std::nullopt, {},
                                                   std::string(), std::vector<std::string>{"screen"});
  EXPECT_TRUE(node->enabled);
  EXPECT_TRUE(node->settings.empty());
  EXPECT_EQ(node->nodeID, "");
  EXPECT_EQ(node->inputs, std::vector<std::string>{});
  EXPECT_FALSE(node->fork); // an empty fork is none
  EXPECT_EQ(node->blend, std::vector<std::string>{"screen"});

  // Changing the inputs yields a new step that carries the other members over, so whoever still
  // holds the old step sees no change. A null step gives null.
  ChainStep moved = pm::decode::JWStepWithInputs(ofx, std::vector<std::string>{"a", "b"});
  EXPECT_EQ(moved->inputs, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(moved->ofxPlugin, "org.example.Grain");
  EXPECT_FALSE(ofx->inputs); // the old step is unchanged
  EXPECT_EQ(pm::decode::JWStepWithInputs(nullptr, std::nullopt), nullptr);

  // Only the four mixing and splitting kinds have a name. develop, imageFile and a value outside
  // the listed kinds, here 17, give an empty text instead of failing.
  const std::pair<JWChainNodeKind, std::string_view> names[] = {
      {JWChainNodeKind::develop, ""},
      {JWChainNodeKind::parallelMixer, "parallelMixer"},
      {JWChainNodeKind::layerMixer, "layerMixer"},
      {JWChainNodeKind::splitter, "splitter"},
      {JWChainNodeKind::combiner, "combiner"},
      {JWChainNodeKind::imageFile, ""},
      {JWChainNodeKind(17), ""}};
  for (const auto& [kind, name] : names) EXPECT_EQ(pm::decode::JWChainNodeKindName(kind), name);

  // An empty message is replaced by a general one; the code is kept, and a given message is passed
  // on as it is.
  const ns::Error error = pm::decode::JWChainError(3, "");
  EXPECT_EQ(error.message, "develop chain failed");
  EXPECT_EQ(error.code, 3);
  EXPECT_EQ(error.detail, "JWRawDevelopChain");
  EXPECT_EQ(pm::decode::JWChainError(4, "the input could not be handed over").message,
            "the input could not be handed over");
}

TEST(ChainDocument, WhatIsAChain) {
  // An empty chain and no chain are different answers: 0 steps is a success, none is an error. In
  // an object the first member that holds an array is taken, with "nodes" before "steps":
  // {"nodes":3,"steps":[]} falls through to "steps", while a one-entry "nodes" beats a two-entry
  // "steps". Within the array only direct objects become steps, so the last row gives 1.
  struct Case {
    const char* text;
    std::optional<size_t> steps; // none: not a chain
  } cases[] = {
      {"[]", 0},
      {R"({"nodes":3,"steps":[]})", 0},
      {R"({"chain":{"a":1}})", std::nullopt},
      {R"({"chain":"x","nodes":[{}],"steps":[{},{}]})", 1},
      {R"({"other":[{}]})", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"42", std::nullopt},
      {R"([1,"x",{"cr":{"cr.adj.0":0.5}},[{}],null])", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ns::Error error;
    const auto steps = pm::decode::JWChainStepsFromJSON(c.text, &error);
    // This has to stop the test on a mismatch, since *c.steps is read below on the strength of
    // steps being set.
    ASSERT_EQ(steps.has_value(), c.steps.has_value());
    if (steps) {
      EXPECT_EQ(steps->size(), *c.steps);
      // Success leaves the error record untouched at code 0.
      EXPECT_EQ(error.code, 0);
      continue;
    }
    // Each refusal gives the same code and message, whether the text is empty, broken JSON or a
    // number.
    EXPECT_EQ(error.code, 10);
    EXPECT_EQ(error.message, "vorsk:Chain is not a JSON array");
    EXPECT_EQ(error.detail, "JWRawDevelopChain");
  }
  const auto one = pm::decode::JWChainStepsFromJSON(R"([1,"x",{"cr":{"cr.adj.0":0.5}}])");
  ASSERT_TRUE(one && one->size() == 1);
  EXPECT_EQ((*one)[0]->kind, JWChainNodeKind::develop);
  EXPECT_TRUE((*one)[0]->enabled);
  EXPECT_FALSE((*one)[0]->nodeID);
  EXPECT_EQ((*one)[0]->settings.get("cr.adj.0").real, 0.5);
}

// The first step of a one-node chain text.
ChainStep first(const std::string& node) {
  // Callers pass one JSON object; the brackets make it a chain of one step.
  const auto steps = pm::decode::JWChainStepsFromJSON("[" + node + "]");
  EXPECT_TRUE(steps && steps->size() == 1) << node;
  // A failed read is reported above with the node's text, and null is returned because this helper
  // has to return something.
  return steps && !steps->empty() ? steps->front() : nullptr;
}

TEST(ChainDocument, Settings) {
  // A null "cr" counts as absent, so "settings" is read. Its value is a text that itself holds
  // JSON and is parsed in turn, which gives the 2.
  EXPECT_EQ(first(R"({"cr":null,"settings":"{\"cr.adj.0\":2}"})")->settings.get("cr.adj.0").integerValue(),
            2);
  EXPECT_EQ(first(R"({"settings":{"cr.x":"a"}})")->settings.get("cr.x").text, "a");
  // "cr" of another type wins over "settings" and gives none.
  EXPECT_TRUE(first(R"({"cr":5,"settings":{"cr.x":"a"}})")->settings.empty());
  // Unreadable settings empty the settings only; the step itself is still made.
  EXPECT_TRUE(first(R"({"cr":"not json"})")->settings.empty());
  EXPECT_TRUE(first(R"({"cr":""})")->settings.empty());
  // Numbers, texts and booleans are kept; the array, the null and the object are dropped, so three
  // of six members remain.
  const ns::Dict kept = first(R"({"cr":{"n":1.5,"s":"t","b":true,"a":[1],"z":null,"o":{}}})")->settings;
  EXPECT_EQ(kept, (ns::Dict{{"n", 1.5}, {"s", "t"}, {"b", true}}));

  // NaN and infinity cannot be written in JSON but can occur in values built in memory, so the
  // filter is called directly here.
  ns::Dict withNaN{{"ok", 1.0}, {"bad", std::nan("")}, {"inf", INFINITY}, {"list", std::vector<ns::Any>{}}};
  EXPECT_EQ(pm::decode::JWStepSettingsFromAny(ns::Any(withNaN)), (ns::Dict{{"ok", 1.0}}));
  EXPECT_TRUE(pm::decode::JWStepSettingsFromAny(ns::Any(3)).empty());
}

TEST(ChainDocument, MembersByType) {
  // Numbers are on unless 0, so 0.5 and -2 are on. A text counts by its leading number: "12abc" is
  // on, while "true" has none and is off. Null, lists and objects leave the default, which is on.
  struct Enabled {
    const char* value;
    bool on;
  } enabled[] = {{R"("true")", false}, {R"("false")", false}, {R"("1")", true}, {R"("0")", false},
                 {R"("")", false},     {"0.5", true},         {"[]", true},     {"{}", true},
                 {"null", true},       {"false", false},      {"true", true},   {"0", false},
                 {"-2", true},         {R"("12abc")", true}};
  for (const auto& e : enabled)
    EXPECT_EQ(first(std::string(R"({"enabled":)") + e.value + "}")->enabled, e.on) << e.value;
  EXPECT_TRUE(first("{}")->enabled);

  const ChainStep named = first(R"({"nodeID":"","title":"T","inputs":["a",3,null,"b"],"fork":"x"})");
  EXPECT_EQ(named->nodeID, "");
  EXPECT_EQ(named->title, "T");
  // Entries that are not texts become empty instead of being removed, so "b" keeps its index 3.
  EXPECT_EQ(named->inputs, (std::vector<std::string>{"a", "", "", "b"}));
  EXPECT_FALSE(named->fork); // not read for a develop step
  const ChainStep wrongTypes = first(R"({"nodeID":5,"title":[],"inputs":"a"})");
  // A member of the wrong type is left unset, not set to an empty value.
  EXPECT_FALSE(wrongTypes->nodeID || wrongTypes->title || wrongTypes->inputs);

  // Kinds are exact names; a graph node's own switch and settings are not read.
  EXPECT_EQ(first(R"({"kind":"Splitter"})")->kind, JWChainNodeKind::develop);
  EXPECT_EQ(first(R"({"kind":3})")->kind, JWChainNodeKind::develop);
  const ChainStep splitter = first(R"({"kind":"splitter","enabled":false,"cr":{"a":1}})");
  EXPECT_EQ(splitter->kind, JWChainNodeKind::splitter);
  EXPECT_TRUE(splitter->enabled);
  EXPECT_TRUE(splitter->settings.empty());
  // Missing members differ by kind: a graph node gets an empty name and an empty input list, where
  // a develop step leaves both unset.
  EXPECT_EQ(splitter->nodeID, "");
  EXPECT_EQ(splitter->inputs, std::vector<std::string>{});

  const ChainStep mixer =
      first(R"({"kind":"layerMixer","opacity":[0.5,"x",null,true,[1]],"blend":["multiply",2],
                                    "fork":"","inputs":["a","b"]})");
  ASSERT_TRUE(mixer->opacity);
  // The list keeps its length so that each entry stays at its index. Numbers and booleans are kept
  // as they are; the text, the null and the nested list become 1.
  ASSERT_EQ(mixer->opacity->size(), 5u);
  EXPECT_EQ((*mixer->opacity)[0], ns::Any(0.5));
  EXPECT_EQ((*mixer->opacity)[1], ns::Any(int64_t{1}));
  EXPECT_EQ((*mixer->opacity)[2], ns::Any(int64_t{1}));
  EXPECT_EQ((*mixer->opacity)[3], ns::Any(true));
  EXPECT_EQ((*mixer->opacity)[4], ns::Any(int64_t{1}));
  EXPECT_EQ(mixer->blend, (std::vector<std::string>{"multiply", ""}));
  EXPECT_FALSE(mixer->fork);
  EXPECT_EQ(first(R"({"kind":"parallelMixer","fork":"base"})")->fork, "base");
  // A single number is not spread over the inputs: anything but a list leaves opacity unset.
  EXPECT_FALSE(first(R"({"kind":"combiner","opacity":0.5})")->opacity);
}

TEST(ChainDocument, WritingIsCompactInMemberOrder) {
  const ChainStep splitter =
      pm::decode::JWMakeGraphNodeStep(JWChainNodeKind::splitter, "s", std::nullopt, {"#step0"});
  // A graph node is written with an empty "cr" and "enabled":false although the step is enabled;
  // the reader ignores both. Members stand in alphabetical order, and the unset title is left out.
  EXPECT_EQ(pm::decode::JWChainStepsToJSON({splitter}),
            R"([{"cr":{},"enabled":false,"inputs":["#step0"],"kind":"splitter","nodeID":"s"}])");
  const ChainStep develop = pm::decode::JWMakeDevelopStep(
      ns::Dict{{"cr.b", "x\"y"}, {"cr.a", 0.25}, {"cr.list", std::vector<ns::Any>{}}}, false,
      std::string("n"), std::string("Warm"), std::string("org.example.ofx"));
  // The null step is skipped. Of the develop step, the list setting and the plug-in are not
  // written, the setting keys are sorted, and there is no "kind", which the reader takes as
  // develop.
  EXPECT_EQ(pm::decode::JWChainStepsToJSON({nullptr, develop}),
            R"([{"cr":{"cr.a":0.25,"cr.b":"x\"y"},"enabled":false,"nodeID":"n","title":"Warm"}])");
  const ChainStep mixer = pm::decode::JWMakeGraphNodeStep(
      JWChainNodeKind::layerMixer, "m", std::string("Mix"), {"a", "b"}, std::string("f"),
      std::vector<std::string>{"screen"}, std::vector<ns::Any>{ns::Any(0.5), ns::Any(true)});
  EXPECT_EQ(
      pm::decode::JWChainStepsToJSON({mixer}),
      R"([{"blend":["screen"],"cr":{},"enabled":false,"fork":"f","inputs":["a","b"],"kind":"layerMixer",)"
      R"("nodeID":"m","opacity":[0.5,true],"title":"Mix"}])");

  auto image = std::make_shared<pm::decode::JWRawDevelopChainStep>();
  image->kind = JWChainNodeKind::imageFile;
  image->imagePath = "/p/a.tif";
  // An image-file node has no form in the text, so a chain of only such nodes is written as an
  // empty list, not as an error.
  EXPECT_EQ(pm::decode::JWChainStepsToJSON({image}), "[]");
  EXPECT_EQ(pm::decode::JWChainStepsToJSON({}), "[]");
}

TEST(ChainDocument, AWriteAndAReadChangeOnlyWhatTheTextCannotHold) {
  ChainStepList steps;
  steps.push_back(pm::decode::JWMakeDevelopStep(
      ns::Dict{{"cr.adj.0", 0.5}, {"cr.hdr", int64_t{1}}, {"cr.x", "t"}}, false, std::string("base"),
      std::string("Base"), std::string("org.example.ofx"), ns::Dict{{"p", 1.0}}));
  // This step has inputs but no name, so it is the one the nodes below refer to as "#step1", after
  // its index.
  steps.push_back(pm::decode::JWStepWithInputs(pm::decode::JWMakeDevelopStep(ns::Dict{}),
                                               std::vector<std::string>{"base"}));
  for (auto kind : {JWChainNodeKind::parallelMixer, JWChainNodeKind::layerMixer, JWChainNodeKind::splitter,
                    JWChainNodeKind::combiner}) {
    // The made step is copied so that its switch and settings can be changed. The text does not
    // keep these for graph nodes, and the checks below rely on them differing from the defaults.
    auto node = std::make_shared<pm::decode::JWRawDevelopChainStep>(*pm::decode::JWMakeGraphNodeStep(
        kind, std::string(pm::decode::JWChainNodeKindName(kind)), std::string("T"), {"base", "#step1"},
        std::string("base"), std::vector<std::string>{"normal", "screen"},
        std::vector<ns::Any>{ns::Any(0.25), ns::Any(int64_t{1})}));
    node->enabled = false;
    node->settings.set("cr.nodeColorSpace", "rec2020");
    steps.push_back(node);
  }
  // A graph node without a name.
  steps.push_back(pm::decode::JWMakeGraphNodeStep(JWChainNodeKind::combiner, "", std::nullopt, {}));
  // The constructor takes a name and would set it even if empty, so the unset name is made on a
  // copy.
  auto unnamed = std::make_shared<pm::decode::JWRawDevelopChainStep>(*steps.back());
  unnamed->nodeID.reset();
  steps.back() = unnamed;
  auto image = std::make_shared<pm::decode::JWRawDevelopChainStep>();
  image->kind = JWChainNodeKind::imageFile;
  image->imagePath = "/p/a.tif";
  // The image node has to come last: it is not written, and anywhere else the steps after it would
  // shift and no longer match by index.
  steps.push_back(image);

  const auto back = pm::decode::JWChainStepsFromJSON(pm::decode::JWChainStepsToJSON(steps));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), steps.size() - 1); // the image-file node is not written
  for (size_t i = 0; i < back->size(); ++i) {
    SCOPED_TRACE(i);
    const auto& was = *steps[i];
    const auto& is = *(*back)[i];
    EXPECT_EQ(is.kind, was.kind);
    EXPECT_EQ(is.title, was.title);
    EXPECT_EQ(is.inputs, was.inputs);
    // Plug-in members are lost in the text, even for the first step, which was given a plug-in and
    // parameters.
    EXPECT_FALSE(is.ofxPlugin || is.ofxParams || is.imagePath);
    if (was.kind == JWChainNodeKind::develop) {
      EXPECT_EQ(is.enabled, was.enabled);
      EXPECT_EQ(is.nodeID, was.nodeID);
      // The equal count rules out extra keys, which the loop over the old settings would not
      // notice.
      EXPECT_EQ(is.settings.size(), was.settings.size());
      // Values are compared as texts, so a change of the stored number type alone is not what this
      // checks.
      for (const auto& [key, value] : was.settings)
        EXPECT_EQ(is.settings.get(key).stringValue(), value.stringValue());
      // What follows holds for graph nodes only; a develop step keeps its switch and settings.
      continue;
    }
    EXPECT_TRUE(is.enabled); // a graph node's switch is not kept
    EXPECT_TRUE(is.settings.empty());
    EXPECT_EQ(is.nodeID, was.nodeID.value_or("")); // an unnamed node comes back with an empty name
    EXPECT_EQ(is.fork, was.fork);
    EXPECT_EQ(is.blend, was.blend);
    // Both lists have to be set or unset together before either is dereferenced; the two unnamed
    // combiner checks run with none.
    ASSERT_EQ(is.opacity.has_value(), was.opacity.has_value());
    if (was.opacity)
      for (size_t k = 0; k < was.opacity->size(); ++k)
        EXPECT_EQ((*is.opacity)[k].doubleValue(), (*was.opacity)[k].doubleValue());
  }
}

TEST(ChainDocument, NodeNames) {
  const ChainStepList nodes = {
      pm::decode::JWMakeDevelopStep(ns::Dict{}),
      pm::decode::JWMakeGraphNodeStep(JWChainNodeKind::splitter, "", std::nullopt, {}),
      pm::decode::JWMakeGraphNodeStep(JWChainNodeKind::combiner, "comb", std::nullopt, {})};
  // A node without a name, whether unset as in the develop step or empty as in the splitter, is
  // named after its index. Moving such a node therefore changes the name that inputs have to use.
  EXPECT_EQ(pm::decode::JWChainNodeName(nodes, 0), "#step0");
  EXPECT_EQ(pm::decode::JWChainNodeName(nodes, 1), "#step1");
  EXPECT_EQ(pm::decode::JWChainNodeName(nodes, 2), "comb");
  // An index past the three nodes gives a generated name too, without reading the list out of
  // range.
  EXPECT_EQ(pm::decode::JWChainNodeName(nodes, 7), "#step7");
}

// The digest follows what a develop step's chain text keeps: texts and finite numbers under
// their keys. A table of pairs, each equal or not.
TEST(ChainDocument, DevelopSettingsDigestChangesWithWhatTheChainTextKeeps) {
  const ns::Dict base{{"cr.adj.0", 1.5}, {"cr.adj.n", int64_t(1)}, {"cr.colorSpace", "srgb"}};
  // Works on a copy, so base stays the same for each row; an existing key is replaced and a new
  // one added.
  const auto with = [&base](const char* key, ns::Any value) {
    ns::Dict d = base;
    d.set(key, std::move(value));
    return d;
  };
  struct Case {
    const char* name;
    ns::Dict a, b;
    bool equal;
  };
  // Equal pairs are those that read the same from the chain text: 2 and 2.0, or 0 and -0 despite
  // different bits. Type still counts, so 1, "1" and true differ. In the last row key and text run
  // together as "abc" on both sides, so the digest has to mark where a key ends.
  const Case cases[] = {
      {"the same settings", base, base, true},
      {"a whole number as an integer or a double", with("x", int64_t(2)), with("x", 2.0), true},
      {"0 and -0", with("x", 0.0), with("x", -0.0), true},
      {"a NaN is left out, as from the text", with("x", std::nan("")), base, true},
      {"an object member is left out", with("x", ns::Any(ns::Dict{{"a", 1.0}})), base, true},
      {"a changed number", base, with("cr.adj.0", 1.25), false},
      {"a changed text", base, with("cr.colorSpace", "p3"), false},
      {"a number and its text", with("x", 1.0), with("x", "1"), false},
      {"a boolean and the number 1", with("x", true), with("x", 1.0), false},
      {"one more key", base, with("y", 0.0), false},
      {"a key's end moved into its text", ns::Dict{{"ab", "c"}}, ns::Dict{{"a", "bc"}}, false},
  };
  for (const Case& c : cases) {
    const std::string a = pm::decode::JWDevelopSettingsDigest(c.a),
                      b = pm::decode::JWDevelopSettingsDigest(c.b);
    // The length is fixed at 64 characters, whatever the settings hold.
    EXPECT_EQ(a.size(), 64u) << c.name;
    EXPECT_EQ(a == b, c.equal) << c.name;
  }
}

} // namespace chain_document_test
