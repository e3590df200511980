// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic decode edge and record conversion from several threads at once: the memo and the
// record set stay consistent, and conversions running side by side give identical pictures.
#include "decode/engine_services.h"
#include "develop/decoded_records.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Four threads hammer one process-wide decode edge with a path that fails and one that succeeds,
// while each also converts the same shared record. The fake hook counts its calls in these
// atomics, since it runs on whichever thread decodes. After the join, the totals show how often
// the failure memo let a call through and whether each success was counted and logged.
std::atomic<int> failingCalls{0};
std::atomic<int> succeedingCalls{0};

TEST(DecodedRecordsConcurrency, MemoRecordSetAndConversions) {
  pm::decode::DevelopCoreSwitches s;
  // Mode 3 lets the decode reach the hook, and the false wide flag below selects `normal`, the
  // only decode hook installed here.
  s.JWRawDecoderModeFor = [](const std::string&) { return 3; };
  s.JWRawThreadWideDecode = [] { return false; };
  pm::decode::installDevelopCoreSwitches(std::move(s));
  pm::develop::ClassicDecodeHooks hooks;
  hooks.normal = [](const char* path, uint32_t, char* message, size_t capacity,
                    int* unsupported) -> FennicImage* {
    std::snprintf(message, capacity, "x");
    if (std::string(path).find("bad") != std::string::npos) {
      ++failingCalls;
      *unsupported = 1;
      return nullptr;
    }
    ++succeedingCalls;
    auto* r = static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)));
    r->width = r->height = 1;
    r->channels = 3;
    r->pixels = static_cast<float*>(std::calloc(3, sizeof(float)));
    return r;
  };
  std::atomic<int> lines{0};
  hooks.log = [&](const char*) { ++lines; };
  pm::develop::JWInstallClassicDecodeHooks(std::move(hooks));

  const std::string dir = pm::test::makeTempDir("conc");
  const std::string bad = dir + "/bad.raw";
  const std::string good = dir + "/good.raw";
  // The file must exist: a failure on a file that cannot be examined is not remembered, so every
  // round would call the hook again.
  ASSERT_TRUE(pm::test::writeFile(bad, "b"));
  ASSERT_TRUE(pm::test::writeFile(good, "g"));

  // 200 rows span four 64-row bands (64 + 64 + 64 + 8), so one conversion covers several bands.
  const int32_t w = 7, h = 200;
  std::vector<float> px(size_t(w * h * 3));
  for (size_t i = 0; i < px.size(); ++i) px[i] = float(i % 50) * 0.3f - 1.0f;
  FennicImage record{};
  record.width = w;
  record.height = h;
  record.channels = 3;
  record.pixels = px.data();
  const pm::develop::RasterRef reference = pm::develop::JWImageFromFennic(&record);
  ASSERT_TRUE(reference);

  constexpr int kThreads = 4, kRounds = 50;
  std::atomic<int> mismatches{0}, releaseFailures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        pm::develop::JWClassicDecode(bad, 1);
        FennicImage* r = pm::develop::JWClassicDecode(good, 0);
        if (!r || !pm::develop::JWReleaseClassicRecord(r)) ++releaseFailures;
        // The plain conversion leaves the record's pixels alone, which is why all threads can
        // share it.
        const pm::develop::RasterRef img = pm::develop::JWImageFromFennic(&record);
        if (!img ||
            !std::equal(img->halfPixels().begin(), img->halfPixels().end(), reference->halfPixels().begin()))
          ++mismatches;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(releaseFailures.load(), 0);
  EXPECT_TRUE(pm::develop::JWClassicFailureMemoContains(bad));
  // Threads that missed the memo together may each have tried; after that, nobody does.
  EXPECT_GE(failingCalls.load(), 1);
  // A thread's own first failure fills the memo, so each thread reaches the hook at most once: 4
  // calls, not 200.
  EXPECT_LE(failingCalls.load(), kThreads);
  // Successes are not memoized: 4 × 50 = 200 calls.
  EXPECT_EQ(succeedingCalls.load(), kThreads * kRounds);
  EXPECT_EQ(lines.load(), failingCalls.load() + succeedingCalls.load());
}

} // namespace
