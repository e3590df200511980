// SPDX-License-Identifier: GPL-3.0-or-later
// The UI thread's task trace and the guarded work it looks through.
#include "foundation/guarded_work.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_turn_trace.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void slowNamedStep() {
  std::this_thread::sleep_for(std::chrono::milliseconds(25)); // a step's work, long enough to be logged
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
  void operator()() const { std::this_thread::sleep_for(std::chrono::milliseconds(3)); } // a step's work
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

// A turn that paints a frame: the frame is counted when it is painted, the stage's drawing as it
// reports it, and the turn's whole time once the turn ends; a turn without a frame adds to neither.
TEST(UiTurnTrace, PaintedFramesAreCountedWithTheirTurnsAndTheStagesDrawing) {
  setenv("PM_DEV_GRID_TRACE", "1", 1);
  ASSERT_TRUE(pm::uitrace::enabled());
  GMainContext* context = g_main_context_new();
  pm::uitrace::installOn(context);
  auto addTurn = [context](bool paints) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        paints ? +[](gpointer) -> gboolean {
          pm::uitrace::noteFrame();
          std::this_thread::sleep_for(std::chrono::milliseconds(6)); // the frame's drawing
          pm::uitrace::noteFrameDrawn(0.002);
          return G_SOURCE_REMOVE;
        }
               : +[](gpointer) -> gboolean {
                   std::this_thread::sleep_for(std::chrono::milliseconds(6)); // the turn's work
                   return G_SOURCE_REMOVE;
                 },
        nullptr, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
    g_main_context_iteration(context, FALSE);
  };
  g_main_context_iteration(context, FALSE);
  pm::uitrace::takeLongestTurns();
  addTurn(true);
  addTurn(false); // its poll ends the painted turn
  addTurn(true);
  g_main_context_iteration(context, FALSE);
  const pm::uitrace::LongestTurns turns = pm::uitrace::takeLongestTurns();
  EXPECT_EQ(turns.frames, 2);
  EXPECT_DOUBLE_EQ(turns.drawTotal, 0.004);
  EXPECT_GE(turns.frameTotal, 0.012);
  EXPECT_GE(turns.work, 0.006); // the turn between them, painting nothing
  g_main_context_unref(context);
}

} // namespace
