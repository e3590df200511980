// SPDX-License-Identifier: GPL-3.0-or-later
// The UI thread's task trace and the guarded work it looks through.
#include "foundation/guarded_work.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_turn_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void slowNamedStep() {
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

TEST(GuardedWork, RunsOnlyWhileTheOwnerLivesAndHoldsNoReferenceWhileItRuns) {
  auto owner = std::make_shared<int>(0);
  long countDuring = -1;
  int runs = 0;
  const pm::GuardedWork work{owner, [&] {
                               ++runs;
                               countDuring = owner.use_count();
                             }};
  work();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(countDuring, 1);
  owner.reset();
  work();
  EXPECT_EQ(runs, 1);
  pm::GuardedWork{std::weak_ptr<int>(), {}}(); // no work, no owner: nothing happens
}

TEST(UiTurnTrace, ALongGuardedTaskIsNamedByTheWorkInside) {
  setenv("PM_DEV_GRID_TRACE", "1", 1);
  ASSERT_TRUE(pm::uitrace::enabled());
  auto owner = std::make_shared<int>(0);
  pm::uitrace::runTimed(pm::GuardedWork{owner, [] { slowNamedStep(); }});
  const auto lines = pm::test::logMessages(pm::log::filePath());
  const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& text) {
    return text.find("UI TRACE: ") != std::string::npos;
  });
  ASSERT_NE(line, lines.end());
  EXPECT_NE(line->find("ALongGuardedTaskIsNamedByTheWorkInside"), std::string::npos) << *line;
  EXPECT_EQ(line->find("GuardedWork"), std::string::npos) << *line;
}

struct QuickStep {
  void operator()() const {}
};

struct LongerStep {
  void operator()() const { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
};

// Work too short to be logged is still measured: the longest since the last take is named.
TEST(UiTurnTrace, TheLongestTaskSinceTheLastTakeIsKeptByName) {
  setenv("PM_DEV_GRID_TRACE", "1", 1);
  ASSERT_TRUE(pm::uitrace::enabled());
  pm::uitrace::takeLongestTurns();
  pm::uitrace::runTimed(QuickStep{});
  pm::uitrace::runTimed(LongerStep{});
  pm::uitrace::runTimed(QuickStep{});
  const pm::uitrace::LongestTurns first = pm::uitrace::takeLongestTurns();
  EXPECT_GE(first.task, 0.003);
  EXPECT_NE(first.taskName.find("LongerStep"), std::string::npos) << first.taskName;
  EXPECT_EQ(pm::uitrace::takeLongestTurns().task, 0); // a take starts a new measure
}

} // namespace
