// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery kernels: the shoulder, its tables and the kernels' cases against double-precision
// references, and the vector kernels against their scalar references on every compiled target.
#include "develop/delivery_kernels.h"

#include "develop/float_half.h"
#include "tests/develop/develop_simd_targets.h"
#include "tests/develop/half_compare.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace pm::develop::delivery_kernels_numeric_test {

double shoulder(double x) {
  return x < 0.85 ? x : 1.0 - std::pow(1.15 - std::min(x, 1.15), 2) * (1.0 / 0.6);
}

double encodeRef(int k, double c) {
  switch (k) {
  case 0:
    return c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  case 1:
    return std::pow(c, 256.0 / 563.0);
  case 2:
    return c < 1.0 / 512 ? 16 * c : std::pow(c, 1 / 1.8);
  case 3:
    return c < 0.018 ? 4.5 * c : 1.099 * std::pow(c, 0.45) - 0.099;
  default:
    return c;
  }
}

TEST(DeliveryKernels, ShoulderTablesFollowTheirEncodings) {
  for (int k = 0; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const float* t = JWHighlightShoulderTable(k);
    EXPECT_EQ(t, JWHighlightShoulderTable(k)); // built once
    EXPECT_NEAR(t[65536], 1.0f, 1e-6f);
    // Entry 48440 lies just above 0.85, where the shoulder starts with slope 1.
    EXPECT_NEAR(t[48440], encodeRef(k, 0.85), 2e-4);
    // Interpolated look-ups against the double reference of the encoded shoulder.
    for (double x : {0.0001, 0.002, 0.01, 0.18, 0.5, 0.8, 0.9, 1.0, 1.1, 1.149}) {
      EXPECT_NEAR(JWShoulderLookup(t, float(x)), encodeRef(k, std::min(1.0, shoulder(x))), 2e-4) << x;
    }
    // Above the shoulder's top and for values that are no numbers.
    EXPECT_EQ(JWShoulderLookup(t, 3.0f), JWShoulderLookup(t, 1.15f));
    EXPECT_EQ(JWShoulderLookup(t, 3.0f), t[65536]);
    EXPECT_EQ(JWShoulderLookup(t, std::numeric_limits<float>::quiet_NaN()), t[0]);
    EXPECT_EQ(JWShoulderLookup(t, std::numeric_limits<float>::infinity()), t[0]);
    EXPECT_EQ(JWShoulderLookup(t, -0.5f), t[0]);
  }
  EXPECT_EQ(JWHighlightShoulderTable(7), JWHighlightShoulderTable(-1)); // "unchanged" encoding
}

TEST(DeliveryKernels, OpenFXEncodeAndDecodeCases) {
  struct Case {
    float in;
    double encoded;
  };
  const Case cases[] = {{0.85f, encodeRef(0, 0.85)},
                        {1.15f, 1.0},
                        {2.0f, 1.0},
                        {-0.3f, 0.0},
                        {0.0f, 0.0},
                        {0.5f, encodeRef(0, 0.5)},
                        {1.0f, encodeRef(0, shoulder(1.0))}};
  for (const Case& c : cases) {
    uint16_t px[4] = {floatToHalfSigned(c.in), floatToHalfSigned(c.in), floatToHalfSigned(c.in), 0x1234};
    const uint16_t before = px[0];
    JWOFXEncodeF16InPlace(px, 1);
    EXPECT_NEAR(halfToFloat(px[0]), c.encoded, 1e-3) << c.in;
    EXPECT_EQ(px[3], 0x1234);
    JWOFXDecodeF16InPlace(px, 1);
    // Back to the value, up to half precision, within the shoulder's range.
    const double back = c.in > 0 ? std::min(double(halfToFloat(before)), 1.15) : 0.0;
    EXPECT_NEAR(halfToFloat(px[0]), back, 2e-3 * std::max(1.0, back)) << c.in;
  }
  uint16_t one[4] = {0x3C00, 0x7E00, 0xBC00, 0};
  JWOFXDecodeF16InPlace(one, 1);
  EXPECT_NEAR(halfToFloat(one[0]), 1.15f, 1e-3f);
  EXPECT_EQ(one[1], 0); // NaN
  EXPECT_EQ(one[2], 0); // negative
}

TEST(DeliveryKernels, HDRClipZeroesNegativesInTheGamutOnly) {
  // Rec.709 to Rec.2020 and back (BT.2087's matrix and its inverse).
  const Matrix3f m1 = {0.6274f, 0.3293f, 0.0433f, 0.0691f, 0.9195f, 0.0114f, 0.0164f, 0.0880f, 0.8956f};
  const Matrix3f m2 = {1.6605f, -0.5876f, -0.0728f, -0.1246f, 1.1329f, -0.0083f, -0.0182f, -0.1006f, 1.1187f};
  struct Case {
    float r, g, b;
  };
  const Case cases[] = {{0.2f, 0.5f, 0.1f}, {3.0f, 0.0f, -0.4f}, {-1.0f, 0.2f, 0.3f}, {0.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    uint16_t px[4] = {floatToHalfSigned(c.r), floatToHalfSigned(c.g), floatToHalfSigned(c.b), 0x3800};
    const double in[3] = {halfToFloat(px[0]), halfToFloat(px[1]), halfToFloat(px[2])};
    hdrClipRange(px, 0, 1, m1, m2);
    double wide[3];
    for (int r = 0; r < 3; ++r) {
      wide[r] = m1[size_t(r) * 3] * in[0] + m1[size_t(r) * 3 + 1] * in[1] + m1[size_t(r) * 3 + 2] * in[2];
      wide[r] = std::max(0.0, wide[r]);
    }
    for (int r = 0; r < 3; ++r) {
      const double want =
          m2[size_t(r) * 3] * wide[0] + m2[size_t(r) * 3 + 1] * wide[1] + m2[size_t(r) * 3 + 2] * wide[2];
      EXPECT_NEAR(halfToFloat(px[size_t(r)]), want, 2e-3 * std::max(1.0, std::fabs(want))) << c.r << " " << r;
    }
    EXPECT_EQ(px[3], 0x3800);
  }
  // A colour inside both gamuts comes back as it was, up to rounding.
  uint16_t inside[4] = {floatToHalf(0.3f), floatToHalf(0.4f), floatToHalf(0.2f), 0x3C00};
  hdrClipRange(inside, 0, 1, m1, m2);
  EXPECT_NEAR(halfToFloat(inside[0]), 0.3f, 1e-3f);
  EXPECT_NEAR(halfToFloat(inside[1]), 0.4f, 1e-3f);
  EXPECT_NEAR(halfToFloat(inside[2]), 0.2f, 1e-3f);
  // Past the largest half after the matrix: 65504, never infinity.
  const Matrix3f twice = {2, 0, 0, 0, 2, 0, 0, 0, 2}, id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  uint16_t big[4] = {0x7BFF, 0x7BFF, 0x3C00, 0};
  hdrClipRange(big, 0, 1, twice, id);
  EXPECT_EQ(big[0], 0x7BFF);
  EXPECT_EQ(big[2], 0x4000);
}

TEST(DeliveryKernels, SDRKernelsWriteTheTableThroughTheMatrix) {
  const float* t = JWHighlightShoulderTable(0);
  const Matrix3f id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float inf = std::numeric_limits<float>::infinity();
  // One value in all three channels per pixel (a NaN or infinity would reach every channel
  // through the matrix's zeros).
  struct Case {
    uint16_t half;
    uint16_t u16; // 0: compare with the reference below
    uint16_t asHalf;
  };
  const uint16_t e18 = uint16_t(encodeRef(0, 0.18) * 65535 + 0.5);
  const Case cases[] = {
      {floatToHalf(3.0f), 65535, 0x3C00},
      {floatToHalf(1.15f), 65535, 0x3C00},
      {0x7E00, uint16_t(t[0] * 65535.0f + 0.5f), 0},
      {floatToHalf(0.18f), e18, floatToHalf(float(encodeRef(0, 0.18)))},
      {0xBC00, 0, 0},
      {floatToHalfSigned(inf), 65535, 0x3C00},
      {0x7C00, 0, 0},
      {0xFC00, 0, 0},
  };
  for (const Case& c : cases) {
    const uint16_t src[4] = {c.half, c.half, c.half, 0x1111};
    uint16_t o16[4] = {}, oh[4] = {};
    sdrToU16Range(src, o16, 0, 1, id, t);
    sdrToHalfRange(src, oh, 0, 1, id, t);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(o16[ch], c.u16, 8) << std::hex << c.half;
      EXPECT_NEAR(halfToFloat(oh[ch]), halfToFloat(c.asHalf), 1e-3) << std::hex << c.half;
    }
    EXPECT_EQ(o16[3], 65535);
    EXPECT_EQ(oh[3], 0x3C00);
  }
  EXPECT_EQ(t[0], 0.0f);
  // A true infinity after the matrix (not a half's 65504) is entry 0.
  const Matrix3f huge = {3e38f, 3e38f, 0, 0, 1, 0, 0, 0, 1};
  const uint16_t big[4] = {0x7BFF, 0x7BFF, 0x3C00, 0};
  uint16_t o[4] = {};
  sdrToU16Range(big, o, 0, 1, huge, t);
  EXPECT_EQ(o[0], 0);
  EXPECT_EQ(o[1], 65535);
}

// Pixels of every kind: ordinary values, every class of half pattern, values past the shoulder.
std::vector<uint16_t> mixedPixels(size_t count) {
  std::vector<uint16_t> px(count * 4);
  uint32_t s = 4242;
  for (uint16_t& h : px) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    const uint32_t kind = s >> 28;
    if (kind < 10)
      h = floatToHalf(float(s & 0xFFFF) / 40000.0f);
    else if (kind < 12)
      h = floatToHalfSigned(-float(s & 0xFFF) / 4000.0f);
    else
      h = uint16_t(s >> 5);
  }
  return px;
}

TEST(DeliveryKernels, EveryTargetEqualsTheScalarKernels) {
  const size_t count = 1000 + 13; // vectors and a tail on every target
  const std::vector<uint16_t> px = mixedPixels(count);
  const Matrix3f m = {1.2249f, -0.2247f, 0.0f, -0.0420f, 1.0419f, 0.0f, -0.0197f, -0.0786f, 1.0979f};
  const Matrix3f back = {0.8225f, 0.1774f, 0.0f, 0.0332f, 0.9669f, 0.0f, 0.0171f, 0.0724f, 0.9108f};
  for (int k = 0; k < 4; ++k) {
    const float* table = JWHighlightShoulderTable(k);
    std::vector<uint16_t> ref16(count * 4), refHalf(count * 4), refClip = px;
    std::vector<uint8_t> refBytes(count * 4);
    delivery_scalar::sdrToU16(px.data(), ref16.data(), 0, count, m, table);
    delivery_scalar::sdrToBytes(px.data(), refBytes.data(), 0, count, m, table);
    delivery_scalar::sdrToHalf(px.data(), refHalf.data(), 0, count, m, table);
    delivery_scalar::hdrClip(refClip.data(), 0, count, m, back);
    const int targets = develop_simd::forEachTarget([&](int64_t target) {
      // Ranges that start and end off the vector grid.
      for (size_t first : {size_t(0), size_t(3)}) {
        std::vector<uint16_t> o16(count * 4, 7), oHalf(count * 4, 7), clip = px, clipInto(count * 4, 7);
        std::vector<uint8_t> oBytes(count * 4, 7);
        sdrToU16Range(px.data(), o16.data(), first, count, m, table);
        sdrToBytesRange(px.data(), oBytes.data(), first, count, m, table);
        EXPECT_TRUE(std::equal(oBytes.begin() + first * 4, oBytes.end(), refBytes.begin() + first * 4))
            << hwy::TargetName(target) << " k " << k;
        EXPECT_TRUE(
            std::all_of(oBytes.begin(), oBytes.begin() + first * 4, [](uint8_t b) { return b == 7; }));
        sdrToHalfRange(px.data(), oHalf.data(), first, count, m, table);
        hdrClipRange(clip.data(), first, count, m, back);
        // From a source into another buffer: the same pixels, alpha copied, nothing before `first`.
        hdrClipRange(px.data(), clipInto.data(), first, count, m, back);
        EXPECT_TRUE(std::equal(clipInto.begin() + first * 4, clipInto.end(), refClip.begin() + first * 4))
            << hwy::TargetName(target);
        EXPECT_TRUE(
            std::all_of(clipInto.begin(), clipInto.begin() + first * 4, [](uint16_t h) { return h == 7; }));
        EXPECT_TRUE(std::equal(o16.begin() + first * 4, o16.end(), ref16.begin() + first * 4))
            << hwy::TargetName(target) << " k " << k;
        EXPECT_TRUE(std::equal(oHalf.begin() + first * 4, oHalf.end(), refHalf.begin() + first * 4))
            << hwy::TargetName(target) << " k " << k;
        EXPECT_TRUE(std::equal(clip.begin() + first * 4, clip.end(), refClip.begin() + first * 4))
            << hwy::TargetName(target);
        EXPECT_TRUE(std::equal(clip.begin(), clip.begin() + first * 4, px.begin()));
        EXPECT_EQ(o16[0], first == 0 ? ref16[0] : 7);
      }
    });
    EXPECT_GE(targets, 2);
    // The frame's bytes are those of the 16-bit delivery's integers, the filler 255.
    for (size_t i = 0; i < count; ++i) {
      for (size_t c = 0; c < 3; ++c)
        ASSERT_EQ(int(refBytes[i * 4 + c]), int(std::lround(double(ref16[i * 4 + c]) * 255.0 / 65535.0)))
            << "pixel " << i << " k " << k;
      ASSERT_EQ(refBytes[i * 4 + 3], 255);
    }
  }
}

// Every half value (NaN, infinities, negatives, subnormals, above 1) in each colour channel,
// with a tail off the vector grid: every target writes what the scalar form writes, and the
// scalar form is the rounded 65535ths of the clamped value.
TEST(DeliveryKernels, Unit16OnEveryTargetEqualsTheScalarForm) {
  const size_t count = 65536 + 5;
  std::vector<uint16_t> px(count * 4);
  for (size_t i = 0; i < count; ++i) {
    px[i * 4 + 0] = uint16_t(i), px[i * 4 + 1] = uint16_t(i * 7 + 3), px[i * 4 + 2] = uint16_t(65535 - i);
    px[i * 4 + 3] = uint16_t(i * 13);
  }
  std::vector<uint16_t> ref(count * 4);
  delivery_scalar::unit16(px.data(), ref.data(), 0, count);
  for (uint32_t bits : {0x0000u, 0x8001u, 0x3800u, 0x3C00u, 0x3C01u, 0x7C00u, 0x7E00u, 0xFC00u, 0x0001u}) {
    const float v = pm::develop::halfToFloat(uint16_t(bits));
    const float unit = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    EXPECT_EQ(ref[size_t(bits) * 4], uint16_t(std::lround(double(unit) * 65535.0))) << std::hex << bits;
  }
  EXPECT_EQ(ref[3], 65535);
  const int targets = develop_simd::forEachTarget([&](int64_t target) {
    for (size_t first : {size_t(0), size_t(3)}) {
      std::vector<uint16_t> out(count * 4, 7);
      unit16Range(px.data(), out.data(), first, count);
      EXPECT_TRUE(std::equal(out.begin() + first * 4, out.end(), ref.begin() + first * 4))
          << hwy::TargetName(target);
      EXPECT_TRUE(std::all_of(out.begin(), out.begin() + first * 4, [](uint16_t h) { return h == 7; }));
    }
  });
  EXPECT_GE(targets, 2);
}

// Every half value to its byte on every target, with a tail off the vector grid: the rounded
// 255ths of the value clamped to 0..1, NaN 0.
TEST(DeliveryKernels, UnitBytesOnEveryTargetAreTheRoundedClampedValues) {
  const size_t count = 65536 + 7;
  std::vector<uint16_t> halves(count);
  for (size_t i = 0; i < count; ++i) halves[i] = uint16_t(i * 40503u);
  std::vector<uint8_t> want(count);
  for (size_t i = 0; i < count; ++i) {
    const float v = pm::develop::halfToFloat(halves[i]);
    want[i] = uint8_t(std::isnan(v) ? 0 : std::lround(double(std::clamp(v, 0.0f, 1.0f)) * 255.0));
  }
  const int targets = develop_simd::forEachTarget([&](int64_t target) {
    std::vector<uint8_t> out(count, 7);
    unitBytes(halves.data(), out.data(), count);
    for (size_t i = 0; i < count; ++i)
      ASSERT_EQ(int(out[i]), int(want[i])) << hwy::TargetName(target) << " half 0x" << std::hex << halves[i];
  });
  EXPECT_GE(targets, 2);
}

TEST(DeliveryKernels, EveryTargetKeepsToTheScalarOpenFXKernels) {
  const size_t count = 3000 + 5;
  std::vector<uint16_t> px = mixedPixels(count);
  // Finite values only: the powers' libraries differ on what an infinity becomes inside.
  for (uint16_t& h : px)
    if ((h & 0x7C00) == 0x7C00) h = floatToHalf(1.3f);
  for (bool decode : {false, true}) {
    std::vector<uint16_t> ref = px;
    if (decode)
      delivery_scalar::ofxDecode(ref.data(), 0, count);
    else
      delivery_scalar::ofxEncode(ref.data(), 0, count);
    const int targets = develop_simd::forEachTarget([&](int64_t target) {
      std::vector<uint16_t> out = px;
      if (decode)
        ofxDecodeRange(out.data(), 0, count);
      else
        ofxEncodeRange(out.data(), 0, count);
      size_t unequal = 0;
      EXPECT_TRUE(half_compare::withinOneStep(out, ref, unequal)) << hwy::TargetName(target) << " " << decode;
      EXPECT_LE(unequal, out.size() / 50) << hwy::TargetName(target);
    });
    EXPECT_GE(targets, 2);
  }
}

TEST(DeliveryKernels, ChunksCoverTheRangeOnce) {
  for (size_t count : {size_t(0), size_t(1), size_t(64), size_t(65), size_t(1000)}) {
    std::vector<int> hits(count, 0);
    runChunks(count, 64, [&](size_t a, size_t b) {
      EXPECT_LE(b - a, 64u);
      for (size_t i = a; i < b; ++i) ++hits[i];
    });
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), std::ptrdiff_t(count));
  }
}

} // namespace pm::develop::delivery_kernels_numeric_test
