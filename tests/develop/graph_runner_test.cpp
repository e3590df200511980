// SPDX-License-Identifier: GPL-3.0-or-later
// The node graph runner with a counting renderer: what is a graph, how it is built, the sources and
// pass-ons of each node kind, the root developed once and only when needed, failures by node,
// the final read-back with and without HDR, the slow-run line with an injected clock, the OpenFX
// check and the 16-bit picture of a result.
#include "develop/graph_runner.h"

#include "develop/float_half.h"
#include "develop/linear_f16.h"
#include "develop/node_spaces.h"
#include "develop/ofx_seam.h"
#include "tests/develop/counting_renderer.h"
#include "tests/develop/develop_test_log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace graph_runner_test {
namespace {

namespace dv = pm::develop;
using counting_renderer::CountingRenderer;
using counting_renderer::kPhoto;
using counting_renderer::look;
using develop_test_log::logCount;
using pm::decode::ChainStep;
using pm::decode::ChainStepList;
using pm::decode::JWChainNodeKind;
using pm::decode::JWRawDevelopChainStep;

// A develop step with a look, a name and (when given) inputs.
ChainStep develop(const std::string& lookText, std::optional<std::string> id = {},
                  std::optional<std::vector<std::string>> inputs = {}, bool enabled = true,
                  ns::Dict extra = {}) {
  // The optional inputs carry a difference the tests depend on: without a list the step reads the
  // node before it, or the root if it is first, while a list that is present but empty makes it
  // develop the photo and turns the chain into a graph. An argument written as {} means no list.
  JWRawDevelopChainStep step;
  step.settings = look(lookText);
  // The extra settings are written after those of the look, so a key present in both ends up with
  // the extra value.
  for (const auto& [key, value] : extra) step.settings.set(key, value);
  step.nodeID = std::move(id);
  step.inputs = std::move(inputs);
  step.enabled = enabled;
  return std::make_shared<const JWRawDevelopChainStep>(std::move(step));
}

// Makes the node kinds that are not develops. A parallel mixer without a fork reads the root as
// its fork; blend and opacity go by input index.
ChainStep node(JWChainNodeKind kind, std::string id, std::vector<std::string> inputs,
               std::optional<std::string> fork = {}, std::optional<std::vector<std::string>> blend = {},
               std::optional<std::vector<ns::Any>> opacity = {}) {
  return pm::decode::JWMakeGraphNodeStep(kind, std::move(id), std::nullopt, std::move(inputs),
                                         std::move(fork), std::move(blend), std::move(opacity));
}

// The common request of these tests. Orientation 6, size 512 and device 1 are distinctive values
// that later checks look for in the calls the renderer recorded.
dv::JWGraphRequest request() {
  dv::JWGraphRequest r;
  r.path = "/photos/IMG_1.dng";
  r.orientation = 6;
  r.maxSize = 512;
  r.device = 1;
  return r;
}

// Holds what one run gave back. failedNode starts at -1, a value the tests do not expect from a
// run: it becomes 0 after success or when no node is to blame, and otherwise the failing node's
// number counted from 1.
struct GraphResult {
  bool ok = false;
  int64_t failedNode = -1;
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  // Linear red, green, blue of pixel 0 (decoded from sRGB unless hdr).
  float linear(int c, bool hdr = false) const {
    uint16_t h;
    // The buffer is raw bytes with two per channel, so the half is copied out instead of being
    // read through a cast pointer, which would break the aliasing rules.
    std::memcpy(&h, pixels.data() + size_t(c) * 2, 2);
    const float v = dv::halfToFloat(h);
    return hdr ? v : float(dv::JWSRGBDecode(v));
  }
};

GraphResult run(const ChainStepList& steps, dv::JWGraphRequest r = request()) {
  GraphResult out;
  out.ok = dv::JWGraphRun(steps, r, &out.failedNode, out.pixels, out.width, out.height);
  return out;
}

// ---- What a graph is, and its build ------------------------------------------------------------

TEST(GraphRunner, WhatMakesAChainAGraph) {
  // Steps are shared as pointers to const, so a test that needs an odd one copies it, changes the
  // copy and wraps it again.
  JWRawDevelopChainStep disabledMixer = *node(JWChainNodeKind::layerMixer, "m", {"root"});
  disabledMixer.enabled = false;
  struct Case {
    const char* what;
    ChainStepList steps;
    bool graph;
  } cases[] = {
      {"no steps", {}, false},
      {"plain develop steps and a null", {develop("a"), nullptr, develop("b")}, false},
      {"one step with an empty inputs list",
       {develop("a"), develop("b", std::nullopt, std::vector<std::string>{})},
       true},
      {"a disabled graph node",
       {develop("a"), std::make_shared<const JWRawDevelopChainStep>(disabledMixer)},
       true},
      {"an image file node", {node(JWChainNodeKind::imageFile, "f", {})}, true},
  };
  // Either a step of a non-develop kind or a develop step with an inputs list makes a graph. An
  // empty list is enough, and so is a disabled node; null steps do not count.
  for (const auto& c : cases) EXPECT_EQ(dv::JWChainIsGraph(c.steps), c.graph) << c.what;
}

TEST(GraphRunner, BuildNamesInputsAndLastReaders) {
  // The input given here must vanish, since an image file node reads nothing: its entry in the
  // built inputs is empty.
  JWRawDevelopChainStep file = *node(JWChainNodeKind::imageFile, "pic", {"ignored"});
  const ChainStepList steps = {
      develop("a"),                                               // #step0 <- root
      nullptr,                                                    // skipped: indices count nodes
      develop("b", "B"),                                          // B <- #step0
      node(JWChainNodeKind::parallelMixer, "P", {"B", ""}),       // P <- B, "", fork root
      node(JWChainNodeKind::parallelMixer, "Q", {"P"}, "B"),      // Q <- P, fork B
      std::make_shared<const JWRawDevelopChainStep>(file),        // no inputs at all
      develop("c", "B", std::vector<std::string>{"Q", "#step0"}), // a second B
  };
  const dv::JWGraph g = dv::JWGraphBuild(steps);
  ASSERT_EQ(g.nodes.size(), 6u);
  // The fork comes last in a parallel mixer's inputs: P names none and gets root, Q gets B.
  // Unnamed steps are called #step plus their node index, and the empty name in P keeps its place.
  const std::vector<std::vector<std::string>> inputs = {{"root"},   {"#step0"}, {"B", "", "root"},
                                                        {"P", "B"}, {},         {"Q", "#step0"}};
  EXPECT_EQ(g.inputs, inputs);
  EXPECT_EQ(g.nameIndex.at("B"), 5u) << "the later duplicate is recorded";
  EXPECT_EQ(g.nameIndex.at("#step0"), 0u);
  EXPECT_EQ(g.nameIndex.at("pic"), 4u);
  // These are node indices with nulls left out. #step0 is last read by the final node, B by Q as
  // its fork, and root by P, which reads it only through its implied fork.
  EXPECT_EQ(g.lastConsumer.at("#step0"), 5u);
  EXPECT_EQ(g.lastConsumer.at("B"), 3u);
  EXPECT_EQ(g.lastConsumer.at("root"), 2u);
  EXPECT_EQ(g.lastConsumer.count(""), 0u) << "empty names are never read";
}

// ---- Develop nodes ---------------------------------------------------------------------------

TEST(GraphRunner, OneDevelopNodeDeliversTheRenderersBytes) {
  // Declaring the renderer is all these tests do to receive the develop calls; it then records
  // each one with its arguments.
  CountingRenderer renderer;
  std::vector<uint8_t> expected;
  const ChainStepList steps = {develop("x0.5", "only", std::vector<std::string>{})};
  // The renderer's own answer for the same request, taken through the seam.
  int32_t w = 0, h = 0;
  // This reference render is recorded too, as call 0. The run's own render is therefore call 1,
  // and the total expected below is two.
  ASSERT_TRUE(dv::graphRenderEncodedF16("/photos/IMG_1.dng", dv::JWPostChainArgs(steps[0]), "", {}, nullptr,
                                        512, expected, w, h));
  const GraphResult r = run(steps);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.failedNode, 0);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
  EXPECT_EQ(r.pixels, expected) << "bytes delivered as they are";
  const auto calls = renderer.calls();
  ASSERT_EQ(calls.size(), 2u) << "no root develop for a develop node";
  EXPECT_FALSE(calls[1].hasBase);
  EXPECT_EQ(calls[1].args.orientation, 6);
  EXPECT_EQ(calls[1].args.device, 1);
  EXPECT_EQ(calls[1].maxSide, 512);
}

TEST(GraphRunner, DevelopNodeSourcesAndPassOns) {
  CountingRenderer renderer;
  struct Case {
    const char* what;
    // In the case of the later name, A asks for B before B has run and so develops the photo:
    // doubling it and then halving it in B gives the photo's red again. Only nodes that have
    // already run can be read.
    ChainStepList steps;
    float red;   // linear red of the result
    int renders; // renders of the run
  } cases[] = {
      {"a chain of two develops: the second develops the first's image",
       {develop("x0.5", "A", std::vector<std::string>{}),
        develop("x0.5", "B", std::vector<std::string>{"A"})},
       kPhoto[0] * 0.25f,
       2},
      {"an unknown first input develops the photo",
       {develop("x0.5", "A", std::vector<std::string>{}),
        develop("x2", "B", std::vector<std::string>{"nobody"})},
       kPhoto[0] * 2,
       2},
      {"a later node's name develops the photo",
       {develop("x2", "A", std::vector<std::string>{"B"}),
        develop("x0.5", "B", std::vector<std::string>{"A"})},
       kPhoto[0],
       2},
      {"a disabled step passes its input on",
       {develop("x0.5", "A", std::vector<std::string>{}),
        develop("x4", "B", std::vector<std::string>{"A"}, false)},
       kPhoto[0] * 0.5f,
       1},
      {"a node reading the earlier node of its own name keeps its output",
       {develop("x0.5", "A", std::vector<std::string>{}),
        develop("x0.5", "A", std::vector<std::string>{"A"})},
       kPhoto[0] * 0.25f,
       2},
  };
  for (const auto& c : cases) {
    // The renderer keeps counting across cases, so each case compares only the renders added by
    // its own run.
    const size_t before = renderer.count();
    const GraphResult r = run(c.steps);
    ASSERT_TRUE(r.ok) << c.what;
    EXPECT_NEAR(r.linear(0), c.red, 2e-3) << c.what;
    EXPECT_EQ(int(renderer.count() - before), c.renders) << c.what;
  }
  // The image source is handed over upright, without denoise, with its long side.
  const auto calls = renderer.calls();
  // Calls are kept in order over all the cases, so call 1 is the second develop of the first one,
  // which reads A's image.
  EXPECT_TRUE(calls[1].hasBase);
  // The request says 6, but A's image has already been turned; passing 6 on would rotate it twice.
  // Denoise is off for such an image as well.
  EXPECT_EQ(calls[1].args.orientation, 1);
  EXPECT_EQ(calls[1].args.denoise, 0);
  EXPECT_EQ(calls[1].baseLongSide, 4.0f);
  EXPECT_NEAR(calls[1].baseValue, kPhoto[0] * 0.5f, 2e-3) << "the base is the linear form of the bytes";
}

TEST(GraphRunner, CropIsCarriedThroughDevelopsAndDisabledSteps) {
  CountingRenderer renderer;
  // A sets all four crop edges, while C later sets only the left one, to show what the nodes after
  // it inherit.
  ns::Dict crop;
  crop.set("cr.cropL", 0.1);
  crop.set("cr.cropT", 0.2);
  crop.set("cr.cropR", 0.9);
  crop.set("cr.cropB", 0.8);
  ns::Dict ownCrop;
  ownCrop.set("cr.cropL", 0.3);
  const ChainStepList steps = {
      develop("", "A", std::vector<std::string>{}, true, crop),
      develop("", "D", std::vector<std::string>{"A"}, false), // passes A on, crop included
      develop("", "B", std::vector<std::string>{"D"}),
      develop("", "C", std::vector<std::string>{"B"}, true, ownCrop),
      develop("", "E", std::vector<std::string>{"C"}),
  };
  ASSERT_TRUE(run(steps).ok);
  const auto calls = renderer.calls();
  // The disabled D does not render, so the four calls belong to A, B, C and E in that order.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_FALSE(calls[0].args.hasInheritedCrop);
  const std::array<float, 4> first = {0.1f, 0.2f, 0.9f, 0.8f};
  EXPECT_TRUE(calls[1].args.hasInheritedCrop);
  EXPECT_EQ(calls[1].args.inheritedCrop, first);
  EXPECT_EQ(calls[2].args.inheritedCrop, first) << "inherits before its own geometry replaces it";
  // C's crop replaces the inherited one as a whole. The edges it does not set go to 0, 1 and 1
  // rather than staying at 0.2, 0.9 and 0.8.
  const std::array<float, 4> second = {0.3f, 0, 1, 1};
  EXPECT_EQ(calls[3].args.inheritedCrop, second);
}

// ---- Mix, split and combine nodes --------------------------------------------------------------

TEST(GraphRunner, MixersSplittersAndCombiners) {
  CountingRenderer renderer;
  using K = JWChainNodeKind;
  const float p = kPhoto[0];
  // Splitter outputs are read as the node's name plus #0, #1 or #2, for red, green and blue. The
  // half-opacity layer gives p + (0.5p - p) * 0.5 = 0.75p, and the parallel mixer p - 0.5p + 0.25p
  // = 0.75p.
  struct Case {
    const char* what;
    ChainStepList steps;
    float rgb[3];
    int renders;
  } cases[] = {
      {"a layer mixer over the root and a half: normal at opacity 0.5",
       {develop("x0.5", "A", std::vector<std::string>{}),
        node(K::layerMixer, "M", {"root", "A"}, {}, std::vector<std::string>{"", "normal"},
             std::vector<ns::Any>{1.0, 0.5})},
       {p * 0.75f, kPhoto[1] * 0.75f, kPhoto[2] * 0.75f},
       2},
      {"the root is developed once for two readers",
       {node(K::layerMixer, "M", {"root", "root"}, {}, std::vector<std::string>{"", "add"}),
        node(K::layerMixer, "N", {"M", "root"}, {}, std::vector<std::string>{"", "add"})},
       {p * 3, kPhoto[1] * 3, kPhoto[2] * 3},
       1},
      {"a layer mixer whose inputs are all unknown passes the root on",
       {node(K::layerMixer, "M", {"x", "y", ""})},
       {p, kPhoto[1], kPhoto[2]},
       1},
      {"a parallel mixer with unknown branches passes its fork on",
       {develop("x2", "F", std::vector<std::string>{}), node(K::parallelMixer, "P", {"x"}, "F")},
       {p * 2, kPhoto[1] * 2, kPhoto[2] * 2},
       1},
      // (Develop results are display-encoded, so within 0..1.)
      {"a parallel mixer: fork + (B1 - F) + (B2 - F)",
       {develop("x0.5", "B1", std::vector<std::string>{}), develop("x1.25", "B2", std::vector<std::string>{}),
        node(K::parallelMixer, "P", {"B1", "B2"})},
       {p * 0.75f, kPhoto[1] * 0.75f, kPhoto[2] * 0.75f},
       3},
      {"a splitter and a combiner swap red and blue",
       {node(K::splitter, "S", {"root"}), node(K::combiner, "C", {"S#2", "S#1", "S#0"})},
       {kPhoto[2], kPhoto[1], p},
       1},
      {"a splitter that is the last node delivers its input",
       {develop("x0.5", "A", std::vector<std::string>{}), node(K::splitter, "S", {"A"})},
       {p * 0.5f, kPhoto[1] * 0.5f, kPhoto[2] * 0.5f},
       1},
      {"a combiner with only its green input",
       {node(K::splitter, "S", {"root"}), node(K::combiner, "C", {"", "S#1", ""})},
       {0, kPhoto[1], 0},
       1},
  };
  for (const auto& c : cases) {
    const size_t before = renderer.count();
    const GraphResult r = run(c.steps);
    ASSERT_TRUE(r.ok) << c.what;
    EXPECT_EQ(r.width, counting_renderer::kPhotoWidth) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.linear(k), c.rgb[k], 3e-3) << c.what << " channel " << k;
    // The render count includes the root's develop where a node reads its image. Two readers still
    // cost one render, and mixing, splitting and combining add none.
    EXPECT_EQ(int(renderer.count() - before), c.renders) << c.what;
  }
}

TEST(GraphRunner, RootIsNotDevelopedWhenNoNodeNeedsItsImage) {
  CountingRenderer renderer;
  // B names root, but a develop node develops the photo itself instead of reading a developed root
  // image. A third render would mean the root had been made for nothing.
  const ChainStepList steps = {develop("", "A", std::vector<std::string>{}),
                               develop("", "B", std::vector<std::string>{"root"})};
  ASSERT_TRUE(run(steps).ok);
  for (const auto& call : renderer.calls())
    EXPECT_EQ(call.args.look, "") << "only the two develop nodes render";
  EXPECT_EQ(renderer.count(), 2u);
}

TEST(GraphRunner, ImageFileNodeBringsAPictureIn) {
  // The picture is made with an outside program, so the test is skipped where that is not
  // installed.
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  CountingRenderer renderer;
  const std::string file = pm::test::makeTempDir("graph") + "/grey.png";
  // sRGB code 188 is linear 0.5029.
  ASSERT_EQ(pm::test::run({"convert", "-size", "3x5", "xc:rgb(188,188,188)", file}), 0);
  JWRawDevelopChainStep picture = *node(JWChainNodeKind::imageFile, "pic", {});
  picture.imagePath = file;
  JWRawDevelopChainStep missing = picture;
  missing.imagePath = file + ".none";
  const ChainStep pictureStep = std::make_shared<const JWRawDevelopChainStep>(picture);
  // As the last node, the image file sets the size of the result: 3 by 5, not the size of the
  // photo.
  GraphResult r = run({pictureStep});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.height, 5);
  EXPECT_NEAR(r.linear(0), 0.5029f, 3e-3);
  // A develop node reads it as its base.
  r = run({pictureStep, develop("x0.5", "D", std::vector<std::string>{"pic"})});
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.linear(0), 0.2515f, 3e-3);
  EXPECT_EQ(renderer.calls().back().baseWidth, 3);
  r = run(
      {develop("", "A", std::vector<std::string>{}), std::make_shared<const JWRawDevelopChainStep>(missing)});
  EXPECT_FALSE(r.ok);
  // The file that cannot be read is the second node, and failures are numbered from 1.
  EXPECT_EQ(r.failedNode, 2);
}

// ---- Failures ---------------------------------------------------------------------------------

TEST(GraphRunner, FailuresReportTheNodeAndStopTheRun) {
  CountingRenderer renderer;
  // The kind is changed after the step has been made, giving a node whose number matches none of
  // the known kinds.
  JWRawDevelopChainStep unknownKind = *node(JWChainNodeKind::layerMixer, "K", {"root"});
  unknownKind.kind = JWChainNodeKind(9);
  JWRawDevelopChainStep emptyFile = *node(JWChainNodeKind::imageFile, "F", {});
  // failed counts real nodes from 1: index 2 reports 3, and a null before the unknown kind is not
  // counted. 0 means the request itself could not run. The failing render is counted but nothing
  // after it, so the first case makes 3 renders and D is never reached.
  struct Case {
    const char* what;
    ChainStepList steps;
    dv::JWGraphRequest request;
    int64_t failed;
    size_t renders;
  } cases[] = {
      {"a render failing at index 2",
       {develop("", "A", {}), develop("", "B", {}), develop("fail", "C", {}), develop("", "D", {})},
       request(),
       3,
       3},
      {"an unknown kind",
       {nullptr, std::make_shared<const JWRawDevelopChainStep>(unknownKind)},
       request(),
       1,
       0},
      {"an image file node without a path",
       {std::make_shared<const JWRawDevelopChainStep>(emptyFile)},
       request(),
       1,
       0},
      {"no nodes", {nullptr}, request(), 0, 0},
      {"no path",
       {develop("", "A", {})},
       [] {
         auto r = request();
         r.path.clear();
         return r;
       }(),
       0,
       0},
  };
  for (const auto& c : cases) {
    const size_t before = renderer.count();
    const GraphResult r = run(c.steps, c.request);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.failedNode, c.failed) << c.what;
    // A failed run leaves no partial result: the pixels are empty and the width is 0, even when
    // earlier nodes had rendered.
    EXPECT_TRUE(r.pixels.empty()) << c.what;
    EXPECT_EQ(r.width, 0) << c.what;
    EXPECT_EQ(renderer.count() - before, c.renders) << c.what;
  }
}

TEST(GraphRunner, RootThatFailsFailsItsReader) {
  CountingRenderer renderer;
  // A splitter of the root whose develop fails: its image is missing.
  dv::setDevelopRenderCalls({[](auto&&...) { return false; }, {}});
  // The replacement call takes whatever arguments it is given and always fails, so both the
  // develop node and the root develop cannot succeed.
  const GraphResult r = run({develop("", "A", {}), node(JWChainNodeKind::splitter, "S", {"root"})});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failedNode, 1) << "the develop node fails first";
  // The root has no node number of its own, so its failure is reported against the node that
  // wanted its image, here the only one.
  const GraphResult s = run({node(JWChainNodeKind::splitter, "S", {"root"})});
  EXPECT_EQ(s.failedNode, 1);
}

// ---- HDR ----------------------------------------------------------------------------------------

TEST(GraphRunner, HdrRootArgumentsAndLinearReadBack) {
  CountingRenderer renderer;
  // These settings belong to node A alone, yet the checks below find them in the root's arguments,
  // so both images of the mixer are developed for the same output.
  ns::Dict hdr;
  hdr.set("cr.hdr", true);
  hdr.set("cr.p3", true);
  hdr.set("cr.hdrCeiling", 8.0);
  const ChainStepList steps = {
      develop("x4", "A", std::vector<std::string>{}, true, hdr),
      node(JWChainNodeKind::layerMixer, "M", {"A", "root"}, {}, std::vector<std::string>{"", "lighten"})};
  const GraphResult r = run(steps);
  ASSERT_TRUE(r.ok);
  // Values above 1 survive: HDR pixels are read back linear, never encoded.
  EXPECT_NEAR(r.linear(2, true), kPhoto[2] * 4, 1e-2);
  // Call 0 is A and call 1 the root, which is developed only when the mixer comes to need it.
  const auto calls = renderer.calls();
  ASSERT_EQ(calls.size(), 2u);
  const dv::JWRawDevelopArgs& root = calls[1].args;
  EXPECT_EQ(root.hdr, 1);
  EXPECT_EQ(root.p3, 1);
  EXPECT_FLOAT_EQ(root.hdrCeiling, 8.0f);
  // The node colour space follows the P3 setting, but the root is not marked as having a working
  // space chosen.
  EXPECT_EQ(root.nodeColorSpace, dv::JWNodeColorSpaceIndex("p3-d65"));
  EXPECT_EQ(root.workingSpaceChosen, 0);
  EXPECT_EQ(root.orientation, 6);
  EXPECT_EQ(root.look, "") << "the root develops with neutral settings";
}

// ---- The slow-run line --------------------------------------------------------------------------

TEST(GraphRunner, SlowRunLineAbove80Milliseconds) {
  CountingRenderer renderer;
  // Time moves only when a render adds to this counter, so the measured durations are exact and
  // the test does not wait. The injected clock reports seconds, hence the division by a million.
  std::atomic<int64_t> microseconds{0};
  int64_t renderCost = 0;
  dv::setGraphClockForTest([&] { return double(microseconds.load()) / 1e6; });
  // Runs during each render. It captures renderCost by reference, so the cost can be set later
  // without replacing the callback.
  renderer.during = [&](const counting_renderer::Call&) { microseconds += renderCost; };
  const ChainStepList steps = {develop("", "A", {}), develop("", "B", {})};
  const std::string slow =
      "[cameraraw] [JWGraphRun] 2 step(s) headless: 81 ms \xE2\x80\x94 [0 k0 40 ms] [1 k0 41 ms]";
  // The log may already hold lines from before, so the test compares counts and file sizes from
  // before and after a run.
  const int before = logCount(slow);
  const size_t bytesBefore = pm::test::readFile(pm::log::filePath()).size();
  // 40 + 40 ms: nothing.
  renderCost = 40000;
  ASSERT_TRUE(run(steps).ok);
  EXPECT_EQ(pm::test::readFile(pm::log::filePath()).size(), bytesBefore) << "80 ms logs nothing";
  // 40 + 41 ms: one line with one entry per node, in order.
  int call = 0;
  // The first render of the run costs 40 ms and the later one 41 ms. The total of 81 ms is just
  // over the limit, and unequal costs show that each entry has its own node's time.
  renderer.during = [&](const counting_renderer::Call&) { microseconds += (call++ == 0 ? 40000 : 41000); };
  ASSERT_TRUE(run(steps).ok);
  EXPECT_EQ(logCount(slow) - before, 1);
  // A failed run logs nothing however long it took.
  renderer.during = [&](const counting_renderer::Call&) { microseconds += 500000; };
  const size_t bytesAfter = pm::test::readFile(pm::log::filePath()).size();
  // Two renders of 500 ms each are far over the limit, so the missing line is due to the failure
  // and not to the time.
  EXPECT_FALSE(run({develop("", "A", {}), develop("fail", "B", {})}).ok);
  EXPECT_EQ(pm::test::readFile(pm::log::filePath()).size(), bytesAfter);
  // The injected clock reads a local variable and must be gone before the test ends.
  dv::setGraphClockForTest({});
}

// ---- OpenFX ---------------------------------------------------------------------------------------

TEST(GraphRunner, OpenFXStepsWithAndWithoutTheirPlugIn) {
  CountingRenderer renderer;
  jwofx::OpenFXHostServices host;
  // The host lists a single plug-in, so a step is renderable if it names that one and not
  // otherwise.
  host.listPlugins = [] {
    ns::Dict plugin;
    plugin.set("identifier", "org.test.invert");
    plugin.set("label", "Invert");
    return std::vector<ns::Dict>{plugin};
  };
  jwofx::setOpenFXHostServices(host);
  ns::Dict parameters;
  parameters.set("amount", 0.5);
  JWRawDevelopChainStep installed = *develop("", "A", std::vector<std::string>{});
  installed.ofxPlugin = "org.test.invert";
  installed.ofxParams = parameters;
  // Copied from the installed step, so the two differ only in the plug-in's identifier and any
  // difference in the calls comes from that.
  JWRawDevelopChainStep missing = installed;
  missing.ofxPlugin = "org.test.graph-missing";
  const std::string line =
      "[cameraraw] [JWRawPostChain] OpenFX 'org.test.graph-missing' is not renderable on "
      "this PC: developed without it";
  const int before = logCount(line);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(run({std::make_shared<const JWRawDevelopChainStep>(installed),
                     std::make_shared<const JWRawDevelopChainStep>(missing)})
                    .ok);
  }
  EXPECT_EQ(logCount(line) - before, 1) << "once per process, however many runs";
  const auto calls = renderer.calls();
  // Three runs of two steps, each developing the photo. Even calls are the installed plug-in, odd
  // ones the missing one.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].ofx, "org.test.invert");
  EXPECT_EQ(calls[0].ofxParameters, parameters);
  // The plug-in and its parameters are dropped together, and the step is still developed, so the
  // run succeeds.
  EXPECT_EQ(calls[1].ofx, "");
  EXPECT_TRUE(calls[1].ofxParameters.empty());
  EXPECT_FALSE(dv::JWOFXStepRenderable(""));
  jwofx::setOpenFXHostServices({});
}

// ---- Pictures of results ----------------------------------------------------------------------

TEST(GraphRunner, SixteenBitPictureOfHalves) {
  const float values[] = {-0.5f, NAN, 0.5f, 2.0f};
  // Negative values and NaN become 0 and values above 1 stop at 65535. 0.5 * 65535 = 32767.5
  // rounds up to 32768; the value is scaled as it is, without a display curve.
  const uint16_t expected[] = {0, 0, 32768, 65535};
  std::vector<uint16_t> halves;
  for (float v : values)
    halves.insert(halves.end(), {dv::floatToHalfSigned(v), dv::floatToHalfSigned(v), dv::floatToHalfSigned(v),
                                 dv::floatToHalf(0.25f)});
  CFRef<const __CGImage> image(dv::JWGraphImage16FromF16(halves.data(), 4, 1));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bitsPerComponent, 16u);
  // Four channels of 16 bits make 64 bits or 8 bytes a pixel, so a row of four pixels takes 32
  // bytes without padding.
  EXPECT_EQ(image->bitsPerPixel, 64u);
  EXPECT_EQ(image->bytesPerRow, 32u);
  // The copy function hands ownership to its caller; the CFRef releases the data at the end of the
  // test.
  CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
  const auto* samples = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(data.get()));
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(samples[i * 4 + c], expected[i]) << "value " << values[i];
    // The input alpha is 0.25, but the picture comes out opaque.
    EXPECT_EQ(samples[i * 4 + 3], 65535);
  }
  EXPECT_EQ(dv::JWGraphImage16FromF16(nullptr, 4, 1), nullptr);
  EXPECT_EQ(dv::JWGraphImage16FromF16(halves.data(), 0, 1), nullptr);
}

TEST(GraphRunner, EncodedReadBackOfALinearPicture) {
  // Two pixels of four channels. The first holds ordinary values, the second a value above 1, a
  // negative one and an alpha of 0.5.
  std::vector<uint16_t> px;
  for (float v : {0.0f, 0.2140f, 1.0f, 1.0f, 4.0f, -0.25f, 0.5f, 0.5f})
    px.push_back(dv::floatToHalfSigned(v));
  const auto image = dv::Raster::makeHalf(2, 1, px);
  std::vector<uint8_t> bytes;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(dv::JWGraphEncodedF16FromImage(image, bytes, w, h));
  // Two pixels of four halves at two bytes each make 16 bytes.
  ASSERT_EQ(bytes.size(), 16u);
  std::vector<float> got(8);
  for (size_t i = 0; i < 8; ++i) {
    uint16_t v;
    std::memcpy(&v, bytes.data() + i * 2, 2);
    got[i] = dv::halfToFloat(v);
  }
  EXPECT_NEAR(got[0], 0.0f, 1e-4);
  EXPECT_NEAR(got[1], 0.5f, 1e-3);
  EXPECT_NEAR(got[2], 1.0f, 1e-3);
  EXPECT_FLOAT_EQ(got[3], 1.0f) << "alpha kept";
  EXPECT_NEAR(got[4], float(dv::JWSRGBEncode(4.0)), 2e-3) << "values above 1 keep the curve";
  EXPECT_NEAR(got[5], -float(dv::JWSRGBEncode(0.25)), 2e-3) << "negative values mirror it";
  // bytes still holds the 16 from the call above, so the check after this one shows that a failed
  // call clears the buffer.
  EXPECT_FALSE(dv::JWGraphEncodedF16FromImage(nullptr, bytes, w, h));
  EXPECT_TRUE(bytes.empty());
}

} // namespace
} // namespace graph_runner_test
