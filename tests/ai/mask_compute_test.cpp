// SPDX-License-Identifier: GPL-3.0-or-later
// The people, subject, objects and depth masks through a model whose answers the test chooses.
#include "ai/mask_compute.h"
#include "tests/ai/mask_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace pm::ai;
using pm::test::ai::FakeModel;
using pm::test::ai::frameOf;
using pm::test::ai::mapOutput;
using pm::test::ai::tensorOf;

TEST(MaskInputSize, PeopleAndDepthDefaults) {
  const struct {
    int32_t fw, fh, pw, ph, dw, dh;
  } cases[] = {{6000, 4000, 768, 512, 518, 350}, {4000, 6000, 512, 768, 350, 518},
               {1000, 100, 1024, 512, 518, 56},  {1, 1, 512, 512, 518, 518},
               {10000, 10, 1024, 512, 518, 14},  {100, 100, 512, 512, 518, 518}};
  for (const auto& c : cases) {
    int32_t w = 0, h = 0;
    VXAIPeopleInputSize(c.fw, c.fh, w, h);
    EXPECT_EQ(w, c.pw) << c.fw << "x" << c.fh;
    EXPECT_EQ(h, c.ph) << c.fw << "x" << c.fh;
    VXAIDepthInputSize(c.fw, c.fh, w, h);
    EXPECT_EQ(w, c.dw) << c.fw << "x" << c.fh;
    EXPECT_EQ(h, c.dh) << c.fw << "x" << c.fh;
  }
}

TEST(MaskInputSize, EachKindSizesItsRun) {
  // (declared width, height) → the size each kind runs at for a 6000 × 4000 frame.
  const struct {
    const char* kind;
    int declaredW, declaredH;
    int w, h;
  } cases[] = {
      {"people", -1, -1, 768, 512},    {"people", 320, -1, 768, 512},   {"people", 320, 256, 320, 256},
      {"subject", -1, -1, 1024, 1024}, {"subject", 320, -1, 320, 1024}, {"subject", -1, 64, 1024, 64},
      {"depth", -1, -1, 518, 350},     {"depth", 0, 392, 518, 350},     {"depth", 392, 392, 392, 392}};
  // A small frame keeps the test quick: 600 × 400 has the same proportions.
  const JWMaskBitmap frame = frameOf(600, 400);
  for (const auto& c : cases) {
    FakeModel fake;
    fake.declaredWidth = c.declaredW;
    fake.declaredHeight = c.declaredH;
    fake.outputs = {mapOutput("out", 2, 2, {0, 1, 0, 1})};
    const VXAIModel model = fake.model();
    std::string tag, error;
    const std::string kind = c.kind;
    std::shared_ptr<JWMaskBitmap> mask;
    int expectedW = c.w, expectedH = c.h;
    if (kind == "people") {
      mask = VXAIMaskPeople(frame, model, tag, error);
      if (c.declaredW <= 0 || c.declaredH <= 0) VXAIPeopleInputSize(600, 400, expectedW, expectedH);
    } else if (kind == "subject") {
      mask = VXAIMaskSubject(frame, model, tag, error);
    } else {
      mask = VXAIMaskDepth(frame, model, tag, error);
      if (c.declaredW <= 0 || c.declaredH <= 0) VXAIDepthInputSize(600, 400, expectedW, expectedH);
    }
    ASSERT_TRUE(mask) << c.kind << " " << error;
    EXPECT_EQ(fake.width, expectedW) << c.kind << " " << c.declaredW << "," << c.declaredH;
    EXPECT_EQ(fake.height, expectedH) << c.kind << " " << c.declaredW << "," << c.declaredH;
    EXPECT_EQ(fake.input.size(), size_t(3 * expectedW * expectedH)) << c.kind;
    EXPECT_EQ(mask->width, 600);
    EXPECT_EQ(mask->height, 400);
    EXPECT_EQ(tag, "onnx:fake@0000000");
  }
}

TEST(MaskInput, ShrinksByAreaAverageAndEnlargesBilinearly) {
  // 4 × 2 → 2 × 1: each target pixel is the mean of a 2 × 2 block.
  const JWMaskBitmap small =
      frameOf(4, 2, [](int32_t x, int32_t y) { return uint32_t((x * 40 + y * 20) << 16); });
  const VXAIInputNormalization raw{{0, 0, 0}, {1, 1, 1}, false};
  std::vector<float> input = VXAIPrepareInput(small, 2, 1, raw);
  ASSERT_EQ(input.size(), 6u);
  EXPECT_NEAR(input[0], 0.003921569f * 30.0f, 1e-6); // (0 + 40 + 20 + 60) / 4
  EXPECT_NEAR(input[1], 0.003921569f * 110.0f, 1e-6);
  EXPECT_EQ(input[2], 0.0f); // green plane

  // A 100 × 100 frame of columns alternating 0 and 255 enlarged to 512 × 512 (the people size):
  // column 5 of the input lies at 0.574 between columns 0 and 1, which no average would give.
  const JWMaskBitmap stripes = frameOf(100, 100, [](int32_t x, int32_t) { return x % 2 ? 0xFF0000u : 0u; });
  FakeModel fake;
  fake.outputs = {mapOutput("matte", 1, 1, {1})};
  std::string tag, error;
  ASSERT_TRUE(VXAIMaskPeople(stripes, fake.model(), tag, error)) << error;
  ASSERT_EQ(fake.width, 512);
  ASSERT_EQ(fake.height, 512);
  const double x = 5.5 * 100.0 / 512.0 - 0.5;
  const double red = 255.0 * x;
  EXPECT_NEAR(fake.input[5], (0.003921569 * red - 0.5) / 0.5, 1e-4);
  EXPECT_NEAR(fake.input[0], -1.0, 1e-6); // clamped onto column 0
}

TEST(MaskInput, ScaleByTheLargestValueForTheSubject) {
  // Every pixel is 100: the subject scales by 1/100, so red becomes (1 − 0.485) / 1.
  FakeModel fake;
  fake.declaredWidth = 4;
  fake.declaredHeight = 4;
  fake.outputs = {mapOutput("s", 2, 1, {0, 1})};
  std::string tag, error;
  ASSERT_TRUE(
      VXAIMaskSubject(frameOf(8, 8, [](int32_t, int32_t) { return 0x646464u; }), fake.model(), tag, error));
  ASSERT_EQ(fake.input.size(), 48u);
  EXPECT_NEAR(fake.input[0], 1.0f - 0.485f, 1e-6);
  EXPECT_NEAR(fake.input[16], 1.0f - 0.456f, 1e-6);
  EXPECT_NEAR(fake.input[32], 1.0f - 0.406f, 1e-6);
}

TEST(MaskInput, RefusesUnusableFramesAndSizes) {
  JWMaskBitmap one;
  one.width = 4;
  one.height = 4;
  one.channels = 1;
  one.pixels.assign(16, 0);
  EXPECT_TRUE(VXAIPrepareInput(one, 2, 2, {}).empty());
  EXPECT_TRUE(VXAIPrepareInput(frameOf(4, 4), 0, 2, {}).empty());
  JWMaskBitmap shortFrame = frameOf(4, 4);
  shortFrame.pixels.resize(60);
  EXPECT_TRUE(VXAIPrepareInput(shortFrame, 2, 2, {}).empty());
}

TEST(MaskSubject, ConstantSaliencyGivesAnEmptyMask) {
  FakeModel fake;
  fake.outputs = {mapOutput("s", 3, 3, std::vector<float>(9, 0.7f))};
  std::string tag, error;
  const auto mask = VXAIMaskSubject(frameOf(30, 20), fake.model(), tag, error);
  ASSERT_TRUE(mask);
  for (const uint8_t b : mask->pixels) ASSERT_EQ(b, 0);
}

TEST(MaskSubject, SaliencyIsMinMaxNormalised) {
  std::vector<float> values = {2, 4, 6, std::numeric_limits<float>::infinity(), std::nanf("")};
  VXAINormalizeMinMax(values);
  EXPECT_EQ(values, (std::vector<float>{0, 0.5f, 1, 0, 0}));
  std::vector<float> none = {std::nanf(""), std::numeric_limits<float>::infinity()};
  VXAINormalizeMinMax(none);
  EXPECT_EQ(none, (std::vector<float>{0, 0}));
}

TEST(MaskPeople, TheMatteIsNotRescaled) {
  FakeModel fake;
  fake.outputs = {mapOutput("matte", 1, 1, {0.5f}), mapOutput("other", 1, 1, {1})};
  std::string tag, error;
  const auto mask = VXAIMaskPeople(frameOf(7, 5), fake.model("onnx:modnet@abcdef0"), tag, error);
  ASSERT_TRUE(mask);
  EXPECT_EQ(tag, "onnx:modnet@abcdef0");
  for (const uint8_t b : mask->pixels) ASSERT_EQ(b, 128);
}

TEST(MaskDepth, NormalisesBetweenPercentilesReversed) {
  std::vector<float> one = {3.0f};
  VXAINormalizeDepth(one);
  EXPECT_EQ(one, std::vector<float>{0.5f});

  // Odd indices hold 1000, even ones a ramp below 1: only a walk that samples every value sees them.
  const auto withOddPeaks = [](size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i % 2 ? 1000.0f : float(i) / float(n);
    return v;
  };
  std::vector<float> all = withOddPeaks(19999); // step 1: every value sampled, hi = 1000
  VXAINormalizeDepth(all);
  EXPECT_NEAR(all[10000], 1.0f, 1e-3);
  EXPECT_EQ(all[1], 0.0f);
  std::vector<float> half = withOddPeaks(40000); // step 2: only the ramp sampled
  VXAINormalizeDepth(half);
  EXPECT_EQ(half[1], 0.0f);
  EXPECT_NEAR(half[20000], 0.5f, 0.01f);
  EXPECT_EQ(half[39998], 0.0f); // above the 99.5 % point
  EXPECT_EQ(half[0], 1.0f);
}

TEST(MaskDepth, OneValueIsMidGreyEverywhere) {
  FakeModel fake;
  fake.outputs = {mapOutput("predicted_depth", 1, 1, {42.0f})};
  std::string tag, error;
  const auto mask = VXAIMaskDepth(frameOf(9, 4), fake.model(), tag, error);
  ASSERT_TRUE(mask);
  for (const uint8_t b : mask->pixels) ASSERT_EQ(b, 128);
}

TEST(MaskDepth, ChoosesTheOutputByName) {
  // A far-to-near ramp in the chosen output: its near end (high values) becomes 0 and its far
  // end 255; a flat output is 128 everywhere.
  std::vector<float> rampValues(200);
  for (size_t i = 0; i < rampValues.size(); ++i) rampValues[i] = float(i);
  const VXAITensor ramp = mapOutput("x", 200, 1, rampValues);
  const VXAITensor flat = mapOutput("x", 200, 1, std::vector<float>(200, 5.0f));
  const struct {
    std::vector<VXAITensor> outputs;
    uint8_t left;
  } cases[] = {
      {{flat, tensorOf("depth", ramp.shape, ramp.data)}, 255},           // the second, named "depth"
      {{flat, tensorOf("predicted_depth", ramp.shape, ramp.data)}, 255}, // or "predicted_depth"
      {{tensorOf("a", ramp.shape, ramp.data), tensorOf("b", flat.shape, flat.data)}, 255}, // else the first
      {{tensorOf("a", flat.shape, flat.data), tensorOf("b", ramp.shape, ramp.data)}, 128},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    FakeModel fake;
    fake.outputs = cases[i].outputs;
    std::string tag, error;
    const auto mask = VXAIMaskDepth(frameOf(200, 1), fake.model(), tag, error);
    ASSERT_TRUE(mask) << i << " " << error;
    EXPECT_EQ(mask->pixels[0], cases[i].left) << i;
  }
}

// A 10 × 10 saliency map: values by cell.
std::vector<float> saliencyMap(const std::function<float(int32_t, int32_t)>& at) {
  std::vector<float> v(100);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) v[size_t(y * 10 + x)] = at(x, y);
  return v;
}

std::shared_ptr<JWMaskBitmap> objects(const std::vector<float>& saliency, std::array<float, 4> box,
                                      int32_t w = 10, int32_t h = 10) {
  FakeModel fake;
  fake.outputs = {mapOutput("s", w, h, saliency)};
  std::string tag, error;
  auto mask = VXAIMaskObjects(frameOf(w, h), box, fake.model("onnx:isnet@1234567"), tag, error);
  EXPECT_TRUE(mask) << error;
  EXPECT_EQ(tag, "onnx:isnet@1234567.box");
  return mask;
}

TEST(MaskObjects, TheBoxSelectsTheRegionsItTouches) {
  // A blob at columns 1-3 and one at columns 6-8, rows 2-6; the map is its own frame size.
  const auto saliency = saliencyMap([](int32_t x, int32_t y) {
    return (y >= 2 && y <= 6 && ((x >= 1 && x <= 3) || (x >= 6 && x <= 8))) ? 1.0f : 0.0f;
  });
  const auto leftOnly = objects(saliency, {0.0f, 0.0f, 0.3f, 1.0f});
  ASSERT_TRUE(leftOnly);
  EXPECT_EQ(leftOnly->pixels[size_t(4 * 10 + 2)], 255);
  EXPECT_EQ(leftOnly->pixels[size_t(4 * 10 + 7)], 0);
  // Corners in either order act alike.
  const auto reversed = objects(saliency, {0.3f, 1.0f, 0.0f, 0.0f});
  ASSERT_TRUE(reversed);
  EXPECT_EQ(reversed->pixels, leftOnly->pixels);
  // The box (0, 0, 0, 0) holds no pixel centre: nothing is kept.
  const auto none = objects(saliency, {0, 0, 0, 0});
  ASSERT_TRUE(none);
  for (const uint8_t b : none->pixels) ASSERT_EQ(b, 0);
}

TEST(MaskObjects, TwoPercentInsideKeepsARegion) {
  // One region: 1000 pixels of a 100 × 10 map (all salient but for a dark corner that keeps the
  // min-max range); the box covers the first n columns of row 0, n of the region's pixels.
  const auto run = [](int32_t inside) {
    std::vector<float> s(1000, 1.0f);
    s[999] = 0.0f; // one unsalient pixel: the region has 999 pixels of saliency 1
    FakeModel fake;
    fake.outputs = {mapOutput("s", 100, 10, s)};
    std::string tag, error;
    const float x1 = float(inside) / 100.0f; // centres of columns 0 to inside − 1
    return VXAIMaskObjects(frameOf(100, 10), {0.0f, 0.0f, x1, 0.05f}, fake.model(), tag, error);
  };
  // 19 of 999 is 1.9 %, 20 of 999 is 2.002 %.
  const auto dropped = run(19);
  const auto kept = run(20);
  ASSERT_TRUE(dropped && kept);
  EXPECT_EQ(dropped->pixels[500], 0);
  EXPECT_EQ(kept->pixels[500], 255);
}

TEST(MaskObjects, KeepsAFringeOfTwoPixels) {
  // A kept blob at columns 0-2; S of 0.3 two and three columns right of it (columns 4 and 5).
  const auto saliency = saliencyMap([](int32_t x, int32_t) {
    if (x <= 2) return 1.0f;
    if (x == 4 || x == 5) return 0.3f;
    return 0.0f;
  });
  const auto mask = objects(saliency, {0, 0, 1, 1});
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->pixels[size_t(5 * 10 + 4)], 77); // 0.3 × 255 = 76.5
  EXPECT_EQ(mask->pixels[size_t(5 * 10 + 5)], 0);
}

TEST(MaskObjects, BlobsTouchingAtACornerAreOneRegion) {
  const auto saliency = saliencyMap([](int32_t x, int32_t y) {
    return ((x <= 2 && y <= 2) || (x >= 3 && x <= 5 && y >= 3 && y <= 5)) ? 1.0f : 0.0f;
  });
  std::vector<int32_t> labels;
  EXPECT_EQ(VXAILabelComponents(saliency, 10, 10, labels), 1);
  EXPECT_EQ(labels[size_t(4 * 10 + 4)], 1);
  // The box touches only the first blob, and both come back.
  const auto mask = objects(saliency, {0, 0, 0.1f, 0.1f});
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->pixels[size_t(4 * 10 + 4)], 255);
  // Apart (no corner shared) they are two.
  const auto apart = saliencyMap([](int32_t x, int32_t y) {
    return ((x <= 2 && y <= 2) || (x >= 4 && x <= 5 && y >= 4 && y <= 5)) ? 1.0f : 0.0f;
  });
  EXPECT_EQ(VXAILabelComponents(apart, 10, 10, labels), 2);
}

TEST(MaskKinds, FailureTexts) {
  enum Mode { oneChannel, failWithText, failSilently, noOutputs, unusable, noRunFunction };
  const char* kinds[] = {"people", "subject", "objects", "depth"};
  const struct {
    Mode mode;
    const char* expected[4];
  } cases[] = {
      {oneChannel,
       {"No picture to compute the mask from", "No picture to compute the mask from",
        "No picture to compute the mask from", "No picture to compute the mask from"}},
      {failWithText, {"runtime said no", "runtime said no", "runtime said no", "runtime said no"}},
      {failSilently,
       {"The person model returned no person mask", "The subject model returned no mask",
        "The subject model returned no mask", "The depth model returned nothing"}},
      {noOutputs,
       {"The person model returned no person mask", "The subject model returned no mask",
        "The subject model returned no mask", "The depth model returned nothing"}},
      {unusable,
       {"The person model returned no person mask", "The subject model returned no mask",
        "The subject model returned no mask", "Unreadable depth output"}},
      {noRunFunction,
       {"The person model returned no person mask", "The subject model returned no mask",
        "The subject model returned no mask", "The depth model returned nothing"}},
  };
  for (const auto& c : cases) {
    for (int k = 0; k < 4; ++k) {
      FakeModel fake;
      JWMaskBitmap frame = frameOf(8, 8);
      if (c.mode == oneChannel) {
        frame.channels = 1;
        frame.pixels.resize(64);
      }
      fake.ok = c.mode != failWithText && c.mode != failSilently;
      fake.failText = c.mode == failWithText ? "runtime said no" : "";
      if (c.mode == oneChannel) fake.outputs = {mapOutput("s", 2, 2, {0, 1, 0, 1})};
      if (c.mode == unusable) fake.outputs = {tensorOf("s", {4}, {0, 1, 2, 3})};
      VXAIModel model = fake.model();
      if (c.mode == noRunFunction) model.run = nullptr;
      std::string tag = "before", error;
      std::shared_ptr<JWMaskBitmap> mask;
      const std::string kind = kinds[k];
      if (kind == "people") mask = VXAIMaskPeople(frame, model, tag, error);
      if (kind == "subject") mask = VXAIMaskSubject(frame, model, tag, error);
      if (kind == "objects") mask = VXAIMaskObjects(frame, {0, 0, 1, 1}, model, tag, error);
      if (kind == "depth") mask = VXAIMaskDepth(frame, model, tag, error);
      EXPECT_FALSE(mask) << kind << " mode " << c.mode;
      EXPECT_EQ(error, c.expected[k]) << kind << " mode " << c.mode;
      EXPECT_EQ(tag, "before") << kind;
    }
  }
}

TEST(MaskTensor, ImageSizeChecksTheDataIn64Bits) {
  const struct {
    std::vector<int64_t> shape;
    size_t values;
    bool ok;
    int32_t h, w;
  } cases[] = {
      {{1, 1, 3, 4}, 12, true, 3, 4},
      {{3, 4}, 20, true, 3, 4},
      {{1, 1, 3, 4}, 11, false, 0, 0},
      {{12}, 12, false, 0, 0},
      {{1, 0, 4}, 12, false, 0, 0},
      {{1, -3, 4}, 12, false, 0, 0},
      // 65536 × 65536 wraps to 0 in 32 bits: the 16 values must not pass as that image.
      {{1, 1, 65536, 65536}, 16, false, 0, 0},
      {{1, 1, 65536, 65537}, 16, false, 0, 0},
      // The low 32 bits of each dimension: 2^32 + 2 reads as 2.
      {{1, 1, (int64_t(1) << 32) + 2, 2}, 4, true, 2, 2},
  };
  for (const auto& c : cases) {
    VXAITensor t = tensorOf("t", c.shape, std::vector<float>(c.values, 1.0f));
    int32_t h = 0, w = 0;
    EXPECT_EQ(t.imageSize(h, w), c.ok) << c.shape.size() << " dims, " << c.values << " values";
    if (c.ok) {
      EXPECT_EQ(h, c.h);
      EXPECT_EQ(w, c.w);
    }
  }
  // A mask function given such an output fails instead of reading past it.
  FakeModel fake;
  fake.outputs = {tensorOf("s", {1, 1, 65536, 65536}, std::vector<float>(16, 1.0f))};
  std::string tag, error;
  EXPECT_FALSE(VXAIMaskSubject(frameOf(4, 4), fake.model(), tag, error));
  EXPECT_EQ(error, "The subject model returned no mask");
}

} // namespace
