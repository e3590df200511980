// SPDX-License-Identifier: GPL-3.0-or-later
// The tone strengths shared by every caller are computed once, whoever comes first.
#include "editor/negative_curves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pm::negative {
namespace {

TEST(NegativeCurvesConcurrency, FirstCallersComputeStrengthsOnce) {
  ASSERT_EQ(detail::toneStrengthComputations(), 0);
  std::atomic<bool> go{false};
  double results[2] = {};
  std::thread callers[2];
  for (int i = 0; i < 2; ++i)
    callers[i] = std::thread([&, i] {
      while (!go.load()) {
      }
      results[i] = toneCurve(i == 0 ? 0 : 11, 0.3);
    });
  go = true;
  for (auto& t : callers) t.join();
  EXPECT_EQ(detail::toneStrengthComputations(), 1);
  EXPECT_EQ(results[0], sigmoid(0.3, sigmoidStrengthForSlope(1.25)));
  EXPECT_EQ(results[1], sigmoid(0.3, sigmoidStrengthForSlope(1.6)));
  EXPECT_EQ(detail::toneStrengthComputations(), 1);
}

} // namespace
} // namespace pm::negative
