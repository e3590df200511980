// SPDX-License-Identifier: GPL-3.0-or-later
// The UI-thread queue over a plain GLib main context: order, delays, shutdown, starvation.
#include "win/shell/ui_thread.h"

#include "tests/shell/shell_test_support.h"
#include "tests/support/test_support.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Drives the UI-thread queue in the test's own process. Tests install it on their main thread,
// post work from there or from workers, and then pump the main context, since installed work runs
// only when the context is served. Work records what happened in captured locals: plain variables
// where only the UI thread touches them, atomics where threads share them. Checks that something
// happens pump until a condition holds; checks that nothing happens pump for a fixed time well
// beyond the delays used.
TEST(UiThread, BeforeInstallPostsRunInlineAndDelaysAreDropped) {
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  pm::runOnUiThread([&] { ranOn = std::this_thread::get_id(); });
  // Nothing has been pumped yet, so a matching id shows that the work ran before the call
  // returned.
  EXPECT_EQ(ranOn, caller);
  EXPECT_FALSE(pm::isUiThread());

  std::atomic<bool> delayedRan{false};
  // The delay is 1 ms and the pump below lasts 30 ms, so work merely kept back until installation
  // would show itself.
  pm::runOnUiThreadAfter(0.001, [&] { delayedRan = true; });
  pm::runOnUiThread({}); // empty work is dropped, not called
  pm::runOnUiThreadAfter(0.001, {});
  ASSERT_TRUE(pm::installUiThread());
  pm::test::pumpFor(30ms);
  EXPECT_FALSE(delayedRan.load());
}

TEST(UiThread, PostsFromWorkersRunInOrderOnTheUiThread) {
  ASSERT_TRUE(pm::installUiThread());
  ASSERT_TRUE(pm::isUiThread());
  constexpr int kWorkers = 4, kPosts = 300;
  std::vector<std::vector<int>> seen(kWorkers); // touched on the UI thread only
  std::atomic<int> done{0}, offThread{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      EXPECT_FALSE(pm::isUiThread());
      // w and i are captured by value, because the work runs after the loop has moved on. Only the
      // order within one worker is checked later; how the four workers interleave is left open.
      for (int i = 0; i < kPosts; ++i)
        pm::runOnUiThread([&, w, i] {
          if (!pm::isUiThread()) ++offThread;
          seen[w].push_back(i);
          ++done;
        });
    });
  // Joining before any pumping also shows that posting does not wait for the UI thread; if it did,
  // this would deadlock.
  for (auto& t : workers) t.join();
  ASSERT_TRUE(pm::test::pumpUntil([&] { return done.load() == kWorkers * kPosts; }));
  EXPECT_EQ(offThread.load(), 0);
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(seen[w].size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[w][i], i) << "worker " << w;
  }
}

TEST(UiThread, PostingOnTheUiThreadNeverRunsInlineAndRepostsComeLast) {
  ASSERT_TRUE(pm::installUiThread());
  std::vector<std::string> order;
  // The queue starts as [this work, b]. Running this work appends c behind b, giving [b, c], so
  // the order is a, a-end, b, c.
  pm::runOnUiThread([&] {
    order.push_back("a");
    pm::runOnUiThread([&] { order.push_back("c"); });
    order.push_back("a-end"); // the reposted work has not run inline
  });
  pm::runOnUiThread([&] { order.push_back("b"); });
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(pm::test::pumpUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a-end", "b", "c"}));
}

// Delays in seconds and the least time that must pass before the work runs.
TEST(UiThread, DelaysRoundToWholeMillisecondsAndAtLeastOne) {
  ASSERT_TRUE(pm::installUiThread());
  // 1.5 ms rounds up to 2 ms; 0.4 ms would round to 0 and is raised to 1 ms, as are zero and
  // negative delays. Only the least time is checked, since a busy machine may run work late.
  struct Case {
    double seconds;
    std::chrono::microseconds least;
  } cases[] = {{0.0, 1ms}, {-5.0, 1ms}, {0.0004, 1ms}, {0.0015, 2ms}, {0.02, 20ms}};
  for (const Case& c : cases) {
    // Taken before posting, so the measured span covers the whole delay; taken afterwards, it
    // could come out shorter than the delay.
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ranAt;
    bool ran = false;
    pm::runOnUiThreadAfter(c.seconds, [&] {
      ranAt = std::chrono::steady_clock::now();
      ran = true;
    });
    ASSERT_TRUE(pm::test::pumpUntil([&] { return ran; })) << c.seconds;
    EXPECT_GE(ranAt - start, c.least) << c.seconds;
  }
}

TEST(UiThread, DelayedWorkFromWorkersRunsOnceOnTheUiThread) {
  ASSERT_TRUE(pm::installUiThread());
  std::atomic<int> runs{0}, offThread{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      // The delays cycle through 0, 1, 2, 3 and 4 ms, and four workers with 50 posts each make 200
      // runs.
      for (int i = 0; i < 50; ++i)
        pm::runOnUiThreadAfter(0.001 * (i % 5), [&] {
          if (!pm::isUiThread()) ++offThread;
          ++runs;
        });
    });
  for (auto& t : workers) t.join();
  ASSERT_TRUE(pm::test::pumpUntil([&] { return runs.load() == 200; }));
  // Reaching 200 does not rule out a repeat, so the pump goes on past the longest delay; work that
  // ran twice would push the count above 200.
  pm::test::pumpFor(20ms);
  EXPECT_EQ(runs.load(), 200);
  EXPECT_EQ(offThread.load(), 0);
}

TEST(UiThread, StopDropsQueuedTimedAndLaterWork) {
  ASSERT_TRUE(pm::installUiThread());
  std::atomic<int> ran{0};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) pm::runOnUiThread([&] { ++ran; });
    pm::runOnUiThreadAfter(0.001, [&] { ++ran; });
  });
  // The join puts all the worker's posts before the stop. Nothing has been pumped, so none of them
  // has run.
  worker.join();
  pm::runOnUiThreadAfter(0.0, [&] { ++ran; });
  pm::stopUiThread();
  // After a stop, a post is dropped, unlike before installation, when it runs inline.
  pm::runOnUiThread([&] { ++ran; });
  pm::runOnUiThreadAfter(0.001, [&] { ++ran; });
  std::thread late([&] { pm::runOnUiThread([&] { ++ran; }); });
  late.join();
  pm::test::pumpFor(40ms);
  EXPECT_EQ(ran.load(), 0);
}

// A modal loop entered from queued work (a progress window waiting for its work's posts) serves
// the queue: first the work queued behind its own, then what a worker posts while it waits.
std::atomic<bool> nestedLoopWaits{false};

TEST(UiThread, AModalLoopInsideQueuedWorkServesTheQueueInOrder) {
  ASSERT_TRUE(pm::installUiThread());
  std::vector<std::string> order;
  bool finished = false;
  nestedLoopWaits = false;
  // The hook captures nothing, so the flag it sets lives outside the test.
  pm::setNestedUiLoopWaitHook([] { nestedLoopWaits = true; });
  pm::runOnUiThread([&] {
    order.push_back("modal");
    std::thread worker([&] {
      // Holding the post back until the loop waits lets "queued behind" be served first, and makes
      // the post wake a loop that is already waiting.
      pm::test::eventually([] { return nestedLoopWaits.load(); }); // the loop waits in the context
      pm::runOnUiThread([&] {
        order.push_back("from the worker");
        // Closing is posted as work of its own, so the nested loop must also serve what its own
        // work posts.
        pm::runOnUiThread([&] {
          order.push_back("close");
          finished = true;
        });
      });
    });
    pm::runNestedUiLoop([&] { return finished; });
    // The thread must be joined before this work returns: destroying a joinable std::thread ends
    // the process.
    worker.join();
    order.push_back("modal ended");
  });
  pm::runOnUiThread([&] { order.push_back("queued behind"); });
  ASSERT_TRUE(pm::test::pumpUntil([&] { return order.size() == 5; }));
  // The hook outlives the nested loop, so it is removed before the queue is used again.
  pm::setNestedUiLoopWaitHook(nullptr);
  EXPECT_EQ(order,
            (std::vector<std::string>{"modal", "queued behind", "from the worker", "close", "modal ended"}));
  // The queue goes on as before once the loop has ended.
  bool later = false;
  pm::runOnUiThread([&] { later = true; });
  EXPECT_TRUE(pm::test::pumpUntil([&] { return later; }));
}

TEST(UiThread, StopInsideADrainDropsTheRestOfIt) {
  ASSERT_TRUE(pm::installUiThread());
  std::vector<int> order;
  pm::runOnUiThread([&] { order.push_back(1); });
  pm::runOnUiThread([&] {
    order.push_back(2);
    // The third piece is already queued when the second one stops the queue, so the stop must
    // discard it in the middle of the drain.
    pm::stopUiThread();
  });
  pm::runOnUiThread([&] { order.push_back(3); });
  pm::test::pumpFor(30ms);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Work that posts itself again on every run must leave room for timers (and input) between drains.
TEST(UiThread, SelfRepostingWorkDoesNotStarveTimers) {
  ASSERT_TRUE(pm::installUiThread());
  std::atomic<bool> timerRan{false};
  long spins = 0;
  // A named std::function can refer to itself for the repost. The chain ends by itself, as spin
  // stops posting once the timer has run.
  std::function<void()> spin = [&] {
    ++spins;
    if (!timerRan.load()) pm::runOnUiThread(spin);
  };
  pm::runOnUiThread(spin);
  pm::runOnUiThreadAfter(0.005, [&] { timerRan = true; });
  EXPECT_TRUE(pm::test::pumpUntil([&] { return timerRan.load(); }));
  // More than one spin shows that the work really was reposting while the timer was due.
  EXPECT_GT(spins, 1);
}

TEST(UiThread, InstallFailsWhileAnotherThreadOwnsTheContext) {
  std::atomic<bool> owned{false}, release{false};
  std::thread owner([&] {
    GMainContext* context = g_main_context_default();
    // GLib lets one thread at a time own a context, and the release must come from the thread that
    // acquired it, so this worker does both.
    EXPECT_TRUE(g_main_context_acquire(context));
    owned = true;
    pm::test::eventually([&] { return release.load(); });
    g_main_context_release(context);
  });
  ASSERT_TRUE(pm::test::eventually([&] { return owned.load(); }));
  EXPECT_FALSE(pm::installUiThread());
  EXPECT_FALSE(pm::isUiThread());
  release = true;
  // The flag only asks for the release; the join guarantees that it has happened before installing
  // again.
  owner.join();
  // The earlier failure must leave nothing behind that blocks a later attempt.
  EXPECT_TRUE(pm::installUiThread());
  EXPECT_TRUE(pm::installUiThread()); // a second call keeps the first installation
  EXPECT_TRUE(pm::isUiThread());
}

} // namespace
