// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode road under load: threads with their own engine overrides decode one DNG at both
// sizes through the cache and release what they get, while the process-wide mode, the perf log
// and the separate-step switch change under them. Every picture is the bridge's, and each cache
// file is written once.
#include "develop/raw_cache.h"
#include "develop/raw_decode.h"
#include "develop/raw_engine_switches.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace dv = pm::develop;

void quietPerfLog(const char*) {}

TEST(RawDecodeConcurrency, ThreadsDecodeThroughTheCacheWhileTheSwitchesChange) {
  dv::detail::resetRawEngineSwitchesForTesting();
  dv::JWRawInstallDevelopCoreSwitches();
  dv::JWRawSetHotPixelRepair(true);
  const std::string dir = pm::test::makeTempDir("rawconc");
  const std::string dng = dir + "/c.dng";
  ASSERT_EQ(
      pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "48x32", "--noise", "30"}),
      0);
  const std::string cache = dir + "/cache";
  dv::JWRawDecodeSetCacheFolder(cache);

  constexpr int kThreads = 6;
  constexpr int kRounds = 6;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread switcher([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Mode 3 without a Classic callback stays the bridge; so does the apple mode.
      dv::JWRawSetDecoderEngine(i % 2 ? dv::kRawEngineClassic : dv::kRawEngineApple);
      dv::JWSetDevelopPerfLog(i % 2 ? &quietPerfLog : nullptr);
      dv::JWSetSeparateNoiseStep(i % 2 == 0);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      dv::JWRawSetThreadDecoderEngine(t % 2 ? dv::kRawEngineBridge : dv::kRawEngineNone);
      for (int round = 0; round < kRounds; ++round) {
        const bool half = (round + t) % 2 == 0;
        FennicImage* r = dv::JWRawDecode(dng, half);
        if (!r || r->channels != 3 || r->width <= 0) failures.fetch_add(1);
        if (dv::JWRawDecoderModeFor(dng) == dv::kRawEngineClassic) failures.fetch_add(1);
        dv::JWRawImageRelease(r);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  stop = true;
  switcher.join();
  EXPECT_EQ(failures.load(), 0);
  dv::JWRawCacheWaitForWrites();
  // One file per size: the engine terms of every thread were the bridge's with the repair.
  EXPECT_EQ(pm::test::namesIn(cache).size(), 2u);
  dv::JWRawDecodeSetCacheFolder("");
  dv::detail::resetRawEngineSwitchesForTesting();
}

} // namespace
