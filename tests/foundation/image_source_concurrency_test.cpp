// SPDX-License-Identifier: GPL-3.0-or-later
// Image sources shared between threads: cached records under concurrent reads, per-thread failure texts.
#include "foundation/compat/cg_image.h"
#include "foundation/imageio/image_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Threads ask one source for the properties and images of its pages at once; every answer is
// the page asked for, and the cache ends with one record per page.
TEST(ImageSourceConcurrency, ThreadsShareOneSource) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "convert missing";
  const std::string dir = pm::test::makeTempDir("shared");
  const std::string file = dir + "/pages.tif";
  ASSERT_EQ(0, pm::test::run({"convert", "-size", "6x4", "xc:red", "-size", "7x5", "xc:green", "-size", "8x6",
                              "xc:blue", "-depth", "8", file}));
  CFRef<const VXImageSource> source(CGImageSourceCreateWithURL(file.c_str()));
  ASSERT_TRUE(source);
  constexpr int kThreads = 6;
  constexpr int kRounds = 4;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const uint64_t page = uint64_t(t + round) % 3;
        CFRef<const __CFDictionary> p(CGImageSourceCopyPropertiesAtIndex(source.get(), page, nullptr));
        if (!p || p->dictionary.get("PixelWidth").integerValue() != int64_t(6 + page)) ++wrong;
        CFRef<const __CGImage> image(CGImageSourceCreateImageAtIndex(source.get(), page, nullptr));
        if (!image || image->width != 6 + page) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
  std::lock_guard<std::mutex> guard(source->lock);
  EXPECT_EQ(3u, source->propertiesCache.size());
}

// A failure on one thread never shows as another thread's last failure.
TEST(ImageSourceConcurrency, FailureTextsArePerThread) {
  setLastImageError("main thread text");
  std::string seenThere;
  std::thread other([&] {
    seenThere = lastImageError();
    CGImageSourceCreateWithURL(nullptr);
  });
  other.join();
  EXPECT_EQ("", seenThere);
  EXPECT_EQ("main thread text", lastImageError());
}

} // namespace
