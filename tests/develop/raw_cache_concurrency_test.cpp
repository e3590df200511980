// SPDX-License-Identifier: GPL-3.0-or-later
// Eight threads decode, store, load and release the same few files through the RAW decode
// cache at once: every file is written exactly once and every load gives the stored pixels.
#include "develop/raw_cache.h"

#include "develop/decoded_records.h"
#include "develop/raw_cache_halves.h"
#include "foundation/atomic_write.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pm::develop;

std::atomic<int> gRawCacheTempCreations{0};

int rawCacheCountWrites(pm::AtomicWriteStep step, std::size_t*) {
  if (step == pm::AtomicWriteStep::CreateTemp) gRawCacheTempCreations.fetch_add(1);
  return 0;
}

// A fresh C-heap record standing for a decode of file `index` (what the decoders hand over).
FennicImage* rawCacheFakeDecode(int index, int32_t width, int32_t height) {
  auto* record = static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)));
  const size_t samples = size_t(width) * height * 3;
  record->pixels = static_cast<float*>(std::malloc(samples * sizeof(float)));
  for (size_t i = 0; i < samples; ++i) record->pixels[i] = float(index + 1) * 0.125f + float(i % 7) * 0.5f;
  record->width = width;
  record->height = height;
  record->channels = 3;
  record->iso = float(100 * (index + 1));
  JWRegisterProgramRecord(record);
  return record;
}

TEST(RawCacheConcurrency, EightThreadsDecodeStoreLoadAndRelease) {
  constexpr int kFiles = 5;
  constexpr int kThreads = 8;
  constexpr int32_t kWidth = 64;
  constexpr int32_t kHeight = 48;
  const std::string folder = pm::test::makeTempDir("rawcache");
  JWRawCacheSetDirectory(folder);
  JWRawCacheSetEngineTermsSource([] {
    JWRawCacheEngineTerms terms;
    terms.hotPixelRepair = true;
    return terms;
  });
  std::vector<std::string> sources;
  for (int i = 0; i < kFiles; ++i) {
    sources.push_back(pm::test::makeTempDir("src") + "/IMG_" + std::to_string(i) + ".dng");
    ASSERT_TRUE(pm::test::writeFile(sources.back(), "file " + std::to_string(i)));
  }
  gRawCacheTempCreations = 0;
  pm::setAtomicWriteFaultHook(rawCacheCountWrites);

  std::atomic<int> wrongPixels{0};
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < kFiles; ++k) {
          const int index = (k + t) % kFiles;
          const std::string cache = JWRawCachePathFor(JWRawCacheDirectory(), sources[index], 0);
          FennicImage* record = JWRawCacheLoad(cache, 0);
          if (record) {
            hits.fetch_add(1);
          } else {
            record = rawCacheFakeDecode(index, kWidth, kHeight);
            JWRawCacheStoreAsync(cache, record, 0);
          }
          const float expected =
              JWRawCacheFloatFromHalf(JWRawCacheHalfFromFloat(float(index + 1) * 0.125f, false));
          if (JWRawCacheFloatFromHalf(JWRawCacheHalfFromFloat(record->pixels[0], false)) != expected ||
              record->iso != float(100 * (index + 1)))
            wrongPixels.fetch_add(1);
          EXPECT_TRUE(JWReleaseClassicRecord(record));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  JWRawCacheWaitForWrites();
  pm::setAtomicWriteFaultHook(nullptr);

  EXPECT_EQ(wrongPixels.load(), 0);
  EXPECT_EQ(gRawCacheTempCreations.load(), kFiles); // each file written once
  EXPECT_EQ(pm::test::namesIn(folder).size(), size_t(kFiles));
  // Every file now loads with the stored samples.
  for (int i = 0; i < kFiles; ++i) {
    FennicImage* record = JWRawCacheLoad(JWRawCachePathFor(folder, sources[i], 0), 0);
    ASSERT_NE(record, nullptr) << i;
    EXPECT_EQ(record->pixels[3 * kWidth + 1],
              JWRawCacheFloatFromHalf(JWRawCacheHalfFromFloat(
                  float(i + 1) * 0.125f + float((3 * kWidth + 1) % 7) * 0.5f, false)));
    EXPECT_TRUE(JWReleaseClassicRecord(record));
  }
  JWRawCacheSetEngineTermsSource(nullptr);
  JWRawCacheSetDirectory("");
}

} // namespace
