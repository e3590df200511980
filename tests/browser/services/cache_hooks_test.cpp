// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's cache hooks over the browser's services: the entry burst, the paced
// stale-thumbnail checks and their end once the services stop.
#include "browser/services/cache_hooks.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "browser/services/browser_services.h"
#include "cache/multi_resolution_cache.h"
#include "cache/thumbnail_scheduler.h"
#include "foundation/path.h"
#include "model/work_queues.h"
#include "tests/cache/service_test_support.h"
#include "tests/support/test_support.h"

namespace {

using pm::browser::CacheHooks;
using pm::browser::services;
using pm::cache::MultiResolutionCache;

// Runs the hooks against a services record that the fixture fills with its own cache, scheduler
// and background queue. Entry bursts end in the recording override of generateCache, so a test
// reads back the requests instead of waiting for thumbnails. The stale checks go through two
// replaceable seams, one for the rest and one for the check of a path, and their calls form one
// ordered list of events. That list is read only after the background queue has gone idle.
MultiResolutionCache::Config scratchCacheConfig() {
  MultiResolutionCache::Config config;
  config.rootPath = pm::path::join(pm::test::makeTempDir("cache"), "Cache");
  config.minimumCachedBytes = [] { return int64_t{0}; };
  return config;
}

// The real cache, with the requests of single levels recorded instead of run.
class RecordingCache : public MultiResolutionCache {
public:
  RecordingCache() : MultiResolutionCache(scratchCacheConfig()) {}
  struct Request {
    std::string path;
    pm::cache::Resolution level;
    pm::cache::Lane lane;
    int priority;
    bool force;
  };
  // Takes the place of the base's generation: no level is made and the completion is never called,
  // so a caller that waits for it would not go on. The lock lets requests arrive on a thread other
  // than the one that reads them.
  void generateCache(const std::string& path, pm::cache::Resolution level, pm::cache::Lane lane, int priority,
                     bool force, ResultCompletion, int) override {
    std::lock_guard lock(mutex);
    requests.push_back({path, level, lane, priority, force});
  }
  std::mutex mutex;
  std::vector<Request> requests;
};

// Fills the record's fields the hooks read and empties them again.
class CacheHooksTest : public ::testing::Test {
protected:
  // The cell of 280 points and the scale of 1 fix the level that the burst test expects. The
  // record gets plain pointers to the fixture's members, which is why TearDown has to clear them.
  void SetUp() override {
    pm::cache::ThumbnailScheduler::Config config;
    config.cache = &cache;
    config.cellSize = [] { return 280.0; };
    config.backingScale = [] { return 1.0; };
    config.attachOnStart = false;
    scheduler = std::make_unique<pm::cache::ThumbnailScheduler>(config);
    services().cache = &cache;
    services().scheduler = scheduler.get();
    services().backgroundQueue = &background;
    services().stopping = false;
  }
  void TearDown() override {
    // The queue stops before the seams and the record's pointers are taken away, because its jobs
    // use them.
    background.stop();
    CacheHooks::setCheckSeams(nullptr, nullptr);
    services().cache = nullptr;
    services().scheduler = nullptr;
    services().backgroundQueue = nullptr;
    services().stopping = false;
  }
  static std::vector<std::string> photos(int count) {
    std::vector<std::string> out;
    // Numbering starts at 1, so index 1 of a burst is p2.jpg.
    for (int i = 1; i <= count; ++i) out.push_back("/photos/p" + std::to_string(i) + ".jpg");
    return out;
  }
  // Runs the checks of the paths and answers what happened, in order: paths and "rest".
  std::vector<std::string> checkSequence(const std::vector<std::string>& paths,
                                         std::function<void(const std::string&)> onCheck = nullptr) {
    std::vector<std::string> events;
    // Both seams refer to the local list, so they may run only while this method does; the wait
    // for the queue below keeps the jobs within that time.
    CacheHooks::setCheckSeams([&] { events.push_back("rest"); },
                              [&](const std::string& path) {
                                events.push_back(path);
                                if (onCheck) onCheck(path);
                              });
    hooks.checkAndInvalidateIfNeeded(paths);
    background.waitUntilIdle();
    return events;
  }

  // Declared before the scheduler, which holds a pointer to it, so that it is destroyed after it.
  RecordingCache cache;
  std::unique_ptr<pm::cache::ThumbnailScheduler> scheduler;
  pm::model::SerialQueue background{"test.browser.background"};
  CacheHooks hooks;
};

TEST_F(CacheHooksTest, EntryBurstAsksForTheFirstFourAtTheGridLevelInOrder) {
  hooks.entryBurst(photos(10));
  std::lock_guard lock(cache.mutex);
  ASSERT_EQ(cache.requests.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const RecordingCache::Request& r = cache.requests[i];
    EXPECT_EQ(r.path, photos(10)[i]);
    // A 280-point cell at scale 1 is filled by the 512-pixel level.
    EXPECT_EQ(r.level, pm::cache::Resolution::r512);
    EXPECT_EQ(r.lane, pm::cache::Lane::visible);
    EXPECT_EQ(r.priority, 0);
    EXPECT_FALSE(r.force);
  }
}

TEST_F(CacheHooksTest, EntryBurstOfNothingOrOfFewerPhotosAsksForNoMore) {
  hooks.entryBurst({});
  // The empty burst before adds no request, so the two counted below both come from this call.
  hooks.entryBurst(photos(2));
  std::lock_guard lock(cache.mutex);
  ASSERT_EQ(cache.requests.size(), 2u);
  EXPECT_EQ(cache.requests[1].path, "/photos/p2.jpg");
}

TEST_F(CacheHooksTest, ChecksRestAfterEveryTwentyFifthPhoto) {
  struct Case {
    int count;
    std::vector<int> restsAfter; // photo numbers followed by a rest
  };
  // With 60 photos the last ten end without a rest; with 50 the rest comes even though no photo
  // follows; 24 photos never reach the first one.
  for (const Case& c : {Case{60, {25, 50}}, Case{50, {25, 50}}, Case{24, {}}}) {
    const std::vector<std::string> events = checkSequence(photos(c.count));
    std::vector<int> rests;
    int checked = 0;
    for (const std::string& e : events) {
      if (e == "rest")
        rests.push_back(checked);
      else
        ++checked;
    }
    EXPECT_EQ(checked, c.count) << c.count;
    EXPECT_EQ(rests, c.restsAfter) << c.count;
  }
}

TEST_F(CacheHooksTest, ChecksEndAtTheNextPhotoOnceTheServicesStop) {
  const std::vector<std::string> events = checkSequence(photos(10), [](const std::string& path) {
    // The flag rises while p3 is being checked, so p3 still counts and p4 is the first photo left
    // out.
    if (path == "/photos/p3.jpg") services().stopping = true;
  });
  EXPECT_EQ(events, (std::vector<std::string>{"/photos/p1.jpg", "/photos/p2.jpg", "/photos/p3.jpg"}));

  // Once stopped nothing more is queued.
  EXPECT_TRUE(checkSequence(photos(5)).empty());
}

TEST_F(CacheHooksTest, AFolderOpeningReachesTheSchedulerOnlyWhileItIsActive) {
  {
    pm::cache::test::LogMark mark;
    hooks.folderOpened("/photos/Trip");
    EXPECT_TRUE(mark.has("SCHEDULER: apro Trip", "scheduler"));
  }
  // A scheduler without a cache is inactive: the notices of a folder do nothing.
  pm::cache::ThumbnailScheduler idle(pm::cache::ThumbnailScheduler::Config{});
  services().scheduler = &idle;
  // A fresh mark, so that the line the active scheduler logged above is not found again.
  pm::cache::test::LogMark mark;
  hooks.folderOpened("/photos/Trip");
  hooks.folderLeft("/photos/Trip");
  EXPECT_FALSE(mark.has("SCHEDULER", "scheduler"));
}

} // namespace
