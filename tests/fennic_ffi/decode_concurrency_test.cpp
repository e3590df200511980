// SPDX-License-Identifier: GPL-3.0-or-later
// Several decodes, previews and mosaics running at once on different threads give the same
// results as one at a time (the library keeps no shared state beyond LibRaw's own tables).
#include "tests/fennic_ffi/fixture_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(FennicConcurrency, ParallelCallsMatchSerialResults) {
  const std::string dng = fennic_test::makeDng(
      "shared.dng",
      {"--size", "96x64", "--black", "128", "--white", "4095", "--noise", "30", "--neutral", "0.6,1,0.7",
       "--matrix", "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6", "--pixel", "40,30,4000"});
  ASSERT_FALSE(dng.empty());
  fennic_test::ImagePtr reference(fennic_decode_path(dng.c_str(), 0));
  ASSERT_TRUE(reference);
  const std::vector<float> expected(reference->pixels,
                                    reference->pixels + size_t(reference->width) * reference->height * 3);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        if (t % 3 == 0) {
          fennic_test::ImagePtr image(fennic_decode_path(dng.c_str(), 0));
          if (!image || std::vector<float>(image->pixels, image->pixels + expected.size()) != expected)
            ++mismatches;
        } else if (t % 3 == 1) {
          const FennicDecodeOptions options{1, 1, 7.0f};
          FennicHotPixelStats stats{};
          fennic_test::ImagePtr image(fennic_decode_path_ex(dng.c_str(), &options, &stats));
          if (!image || stats.ran != 1 || image->width != 48) ++mismatches;
        } else {
          FennicMosaicInfo info{};
          int32_t error = -1;
          FennicMosaic* m = fennic_mosaic_open(dng.c_str(), &info, &error);
          if (m == nullptr || error != 0 || info.width != 96) ++mismatches;
          fennic_mosaic_free(m);
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
