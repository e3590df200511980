// SPDX-License-Identifier: GPL-3.0-or-later
// The preparation's services replaced while other threads call through them, and the baseline
// exposure applied to several records at once (each in parallel chunks of its own).
#include "develop/develop_preparation.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace develop_preparation_concurrency_test {

namespace dv = pm::develop;

// A little-endian DNG-tagged TIFF whose first IFD holds DNGVersion and BaselineExposure 1/1.
std::string oneStopDng() {
  const unsigned char bytes[] = {'I',  'I',  42, 0, 8, 0, 0, 0,              // header, IFD at 8
                                 2,    0,                                    // two entries
                                 0x12, 0xC6, 1,  0, 4, 0, 0, 0, 1,  4, 0, 0, // DNGVersion 1.4
                                 0x2A, 0xC6, 10, 0, 1, 0, 0, 0, 38, 0, 0, 0, // BaselineExposure at 38
                                 0,    0,    0,  0,                          // no next IFD
                                 1,    0,    0,  0, 1, 0, 0, 0};             // 1/1
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST(DevelopPreparationConcurrency, ServicesReplacedWhileInUse) {
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      while (!stop.load()) {
        dv::JWAdjustValues s;
        s.toneWhite = 0;
        const dv::JWAdjustValues out = dv::JWPrepareDevelopSettings(s, nullptr, false);
        // Either the measuring default (nothing to measure: the copy) or the installed
        // preparation's 0.5, never anything else.
        EXPECT_TRUE(out.toneWhite == 0.0f || out.toneWhite == 0.5f);
        answered.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    dv::DevelopPreparationServices sv;
    if (i % 2 == 0) {
      sv.prepareSettings = [](const dv::JWAdjustValues& in, const dv::RasterRef&, bool) {
        dv::JWAdjustValues out = in;
        out.toneWhite = 0.5f;
        return out;
      };
    }
    dv::JWInstallDevelopPreparationServices(sv);
  }
  while (answered.load() < 400) std::this_thread::yield();
  stop.store(true);
  for (std::thread& t : callers) t.join();
  dv::JWInstallDevelopPreparationServices({});
}

TEST(DevelopPreparationConcurrency, BaselineExposureOnSeveralRecordsAtOnce) {
  const std::string path = pm::test::makeTempDir("onestop") + "/a.dng";
  ASSERT_TRUE(pm::test::writeFile(path, oneStopDng()));
  ASSERT_EQ(dv::JWDNGBaselineExposure(path), 1.0f);
  constexpr int kRecords = 4;
  std::vector<std::vector<float>> pixels(kRecords, std::vector<float>(600 * 500 * 3));
  std::vector<FennicImage> records(kRecords);
  for (int r = 0; r < kRecords; ++r) {
    for (size_t i = 0; i < pixels[size_t(r)].size(); ++i) pixels[size_t(r)][i] = float(i % 1000) + float(r);
    records[size_t(r)] = FennicImage{};
    records[size_t(r)].width = 600;
    records[size_t(r)].height = 500;
    records[size_t(r)].channels = 3;
    records[size_t(r)].pixels = pixels[size_t(r)].data();
  }
  std::vector<std::thread> threads;
  for (int r = 0; r < kRecords; ++r)
    threads.emplace_back([&, r] { dv::JWApplyDNGBaselineExposure(&records[size_t(r)], path); });
  for (std::thread& t : threads) t.join();
  for (int r = 0; r < kRecords; ++r)
    for (size_t i = 0; i < pixels[size_t(r)].size(); ++i)
      ASSERT_EQ(pixels[size_t(r)][i], 2.0f * (float(i % 1000) + float(r))) << r << " " << i;
}

} // namespace develop_preparation_concurrency_test
