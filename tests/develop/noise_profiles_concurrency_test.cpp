// SPDX-License-Identifier: GPL-3.0-or-later
// The noise-profile cache and the registry used from several threads at once.
#include "develop/decoded_records.h"
#include "develop/float_half.h"
#include "develop/noise_profiles.h"
#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

namespace {

// Runs six threads that measure three shared pictures through the cache while each also registers,
// converts and releases its own decode records. All recordings go to one profile file, so cache,
// registry and file writing are contended together. The scheduler is installed before the threads
// start and removed after they join, and only then is the file checked.
pm::develop::RasterRef noiseConcurrencyPicture(uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0.4f, 0.01f);
  std::vector<uint16_t> pixels(64 * 64 * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = i % 4 == 3 ? uint16_t(0x3C00) : pm::develop::floatToHalf(gauss(random));
  return pm::develop::Raster::makeHalf(64, 64, std::move(pixels));
}

TEST(NoiseProfilesConcurrency, CacheAndRecordingFromManyThreads) {
  const std::string folder = pm::test::makeTempDir("profiles");
  pm::develop::JWNoiseProfileSetFolder(folder);
  std::atomic<int> recorded{0};
  // Jobs run on the thread that hands them off, so once all threads have joined, no recording is
  // pending and the count is final.
  pm::develop::JWInstallNoiseRecordScheduler([&](std::function<void()> job) {
    job();
    ++recorded;
  });
  const pm::develop::RasterRef shared[3] = {noiseConcurrencyPicture(1), noiseConcurrencyPicture(2),
                                            noiseConcurrencyPicture(3)};
  std::vector<float> pixels(32 * 32 * 3, 0.3f);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        const pm::develop::JWNoiseProfile p =
            pm::develop::JWNoiseProfileFor(shared[(t + i) % 3], nullptr, nullptr);
        EXPECT_GT(p.cells, 0);
        FennicImage record{};
        record.width = 32;
        record.height = 32;
        record.channels = 3;
        record.pixels = pixels.data();
        record.iso = 100.0f;
        std::strcpy(record.make, "Cam");
        // Thread and round make each path unique. A path registers once per run, so repeats would
        // bring the count below 6 × 4 = 24.
        const std::string path = "/p/" + std::to_string(t) + "_" + std::to_string(i);
        if (pm::develop::JWNoiseProfileRegisterDecode(&record, path, false))
          pm::develop::JWImageFromFennic(&record);
        // The record lives on the stack and the next round may reuse its address, so its entry
        // must go first.
        pm::develop::JWNoiseProfileForgetRecord(&record);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The installed lambda refers to a local counter and must not outlive this test.
  pm::develop::JWInstallNoiseRecordScheduler({});
  pm::develop::JWNoiseProfileSetFolder("");
  // Recordings of one file may overlap (the later write wins); the file is whole either way.
  EXPECT_EQ(recorded.load(), 24);
  vxjson::JsonValue root;
  ASSERT_TRUE(vxjson::parse(pm::test::readFile(folder + "/Cam/ISO100_32x32.json"), &root));
  EXPECT_GE(root.getInteger("files"), 1);
  EXPECT_LE(root.getInteger("files"), 24);
}

} // namespace
