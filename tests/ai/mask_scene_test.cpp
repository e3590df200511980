// SPDX-License-Identifier: GPL-3.0-or-later
// Kind names, the panoptic labels, scene masks through a model whose answers the test chooses,
// and the compute scope.
#include "ai/compute_scope.h"
#include "ai/mask_kinds.h"
#include "ai/mask_scene.h"
#include "tests/ai/mask_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace pm::ai;
using pm::test::ai::FakeModel;
using pm::test::ai::frameOf;
using pm::test::ai::tensorOf;

// Checks how a kind's name leads to panoptic classes, how a segmentation model's two output
// tensors become a scene mask, and how the compute scope counts its nesting. The SceneMask tests
// build class and mask logits with logitsFor and masksFor and mostly pass them through scene(),
// which runs VXAIMaskScene on a FakeModel, so expected pixels can be worked out by hand. Tests
// that need the run count or a failure text set up the fake themselves. The scope test must leave
// its thread at depth 0, where it began.
TEST(MaskKindNames, AliasSceneTestAndClassLists) {
  const struct {
    std::string kind;
    std::string normalised;
    bool scene;
    // Size of the kind's class list. Zero does not rule out a scene kind: sky is one with an empty
    // list, so this size cannot stand in for isSceneKind.
    size_t classes;
  } cases[] = {{"background", "subject", false, 0},
               {"Background", "Background", false, 0},
               {"background ", "background ", false, 0},
               {"sky", "sky", true, 0},
               {"water", "water", true, 3},
               {"vegetation", "vegetation", true, 4},
               {"architecture", "architecture", true, 14},
               {"ground", "ground", true, 12},
               {"people", "people", false, 0},
               {"subject", "subject", false, 0},
               {"objects", "objects", false, 0},
               {"depth", "depth", false, 0},
               {"Sky", "Sky", false, 0},
               {"", "", false, 0},
               {"water ", "water ", false, 0}};
  for (const auto& c : cases) {
    // One exact spelling, "background", is rewritten. A capital or a trailing space leaves the
    // name as it came, and such a name is then no scene kind either.
    EXPECT_EQ(normalizeMaskKind(c.kind), c.normalised) << c.kind;
    EXPECT_EQ(isSceneKind(c.kind), c.scene) << c.kind;
    EXPECT_EQ(sceneClassesFor(c.kind).size(), c.classes) << c.kind;
  }
  EXPECT_EQ(sceneClassesFor("vegetation"),
            (std::vector<std::string>{"tree", "grass", "flower", "potted plant"}));
}

TEST(PanopticLabels, DisplayForms) {
  const struct {
    std::string label, shown;
  } cases[] = {{"sky-other", "sky (other)"},
               {"wall-brick", "wall (brick)"},
               {"N/A", "n/a"},
               {"LABEL_183", "label_183"},
               {"-abc", "-abc"},
               {"abc-", "abc-"},
               {"a-b-c", "a (b-c)"},
               {"Potted Plant", "potted plant"},
               {"", ""}};
  // The first hyphen splits the label only when text stands on both sides: "a-b-c" becomes "a
  // (b-c)", while "-abc" and "abc-" keep theirs. Letters are lowered in either case.
  for (const auto& c : cases) EXPECT_EQ(VXAIPanopticLabelName(c.label), c.shown) << c.label;
  EXPECT_STREQ(VXAIPanopticLabel(0), "N/A");
  EXPECT_STREQ(VXAIPanopticLabel(157), "sky-other");
  EXPECT_STREQ(VXAIPanopticLabel(182), "wood");
  EXPECT_STREQ(VXAIPanopticLabel(183), "LABEL_183");
  EXPECT_STREQ(VXAIPanopticLabel(249), "LABEL_249");
}

// Collects the class indexes a kind selects by matching against each label's display form, so
// index 157 is tested as "sky (other)" and not as "sky-other". The result is in ascending order.
std::vector<int> classesOf(const std::string& kind) {
  std::vector<int> found;
  for (int j = 0; j < kPanopticClassCount; ++j)
    if (VXAIPanopticLabelMatches(kind, VXAIPanopticLabelName(VXAIPanopticLabel(j)))) found.push_back(j);
  return found;
}

TEST(PanopticLabels, EachKindsClasses) {
  const struct {
    std::string kind;
    // Must be listed in ascending order, since the vectors are compared element by element with
    // what classesOf gathers.
    std::vector<int> classes;
  } cases[] = {{"sky", {157}},
               {"water", {148, 155, 178}},
               {"vegetation", {64, 119, 124, 169}},
               {"architecture", {71, 95, 96, 113, 128, 151, 161, 171, 173, 175, 176, 177, 180, 181}},
               {"ground", {111, 115, 118, 125, 140, 144, 145, 147, 149, 150, 154, 159}},
               {"skyscraper", {}},
               {"Sky", {}},
               {"people", {}}};
  for (const auto& c : cases) EXPECT_EQ(classesOf(c.kind), c.classes) << c.kind;
  // A label has to go on with something other than a letter after the kind, or end there.
  // "skyscraper" and "skyline" merely begin with the same letters, while "sky-blue" and "sky "
  // match.
  EXPECT_FALSE(VXAIPanopticLabelMatches("sky", "skyscraper"));
  EXPECT_TRUE(VXAIPanopticLabelMatches("sky", "sky"));
  EXPECT_TRUE(VXAIPanopticLabelMatches("sky", "sky-blue"));
  EXPECT_TRUE(VXAIPanopticLabelMatches("sky", "sky "));
  EXPECT_FALSE(VXAIPanopticLabelMatches("sky", "skyline"));
  EXPECT_FALSE(VXAIPanopticLabelMatches("sky", "sk"));
}

// Class logits [1, Q, 251]: query q scores its class 10, everything else 0.
VXAITensor logitsFor(const std::string& name, const std::vector<int>& classOfQuery, int64_t last = 251) {
  const int64_t q = int64_t(classOfQuery.size());
  std::vector<float> data(size_t(q * last), 0.0f);
  // Rows are `last` values long, so with 251 the score of query 1 for class 106 lands at 251 + 106
  // = 357. A class must be below `last`, or its score falls into the next query's row or past the
  // end.
  for (int64_t i = 0; i < q; ++i) data[size_t(i * last + classOfQuery[size_t(i)])] = 10.0f;
  return tensorOf(name, {1, q, last}, std::move(data));
}

// Mask logits [1, Q, H, W] from per-query per-pixel values.
VXAITensor masksFor(const std::string& name, int64_t h, int64_t w,
                    const std::vector<std::vector<float>>& perQuery) {
  std::vector<float> data;
  // Planes follow one another in query order. Each must hold h * w values, as nothing here
  // compares their length with the shape given to the tensor.
  for (const auto& plane : perQuery) data.insert(data.end(), plane.begin(), plane.end());
  return tensorOf(name, {1, int64_t(perQuery.size()), h, w}, std::move(data));
}

// Runs VXAIMaskScene on a fake model that answers with the given outputs, and returns its mask, or
// null with the reason in `error`. The checks on tag and input size inside apply to every test
// that goes through here.
std::shared_ptr<JWMaskBitmap> scene(const std::string& kind, std::vector<VXAITensor> outputs,
                                    std::string& error, int32_t w = 2, int32_t h = 2) {
  FakeModel fake;
  fake.outputs = std::move(outputs);
  std::string tag;
  auto mask = VXAIMaskScene(kind, frameOf(w, h), fake.model("onnx:detr@feedbee"), tag, error);
  if (mask) {
    EXPECT_EQ(tag, "onnx:detr@feedbee");
  }
  // The model gets a 448 by 448 input although the frame is 2 by 2. The condition leaves out calls
  // that end before the model is run.
  if (fake.runs) {
    EXPECT_EQ(fake.width, 448);
    EXPECT_EQ(fake.height, 448);
  }
  return mask;
}

TEST(SceneMask, ChoosesTheBestClassPerPixel) {
  // Query 0 is sky, query 1 clouds. Pixels: 0 sky only, 1 no query above 0.0001, 2 both equally
  // (a tie, which goes to clouds, the lower index), 3 clouds only.
  const std::vector<VXAITensor> outputs = {
      logitsFor("logits", {157, 106}), masksFor("pred_masks", 2, 2, {{8, -20, 8, -20}, {-20, -20, 8, 8}})};
  std::string error;
  const auto sky = scene("sky", outputs, error);
  ASSERT_TRUE(sky) << error;
  // Only pixel 0 is sky. In pixel 2 both queries have equal scores and class 106 wins over 157, so
  // a change to the tie rule would show up here as a second 255.
  EXPECT_EQ(sky->pixels, (std::vector<uint8_t>{255, 0, 0, 0}));
  const auto water = scene("water", outputs, error);
  ASSERT_TRUE(water) << error;
  // Neither 157 nor 106 belongs to water, whose classes are 148, 155 and 178. A kind that is known
  // but not found gives a mask of zeros and not null.
  EXPECT_EQ(water->pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(SceneMask, NoClassForTheKind) {
  for (const std::string kind : {"skyscraper", "Sky", "people", ""}) {
    std::string error;
    FakeModel fake;
    std::string tag;
    EXPECT_FALSE(VXAIMaskScene(kind, frameOf(2, 2), fake.model(), tag, error));
    // The kind is appended as it stands, so for the empty one the message ends with the space
    // after "for".
    EXPECT_EQ(error, "The segmentation model has no class for " + kind);
    // The kind is refused before the model runs, so a wrong name costs no inference.
    EXPECT_EQ(fake.runs, 0);
  }
}

TEST(SceneMask, PicksItsTwoOutputsByNameOrShape) {
  // Makes a matching pair of outputs in which query 0 is sky at 8 in every pixel and the other
  // queries sit at -20. Once the right two tensors are paired, any pixel can be checked for sky.
  const auto skyEverywhere = [](const std::string& logitsName, const std::string& masksName, int64_t q,
                                int64_t h, int64_t w) {
    std::vector<int> classes(size_t(q), 0);
    classes[0] = 157;
    std::vector<std::vector<float>> planes(size_t(q), std::vector<float>(size_t(h * w), -20.0f));
    planes[0].assign(size_t(h * w), 8.0f);
    return std::make_pair(logitsFor(logitsName, classes), masksFor(masksName, h, w, planes));
  };
  const auto [namedLogits, namedMasks] = skyEverywhere("logits", "pred_masks", 2, 2, 2);
  // A third output with the same number of dimensions and queries as the class logits, but 4
  // values in the last one. It must not be taken for either of the two.
  const VXAITensor boxes = tensorOf("boxes", {1, 2, 4}, std::vector<float>(8, 0.5f));
  const auto [byShapeLogits, byShapeMasks] = skyEverywhere("class_scores", "segments", 100, 200, 200);
  const struct {
    const char* what;
    std::vector<VXAITensor> outputs;
    bool sky;
  } cases[] = {
      {"named, in order", {namedLogits, namedMasks, boxes}, true},
      {"named, masks first", {boxes, namedMasks, namedLogits}, true},
      {"by shape", {byShapeLogits, byShapeMasks}, true},
      {"a named one replaces one chosen by shape",
       {tensorOf("other", {1, 2, 251}, std::vector<float>(502, 0.0f)), namedMasks, namedLogits},
       true},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto mask = scene("sky", c.outputs, error);
    ASSERT_TRUE(mask) << c.what << ": " << error;
    // In the last case "other" comes first and has the shape of class scores, but its zeros favour
    // no class. Sky therefore appears only if the tensor named "logits" takes its place.
    EXPECT_EQ(mask->pixels[0], c.sky ? 255 : 0) << c.what;
  }
}

TEST(SceneMask, UnusableOutputsReturnNothing) {
  // Two queries of one pixel each, which agrees with the two-query logits below. Where a case uses
  // these masks, its failure comes from the class tensor.
  const VXAITensor masks2 = masksFor("pred_masks", 1, 1, {{8}, {8}});
  const struct {
    const char* what;
    std::vector<VXAITensor> outputs;
  } cases[] = {
      {"92 classes under another name", {logitsFor("scores", {1, 2}, 92), masks2}},
      {"Q 100 against 50",
       {logitsFor("logits", std::vector<int>(100, 1)),
        masksFor("pred_masks", 1, 1, std::vector<std::vector<float>>(50, {8}))}},
      {"no masks", {logitsFor("logits", {1, 2})}},
      {"masks of three dimensions", {logitsFor("logits", {1, 2}), tensorOf("pred_masks", {1, 2, 1}, {8, 8})}},
      {"too few mask values", {logitsFor("logits", {1, 2}), tensorOf("pred_masks", {1, 2, 2, 2}, {8, 8, 8})}},
      {"too few class values", {tensorOf("logits", {1, 2, 251}, std::vector<float>(300, 0.0f)), masks2}},
      {"one class score only", {tensorOf("logits", {1, 2, 1}, {0, 0}), masks2}},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(scene("sky", c.outputs, error)) << c.what;
    // The cases share one message, so a wrong shape, a missing tensor and too few values cannot be
    // told apart by the caller.
    EXPECT_EQ(error, "The sky model returned nothing") << c.what;
  }
  // Named "logits", 92 values a query are taken: no sky class among them, so an empty mask.
  std::string error;
  // The same class tensor is refused above under the name "scores", so here it is the name that
  // lets 92 values through.
  const auto mask = scene("sky", {logitsFor("logits", {1, 2}, 92), masks2}, error);
  ASSERT_TRUE(mask) << error;
  for (const uint8_t b : mask->pixels) EXPECT_EQ(b, 0);
}

TEST(SceneMask, RunFailures) {
  const struct {
    bool ok;
    // What the fake reports as its failure. It reaches the caller unchanged, and an empty text is
    // replaced by the general message.
    const char* text;
    const char* expected;
  } cases[] = {{false, "session lost", "session lost"},
               {false, "", "The sky model returned nothing"},
               {true, "", "The sky model returned nothing"}}; // a run without outputs
  for (const auto& c : cases) {
    FakeModel fake;
    fake.ok = c.ok;
    fake.failText = c.text;
    std::string tag, error;
    // "ground" has classes, so the call gets as far as running the model and the failure comes
    // from there.
    EXPECT_FALSE(VXAIMaskScene("ground", frameOf(3, 3), fake.model(), tag, error));
    EXPECT_EQ(error, c.expected);
  }
  JWMaskBitmap one;
  one.width = one.height = 2;
  // Four bytes for 2 by 2 pixels is one byte a pixel, the layout of a mask. A picture with colour
  // is needed as input, so this is refused.
  one.pixels.assign(4, 0);
  FakeModel fake;
  std::string tag, error;
  EXPECT_FALSE(VXAIMaskScene("sky", one, fake.model(), tag, error));
  EXPECT_EQ(error, "No picture to compute the mask from");
}

TEST(ComputeScope, NestsPerThread) {
  EXPECT_FALSE(inComputeScope());
  leaveComputeScope(nullptr);
  EXPECT_FALSE(inComputeScope());
  void* first = enterComputeScope();
  void* second = enterComputeScope();
  // Nested enters on one thread return the same token. It therefore cannot tell the levels apart,
  // and each enter needs its own leave.
  EXPECT_EQ(first, second);
  leaveComputeScope(nullptr); // a null token changes nothing
  leaveComputeScope(second);
  // Two enters and one effective leave: the depth is 1, so the thread is still inside.
  EXPECT_TRUE(inComputeScope());
  // Starts as true so that the check below passes only if the other thread has really written
  // false.
  bool otherThreadInside = true;
  std::thread other([&] { otherThreadInside = inComputeScope(); });
  // The join has to come before the read of otherThreadInside, which the other thread writes
  // through a reference.
  other.join();
  EXPECT_FALSE(otherThreadInside);
  leaveComputeScope(first);
  EXPECT_FALSE(inComputeScope());
  leaveComputeScope(first); // at depth 0 nothing changes: the next enter is inside again
  void* again = enterComputeScope();
  EXPECT_TRUE(inComputeScope());
  leaveComputeScope(again);
  EXPECT_FALSE(inComputeScope());
}

} // namespace
