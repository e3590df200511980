// SPDX-License-Identifier: GPL-3.0-or-later
// The timed probe that keeps a dead network share from blocking its caller.
#include "platform/volume_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

TEST(TimedProbe, AHangingProbeAnswersFalseAndIsNotStartedTwice) {
  pm::platform::TimedProbe probe(50);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  auto hanging = [&, released] {
    ++started;
    released.wait();
    return true;
  };
  EXPECT_FALSE(probe.run("/mnt/nas", hanging)); // waits its time limit
  EXPECT_FALSE(probe.run("/mnt/nas", hanging)); // still hanging: false at once
  EXPECT_EQ(started.load(), 1);
  EXPECT_TRUE(probe.run("/mnt/other", [] { return true; })) << "other keys are not held up";
  release.set_value();
  bool answered = false;
  for (int i = 0; i < 500 && !answered; ++i) {
    answered = probe.run("/mnt/nas", [] { return true; });
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(answered);
  EXPECT_FALSE(probe.run("/mnt/nas", [] { return false; }));
  EXPECT_FALSE(probe.run("/mnt/nas", []() -> bool { throw 1; }));
}

} // namespace
