// SPDX-License-Identifier: GPL-3.0-or-later
// Work queues under load: serial order, the global queue's bound, the synchronous call,
// failing tasks and thread starts, nested parallel loops and the semaphore's deadlines.
#include "foundation/dispatch.h"
#include "foundation/log.h"
#include "foundation/thread_name.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vd = vxdispatch;

namespace {

std::string logText() {
  return pm::test::readFile(pm::log::filePathUtf8());
}

// Threads of this process, from the kernel's own count.
int processThreads() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Records the largest number of tasks seen running at once.
struct ConcurrencyProbe {
  std::atomic<int> active{0};
  std::atomic<int> peak{0};
  void enter() {
    int now = active.fetch_add(1) + 1;
    int seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }
  void leave() { active.fetch_sub(1); }
};

TEST(DispatchQueue, SerialQueueKeepsEachProducersOrderOneAtATime) {
  constexpr int kProducers = 4;
  constexpr int kTasksEach = 10000;
  auto queue = dispatch_queue_create("test.serial", vd::kQueueSerial);
  ConcurrencyProbe probe;
  // Written only by tasks: a serial queue must never run two at once (ThreadSanitizer would
  // also see a data race here if it did).
  std::vector<int> lastSeen(kProducers, -1);
  int outOfOrder = 0;
  std::vector<std::thread::id> threadsSeen;

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kTasksEach; ++i)
        dispatch_async(queue, [&, p, i] {
          probe.enter();
          if (lastSeen[p] != i - 1) ++outOfOrder;
          lastSeen[p] = i;
          auto self = std::this_thread::get_id();
          if (std::find(threadsSeen.begin(), threadsSeen.end(), self) == threadsSeen.end())
            threadsSeen.push_back(self);
          probe.leave();
        });
    });
  for (auto& t : producers) t.join();
  dispatch_sync(queue, [] {}); // runs after every task pushed before it

  EXPECT_EQ(0, outOfOrder);
  EXPECT_EQ(std::vector<int>(kProducers, kTasksEach - 1), lastSeen);
  EXPECT_EQ(1, probe.peak.load());
  ASSERT_FALSE(threadsSeen.empty());
  for (std::thread::id seen : threadsSeen) EXPECT_NE(std::this_thread::get_id(), seen);
  EXPECT_LE(queue->workerCount(), 1u);
}

TEST(DispatchQueue, TaskPushedFromItsOwnQueueRunsAfterTheCurrentTask) {
  auto queue = dispatch_queue_create("test.reentrant");
  std::vector<std::string> order; // touched only by tasks of the serial queue until innerDone
  vd::Semaphore innerDone(0);
  dispatch_async(queue, [&] {
    dispatch_async(queue, [&] {
      order.push_back("inner");
      innerDone.signal();
    });
    order.push_back("outer end");
  });
  ASSERT_EQ(0, innerDone.wait(vd::kWaitForever));
  EXPECT_EQ((std::vector<std::string>{"outer end", "inner"}), order);
}

TEST(DispatchQueue, GlobalQueueIsOneQueueBoundedByHardwareThreads) {
  auto global = dispatch_get_global_queue(25, 0);
  ASSERT_TRUE(global);
  EXPECT_EQ(global.get(), dispatch_get_global_queue().get());
  EXPECT_EQ("global", global->name());
  EXPECT_FALSE(global->isSerial());

  const int tasks = static_cast<int>(8 * vd::hardwareThreads());
  ConcurrencyProbe probe;
  vd::Semaphore done(0);
  for (int i = 0; i < tasks; ++i)
    dispatch_async(global, [&] {
      probe.enter();
      std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the task's work
      probe.leave();
      done.signal();
    });
  for (int i = 0; i < tasks; ++i) ASSERT_EQ(0, done.wait(vd::kWaitForever));
  EXPECT_LE(probe.peak.load(), static_cast<int>(vd::hardwareThreads()));
  EXPECT_GE(probe.peak.load(), 1);
  EXPECT_LE(global->workerCount(), vd::hardwareThreads());
}

TEST(DispatchQueue, AQueueOutOfTasksGivesItsThreadsBackAndAPushTakesThemAgain) {
  auto queue = dispatch_queue_create("test.idle", vd::kQueueConcurrent);
  std::atomic<int> ran{0};
  for (int round = 0; round < 3; ++round) {
    vd::Semaphore done(0);
    for (int i = 0; i < 16; ++i)
      dispatch_async(queue, [&] {
        ran++;
        done.signal();
      });
    for (int i = 0; i < 16; ++i) ASSERT_EQ(0, done.wait(vd::kWaitForever));
    // Every thread goes back once the tasks are done; the next round's pushes take them again.
    ASSERT_TRUE(pm::test::eventually([&] { return queue->workerCount() == 0; }));
  }
  EXPECT_EQ(ran.load(), 48);
}

TEST(DispatchQueue, QueuesShareTheWaitingThreadsAndBusyOnesGetCompany) {
  // Tasks of many queues, one at a time, each pushed once the last one's thread waits again:
  // the waiting shared thread takes each, so no queue starts a thread of its own.
  std::vector<dispatch_queue_t> queues;
  for (int i = 0; i < 12; ++i)
    queues.push_back(dispatch_queue_create(("test.share." + std::to_string(i)).c_str(),
                                           i % 2 ? vd::kQueueSerial : vd::kQueueConcurrent));
  auto settled = [&] {
    for (const auto& q : queues)
      if (q->workerCount() != 0) return false;
    return vd::idleSharedThreadCount() == vd::sharedThreadCount();
  };
  dispatch_sync(queues[1], [] {}); // at least one shared thread now
  ASSERT_TRUE(pm::test::eventually(settled));
  const uint64_t threads = vd::sharedThreadCount();
  ASSERT_GE(threads, 1u);
  for (int round = 0; round < 3; ++round)
    for (const auto& q : queues) {
      vd::Semaphore done(0);
      dispatch_async(q, [&] { done.signal(); });
      ASSERT_EQ(0, done.wait(vd::kWaitForever));
      ASSERT_TRUE(pm::test::eventually(settled));
      EXPECT_EQ(threads, vd::sharedThreadCount()) << q->name();
    }
  // Tasks that all must run at once: each finds no waiting thread and gets one of its own.
  auto queue = queues[0];
  const int together = static_cast<int>(std::min(4u, vd::hardwareThreads()));
  std::atomic<int> entered{0};
  vd::Semaphore done(0);
  for (int i = 0; i < together; ++i)
    dispatch_async(queue, [&] {
      entered.fetch_add(1);
      pm::test::eventually([&] { return entered.load() == together; });
      done.signal();
    });
  for (int i = 0; i < together; ++i) ASSERT_EQ(0, done.wait(vd::kWaitForever));
  EXPECT_EQ(together, entered.load());
  EXPECT_GE(vd::sharedThreadCount(), static_cast<uint64_t>(together));
  // Threads left waiting for the idle time end, and the next task starts one again.
  vd::setSharedThreadIdleTime(std::chrono::milliseconds(1));
  EXPECT_TRUE(pm::test::eventually([] { return vd::sharedThreadCount() == 0; }));
  bool ran = false;
  dispatch_sync(queues[1], [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(pm::test::eventually([] { return vd::sharedThreadCount() == 0; }));
  vd::setSharedThreadIdleTime(std::chrono::milliseconds(5000));
}

// A shared thread started by a low-priority worker would carry that worker's nice value into
// every queue's work it runs later: it goes back to the program's normal priority first.
TEST(DispatchQueue, ASharedThreadStartedByALowPriorityThreadRunsAtNormalPriority) {
  const auto niceOf = [](pid_t tid) { return getpriority(PRIO_PROCESS, id_t(tid)); };
  const int normal = niceOf(getpid());
  vd::setSharedThreadIdleTime(std::chrono::milliseconds(1));
  ASSERT_TRUE(pm::test::eventually([] { return vd::sharedThreadCount() == 0; }));
  vd::setSharedThreadIdleTime(std::chrono::milliseconds(5000));
  auto queue = dispatch_queue_create("test.priority");
  int ranAt = -100;
  std::thread low([&] {
    ASSERT_EQ(0, setpriority(PRIO_PROCESS, id_t(gettid()), normal + 5));
    ASSERT_EQ(normal + 5, niceOf(gettid()));
    dispatch_sync(queue, [&] { ranAt = niceOf(gettid()); }); // must start a thread
  });
  low.join();
  EXPECT_EQ(normal, ranAt);
  // A job that lowers its own thread's priority leaves the thread at normal priority again.
  dispatch_sync(queue, [&] { ASSERT_EQ(0, setpriority(PRIO_PROCESS, id_t(gettid()), normal + 5)); });
  ASSERT_TRUE(pm::test::eventually([] { return vd::idleSharedThreadCount() == vd::sharedThreadCount(); }));
  for (int i = 0; i < 4; ++i) {
    ranAt = -100;
    dispatch_sync(queue, [&] { ranAt = niceOf(gettid()); });
    EXPECT_EQ(normal, ranAt) << i;
  }
}

TEST(DispatchQueue, WorkersAreNamedAfterTheirQueue) {
  struct Case {
    const char* queue;
    const char* thread;
  };
  for (const Case& c : {Case{"com.jadewick.scan", "scan"}, Case{"plovermark.browser.utility", "browser.utility"},
                        Case{"pm.search.ingest", "search.ingest"},
                        Case{"plovermark.editor.preset-previews", "editor.preset-p"}, Case{"global", "global"},
                        Case{"pm.", "pm."}}) {
    EXPECT_EQ(c.thread, pm::shortThreadName(c.queue)) << c.queue;
    auto queue = dispatch_queue_create(c.queue, vd::kQueueConcurrent);
    std::string name;
    vd::Semaphore done(0);
    dispatch_async(queue, [&] {
      name = pm::test::readFile("/proc/thread-self/comm");
      done.signal();
    });
    ASSERT_EQ(0, done.wait(vd::kWaitForever));
    EXPECT_EQ(std::string(c.thread) + "\n", name) << c.queue;
  }
}

TEST(DispatchQueue, SyncRunsOnTheWorkerOrInlineAsTheQueueRequires) {
  const auto caller = std::this_thread::get_id();
  auto serial = dispatch_queue_create("test.sync");
  auto concurrent = dispatch_queue_create("test.concurrent", vd::kQueueConcurrent);
  EXPECT_FALSE(concurrent->isSerial());

  // From another thread on a serial queue: on the worker, after what was queued before.
  std::vector<int> order;
  std::mutex orderLock;
  const auto has = [&](int n) {
    std::lock_guard<std::mutex> lock(orderLock);
    return std::find(order.begin(), order.end(), n) != order.end();
  };
  dispatch_async(serial, [&] {
    // Held until the synchronous call's task is queued behind this one (or, were it run at once,
    // has run).
    pm::test::eventually([&] { return serial->queuedCount() > 0 || has(2); });
    std::lock_guard<std::mutex> lock(orderLock);
    order.push_back(1);
  });
  std::thread::id ranOn;
  dispatch_sync(serial, [&] {
    std::lock_guard<std::mutex> lock(orderLock);
    order.push_back(2);
    ranOn = std::this_thread::get_id();
  });
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  EXPECT_NE(caller, ranOn);

  // From the serial queue's own worker: inline, on that worker, without waiting on itself.
  std::thread::id outer, inner;
  bool innerRan = false;
  dispatch_sync(serial, [&] {
    outer = std::this_thread::get_id();
    EXPECT_EQ(serial.get(), vd::currentQueue());
    dispatch_sync(serial, [&] {
      inner = std::this_thread::get_id();
      innerRan = true;
    });
  });
  EXPECT_TRUE(innerRan);
  EXPECT_EQ(outer, inner);

  // On a concurrent queue: inline on the calling thread, and no worker is started for it.
  std::thread::id concurrentRanOn;
  dispatch_sync(concurrent, [&] { concurrentRanOn = std::this_thread::get_id(); });
  EXPECT_EQ(caller, concurrentRanOn);
  EXPECT_EQ(0u, concurrent->workerCount());

  // A null queue or an empty task does nothing.
  bool ran = false;
  dispatch_sync(nullptr, [&] { ran = true; });
  dispatch_async(nullptr, [&] { ran = true; });
  dispatch_sync(serial, vd::Task());
  dispatch_async(serial, vd::Task());
  dispatch_sync(serial, [] {});
  EXPECT_FALSE(ran);
  EXPECT_EQ(nullptr, vd::currentQueue());
}

TEST(DispatchQueue, ThrowingTasksAreLoggedAndTheQueueGoesOn) {
  auto queue = dispatch_queue_create("test.throwing");
  dispatch_async(queue, [] { throw std::runtime_error("boom-async"); });
  dispatch_sync(queue, [] { throw std::runtime_error("boom-sync"); }); // must return
  dispatch_sync(queue, [] { throw 42; });
  bool ranAfter = false;
  dispatch_sync(queue, [&] { ranAfter = true; });
  EXPECT_TRUE(ranAfter);

  // The global queue's workers survive a throw as well.
  vd::Semaphore done(0);
  dispatch_async(dispatch_get_global_queue(), [] { throw std::logic_error("boom-global"); });
  dispatch_async(dispatch_get_global_queue(), [&] { done.signal(); });
  EXPECT_EQ(0, done.wait(vd::kWaitForever));

  // Every index of a parallel loop is counted as finished even when one throws.
  std::atomic<int> calls{0};
  dispatch_apply(64, nullptr, [&](size_t i) {
    calls.fetch_add(1);
    if (i == 7) throw std::runtime_error("boom-apply");
  });
  EXPECT_EQ(64, calls.load());

  dispatch_sync(dispatch_get_global_queue(), [] {}); // lets the global worker's log line land
  std::string log = logText();
  for (const char* expected : {"[app] queue \"test.throwing\": a task threw an exception: boom-async",
                               "[app] queue \"test.throwing\": a task threw an exception: boom-sync",
                               "[app] queue \"test.throwing\": a task threw an exception of unknown type",
                               "[app] dispatch_apply: a task threw an exception: boom-apply"})
    EXPECT_NE(std::string::npos, log.find(expected)) << expected << "\nlog:\n" << log;
}

TEST(DispatchQueue, AWorkerThatCannotStartLeavesTheTaskQueuedForTheNextPush) {
  const auto caller = std::this_thread::get_id();
  auto queue = dispatch_queue_create("test.nostart");
  std::vector<std::string> order;
  std::thread::id ranOn;
  vd::failNextThreadStarts(1);
  EXPECT_FALSE(queue->push([&] {
    order.push_back("queued while no worker");
    ranOn = std::this_thread::get_id();
  }));
  EXPECT_EQ(0u, queue->workerCount()); // the count was taken back
  EXPECT_TRUE(order.empty());          // and nothing ran on this thread
  dispatch_sync(queue, [&] { order.push_back("next"); });
  EXPECT_EQ((std::vector<std::string>{"queued while no worker", "next"}), order);
  EXPECT_NE(caller, ranOn);
  EXPECT_NE(std::string::npos,
            logText().find("[app] queue \"test.nostart\": could not start a worker thread"));
}

TEST(DispatchQueue, SyncReturnsWhenNoWorkerCanStart) {
  auto queue = dispatch_queue_create("test.syncnostart");
  bool ran = false;
  vd::failNextThreadStarts(1);
  dispatch_sync(queue, [&] { ran = true; }); // must return, without running the task here
  EXPECT_FALSE(ran);
  EXPECT_NE(
      std::string::npos,
      logText().find("[app] dispatch_sync on queue \"test.syncnostart\": no worker thread could be started"));
  int later = 0;
  dispatch_sync(queue, [&] { ++later; });
  dispatch_sync(queue, [] {});
  EXPECT_EQ(1, later);
  EXPECT_FALSE(ran); // the withdrawn task never runs
}

TEST(DispatchApply, EachIndexOnceAndNestedLoopsFinish) {
  // Three levels of nesting, each loop wider than the pool, started from several threads.
  constexpr size_t kOuter = 16, kMiddle = 12, kInner = 8;
  std::vector<std::atomic<int>> hits(kOuter * kMiddle * kInner);
  auto body = [&] {
    dispatch_apply(kOuter, nullptr, [&](size_t a) {
      dispatch_apply(kMiddle, nullptr, [&](size_t b) {
        dispatch_apply(kInner, nullptr, [&](size_t c) { hits[(a * kMiddle + b) * kInner + c].fetch_add(1); });
      });
    });
  };
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) callers.emplace_back(body);
  for (auto& t : callers) t.join();
  for (size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(3, hits[i].load()) << "index " << i;

  // Nested loops inside tasks of the global queue finish as well.
  vd::Semaphore done(0);
  const int tasks = static_cast<int>(2 * vd::hardwareThreads());
  std::atomic<int> total{0};
  for (int t = 0; t < tasks; ++t)
    dispatch_async(dispatch_get_global_queue(), [&] {
      dispatch_apply(10, nullptr,
                     [&](size_t) { dispatch_apply(10, nullptr, [&](size_t) { total.fetch_add(1); }); });
      done.signal();
    });
  for (int t = 0; t < tasks; ++t) ASSERT_EQ(0, done.wait(vd::kWaitForever));
  EXPECT_EQ(tasks * 100, total.load());
}

TEST(DispatchApply, SmallCountsAndTheFunctionPointerForm) {
  const auto caller = std::this_thread::get_id();
  int zeroCalls = 0;
  dispatch_apply(0, nullptr, [&](size_t) { ++zeroCalls; });
  EXPECT_EQ(0, zeroCalls);
  std::thread::id oneRanOn;
  size_t oneIndex = 99;
  const int threadsBefore = processThreads();
  dispatch_apply(1, nullptr, [&](size_t i) {
    oneRanOn = std::this_thread::get_id();
    oneIndex = i;
  });
  EXPECT_EQ(caller, oneRanOn);
  EXPECT_EQ(0u, oneIndex);
  EXPECT_EQ(threadsBefore, processThreads()); // count 1 starts no thread

  std::vector<std::atomic<int>> hits(1000);
  dispatch_apply_f(hits.size(), dispatch_get_global_queue(), &hits, [](void* ctx, size_t i) {
    (*static_cast<std::vector<std::atomic<int>>*>(ctx))[i].fetch_add(1);
  });
  for (auto& h : hits) EXPECT_EQ(1, h.load());
}

TEST(DispatchApply, ReusesItsThreadsAcrossCalls) {
  // Kernel thread ids are not reused soon, so a loop that started threads per call would show
  // many more ids than the bounded pool plus the caller.
  std::mutex mutex;
  std::set<pid_t> tids;
  std::atomic<int> calls{0};
  for (int round = 0; round < 200; ++round)
    dispatch_apply(64, nullptr, [&](size_t) {
      calls.fetch_add(1);
      std::lock_guard<std::mutex> lock(mutex);
      tids.insert(gettid());
    });
  EXPECT_EQ(200 * 64, calls.load());
  EXPECT_LE(tids.size(), vd::hardwareThreads());
  EXPECT_LE(processThreads(), 1 + static_cast<int>(vd::hardwareThreads()));
}

TEST(DispatchApply, RunsOnTheKernelsPoolAndStartsNoThreadsOfItsOwn) {
  // The develop's kernels loop on oneTBB; once its threads run, loops of every size add none.
  // Threads beside the pool's may come and go; the loops may add no more than the pool holds.
  // (A thread started and ended first wakes what a sanitizer starts beside the first one.)
  std::thread([] {}).join();
  const int threadsBefore = processThreads() + tbb::this_task_arena::max_concurrency() - 1;
  std::atomic<int> warm{0};
  tbb::parallel_for(0, 1000, [&](int) {
    std::this_thread::sleep_for(std::chrono::microseconds(100)); // a call's work
    warm.fetch_add(1);
  });
  ASSERT_EQ(1000, warm.load());
  std::vector<std::atomic<int>> hits(64);
  for (size_t count : {size_t(2), size_t(15), size_t(64)})
    for (int round = 0; round < 20; ++round)
      dispatch_apply(count, nullptr, [&](size_t i) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(200)); // a call's work, long enough for helpers to join
        hits[i].fetch_add(1);
      });
  EXPECT_LE(processThreads(), threadsBefore);
  EXPECT_EQ(60, hits[0].load());
  EXPECT_EQ(40, hits[14].load());
  EXPECT_EQ(20, hits[63].load());
}

TEST(DispatchApply, FinishesOnTheCallingThreadWhileEveryOtherThreadOfThePoolIsHeld) {
  // Another loop holds every thread of the pool in calls that wait until this loop is done: the
  // caller is all the pool there is, and its loop must not wait for a helper.
  const int pool = tbb::info::default_concurrency(); // the workers and the other loop's caller
  std::atomic<bool> released{false};
  std::atomic<int> held{0};
  std::thread holder([&] {
    dispatch_apply(size_t(pool) * 4, nullptr, [&](size_t) {
      held.fetch_add(1);
      pm::test::eventually([&] { return released.load(); }, std::chrono::milliseconds(1),
                           std::chrono::seconds(60));
    });
  });
  const bool allHeld = pm::test::eventually([&] { return held.load() >= pool; }, std::chrono::milliseconds(1),
                                            std::chrono::seconds(60));

  std::vector<int> hits(50, 0); // only the calling thread may touch it
  const std::thread::id caller = std::this_thread::get_id();
  bool oneThread = true;
  dispatch_apply(hits.size(), nullptr, [&](size_t i) {
    if (std::this_thread::get_id() != caller) oneThread = false;
    ++hits[i];
  });
  released.store(true);
  holder.join();
  ASSERT_TRUE(allHeld) << held.load() << " of the pool's " << pool << " threads joined the holding loop";
  EXPECT_TRUE(oneThread);
  EXPECT_EQ(std::vector<int>(50, 1), hits);
}

TEST(DispatchApply, AWaitingCallerRunsNoOtherLoopsCalls) {
  // While it waits for its helpers, a caller (which may hold a lock its call took) must not
  // pick up a call of another loop that may want the same lock: each outer call notes whether
  // it starts on a thread that is inside an outer call already.
  thread_local int insideOuter = 0;
  std::atomic<int> reentered{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      for (int round = 0; round < 20; ++round)
        dispatch_apply(8, nullptr, [&](size_t) {
          if (insideOuter > 0) reentered.fetch_add(1);
          ++insideOuter;
          dispatch_apply(8, nullptr, [&](size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(50)); // a call's work
          });
          --insideOuter;
        });
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(0, reentered.load());
}

TEST(Semaphore, DeadlineIsAbsoluteMonotonicNanoseconds) {
  using namespace std::chrono;
  // A positive count is taken whatever the deadline, even one long past.
  vd::Semaphore two(2);
  EXPECT_EQ(0, two.wait(0));
  EXPECT_EQ(0, two.wait(vd::kWaitForever));
  // Now the count is 0: a past deadline answers 1 at once and leaves the count alone.
  EXPECT_EQ(1, two.wait(vd::monotonicNowNs() - 1));
  EXPECT_EQ(1, two.wait(0));

  // A future deadline is waited for in full.
  const uint64_t start = vd::monotonicNowNs();
  const uint64_t deadline = start + 30'000'000; // 30 ms
  EXPECT_EQ(1, two.wait(deadline));
  EXPECT_GE(vd::monotonicNowNs(), deadline);

  // The deadline is a point on the clock, not a duration: "ten seconds" as a value lies long in
  // the past on the monotonic clock, so the wait gives up at once instead of taking a signal
  // that arrives a little later.
  vd::Semaphore late(0);
  std::atomic<bool> gaveUp{false};
  std::thread signaller([&] {
    // Signalled once the wait has given up, or (were it to wait) while it waits.
    pm::test::eventually([&] { return gaveUp || late.waiters() > 0; });
    late.signal();
  });
  const int first = late.wait(10'000'000'000ull);
  gaveUp = true;
  EXPECT_EQ(1, first);
  // Without a limit the wait takes that signal.
  EXPECT_EQ(0, late.wait(vd::kWaitForever));
  signaller.join();

  // A deadline far ahead still returns as soon as the count turns positive.
  vd::Semaphore soon(0);
  std::thread signaller2([&] {
    pm::test::eventually([&] { return soon.waiters() > 0; }); // the wait has begun
    EXPECT_EQ(0, soon.signal());
  });
  EXPECT_EQ(0, soon.wait(vd::monotonicNowNs() + 60'000'000'000ull));
  signaller2.join();
  EXPECT_EQ(1, soon.wait(0)); // taken exactly once
}

} // namespace
