// SPDX-License-Identifier: GPL-3.0-or-later
// SVG files rasterised on several threads at once give the pictures of a lone render.
#include "decode/document_pages.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(DocumentPagesConcurrency, ParallelSvgRendersEqualALoneRender) {
  const std::string corpus = std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/svg_raster/";
  // Text goes through the font machinery, which is the shared state most at risk.
  const std::vector<std::string> files = {corpus + "text.svg", corpus + "gradients.svg",
                                          corpus + "filters.svg", corpus + "styled.svg"};
  std::vector<std::vector<uint8_t>> expected;
  for (const auto& file : files) {
    vxlib::imageio::Image image;
    std::string error;
    ASSERT_TRUE(pm::decode::rasterizeSvg(file, 96, image, &error)) << file << ": " << error;
    expected.push_back(image.pixels);
  }

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        const size_t which = size_t(t + round) % files.size();
        vxlib::imageio::Image image;
        if (!pm::decode::rasterizeSvg(files[which], 96, image) || image.pixels != expected[which])
          ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
