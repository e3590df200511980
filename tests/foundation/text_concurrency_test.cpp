// SPDX-License-Identifier: GPL-3.0-or-later
// Comparison and folding from several threads at once give the same answers as one thread.
#include "foundation/text.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Four threads each repeat the same five comparisons and foldings 500 times and count every wrong
// answer in a shared atomic. The total is read after all threads have joined, so no increment can
// be missed.
TEST(TextConcurrency, CollatorsAndFoldingAreSafeAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&wrong] {
      for (int r = 0; r < kRounds; ++r) {
        if (pm::text::compareNatural("IMG_2", "IMG_10") != -1) ++wrong;
        if (pm::text::compareNatural("img_2", "IMG_2") != 0) ++wrong;
        if (pm::text::compareIgnoringCase("B", "a") != 1) ++wrong;
        // Without flags case counts, so equality is the wrong answer here.
        if (pm::text::compareLocalized("a", "A", 0) == 0) ++wrong;
        if (pm::text::fold("\xC3\x89lan") != "elan") ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}

} // namespace
