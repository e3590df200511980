// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the checked rounding to 32-bit integers.
#include "foundation/compat/number_conversion.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

struct RoundCase {
  double value;
  int32_t expected;
};

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

const RoundCase kRoundCases[] = {
    {0.0, 0},
    {-0.0, 0},
    {0.5, 0},
    {1.5, 2},
    {2.5, 2},
    {3.5, 4},
    {-0.5, 0},
    {-1.5, -2},
    {-2.5, -2},
    {2.4999999999999996, 2},
    {2.5000000000000004, 3},
    {-7.6, -8},
    {1e300, kMax},
    {-1e300, kMin},
    {std::numeric_limits<double>::infinity(), kMax},
    {-std::numeric_limits<double>::infinity(), kMin},
    {std::numeric_limits<double>::quiet_NaN(), 0},
    {2147483646.5, 2147483646},
    {2147483646.6, kMax},
    {2147483647.0, kMax},
    {2147483648.0, kMax},
    {-2147483647.5, kMin},
    {-2147483648.0, kMin},
    {-2147483649.0, kMin},
    {4.9e-324, 0},
};

TEST(NumberConversion, RoundToInt32TiesToEvenAndSaturates) {
  for (const RoundCase& c : kRoundCases) EXPECT_EQ(ns::detail::roundToInt32(c.value), c.expected) << c.value;
}

TEST(NumberConversion, RoundToInt32IgnoresTheRoundingMode) {
  // Code loaded into the process (a plug-in) may leave another rounding mode behind.
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const RoundCase& c : kRoundCases)
      EXPECT_EQ(ns::detail::roundToInt32(c.value), c.expected) << c.value;
  }
  std::fesetround(FE_TONEAREST);
}

} // namespace

namespace {

template <class Int> struct SaturateCase {
  double value;
  Int expected;
};

template <class Int> void expectSaturating(std::initializer_list<SaturateCase<Int>> cases) {
  for (const SaturateCase<Int>& c : cases)
    EXPECT_EQ(ns::detail::saturatingCast<Int>(c.value), c.expected) << c.value;
}

TEST(NumberConversion, SaturatingCastTruncatesAndClampsEveryWidth) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  expectSaturating<uint16_t>({{0.0, 0},
                              {7.9, 7},
                              {-0.9, 0},
                              {-1.0, 0},
                              {65535.0, 65535},
                              {65535.9, 65535},
                              {65536.0, 65535},
                              {1.3e9, 65535},
                              {inf, 65535},
                              {-inf, 0},
                              {nan, 0}});
  expectSaturating<int32_t>({{-7.9, -7},
                             {2147483646.9, 2147483646},
                             {2147483647.5, kMax},
                             {-2147483648.9, kMin},
                             {-1e300, kMin},
                             {nan, 0}});
  expectSaturating<uint32_t>({{4294967294.5, 4294967294u}, {4294967296.0, 4294967295u}, {-5.0, 0}});
  expectSaturating<int64_t>({{9223372036854774784.0, 9223372036854774784},
                             {9223372036854775808.0, std::numeric_limits<int64_t>::max()},
                             {-9223372036854775808.0, std::numeric_limits<int64_t>::min()},
                             {-1e19, std::numeric_limits<int64_t>::min()}});
  expectSaturating<uint64_t>({{18446744073709549568.0, 18446744073709549568u},
                              {18446744073709551616.0, std::numeric_limits<uint64_t>::max()},
                              {inf, std::numeric_limits<uint64_t>::max()}});
  expectSaturating<uint8_t>({{255.5, 255}, {256.0, 255}, {12.5, 12}});
}

} // namespace
