// SPDX-License-Identifier: GPL-3.0-or-later
// Serial queues, the delay timer and the hand-off to the UI thread, as one table of cases.
#include "model/work_queues.h"

#include "foundation/log.h"
#include "model/image_file.h"
#include "model_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using pm::model::DelayedWork;
using pm::model::DelayTimer;
using pm::model::SerialQueue;
using pm::model::testing::FakeClock;
using pm::model::testing::ManualMainQueue;
using pm::model::testing::ScopedClock;

// A thread-safe record of what ran, in order.
struct Trace {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string s) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(std::move(s));
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }
};

void fifoOnOneThreadNeverTwoAtOnce() {
  SerialQueue queue("test.fifo");
  Trace trace;
  std::mutex idsMutex;
  std::set<std::thread::id> ids;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  for (int i = 0; i < 5; ++i) {
    queue.post([&, i] {
      if (running.fetch_add(1) != 0) overlaps++;
      {
        std::lock_guard<std::mutex> lock(idsMutex);
        ids.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the job's work
      trace.add(std::to_string(i));
      if (i == 1) queue.post([&] { trace.add("posted by 1"); }); // behind everything queued
      running.fetch_sub(1);
    });
  }
  queue.waitUntilIdle();
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"0", "1", "2", "3", "4", "posted by 1"}));
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

void postAfterStopRunsNothingStartsNoThread() {
  SerialQueue queue("test.stopped");
  queue.post(std::function<void()>()); // an empty function starts nothing either
  EXPECT_FALSE(queue.hasStarted());
  queue.stop();
  std::atomic<bool> ran{false};
  queue.post([&] { ran = true; });
  queue.stop(); // idempotent
  EXPECT_FALSE(queue.hasStarted());
  EXPECT_FALSE(ran.load());

  DelayTimer timer(nullptr, "test.stopped-timer");
  timer.stop();
  timer.after(0, [&] { ran = true; });
  EXPECT_EQ(timer.pendingCount(), 0u);
  EXPECT_FALSE(ran.load());
}

std::atomic<bool> serialQueueStopWaits{false};

// The running job goes on until the stop waits for it (or, were the stop not to wait, has returned).
void stopWaitsForRunningJobDropsTheRest() {
  SerialQueue queue("test.stop");
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> secondRan{false};
  std::atomic<bool> stopped{false};
  serialQueueStopWaits = false;
  pm::model::setSerialQueueWaitHook([](pm::model::SerialQueueWait wait, const std::string& name) {
    if (wait == pm::model::SerialQueueWait::stop && name == "test.stop") serialQueueStopWaits = true;
  });
  queue.post([&] {
    started = true;
    pm::test::eventually([&] { return serialQueueStopWaits || stopped; });
    finished = true;
  });
  queue.post([&] { secondRan = true; });
  ASSERT_TRUE(pm::test::eventually([&] { return started.load(); }));
  queue.stop();
  const bool finishedFirst = finished;
  stopped = true;
  pm::model::setSerialQueueWaitHook(nullptr);
  EXPECT_TRUE(serialQueueStopWaits.load());
  EXPECT_TRUE(finishedFirst) << "stop returned only after the running job";
  EXPECT_FALSE(secondRan.load());
}

// A queue out of jobs gives its thread back and the next post takes one again: every job still
// runs once, in order, never two at once, also when posts race the thread's going back.
void idleWorkerEndsAndTheNextPostStartsAnother() {
  SerialQueue queue("test.idle");
  Trace trace;
  queue.post([&] { trace.add("a"); });
  ASSERT_TRUE(pm::test::eventually([&] { return !queue.hasWorker(); }));
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"a"}));
  queue.post([&] {
    trace.add("b");
    queue.post([&] { trace.add("c"); });
  });
  queue.waitUntilIdle();
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"a", "b", "c"}));

  std::atomic<int> running{0}, overlaps{0}, ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        queue.post([&] {
          if (running.fetch_add(1) != 0) overlaps++;
          ran++;
          running.fetch_sub(1);
        });
        // A poster's pause: the queue runs dry between posts now and then.
        if ((i + t) % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1500));
      }
    });
  for (auto& p : posters) p.join();
  queue.waitUntilIdle();
  EXPECT_EQ(ran.load(), 800);
  EXPECT_EQ(overlaps.load(), 0);
  queue.stop(); // waits for whichever thread still runs its jobs
}

// The timer cases run against a fake clock with a manual UI thread as executor, as the folder
// model's timer does.
struct TimerRig {
  FakeClock clock;
  ScopedClock scoped{clock};
  ManualMainQueue main;
  Trace trace;
  DelayTimer timer{main.poster(), "test.timer"};
  std::function<void()> note(const std::string& s) {
    return [this, s] { trace.add(s); };
  }
  std::vector<std::string> advanceAndRun(double seconds) {
    clock.advance(seconds);
    main.drain();
    return trace.get();
  }
};

void secondScheduleReplacesFirst() {
  TimerRig rig;
  DelayedWork handle;
  rig.timer.schedule(handle, 1.0, rig.note("first"));
  rig.advanceAndRun(0.5);
  rig.timer.schedule(handle, 1.0, rig.note("second"));
  EXPECT_TRUE(rig.advanceAndRun(0.6).empty()); // the first's due time passed: nothing
  EXPECT_EQ(rig.advanceAndRun(0.4), (std::vector<std::string>{"second"}));
  EXPECT_FALSE(handle.isPending());
}

void emptyFunctionCancels() {
  TimerRig rig;
  DelayedWork handle;
  rig.timer.schedule(handle, 0.2, rig.note("cancelled"));
  rig.timer.schedule(handle, 0.2, std::function<void()>());
  EXPECT_FALSE(handle.isPending());
  EXPECT_TRUE(rig.advanceAndRun(1.0).empty());
}

void cancelAfterDueBeforeUiRan() {
  TimerRig rig;
  DelayedWork handle;
  rig.timer.schedule(handle, 0.1, rig.note("late"));
  rig.clock.advance(0.1);
  EXPECT_EQ(rig.main.pending(), 1u); // handed to the UI thread, not run yet
  handle.cancel();
  rig.main.drain();
  EXPECT_TRUE(rig.trace.get().empty());
}

void nanAndNegativeDelaysRunAtOnce() {
  TimerRig rig;
  DelayedWork handle;
  rig.timer.schedule(handle, std::numeric_limits<double>::quiet_NaN(), rig.note("nan"));
  rig.timer.after(-5, rig.note("negative"));
  EXPECT_EQ(rig.advanceAndRun(0), (std::vector<std::string>{"nan", "negative"}));
}

void equalDueTimesKeepTheirOrder() {
  TimerRig rig;
  for (int i = 0; i < 4; ++i) rig.timer.after(1.0, rig.note("equal " + std::to_string(i)));
  rig.timer.after(0.5, rig.note("earlier, scheduled later"));
  EXPECT_EQ(rig.advanceAndRun(1.0), (std::vector<std::string>{"earlier, scheduled later", "equal 0",
                                                              "equal 1", "equal 2", "equal 3"}));
}

void workReschedulesItsOwnHandle() {
  TimerRig rig;
  DelayedWork handle;
  int runs = 0;
  std::function<void()> again = [&] {
    rig.trace.add("run " + std::to_string(++runs));
    if (runs < 2) rig.timer.schedule(handle, 0.3, again);
  };
  rig.timer.schedule(handle, 0.2, again);
  EXPECT_EQ(rig.advanceAndRun(0.2).size(), 1u);
  EXPECT_TRUE(handle.isPending());
  EXPECT_EQ(rig.advanceAndRun(0.29).size(), 1u);
  EXPECT_EQ(rig.advanceAndRun(0.01), (std::vector<std::string>{"run 1", "run 2"}));
}

void stopDropsEntriesNotDue() {
  TimerRig rig;
  rig.timer.after(0, rig.note("due"));
  rig.timer.after(5, rig.note("not due"));
  rig.clock.settle();
  rig.timer.stop();
  EXPECT_EQ(rig.timer.pendingCount(), 0u);
  EXPECT_EQ(rig.advanceAndRun(10), (std::vector<std::string>{"due"}));
}

void postMainAfterDestructionNeverRuns() {
  ManualMainQueue main;
  Trace trace;
  auto alive = std::make_shared<int>(0);
  pm::model::postWhileAlive(main.poster(), alive, [&] { trace.add("before"); });
  main.drain();
  pm::model::postWhileAlive(main.poster(), alive, [&] { trace.add("after"); });
  alive.reset(); // the owner is destroyed before the UI thread gets to the work
  main.drain();
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"before"}));
  // Without a poster the work runs at once on the calling thread.
  auto alive2 = std::make_shared<int>(0);
  pm::model::postWhileAlive(nullptr, alive2, [&] { trace.add("inline"); });
  EXPECT_EQ(trace.get().back(), "inline");
}

void throwingJobLogsNextRuns() {
  Trace trace;
  {
    SerialQueue queue("test.throwing-queue");
    queue.post([] { throw std::runtime_error("queue boom"); });
    queue.post([&] { trace.add("after queue throw"); });
    queue.waitUntilIdle();
  }
  {
    // A timer without executor runs due work on its own thread.
    FakeClock clock;
    ScopedClock scoped(clock);
    DelayTimer timer(nullptr, "test.throwing-timer");
    timer.after(0, [] { throw 42; });
    timer.after(0, [&] { trace.add("after timer throw"); });
    clock.settle();
  }
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"after queue throw", "after timer throw"}));
  const std::string log = pm::test::readFile(pm::log::filePath());
  EXPECT_NE(log.find("[app] queue test.throwing-queue: a job threw an exception: queue boom"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[app] timer test.throwing-timer: a job threw an exception of unknown type"),
            std::string::npos)
      << log;
}

void realClockWaitsUntilDue() {
  DelayTimer timer(nullptr, "test.real-clock", &pm::model::realClock());
  std::atomic<double> ranAt{0};
  const double start = pm::model::realClock().monotonicSeconds();
  std::promise<void> done;
  timer.after(0.05, [&] {
    ranAt = pm::model::realClock().monotonicSeconds();
    done.set_value();
  });
  done.get_future().wait();
  EXPECT_GE(ranAt.load() - start, 0.05);
}

void manyThreadsPostAndScheduleWhileStopping() {
  // Posting and scheduling from several threads while the owner stops: nothing runs after
  // stop returned, and nothing is lost before it.
  SerialQueue queue("test.race");
  DelayTimer timer([&queue](std::function<void()> f) { queue.post(std::move(f)); }, "test.race-timer",
                   &pm::model::realClock());
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        queue.post([&] { ran++; });
        timer.after(0, [&] { ran++; });
      }
    });
  }
  for (auto& th : threads) th.join();
  // The stop drops what has not begun: it comes once the worker has taken some of the work, so
  // that the run checks a stop in the middle of it, whenever the worker's thread got going.
  ASSERT_TRUE(pm::test::eventually([&] { return ran.load() >= 1; }));
  timer.stop();
  queue.stop();
  const int atStop = ran.load();
  queue.post([&] { ran++; });
  EXPECT_EQ(ran.load(), atStop);
  EXPECT_GE(atStop, 1);
}

struct QueueCase {
  const char* name;
  void (*run)();
};

const QueueCase kQueueCases[] = {
    {"FifoOnOneThreadNeverTwoAtOnce", fifoOnOneThreadNeverTwoAtOnce},
    {"PostAfterStopRunsNothingStartsNoThread", postAfterStopRunsNothingStartsNoThread},
    {"StopWaitsForRunningJobDropsTheRest", stopWaitsForRunningJobDropsTheRest},
    {"IdleWorkerEndsAndTheNextPostStartsAnother", idleWorkerEndsAndTheNextPostStartsAnother},
    {"SecondScheduleReplacesFirst", secondScheduleReplacesFirst},
    {"EmptyFunctionCancels", emptyFunctionCancels},
    {"CancelAfterDueBeforeUiRan", cancelAfterDueBeforeUiRan},
    {"NanAndNegativeDelaysRunAtOnce", nanAndNegativeDelaysRunAtOnce},
    {"EqualDueTimesKeepTheirOrder", equalDueTimesKeepTheirOrder},
    {"WorkReschedulesItsOwnHandle", workReschedulesItsOwnHandle},
    {"StopDropsEntriesNotDue", stopDropsEntriesNotDue},
    {"PostMainAfterDestructionNeverRuns", postMainAfterDestructionNeverRuns},
    {"ThrowingJobLogsNextRuns", throwingJobLogsNextRuns},
    {"RealClockWaitsUntilDue", realClockWaitsUntilDue},
    {"ManyThreadsPostAndScheduleWhileStopping", manyThreadsPostAndScheduleWhileStopping},
};

void PrintTo(const QueueCase& c, std::ostream* os) {
  *os << c.name;
}

class WorkQueues : public ::testing::TestWithParam<QueueCase> {};

TEST_P(WorkQueues, Case) {
  const QueueCase c = GetParam();
  pm::test::withinTime(
      c.name, [c] { c.run(); }, std::chrono::seconds(30));
}

INSTANTIATE_TEST_SUITE_P(Table, WorkQueues, ::testing::ValuesIn(kQueueCases),
                         [](const ::testing::TestParamInfo<QueueCase>& info) {
                           return std::string(info.param.name);
                         });

// Records the thread its destructor ran on.
struct ReleaseProbe {
  explicit ReleaseProbe(std::atomic<std::thread::id>* on) : destroyedOn(on) {}
  ReleaseProbe(const ReleaseProbe&) = delete;
  ReleaseProbe& operator=(const ReleaseProbe&) = delete;
  std::atomic<std::thread::id>* destroyedOn;
  std::vector<int> payload = std::vector<int>(1000, 7);
  ~ReleaseProbe() { destroyedOn->store(std::this_thread::get_id()); }
};

TEST(BackgroundRelease, TheLastReferenceIsDroppedOffTheCallingThread) {
  std::atomic<std::thread::id> destroyedOn{};
  std::atomic<std::thread::id> heldDestroyedOn{};
  auto held = std::make_shared<const ReleaseProbe>(&heldDestroyedOn);
  for (int i = 0; i < 50; ++i) {
    pm::model::releaseInBackground(std::make_shared<const ReleaseProbe>(&destroyedOn));
    pm::model::releaseInBackground(held); // another holder keeps it
  }
  pm::model::releaseInBackground(nullptr);
  pm::model::waitForBackgroundReleases();
  EXPECT_NE(destroyedOn.load(), std::thread::id());
  EXPECT_NE(destroyedOn.load(), std::this_thread::get_id());
  EXPECT_EQ(heldDestroyedOn.load(), std::thread::id()) << "a list still held elsewhere lives on";
  EXPECT_EQ(held->payload.size(), 1000u);
  held.reset();
  EXPECT_EQ(heldDestroyedOn.load(), std::this_thread::get_id());
}

TEST(ImageSerial, StartsAtOneAndStaysDistinctAcrossThreads) {
  // Nothing else in this process takes a serial before this test.
  EXPECT_EQ(pm::model::nextImageSerial(), 1u);
  constexpr int kThreads = 4;
  constexpr int kCalls = 10000;
  std::vector<std::vector<uint64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      got[t].reserve(kCalls);
      for (int i = 0; i < kCalls; ++i) got[t].push_back(pm::model::nextImageSerial());
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint64_t> all;
  for (const auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kCalls));
  EXPECT_EQ(*all.begin(), 2u);
  EXPECT_EQ(*all.rbegin(), static_cast<uint64_t>(kThreads * kCalls + 1));
}

} // namespace
