// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing half buffers of a vector kernel with its scalar reference where the two take their
// powers from different libraries: equal, or one step apart, with at most a few in a hundred apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace half_compare {

inline bool isNaN(uint16_t h) {
  return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
}

// Halves at most one step apart (NaN matching NaN); fills the count of unequal halves.
inline ::testing::AssertionResult withinOneStep(const std::vector<uint16_t>& got,
                                                const std::vector<uint16_t>& want, size_t& unequal) {
  unequal = 0;
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i] || (isNaN(got[i]) && isNaN(want[i]))) continue;
    ++unequal;
    // Same sign and neighbouring magnitudes; zero and the smallest subnormal of either sign count too.
    const int a = got[i] & 0x7FFF, b = want[i] & 0x7FFF;
    const bool sameSign = (got[i] & 0x8000) == (want[i] & 0x8000) || (a <= 1 && b <= 1);
    if (!sameSign || std::abs(a - b) > 1)
      return ::testing::AssertionFailure() << "value " << i << ": " << got[i] << " against " << want[i];
  }
  return ::testing::AssertionSuccess();
}

} // namespace half_compare
