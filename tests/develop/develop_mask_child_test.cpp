// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the placeholder image, the develop's mask child with its image-space uniforms, and the
// dithered 8-bit conversion (its vector rows against the scalar ones: dither_rows_numeric_test.cpp).
#include "develop/develop_mask_child.h"

#include "develop/blue_noise.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_effect_inputs.h"
#include "develop/float_half.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace pm::develop::develop_mask_child_test {

// All four channels get the value, alpha included, so a mask of 0.5 is also half transparent.
RasterRef greyHalf(int w, int h, float v) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4, floatToHalf(v));
  return Raster::makeHalf(w, h, std::move(px));
}

TEST(DevelopPlaceholder, OneOpaqueBlackPixelShared) {
  const RasterRef a = JWPlaceholderImage();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width(), 1);
  EXPECT_EQ(a->height(), 1);
  ASSERT_TRUE(a->isHalf());
  EXPECT_EQ(std::vector<uint16_t>(a->halfPixels().begin(), a->halfPixels().end()),
            (std::vector<uint16_t>{0, 0, 0, floatToHalf(1.0f)}));
  // The tests below recognise a missing mask by comparing the child's image with this function's
  // result, so repeated calls have to return equal references.
  EXPECT_EQ(JWPlaceholderImage(), a);
}

// A single channel read is the first channel of the whole read, bit for bit, under every tiling,
// sampling and raster format, inside, on and beyond the edges.
TEST(DevelopChild, TheFirstChannelAloneEqualsTheFirstOfTheWholeRead) {
  constexpr int kW = 5, kH = 3;
  std::vector<uint16_t> halves;
  std::vector<float> floats, greys;
  for (int i = 0; i < kW * kH; ++i) {
    // Runs from -1.1 to 4.08, so both signs occur. In the four-channel rasters each channel is
    // offset by its index, so reading the wrong channel gives a wrong number instead of passing
    // unnoticed.
    const float v = 0.37f * float(i) - 1.1f;
    greys.push_back(v);
    for (int c = 0; c < 4; ++c) {
      floats.push_back(v + float(c));
      halves.push_back(floatToHalf(v + float(c)));
    }
  }
  const RasterRef rasters[] = {Raster::makeHalf(kW, kH, halves),
                               Raster::makeFloat(RasterFormat::kRGBAFloat, kW, kH, floats),
                               Raster::makeFloat(RasterFormat::kGrayFloat, kW, kH, greys)};
  // These are coordinates before the child's matrix, which turns x into 1.5x - 0.25. So 0.5 stays
  // 0.5 and 2.3 becomes 3.2, while 4.9 becomes 7.1 and already lies beyond the five columns.
  const float positions[][2] = {{0.5f, 0.5f},  {2.3f, 1.7f},  {4.9f, 2.9f},
                                {-0.4f, 1.2f}, {6.2f, -3.0f}, {1e9f, 0.5f}};
  for (const RasterRef& raster : rasters)
    for (ChildTiling tiling : {ChildTiling::clamp, ChildTiling::decal})
      for (ChildSampling sampling : {ChildSampling::linear, ChildSampling::nearest}) {
        DevelopChild child;
        child.image = raster;
        child.tiling = tiling;
        child.sampling = sampling;
        child.toImage[0] = 1.5f, child.toImage[2] = -0.25f; // a scale and a shift
        for (const auto& p : positions) {
          const float whole = child.eval(p[0], p[1]).r, alone = child.evalRed(p[0], p[1]);
          // Comparing bytes also catches a difference in the sign of zero, which an ordinary float
          // comparison would accept.
          EXPECT_EQ(std::memcmp(&whole, &alone, sizeof(float)), 0)
              << int(raster->format()) << " " << int(tiling) << " " << int(sampling) << " at " << p[0] << ","
              << p[1] << ": " << whole << " and " << alone;
        }
      }
  EXPECT_EQ(DevelopChild{}.evalRed(1, 1), 0.0f);
}

TEST(DevelopMaskChild, ImageSpaceUniformsFollowTheInverseOfTheSourceMatrix) {
  // local takes source pixels to canvas as two rows of three. ix and iy are the rows of its
  // inverse, giving source x and y from a canvas position, and perCanvas is the size of a canvas
  // step measured in source pixels.
  struct Case {
    const char* what;
    float local[6];
    float ix[3], iy[3];
    float perCanvas;
  };
  // For "scaled and moved", canvas x = 2s + 10 gives s = 0.5x - 5. For the quarter turn, x = 8 -
  // 4t and y = 4s give s = 0.25y and t = 2 - 0.25x. "uneven" has scales 0.5 and 2, and perCanvas
  // is their mean, 1.25. Matrices that cannot be inverted fall back to the identity with perCanvas
  // 1. With the huge scale, perCanvas stops at 1e-4 although the inverse rows keep 1e-6.
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0}, {1, 0, 0}, {0, 1, 0}, 1},
      {"scaled and moved", {2, 0, 10, 0, 2, 20}, {0.5f, 0, -5}, {0, 0.5f, -10}, 0.5f},
      {"quarter turn at 4×", {0, -4, 8, 4, 0, 0}, {0, 0.25f, 0}, {-0.25f, 0, 2}, 0.25f},
      {"uneven", {2, 0, 0, 0, 0.5f, 0}, {0.5f, 0, 0}, {0, 2, 0}, 1.25f},
      {"singular", {0, 0, 5, 0, 0, 7}, {1, 0, 0}, {0, 1, 0}, 1},
      {"not a number", {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 1, 0}, {1, 0, 0}, {0, 1, 0}, 1},
      {"huge scale", {1e6f, 0, 0, 0, 1e6f, 0}, {1e-6f, 0, 0}, {0, 1e-6f, 0}, 1e-4f},
  };
  for (const Case& c : cases) {
    DevelopEffectBuilder builder;
    // A null mask makes the call return false, yet the uniforms are still written: the checks
    // below rely on the matrix and size being set whether or not there is a mask.
    EXPECT_FALSE(JWBindDevelopMaskChild(builder, nullptr, c.local, 40, 30)) << c.what;
    const DevelopUniforms& u = builder.inputs().u;
    EXPECT_NEAR(u.uGrainIX.r, c.ix[0], 1e-6) << c.what;
    EXPECT_NEAR(u.uGrainIX.g, c.ix[1], 1e-6) << c.what;
    EXPECT_NEAR(u.uGrainIX.b, c.ix[2], 1e-5) << c.what;
    EXPECT_NEAR(u.uGrainIY.r, c.iy[0], 1e-6) << c.what;
    EXPECT_NEAR(u.uGrainIY.g, c.iy[1], 1e-6) << c.what;
    EXPECT_NEAR(u.uGrainIY.b, c.iy[2], 1e-5) << c.what;
    EXPECT_NEAR(u.uSrcPerCanvas, c.perCanvas, 1e-7) << c.what;
    EXPECT_EQ(u.uSrcSize.x, 40.0f) << c.what;
    EXPECT_EQ(u.uSrcSize.y, 30.0f) << c.what;
    const DevelopChild& mask = builder.inputs().child(DevelopChildSlot::maskTex);
    EXPECT_EQ(mask.image, JWPlaceholderImage()) << c.what;
    // Nearest keeps the single placeholder pixel from being blended with anything around it.
    EXPECT_EQ(mask.sampling, ChildSampling::nearest) << c.what;
  }
}

TEST(DevelopMaskChild, AMaskCoversExactlyTheSourcesRectangle) {
  DevelopEffectBuilder builder;
  const float local[6] = {2, 0, 10, 0, 2, 20}; // source pixels to canvas
  const RasterRef mask = greyHalf(2, 1, 0.5f);
  EXPECT_TRUE(JWBindDevelopMaskChild(builder, mask, local, 4, 2));
  const DevelopChild& child = builder.inputs().child(DevelopChildSlot::maskTex);
  EXPECT_EQ(child.image, mask);
  // Clamp keeps the mask at full strength up to the border of the source; under decal a linear
  // read there would mix in transparent pixels.
  EXPECT_EQ(child.tiling, ChildTiling::clamp);
  EXPECT_EQ(child.sampling, ChildSampling::linear);
  // The source's corners (0, 0) and (4, 2) sit at canvas (10, 20) and (18, 24): the mask's
  // corners (0, 0) and (2, 1).
  const auto at = [&](float x, float y) {
    // The child's matrix joins two steps, canvas to source and source to mask. For x that is (x -
    // 10) / 2 * 2 / 4, so canvas 18 gives 2; for y it is (y - 20) / 2 * 1 / 2, so canvas 24 gives
    // 1.
    return std::pair<float, float>{child.toImage[0] * x + child.toImage[1] * y + child.toImage[2],
                                   child.toImage[3] * x + child.toImage[4] * y + child.toImage[5]};
  };
  EXPECT_NEAR(at(10, 20).first, 0.0f, 1e-5f);
  EXPECT_NEAR(at(10, 20).second, 0.0f, 1e-5f);
  EXPECT_NEAR(at(18, 24).first, 2.0f, 1e-5f);
  EXPECT_NEAR(at(18, 24).second, 1.0f, 1e-5f);

  // No mask without a source size or a mask size; the size uniform stays at least 1 × 1.
  struct Case {
    RasterRef mask;
    int32_t w, h;
  };
  // Any one of these is enough to refuse the mask: no width, a negative height or no image. Each
  // side of the size is raised to 1 on its own, so 0 × 2 is stored as 1 × 2 and 4 × -3 as 4 × 1.
  for (const Case& c : {Case{mask, 0, 2}, Case{mask, 4, -3}, Case{nullptr, 4, 2}}) {
    DevelopEffectBuilder b;
    EXPECT_FALSE(JWBindDevelopMaskChild(b, c.mask, local, c.w, c.h));
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::maskTex).image, JWPlaceholderImage());
    EXPECT_EQ(b.inputs().u.uSrcSize.x, float(std::max(c.w, 1)));
    EXPECT_EQ(b.inputs().u.uSrcSize.y, float(std::max(c.h, 1)));
  }
}

TEST(DevelopMaskChild, TheDevelopsBindingReadsTheSourceMatrix) {
  JWInstallDevelopBinders({});
  DevelopEffectBuilder builder;
  DevelopChild src;
  src.image = greyHalf(8, 4, 0.5f);
  const float toImage[6] = {0.5f, 0, 0, 0, 0.5f, 0}; // canvas is twice the source
  std::copy(toImage, toImage + 6, src.toImage);
  // The source has to be bound before the mask, because JWSetDevelopMaskChild is given no matrix
  // and takes it from this child. That matrix already runs from canvas to source, so its 0.5
  // appears in the uniforms without being inverted.
  builder.setChild("src", src);
  EXPECT_TRUE(JWSetDevelopMaskChild(builder, greyHalf(2, 1, 0.2f), 8, 4));
  EXPECT_FLOAT_EQ(builder.inputs().u.uSrcPerCanvas, 0.5f);
  EXPECT_FLOAT_EQ(builder.inputs().u.uGrainIX.r, 0.5f);
  // Half a source pixel per canvas pixel, times a mask 2 wide over a source 8 wide: 0.5 * 2 / 8 =
  // 0.125.
  EXPECT_FLOAT_EQ(builder.inputs().child(DevelopChildSlot::maskTex).toImage[0], 0.125f);

  const float singular[6] = {0, 0, 3, 0, 0, 3};
  DevelopEffectBuilder other;
  EXPECT_FALSE(JWBindDevelopMaskChildToImage(other, nullptr, singular, 8, 4));
  // This variant takes the canvas-to-source matrix directly. A singular one is replaced as a
  // whole, so its shift of 3 is dropped too and uGrainIX.b reads 0.
  EXPECT_EQ(other.inputs().u.uSrcPerCanvas, 1.0f);
  EXPECT_EQ(other.inputs().u.uGrainIX.b, 0.0f);
}

// ---- Dithering ----

std::vector<uint16_t> filled(size_t count, float r, float g, float b) {
  std::vector<uint16_t> px(count * 4);
  for (size_t i = 0; i < count; ++i) {
    px[i * 4] = floatToHalfSigned(r);
    px[i * 4 + 1] = floatToHalfSigned(g);
    px[i * 4 + 2] = floatToHalfSigned(b);
    // An alpha other than 1, so that the 255 expected in the output can only come from the
    // conversion writing opaque alpha itself.
    px[i * 4 + 3] = floatToHalf(0.25f);
  }
  return px;
}

TEST(DevelopDither, HalfGreyDithersBetween127And128ByChannelAndPosition) {
  const size_t n = 64 * 64;
  const std::vector<uint16_t> px = filled(n, 0.5f, 0.5f, 0.5f);
  // Prefilled with 7, a value no correct output has here, so a byte left unwritten is noticed.
  std::vector<uint8_t> out(n * 4, 7);
  JWDitherF16ToRGBA8(px.data(), n, out.data(), 64);
  int high[3] = {0, 0, 0};
  int channelsDiffer = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      // 0.5 * 255 = 127.5, and the byte is the floor of that plus a threshold from 0 up to 1:
      // thresholds below 0.5 give 127, the rest 128.
      ASSERT_TRUE(out[i * 4 + c] == 127 || out[i * 4 + c] == 128);
      high[c] += out[i * 4 + c] == 128;
    }
    EXPECT_EQ(out[i * 4 + 3], 255);
    channelsDiffer += out[i * 4] != out[i * 4 + 1];
  }
  // Each threshold appears once in the tile: exactly half the red bytes round up.
  EXPECT_EQ(high[0], 2048);
  // Green and blue use the same table shifted by a fraction and wrapped round, so the split at one
  // half need not be exact and a small tolerance is allowed.
  EXPECT_NEAR(high[1], 2048, 64);
  EXPECT_NEAR(high[2], 2048, 64);
  EXPECT_GT(channelsDiffer, 0);

  std::vector<uint8_t> plain(n * 4, 7);
  // A width of 0 switches dithering off: the value is rounded instead, 127.5 to 128, at every
  // position.
  JWDitherF16ToRGBA8(px.data(), n, plain.data(), 0);
  for (size_t i = 0; i < n * 4; ++i) ASSERT_EQ(plain[i], (i % 4 == 3) ? 255 : 128);
}

TEST(DevelopDither, FollowsTheThresholdTableAndKeepsTheMean) {
  // A width of 70 wraps x into the 64-wide table, rows step y, and the last row is partial (more
  // than one band of rows, so the bands run in parallel).
  const int32_t width = 70;
  const size_t n = size_t(width) * 130 + 5;
  std::vector<uint16_t> px(n * 4);
  // Steps through the hundredths from 0 to 1 with an offset per channel, so neighbouring pixels
  // and the channels of one pixel hold different values.
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < 4; ++c) px[i * 4 + c] = floatToHalf(float((i * 7 + c * 13) % 101) / 100.0f);
  std::vector<uint8_t> out(n * 4);
  JWDitherF16ToRGBA8(px.data(), n, out.data(), width);
  const BlueNoiseTable& table = JWBlueNoise64();
  for (size_t i = 0; i < n; ++i) {
    const size_t x = i % size_t(width), y = i / size_t(width);
    for (size_t c = 0; c < 3; ++c) {
      // Each channel shifts the table value by a multiple of 0.618034 and keeps the fraction: a
      // threshold of 0.9 becomes 1.518 for green and so 0.518. Row and column both wrap at 64, so
      // row 64 uses table row 0 again.
      const double shifted = 0.618034 * double(c) + double(table[(y % 64) * 64 + x % 64]);
      const double t = shifted - std::floor(shifted);
      const double want = std::floor(t + 255.0 * double(halfToFloat(px[i * 4 + c])));
      // The expected value is worked out in double, so near a whole number it can land on the
      // other side from the conversion's result; one step of difference is accepted. The minimum
      // keeps a full 1.0 at 255.
      ASSERT_NEAR(double(out[i * 4 + c]), std::min(want, 255.0), 1.0 + 1e-9) << i << " " << c;
    }
  }
  // Over one tile the dither keeps the mean of a flat value within a 4096th.
  const size_t tile = 64 * 64;
  const std::vector<uint16_t> flat = filled(tile, 0.3f, 0.3f, 0.3f);
  std::vector<uint8_t> bytes(tile * 4);
  JWDitherF16ToRGBA8(flat.data(), tile, bytes.data(), 64);
  double sum = 0;
  // Red has no shift, so it meets every threshold of the tile once. The number of bytes rounded up
  // then matches the fraction of the value to within one pixel in 4096.
  for (size_t i = 0; i < tile; ++i) sum += bytes[i * 4];
  EXPECT_NEAR(sum / double(tile), 255.0 * double(halfToFloat(floatToHalf(0.3f))), 1.0 / 4096 + 1e-9);
}

TEST(DevelopDither, OutOfRangeAndNotANumberClampWithoutFault) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    // The input is given as raw half bits so that NaNs and infinities can be written directly. The
    // two bytes are the colour results expected with dithering and with plain rounding.
    uint16_t half;
    uint8_t dithered, plain;
  };
  const Case cases[] = {
      {0x7E00, 0, 0},               // NaN counts as 0
      {0xFE00, 0, 0},               // negative NaN
      {floatToHalf(inf), 255, 255}, // +infinity
      {0xFC00, 0, 0},               // −infinity
      {floatToHalfSigned(-1.0f), 0, 0},
      {floatToHalf(0.0f), 0, 0},
      {floatToHalf(1.0f), 255, 255},
      {floatToHalf(7.0f), 255, 255},
  };
  for (const Case& c : cases) {
    // Alpha carries the same odd value as the colours, which shows that the output alpha is 255
    // whatever the input holds, even NaN.
    std::vector<uint16_t> px(16 * 4, c.half);
    std::vector<uint8_t> out(16 * 4, 9);
    JWDitherF16ToRGBA8(px.data(), 16, out.data(), 4);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], i % 4 == 3 ? 255 : c.dithered) << std::hex << c.half;
    // A negative width behaves like 0 and selects plain rounding.
    JWDitherF16ToRGBA8(px.data(), 16, out.data(), -2);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], i % 4 == 3 ? 255 : c.plain) << std::hex << c.half;
  }
  // Nothing happens without pixels, a buffer or a count.
  std::vector<uint16_t> px = filled(4, 0.5f, 0.5f, 0.5f);
  // The filler 9 has to survive all three calls, which shows that each one returns without
  // writing.
  std::vector<uint8_t> out(16, 9);
  JWDitherF16ToRGBA8(nullptr, 4, out.data(), 2);
  JWDitherF16ToRGBA8(px.data(), 0, out.data(), 2);
  JWDitherF16ToRGBA8(px.data(), 4, nullptr, 2);
  EXPECT_EQ(out, std::vector<uint8_t>(16, 9));
}

} // namespace pm::develop::develop_mask_child_test
