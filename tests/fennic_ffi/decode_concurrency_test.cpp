// SPDX-License-Identifier: GPL-3.0-or-later
// Several decodes, previews and mosaics running at once on different threads give the same
// results as one at a time (the library keeps no shared state beyond LibRaw's own tables).
#include "fennic_ffi/helper_client.h"
#include "tests/fennic_ffi/fixture_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <latch>
#include <set>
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

// The inode of the file mapped at `address` (a raster's memfd), 0 when none is.
unsigned long mappedInode(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    uintptr_t from = 0, to = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %lu", &from, &to, &inode) == 3 && at >= from && at < to)
      return inode;
  }
  return 0;
}

// The pictures of `count` decodes held at once, each on a thread of its own, freed once all are
// decoded; the rasters (memfd inodes) their pixels were in.
std::vector<unsigned long> picturesHeldAtOnce(const std::string& dng, size_t count) {
  std::vector<unsigned long> pixels(count, 0);
  std::latch decoded{std::ptrdiff_t(count)};
  std::latch freed(1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      fennic_test::ImagePtr image(fennic_decode_path(dng.c_str(), 1));
      pixels[i] = image ? mappedInode(image->pixels) : 0;
      decoded.count_down();
      freed.wait();
    });
  decoded.wait();
  freed.count_down();
  for (auto& th : threads) th.join();
  return pixels;
}

TEST(FennicConcurrency, DecodesSideBySideEachFindTheRasterOfAnEarlierOne) {
  const std::string dng = fennic_test::makeDng("kept.dng", {"--size", "96x64", "--noise", "30"});
  ASSERT_FALSE(dng.empty());
  // As many at once as helpers run side by side (four at most, at least the two of any machine).
  const size_t side = std::min<size_t>(4, fennic::detail::keptRastersAtMostForTesting());
  ASSERT_GE(side, 2u);
  const std::vector<unsigned long> first = picturesHeldAtOnce(dng, side);
  ASSERT_EQ(std::count(first.begin(), first.end(), 0ul), 0);
  const std::vector<unsigned long> second = picturesHeldAtOnce(dng, side);
  ASSERT_EQ(std::count(second.begin(), second.end(), 0ul), 0);
  // Each picture of the second round is written into a raster of the first.
  const std::set<unsigned long> earlier(first.begin(), first.end());
  EXPECT_EQ(earlier.size(), side) << "pictures held at once never share a raster";
  const auto reused =
      std::count_if(second.begin(), second.end(), [&](unsigned long r) { return earlier.count(r) > 0; });
  EXPECT_EQ(size_t(reused), side);
}

} // namespace
