// SPDX-License-Identifier: GPL-3.0-or-later
// ns::Any values and their shared payloads read and copied from several threads at once.
#include "foundation/compat/ns_any.h"
#include "foundation/compat/ns_format.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(NsAnyConcurrency, CopiesAndReadsOfOneValueFromManyThreads) {
  ns::Dict develop;
  develop["cr.exposure"] = 0.5;
  develop["cr.curve"] = ns::Any(std::vector<ns::Any>{0, 64, 255});
  const ns::Any shared(develop);
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ns::Any copy = shared; // payload count changes concurrently
        ns::Any curve = copy.objectForKey("cr.curve");
        if (curve.objectAtIndex(1).integerValue() != 64) ++mismatches;
        // The process-wide empty views are first touched here from many threads at once.
        if (!copy.objectForKey("missing").arrayValue().empty()) ++mismatches;
        if (copy.description() != "{cr.curve = (0, 64, 255); cr.exposure = 0.5; }") ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, mismatches.load());
  EXPECT_EQ(1, shared.payload.use_count());
}

} // namespace
