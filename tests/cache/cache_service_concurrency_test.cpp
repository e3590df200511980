// SPDX-License-Identifier: GPL-3.0-or-later
// The cache service's threads: task queue order, stopping with queued work, observers, joined
// requests, and the UI-thread re-post.
#include "cache/task_queue.h"
#include "foundation/atomic_write.h"
#include "service_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

namespace {

using pm::cache::CacheErrorKind;
using pm::cache::CacheResult;
using pm::cache::CacheWorkItem;
using pm::cache::Lane;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::TaskQueue;
using pm::cache::test::Counter;
using pm::cache::test::Gate;

// Counts its own destruction and whether it was ever called.
struct Token {
  // Only references to the test's counters are kept, so those must outlive the token. Callbacks
  // hold a token through a shared_ptr, because std::function copies what it stores; the
  // destruction is therefore counted once, when the last copy goes.
  Token(std::atomic<int>& destroyed, std::atomic<int>& called) : destroyed_(destroyed), called_(called) {}
  ~Token() { destroyed_.fetch_add(1); }
  std::atomic<int>& destroyed_;
  std::atomic<int>& called_;
};

// The queue has a single thread, so the order of execution is the order of the list. "x" is
// scheduled before "b" is posted and still runs after it, because a delayed task joins behind what
// is queued once it is seen to be due. A negative delay counts as due at once, and "x" stays ahead
// of "y".
TEST(CacheTaskQueue, DelayedTasksJoinBehindQueuedOnesInScheduleOrder) {
  TaskQueue queue(0, 1);
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> order;
  Counter done;
  auto note = [&](const char* name) {
    // The name is captured by value because it is a parameter of the outer lambda and is gone when
    // the task runs. The counter goes up after the entry is stored, so once four tasks are counted
    // the list is complete and can be read without the lock.
    return [&, name] {
      {
        std::lock_guard lock(mutex);
        order.push_back(name);
      }
      done.add();
    };
  };
  // The worker is held in the first task before the rest is posted, so the delayed ones are
  // seen due only after every queued one is there (else they join wherever the worker looks).
  Counter entered;
  queue.post([&] {
    entered.add();
    gate.wait();
  });
  ASSERT_TRUE(entered.waitFor(1));
  queue.post(note("a"));
  queue.postAfter(-1, note("x"));
  queue.postAfter(0, note("y"));
  queue.post(note("b"));
  gate.open();
  ASSERT_TRUE(done.waitFor(4));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "x", "y"}));
}

// Threads are lent with the work and go back once none is left, while a delayed task keeps its
// thread waiting until it is due.
TEST(CacheTaskQueue, IdleThreadsEndAndTheNextPostStartsOne) {
  TaskQueue queue(0, 2);
  EXPECT_EQ(queue.threadCount(), 0u) << "no thread before any work";
  Counter done;
  for (int round = 1; round <= 3; ++round) {
    for (int i = 0; i < 3; ++i) queue.post([&] { done.add(); });
    // The counter is never reset, so the second round waits for 6 and the third for 9. The delayed
    // task at the end is the tenth.
    ASSERT_TRUE(done.waitFor(3 * round));
    EXPECT_LE(queue.threadCount(), 2u);
    // A task is counted before its thread has ended, so the thread count has to be awaited instead
    // of checked once. Reaching zero also means that the next post must start a thread again.
    ASSERT_TRUE(pm::test::eventually([&] { return queue.threadCount() == 0; }));
  }
  queue.postAfter(0.05, [&] { done.add(); });
  ASSERT_TRUE(done.waitFor(10));
}

// Set by the stop hook, whose lambda captures nothing and so can reach only variables with static
// storage.
std::atomic<bool> taskQueueStopWaits{false};

// One thread is held in its first task while ten queued and ten delayed tasks pile up behind it.
// stop() must destroy all twenty without running them, including delayed ones that have come due
// in the meantime.
TEST(CacheTaskQueue, StopDropsQueuedAndDelayedTasksUnrun) {
  std::atomic<int> destroyed{0}, called{0};
  auto queue = std::make_unique<TaskQueue>(1, 1);
  Gate gate;
  Counter running;
  queue->post([&] {
    running.add();
    gate.wait();
  });
  ASSERT_TRUE(running.waitFor(1));
  for (int i = 0; i < 10; ++i) {
    auto token = std::make_shared<Token>(destroyed, called);
    // The local pointers end with each pass of the loop, which leaves the queue as the only owner.
    // A count of destroyed tokens is then a count of dropped tasks.
    queue->post([token] { token->called_.fetch_add(1); });
    auto later = std::make_shared<Token>(destroyed, called);
    queue->postAfter(0.001, [later] { later->called_.fetch_add(1); });
  }
  // The running task is let go once the stop has dropped the rest and waits for it.
  taskQueueStopWaits = false;
  TaskQueue::setStopWaitHook([](const TaskQueue*) { taskQueueStopWaits = true; });
  // stop() blocks this thread until the running task ends, and that task waits at the gate, so
  // another thread has to open it. The hook tells that thread that stop() has begun to wait;
  // opening earlier could let the worker go on to a queued task.
  std::thread opener([&] {
    pm::test::eventually([] { return taskQueueStopWaits.load(); });
    gate.open();
  });
  queue->stop();
  opener.join();
  // The hook is static and would otherwise stay installed for queues of later tests.
  TaskQueue::setStopWaitHook(nullptr);
  EXPECT_EQ(called.load(), 0);
  EXPECT_EQ(destroyed.load(), 20);
  auto token = std::make_shared<Token>(destroyed, called);
  queue->post([token] { token->called_.fetch_add(1); });
  // Gives up the test's own reference. The count reaches 21 only if the queue has not kept its
  // copy.
  token.reset();
  EXPECT_EQ(destroyed.load(), 21); // a post after stop is dropped at once
}

class CacheServiceTest : public ::testing::Test {
protected:
  // The service is returned before start(), so that a test can set its level generator first. Such
  // a generator stands in for real work, which is why most of these tests can use paths that do
  // not exist on disk.
  std::shared_ptr<MultiResolutionCache::Impl> make(int32_t workers, bool startWorkers = true) {
    auto impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
    impl->workerLimit = workers;
    impl->startWorkers = startWorkers;
    return impl;
  }
};

TEST_F(CacheServiceTest, StoppingWithAThousandQueuedItemsDestroysEveryCallbackUncalled) {
  auto impl = make(2);
  Gate gate;
  Counter started;
  impl->generateLevelOverride = [&](const CacheWorkItem& item, pm::cache::CacheError&) {
    started.add();
    gate.wait();
    return std::optional<std::string>("/level/" + item.path);
  };
  impl->start();
  Counter runningAnswered;
  // Two items occupy the two regular workers, and both must have reached the gate before the
  // thousand are queued. Otherwise a worker could take one of those, and the count of 1000 waiting
  // items below would not hold.
  for (int i = 0; i < 2; ++i)
    impl->generateCache(
        "/photos/busy" + std::to_string(i) + ".jpg", Resolution::r256, Lane::visible, 0, false,
        [&](CacheResult) { runningAnswered.add(); }, 0);
  ASSERT_TRUE(started.waitFor(2));
  std::atomic<int> destroyed{0}, called{0};
  for (int i = 0; i < 1000; ++i) {
    auto token = std::make_shared<Token>(destroyed, called);
    // The callback owns the only lasting reference to its token, so the token dies when the
    // service drops the item.
    impl->generateCache(
        "/photos/q" + std::to_string(i) + ".jpg", Resolution::r512, Lane::prefetch, 0, false,
        [token](CacheResult) { token->called_.fetch_add(1); }, 0);
  }
  EXPECT_EQ(impl->workCounts().single, 1000);
  // stop() waits for the workers, and these are held at the gate, so it runs on a thread of its
  // own. The gate opens only once the stopping flag is up: a worker that finishes its item then
  // sees the flag and takes no further one.
  std::thread stopper([&] { impl->stop(); });
  while (!impl->stopping.load()) std::this_thread::yield();
  gate.open();
  stopper.join();
  EXPECT_EQ(called.load(), 0);
  EXPECT_EQ(destroyed.load(), 1000);
  EXPECT_EQ(runningAnswered.value(), 2); // the running items finished
  EXPECT_EQ(impl->workers->running(), 0u) << "every worker was joined";
  // After stop nothing completes and nothing is kept.
  auto token = std::make_shared<Token>(destroyed, called);
  impl->generateCache(
      "/photos/late.jpg", Resolution::r256, Lane::visible, 0, false,
      [token](CacheResult) { token->called_.fetch_add(1); }, 0);
  impl->generateAllCachesInBatch("/photos/late.jpg", {}, Lane::visible, 0, false, nullptr,
                                 [token](const pm::cache::LevelMap&) { token->called_.fetch_add(1); });
  // One token is shared by both late requests, so the count rises by one, from 1000 to 1001, and
  // only if neither request kept its callback.
  token.reset();
  EXPECT_EQ(destroyed.load(), 1001);
  EXPECT_EQ(called.load(), 0);
}

// Workers start with the items queued (as many as the items, up to the regular and focused
// counts), end once nothing is queued for their idle time, and the next request starts them again.
TEST_F(CacheServiceTest, WorkersStartWithTheItemsAndEndOnceIdle) {
  auto impl = make(2);
  Gate gate;
  Counter started;
  impl->generateLevelOverride = [&](const CacheWorkItem& item, pm::cache::CacheError&) {
    started.add();
    gate.wait();
    return std::optional<std::string>("/level/" + item.path);
  };
  impl->start();
  // The number of running workers is guarded by the queue's mutex, so it is read under that lock
  // here.
  const auto running = [&] {
    std::lock_guard lock(impl->queueMutex);
    return impl->workers->running();
  };
  {
    std::lock_guard lock(impl->queueMutex);
    // A short idle time lets the workers end soon after the last item, so that the wait for zero
    // below does not depend on the normal setting.
    impl->workers->idleTime = std::chrono::milliseconds(1);
  }
  EXPECT_EQ(running(), 0u) << "no worker before any item";
  Counter answered;
  for (int round = 1; round <= 2; ++round) {
    for (int i = 0; i < 6; ++i)
      impl->generateCache(
          "/photos/r" + std::to_string(round) + "-" + std::to_string(i) + ".jpg", Resolution::r512,
          Lane::visible, 0, false, [&](CacheResult) { answered.add(); }, 0);
    // In the first round the gate is closed and one started item proves that a worker exists. It
    // stays open afterwards, and the counter keeps the six items of the first round, so the
    // seventh start is the first one of the second round.
    ASSERT_TRUE(started.waitFor(round == 1 ? 1 : 7));
    // The limit is the two regular workers plus the focused ones that go with them, even though
    // six items are queued.
    EXPECT_LE(running(), size_t(2 + pm::cache::focusedWorkerCountFor(2)));
    gate.open();
    ASSERT_TRUE(answered.waitFor(6 * round));
    ASSERT_TRUE(pm::test::eventually([&] { return running() == 0; }));
  }
  impl->stop();
  EXPECT_EQ(impl->workCounts().completed, 12u);
}

// Four threads ask 25 times each for the same level, and whoever comes first creates the item. The
// others must join it, whether it is still queued or already being made, so one generation yields
// a hundred answers with the same path, error and message.
TEST_F(CacheServiceTest, HundredEqualRequestsMakeOneItemAndHundredEqualAnswers) {
  auto impl = make(4);
  Gate gate;
  std::atomic<int> generated{0};
  impl->generateLevelOverride = [&](const CacheWorkItem& item, pm::cache::CacheError&) {
    generated.fetch_add(1);
    gate.wait();
    return std::optional<std::string>("/level/" + item.key);
  };
  impl->start();
  std::mutex mutex;
  std::vector<CacheResult> answers;
  Counter answered;
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 25; ++i)
        impl->generateCache(
            "/photos/same.jpg", Resolution::r512, Lane::visible, 0, false,
            [&](CacheResult r) {
              {
                std::lock_guard lock(mutex);
                answers.push_back(r);
              }
              answered.add();
            },
            0);
    });
  for (auto& c : callers) c.join();
  // The gate opens only after all callers have returned. If the item ended earlier, a later
  // request would find nothing to join and would start a second one.
  gate.open();
  ASSERT_TRUE(answered.waitFor(100));
  impl->stop();
  EXPECT_EQ(generated.load(), 1);
  EXPECT_EQ(impl->workCounts().completed, 1u);
  // Read without the lock: the callers are joined and the service is stopped, so nothing adds to
  // the list any more.
  ASSERT_EQ(answers.size(), 100u);
  for (const CacheResult& r : answers) {
    EXPECT_EQ(r.path, answers.front().path);
    EXPECT_EQ(r.error, answers.front().error);
    EXPECT_EQ(r.message, answers.front().message);
  }
  EXPECT_EQ(answers.front().error, CacheErrorKind::none);
  EXPECT_FALSE(answers.front().path.empty());
}

// Workers are not started, so the jobs can leave the queue only by being cancelled. Three answers
// and one empty batch answer come from three jobs: the two requests for one.jpg share a job, and
// two.jpg and four.jpg have one each. The logged number counts jobs, not answers.
TEST_F(CacheServiceTest, CancellingARootAnswersItsQueuedJobsOnTheChangeQueue) {
  auto impl = make(2, false);
  impl->start();
  pm::cache::test::LogMark mark;
  std::mutex mutex;
  std::vector<CacheResult> results;
  std::vector<std::thread::id> threads;
  Counter answered;
  auto completion = [&](CacheResult r) {
    {
      std::lock_guard lock(mutex);
      results.push_back(r);
      threads.push_back(std::this_thread::get_id());
    }
    answered.add();
  };
  impl->generateCache("/lib/a/one.jpg", Resolution::r256, Lane::visible, 0, false, completion, 0);
  impl->generateCache("/lib/a/one.jpg", Resolution::r256, Lane::visible, 0, false, completion, 0); // joins
  impl->generateCache("/lib/a/sub/two.jpg", Resolution::r512, Lane::prefetch, 0, false, completion, 0);
  // "/lib/ab" begins with the same characters as "/lib/a" but is a different folder. The
  // comparison must respect the folder boundary, so this job stays queued.
  impl->generateCache("/lib/ab/three.jpg", Resolution::r256, Lane::visible, 0, false, completion, 0);
  Counter batchAnswered;
  impl->generateAllCachesInBatch("/lib/a/four.jpg", {Resolution::r256}, Lane::batch, 0, false, nullptr,
                                 [&](const pm::cache::LevelMap& m) {
                                   EXPECT_TRUE(m.empty());
                                   batchAnswered.add();
                                 });
  // The root is given with a trailing slash, and the messages below name it without one.
  impl->cancelQueuedWork("/lib/a/");
  ASSERT_TRUE(answered.waitFor(3));
  ASSERT_TRUE(batchAnswered.waitFor(1));
  EXPECT_EQ(impl->queuedPaths(), (std::vector<std::string>{"/lib/ab/three.jpg"}));
  impl->stop();
  ASSERT_EQ(results.size(), 3u);
  for (const CacheResult& r : results) {
    EXPECT_EQ(r.error, CacheErrorKind::failedToLoadImage);
    EXPECT_EQ(r.path, "");
    EXPECT_EQ(r.message, "cancelled while queued (fuori dalla libreria: /lib/a)");
  }
  // The answers must not run inside cancelQueuedWork() on the caller's own thread.
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_TRUE(mark.has("🧹 CACHE: cancelled 3 queued jobs (fuori dalla libreria: /lib/a)"));
  EXPECT_TRUE(impl->inFlightSingleKeys.size() == 1); // only the job that stayed
}

// Changing folder drops visible work outside the new folder, but spares the photo open in the
// viewer and leaves prefetch work alone. The prefetch job goes only with the second call. Waiting
// for one answer and then for two ties each cancelled job to its call.
TEST_F(CacheServiceTest, CancellingPrefetchAndOtherFoldersKeepsTheRest) {
  auto impl = make(2, false);
  impl->start();
  pm::cache::test::LogMark mark;
  Counter answered;
  auto completion = [&](CacheResult) { answered.add(); };
  // Set before the cancelling, since this alone keeps a job from the old folder in the queue.
  impl->setViewerPhoto(std::string("/old/viewer.jpg"));
  impl->generateCache("/old/viewer.jpg", Resolution::r256, Lane::visible, 0, false, completion, 0);
  impl->generateCache("/old/gone.jpg", Resolution::r256, Lane::visible, 0, false, completion, 0);
  impl->generateCache("/new/sub/kept.jpg", Resolution::r256, Lane::visible, 0, false, completion, 0);
  impl->generateCache("/new/fetch.jpg", Resolution::r256, Lane::prefetch, 0, false, completion, 0);
  impl->cancelQueuedVisibleWork("/new", std::nullopt);
  ASSERT_TRUE(answered.waitFor(1));
  impl->cancelPrefetchWork();
  ASSERT_TRUE(answered.waitFor(2));
  EXPECT_EQ(impl->queuedPaths(), (std::vector<std::string>{"/old/viewer.jpg", "/new/sub/kept.jpg"}));
  impl->stop();
  EXPECT_TRUE(mark.has("🧹 CACHE: 1 lavori visibili di altre cartelle abbandonati al cambio cartella"));
  EXPECT_TRUE(mark.has("🧹 CACHE: cancelled 1 queued jobs (folder changed)"));
}

TEST_F(CacheServiceTest, AUiThreadRequestIsRepostedOnTheRequestQueue) {
  auto config = pm::cache::test::plainConfig();
  const std::thread::id ui = std::this_thread::get_id();
  // The test's own thread plays the UI thread, and its id is captured by value because the service
  // may ask from other threads.
  config.isUiThread = [ui] { return std::this_thread::get_id() == ui; };
  auto impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
  impl->startWorkers = false;
  impl->start();
  std::promise<std::pair<CacheResult, std::thread::id>> answer;
  // A preview-only RAW is refused at once, on whichever thread runs the request.
  impl->generateCache(
      "/photos/x.x3f", Resolution::r256, Lane::visible, 0, false,
      [&](CacheResult r) {
        // A promise accepts one value and throws on a second, so a request answered twice would
        // not pass unnoticed.
        answer.set_value({r, std::this_thread::get_id()});
      },
      0);
  // The answer may arrive before this call; the promise keeps the value until its future is taken.
  auto future = answer.get_future();
  future.wait();
  const auto [result, thread] = future.get();
  EXPECT_NE(thread, ui);
  EXPECT_EQ(result.message, "this RAW format is listed but never developed");
  impl->stop();
}

TEST(CacheObservers, EventsReachObserversInOrderOnTheUiPost) {
  // The queue runs one task at a time on whichever shared thread it is lent, so an observer is
  // known to run on the UI post by the task it runs in, not by its thread.
  pm::cache::TaskQueue ui(0, 1);
  // Static storage lets the lambdas use the flag without capturing it, and being thread-local it
  // is true only on the thread that is running a UI task at that moment.
  static thread_local bool onUiPost = false;
  auto config = pm::cache::test::plainConfig();
  Counter dispatched;
  config.dispatchToUi = [&](std::function<void()> task) {
    dispatched.add();
    ui.post([task = std::move(task)] {
      onUiPost = true;
      task();
      onUiPost = false;
    });
  };
  // Declared after the UI queue and so destroyed before it, because the dispatch hook refers to
  // that queue.
  MultiResolutionCache cache(std::move(config));
  std::mutex mutex;
  std::vector<std::string> calls;
  Counter delivered;
  auto note = [&](std::string what) {
    return [&, what](const std::string& path) {
      EXPECT_TRUE(onUiPost);
      {
        std::lock_guard lock(mutex);
        calls.push_back(what + ":" + path);
      }
      delivered.add();
    };
  };
  cache.addObserver("First", {nullptr, note("first-old"), nullptr});
  cache.addObserver("Second", {nullptr, note("second"), note("second-rotated")});
  // Adding a name again replaces its callbacks but keeps its place: "First" is still called before
  // "Second". For a name added twice, as with "Gone", one removal is enough, since there is only
  // one entry.
  cache.addObserver("First", {nullptr, note("first"), nullptr}); // replaced in place
  cache.addObserver("Gone", {nullptr, note("gone"), nullptr});
  cache.addObserver("Gone", {nullptr, note("gone"), nullptr});
  cache.removeObserver("Gone");
  cache.notifyInvalidated("/p/a.jpg");
  ASSERT_TRUE(delivered.waitFor(2));
  cache.impl()->post(MultiResolutionCache::Impl::Event::level256Written, "/p/a.jpg"); // nobody listens
  // One event makes one post to the UI, which then serves both observers, so two deliveries count
  // as a single dispatch. The event without a listener adds none.
  EXPECT_EQ(dispatched.value(), 1);
  // "First" has no callback for rotations and is passed over, so only one more delivery is due.
  cache.notifyRotated("/p/b.jpg");
  ASSERT_TRUE(delivered.waitFor(3));
  // Ends the UI queue before the list is read without its lock.
  ui.stop();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"first:/p/a.jpg", "second:/p/a.jpg", "second-rotated:/p/b.jpg"}));
}

// currentHooks() hands out a pointer to a set of hooks that is not changed afterwards. An update
// builds a new set and swaps the pointer, so whoever holds the old one keeps seeing the old hooks.
// An empty change does not even swap it.
TEST(CacheHooks, UpdatesAreCopiesAndAnEmptyChangeKeepsThem) {
  MultiResolutionCache cache(pm::cache::test::plainConfig());
  auto before = cache.impl()->currentHooks();
  cache.updateHooks({});
  EXPECT_EQ(cache.impl()->currentHooks(), before);
  cache.updateHooks([](MultiResolutionCache::Hooks& h) { h.gridLevel = [] { return Resolution::r512; }; });
  auto after = cache.impl()->currentHooks();
  EXPECT_NE(after, before);
  EXPECT_FALSE(before->gridLevel);
  ASSERT_TRUE(after->gridLevel);
  EXPECT_EQ(after->gridLevel(), Resolution::r512);
}

TEST(CacheErrorNames, KindsByName) {
  EXPECT_STREQ(pm::cache::cacheErrorName(CacheErrorKind::sourceStillArriving), "sourceStillArriving");
  // Numbers that belong to no kind, above the range or negative, must give a name and not read
  // outside a table.
  EXPECT_STREQ(pm::cache::cacheErrorName(static_cast<CacheErrorKind>(8)), "unknown");
  EXPECT_STREQ(pm::cache::cacheErrorName(static_cast<CacheErrorKind>(-1)), "unknown");
}

// The status has a record for each resolution, in the order of allResolutions(), whether or not
// the photo or its files exist. Callers can therefore use the index of a resolution to find its
// record.
TEST(CacheLevelStatus, APhotoWithoutLevelsHasFourEmptyRecords) {
  MultiResolutionCache cache(pm::cache::test::plainConfig());
  const auto status = cache.levelStatus("/nowhere/photo.jpg");
  ASSERT_EQ(status.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(status[i].resolution, pm::cache::allResolutions()[i]);
    EXPECT_FALSE(status[i].usable);
    EXPECT_EQ(status[i].byteSize, 0);
    EXPECT_FALSE(status[i].modified);
  }
}

} // namespace

namespace {

// Real workers make the level from a real photo here, without a replaced generator. The first
// request goes through the queue and ends in a picture and a notice to the observer; the second
// finds the file.
TEST(CacheServiceEndToEnd, AQueuedRequestIsMadeByAWorkerAndAnnounced) {
  const std::string folder = pm::test::makeTempDir("end");
  const std::string source = pm::path::join(folder, "walk.jpg");
  ASSERT_EQ(pm::test::run({"convert", "-size", "700x500", "plasma:", source}), 0);
  Counter announced; // outlives the cache, whose worker reports to it
  MultiResolutionCache cache(pm::cache::test::plainConfig());
  cache.addObserver("Test", {[&](const std::string& path) {
                               EXPECT_EQ(path, source);
                               announced.add();
                             },
                             nullptr, nullptr});
  std::promise<std::pair<pm::cache::ImagePtr, std::optional<std::string>>> answer;
  cache.loadIntoMemory(source, Resolution::r256, Lane::visible, 0,
                       MultiResolutionCache::ImageKeyCompletion(
                           [&](pm::cache::ImagePtr image, std::optional<std::string> key) {
                             answer.set_value({std::move(image), std::move(key)});
                           }));
  auto future = answer.get_future();
  future.wait();
  const auto [image, key] = future.get();
  ASSERT_TRUE(image);
  EXPECT_EQ(std::max(image->width, image->height), 256);
  EXPECT_EQ(key, std::optional<std::string>(""));
  ASSERT_TRUE(announced.waitFor(1));
  // Now a hit: answered on the calling thread, straight from the file.
  std::optional<CacheResult> hit;
  // The callback writes to a local variable that is checked right after the call, which works only
  // because a hit is answered before generateCache() returns.
  cache.generateCache(source, Resolution::r256, Lane::visible, 0, false, [&](CacheResult r) { hit = r; });
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->error, CacheErrorKind::none);
  EXPECT_TRUE(cache.levelStatus(source)[0].usable);
  EXPECT_NE(cache.loadCachedLevelNow(source, Resolution::r256), nullptr);
  // loadCachedLevelNow() only looks for an existing file. The 512 level was never requested, so
  // the result is null and no work is started for it.
  EXPECT_EQ(cache.loadCachedLevelNow(source, Resolution::r512), nullptr);
}

// The level files' writes in the test below: held at their sync until the gate opens, or failed.
struct HeldWrites {
  std::atomic<bool> fail{false};
  std::atomic<int> syncs{0};
  Gate gate;
};
// The write hook is a plain function without a context argument, so it finds the current row's
// state through this pointer. It has to be set before the hook is installed and cleared only after
// the hook is removed.
HeldWrites* heldWrites = nullptr;

int holdOrFailWrite(pm::AtomicWriteStep step, std::size_t*) {
  // A returned error number makes that step fail, and zero lets it go on. Failing when the
  // temporary file is created means that such a write never reaches the sync and is not held at
  // the gate.
  if (step == pm::AtomicWriteStep::CreateTemp && heldWrites->fail.load()) return EIO;
  if (step == pm::AtomicWriteStep::Sync) {
    heldWrites->syncs.fetch_add(1);
    heldWrites->gate.wait();
  }
  return 0;
}

// A cell's level is answered with its picture once made, before its encoded file is written (each
// write ends with a sync): once, whether the write then succeeds or fails.
TEST(CacheServiceEndToEnd, ACellsLevelIsAnsweredBeforeItsFileIsWritten) {
  struct Case {
    const char* what;
    bool writeFails;
  };
  const Case cases[] = {{"the write succeeds", false}, {"the write fails", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = pm::test::makeTempDir("early");
    const std::string source = pm::path::join(folder, "cell.jpg");
    ASSERT_EQ(pm::test::run({"convert", "-size", "640x480", "plasma:", source}), 0);
    HeldWrites held;
    held.fail = c.writeFails;
    heldWrites = &held;
    // The answer's variables are declared outside the block below, so they outlive the cache whose
    // threads write to them.
    Counter answers;
    pm::cache::ImagePtr answered;
    std::optional<std::string> key;
    std::mutex mutex;
    {
      MultiResolutionCache cache(pm::cache::test::plainConfig());
      pm::setAtomicWriteFaultHook(holdOrFailWrite); // the cache's folder is made: the level's writes
      cache.loadIntoMemory(source, Resolution::r256, Lane::visible, 0,
                           MultiResolutionCache::ImageKeyCompletion(
                               [&](pm::cache::ImagePtr image, std::optional<std::string> recipeKey) {
                                 {
                                   std::lock_guard lock(mutex);
                                   answered = std::move(image);
                                   key = std::move(recipeKey);
                                 }
                                 answers.add();
                               }));
      // In the row where the write succeeds, the gate is still closed at this point, so an answer
      // that waited for the file could not arrive.
      ASSERT_TRUE(answers.waitFor(1));
      {
        std::lock_guard lock(mutex);
        ASSERT_TRUE(answered);
        EXPECT_EQ(std::max(answered->width, answered->height), 256);
        EXPECT_EQ(key, std::optional<std::string>(""));
      }
      EXPECT_FALSE(cache.levelStatus(source)[0].usable) << "answered before the file is there";
      held.gate.open();
      // The job ends: a request now is answered from the file, or refused after the failure.
      std::promise<CacheResult> after;
      auto result = after.get_future();
      // The job must be gone before the next request is made. A request made while it is still in
      // flight could join it and would not show what is on disk.
      ASSERT_TRUE(pm::test::eventually([&] { return cache.workCounts().inFlight == 0; }));
      cache.generateCache(source, Resolution::r256, Lane::visible, 0, false,
                          [&](CacheResult r) { after.set_value(r); });
      result.wait();
      // One comparison covers both rows: the request succeeds exactly when the write was allowed
      // to. The failing hook is still installed, so the second row cannot recover by writing the
      // level anew.
      EXPECT_EQ(result.get().error == CacheErrorKind::none, !c.writeFails);
      EXPECT_EQ(cache.levelStatus(source)[0].usable, !c.writeFails);
    }
    // The cache is already destroyed here, at the end of the block, so its writes no longer need
    // the hook or the state it points to.
    pm::setAtomicWriteFaultHook(nullptr);
    heldWrites = nullptr;
    // Checked after the cache has gone, so a late second answer would have been counted by now.
    EXPECT_EQ(answers.value(), 1) << "one answer, not a second from the file";
    // Only the successful row must have reached a sync, because the other one fails at an earlier
    // step.
    if (!c.writeFails) EXPECT_GE(held.syncs.load(), 1);
  }
}

} // namespace
