// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the multi-thread suite: how many threads a plug-in gets, what each of them is told, and
// the mutexes.
#include "develop/ofx/action_caller.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <sys/resource.h>

namespace {

using ofxtest::logText;
using ofxtest::probe;
using ofxtest::probePlugins;

// Exercises the multi-thread suite in two ways: through the probe plug-in, whose render step calls
// multiThread and records what each call saw, and directly through the suite's table with
// functions defined here. For the first way, runThreads turns the probe's record into Call rows
// that the tests compare. The number of hardware threads, failing thread starts and the mutex wait
// hook are set through jwofx::detail and outlast a single call, so a test that depends on the
// thread count sets it before anything else.
const OfxMultiThreadSuiteV1& T = jwofx::multiThreadSuite;

// One call of the probe's thread function: index and count are what it was given, told is what
// multiThreadIndex answered, spawned and onCaller are 0 or 1, and nice is the step from the
// caller's priority.
struct Call {
  unsigned index, count, told;
  int spawned, onCaller, nice;
};

// Runs one render whose step is multiThread with the requested threads; gives the calls by index
// in record order.
std::vector<Call> runThreads(unsigned requested) {
  const auto plugins =
      probePlugins({"plugin org.test.threads 1 0",
                    "on OfxImageEffectActionRender multithread " + std::to_string(requested)});
  {
    // The lock and the plug-in scope last for the render call only and are released before the
    // record is read.
    std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
    jwofx::PluginScope scope("org.test.threads");
    EXPECT_EQ(jwofx::callAction(plugins[0], kOfxImageEffectActionRender, nullptr, nullptr, nullptr),
              kOfxStatOK);
  }
  std::vector<Call> calls;
  const std::regex line("org.test.threads mt index=(\\d+) count=(\\d+) tindex=(\\d+) spawned=(\\d) "
                        "caller=(\\d) nice=([+-]\\d+)");
  for (const std::string& text : probe().lines()) {
    std::smatch m;
    // regex_match needs the whole line to fit, so the action and status lines in the record are
    // passed over.
    if (!std::regex_match(text, m, line)) continue;
    calls.push_back({unsigned(std::stoul(m[1])), unsigned(std::stoul(m[2])), unsigned(std::stoul(m[3])),
                     std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])});
  }
  return calls;
}

// Started threads are expected 5 nice levels above the caller, capped at 19, the highest on Linux.
// A caller at 0 gives 5; one at 17 gives 19 - 17 = 2.
int expectedNiceStep() {
  const int nice = getpriority(PRIO_PROCESS, 0);
  return std::min(19, nice + 5) - nice;
}

TEST(OfxMultiThread, TwoHardwareThreadsStayFree) {
  struct Case {
    unsigned hardware, requested, count;
  };
  // The count is the smaller of the request and the hardware threads less two, but at least 1: 8
  // threads with 16 asked give 6, with 3 asked give 3, and 2 threads or a request of 0 still give
  // one call.
  const Case cases[] = {{8, 16, 6}, {16, 16, 14}, {8, 3, 3}, {4, 16, 2}, {3, 16, 1},
                        {2, 5, 1},  {1, 5, 1},    {8, 0, 1}, {8, 1, 1}};
  for (const Case& c : cases) {
    jwofx::detail::setHardwareThreadsForTesting(c.hardware);
    const std::vector<Call> calls = runThreads(c.requested);
    const std::string what =
        std::to_string(c.hardware) + " threads, " + std::to_string(c.requested) + " asked";
    ASSERT_EQ(calls.size(), c.count) << what;
    std::set<unsigned> indexes;
    for (const Call& call : calls) {
      indexes.insert(call.index);
      EXPECT_EQ(call.count, c.count) << what;
      EXPECT_EQ(call.told, call.index) << "multiThreadIndex answers the worker's own index; " << what;
      const bool first = call.index == 0;
      EXPECT_EQ(call.onCaller, first ? 1 : 0) << what;
      EXPECT_EQ(call.spawned, first ? 0 : 1) << what;
      EXPECT_EQ(call.nice, first ? 0 : expectedNiceStep()) << "started threads run below normal; " << what;
    }
    EXPECT_EQ(indexes.size(), c.count) << what;
    // With the size check above this proves that each index ran once: six distinct indexes with 5
    // as the highest can only be 0 to 5.
    EXPECT_EQ(*indexes.rbegin(), c.count - 1) << what;
    // The plug-in is told the full hardware count, 8 and not 6; the two threads kept free show
    // only in how many calls are made.
    EXPECT_EQ(probe()
                  .linesWith("multithread " + std::to_string(c.requested) +
                             " stat=0 cpus=" + std::to_string(c.hardware))
                  .size(),
              1u)
        << what;
  }
}

TEST(OfxMultiThread, AnIndexWhoseThreadCannotStartRunsOnTheCallerAfterIndexZero) {
  jwofx::detail::setHardwareThreadsForTesting(8);
  // On 8 threads all 4 requested indexes may run. The starts for 1 and 2 fail, so those run on the
  // caller and only 3 gets a thread of its own.
  jwofx::detail::failNextWorkerStarts(2);
  const std::vector<Call> calls = runThreads(4);
  ASSERT_EQ(calls.size(), 4u);
  std::vector<unsigned> onCaller;
  for (const Call& call : calls) {
    EXPECT_EQ(call.told, call.index);
    if (call.onCaller) {
      onCaller.push_back(call.index);
      EXPECT_EQ(call.spawned, 0);
    } else {
      EXPECT_EQ(call.index, 3u);
      EXPECT_EQ(call.spawned, 1);
    }
  }
  // The rows are in record order, so this also checks that index 0 ran before the ones that were
  // taken over.
  EXPECT_EQ(onCaller, (std::vector<unsigned>{0, 1, 2}));
}

TEST(OfxMultiThread, OutsideACallAThreadIsIndexZeroAndNotSpawned) {
  jwofx::detail::setHardwareThreadsForTesting(12);
  unsigned index = 99, cpus = 0;
  EXPECT_EQ(T.multiThreadIndex(&index), kOfxStatOK);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(T.multiThreadIsSpawnedThread(), 0);
  EXPECT_EQ(T.multiThreadNumCPUs(&cpus), kOfxStatOK);
  EXPECT_EQ(cpus, 12u);
  // Null outputs are accepted, while a null thread function is refused.
  EXPECT_EQ(T.multiThreadIndex(nullptr), kOfxStatOK);
  EXPECT_EQ(T.multiThreadNumCPUs(nullptr), kOfxStatOK);
  EXPECT_EQ(T.multiThread(nullptr, 4, nullptr), kOfxStatErrBadHandle);
  // A setting of 0 is not reported as it stands: the count must still come out as at least 1.
  jwofx::detail::setHardwareThreadsForTesting(0);
  T.multiThreadNumCPUs(&cpus);
  EXPECT_GE(cpus, 1u);
}

// Atomic because the calls add to it from several threads.
std::atomic<int> ranIndexes{0};

// Counts before it throws, so the failing index is included in the total of 3.
void throwingFunction(unsigned index, unsigned, void*) {
  ranIndexes.fetch_add(1);
  if (index == 1) throw std::runtime_error("worker failed");
}

TEST(OfxMultiThread, AnExceptionInAWorkerIsLoggedAndTheOthersFinish) {
  jwofx::detail::setHardwareThreadsForTesting(8);
  jwofx::PluginScope scope("org.test.thrower");
  EXPECT_EQ(T.multiThread(throwingFunction, 3, nullptr), kOfxStatOK);
  EXPECT_EQ(ranIndexes.load(), 3);
  EXPECT_THAT(logText(), testing::HasSubstr("[OFX] plug-in 'org.test.thrower': an exception left its thread "
                                            "function (index 1 of 3)"));
}

// Kept at namespace scope so that the hook, a lambda without captures, can set it.
std::atomic<bool> lockerWaits{false};

TEST(OfxMultiThread, MutexesAreRecursiveAndKnowTheirHolder) {
  EXPECT_EQ(T.mutexCreate(nullptr, 0), kOfxStatErrBadHandle);
  for (auto op : {T.mutexLock, T.mutexUnLock, T.mutexTryLock, T.mutexDestroy})
    EXPECT_EQ(op(nullptr), kOfxStatErrBadHandle);

  OfxMutexHandle m = nullptr;
  ASSERT_EQ(T.mutexCreate(&m, 3), kOfxStatOK) << "created unlocked whatever the count";
  EXPECT_EQ(T.mutexUnLock(m), kOfxStatFailed) << "nobody holds it";
  // This thread takes the mutex three times, twice with mutexLock and once with mutexTryLock, so
  // it has to unlock three times before the mutex is free; the fourth unlock fails.
  EXPECT_EQ(T.mutexLock(m), kOfxStatOK);
  EXPECT_EQ(T.mutexLock(m), kOfxStatOK);
  EXPECT_EQ(T.mutexTryLock(m), kOfxStatOK) << "the holder may take it again";

  pm::test::withinTime("another thread tries the held mutex", [&] {
    // The attempt needs a second thread, since the holder itself would simply succeed.
    std::thread other([&] {
      EXPECT_EQ(T.mutexTryLock(m), kOfxStatFailed);
      EXPECT_EQ(T.mutexUnLock(m), kOfxStatFailed) << "an unlock by a thread that does not hold it";
    });
    other.join();
    return 0;
  });

  EXPECT_EQ(T.mutexUnLock(m), kOfxStatOK);
  EXPECT_EQ(T.mutexUnLock(m), kOfxStatOK);
  EXPECT_EQ(T.mutexUnLock(m), kOfxStatOK);
  EXPECT_EQ(T.mutexUnLock(m), kOfxStatFailed) << "free again";

  // A waiting locker gets the mutex once the holder lets it go.
  std::atomic<bool> released{false}, acquired{false};
  lockerWaits = false;
  jwofx::detail::setMutexWaitHookForTesting([] { lockerWaits = true; });
  pm::test::withinTime("a waiting locker", [&] {
    // Locked and unlocked within this one block, so that both happen on the same thread; an unlock
    // from another thread would fail.
    EXPECT_EQ(T.mutexLock(m), kOfxStatOK);
    std::thread waiter([&] {
      EXPECT_EQ(T.mutexLock(m), kOfxStatOK);
      EXPECT_TRUE(released.load()) << "got it only after the holder let go";
      acquired = true;
      EXPECT_EQ(T.mutexUnLock(m), kOfxStatOK);
    });
    // Goes on once the waiter reports that it is blocked. The check of acquired also ends the wait
    // if the mutex were handed over too early, and the expectation below then fails.
    pm::test::eventually([&] { return lockerWaits || acquired; });
    jwofx::detail::setMutexWaitHookForTesting(nullptr);
    EXPECT_FALSE(acquired.load());
    // Set before the unlock, so the waiter must see it true as soon as it gets the mutex.
    released = true;
    EXPECT_EQ(T.mutexUnLock(m), kOfxStatOK);
    // The waiter still has to unlock, so it is joined before the mutex is destroyed.
    waiter.join();
    return 0;
  });
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(T.mutexDestroy(m), kOfxStatOK);
}

TEST(OfxMultiThread, ManyWorkersLockOneMutex) {
  // Ten hardware threads less two allow all 8 requested workers.
  jwofx::detail::setHardwareThreadsForTesting(10);
  struct Shared {
    OfxMutexHandle mutex = nullptr;
    long counter = 0;
  } shared;
  ASSERT_EQ(T.mutexCreate(&shared.mutex, 0), kOfxStatOK);
  const auto work = [](unsigned, unsigned, void* arg) {
    auto* s = static_cast<Shared*>(arg);
    for (int i = 0; i < 2000; ++i) {
      jwofx::multiThreadSuite.mutexLock(s->mutex);
      jwofx::multiThreadSuite.mutexLock(s->mutex);
      // A plain long, so the total of 16000 is reliable only if the mutex keeps the workers apart.
      // Each worker locks twice to use the recursion under contention as well.
      ++s->counter;
      jwofx::multiThreadSuite.mutexUnLock(s->mutex);
      jwofx::multiThreadSuite.mutexUnLock(s->mutex);
    }
  };
  EXPECT_EQ(T.multiThread(work, 8, &shared), kOfxStatOK);
  EXPECT_EQ(shared.counter, 8 * 2000);
  T.mutexDestroy(shared.mutex);
}

} // namespace
