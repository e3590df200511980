// SPDX-License-Identifier: GPL-3.0-or-later
// The portable runtime: fall-backs without hooks, installing hooks, timers and the UI clock.
#include "nui/pmg_runtime.h"

#include "win/stage/graphics/stage_graphics.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Delayed work held by the test and run when it says so.
struct DelayedQueue {
  // Each entry pairs the requested delay in seconds with its function. The delay is only recorded,
  // never waited for.
  std::vector<std::pair<double, std::function<void()>>> pending;
  void runAll() {
    // The batch is moved out first because a repeating timer posts its next firing from inside
    // p.second(). That new entry lands in pending and waits for the next runAll, so one call is
    // one round.
    auto now = std::move(pending);
    pending.clear();
    for (auto& p : now) p.second();
  }
};

// The hook holds q by reference, so a test has to install other hooks before its queue goes out of
// scope.
void installQueue(DelayedQueue& q) {
  pmg::Hooks h;
  h.postAfter = [&q](double s, std::function<void()> fn) { q.pending.emplace_back(s, std::move(fn)); };
  pmg::installHooks(h);
}

// Hooks are process-wide, so an empty table is installed first to drop whatever an earlier test
// left.
TEST(PmgRuntime, FallBacksWithoutHooks) {
  pmg::Hooks empty;
  pmg::installHooks(empty);
  bool ran = false;
  pmg::postMain([&] { ran = true; });
  EXPECT_TRUE(ran) << "postMain runs inline before the shell installs its hook";
  pmg::postMain({}); // an empty function is skipped, not called
  bool later = false;
  pmg::postAfter(0.5, [&] { later = true; });
  EXPECT_FALSE(later);
  EXPECT_EQ(pmg::localized(nullptr), "");
  EXPECT_EQ(pmg::localized("Thumbnails"), "Thumbnails");
  EXPECT_EQ(pmg::modifierFlags(), 0u);
  pmg::copyText("nothing happens");
  auto timer = pmg::Timer::schedule(0.1, true, [](pmg::Timer*) { FAIL() << "no delayed post, no firing"; });
  EXPECT_TRUE(timer->alive);
}

TEST(PmgRuntime, InstalledHooksAreMovedAndUsed) {
  pmg::Hooks h;
  std::vector<std::string> log;
  h.postMain = [&](std::function<void()> fn) { log.push_back("posted"), fn(); };
  h.localize = [](const char* s) { return std::string("<") + s + ">"; };
  h.modifierFlags = [] { return pmg::kFlagShift | pmg::kFlagCommand; };
  h.copyText = [&](const std::string& s) { log.push_back("copy " + s); };
  pmg::installHooks(h);
  EXPECT_FALSE(h.postMain) << "the caller's table is left empty";
  EXPECT_FALSE(h.localize);
  int n = 0;
  pmg::postMain([&] { n++; });
  pmg::copyText("a b");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"posted", "copy a b"}));
  EXPECT_EQ(pmg::localized("Sort By"), "<Sort By>");
  // The two flags combine to bits 17 and 20: 0x20000 | 0x100000.
  EXPECT_EQ(pmg::modifierFlags(), 0x120000u);
  // The installed functions capture the local log by reference and must be gone before it is
  // destroyed.
  pmg::Hooks empty;
  pmg::installHooks(empty);
  EXPECT_EQ(pmg::localized("Sort By"), "Sort By");
}

TEST(PmgRuntime, TimersFireStopAndRearm) {
  DelayedQueue q;
  installQueue(q);

  int oneShot = 0;
  auto once = pmg::Timer::schedule(0.5, false, [&](pmg::Timer*) { oneShot++; });
  ASSERT_EQ(q.pending.size(), 1u);
  EXPECT_EQ(q.pending[0].first, 0.5);
  q.runAll();
  EXPECT_EQ(oneShot, 1);
  EXPECT_FALSE(once->alive) << "a one-shot timer ends before its callback";
  EXPECT_TRUE(q.pending.empty());

  int stoppedCalls = 0;
  auto stopped = pmg::Timer::schedule(0.5, false, [&](pmg::Timer*) { stoppedCalls++; });
  stopped->alive = false;
  stopped.reset(); // the pending firing keeps the record alive
  q.runAll();
  EXPECT_EQ(stoppedCalls, 0);

  int ticks = 0;
  // Rounds one and two arm the timer again; the third clears alive inside the callback, so rounds
  // four and five find an empty queue.
  auto repeating = pmg::Timer::schedule(1.0 / 120, true, [&](pmg::Timer* t) {
    if (++ticks == 3) t->alive = false;
  });
  for (int i = 0; i < 5; i++) q.runAll();
  EXPECT_EQ(ticks, 3) << "a repeating timer that stops itself is not armed again";
  EXPECT_TRUE(q.pending.empty());

  int heldTicks = 0;
  auto held = pmg::Timer::schedule(0.01, true, [&](pmg::Timer*) { heldTicks++; });
  q.runAll();
  q.runAll();
  // Stopped from outside with a firing still queued: the third round runs that entry, which
  // neither calls back nor arms again, so the count stays at 2.
  held->alive = false;
  q.runAll();
  EXPECT_EQ(heldTicks, 2);
  EXPECT_TRUE(q.pending.empty());
  pmg::Hooks empty;
  pmg::installHooks(empty);
}

TEST(PmgRuntime, ClockStartsAtZeroAndNeverDecreases) {
  double clock = 500.0;
  pm::stage::setClockForTesting([&] { return clock; });
  // The first reading, 500.0, becomes the origin, so 500.25 then reads as 0.25.
  EXPECT_EQ(pmg::now(), 0.0);
  clock = 500.25;
  EXPECT_DOUBLE_EQ(pmg::now(), 0.25);
  clock = 499.0; // a clock stepping back
  // 499.0 would give -1, so the last result is held. The origin stays put: 501.0 gives 1.0
  // afterwards.
  EXPECT_DOUBLE_EQ(pmg::now(), 0.25);
  clock = 501.0;
  EXPECT_DOUBLE_EQ(pmg::now(), 1.0);
  // The test clock reads a local variable, so it is removed before the test returns.
  pm::stage::setClockForTesting({});
}

} // namespace
