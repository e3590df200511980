// SPDX-License-Identifier: GPL-3.0-or-later
// The cached strips shared by render threads: equal requests get the cached strip, new values a
// new one, and racing threads never see a torn cache.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "develop/develop_strips.h"

namespace {

TEST(DevelopStripsConcurrency, CachedStripsRebuiltOnlyForNewValues) {
  std::array<float, 8> mix{};
  mix[2] = 40;
  pm::develop::JWColorGradeRecord grade{};
  grade[12] = 50, grade[4] = 30, grade[3] = 200;
  const pm::develop::RasterRef mixFirst = pm::develop::JWBWMixLUTImage(mix);
  const pm::develop::RasterRef gradeFirst = pm::develop::JWColorGradeLUTImage(&grade, 0);
  ASSERT_TRUE(mixFirst);
  ASSERT_TRUE(gradeFirst);

  constexpr int kThreads = 8, kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Half the threads ask for the cached values; the others alternate with new ones.
        if (t % 2 == 0) {
          pm::develop::RasterRef m = pm::develop::JWBWMixLUTImage(mix);
          pm::develop::RasterRef g = pm::develop::JWColorGradeLUTImage(&grade, 0);
          // A different strip for the same values must hold the same samples.
          if (!m || m->valueAt(60 * 1024 / 360, 0, 0) != mixFirst->valueAt(60 * 1024 / 360, 0, 0)) ++wrong;
          if (!g || g->valueAt(500, 0, 2) != gradeFirst->valueAt(500, 0, 2)) ++wrong;
        } else {
          std::array<float, 8> other = mix;
          other[0] = float(i % 5 + 1);
          pm::develop::RasterRef m = pm::develop::JWBWMixLUTImage(other);
          if (!m || m->valueAt(0, 0, 0) <= 0.5f) ++wrong;
          pm::develop::JWColorGradeLUTImage(&grade, float(i % 3 + 1));
        }
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);

  // Quiet again: the same values twice give the very same strip, new values a new one.
  const pm::develop::RasterRef a = pm::develop::JWBWMixLUTImage(mix);
  EXPECT_EQ(pm::develop::JWBWMixLUTImage(mix), a);
  mix[2] = 41;
  EXPECT_NE(pm::develop::JWBWMixLUTImage(mix)->uniqueId(), a->uniqueId());
  const pm::develop::RasterRef g = pm::develop::JWColorGradeLUTImage(&grade, 0);
  EXPECT_EQ(pm::develop::JWColorGradeLUTImage(&grade, 0), g);
  EXPECT_NE(pm::develop::JWColorGradeLUTImage(&grade, 5)->uniqueId(), g->uniqueId());
  grade[4] = 31;
  EXPECT_NE(pm::develop::JWColorGradeLUTImage(&grade, 5)->uniqueId(), g->uniqueId());
}

} // namespace
