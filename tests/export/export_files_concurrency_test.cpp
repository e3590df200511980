// SPDX-License-Identifier: GPL-3.0-or-later
// Two exports naming their pictures of one stem in one folder at once, and part files claimed off
// their writers' threads.
#include "export/export_files.h"
#include "export/part_file_claims.h"

#include "foundation/crypto.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ExportFreeNamesConcurrency, TwoThreadsOnOneStemNeverShareANameOrTouchAnExistingFileAndLeaveNoPartFile) {
  const std::string dir = pm::test::makeTempDir("race");
  const std::string existing = dir + "/IMG_0001 3.jpg";
  ASSERT_TRUE(pm::test::writeFile(existing, "an earlier export"));
  const std::string digest = pm::crypto::sha256Hex(pm::test::readFile(existing));

  constexpr int kNamesEach = 40;
  std::vector<std::string> names[2];
  std::vector<std::thread> threads;
  for (auto& mine : names)
    threads.emplace_back([&dir, &mine] {
      for (int i = 0; i < kNamesEach; ++i) {
        std::string error;
        const std::string bytes = "picture " + std::to_string(i);
        auto name = pm::exportsvc::writeUnderFreeName(
            dir, "IMG_0001", "jpg", " ", dir + "/IMG_0001.CR3", false,
            [&bytes](const std::string& part, std::string* reason) {
              return pm::exportsvc::writeWholeFile(part, bytes, reason);
            },
            &error);
        mine.push_back(name ? *name : "failed: " + error);
        // The name holds this writer's whole picture, never another's or an empty file.
        if (name) EXPECT_EQ(pm::test::readFile(*name), bytes);
      }
    });
  for (auto& t : threads) t.join();

  std::set<std::string> all;
  for (const auto& mine : names)
    for (const auto& name : mine) EXPECT_TRUE(all.insert(name).second) << "given twice: " << name;
  EXPECT_EQ(all.size(), size_t(2 * kNamesEach));
  EXPECT_FALSE(all.count(existing));
  EXPECT_EQ(pm::crypto::sha256Hex(pm::test::readFile(existing)), digest);
  EXPECT_EQ(pm::test::namesIn(dir).size(), size_t(2 * kNamesEach + 1));
}

// Claims handed over from one thread run beside it, never more at once than the run allows, and
// all of them have ended once the run waits for them or lets go of them.
TEST(PartFileClaimsConcurrency, AtMostInFlightRunAtOnceAndAllEndBeforeTheWaitReturns) {
  constexpr int kClaims = 12;
  for (const bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "waited for" : "let go of");
    std::atomic<int> running{0}, most{0}, ended{0};
    {
      pm::exportsvc::PartFileClaims claims(2);
      for (int i = 0; i < kClaims; ++i)
        claims.handOver([&] {
          const int now = ++running;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          // The claim's work, long enough for the next hand-overs to find this one still running.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          --running;
          ++ended;
        });
      if (wait) {
        claims.waitForAll();
        EXPECT_EQ(ended.load(), kClaims);
      }
    }
    EXPECT_EQ(ended.load(), kClaims);
    EXPECT_LE(most.load(), 2);
  }
}

} // namespace
