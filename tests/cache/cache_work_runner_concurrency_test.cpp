// SPDX-License-Identifier: GPL-3.0-or-later
// Workers running items with a fake generator and a test-held retry timer: retries of sources that
// fail to load or are still arriving, batch answers with the levels already known, the weight of
// failures, joined requests and early levels, the new-256 announcement and the lanes.
#include "cache_test_support.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <thread>

namespace {

using pm::cache::BatchCacheWorkItem;
using pm::cache::CacheError;
using pm::cache::CacheErrorKind;
using pm::cache::CacheResult;
using pm::cache::CacheWorkItem;
using pm::cache::EarlyDelivery;
using pm::cache::Lane;
using pm::cache::LevelMap;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::XMPTransformState;
using pm::cache::test::Counter;
using pm::cache::test::Gate;

// Holds the retries the cache schedules; the test fires them, so no test waits out a delay.
class RetryTimer {
public:
  // Takes the lock because the cache may schedule from a worker thread while the test thread sits
  // in fireNext; the notification ends that wait at once instead of after the 10 ms poll.
  void schedule(double seconds, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.emplace_back(seconds, std::move(task));
    changed_.notify_all();
  }
  // Cuts short a fireNext whose `done` has just become true. Taking the lock means the
  // notification cannot slip in between the check of `done` and the wait, where it would be lost.
  void wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  // Waits until a retry is scheduled or `done` holds (checked on each wake and every 10 ms); runs
  // the oldest retry and returns its delay, or nothing when done came first.
  std::optional<double> fireNext(const std::function<bool()>& done) {
    std::pair<double, std::function<void()>> next;
    {
      // `done` is called with mutex_ held, so it must not call back into this timer, and a lock it
      // takes must not be held by a thread that is calling wake() or schedule().
      std::unique_lock lock(mutex_);
      // A queued retry wins over `done`: the condition is looked at only while the queue is empty,
      // so a retry scheduled along with the last answer is still fired and shows up in the delays.
      while (tasks_.empty()) {
        if (done()) return std::nullopt;
        changed_.wait_for(lock, std::chrono::milliseconds(10));
      }
      next = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs after the lock is released, since the task may lead to another schedule(), which would
    // deadlock on the non-recursive mutex.
    next.second();
    return next.first;
  }
  // Counts retries scheduled but not yet fired; one that fireNext has taken out no longer counts,
  // even while it is running.
  size_t pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // First in, first out by time of scheduling; the delay is only recorded and does not affect the
  // order.
  std::deque<std::pair<double, std::function<void()>>> tasks_;
};

// Fixture around one cache implementation at a time. A test calls make(), sets its fake generator,
// then calls impl->start(); batches are mostly run by calling runBatch directly on the test
// thread, single requests go through the workers.
class CacheWorkRunnerTest : public ::testing::Test {
protected:
  void SetUp() override { folder = pm::test::makeTempDir("runner"); }
  // Stops the workers before the fixture's members go away, because the retry hook and the
  // observer both point into this object. It may be the second stop() of a test that already
  // stopped the cache itself, and impl is null after a test has reset it.
  void TearDown() override {
    if (impl) impl->stop();
  }
  // Replaces any earlier cache with a fresh one and leaves it unstarted, so the test can still
  // install its overrides. With startWorkers false a test drives the work itself, on its own
  // thread, and needs no locks around what its callbacks record.
  void make(bool startWorkers, MultiResolutionCache::Config config = pm::cache::test::plainConfig()) {
    impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
    impl->workerLimit = 2;
    impl->startWorkers = startWorkers;
    // Redirects retries to the held timer: a delay of 0.75 s becomes a number to compare, not time
    // to wait.
    impl->retryTimer = [this](double seconds, std::function<void()> task) {
      timer.schedule(seconds, std::move(task));
    };
  }
  // A real file, so that the failure memory can key it; the fake generators never read it. Only
  // a file the image decoder opens has its light failures counted as light.
  std::string source(const std::string& name, bool decodable = false) {
    // The 2048 bytes of 'x' make a file that is neither empty nor an image; the decodable variant
    // is a real 8x8 picture made by ImageMagick.
    const std::string path = pm::path::join(folder, name);
    if (decodable)
      EXPECT_TRUE(pm::cache::test::convert({"-size", "8x8", "xc:gray", path}));
    else
      EXPECT_TRUE(pm::test::writeFile(path, std::string(2048, 'x')));
    return path;
  }
  // Gives nothing both when the path yields no key and when the key has no record, so the file
  // must still exist for an empty result to mean that no failure was recorded.
  std::optional<pm::cache::FailureRecord> failureOf(const std::string& path) {
    const auto key = impl->readiness->failureKeyFor(path);
    return key ? impl->readiness->failureRecord(*key) : std::nullopt;
  }
  // Registers on the current impl, so it has to follow make() and be repeated after each new one.
  // The counter itself lives in the fixture and is not reset here.
  void countAnnouncements() {
    MultiResolutionCache::Observer observer;
    observer.level256Written = [this](const std::string&) { announced.fetch_add(1); };
    std::lock_guard lock(impl->observersMutex);
    impl->observers.emplace_back("Test", observer);
  }
  // Builds a prefetch item ready for runBatch without queueing it or marking its key as in flight.
  // `existing` holds the levels taken as already known.
  BatchCacheWorkItem batchItem(const std::string& path, std::vector<Resolution> levels, LevelMap existing) {
    BatchCacheWorkItem item;
    item.path = path;
    item.pathKey = pm::path::key(path);
    item.folderKey = pm::path::key(pm::path::parent(path));
    item.resolutions = std::move(levels);
    // Captures the develop state as of now; a test that alters the recipe afterwards makes the
    // item look as if the state had changed since it was queued.
    item.recipe = impl->currentTransformState(path);
    item.existing = std::move(existing);
    item.key = pm::path::keyDigest(path) + "-batch";
    item.lane = Lane::prefetch;
    return item;
  }

  std::string folder;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
  RetryTimer timer;
  // Atomic because the observer may be called from a worker thread.
  std::atomic<int> announced{0};
};

// One scenario for a single request. `delays` lists the expected retries in order, so the
// generator must run delays.size() + 1 times: three delays for "load" mean four runs.
struct SingleCase {
  const char* name;
  CacheErrorKind kind; // what every run fails with
  int succeedsOnRun;   // 0: never
  // Compared exactly as doubles, which works because 0.5, 0.75, 1.0 and 1.5 have exact binary
  // representations.
  std::vector<double> delays;
  CacheErrorKind answered;
  bool blocked; // the failure memory blocks the source (a weight-3 failure)
};

// "settles" fails nine times and succeeds on run 10, hence nine delays; "arriving" uses up all 40
// retries and ends with 41 runs. The empty, pixel-less and write cases expect no retry at all.
std::vector<SingleCase> singleCases() {
  return {
      {"load",
       CacheErrorKind::failedToLoadImage,
       0,
       {0.5, 1.0, 1.5},
       CacheErrorKind::failedToLoadImage,
       true},
      {"arriving", CacheErrorKind::sourceStillArriving, 0, std::vector<double>(40, 0.75),
       CacheErrorKind::sourceStillArriving, false},
      {"settles", CacheErrorKind::sourceStillArriving, 10, std::vector<double>(9, 0.75), CacheErrorKind::none,
       false},
      {"empty", CacheErrorKind::emptySource, 0, {}, CacheErrorKind::emptySource, false},
      {"nopixels", CacheErrorKind::noMediaPixels, 0, {}, CacheErrorKind::noMediaPixels, false},
      {"write", CacheErrorKind::failedToWriteCache, 0, {}, CacheErrorKind::failedToWriteCache, true},
  };
}

TEST_F(CacheWorkRunnerTest, SingleRequestsAreRetriedAndThenAnsweredWithEveryJoinedCaller) {
  for (const SingleCase& c : singleCases()) {
    SCOPED_TRACE(c.name);
    make(true);
    countAnnouncements();
    const std::string path = source(std::string(c.name) + ".jpg");
    std::atomic<int> runs{0};
    // Successive runs may land on different workers, so the list needs a lock while the cache
    // runs; after stop() it is read without one.
    std::mutex attemptsMutex;
    std::vector<int> attempts;
    Counter started;
    // Keeps run 1 inside the generator until the second request is posted. Without it the first
    // request could finish early, and the second would start work of its own instead of joining.
    Gate firstRun;
    impl->generateLevelOverride = [&](const CacheWorkItem& item,
                                      CacheError& error) -> std::optional<std::string> {
      const int run = runs.fetch_add(1) + 1;
      {
        std::lock_guard lock(attemptsMutex);
        attempts.push_back(item.attempt);
      }
      started.add();
      if (run == 1) firstRun.wait(); // until the second caller has joined
      if (run == c.succeedsOnRun) return "/levels/" + item.key;
      error = CacheError{c.kind, "fake failure"};
      return std::nullopt;
    };
    impl->start();
    std::mutex answersMutex;
    std::vector<std::pair<std::string, CacheResult>> answers;
    // The run count seen by each answer. For "load" it must be {4, 4}; a caller answered after the
    // first failure would leave a 1 here.
    std::vector<int> runsWhenAnswered;
    auto answer = [&](std::string who) {
      return [&, who](CacheResult r) {
        {
          std::lock_guard lock(answersMutex);
          answers.emplace_back(who, r);
          runsWhenAnswered.push_back(runs.load());
        }
        // Called only after answersMutex is released. fireNext takes the timer's lock first and
        // then answersMutex through `done`, so waking with answersMutex held would take the two in
        // the opposite order and could deadlock.
        timer.wake();
      };
    };
    auto answerCount = [&] {
      std::lock_guard lock(answersMutex);
      return answers.size();
    };
    impl->generateCache(path, Resolution::r256, Lane::visible, 0, false, answer("first"), 0);
    // The first item is now in flight inside the generator, so the next request for the same path
    // and level finds something to join.
    ASSERT_TRUE(started.waitFor(1));
    impl->generateCache(path, Resolution::r256, Lane::visible, 0, false, answer("second"), 0);
    firstRun.open();
    // Each pass fires one retry from this thread; the loop ends once both callers are answered and
    // no retry is queued.
    std::vector<double> delays;
    while (auto delay = timer.fireNext([&] { return answerCount() >= 2; })) delays.push_back(*delay);
    ASSERT_EQ(answerCount(), 2u);
    impl->stop(); // every worker is done: nothing runs or counts any more
    EXPECT_EQ(delays, c.delays);
    EXPECT_EQ(runs.load(), static_cast<int>(c.delays.size()) + 1);
    // Attempts are numbered from 0 and grow by one with each retry: 0, 1, 2, 3 for "load".
    std::vector<int> expectedAttempts;
    for (int i = 0; i < runs.load(); ++i) expectedAttempts.push_back(i);
    EXPECT_EQ(attempts, expectedAttempts);
    EXPECT_EQ(runsWhenAnswered, std::vector<int>(2, runs.load())) << "answered before the last run";
    EXPECT_EQ(answers[0].first, "first");
    EXPECT_EQ(answers[1].first, "second");
    for (const auto& [who, r] : answers) {
      EXPECT_EQ(r.error, c.answered);
      EXPECT_EQ(r.path.empty(), c.answered != CacheErrorKind::none);
      EXPECT_EQ(r.message, c.answered == CacheErrorKind::none ? "" : "fake failure");
    }
    // Only cases marked as blocked may leave a record. A source still arriving after 41 runs
    // leaves none, so a later request is not refused because of it.
    const auto record = failureOf(path);
    EXPECT_EQ(record.has_value(), c.blocked);
    EXPECT_TRUE(!record || record->blocked);
    EXPECT_EQ(announced.load(), c.answered == CacheErrorKind::none ? 1 : 0);
    EXPECT_EQ(timer.pending(), 0u);
    EXPECT_TRUE(impl->inFlightSingleKeys.empty());
    // Drops the cache while this iteration's locals still exist, since its override refers to
    // them, and clears the count for the next case.
    impl.reset();
    announced = 0;
  }
}

// The first attempt runs directly on the test thread and the later ones come from fired retries,
// so the caller gets the known levels without waiting for the source to settle.
TEST_F(CacheWorkRunnerTest, ABatchStillArrivingAnswersAtOnceAndRetriesFortyTimes) {
  make(true);
  const std::string path = source("arriving.jpg");
  // Atomic because the retries may run on the workers.
  std::atomic<int> runs{0};
  impl->generateLevelsOverride = [&](const std::string&, const std::vector<Resolution>&,
                                     const XMPTransformState&, const EarlyDelivery*, CacheError& error,
                                     bool) -> std::optional<LevelMap> {
    runs.fetch_add(1);
    error = CacheError{CacheErrorKind::sourceStillArriving, "the source file is still arriving"};
    return std::nullopt;
  };
  impl->start();
  pm::cache::test::LogMark mark;
  BatchCacheWorkItem item = batchItem(path, {Resolution::r512}, {{Resolution::r256, "/old/256.jxl"}});
  std::vector<LevelMap> answers;
  item.completion = [&](const LevelMap& map) { answers.push_back(map); };
  impl->runBatch(std::move(item), false);
  ASSERT_EQ(answers.size(), 1u); // at once, before any retry
  EXPECT_EQ(answers[0], (LevelMap{{Resolution::r256, "/old/256.jxl"}}));
  std::vector<double> delays;
  // Ends at 41 completed items, the direct run plus 40 retries. Waiting on the completed count,
  // not on `runs`, lets the last item finish its bookkeeping before the checks below.
  while (auto delay = timer.fireNext([&] { return impl->workCounts().completed >= 41; }))
    delays.push_back(*delay);
  EXPECT_EQ(delays, std::vector<double>(40, 0.75));
  EXPECT_EQ(runs.load(), 41);
  EXPECT_TRUE(mark.has("⏳ IN ARRIVO: arriving.jpg non si e' mai fermato — lascio il segnaposto, "
                       "riprovera' la prossima scansione"))
      << pm::cache::test::logText();
  {
    // The workers are still alive here, so the table of arrival retries is read under its own
    // mutex. It must be empty, or the next scan would find leftovers of a retry series that has
    // ended.
    std::lock_guard lock(impl->readiness->arrivalMutex());
    EXPECT_TRUE(impl->arrivalRetries.empty());
  }
  EXPECT_FALSE(failureOf(path)); // arriving is no failure
  EXPECT_EQ(answers.size(), 1u); // the retries answer nobody
}

// Covers a worker blocked on the develop engine when stop() is called: it must give up the wait
// and answer its caller, or both the caller and stop() would hang.
TEST_F(CacheWorkRunnerTest, ARequestWaitingForTheEngineWhenTheCacheStopsIsAnsweredSo) {
  make(true);
  impl->start();
  const std::string path = source("waiting.nef"); // a RAW: its level needs the develop engine
  // Takes the engine under a different path and keeps it, so the request below cannot get past the
  // wait.
  ASSERT_TRUE(impl->acquireDevelopEngine("/elsewhere/holder.nef", "/elsewhere/holder.nef", true));
  // Setting a promise twice throws, so this also requires that the request is answered no more
  // than once.
  std::promise<CacheResult> answer;
  pm::cache::test::CacheWaits waits;
  impl->generateCache(
      path, Resolution::r256, Lane::prefetch, 0, false, [&](CacheResult r) { answer.set_value(r); }, 0);
  ASSERT_TRUE(pm::test::eventually([&] { return waits.engine() >= 1; })); // into the wait for the engine
  ASSERT_EQ(impl->workCounts().inFlight, 1);
  // stop() runs on its own thread so that this one can wait for the answer while the shutdown is
  // in progress.
  std::thread stopper([&] { impl->stop(); });
  auto future = answer.get_future();
  future.wait();
  // The join must come before the thread object is destroyed, as destroying a joinable std::thread
  // ends the program.
  stopper.join();
  const CacheResult result = future.get();
  EXPECT_EQ(result.error, CacheErrorKind::failedToLoadImage);
  EXPECT_EQ(result.message, "the cache is shutting down");
  EXPECT_FALSE(failureOf(path)); // the stop says nothing about the file
  // The same error kind earns a retry after 0.5 s in normal running, but not when the cache is
  // stopping.
  EXPECT_EQ(timer.pending(), 0u);
}

// One batch failure and its three visible effects: the answer, the log line and the weight in the
// failure memory.
struct BatchFailureCase {
  const char* name;
  CacheErrorKind kind;
  std::string message;
  bool overwrite;
  std::string line; // the failure line, empty when none is written
  int strikes;      // weight recorded in the failure memory; 0 when nothing is recorded
};

// Each failed batch answers once with only the levels known beforehand, none of those requested,
// and schedules no retry, unlike a single request that fails to load.
TEST_F(CacheWorkRunnerTest, BatchFailuresAreAnsweredWithTheKnownLevelsAndWeighedOnce) {
  const std::vector<BatchFailureCase> cases = {
      {"load", CacheErrorKind::failedToLoadImage, "broken header", false,
       "❌ BATCH FALLITO: load.jpg → 512/256px — failedToLoadImage: broken header", 1},
      {"rebuild", CacheErrorKind::failedToWriteCache, "", true,
       "❌ BATCH FALLITO: rebuild.jpg → 512/256px — failedToWriteCache", 0},
      {"empty", CacheErrorKind::emptySource, "0-byte file", false, "", 0},
      {"nopixels", CacheErrorKind::noMediaPixels, "placeholder", false, "", 0},
  };
  make(false);
  impl->start();
  for (const BatchFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A picture that really decodes, so that the load failure is weighed as light: one strike and
    // no block. The "load" case of the single requests uses undecodable bytes and ends up blocked.
    const std::string path = source(std::string(c.name) + ".jpg", true);
    impl->generateLevelsOverride = [&](const std::string&, const std::vector<Resolution>&,
                                       const XMPTransformState&, const EarlyDelivery*, CacheError& error,
                                       bool) -> std::optional<LevelMap> {
      error = CacheError{c.kind, c.message};
      return std::nullopt;
    };
    pm::cache::test::LogMark mark;
    BatchCacheWorkItem item =
        batchItem(path, {Resolution::r512, Resolution::r256}, {{Resolution::r1024, "/old/1024.jxl"}});
    // With overwrite set, the "rebuild" case logs its write failure but records no strike. Its
    // empty message also checks that the line then ends at the error kind, without a trailing
    // colon.
    item.overwrite = c.overwrite;
    int answered = 0;
    item.completion = [&](const LevelMap& map) {
      ++answered;
      EXPECT_EQ(map, (LevelMap{{Resolution::r1024, "/old/1024.jxl"}}));
    };
    impl->runBatch(std::move(item), false);
    EXPECT_EQ(answered, 1);
    // Checked both ways: the empty and pixel-less sources must write no failure line, not merely a
    // different one.
    EXPECT_EQ(mark.has("BATCH FALLITO"), !c.line.empty());
    EXPECT_TRUE(c.line.empty() || mark.has(c.line)) << pm::cache::test::logText();
    const auto record = failureOf(path);
    EXPECT_EQ(record ? record->strikes : 0, c.strikes);
    EXPECT_TRUE(!record || !record->blocked);
    EXPECT_EQ(timer.pending(), 0u);
  }
}

// When the recipe stored in the item no longer matches the current state, the existing levels show
// the wrong develop and must be remade along with the one requested; when it matches, they are
// kept and merged into the answer.
TEST_F(CacheWorkRunnerTest, ABatchWhoseDevelopChangedMakesEveryLevelForTheNewState) {
  struct Case {
    bool changed;
    // Compared in order: the requested 512 comes first, then the existing levels 256 and 1024 that
    // have to be remade.
    std::vector<Resolution> asked;
    LevelMap answer;
    int announcements;
  };
  // The 256 level exists beforehand, so the unchanged case announces nothing, while the changed
  // case writes it anew and announces it once.
  const LevelMap existing{{Resolution::r256, "/old/256.jxl"}, {Resolution::r1024, "/old/1024.jxl"}};
  const std::vector<Case> cases = {
      {false,
       {Resolution::r512},
       {{Resolution::r256, "/old/256.jxl"},
        {Resolution::r512, "/new/512"},
        {Resolution::r1024, "/old/1024.jxl"}},
       0},
      {true,
       {Resolution::r512, Resolution::r256, Resolution::r1024},
       {{Resolution::r256, "/new/256"}, {Resolution::r512, "/new/512"}, {Resolution::r1024, "/new/1024"}},
       1},
  };
  make(false);
  impl->start();
  countAnnouncements();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changed ? "changed" : "unchanged");
    announced = 0;
    const std::string path = source(c.changed ? "changed.jpg" : "same.jpg");
    std::vector<Resolution> asked;
    std::optional<XMPTransformState> askedState;
    impl->generateLevelsOverride = [&](const std::string&, const std::vector<Resolution>& levels,
                                       const XMPTransformState& state, const EarlyDelivery*, CacheError&,
                                       bool) -> std::optional<LevelMap> {
      // Records what the runner passed in, to show that it asks for the current state and not for
      // the outdated recipe of the item.
      asked = levels;
      askedState = state;
      LevelMap made;
      for (Resolution r : levels) made[r] = "/new/" + std::to_string(pm::cache::pixelsOf(r));
      return made;
    };
    BatchCacheWorkItem item = batchItem(path, {Resolution::r512}, existing);
    // Makes the item's recipe differ from what currentTransformState gives for the path, without
    // touching any file.
    if (c.changed) item.recipe.exposure = 0.5; // the sidecar changed back while it was queued
    std::optional<LevelMap> answer;
    item.completion = [&](const LevelMap& map) { answer = map; };
    impl->runBatch(std::move(item), false);
    EXPECT_EQ(asked, c.asked);
    ASSERT_TRUE(askedState);
    EXPECT_EQ(*askedState, impl->currentTransformState(path));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.answer);
    EXPECT_EQ(announced.load(), c.announcements);
  }
}

// Fixes the order of calls for one batch: early level first, then the item's own completion, then
// the joined callers with the same map.
TEST_F(CacheWorkRunnerTest, JoinedCallersGetTheEarlyLevelAndTheSameMapAfterTheOwnCompletion) {
  make(false);
  impl->start();
  const std::string path = source("joined.jpg");
  BatchCacheWorkItem item = batchItem(path, {Resolution::r256, Resolution::r1024}, {});
  const std::string key = item.key;
  // Needs no lock: the workers are off, so runBatch calls the generator and the callbacks on this
  // thread.
  std::vector<std::string> calls;
  auto early = std::make_shared<const vxlib::imageio::Image>(pm::cache::test::gradientImage(8, 6));
  {
    // Puts the key in flight and adds a joined caller by hand, as runBatch is called directly and
    // the item does not pass through the queue. This caller wants only the final map, so it does
    // not make an early level wanted.
    std::lock_guard lock(impl->queueMutex);
    impl->inFlightBatchKeys.insert(key);
    impl->batchWaiters[key].push_back(
        [&](const LevelMap& map) { calls.push_back("joined:" + std::to_string(map.size())); });
  }
  // Starts as true so that the check after the run also fails if the generator was never called.
  bool wantedBeforeJoin = true;
  impl->generateLevelsOverride = [&](const std::string&, const std::vector<Resolution>& levels,
                                     const XMPTransformState&, const EarlyDelivery* ed, CacheError&,
                                     bool) -> std::optional<LevelMap> {
    wantedBeforeJoin = ed->wanted();
    {
      // A caller with a level-ready callback joins while the batch runs.
      std::lock_guard lock(impl->queueMutex);
      // The lock covers only this insertion; wanted() and deliver() depend on the same list and
      // are called after it is released.
      impl->batchLevelWaiters[key].push_back([&](Resolution level, pm::cache::ImagePtr image) {
        // Compares pointers, not pixels: the listener must receive the very image that was
        // delivered.
        EXPECT_EQ(image, early);
        calls.push_back("early:" + std::to_string(pm::cache::pixelsOf(level)));
      });
    }
    EXPECT_TRUE(ed->wanted());
    ed->deliver(Resolution::r256, early);
    LevelMap made;
    for (Resolution r : levels) made[r] = "/new/" + std::to_string(pm::cache::pixelsOf(r));
    return made;
  };
  item.completion = [&](const LevelMap& map) { calls.push_back("own:" + std::to_string(map.size())); };
  impl->runBatch(std::move(item), false);
  EXPECT_FALSE(wantedBeforeJoin); // no listener yet: nobody wants an early level
  EXPECT_EQ(calls, (std::vector<std::string>{"early:256", "own:2", "joined:2"}));
  // Every trace of the key must be gone, otherwise a later request would join a batch that has
  // already ended and wait for an answer that does not come.
  std::lock_guard lock(impl->queueMutex);
  EXPECT_FALSE(impl->inFlightBatchKeys.count(key));
  EXPECT_FALSE(impl->batchWaiters.count(key));
  EXPECT_FALSE(impl->batchLevelWaiters.count(key));
}

// The selected file gets 0 even when asked for in the batch lane and outside the current folder.
// Prefetch gives 1 inside the current folder and 2 elsewhere, while batch work gives 2 even inside
// it.
TEST_F(CacheWorkRunnerTest, EffectiveLaneFollowsFocusAndTheCurrentFolder) {
  make(false);
  impl->start();
  impl->setCurrentFolder(std::string("/lib/here"));
  // The selection lies outside the current folder on purpose, so its result cannot come from the
  // folder rule.
  impl->setSelection(std::string("/lib/away/picked.jpg"), {});
  struct Case {
    const char* path;
    Lane lane;
    int32_t expected;
  };
  const Case cases[] = {
      {"/lib/away/picked.jpg", Lane::batch, 0},  {"/lib/away/other.jpg", Lane::visible, 0},
      {"/lib/here/near.jpg", Lane::prefetch, 1}, {"/lib/away/other.jpg", Lane::prefetch, 2},
      {"/lib/here/near.jpg", Lane::batch, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(impl->effectiveLane(pm::path::key(c.path), pm::path::key(pm::path::parent(c.path)), c.lane),
              c.expected);
  }
}

// The nice value of the calling thread.
int threadNice() {
  // Linux keeps a nice value per thread, and PRIO_PROCESS accepts a thread id, so this reads the
  // calling worker's value and not that of the whole process.
  return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

// An unprivileged Linux thread can raise its nice value but generally not lower it again, so a
// worker that ran a background item must end and leave visible items to another thread.
TEST_F(CacheWorkRunnerTest, BackgroundItemsRunAtALowerPriorityAndTheirWorkersEndAfterThem) {
  make(true);
  const std::string away = pm::test::makeTempDir("away"); // outside the current folder
  struct Ran {
    std::string name;
    int nice;
    int thread; // a number per worker thread: a thread's id may be reused once it ends
  };
  // Static, so the thread_local initializer below can use it without a capture. Each thread draws
  // its number on its first item and keeps it.
  static std::atomic<int> threadSerials{0};
  std::mutex ranMutex;
  std::vector<Ran> ran;
  Counter answered;
  impl->generateLevelOverride = [&](const CacheWorkItem& item, CacheError&) -> std::optional<std::string> {
    // Held for the whole call, so the entries in `ran` are in one global order, and the entries of
    // one thread are in the order it ran them.
    std::lock_guard lock(ranMutex);
    thread_local const int serial = threadSerials.fetch_add(1);
    ran.push_back({pm::path::lastComponent(item.path), threadNice(), serial});
    return "/levels/" + item.key;
  };
  impl->start();
  impl->setCurrentFolder(folder);
  // Visible cells, the current folder's prefetch (a little lower) and another folder's (lowest),
  // interleaved, so that workers that ran a background item would meet visible ones after it.
  struct Kind {
    const char* prefix;
    Lane lane;
    int steps; // nice steps above normal
  };
  const Kind kinds[] = {{"cell", Lane::visible, 0}, {"near", Lane::prefetch, 5}, {"far", Lane::prefetch, 10}};
  // Eight rounds of three kinds post 24 requests, far more than the two workers allowed at once.
  constexpr int kRounds = 8;
  int posted = 0;
  for (int round = 0; round < kRounds; ++round)
    for (const Kind& k : kinds) {
      const std::string name = std::string(k.prefix) + std::to_string(round) + ".jpg";
      // The "far" kind is told apart by its 10 steps and goes to the other folder; "near" has the
      // same lane and differs only by lying in the current one.
      const std::string path = pm::path::join(k.steps == 10 ? away : folder, name);
      ASSERT_TRUE(pm::test::writeFile(path, std::string(64, 'x')));
      impl->generateCache(
          path, Resolution::r256, k.lane, 0, false, [&](CacheResult) { answered.add(); }, 0);
      ++posted;
    }
  ASSERT_TRUE(answered.waitFor(posted));
  impl->stop();

  const int normal = threadNice(); // the workers start at the process's priority, as this thread is
  std::lock_guard lock(ranMutex);
  // Each request has its own path, so none may join another and there must be exactly one run per
  // request.
  ASSERT_EQ(ran.size(), size_t(posted));
  // Later entries overwrite earlier ones, leaving the index of each thread's last item: for
  // threads 0, 1, 0 it holds 2 for thread 0 and 1 for thread 1.
  std::map<int, size_t> lastOf;
  for (size_t i = 0; i < ran.size(); ++i) lastOf[ran[i].thread] = i;
  for (size_t i = 0; i < ran.size(); ++i) {
    const Ran& r = ran[i];
    SCOPED_TRACE(r.name);
    // The dereference relies on every name starting with one of the prefixes, and no prefix being
    // the start of another.
    const Kind& k = *std::find_if(std::begin(kinds), std::end(kinds),
                                  [&](const Kind& kind) { return r.name.rfind(kind.prefix, 0) == 0; });
    // Linux caps nice at 19: from a normal of 0 the kinds expect 0, 5 and 10, but from 12 the
    // "far" items expect 19, not 22.
    EXPECT_EQ(r.nice, std::min(19, normal + k.steps));
    // A worker lowered for a background item runs nothing after it.
    if (k.steps > 0) EXPECT_EQ(lastOf[r.thread], i) << "a lowered worker took another item";
  }
}

} // namespace
