// SPDX-License-Identifier: GPL-3.0-or-later
// Long operations: summed progress, the update limit with a fake clock, finished bars held,
// finish notices only when the window is not in front.
#include "tests/window/test_display.h"
#include "win/shell/ui_thread.h"
#include "win/window/long_operations.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;
using pm::longop::Progress;

// Checks how running work is summed into one progress bar, how finish notices are worded, and when
// the window is told. The summary and wording tests call pure functions on values built by
// activity(), which fills an Activity directly instead of going through begin(). The timed tests
// go through install(), which sends the presenter's calls into a Recorder and replaces the clock
// with a number the test moves by hand. Pumping the main context then lets pending updates reach
// the Recorder.
pm::longop::Handle activity(int done, int total, int failed) {
  auto a = std::make_shared<pm::longop::Activity>();
  a->done = done;
  a->total = total;
  a->failed = failed;
  return a;
}

TEST(LongOperations, SummedProgress) {
  const auto tenAtZero = activity(0, 10, 0), tenAtThree = activity(3, 10, 0), noTotal = activity(0, 0, 0);
  const auto withFailure = activity(4, 8, 1), noTotalBusy = activity(5, 0, 0);
  struct Case {
    std::vector<pm::longop::Handle> running;
    // The finished operation counts only when nothing is running: activity(1, 1, 2) turns the bar
    // to error with an empty list, yet leaves 3 of 10 normal beside running work.
    pm::longop::Handle last;
    Progress expected;
  } cases[] = {
      {{}, nullptr, {Progress::none, 0, 0}},
      {{tenAtZero, noTotal}, nullptr, {Progress::indeterminate, 0, 0}},
      {{tenAtThree, noTotal}, nullptr, {Progress::normal, 3, 10}}, // the one without a total adds nothing
      {{tenAtThree, withFailure}, nullptr, {Progress::error, 7, 18}},
      {{noTotalBusy}, nullptr, {Progress::indeterminate, 0, 0}},
      {{activity(12, 10, 0)}, nullptr, {Progress::normal, 10, 10}},
      {{}, activity(1, 1, 0), {Progress::normal, 1, 1}},
      {{}, activity(1, 1, 2), {Progress::error, 1, 1}},
      {{tenAtThree}, activity(1, 1, 2), {Progress::normal, 3, 10}}, // running work takes precedence
  };
  // Worked sums: 3 of 10 and 4 of 8 give 7 of 18, and the single failure colours the whole bar. 12
  // of 10 is capped at 10 of 10. A total with nothing done yet still shows as indeterminate.
  for (const Case& c : cases) EXPECT_EQ(pm::longop::summarize(c.running, c.last), c.expected);
}

TEST(LongOperations, NoticeTexts) {
  // The escaped bytes are the UTF-8 ellipsis. Trailing dots and ellipses are cut, and a fixed
  // title stands in when nothing is left.
  EXPECT_EQ(pm::longop::noticeTitle("Exporting\xE2\x80\xA6"), "Exporting");
  EXPECT_EQ(pm::longop::noticeTitle("..."), "Plovermark");
  EXPECT_EQ(pm::longop::noticeTitle("Saving sidecars."), "Saving sidecars");
  EXPECT_EQ(pm::longop::noticeTitle(""), "Plovermark");
  EXPECT_EQ(pm::longop::noticeBody("Done", 0), "Done");
  EXPECT_EQ(pm::longop::noticeBody("Done", 1), "Done\n1 item could not be processed.");
  EXPECT_EQ(pm::longop::noticeBody("Done", 3), "Done\n3 items could not be processed.");
  EXPECT_STREQ(pm::longop::kindName(pm::longop::kQuickExport), "quickExport");
  EXPECT_STREQ(pm::longop::kindName(42), "generic");
}

struct Recorder {
  std::vector<Progress> shown;
  std::vector<std::string> notices;
  bool inFront = false;
  double clock = 100;
};

Recorder& install() {
  // Static, so the lambdas below can use it without a capture and it outlives whatever keeps them.
  static Recorder r;
  EXPECT_TRUE(pm::installUiThread());
  pm::longop::resetForTesting();
  // The field is read at each call, so time stands still until a test adds to it.
  pm::longop::setClockForTesting([] { return r.clock; });
  pm::longop::setPresenter(
      {[](const Progress& p) { r.shown.push_back(p); },
       [](const std::string& t, const std::string& b, bool) { r.notices.push_back(t + "|" + b); },
       [] { return r.inFront; }});
  return r;
}

TEST(LongOperations, AtMostFourUpdatesASecondThenTheFinishedBarIsHeld) {
  Recorder& r = install();
  const auto op = pm::longop::begin("Exporting\xE2\x80\xA6", pm::longop::kExport, 0);
  pm::test::pumpMainContext(50ms);
  ASSERT_EQ(r.shown.size(), 1u); // the first update after a quiet spell is immediate
  EXPECT_EQ(r.shown[0].state, Progress::indeterminate);

  // Twenty updates within a tenth of a second: one more update, a quarter second later.
  for (int i = 1; i <= 20; ++i) pm::longop::update(op, i, 20, i >= 15 ? 1 : 0, "item");
  // The fake clock now reads 100.1, within a quarter second of the first update, so real waiting
  // alone must show nothing.
  r.clock += 0.1;
  pm::test::pumpMainContext(100ms);
  EXPECT_EQ(r.shown.size(), 1u);
  // At 100.3 the quarter second has passed; the longer pump gives the held update real time to
  // arrive.
  r.clock += 0.2;
  pm::test::pumpMainContext(400ms);
  ASSERT_EQ(r.shown.size(), 2u);
  // Only the newest values survive the limit, and the failure reported from the fifteenth update
  // on makes them an error.
  EXPECT_EQ(r.shown[1], (Progress{Progress::error, 20, 20}));

  // The end shows the finished bar at once, red with failures, and tells the user (window not
  // in front).
  pm::longop::end(op, "20 photos exported", 1);
  pm::test::pumpMainContext(50ms);
  ASSERT_EQ(r.shown.size(), 3u);
  EXPECT_EQ(r.shown[2], (Progress{Progress::error, 1, 1}));
  EXPECT_EQ(r.notices,
            (std::vector<std::string>{"Exporting|20 photos exported\n1 item could not be processed."}));
  // Updates after the end change nothing.
  pm::longop::update(op, 1, 2, 0, "late");
  pm::test::pumpMainContext(300ms);
  EXPECT_EQ(r.shown.size(), 3u);
}

TEST(LongOperations, NoNoticeInFrontAndUnknownTotalsEndFull) {
  Recorder& r = install();
  r.inFront = true;
  const auto op = pm::longop::begin("Writing sidecars", pm::longop::kSidecars, -4);
  // Negative counts are passed on purpose; the failed count must still read 0 afterwards.
  pm::longop::update(op, -1, -2, -3, "x");
  pm::longop::end(op, "done", 0);
  pm::test::pumpMainContext(100ms);
  EXPECT_TRUE(r.notices.empty());
  EXPECT_TRUE(op->ended);
  // Ending without a known total sets both numbers to 1, which draws a full bar.
  EXPECT_EQ(op->done, 1);
  EXPECT_EQ(op->total, 1);
  EXPECT_EQ(op->failed, 0);
  ASSERT_FALSE(r.shown.empty());
  EXPECT_EQ(r.shown.back(), (Progress{Progress::normal, 1, 1}));
  pm::longop::shutdown();
  // A second shutdown must be harmless and leave the cleared bar as the last thing shown.
  pm::longop::shutdown();
  EXPECT_EQ(r.shown.back(), (Progress{Progress::none, 0, 0}));
}

} // namespace
