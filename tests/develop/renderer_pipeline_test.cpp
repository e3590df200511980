// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer's order of steps on a real file: a DNG from mkrawfixture with an ordinary edit, a
// crop, a 3° straighten, a keystone and a radial local mask renders as the decode, fit, warp,
// straighten, mask frame, crop and CPU develop do when called one after another by hand.
#include "develop/adjust_values_from_args.h"
#include "develop/develop_cpu_twin.h"
#include "develop/float_half.h"
#include "develop/image_geometry.h"
#include "develop/image_utilities.h"
#include "develop/raster_mask_regeneration.h"
#include "develop/render_source.h"
#include "develop/renderer.h"
#include "tests/develop/mask_test_records.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace renderer_pipeline_test {

using namespace pm::develop;

constexpr const char* kMasks = R"([{"c":[{"t":"radial"}]}])";

// An ordinary edit in slider units (slot, value).
constexpr std::pair<int, float> kEdit[] = {
    {0, 0.35f}, {3, 15},  {25, -40}, {4, 30}, {26, 10}, {27, -10},
    {5, 10},    {29, 20}, {12, 40},  {13, 1}, {14, 25}, {60, 25},
};

// One step of binary16 at the larger of the two magnitudes (the smallest normal step near 0).
float halfStep(float a, float b) {
  const float m = std::max({std::fabs(a), std::fabs(b), 6.1035156e-05f});
  return std::ldexp(1.0f, std::ilogb(m) - 10);
}

TEST(RendererPipeline, EqualsTheStepsComposedByHand) {
  const std::string dir = pm::test::makeTempDir("pipeline");
  const std::string dng = dir + "/edit.dng";
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "240x160", "--black",
                           "256", "--fill", "2000,3800,2600", "--noise", "60", "--neutral", "0.55,1,0.75",
                           "--patch", "40,30,60,50,12000", "--patch", "150,90,50,40,600"}),
            0);
  mask_test_records::FakeMaskModel masks;
  masks.add(kMasks, {mask_test_records::layerOf(
                        {mask_test_records::radialComponent(0.5f, 0.5f, 0.3f, 0.25f, 40)}, 100, 1.0f)});
  masks.install();

  JWRawDevelopArgs args = JWChainArgs(ns::Dict());
  for (const auto& [slot, value] : kEdit) args.slots[size_t(slot)] = value;
  args.toneCurve = {0, 0, 0.25f, 0.21f, 0.75f, 0.79f, 1, 1};
  args.cropLeft = 0.08f, args.cropTop = 0.1f, args.cropRight = 0.9f, args.cropBottom = 0.95f;
  args.straighten = 3;
  args.transformVertical = 25;
  args.masksJson = kMasks;
  args.device = kDeviceCPU;
  constexpr int64_t kMaxSide = 200;

  std::vector<uint8_t> bytes;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(JWRawDevelopRenderEncodedF16WithArgs(dng, args, "", ns::Dict(), nullptr, kMaxSide, bytes, width,
                                                   height));

  // By hand, in the renderer's order.
  JWAdjustValues values;
  JWAdjustValuesFromArgs(values, args);
  values.sourcePath = dng;
  float longSide = 0;
  RasterRef image = JWRawDevelopSourceImage(dng, args, nullptr, kMaxSide, &longSide);
  ASSERT_TRUE(image);
  image = JWImageFittingSide(image, int32_t(kMaxSide));
  ASSERT_GT(longSide, 0);
  values.sharpenScale = std::clamp(float(std::max(image->width(), image->height())) / longSide, 0.01f, 1.0f);
  JWTransformSettings transform;
  transform.transformVertical = args.transformVertical;
  image = JWTransformWarp(image, transform);
  image = JWStraightenImage(image, args.straighten);
  values.maskFrame = {args.cropLeft, args.cropTop, args.cropRight, args.cropBottom};
  values.maskFrameAspect = float(image->width()) / float(image->height());
  JWRegenerateRasterMasks(values.masksJson, image, dng);
  image = JWImageCroppedNormalized(image, args.cropLeft, args.cropTop, args.cropRight, args.cropBottom);
  JWAdjustValues developValues = values;
  developValues.nodeInput = image;
  std::vector<uint16_t> expected;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(JWDevelopToF16CPU(image, developValues, args.preserveHighlights != 0, expected, &w, &h));

  ASSERT_EQ(width, w);
  ASSERT_EQ(height, h);
  ASSERT_EQ(bytes.size(), expected.size() * 2);
  size_t off = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    uint16_t got;
    std::memcpy(&got, bytes.data() + i * 2, 2);
    const float a = halfToFloat(got), b = halfToFloat(expected[i]);
    if (std::fabs(a - b) > halfStep(a, b)) ++off;
  }
  EXPECT_EQ(off, 0u);

  // The mask shows: its centre is a stop brighter than without it, its corners are not.
  JWRawDevelopArgs unmasked = args;
  unmasked.masksJson.clear();
  std::vector<uint8_t> plain;
  int32_t pw = 0, ph = 0;
  ASSERT_TRUE(
      JWRawDevelopRenderEncodedF16WithArgs(dng, unmasked, "", ns::Dict(), nullptr, kMaxSide, plain, pw, ph));
  ASSERT_EQ(pw, width);
  auto green = [&](const std::vector<uint8_t>& px, int32_t x, int32_t y) {
    uint16_t v;
    std::memcpy(&v, px.data() + ((size_t(y) * size_t(width) + size_t(x)) * 4 + 1) * 2, 2);
    return halfToFloat(v);
  };
  EXPECT_GT(green(bytes, width / 2, height / 2), green(plain, width / 2, height / 2) + 0.05f);
  EXPECT_NEAR(green(bytes, 2, 2), green(plain, 2, 2), 0.01f);
}

} // namespace renderer_pipeline_test
