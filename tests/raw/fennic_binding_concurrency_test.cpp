// SPDX-License-Identifier: GPL-3.0-or-later
// Racing first calls load the bridge library once.
#include "raw/fennic_binding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(FennicBindingConcurrency, EightRacingThreadsLoadOnce) {
  std::atomic<int> ready{0};
  std::atomic<int> bound{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < 8) std::this_thread::yield();
      // Half the threads come in through a wrapper, half through the status.
      if (i % 2) pm::raw::fennicIsSupported("/nonexistent");
      if (pm::raw::fennicBridgeStatus()) bound.fetch_add(1);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bound.load(), 8);
  EXPECT_EQ(pm::raw::detail::fennicLoadCount(), 1);
}

} // namespace
