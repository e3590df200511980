// SPDX-License-Identifier: GPL-3.0-or-later
// The blue-noise table asked for from several threads at once: one table, equal to a fresh build.
#include "develop/blue_noise.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(BlueNoiseConcurrency, SameTableFromEveryThread) {
  std::vector<const pm::develop::BlueNoiseTable*> seen(4, nullptr);
  std::vector<pm::develop::BlueNoiseTable> built(2);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &pm::develop::JWBlueNoise64(); });
  for (size_t i = 0; i < built.size(); ++i)
    threads.emplace_back([&, i] { pm::develop::JWBuildBlueNoise64(built[i]); });
  for (std::thread& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  for (const auto& b : built) EXPECT_EQ(b, *seen[0]);
}

} // namespace
