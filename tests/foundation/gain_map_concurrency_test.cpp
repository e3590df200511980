// SPDX-License-Identifier: GPL-3.0-or-later
// Gain-map reads from several threads at once: each call has its own descriptor and libheif context.
#include "foundation/imageio/gain_map.h"
#include "foundation/imageio/heif_api.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Takes one full read as the reference, then has several threads repeat the read and compare each
// result with it. Workers only count differences in a shared atomic, and the single check on that
// count follows the joins.
TEST(GainMapConcurrency, ParallelReadsAgree) {
  if (!pm::heif::hasHevcDecoder()) GTEST_SKIP() << "libheif or its HEVC decoder missing";
  const std::string path = pm::test::dataPath("gainmap/gainmap.heic");
  pm::heif::GainMap reference;
  std::string error;
  ASSERT_TRUE(pm::heif::readGainMap(path, 48, false, reference, &error)) << error;

  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop changes it while threads run; the other captures are
    // references to locals that outlive the joins.
    threads.emplace_back([&, t] {
      // In round 0, threads 0 and 2 read fully and 1 and 3 read headers only; each then
      // alternates, making three reads of each kind per thread.
      for (int r = 0; r < kRounds; ++r) {
        // Alternate full and header-only reads so both paths overlap.
        const bool headerOnly = (r + t) % 2 == 1;
        pm::heif::GainMap g;
        std::string why;
        // A failed read short-circuits the comparisons, so a round adds at most one mismatch.
        if (!pm::heif::readGainMap(path, 48, headerOnly, g, &why) || g.xmp != reference.xmp ||
            g.exif != reference.exif || g.auxiliaryType != reference.auxiliaryType ||
            (!headerOnly && g.image.pixels != reference.image.pixels) ||
            (headerOnly && !g.image.pixels.empty()))
          ++mismatches;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}
