// SPDX-License-Identifier: GPL-3.0-or-later
// Eight threads rendering two files through the source step at once: the encoded source's table
// road and counters, the one-time tables and the decoded-source cache stay consistent, every thread
// gets the same picture for the same file, and the cache ends with one entry per file.
#include "develop/encoded_source.h"
#include "develop/linear_f16.h"
#include "develop/render_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace render_source_concurrency_test {

using pm::develop::RasterRef;

TEST(RenderSourceConcurrency, EightThreadsRenderTwoFiles) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string dir = pm::test::makeTempDir("source-threads");
  // A 16-bit PNG (the table road) and an 8-bit JPEG (the CG road), both more than one band tall.
  const std::string deep = dir + "/deep.png", plain = dir + "/plain.jpg";
  std::string out;
  ASSERT_EQ(pm::test::run({"convert", "-size", "96x150", "gradient:#204060-#F0C080", "-depth", "16",
                           "-define", "png:color-type=2", deep},
                          &out),
            0)
      << out;
  ASSERT_EQ(pm::test::run({"convert", "-size", "120x90", "plasma:fractal", "-seed", "3", plain}, &out), 0)
      << out;

  pm::develop::detail::clearRenderSourceCacheForTesting();
  std::atomic<int> rawAttempts{0}, encodedDecodes{0};
  pm::develop::RenderSourceCalls calls;
  calls.rawDecodeSized = [&](const std::string&, int64_t, bool*, bool*) -> FennicImage* {
    ++rawAttempts;
    return nullptr; // neither file is a camera RAW file
  };
  calls.encodedSource = [&](const std::string& path, size_t budget, int32_t assign) {
    ++encodedDecodes;
    return pm::develop::JWRawEncodedSource(path, nullptr, nullptr, budget, assign);
  };
  pm::develop::JWInstallRenderSourceCalls(calls);

  constexpr int kThreads = 8, kRounds = 12;
  // Each render's file and picture, by thread and round.
  std::vector<std::pair<int, RasterRef>> results(size_t(kThreads) * kRounds);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      pm::develop::JWRawDevelopArgs args;
      for (int round = 0; round < kRounds; ++round) {
        const int file = (t + round) % 2;
        float side = 0;
        results[size_t(t) * kRounds + round] = {
            file, pm::develop::JWRawDevelopSourceImage(file == 0 ? deep : plain, args, nullptr, 1024, &side)};
        EXPECT_EQ(side, file == 0 ? 150.0f : 120.0f);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  pm::develop::JWInstallRenderSourceCalls({});

  for (int file = 0; file < 2; ++file) {
    RasterRef first;
    for (const auto& [which, r] : results) {
      ASSERT_TRUE(r);
      if (which != file) continue;
      if (!first) {
        first = r;
        continue;
      }
      ASSERT_EQ(r->halfPixels().size(), first->halfPixels().size());
      EXPECT_EQ(
          std::memcmp(r->halfPixels().data(), first->halfPixels().data(), first->halfPixels().size_bytes()),
          0);
    }
    ASSERT_TRUE(first) << file;
    EXPECT_EQ(first->width(), file == 0 ? 96 : 120);
  }
  // Misses decode; a thread that missed while another decoded decodes too, so at least one decode
  // per file and at most one per render; the cache keeps one entry per key.
  EXPECT_GE(encodedDecodes.load(), 2);
  EXPECT_LE(encodedDecodes.load(), kThreads * kRounds);
  EXPECT_EQ(rawAttempts.load(), encodedDecodes.load());
  EXPECT_EQ(pm::develop::JWRenderSourceCacheEntries().size(), 2u);
  EXPECT_FALSE(pm::develop::rendererLinearF16().tableRoadOff());
  EXPECT_GE(pm::develop::rendererLinearF16().tableRoadCount(), 1u);
  pm::develop::detail::clearRenderSourceCacheForTesting();
}

} // namespace render_source_concurrency_test
