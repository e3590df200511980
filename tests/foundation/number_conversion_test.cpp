// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the checked rounding to 32-bit integers.
#include "foundation/compat/number_conversion.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

// Runs one table of doubles and expected integers through roundToInt32, first in the default
// rounding mode and then in the three others, where the answers must not change.
struct RoundCase {
  double value;
  int32_t expected;
};

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Exact halves go to the even neighbour, so 1.5 and 2.5 both give 2, while the nearest doubles
// around 2.5 go to 2 and 3. Out-of-range values stop at the limits and NaN gives 0.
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
  // The mode belongs to the thread and would otherwise affect later tests.
  std::fesetround(FE_TONEAREST);
}

} // namespace
