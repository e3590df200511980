// SPDX-License-Identifier: GPL-3.0-or-later
// Rendered-range statistics of frames large enough to be counted in bands on several threads.
#include "editor/panels/range_stats.h"

#include "range_stats_reference.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace range_stats_test;

TEST(RangeStatisticsInBands, ALargeFrameGivesTheSingleThreadedAnswer) {
  // 1000 x 1000 is sampled at step 1: a million samples, threshold 10. Highlights on rows far
  // apart land in different bands; only their sum across bands reaches the threshold, so a band
  // lost or counted twice changes the answer.
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> level(0, 1);
  struct Case {
    int highlights;
    bool counted;
  } cases[] = {{9, false}, {10, true}, {11, true}};
  for (const Case& c : cases) {
    Frame f = frame(1000, 1000);
    for (size_t i = 0; i < 1000 * 1000; ++i) f.set(i, level(rng), level(rng), level(rng));
    for (int k = 0; k < c.highlights; ++k) f.set(size_t(k) * 90 * 1000 + size_t(k) * 7, 50, 0.2f, 0.2f);
    SCOPED_TRACE(testing::Message() << c.highlights << " highlights");
    const std::array<float, 10> got = measured(f), want = reference(f);
    for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "value " << i;
    EXPECT_EQ(got[3] > 0, c.counted) << "red stops " << got[3];
  }
}

TEST(RangeStatisticsInBands, MeasurementsAtOnceOnSeveralThreadsAgree) {
  // A sampled frame (step 2) measured from four threads together, each loop sharing the pool.
  Frame f = frame(1300, 700);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> level(0, 1), bright(1, 40);
  for (size_t i = 0; i < size_t(1300 * 700); ++i)
    f.set(i, i % 53 == 0 ? bright(rng) : level(rng), level(rng), level(rng));
  const std::array<float, 10> want = reference(f);
  std::array<std::array<float, 10>, 4> got{};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      for (int run = 0; run < 3; ++run)
        pme::measureRenderRange(f.halves.data(), f.width, f.height, got[t].data());
    });
  for (std::thread& t : threads) t.join();
  for (const auto& g : got)
    for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(g[i], want[i], 1e-6) << "value " << i;
}

} // namespace
