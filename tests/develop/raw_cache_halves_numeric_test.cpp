// SPDX-License-Identifier: GPL-3.0-or-later
// The decode cache's half conversions: the rounding table on every compiled target, the vector
// kernels against the scalar references (tails and extreme values), and the chunked runs.
#include "develop/raw_cache_halves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace pm::develop;

float rawHalvesBitsToFloat(uint32_t bits) {
  float v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

struct RoundingCase {
  float in;
  bool wide;
  float out;
};

// Each case is converted alone (scalar tail), within a full vector and within a chunked run.
TEST(RawCacheHalves, RoundingTableOnEveryTarget) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::ldexp(1.0f, -25);
  const RoundingCase cases[] = {
      {-0.25f, false, 0.0f},
      {-0.25f, true, -0.25f},
      {70000.0f, false, 65504.0f},
      {70000.0f, true, 65504.0f},
      {-70000.0f, true, -65504.0f},
      {-70000.0f, false, 0.0f},
      {65504.0f, false, 65504.0f},
      {65519.0f, false, 65504.0f},
      {inf, false, 65504.0f},
      {-inf, true, -65504.0f},
      {1.0f + std::ldexp(1.0f, -11), false, 1.0f + std::ldexp(1.0f, -10)}, // a tie rounds away
      {1.0f + std::ldexp(1.0f, -12), false, 1.0f},
      {-(1.0f + std::ldexp(1.0f, -11)), true, -(1.0f + std::ldexp(1.0f, -10))},
      {tiny, false, std::ldexp(1.0f, -24)},
      {std::nextafter(tiny, 0.0f), false, 0.0f},
      {-tiny, true, -std::ldexp(1.0f, -24)},
      {3.0f * tiny, false, std::ldexp(1.0f, -23)}, // 1.5 units of 2^-24: away from zero
      {std::ldexp(1.0f, -14) - std::ldexp(1.0f, -26), false,
       std::ldexp(1.0f, -14)}, // carries into the normals
      {nan, false, 0.0f},
      {nan, true, 0.0f},
      {-nan, true, 0.0f},
      {0.0f, true, 0.0f},
      {-0.0f, true, 0.0f},
      {0.1f, false, 0.0999755859375f},
      {1e-6f, false, std::ldexp(17.0f, -24)},
  };
  for (const RoundingCase& c : cases) {
    const uint16_t scalar = JWRawCacheHalfFromFloat(c.in, c.wide);
    EXPECT_EQ(JWRawCacheFloatFromHalf(scalar), c.out) << c.in << " wide " << c.wide;
  }

  const auto names = JWRawCacheHalfTargetsForTest([&] {
    for (const RoundingCase& c : cases) {
      // The case at every position of a 70-sample run: whole vectors and the tail alike.
      std::vector<float> in(70, c.in);
      std::vector<uint16_t> out(in.size(), 0xDEAD);
      JWRawCacheHalvesFromFloatsSpan(in.data(), out.data(), in.size(), c.wide);
      std::vector<float> back(in.size());
      JWRawCacheFloatsFromHalvesSpan(out.data(), back.data(), out.size());
      for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(back[i], c.out) << c.in << " wide " << c.wide << " at " << i;
        ASSERT_EQ(std::signbit(back[i]), std::signbit(c.out)) << c.in << " at " << i;
      }
    }
  });
  EXPECT_GE(names.size(), 2u); // at least one vector target beside the portable fallback
}

// Every half value back to float, and a broad sweep of float bit patterns to half, equal the
// scalar references bit for bit on every target.
TEST(RawCacheHalves, KernelsEqualTheScalarReferences) {
  std::vector<uint16_t> allHalves(65536 + 7);
  for (size_t i = 0; i < allHalves.size(); ++i) allHalves[i] = uint16_t(i);
  std::vector<float> floats;
  std::mt19937 random(11);
  for (int i = 0; i < 200000; ++i) floats.push_back(rawHalvesBitsToFloat(uint32_t(random())));
  // Every exponent that reaches a half, with the mantissas around each rounding boundary.
  for (uint32_t e = 90; e <= 145; ++e)
    for (uint32_t m : {0u, 1u, 0xFFFu, 0x1000u, 0x1001u, 0x2FFFu, 0x3000u, 0x7FFFFFu, 0x7FE000u, 0x7FF000u})
      for (uint32_t sign : {0u, 0x80000000u}) floats.push_back(rawHalvesBitsToFloat(sign | e << 23 | m));
  floats.push_back(7.0f); // a tail

  JWRawCacheHalfTargetsForTest([&] {
    std::vector<float> back(allHalves.size());
    JWRawCacheFloatsFromHalvesSpan(allHalves.data(), back.data(), allHalves.size());
    for (size_t i = 0; i < allHalves.size(); ++i) {
      const float expected = JWRawCacheFloatFromHalf(allHalves[i]);
      if (std::isnan(expected)) {
        ASSERT_TRUE(std::isnan(back[i])) << i;
      } else {
        ASSERT_EQ(std::memcmp(&back[i], &expected, sizeof expected), 0) << "half " << i;
      }
    }
    for (bool wide : {false, true}) {
      std::vector<uint16_t> out(floats.size());
      JWRawCacheHalvesFromFloatsSpan(floats.data(), out.data(), floats.size(), wide);
      for (size_t i = 0; i < floats.size(); ++i)
        ASSERT_EQ(out[i], JWRawCacheHalfFromFloat(floats[i], wide)) << floats[i] << " wide " << wide;
    }
  });
}

TEST(RawCacheHalves, ScalarHalfToFloatIsExact) {
  EXPECT_EQ(JWRawCacheFloatFromHalf(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(JWRawCacheFloatFromHalf(0x03FF), std::ldexp(1023.0f, -24));
  EXPECT_EQ(JWRawCacheFloatFromHalf(0x0400), std::ldexp(1.0f, -14));
  EXPECT_EQ(JWRawCacheFloatFromHalf(0x3C00), 1.0f);
  EXPECT_EQ(JWRawCacheFloatFromHalf(0x7BFF), 65504.0f);
  EXPECT_EQ(JWRawCacheFloatFromHalf(0xFBFF), -65504.0f);
  EXPECT_TRUE(std::isinf(JWRawCacheFloatFromHalf(0x7C00)));
  EXPECT_TRUE(std::isnan(JWRawCacheFloatFromHalf(0x7E00)));
  EXPECT_TRUE(std::signbit(JWRawCacheFloatFromHalf(0x8000)));
  // Every finite half survives the trip back to half.
  for (uint32_t h = 0; h < 0x7C00; ++h) {
    ASSERT_EQ(JWRawCacheHalfFromFloat(JWRawCacheFloatFromHalf(uint16_t(h)), false), h) << h;
    if (h == 0) continue;
    ASSERT_EQ(JWRawCacheHalfFromFloat(-JWRawCacheFloatFromHalf(uint16_t(h)), true), h | 0x8000) << h;
  }
}

// A run over several chunks and a ragged end converts every sample, each as the reference does.
TEST(RawCacheHalves, ChunkedRunsCoverEverySample) {
  const size_t count = 2 * kRawCacheChunkSamples + 1234;
  std::vector<float> in(count);
  for (size_t i = 0; i < count; ++i) in[i] = float(int64_t(i % 5000) - 2500) * 0.37f;
  std::vector<uint16_t> halves(count, 0xFFFF);
  JWRawCacheHalvesFromFloats(in.data(), halves.data(), count, true);
  std::vector<float> back(count, -1.0f);
  JWRawCacheFloatsFromHalves(halves.data(), back.data(), count);
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(halves[i], JWRawCacheHalfFromFloat(in[i], true)) << i;
    ASSERT_EQ(back[i], JWRawCacheFloatFromHalf(halves[i])) << i;
  }
  // An empty run touches nothing.
  JWRawCacheHalvesFromFloats(in.data(), halves.data(), 0, false);
  JWRawCacheFloatsFromHalves(halves.data(), back.data(), 0);
}

} // namespace
