// SPDX-License-Identifier: GPL-3.0-or-later
// The threaded decode on two files at once: each decode starts, uses and joins its own worker
// pool while the other runs, and both give their serial pictures. The pool itself: every task
// runs once, a slot never runs two tasks at a time, a failing task is reported without losing the
// others, and a background job overlaps the tasks and is waited for.
#include "tests/fennic_ffi/fixture_support.h"

#include "fennic_ffi/decode_core.h"
#include "fennic_ffi/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<float> decodePixels(const std::string& path, bool half, unsigned threads) {
  FennicHotPixelStats stats{};
  const auto picture = fennic::decodeCore(path, half, true, 7.0f, stats, {threads, {8, 40}});
  if (!picture) return {};
  return std::vector<float>(picture->pixels.data(), picture->pixels.data() + picture->pixels.size());
}

TEST(DevelopConcurrency, TwoThreadedDecodesAtOnceGiveTheirSerialPictures) {
  const std::string bayer = fennic_test::makeDng(
      "bayer.dng", {"--size", "130x90", "--black", "64", "--white", "4095", "--noise", "40", "--neutral",
                    "0.6,1,0.7", "--matrix", "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6", "--pixel",
                    "40,30,4000", "--orientation", "6"});
  const std::string pattern = fennic_test::makeDng(
      "pattern.dng", {"--size", "126x84", "--cfa", "GGRGGBGGBGGRBRGRBGGGBGGRGGRGGBRBGBRG", "--noise", "30",
                      "--neutral", "0.6,1,0.7", "--active", "2,2,120,78"});
  ASSERT_FALSE(bayer.empty());
  ASSERT_FALSE(pattern.empty());
  const std::string files[2] = {bayer, pattern};
  std::vector<float> expected[2][2];
  for (int f = 0; f < 2; ++f)
    for (int half = 0; half < 2; ++half) {
      expected[f][half] = decodePixels(files[f], half != 0, 1);
      ASSERT_FALSE(expected[f][half].empty());
    }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> callers;
  for (int f = 0; f < 2; ++f)
    callers.emplace_back([&, f] {
      for (int round = 0; round < 4; ++round) {
        const int half = round % 2;
        if (decodePixels(files[f], half != 0, 3) != expected[f][half]) ++mismatches;
        FennicDecodeOptions options{uint32_t(half), 1, 7.0f};
        fennic_test::ImagePtr image(fennic_decode_path_ex(files[f].c_str(), &options, nullptr));
        if (!image ||
            std::vector<float>(image->pixels, image->pixels + expected[f][half].size()) != expected[f][half])
          ++mismatches;
      }
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(DevelopConcurrency, PoolRunsEveryTaskOnceOnSlotsThatNeverOverlap) {
  for (const unsigned threads : {1u, 2u, 5u}) {
    fennic::WorkerPool pool(threads);
    ASSERT_GE(pool.size(), 1u);
    ASSERT_LE(pool.size(), threads);
    for (int round = 0; round < 3; ++round) {
      std::vector<std::atomic<int>> runs(500);
      std::vector<std::atomic<int>> busy(pool.size());
      std::atomic<int> overlaps{0};
      const bool ok = pool.forEach(runs.size(), [&](size_t task, unsigned slot) {
        if (busy[slot].fetch_add(1) != 0) ++overlaps;
        runs[task].fetch_add(1);
        busy[slot].fetch_sub(1);
      });
      EXPECT_TRUE(ok);
      EXPECT_EQ(overlaps.load(), 0);
      for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
    }
  }
}

TEST(DevelopConcurrency, FailingTaskIsReportedAndTheOthersStillRun) {
  fennic::WorkerPool pool(4);
  std::atomic<int> done{0};
  EXPECT_FALSE(pool.forEach(200, [&](size_t task, unsigned) {
    if (task == 17) throw std::runtime_error("tile failed");
    ++done;
  }));
  EXPECT_EQ(done.load(), 199);
  // The next round starts clean.
  EXPECT_TRUE(pool.forEach(10, [&](size_t, unsigned) { ++done; }));
  EXPECT_EQ(done.load(), 209);
}

TEST(DevelopConcurrency, BackgroundJobOverlapsTheTasksAndIsWaitedFor) {
  for (const unsigned threads : {1u, 3u}) {
    std::atomic<int> job_runs{0}; // outlives the pool, whose destructor waits for the last job
    fennic::WorkerPool pool(threads);
    std::vector<int> filled(1000, 0);
    pool.background([&] {
      for (int& v : filled) v = 1; // owned by the job until waitBackground
      ++job_runs;
    });
    std::atomic<int> tasks{0};
    EXPECT_TRUE(pool.forEach(50, [&](size_t, unsigned) { ++tasks; }));
    EXPECT_TRUE(pool.waitBackground());
    EXPECT_EQ(job_runs.load(), 1);
    EXPECT_EQ(tasks.load(), 50);
    for (int v : filled) ASSERT_EQ(v, 1);
    pool.background([] { throw std::runtime_error("job failed"); });
    EXPECT_FALSE(pool.waitBackground());
    EXPECT_TRUE(pool.waitBackground()); // reported once
    // A job still running when the pool goes away is waited for by its destructor.
    pool.background([&] { ++job_runs; });
  }
}

} // namespace
