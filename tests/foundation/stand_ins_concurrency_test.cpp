// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins called at once from many threads (as per grid cell from the thumbnail pool): each
// name is logged exactly once, and the census can be taken meanwhile.
#include "foundation/log.h"
#include "foundation/stand_ins.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(StandInsConcurrency, EveryNameIsLoggedOnceUnderManyThreads) {
  constexpr int kThreads = 16;
  constexpr int kNames = 24;
  constexpr int kRounds = 200;
  // The table stays registered for the process, so its slot lives as long.
  static auto* slot = new std::function<bool(const std::string&)>;
  std::function<bool(const std::string&)>& stub = *slot;
  pm::standin::fill(stub, "testcat", "pm::test::concurrent::stub");
  ASSERT_TRUE(pm::standin::registerTable(
      "concurrent table", [](pm::standin::Names& out) { pm::standin::addStandingIn(out, *slot); }));

  std::atomic<bool> go{false};
  std::atomic<int> falseAnswers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Every thread goes through the names in its own order, some by the stored name object.
        const int n = (round + t * 7) % kNames;
        const std::string name = "pm::test::concurrent::n" + std::to_string(n);
        if (round % 2)
          pm::standin::announce("testcat", name, "t" + std::to_string(t));
        else
          pm::standin::name(name).announce("testcat");
        if (!stub("cell")) ++falseAnswers;
        if (t == 0 && round % 50 == 0) {
          EXPECT_EQ(pm::standin::census("concurrent table").size(), 1u);
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(falseAnswers.load(), kThreads * kRounds);
  const std::string log = pm::test::readFile(pm::log::filePath());
  for (int n = 0; n < kNames; ++n) {
    const std::string line = "stand-in: pm::test::concurrent::n" + std::to_string(n);
    EXPECT_EQ(occurrences(log, line + " ") + occurrences(log, line + "\n"), 1u) << line;
  }
  EXPECT_EQ(occurrences(log, "stand-in: pm::test::concurrent::stub\n"), 1u);
  // With its slot filled the table lists nothing.
  stub = [](const std::string&) { return true; };
  EXPECT_TRUE(pm::standin::census("concurrent table").empty());
}

} // namespace
