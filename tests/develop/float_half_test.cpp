// SPDX-License-Identifier: GPL-3.0-or-later
// Float to half conversion: clamping, rounding of ties, subnormals, the signed form, round trips.
#include "develop/float_half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using pm::develop::floatToHalf;
using pm::develop::floatToHalfSigned;
using pm::develop::halfToFloat;

TEST(FloatHalf, TableOfValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in;
    uint16_t plain;
    uint16_t sign;
  };
  const Case cases[] = {
      {-0.1f, 0x0000, 0xAE66},
      {0.5f, 0x3800, 0x3800},
      {70000.0f, 0x7BFF, 0x7BFF},
      {65504.0f, 0x7BFF, 0x7BFF},
      {-70000.0f, 0x0000, 0xFBFF},
      {inf, 0x7BFF, 0x7BFF},
      {-inf, 0x0000, 0xFBFF},
      {nan, 0x0000, 0x0000},
      {0.0f, 0x0000, 0x0000},
      {-0.0f, 0x0000, 0x0000},
      {1.0f, 0x3C00, 0x3C00},
      // A tie on the first dropped bit rounds up (round-to-even would give 0x3C00).
      {1.0f + 0x1p-11f, 0x3C01, 0x3C01},
      {1.0f + 0x1p-12f, 0x3C00, 0x3C00},
      {-(1.0f + 0x1p-11f), 0x0000, 0xBC01},
      // Rounding up carries into the exponent.
      {2.0f - 0x1p-12f, 0x4000, 0x4000},
      // Subnormals: the smallest, below it, a tie between two subnormals, the largest to normal.
      {0x1p-24f, 0x0001, 0x0001},
      {0x1.8p-25f, 0x0001, 0x0001},
      {0x1p-25f, 0x0001, 0x0001},
      {0x1.fffffep-26f, 0x0000, 0x0000},
      {-0x1p-25f, 0x0000, 0x8001},
      {0x1.8p-24f, 0x0002, 0x0002},
      {0x1p-14f, 0x0400, 0x0400},
      {0x1p-14f - 0x1p-26f, 0x0400, 0x0400},
      {64.0f, 0x5400, 0x5400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.in);
    EXPECT_EQ(floatToHalf(c.in), c.plain);
    EXPECT_EQ(floatToHalfSigned(c.in), c.sign);
  }
}

TEST(FloatHalf, EveryFiniteHalfRoundTrips) {
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const uint16_t bits = uint16_t(h);
    if ((bits & 0x7C00u) == 0x7C00u || bits == 0x8000u) continue; // infinities, NaN, -0
    const float f = halfToFloat(bits);
    ASSERT_EQ(floatToHalfSigned(f), bits) << std::hex << h;
    if (f > 0) {
      ASSERT_EQ(floatToHalf(f), bits) << std::hex << h;
    }
  }
  EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
  EXPECT_EQ(halfToFloat(0x3C00), 1.0f);
  EXPECT_EQ(halfToFloat(0x0001), 0x1p-24f);
  EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
}

TEST(FloatHalf, NearestAgainstDoubleReference) {
  // Every float input lands on the nearest half (ties up in magnitude), checked in double.
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    const float v = std::ldexp(float(state >> 8) / float(1 << 24), int(state % 40) - 26);
    const uint16_t h = floatToHalf(v);
    const double got = halfToFloat(h);
    const double up = halfToFloat(uint16_t(h + 1));
    const double down = h > 0 ? halfToFloat(uint16_t(h - 1)) : 0.0;
    if (v < 0x1p-25f) {
      ASSERT_EQ(h, 0);
      continue;
    }
    if (v > 65504.0f) {
      ASSERT_EQ(h, 0x7BFF);
      continue;
    }
    const double err = std::fabs(double(v) - got);
    ASSERT_LE(err, std::fabs(double(v) - down)) << v;
    // A value exactly between two halves must have gone to the upper one.
    if (got < double(v)) {
      ASSERT_LT(err, std::fabs(double(v) - up)) << v;
    } else {
      ASSERT_LE(err, std::fabs(double(v) - up)) << v;
    }
  }
}

} // namespace
