// SPDX-License-Identifier: GPL-3.0-or-later
// The delayed task queue: due-time order, stopping with queued, running and sleeping tasks.
#include "cache/delayed_task_queue.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

using pm::test::eventually;

struct Recorder {
  std::mutex mutex;
  std::vector<int> order;
  void add(int id) {
    std::lock_guard lock(mutex);
    order.push_back(id);
  }
  std::vector<int> snapshot() {
    std::lock_guard lock(mutex);
    return order;
  }
};

TEST(DelayedTaskQueue, RunsByDueTimeThenPostingOrder) {
  pm::cache::DelayedTaskQueue queue(1);
  Recorder recorder;
  // Hold the single worker so that everything below is queued before anything runs.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  queue.post([gate] { gate.wait(); });
  queue.postAfter(0.3, [&] { recorder.add(5); });
  queue.postAfter(0.1, [&] { recorder.add(4); });
  queue.post([&] { recorder.add(1); });
  queue.postAfter(-3, [&] { recorder.add(2); }); // negative delay counts as 0
  queue.post([&] { recorder.add(3); });
  queue.post(nullptr); // an empty task is skipped
  release.set_value();
  ASSERT_TRUE(eventually([&] { return recorder.snapshot().size() == 5; }));
  EXPECT_EQ(recorder.snapshot(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(DelayedTaskQueue, ImmediateTaskOvertakesDelayedOne) {
  pm::cache::DelayedTaskQueue queue(1);
  Recorder recorder;
  queue.postAfter(5, [&] { recorder.add(5); });
  queue.postAfter(0, [&] { recorder.add(0); });
  ASSERT_TRUE(eventually([&] { return !recorder.snapshot().empty(); }));
  // One more task due now comes next: the delayed one is not yet due.
  queue.post([&] { recorder.add(1); });
  ASSERT_TRUE(eventually([&] { return recorder.snapshot().size() == 2; }));
  EXPECT_EQ(recorder.snapshot(), (std::vector<int>{0, 1}));
}

std::atomic<bool> delayedQueueStopWaits{false};

// The running task goes on once the stop waits for it (or, were the stop not to wait, has returned).
TEST(DelayedTaskQueue, StopDropsQueuedTasksAndWaitsForTheRunningOne) {
  pm::cache::DelayedTaskQueue queue(1);
  std::atomic<bool> started{false}, finished{false}, droppedRan{false}, stopReturned{false};
  auto tracker = std::make_shared<int>(0);
  std::weak_ptr<int> trackerAlive = tracker;
  delayedQueueStopWaits = false;
  pm::cache::DelayedTaskQueue::setStopWaitHook(
      [](const pm::cache::DelayedTaskQueue*) { delayedQueueStopWaits = true; });
  queue.post([&] {
    started = true;
    eventually([&] { return delayedQueueStopWaits || stopReturned; });
    finished = true;
  });
  queue.post([&, tracker] { droppedRan = true; });
  queue.postAfter(3600, [&, tracker] { droppedRan = true; });
  tracker.reset();
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  queue.stop();
  const bool finishedFirst = finished;
  stopReturned = true;
  pm::cache::DelayedTaskQueue::setStopWaitHook(nullptr);
  EXPECT_TRUE(finishedFirst); // stop returned only after the running task returned
  EXPECT_FALSE(droppedRan);
  EXPECT_TRUE(trackerAlive.expired()); // dropped tasks are destroyed, not kept
  EXPECT_TRUE(queue.isStopping());

  auto late = std::make_shared<int>(0);
  std::weak_ptr<int> lateAlive = late;
  queue.post([&, late] { droppedRan = true; });
  late.reset();
  EXPECT_TRUE(lateAlive.expired());
  EXPECT_FALSE(droppedRan);
  queue.stop(); // a second stop is harmless
}

TEST(DelayedTaskQueue, StopCutsSleepShort) {
  pm::cache::DelayedTaskQueue queue(2);
  std::atomic<int> sleeping{0};
  std::atomic<int> results{0}; // bit 0: an answer came, bit 1: it was true
  std::atomic<bool> afterStop{true};
  queue.post([&] {
    ++sleeping;
    bool whole = queue.sleepFor(30);
    results = 1 | (whole ? 2 : 0);
    afterStop = queue.sleepFor(30); // the queue is stopping now: false at once
  });
  std::atomic<bool> shortSleepDone{false};
  queue.post([&] {
    EXPECT_TRUE(queue.sleepFor(0.01)); // a short sleep on the other worker ends whole
    shortSleepDone = true;
  });
  ASSERT_TRUE(eventually([&] { return sleeping.load() == 1 && shortSleepDone.load(); }));
  auto before = SteadyClock::now();
  queue.stop();
  double took = std::chrono::duration<double>(SteadyClock::now() - before).count();
  EXPECT_EQ(results.load(), 1);
  EXPECT_FALSE(afterStop);
  EXPECT_LT(took, 10.0); // far below the 30 s sleep
}

TEST(DelayedTaskQueue, TasksMayPostFromTheirOwnWorkerAndRunConcurrently) {
  pm::cache::DelayedTaskQueue queue(0); // 0 gives one worker
  std::atomic<int> chain{0};
  std::function<void()> step = [&] {
    if (++chain < 20) queue.postAfter(0.001, step);
  };
  queue.post(step);
  ASSERT_TRUE(eventually([&] { return chain.load() == 20; }));

  pm::cache::DelayedTaskQueue pair(2);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 2; ++i)
    pair.post([&] {
      ++inside;
      if (eventually([&] { return inside.load() == 2; })) overlapped = true;
    });
  ASSERT_TRUE(eventually([&] { return overlapped.load(); }));
}

TEST(DelayedTaskQueue, ManyPostersFromManyThreads) {
  pm::cache::DelayedTaskQueue queue(2);
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 200; ++i) queue.postAfter((i % 3) * 0.001, [&] { ++ran; });
    });
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(eventually([&] { return ran.load() == 800; }));
}

// Threads are lent with the tasks and go back once none is queued; a task due later keeps its
// thread until it has run, and a post after the threads went back takes one again.
TEST(DelayedTaskQueue, IdleWorkersEndAndTheNextPostStartsOne) {
  pm::cache::DelayedTaskQueue queue(3);
  EXPECT_EQ(queue.threadCount(), 0u) << "no worker before any task";
  Recorder recorder;
  for (int round = 0; round < 3; ++round) {
    queue.postAfter(0.05, [&recorder, round] { recorder.add(round * 10 + 1); });
    queue.post([&recorder, round] { recorder.add(round * 10); });
    ASSERT_TRUE(eventually([&] { return recorder.snapshot().size() == size_t(2 * (round + 1)); }));
    ASSERT_TRUE(eventually([&] { return queue.threadCount() == 0; }));
  }
  EXPECT_EQ(recorder.snapshot(), (std::vector<int>{0, 1, 10, 11, 20, 21}));
}

} // namespace
