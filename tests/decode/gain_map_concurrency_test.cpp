// SPDX-License-Identifier: GPL-3.0-or-later
// Gain-map reading and expansion on several threads at once give what one thread gives.
#include "decode/gain_map_expand.h"
#include "decode/gain_map_info.h"
#include "foundation/compat/cg_color_profile.h"
#include "foundation/imageio/heif_api.h"
#include "tests/decode/gain_map_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace gain_map_concurrency_test {

namespace fx = gain_map_fixture;

TEST(GainMapConcurrencyTest, ParallelExpansionsAgree) {
  // A Display P3 base takes the colour conversion, which shares the colour library's state.
  const auto p3 = pm::cg::namedProfile("kCGColorSpaceDisplayP3");
  ASSERT_TRUE(p3);
  std::vector<std::string> paths{fx::writeTemp(
      "p3.jpg",
      fx::mpfFile(
          fx::encodeJpeg(48, 32, fx::basePixel, 6, std::string(p3->icc.begin(), p3->icc.end())),
          fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel), fx::xmpSegment(fx::hdrgmPacket({})))))};
  if (pm::heif::hasHevcDecoder()) paths.push_back(pm::test::dataPath("gainmap/gainmap.heic"));

  std::vector<vxlib::imageio::Image> expected(paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    ASSERT_TRUE(pm::decode::expandGainMap(paths[i], 0, expected[i], nullptr)) << paths[i];

  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const size_t i = size_t(t + r) % paths.size();
        pm::decode::GainMapInfo info;
        vxlib::imageio::Image out;
        if (!pm::decode::readGainMapInfo(paths[i], &info) ||
            !pm::decode::expandGainMap(paths[i], 0, out, nullptr) || out.pixels != expected[i].pixels)
          ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

} // namespace gain_map_concurrency_test
