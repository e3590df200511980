// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's fill trace: one line when a range appears, one when all of its photo cells in view
// have their pictures, none while the switch is off.
#include "browser/grid/grid_fill_trace.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_turn_trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace pm::test {
namespace {

std::string logSince(size_t mark) {
  const std::string all = readFile(pm::log::filePath());
  return mark < all.size() ? all.substr(mark) : std::string();
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(GridFillTrace, TellsWhenARangeAppearsAndWhenItsCellsAreAllDrawn) {
  GridFillTrace trace;
  trace.on = true;
  const size_t mark = readFile(pm::log::filePath()).size();
  trace.frameDrawn({0, 19, 0, 15, 16, 3}, 10.0);
  trace.frameDrawn({0, 19, 0, 15, 16, 15}, 10.2);
  trace.frameDrawn({0, 19, 0, 15, 16, 16}, 10.5);
  trace.frameDrawn({0, 19, 0, 15, 16, 16}, 10.6); // drawn again: no second line
  trace.frameDrawn({980, 999, 984, 999, 16, 0}, 11.0);
  const std::string log = logSince(mark);
  EXPECT_EQ(count(log, "GRID TRACE: cells 0-19 shown, 3 of 16 photo cells drawn"), 1u) << log;
  EXPECT_EQ(count(log,
                  "GRID TRACE: cells 0-19 all 16 pictures drawn (cells 0-15 in view) 500.0 ms after they "
                  "were shown; longest UI-thread turn "),
            1u)
      << log;
  EXPECT_EQ(count(log, "GRID TRACE: cells 980-999 shown, 0 of 16 photo cells drawn"), 1u) << log;
  EXPECT_EQ(count(log, "all 16 pictures drawn"), 1u) << log;
}

// The fill's line tells where the picture installed last spent its time: asked, read, queued for
// its texture and installed, each in ms before the frame that completed the range.
TEST(GridFillTrace, TellsTheRoadOfThePictureInstalledLast) {
  GridFillTrace trace;
  trace.on = true;
  const size_t mark = readFile(pm::log::filePath()).size();
  GridFillTrace::Frame frame{40, 59, 40, 55, 16, 16};
  frame.lastRoad = {20.0, 20.125, 20.25, 20.375};
  trace.frameDrawn(frame, 20.5);
  GridFillTrace::Frame unknown{60, 79, 60, 75, 16, 16}; // a picture installed without the trace's times
  unknown.lastRoad.installed = 21.0;
  trace.frameDrawn(unknown, 21.5);
  const std::string log = logSince(mark);
  EXPECT_EQ(count(log, "the last picture asked 500.0 ms before this frame, read 375.0, queued 250.0, "
                       "installed 125.0"),
            1u)
      << log;
  EXPECT_EQ(count(log, "the last picture asked -1.0 ms before this frame, read -1.0, queued -1.0, "
                       "installed 500.0"),
            1u)
      << log;
}

struct LongerStep {
  void operator()() const { std::this_thread::sleep_for(std::chrono::milliseconds(3)); } // a step's work
};

// A jump passes ranges that are never drawn whole: the longest task since the first of them is
// told when the range it lands on is drawn, not only the tasks after that range appeared.
TEST(GridFillTrace, TheLongestTaskCountsFromTheFirstRangeNotYetDrawnWhole) {
  setenv("PM_DEV_GRID_TRACE", "1", 1);
  if (!pm::uitrace::enabled()) GTEST_SKIP() << "the switch was read off before this test";
  GridFillTrace trace;
  const size_t mark = readFile(pm::log::filePath()).size();
  trace.frameDrawn({0, 19, 0, 15, 16, 16}, 1.0); // the first page, drawn whole
  trace.frameDrawn({500, 519, 500, 515, 16, 0}, 1.1);
  pm::uitrace::runTimed(LongerStep{}); // work on the way
  trace.frameDrawn({900, 919, 900, 915, 16, 0}, 1.15);
  pm::uitrace::runTimed([] {});
  trace.frameDrawn({980, 999, 984, 999, 16, 16}, 1.2); // landed, drawn whole at once
  const std::string log = logSince(mark);
  const size_t line = log.find("GRID TRACE: cells 980-999 all 16 pictures drawn");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_NE(log.find("LongerStep", line), std::string::npos) << log.substr(line);
}

TEST(GridFillTrace, OffWritesNothing) {
  GridFillTrace trace;
  trace.on = false;
  const size_t mark = readFile(pm::log::filePath()).size();
  trace.frameDrawn({0, 19, 0, 15, 16, 16}, 1.0);
  EXPECT_EQ(logSince(mark).find("GRID TRACE"), std::string::npos);
}

} // namespace
} // namespace pm::test
