// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail scheduler against a cache whose completions the test releases: grid level, walk
// order, source levels, in-flight limits, pass completion, pacing and the log lines.
#include "cache/background_stand_ins.h"
#include "cache/governor.h"
#include "cache/thumbnail_scheduler_impl.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "platform/volume.h"
#include "platform/volume_source.h"
#include "tests/cache/cache_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <set>
#include <thread>

namespace {

namespace cachetest = pm::cache::test;
using pm::cache::Resolution;
using pm::cache::ThumbnailScheduler;
using Group = pm::cache::ThumbnailScheduler::Impl::Group;

// A cache that records every request and holds its completions until the test releases them.
class FakeCache : public pm::cache::SchedulerCacheOperations {
public:
  struct Request {
    std::string path;
    std::vector<Resolution> levels;
    pm::cache::Lane lane;
    int priority;
    // Stays empty for entries of `single`, because generateCache drops its callback. Only entries
    // of `requests` can be completed.
    BatchDone completion;
  };

  bool failedRecently(const std::string& path) override {
    std::lock_guard lock(mutex);
    return failed.count(path) > 0;
  }
  // One answer for every photo and level. When it is true the scheduler has nothing to send, so a
  // walk turns into pure counting.
  bool hasUsableLevel(const std::string&, Resolution) override { return allCached; }
  // The per-level callback is dropped, so the scheduler hears about a batch only through its
  // completion, when complete() runs it. Until then the batch counts as in flight.
  void generateAllCachesInBatch(const std::string& path, const std::vector<Resolution>& levels,
                                pm::cache::Lane lane, int priority, bool, BatchLevelReady,
                                BatchDone completion) override {
    std::lock_guard lock(mutex);
    requests.push_back({path, levels, lane, priority, std::move(completion)});
    // Held as an index, because a pointer into `requests` would dangle once the vector grows.
    pending.push_back(requests.size() - 1);
  }
  // The result callback is dropped, so a single request is recorded but never reports back.
  void generateCache(const std::string& path, Resolution level, pm::cache::Lane lane, int priority, bool,
                     std::function<void(pm::cache::CacheResult)>, int) override {
    std::lock_guard lock(mutex);
    single.push_back({path, {level}, lane, priority, {}});
  }
  void cancelPrefetchWork() override { ++prefetchCancels; }
  void cancelQueuedWork(const std::string& root) override {
    std::lock_guard lock(mutex);
    cancelledRoots.push_back(root);
  }
  // The ask is counted before the answer is given, so a test can tell that the pump has looked at
  // the cache since a given moment.
  bool isIdle() override {
    ++idleAsks;
    return idle;
  }
  bool hasForegroundWork() override { return foreground; }
  // The hooks stay stored here after the scheduler is destroyed. Tests call them directly to play
  // the cache's part, also when their scheduler no longer exists.
  void installPacingHooks(PacingHooks installed) override {
    std::lock_guard lock(mutex);
    hooks = std::move(installed);
    ++hookInstalls;
  }

  size_t requestCount() {
    std::lock_guard lock(mutex);
    return requests.size();
  }
  size_t pendingCount() {
    std::lock_guard lock(mutex);
    return pending.size();
  }
  // Completes the oldest held requests, outside the lock.
  void complete(size_t count) {
    // The completions are copied out under the lock and run after it is released. A completion
    // that leads to another request would otherwise lock the same non-recursive mutex twice.
    // Asking for more than is held completes what there is.
    std::vector<BatchDone> done;
    {
      std::lock_guard lock(mutex);
      while (count-- > 0 && !pending.empty()) {
        done.push_back(requests[pending.front()].completion);
        pending.pop_front();
      }
    }
    for (auto& completion : done) completion({});
  }

  std::mutex mutex;
  std::vector<Request> requests;
  std::deque<size_t> pending;
  std::set<std::string> failed;
  std::vector<std::string> cancelledRoots;
  std::vector<Request> single;
  std::atomic<bool> allCached{false};
  std::atomic<bool> idle{true};
  std::atomic<bool> foreground{false};
  std::atomic<int> prefetchCancels{0};
  std::atomic<int> idleAsks{0};
  std::atomic<int> hookInstalls{0};
  PacingHooks hooks;
};

// The paths lie in /photos/trip whatever folder a test hands to prefetchFolder. Two lists with the
// same extension therefore share paths, and so share work keys at the same level.
std::vector<std::string> photoPaths(int count, const std::string& extension = ".jpg") {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back("/photos/trip/IMG_" + std::to_string(i) + extension);
  return paths;
}

// Lines of the log written after the given size.
std::string logSince(size_t offset) {
  // The log text accumulates across tests, so each check reads only what came after the size it
  // noted. If nothing was written the result is empty, not an out-of-range error from substr.
  const std::string text = cachetest::logText();
  return offset < text.size() ? text.substr(offset) : std::string();
}

size_t countOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  // The search resumes one character after a hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// A scheduler wired to the fake cache, a private governor and a clock that moves only when the
// test sets it. The defaults give 128 x 2.0 = 256 pixels, hence grid level 256.
struct SchedulerRig {
  FakeCache cache;
  pm::cache::Governor governor;
  std::atomic<double> clock{100.0};
  std::unique_ptr<ThumbnailScheduler> scheduler;

  std::atomic<bool> saver{false};

  explicit SchedulerRig(double cell = 128, double scale = 2.0) {
    ThumbnailScheduler::Config config;
    config.cache = &cache;
    config.governor = &governor;
    config.cellSize = [cell] { return cell; };
    config.backingScale = [scale] { return scale; };
    // Only the pauses computed from this clock are under the test's control. Waits on the
    // scheduler's own threads still take real time.
    config.now = [this] { return clock.load(); };
    config.batterySaver = [this] { return saver.load(); };
    scheduler = std::make_unique<ThumbnailScheduler>(config);
  }
  // Members are destroyed in reverse order, so `saver`, declared after `scheduler`, would go first
  // while the scheduler's threads could still call the lambda that reads it. Resetting the
  // scheduler here ends that use before any member is gone.
  ~SchedulerRig() { scheduler.reset(); }
};

TEST(ThumbnailScheduler, GridLevelTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double cell;
    double scale; // 0 or less: no backingScale answer, the stored 2.0 stays
    int level;
  };
  // The level is the smallest of 256, 512, 1024 and 2048 that covers cell x scale: 256 x 1.0 fits
  // 256 exactly, 257 moves up to 512, and 1000 x 3.0 = 3000 is capped at 2048. A cell that is
  // zero, negative, infinite or NaN falls back to a default that gives 1024 at scale 2.
  const Case cases[] = {{280, 2.0, 1024}, {128, 2.0, 256},  {0, 2.0, 1024},  {nan, 2.0, 1024},
                        {-5, 2.0, 1024},  {inf, 2.0, 1024}, {256, 1.0, 256}, {257, 1.0, 512},
                        {280, 1.75, 512}, {280, 0, 1024},   {280, -1, 1024}, {513, 2.0, 2048},
                        {512, 2.0, 1024}, {1000, 3.0, 2048}};
  for (const auto& c : cases) {
    ThumbnailScheduler::Config config;
    config.cellSize = [cell = c.cell] { return cell; };
    config.backingScale = [scale = c.scale] { return scale; };
    ThumbnailScheduler scheduler(config);
    EXPECT_EQ(scheduler.gridLevel(), c.level) << c.cell << " x " << c.scale;
  }
  // With no callbacks at all the default cell and the stored scale 2.0 apply, giving 1024. At
  // scale 1.0 the same cell needs only 512.
  ThumbnailScheduler plain(ThumbnailScheduler::Config{});
  EXPECT_EQ(plain.gridLevel(), 1024);
  plain.setBackingScale(1.0);
  EXPECT_EQ(plain.gridLevel(), 512);
  // Zero and NaN are ignored and the last good scale stays. A return to 2.0 would show up as 1024.
  plain.setBackingScale(0);
  plain.setBackingScale(nan);
  EXPECT_EQ(plain.gridLevel(), 512);
}

TEST(ThumbnailScheduler, NullCacheIsDisabledAndStartsNoThread) {
  const size_t offset = cachetest::logText().size();
  ThumbnailScheduler scheduler(ThumbnailScheduler::Config{});
  // The Impl exists even without a cache, so the public calls below have something to land on.
  // They just do nothing.
  EXPECT_FALSE(scheduler.impl()->timedThread.joinable());
  EXPECT_FALSE(scheduler.impl()->backgroundThread.joinable());
  scheduler.prefetchFolder("/photos/a", photoPaths(3));
  scheduler.abandonWalk();
  EXPECT_EQ(scheduler.pendingCount(), 0);
  EXPECT_EQ(scheduler.backgroundPause(), std::nullopt);
  // The line appears once, although two calls that would need the cache follow the construction.
  EXPECT_EQ(countOf(logSince(offset),
                    "[scheduler] ThumbnailScheduler: Config::cache is null - the scheduler is disabled\n"),
            1u);
}

TEST(ThumbnailScheduler, WalkOrderSpreadsFromTheAnchor) {
  struct Case {
    int anchor;
    std::vector<int> first;
  };
  // Four photos forward, counting the anchor as the first, then one backward: from 10 the walk
  // takes 10 to 13, then 9, then 14 to 17, then 8. When one side runs out the other supplies every
  // step, so 0 only goes up and 29 only goes down.
  const Case cases[] = {
      {10, {10, 11, 12, 13, 9, 14, 15, 16, 17, 8, 18, 19, 20, 21, 7}},
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {29, {29, 28, 27, 26, 25, 24, 23, 22, 21, 20}},
  };
  for (const auto& c : cases) {
    Group walk("/photos/trip", photoPaths(30), 256);
    walk.setAnchor(c.anchor);
    std::vector<int> order;
    while (auto index = walk.next()) {
      walk.markDone(*index);
      order.push_back(*index);
    }
    ASSERT_EQ(order.size(), 30u) << c.anchor;
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + static_cast<long>(c.first.size())), c.first)
        << c.anchor;
    // Sorting the order and comparing it with 0 to 29 proves that no index is skipped or visited
    // twice, beyond the few positions listed in the table.
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 30; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i);
    EXPECT_EQ(walk.remaining, 0);
  }
  Group empty("/photos/none", {}, 256);
  // An anchor outside an empty folder settles at 0, and next() has nothing to return.
  empty.setAnchor(5);
  EXPECT_EQ(empty.anchor, 0);
  EXPECT_FALSE(empty.next());
}

TEST(ThumbnailScheduler, SourceLevels) {
  using R = Resolution;
  struct Case {
    int level;
    const char* path;
    std::vector<R> levels;
  };
  // A RAW path gets the four levels whatever the grid level is, smallest first. Other images get
  // 2048 and 1024, plus the grid level when it is smaller than those. At grid level 1024 or 2048
  // nothing is added, so no level appears twice.
  const Case cases[] = {
      {256, "/p/a.CR2", {R::r256, R::r512, R::r1024, R::r2048}},
      {2048, "/p/a.nef", {R::r256, R::r512, R::r1024, R::r2048}},
      {256, "/p/a.jpg", {R::r2048, R::r1024, R::r256}},
      {512, "/p/a.png", {R::r2048, R::r1024, R::r512}},
      {1024, "/p/a.jpg", {R::r2048, R::r1024}},
      {2048, "/p/a.jpg", {R::r2048, R::r1024}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ThumbnailScheduler::Impl::sourceLevels(c.level, c.path), c.levels) << c.path << " " << c.level;
  // The key is built from the cleaned path, so a doubled slash does not make a second key for the
  // same photo. The case of the name is kept.
  EXPECT_EQ(ThumbnailScheduler::Impl::workKey("/p//x/A.jpg", 512), "/p/x/A.jpg#512");
}

TEST(ThumbnailScheduler, InFlightLimitsOfTheTwoPasses) {
  SchedulerRig rig; // cell 128 at scale 2: walk level 256
  rig.scheduler->prefetchFolder("/photos/trip", photoPaths(30));
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 24; }));
  // Reaching 24 could be a passing moment on the way to 30. Once the scheduler is quiet the count
  // is final, so it is checked again below.
  ASSERT_TRUE(pm::test::eventually([&] { return rig.scheduler->impl()->quietForTesting(); }));
  EXPECT_EQ(rig.cache.requestCount(), 24u) << "the first pass holds at most 24 batches in the cache";
  {
    std::lock_guard lock(rig.cache.mutex);
    for (const auto& request : rig.cache.requests) {
      EXPECT_EQ(request.lane, pm::cache::Lane::prefetch);
      // The first pass runs at priority 500, the second at 0, which is how the checks below tell
      // the passes apart.
      EXPECT_EQ(request.priority, 500);
      EXPECT_EQ(request.levels,
                (std::vector<Resolution>{Resolution::r2048, Resolution::r1024, Resolution::r256}));
    }
    EXPECT_EQ(rig.cache.requests[0].path, "/photos/trip/IMG_0.jpg");
  }
  EXPECT_EQ(rig.scheduler->currentFolderLevel(), 256);
  // 30 photos minus the 24 already handed to the cache. In-flight photos are not counted as
  // pending.
  EXPECT_EQ(rig.scheduler->pendingCount(), 6);
  EXPECT_EQ(rig.scheduler->upcomingPhotos().size(), 6u);

  // Until in-flight work falls to 12 no refill is asked.
  rig.cache.complete(11);
  // 24 - 11 leaves 13 in flight, one above the refill mark. The next single completion brings it
  // to 12 and releases the remaining six at once.
  ASSERT_TRUE(pm::test::eventually([&] { return rig.scheduler->impl()->quietForTesting(); }));
  EXPECT_EQ(rig.cache.requestCount(), 24u);
  rig.cache.complete(1);
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 30; }));

  // The rest of the first pass comes back; the second pass asks four at a time, all levels.
  rig.cache.complete(18);
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 34; }));
  ASSERT_TRUE(pm::test::eventually([&] { return rig.scheduler->impl()->quietForTesting(); }));
  EXPECT_EQ(rig.cache.pendingCount(), 4u);
  {
    std::lock_guard lock(rig.cache.mutex);
    const auto& request = rig.cache.requests.back();
    EXPECT_EQ(request.priority, 0);
    EXPECT_EQ(request.levels.size(), 4u);
  }
  // The second pass asks for the 30 photos again, so the total ends at 60. The 26 still missing
  // need about seven rounds of four. The limit of 20 only keeps a stalled scheduler from looping
  // forever.
  for (int round = 0; round < 20 && rig.cache.requestCount() < 60; ++round) {
    rig.cache.complete(4);
    pm::test::eventually([&] { return rig.cache.pendingCount() > 0 || rig.cache.requestCount() == 60; });
  }
  EXPECT_EQ(rig.cache.requestCount(), 60u);
  // At most four batches can still be held here. Once they return, the scheduler must be neither
  // busy nor left with pending photos.
  rig.cache.complete(4);
  ASSERT_TRUE(pm::test::eventually(
      [&] { return !rig.scheduler->impl()->isBusy() && rig.scheduler->pendingCount() == 0; }));
}

TEST(ThumbnailScheduler, CachedFolderCompletesBothPassesWithoutRequests) {
  const size_t offset = cachetest::logText().size();
  SchedulerRig rig;
  // Set before the folder is given, so the pump finds each level usable and counts the photos as
  // done without sending anything.
  rig.cache.allCached = true;
  rig.scheduler->prefetchFolder("/photos/Cached", photoPaths(500));
  const std::string first = "[scheduler] PRECACHE: Cached prima passata completa - 500/500 in ";
  const std::string second = "[scheduler] PRECACHE: Cached livelli restanti - 500/500 in ";
  ASSERT_TRUE(pm::test::eventually([&] { return logSince(offset).find(second) != std::string::npos; }))
      << logSince(offset);
  const std::string log = logSince(offset);
  EXPECT_EQ(countOf(log, first), 1u);
  EXPECT_EQ(countOf(log, second), 1u);
  // The second pass may report only after the first one has finished.
  EXPECT_LT(log.find(first), log.find(second));
  EXPECT_EQ(rig.cache.requestCount(), 0u);
  // The pump must also disarm itself at the end. If it stayed armed with nothing left to do, later
  // work could not arm it again.
  ASSERT_TRUE(pm::test::eventually([&] {
    std::lock_guard lock(rig.scheduler->impl()->stateMutex);
    return !rig.scheduler->impl()->pumpArmed;
  }));
}

TEST(ThumbnailScheduler, OlderGenerationCompletionsOnlyClearTheirKeys) {
  SchedulerRig rig;
  rig.scheduler->prefetchFolder("/photos/one", photoPaths(5));
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 5; }));
  // The .png extension matters: photoPaths puts both lists in the same directory, so a second .jpg
  // list would produce the keys of the five batches still in flight.
  rig.scheduler->prefetchFolder("/photos/two", photoPaths(40, ".png"));
  // 5 + 24: batches of the replaced folder do not use up the new folder's limit, so the new walk
  // still fills its own 24 places.
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 29; }));
  auto& impl = *rig.scheduler->impl();
  int32_t passDoneBefore = 0;
  {
    std::lock_guard lock(impl.stateMutex);
    EXPECT_EQ(impl.inFlightKeys.size(), 29u);
    passDoneBefore = impl.passDone;
  }
  // Completions run on this thread, and the state is checked right after without waiting, so a
  // completion has to clear its key before it returns.
  rig.cache.complete(5); // the first folder's batches
  std::lock_guard lock(impl.stateMutex);
  EXPECT_EQ(impl.inFlightKeys.size(), 24u);
  // The counters belong to the current generation. If the old completions were counted, this would
  // be 24 - 5 = 19, and the pass progress would include photos of another folder.
  EXPECT_EQ(impl.inFlight, 24);
  EXPECT_EQ(impl.passDone, passDoneBefore);
  // One cancel for each prefetchFolder call, the first included.
  EXPECT_EQ(rig.cache.prefetchCancels.load(), 2);
}

TEST(ThumbnailScheduler, LogLinesByteForByte) {
  SchedulerRig rig(280, 1.0); // walk level 512
  const size_t offset = cachetest::logText().size();
  rig.scheduler->prefetchFolder("/photos/Roma", photoPaths(130));
  // Waiting for the full 24 fixes the number in the abandonment line: 130 - 24 = 106.
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 24; }));
  auto paths = photoPaths(3);
  paths.push_back("/photos/Mixed/a.x3f");
  // The trailing slash must not reach the log, where the folder is named plain "Mixed". The .x3f
  // file is left out of the photo count and reported as excluded.
  rig.scheduler->prefetchFolder("/photos/Mixed/", paths);
  rig.scheduler->prefetchFolder("/photos/Empty", {});
  std::vector<std::string> onlyPreview{"/photos/Raw/a.x3f", "/photos/Raw/b.x3f"};
  rig.scheduler->prefetchFolder("/photos/Raw", onlyPreview);
  ASSERT_TRUE(
      pm::test::eventually([&] { return logSince(offset).find("PRECACHE: Raw") != std::string::npos; }));
  const std::string log = logSince(offset);
  // The levels named are those of a 512 grid (280 x 1.0). An empty folder shows "?" as its
  // starting photo, while a folder whose files are all excluded still names the first of them.
  // Leaving Mixed is not checked, because how many of its three photos were already sent depends
  // on timing.
  const char* lines[] = {
      "[scheduler] PRECACHE: Roma - scala completa in due passate: 130 foto, 2048+1024+512 subito (2048 dal "
      "sorgente, gli altri ridotti; un RAW tutti e quattro), il resto dopo dalla cache, dalla cella a vista "
      "(IMG_0.jpg)\n",
      "[scheduler] SCHEDULER: Roma - 106 miniature abbandonate al cambio cartella -> Mixed\n",
      "[scheduler] PRECACHE: Mixed - scala completa in due passate: 3 foto, 2048+1024+512 subito (2048 dal "
      "sorgente, gli altri ridotti; un RAW tutti e quattro), il resto dopo dalla cache, dalla cella a vista "
      "(IMG_0.jpg) (1 indecodificabili esclusi)\n",
      "[scheduler] PRECACHE: Empty - scala completa in due passate: 0 foto, 2048+1024+512 subito (2048 dal "
      "sorgente, gli altri ridotti; un RAW tutti e quattro), il resto dopo dalla cache, dalla cella a vista "
      "(?)\n",
      "[scheduler] PRECACHE: Raw - scala completa in due passate: 0 foto, 2048+1024+512 subito (2048 dal "
      "sorgente, gli altri ridotti; un RAW tutti e quattro), il resto dopo dalla cache, dalla cella a vista "
      "(a.x3f) (2 indecodificabili esclusi)\n",
  };
  for (const char* line : lines) EXPECT_EQ(countOf(log, line), 1u) << line << "\n---\n" << log;
  // Replacing a walk that had nothing left writes no abandonment line.
  EXPECT_EQ(countOf(log, "miniature abbandonate al cambio cartella -> Raw"), 0u);
}

TEST(ThumbnailScheduler, SameRequestKeepsTheWalkAndOneMorePhotoKeepsTheAnchor) {
  SchedulerRig rig;
  rig.scheduler->prefetchFolder("/photos/trip", photoPaths(10));
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 10; }));
  auto& impl = *rig.scheduler->impl();
  const size_t offset = cachetest::logText().size();
  int32_t generation = 0;
  {
    std::lock_guard lock(impl.stateMutex);
    generation = impl.generation;
    // Moved by hand, so that an anchor that survives can be told from a fresh walk starting at 0.
    impl.current->anchor = 7;
  }
  rig.scheduler->prefetchFolder("/photos/trip", photoPaths(10));
  ASSERT_TRUE(pm::test::eventually([&] { return impl.quietForTesting(); }));
  {
    std::lock_guard lock(impl.stateMutex);
    // The same folder with the same photos is not a new walk: the generation stays, nothing is
    // logged and the in-flight batches still count.
    EXPECT_EQ(impl.generation, generation);
  }
  EXPECT_EQ(logSince(offset), "");
  // One more photo in the same folder does start a new walk, with its own log line, but it keeps
  // the anchor and is not treated as a change of folder.
  rig.scheduler->prefetchFolder("/photos/trip", photoPaths(11));
  ASSERT_TRUE(
      pm::test::eventually([&] { return logSince(offset).find("PRECACHE: trip") != std::string::npos; }));
  std::lock_guard lock(impl.stateMutex);
  EXPECT_EQ(impl.current->anchor, 7);
  EXPECT_EQ(logSince(offset).find("abbandonate"), std::string::npos);
  // Only the very first call cancelled prefetch work. Extending the folder leaves the batches
  // already in the cache alone.
  EXPECT_EQ(rig.cache.prefetchCancels.load(), 1);
}

TEST(ThumbnailScheduler, PacingClocks) {
  SchedulerRig rig;
  auto& impl = *rig.scheduler->impl();
  const double t = rig.clock.load();
  rig.scheduler->noteGridActivity();
  struct Case {
    double at;
    bool idleTest;
    bool cacheIdle;
    std::optional<double> pause;
  };
  // Grid activity holds the work for 2 s, and the answer is the time left but at least 0.75: after
  // 0.8 s it is 1.2, after 1.5 s the remaining 0.5 becomes 0.75, after 2 s there is no pause. With
  // the idle test on, a busy cache alone also gives 0.75.
  const Case grid[] = {{0, false, true, 2.0},    {0.8, false, true, 1.2},
                       {1.5, false, true, 0.75}, {2.0, false, true, std::nullopt},
                       {2.0, true, false, 0.75}, {2.0, true, true, std::nullopt}};
  for (const auto& c : grid) {
    rig.clock = t + c.at;
    rig.cache.idle = c.cacheIdle;
    const auto pause = impl.foregroundPause(c.idleTest);
    ASSERT_EQ(pause.has_value(), c.pause.has_value()) << c.at;
    if (pause) {
      EXPECT_NEAR(*pause, *c.pause, 1e-9) << c.at;
    }
  }
  rig.cache.idle = true;
  // A quick level holds for the shortest 0.25 s (answered as 0.75), a slow one for at most 3 s.
  const double t2 = t + 100;
  rig.clock = t2;
  rig.cache.hooks.levelGenerated(0.1);
  EXPECT_NEAR(*impl.foregroundPause(false), 0.75, 1e-9);
  rig.clock = t2 + 0.26;
  // The hold really ended after 0.25 s. The 0.75 answered above is only the shortest wait handed
  // out, not the length of the hold.
  EXPECT_FALSE(impl.foregroundPause(false));
  rig.cache.hooks.levelGenerated(12);
  EXPECT_NEAR(*impl.foregroundPause(false), 3.0, 1e-9);
  EXPECT_FALSE(impl.holdPause()) << "the first pass ignores the quiet window";
  // A NaN duration is ignored, so the 3 s hold set just before stays as it was.
  rig.cache.hooks.levelGenerated(std::numeric_limits<double>::quiet_NaN());
  EXPECT_NEAR(*impl.foregroundPause(false), 3.0, 1e-9);
  // An editor hold stops even the first pass for 4 s.
  const double t3 = t2 + 100;
  rig.clock = t3;
  rig.cache.hooks.editorRefreshDeferred();
  EXPECT_NEAR(*impl.holdPause(), 4.0, 1e-9);
  rig.clock = t3 + 3.5;
  EXPECT_NEAR(*impl.holdPause(), 0.75, 1e-9);
  rig.clock = t3 + 4.0;
  EXPECT_FALSE(impl.holdPause());
  EXPECT_FALSE(rig.cache.hooks.memoryUnderPressure());
  // The cache learns the current grid level through this hook: 128 x 2.0 gives 256.
  EXPECT_EQ(rig.cache.hooks.gridLevel(), Resolution::r256);
}

TEST(ThumbnailScheduler, HooksAndPredicatesStaySafeAfterTheSchedulerIsGone) {
  SchedulerRig rig;
  // Creating the scheduler already attached it, so this second call must not install the hooks
  // again.
  rig.scheduler->impl()->attach();
  EXPECT_EQ(rig.cache.hookInstalls.load(), 1) << "attach runs once";
  rig.cache.foreground = true;
  // The governor learns about foreground work through a predicate the scheduler registered, which
  // in turn asks the cache.
  EXPECT_TRUE(rig.governor.isForegroundBusy());
  rig.scheduler.reset();
  // The cache still holds the hooks, so they must not reach into the destroyed scheduler. The
  // level falls back to 1024 instead of this rig's 256, and the notifications do nothing.
  EXPECT_EQ(rig.cache.hooks.gridLevel(), Resolution::r1024);
  EXPECT_FALSE(rig.cache.hooks.memoryUnderPressure());
  rig.cache.hooks.levelGenerated(1.0);
  rig.cache.hooks.editorRefreshDeferred();
  // The cache still reports foreground work here. The predicate answers false because its
  // scheduler is gone.
  EXPECT_FALSE(rig.governor.isForegroundBusy());
}

TEST(ThumbnailScheduler, TaskOrderAndDestructionWithQueuedTasks) {
  SchedulerRig rig;
  auto& impl = *rig.scheduler->impl();
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> ran{0};
  auto record = [&](int value) {
    // `value` is copied because the parameter is gone once record returns. The rest is captured by
    // reference, which holds because the scheduler is reset before those locals go out of scope.
    return [&, value] {
      std::lock_guard lock(mutex);
      order.push_back(value);
      ++ran;
    };
  };
  // Queued first but due last, so the order 1, 2, 3 shows that tasks run by due time, and tasks
  // queued with runSoon keep their order.
  impl.runAfter(0.2, record(3));
  impl.runSoon(record(1));
  impl.runSoon(record(2));
  ASSERT_TRUE(pm::test::eventually([&] { return ran == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  impl.runAfter(30, record(4));
  impl.runInBackground(record(5));
  ASSERT_TRUE(pm::test::eventually([&] { return ran == 4; }));
  // The destructor drops the task that is due in 30 s instead of waiting for it or running it, so
  // the count stays at 4.
  rig.scheduler.reset();
  EXPECT_EQ(ran.load(), 4);
}

// The browser's stop ends the scheduler's threads while the scheduler itself stays: what was due
// later never runs, what comes after is not queued, and the scheduler still goes cleanly.
TEST(ThumbnailScheduler, StoppedItRunsNothingThatWasDueAndQueuesNothingMore) {
  SchedulerRig rig;
  auto& impl = *rig.scheduler->impl();
  std::atomic<int> ran{0};
  impl.runAfter(0.3, [&] { ++ran; });
  impl.runInBackground([&] { ++ran; });
  // The background task has run before stop() is called, so the one counted run is known to be
  // that task.
  ASSERT_TRUE(pm::test::eventually([&] { return ran == 1; }));
  rig.scheduler->stop();
  impl.runSoon([&] { ++ran; });
  impl.runInBackground([&] { ++ran; });
  // A selection normally sends a request to the cache. After stop() it must not, which the check
  // on `single` confirms.
  rig.scheduler->noteSelected("/photos/trip/IMG_3.jpg");
  // Nothing is left that could run later: both threads are gone and their queues are empty.
  EXPECT_FALSE(impl.timedThread.joinable());
  EXPECT_FALSE(impl.backgroundThread.joinable());
  {
    std::lock_guard lock(impl.timedQueue->mutex);
    EXPECT_TRUE(impl.timedQueue->heap.empty());
  }
  {
    std::lock_guard lock(impl.backgroundQueue->mutex);
    EXPECT_TRUE(impl.backgroundQueue->tasks.empty());
  }
  EXPECT_EQ(ran.load(), 1);
  {
    std::lock_guard lock(rig.cache.mutex);
    EXPECT_TRUE(rig.cache.single.empty());
  }
  rig.scheduler.reset();
  EXPECT_EQ(ran.load(), 1);
}

TEST(ThumbnailScheduler, ReleasedLastOnItsOwnThreadDoesNotJoinItself) {
  FakeCache cache;
  pm::cache::Governor governor;
  ThumbnailScheduler::Config config;
  config.cache = &cache;
  config.governor = &governor;
  auto scheduler = std::make_shared<ThumbnailScheduler>(config);
  // A weak reference shows whether the Impl is freed without keeping it alive.
  std::weak_ptr<ThumbnailScheduler::Impl> watch = scheduler->impl();
  // Shared with the task by value, so the flag lives as long as the task's closure, even if this
  // test leaves first.
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto* impl = scheduler->impl().get();
  // The task holds the last owner and drops it on the timed thread.
  impl->runSoon([owner = std::move(scheduler), released]() mutable {
    // The destructor runs here on the timed thread. Joining that thread from itself would fail
    // with a deadlock error, so the destructor must notice where it is running.
    owner.reset();
    *released = true;
  });
  ASSERT_TRUE(pm::test::eventually([&] { return released->load(); }));
  // The task's owner was the last one: the thread running the loop does not itself keep the Impl
  // alive.
  EXPECT_TRUE(watch.expired());
}

// A cache whose answers to failedRecently wait until the test opens the gate.
class GatedCache : public FakeCache {
public:
  bool failedRecently(const std::string& path) override {
    // The gate has its own mutex, so a call waiting here does not block the recording methods of
    // FakeCache. The call is counted before the wait, so the test can see that the pump has
    // arrived.
    std::unique_lock lock(gateMutex);
    ++calls;
    entered.notify_all();
    gate.wait(lock, [&] { return open; });
    return FakeCache::failedRecently(path);
  }
  std::mutex gateMutex;
  std::condition_variable gate;
  std::condition_variable entered;
  bool open = false;
  int calls = 0;
};

TEST(ThumbnailScheduler, DestructionWaitsForTheRunningTaskBeforeTheCacheGoesAway) {
  auto cache = std::make_unique<GatedCache>();
  pm::cache::Governor governor;
  ThumbnailScheduler::Config config;
  config.cache = cache.get();
  config.governor = &governor;
  config.cellSize = [] { return 128.0; };
  auto scheduler = std::make_unique<ThumbnailScheduler>(config);
  scheduler->prefetchFolder("/photos/trip", photoPaths(30));
  {
    std::unique_lock lock(cache->gateMutex);
    // The predicate also covers a pump that entered before this wait began, when the notification
    // would already have passed.
    cache->entered.wait(lock, [&] { return cache->calls > 0; });
  }
  // The pump is inside the cache; the owner destroys the scheduler, then the cache.
  auto* impl = scheduler->impl().get(); // kept alive by the running pump
  std::atomic<bool> destroyed{false};
  std::thread owner([&] {
    scheduler.reset();
    destroyed = true;
  });
  // `stopped` shows that destruction has begun. Since the gate is still closed, the destructor has
  // to be waiting for the pump at this point.
  ASSERT_TRUE(pm::test::eventually([&] { return impl->stopped.load(); }));
  EXPECT_FALSE(destroyed.load()) << "the destructor returned while a task was still using the cache";
  {
    std::lock_guard lock(cache->gateMutex);
    // Changed under the gate's mutex, so the pump cannot check the predicate and then miss the
    // notification.
    cache->open = true;
  }
  cache->gate.notify_all();
  owner.join();
  EXPECT_TRUE(destroyed.load());
  int calls = 0;
  {
    std::lock_guard lock(cache->gateMutex);
    calls = cache->calls;
  }
  // The pump looks at the stop flag between photos: the first call returns, and the other 29
  // photos are never asked about.
  EXPECT_EQ(calls, 1) << "the running pump stops with the scheduler";
  EXPECT_EQ(cache->hooks.gridLevel(), Resolution::r1024);
  // Destroyed only after the join, when no scheduler thread can still call into it.
  cache.reset();
}

TEST(ThumbnailScheduler, CourtesyQueueKeepsTheNewest96) {
  SchedulerRig rig;
  rig.cache.allCached = true; // nothing is sent, so the queue stays as enqueued
  auto& impl = *rig.scheduler->impl();
  {
    std::lock_guard lock(impl.stateMutex);
    // While this flag is set, new work does not schedule another pump.
    impl.pumpArmed = true; // keep the pump away while the queue is inspected
  }
  const size_t offset = cachetest::logText().size();
  const auto paths = photoPaths(150);
  impl.enqueueDeferred(paths, 256);
  {
    std::lock_guard lock(impl.stateMutex);
    ASSERT_EQ(impl.courtesy.size(), 96u);
    // 150 - 96 = 54: the oldest 54 entries are dropped from the front. The key set must shrink
    // with the queue, or dropped photos would still look queued.
    EXPECT_EQ(impl.courtesy.front().path, paths[54]);
    EXPECT_EQ(impl.courtesyKeys.size(), 96u);
    // Marks a photo as in flight at the same level, as if its batch were already in the cache.
    impl.inFlightKeys.insert(ThumbnailScheduler::Impl::workKey("/photos/trip/new.jpg", 256));
  }
  EXPECT_EQ(
      countOf(logSince(offset), "[scheduler] SCHEDULER: pre-scaldo +150 (96 in coda di cortesia) @256px\n"),
      1u);
  // Queued or in-flight photos are neither added again nor counted.
  impl.enqueueDeferred({paths[149], "/photos/trip/new.jpg", "/photos/trip/other.jpg"}, 256);
  EXPECT_EQ(
      countOf(logSince(offset), "[scheduler] SCHEDULER: pre-scaldo +1 (96 in coda di cortesia) @256px\n"),
      1u);
  EXPECT_EQ(rig.scheduler->pendingCount(), 96);
}

TEST(ThumbnailScheduler, CourtesyBatchesByKindAndPowerFactor) {
  SchedulerRig rig;
  auto& impl = *rig.scheduler->impl();
  EXPECT_EQ(impl.powerFactor(), 1.0);
  rig.saver = true;
  EXPECT_EQ(impl.powerFactor(), 2.5);
  // Switched back so that the pause measured below is the one for factor 1.0.
  rig.saver = false;
  impl.enqueueDeferred({"/p/a.CR2", "/p/b.CR2", "/p/c.CR2", "/p/d.jpg", "/p/e.jpg"}, 512);
  // A courtesy batch holds at most two RAW files and waits for the previous batch. The third RAW
  // then goes alone, since the next photo is of another kind, and the two JPEGs follow together:
  // 2, 3, then 5 requests.
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 2; }));
  {
    std::lock_guard lock(rig.cache.mutex);
    EXPECT_EQ(rig.cache.requests[0].path, "/p/a.CR2");
    EXPECT_EQ(rig.cache.requests[1].path, "/p/b.CR2");
    // Courtesy work asks only for the level it was queued with, even for a RAW file, unlike the
    // folder walk.
    EXPECT_EQ(rig.cache.requests[0].levels, std::vector<Resolution>{Resolution::r512});
    EXPECT_EQ(rig.cache.requests[0].priority, 0);
  }
  // Taken before the completions run, so the measured time cannot come out shorter than the real
  // pause.
  const auto released = std::chrono::steady_clock::now();
  rig.cache.complete(2);
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 3; }));
  EXPECT_GE(std::chrono::steady_clock::now() - released, std::chrono::milliseconds(1400))
      << "1.5 s after RAW";
  rig.cache.complete(1);
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 5; }));
  // A busy cache puts the batch back at the front in its order.
  rig.cache.complete(2);
  rig.cache.idle = false;
  // The count of asks so far. Quiet alone could be seen before the pump has even started, so the
  // wait below also needs a newer ask.
  const int asked = rig.cache.idleAsks;
  impl.enqueueDeferred({"/p/f.jpg", "/p/g.jpg"}, 512);
  // The pump finds the cache busy and is done with the batch.
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.idleAsks > asked && impl.quietForTesting(); }));
  {
    std::lock_guard lock(impl.stateMutex);
    ASSERT_EQ(impl.courtesy.size(), 2u);
    EXPECT_EQ(impl.courtesy[0].path, "/p/f.jpg");
    EXPECT_EQ(impl.courtesy[1].path, "/p/g.jpg");
  }
  rig.cache.idle = true;
}

TEST(ThumbnailScheduler, SelectionAndFolderEvents) {
  SchedulerRig rig;
  const size_t offset = cachetest::logText().size();
  rig.scheduler->noteFolderOpening("/photos/trip");
  // Opening a folder makes the scheduler busy before any walk exists, and only endFolderOpening
  // for it clears that here.
  EXPECT_TRUE(rig.scheduler->impl()->isBusy());
  EXPECT_EQ(countOf(logSince(offset), "[scheduler] SCHEDULER: apro trip - lo sfondo aspetta il cammino\n"),
            1u);
  rig.scheduler->endFolderOpening("/photos/trip");
  EXPECT_FALSE(rig.scheduler->impl()->isBusy());
  rig.scheduler->noteSelected("/photos/trip/IMG_3.jpg");
  ASSERT_TRUE(pm::test::eventually([&] {
    std::lock_guard lock(rig.cache.mutex);
    return rig.cache.single.size() == 1;
  }));
  {
    std::lock_guard lock(rig.cache.mutex);
    // The selected photo goes out in the visible lane and at the grid level only, apart from the
    // batches of a walk.
    EXPECT_EQ(rig.cache.single[0].lane, pm::cache::Lane::visible);
    EXPECT_EQ(rig.cache.single[0].levels, std::vector<Resolution>{Resolution::r256});
  }
  rig.scheduler->prefetchFolder("/photos/trip", photoPaths(10));
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 10; }));
  {
    std::lock_guard lock(rig.cache.mutex);
    EXPECT_EQ(rig.cache.requests[0].path, "/photos/trip/IMG_3.jpg") << "the walk starts at the selection";
  }
  // Only the cache hears of a root that does not contain the walk. The second root contains it,
  // and that call is the one that clears the walk.
  rig.scheduler->dropOutsideLibrary("/photos/elsewhere");
  rig.scheduler->dropOutsideLibrary("/photos");
  {
    std::lock_guard lock(rig.cache.mutex);
    EXPECT_EQ(rig.cache.cancelledRoots, (std::vector<std::string>{"/photos/elsewhere", "/photos"}));
  }
  EXPECT_EQ(rig.scheduler->pendingCount(), 0);
  EXPECT_FALSE(rig.scheduler->currentFolderLevel());
  // The 10 photos fit within the 24 allowed in flight, so none were waiting when the walk was
  // dropped.
  EXPECT_EQ(countOf(logSince(offset), "fuori dalla libreria"), 0u) << "the walk had nothing left";
}

TEST(ThumbnailScheduler, DropOutsideLibraryForgetsTheWalkAndCourtesyUnderTheRoot) {
  SchedulerRig rig;
  auto& impl = *rig.scheduler->impl();
  rig.scheduler->prefetchFolder("/photos/trip", photoPaths(30));
  ASSERT_TRUE(pm::test::eventually([&] { return rig.cache.requestCount() == 24; }));
  {
    std::lock_guard lock(impl.stateMutex);
    // Put in the queue directly, one under the root and one outside it. The pump stays with the
    // walk, whose 24 batches are never completed here, so both entries remain until the drop.
    impl.courtesy.push_back({"/photos/other/x.jpg", {256}, -1, false});
    impl.courtesy.push_back({"/elsewhere/y.jpg", {256}, -1, false});
    impl.prewarmedFolders.insert("/photos/other");
  }
  const size_t offset = cachetest::logText().size();
  rig.scheduler->dropOutsideLibrary("/photos/");
  // Six is 30 - 24, the photos not yet sent, and one is the courtesy photo under the root. The
  // root is logged without its trailing slash.
  EXPECT_EQ(countOf(logSince(offset),
                    "[scheduler] SCHEDULER: /photos fuori dalla libreria - 6 miniature della "
                    "cartella e 1 di cortesia abbandonate\n"),
            1u)
      << logSince(offset);
  std::lock_guard lock(impl.stateMutex);
  EXPECT_FALSE(impl.current);
  ASSERT_EQ(impl.courtesy.size(), 1u);
  EXPECT_EQ(impl.courtesy[0].path, "/elsewhere/y.jpg");
  // Forgetting the folder lets it be prewarmed again if the root comes back.
  EXPECT_TRUE(impl.prewarmedFolders.empty());
}

// Returns once every task queued on the background thread before the call has run.
void drainBackground(ThumbnailScheduler::Impl& impl) {
  // Shared with the task, so a task that runs after this wait has given up still writes to a live
  // flag.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  // The background thread runs its tasks in order, so once this marker has run, those queued
  // before it are done.
  impl.runInBackground([ran] { *ran = true; });
  ASSERT_TRUE(pm::test::eventually([&] { return ran->load(); }));
}

std::vector<std::string> queuedPaths(ThumbnailScheduler::Impl& impl) {
  std::lock_guard lock(impl.stateMutex);
  std::vector<std::string> paths;
  for (const auto& item : impl.courtesy) paths.push_back(item.path);
  return paths;
}

// A folder of empty files and a sub-folder; only the names matter to the listing.
std::string folderOfNames(const std::string& name, const std::vector<std::string>& files) {
  const std::string folder = pm::test::makeTempDir(name);
  // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function that returns
  // void.
  for (const auto& file : files) EXPECT_TRUE(pm::test::writeFile(pm::path::join(folder, file), "x")) << file;
  // A directory with an image extension shows that the listing looks at the entry type and not
  // only at the name.
  EXPECT_EQ(pm::test::run({"mkdir", pm::path::join(folder, "Sub.jpg")}), 0);
  return folder;
}

TEST(ThumbnailScheduler, ListFolderImagesKeepsVisibleImagesInNaturalOrder) {
  const std::string folder =
      folderOfNames("list", {"IMG_10.jpg", "IMG_2.jpg", "img_1.JPG", "IMG_1.jpg", ".hidden.jpg", "notes.txt",
                             "clip.mp4", "page.pdf", "Z.CR2", "a.xmp"});
  const auto path = [&](const char* name) { return pm::path::join(folder, name); };
  using List = std::vector<std::string>;
  struct Case {
    int maximum;
    List paths;
  };
  // Numbers are compared as numbers, so IMG_2 comes before IMG_10, and IMG_1.jpg precedes
  // img_1.JPG. The hidden file, the other file types and the sub-folder are left out. The maximum
  // cuts the sorted list, so 3 gives the first three in this order.
  const Case cases[] = {
      {24, {path("IMG_1.jpg"), path("img_1.JPG"), path("IMG_2.jpg"), path("IMG_10.jpg"), path("Z.CR2")}},
      {3, {path("IMG_1.jpg"), path("img_1.JPG"), path("IMG_2.jpg")}},
      {0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ThumbnailScheduler::Impl::listFolderImages(folder + "/", c.maximum), c.paths) << c.maximum;
  // A missing folder gives an empty list, the same answer as a folder without images.
  EXPECT_EQ(ThumbnailScheduler::Impl::listFolderImages(path("missing"), 24), List{});
}

TEST(ThumbnailScheduler, AFolderIsPrewarmedOnceUntilItsRootLeavesTheLibrary) {
  SchedulerRig rig; // grid level 256
  auto& impl = *rig.scheduler->impl();
  {
    std::lock_guard lock(impl.stateMutex);
    impl.pumpArmed = true; // the queue stays as enqueued
  }
  const std::string root = pm::test::makeTempDir("library");
  const std::string folder = pm::path::join(root, "trip");
  ASSERT_EQ(pm::test::run({"mkdir", folder}), 0);
  for (const char* name : {"b10.jpg", "b9.png", "a.CR2"})
    ASSERT_TRUE(pm::test::writeFile(pm::path::join(folder, name), "x"));
  const std::vector<std::string> expected{pm::path::join(folder, "a.CR2"), pm::path::join(folder, "b9.png"),
                                          pm::path::join(folder, "b10.jpg")};
  const size_t offset = cachetest::logText().size();
  rig.scheduler->prewarmFolderContents(folder, 24);
  drainBackground(impl);
  EXPECT_EQ(queuedPaths(impl), expected);
  {
    std::lock_guard lock(impl.stateMutex);
    EXPECT_EQ(impl.courtesy.front().levels, std::vector<int32_t>{256});
    EXPECT_TRUE(impl.courtesy.front().isRaw);
    impl.courtesy.clear();
    // Both are cleared together. Keys left behind would make these photos look still queued, and a
    // later listing could not add them.
    impl.courtesyKeys.clear();
  }
  EXPECT_EQ(
      countOf(logSince(offset), "[scheduler] SCHEDULER: pre-scaldo +3 (3 in coda di cortesia) @256px\n"), 1u);

  // The trailing slash must not make this a different folder, or it would be listed a second time.
  rig.scheduler->prewarmFolderContents(folder + "/", 24);
  drainBackground(impl);
  EXPECT_TRUE(queuedPaths(impl).empty()) << "listed once";

  rig.scheduler->dropOutsideLibrary(root);
  // Leaving the library cleared the mark, so the folder is listed again, now limited to the first
  // two photos.
  rig.scheduler->prewarmFolderContents(folder, 2);
  drainBackground(impl);
  EXPECT_EQ(queuedPaths(impl), std::vector<std::string>(expected.begin(), expected.begin() + 2));

  // Without a cache nothing is remembered or listed.
  ThumbnailScheduler disabled(ThumbnailScheduler::Config{});
  disabled.prewarmFolderContents(folder, 24);
  EXPECT_TRUE(disabled.impl()->prewarmedFolders.empty());
}

int failEveryListing(pm::platform::DirectoryListStep, const std::string&) {
  return EIO;
}

TEST(ThumbnailScheduler, AnUnlistableFolderStaysPrewarmedAndAnAbsentCardIsTriedAgain) {
  SchedulerRig rig;
  auto& impl = *rig.scheduler->impl();
  {
    std::lock_guard lock(impl.stateMutex);
    impl.pumpArmed = true;
  }
  const std::string card = folderOfNames("card", {"IMG_1.jpg"});
  const auto prewarmed = [&] {
    std::lock_guard lock(impl.stateMutex);
    return impl.prewarmedFolders.count(pm::path::key(card)) > 0;
  };

  // The hook is global and the listing happens on the background thread, so the queue is drained
  // before the hook is removed.
  pm::platform::setDirectoryListFaultHook(failEveryListing);
  rig.scheduler->prewarmFolderContents(card, 24);
  drainBackground(impl);
  pm::platform::setDirectoryListFaultHook(nullptr);
  EXPECT_TRUE(queuedPaths(impl).empty());
  EXPECT_TRUE(prewarmed()) << "a folder that cannot be listed is not listed again";
  // Clears the mark left by the failed listing, so the steps below start from a folder not yet
  // prewarmed.
  rig.scheduler->dropOutsideLibrary(card);

  // The folder is a removable card that does not answer.
  pm::platform::FixtureVolumeSource::Options options;
  options.mountinfo =
      "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 20 8:17 / " + card + " rw - vfat /dev/sdb1 rw\n";
  options.devices["/dev/sdb1"] = pm::platform::FixtureDevice{true, true, false, "1234-ABCD", "CARD", "vfat"};
  options.home = "/nonexistent-home";
  auto volumes = std::make_shared<pm::platform::FixtureVolumeSource>(options);
  pm::platform::setVolumeSource(volumes);
  ASSERT_TRUE(pm::platform::isSecondaryVolumeUnavailable(card));
  rig.scheduler->prewarmFolderContents(card, 24);
  drainBackground(impl);
  EXPECT_TRUE(queuedPaths(impl).empty());
  // The mark is not kept when the volume does not answer. Otherwise the photos would stay unlisted
  // after the card comes back.
  EXPECT_FALSE(prewarmed());

  options.devices["/dev/sdb1"].answers = true;
  volumes->setDevices(options.devices);
  rig.scheduler->prewarmFolderContents(card, 24);
  drainBackground(impl);
  // The volume source is global too. It is put back after the drain, when the listing no longer
  // needs it.
  pm::platform::setVolumeSource(nullptr);
  EXPECT_EQ(queuedPaths(impl), std::vector<std::string>{pm::path::join(card, "IMG_1.jpg")});
  EXPECT_TRUE(prewarmed());
}

} // namespace
