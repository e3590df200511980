// SPDX-License-Identifier: GPL-3.0-or-later
// The timed probe that keeps a dead network share from blocking its caller.
#include "platform/volume_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using pm::test::eventually;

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
  ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
  EXPECT_FALSE(probe.run("/mnt/nas", hanging));
  EXPECT_EQ(started.load(), 1) << "one probe of a key at a time";

  // Other keys are not held up (a patient probe, as a loaded machine starts threads slowly).
  pm::platform::TimedProbe patient(10000);
  EXPECT_TRUE(patient.run("/mnt/nas", [] { return true; }));
  EXPECT_FALSE(patient.run("/mnt/nas", [] { return false; }));
  EXPECT_FALSE(patient.run("/mnt/nas", []() -> bool { throw 1; }));

  // Once the hanging probe returns, the key is probed afresh.
  release.set_value();
  EXPECT_TRUE(eventually([&] { return probe.run("/mnt/nas", [] { return true; }); }));
}

} // namespace
