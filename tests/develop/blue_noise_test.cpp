// SPDX-License-Identifier: GPL-3.0-or-later
// The blue-noise table: every level once, the same table every time, low ranks spread out.
#include "develop/blue_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using pm::develop::BlueNoiseTable;
using pm::develop::JWBlueNoise64;
using pm::develop::JWBuildBlueNoise64;

TEST(BlueNoise, EachLevelOnceAndLowRanksSpread) {
  const BlueNoiseTable& t = JWBlueNoise64();
  std::vector<int> seen(4096, 0);
  for (float v : t) {
    const double rank = double(v) * 4096.0 - 0.5;
    const int k = int(std::lround(rank));
    ASSERT_NEAR(rank, k, 1e-3);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 4096);
    ++seen[size_t(k)];
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 4096);
  // The cells of the lowest 10 % of ranks never touch each other (no two within one cell,
  // diagonals included, on the torus) — white noise of that density would clump.
  std::vector<int> low;
  for (int i = 0; i < 4096; ++i)
    if (t[size_t(i)] < 409.0f / 4096.0f) low.push_back(i);
  ASSERT_EQ(low.size(), 409u);
  int closest = 1 << 30;
  for (size_t i = 0; i < low.size(); ++i)
    for (size_t j = i + 1; j < low.size(); ++j) {
      int dx = std::abs(low[i] % 64 - low[j] % 64), dy = std::abs(low[i] / 64 - low[j] / 64);
      dx = std::min(dx, 64 - dx);
      dy = std::min(dy, 64 - dy);
      closest = std::min(closest, dx * dx + dy * dy);
    }
  EXPECT_GE(closest, 4);
}

TEST(BlueNoise, SameTableInEveryBuild) {
  BlueNoiseTable again{};
  JWBuildBlueNoise64(again);
  EXPECT_EQ(again, JWBlueNoise64());
}

} // namespace
