// SPDX-License-Identifier: GPL-3.0-or-later
// The texture preloader's worker against a cache whose loads the test controls: passes, rescans,
// a new folder, memory pressure, progress, the cache's observer and stopping.
#include "cache/texture_preloader_impl.h"
#include "foundation/path.h"
#include "tests/cache/cache_test_support.h"
#include "tests/cache/service_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace {

using pm::cache::ImagePtr;
using pm::cache::Resolution;
using pm::cache::TexturePreloader;

// Answers loads from a set of cached (path, level) pairs; a closed gate holds every load.
class FakeLevels : public pm::cache::PreloaderCacheOperations {
public:
  // Counts and announces the load before waiting at the gate, so waitForLoads also sees a load
  // that is being held. The wait releases the mutex, which lets setOpen in, and the set is
  // consulted only once the gate is open.
  ImagePtr loadCachedLevelNow(const std::string& path, Resolution level) override {
    std::unique_lock lock(mutex);
    ++loads;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    if (!cached.count({path, static_cast<int>(level)})) return nullptr;
    return std::make_shared<const vxlib::imageio::Image>(pm::cache::test::gradientImage(2, 2));
  }
  void addObserver(const std::string& name, pm::cache::MultiResolutionCache::Observer observer) override {
    std::lock_guard lock(mutex);
    observers[name] = std::move(observer);
  }
  // Loads and waitForLoads sleep on the same condition variable, so all of them are woken and each
  // checks its own condition.
  void setOpen(bool value) {
    std::lock_guard lock(mutex);
    open = value;
    changed.notify_all();
  }
  // Has no time limit: it returns, with true, only once the count is reached.
  bool waitForLoads(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return loads >= count; });
    return true;
  }
  int loadCount() {
    std::lock_guard lock(mutex);
    return loads;
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  int loads = 0;
  // Tests fill this without the mutex, which works because they do it before a pass starts to read
  // it.
  std::set<std::pair<std::string, int>> cached;
  std::map<std::string, pm::cache::MultiResolutionCache::Observer> observers;
};

std::vector<std::string> folderPhotos(const std::string& folder, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back(folder + "/IMG_" + std::to_string(i) + ".jpg");
  return paths;
}

// Log lines of the preloader since the mark whose text starts with the prefix.
std::vector<std::string> linesStarting(const pm::cache::test::LogMark& mark, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : mark.messages("PRELOADER"))
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// The completion line without its time.
std::string withoutTime(const std::string& line) {
  // "256px complete in 0.2s - Success: 3" becomes "256px - Success: 3": the cut runs from "
  // complete in " up to and including the "s" of the seconds. A line without both marks comes back
  // unchanged.
  const size_t in = line.find(" complete in ");
  const size_t s = line.find("s - ", in);
  return in == std::string::npos || s == std::string::npos ? line : line.substr(0, in) + line.substr(s + 1);
}

// Builds a preloader over FakeLevels and records its callbacks. The preloader is declared last so
// that it is destroyed first, while the mutex, counters and levels its callbacks use still exist.
struct Rig {
  FakeLevels levels;
  std::mutex progressMutex;
  std::vector<TexturePreloader::Progress> reports;
  std::atomic<int> pressureCalls{0};
  std::atomic<int> memoryLoad{50};
  std::atomic<int> memoryReads{0};
  std::unique_ptr<TexturePreloader> preloader;

  // The default threshold of 0 turns the memory watch off. With 90 and the hysteresis of 5, the
  // watch fires at 90 and rearms below 85.
  explicit Rig(int32_t threshold = 0) {
    TexturePreloader::Config config;
    config.cacheOperations = &levels;
    config.onProgress = [this](TexturePreloader::Progress p) {
      // The preloader runs without a poster here, so a report may come on its worker thread.
      std::lock_guard lock(progressMutex);
      reports.push_back(p);
    };
    config.onMemoryPressure = [this] { ++pressureCalls; };
    config.memoryLoadThreshold = threshold;
    config.memoryLoadHysteresis = 5;
    config.memoryCheckInterval = 0; // every chance; the idle worker looks every 0.25 s
    // Counting the reads lets a test wait until the worker has looked at a new load value.
    config.memoryStatus = [this] {
      ++memoryReads;
      pm::platform::MemoryStatus status;
      status.valid = true;
      status.loadPercent = static_cast<uint32_t>(memoryLoad.load());
      return status;
    };
    preloader = std::make_unique<TexturePreloader>(std::move(config));
  }
  bool passRunning() {
    std::lock_guard lock(preloader->impl()->passMutex);
    return preloader->impl()->passRunning;
  }
  // Tells a restarted pass from a kept one: a new folder raises it by one, a rescan leaves it.
  int32_t passId() {
    std::lock_guard lock(preloader->impl()->passMutex);
    return preloader->impl()->passId;
  }
  TexturePreloader::Progress lastReport() {
    std::lock_guard lock(progressMutex);
    return reports.empty() ? TexturePreloader::Progress{} : reports.back();
  }
};

// Three of five photos have a 256 level and two a 512 level, so the pass ends with the report {3,
// 2, 5, false}: warm at 256, warm at 512, photos in the folder, still active.
TEST(TexturePreloaderPass, LoadsCachedLevelsOnlyAndKeepsThemForTheSameFolder) {
  Rig rig;
  const auto paths = folderPhotos("/photos/trip", 5);
  for (int i = 0; i < 3; ++i) rig.levels.cached.insert({paths[static_cast<size_t>(i)], 256});
  for (int i = 0; i < 2; ++i) rig.levels.cached.insert({paths[static_cast<size_t>(i)], 512});
  const pm::cache::test::LogMark mark;
  rig.preloader->preloadFolder(paths, "/photos/trip/");
  // The pass's last report reaches the callback just after the pass ends: wait for both.
  ASSERT_TRUE(pm::test::eventually([&] { return !rig.passRunning() && !rig.lastReport().active; }));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rig.preloader->warmImage(paths[static_cast<size_t>(i)], 256) != nullptr, i < 3) << i;
    EXPECT_EQ(rig.preloader->warmImage(paths[static_cast<size_t>(i)], 512) != nullptr, i < 2) << i;
  }
  EXPECT_EQ(rig.lastReport(), (TexturePreloader::Progress{3, 2, 5, false}));
  // Starting on a new folder clears the store first, and logs it even when nothing was held.
  EXPECT_EQ(linesStarting(mark, "Cache cleared"),
            std::vector<std::string>{"Cache cleared (0 @ 256px + 0 @ 512px)"});
  EXPECT_EQ(
      linesStarting(mark, "Warming"),
      std::vector<std::string>{"Warming RAM for folder: trip - images: 5 (cached levels only - generation is "
                               "the scheduler's job)"});
  const auto completions = linesStarting(mark, "256px complete");
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(withoutTime(completions[0]),
            "256px - Success: 3, Skipped: 0, Not yet cached: 2 - 3 image(s) in RAM");
  EXPECT_EQ(withoutTime(linesStarting(mark, "512px")[0]),
            "512px - Success: 2, Skipped: 0, Not yet cached: 3 - 2 image(s) in RAM");

  // The same folder after its pass: nothing is cleared, what is warm is skipped.
  const pm::cache::test::LogMark again;
  // The trailing slash is gone, yet the folder counts as the same.
  rig.preloader->preloadFolder(paths, "/photos/trip");
  // The first two conditions can still hold from the pass before, so only the new 512px line
  // proves that the second pass ran.
  ASSERT_TRUE(pm::test::eventually([&] {
    return !rig.passRunning() && !rig.lastReport().active && !linesStarting(again, "512px").empty();
  }));
  EXPECT_TRUE(linesStarting(again, "Cache cleared").empty());
  EXPECT_EQ(withoutTime(linesStarting(again, "256px")[0]),
            "256px - Success: 0, Skipped: 3, Not yet cached: 2 - 3 image(s) in RAM");
  EXPECT_EQ(rig.lastReport(), (TexturePreloader::Progress{3, 2, 5, false}));

  // The cache's invalidation and rotation notices forget the photo.
  ASSERT_EQ(rig.levels.observers.count("TexturePreloader"), 1u);
  const auto& observer = rig.levels.observers["TexturePreloader"];
  EXPECT_FALSE(observer.level256Written);
  observer.invalidated(paths[0]);
  observer.rotated(paths[1]);
  EXPECT_EQ(rig.preloader->warmImage(paths[0], 256), nullptr);
  EXPECT_EQ(rig.preloader->warmImage(paths[1], 512), nullptr);
  EXPECT_NE(rig.preloader->warmImage(paths[2], 256), nullptr);

  // An empty folder completes both levels with nothing.
  const pm::cache::test::LogMark empty;
  // The image of paths[2] was still warm, so the 0 images in RAM also show that changing folder
  // cleared it.
  rig.preloader->preloadFolder({}, "/photos/empty");
  ASSERT_TRUE(
      pm::test::eventually([&] { return !rig.passRunning() && !linesStarting(empty, "512px").empty(); }));
  EXPECT_EQ(withoutTime(linesStarting(empty, "256px")[0]),
            "256px - Success: 0, Skipped: 0, Not yet cached: 0 - 0 image(s) in RAM");
  EXPECT_EQ(withoutTime(linesStarting(empty, "512px")[0]),
            "512px - Success: 0, Skipped: 0, Not yet cached: 0 - 0 image(s) in RAM");
}

// The closed gate holds the worker in its first load of trip, so the rescan and the request for
// another folder both meet a pass that is certain to be running.
TEST(TexturePreloaderPass, ARescanKeepsTheRunningPassAndANewFolderDropsIt) {
  Rig rig;
  const auto trip = folderPhotos("/photos/trip", 4);
  const auto home = folderPhotos("/photos/home", 2);
  for (const auto& path : trip) rig.levels.cached.insert({path, 256});
  for (const auto& path : home) rig.levels.cached.insert({path, 256});
  rig.levels.setOpen(false);
  const pm::cache::test::LogMark mark;
  rig.preloader->preloadFolder(trip, "/photos/trip");
  ASSERT_TRUE(rig.levels.waitForLoads(1));
  const int32_t id = rig.passId();
  rig.preloader->preloadFolder(trip, "/photos/trip");
  EXPECT_EQ(rig.passId(), id);
  EXPECT_EQ(linesStarting(mark, "rescan"),
            std::vector<std::string>{"rescan of trip - pass already running, not restarting"});

  rig.preloader->preloadFolder(home, "/photos/home");
  // The id moves while the worker is still held, so preloadFolder does not wait for the old pass.
  EXPECT_EQ(rig.passId(), id + 1);
  // The held load now returns an image for trip[0], but the store was cleared after it began, so
  // the image is dropped and the old pass ends after that one.
  rig.levels.setOpen(true);
  ASSERT_TRUE(pm::test::eventually([&] { return !rig.passRunning(); }));
  EXPECT_EQ(linesStarting(mark, "256px pass dropped"),
            std::vector<std::string>{"256px pass dropped after 1 image(s)"});
  EXPECT_EQ(rig.preloader->warmImage(trip[0], 256), nullptr) << "loaded across the clear";
  for (const auto& path : home) EXPECT_NE(rig.preloader->warmImage(path, 256), nullptr);
  EXPECT_EQ(rig.lastReport(), (TexturePreloader::Progress{2, 0, 2, false}));

  rig.preloader->reset();
  EXPECT_EQ(rig.preloader->warmImage(home[0], 256), nullptr);
  EXPECT_EQ(rig.lastReport(), (TexturePreloader::Progress{0, 0, 0, false}));
}

// The first 90 fires; 99, 87 and 85 stay silent, since the watch rearms only below 90 - 5 = 85. 84
// rearms it, 89 is under the threshold, and the last 90 fires again.
TEST(TexturePreloaderPass, MemoryPressureClearsOnceAndRearmsBelowTheLowerMark) {
  Rig rig(90);
  const auto paths = folderPhotos("/photos/trip", 1);
  rig.levels.cached.insert({paths[0], 256});
  rig.preloader->preloadFolder(paths, "/photos/trip");
  // Something must be warm first, while the load is still 50, or the empty store at the end would
  // prove nothing.
  ASSERT_TRUE(pm::test::eventually([&] { return rig.preloader->warmImage(paths[0], 256) != nullptr; }));
  const pm::cache::test::LogMark mark;
  const auto readsPass = [&](int more) { // the worker reads the load every 0.25 s while idle
    const int target = rig.memoryReads + more;
    return pm::test::eventually([&] { return rig.memoryReads >= target; });
  };
  struct Step {
    int load;
    int calls;
  };
  const Step steps[] = {{90, 1}, {99, 1}, {87, 1}, {85, 1}, {84, 1}, {89, 1}, {90, 2}};
  for (const auto& step : steps) {
    rig.memoryLoad = step.load;
    // Three further reads mean the worker has finished at least one look with the new load, and
    // not just begun it.
    ASSERT_TRUE(readsPass(3));
    EXPECT_EQ(rig.pressureCalls.load(), step.calls) << step.load;
  }
  EXPECT_EQ(rig.preloader->warmImage(paths[0], 256), nullptr);
  EXPECT_EQ(linesStarting(mark, "memory pressure").size(), 2u);
  EXPECT_EQ(linesStarting(mark, "memory pressure")[0], "memory pressure - dropping every warm image");
}

TEST(TexturePreloaderPass, WithoutAThresholdTheMemoryIsNeverRead) {
  Rig rig(0);
  const auto paths = folderPhotos("/photos/trip", 3);
  rig.preloader->preloadFolder(paths, "/photos/trip");
  ASSERT_TRUE(pm::test::eventually([&] { return !rig.passRunning(); }));
  // Without a threshold the idle worker waits for the next pass with no timed look in between.
  EXPECT_EQ(rig.memoryReads.load(), 0);
  // Three photos at two levels make 6 loads: each missing level is asked for once and not retried.
  EXPECT_EQ(rig.levels.loadCount(), 6);
}

// With neither a cache nor operations set, the pass still runs to its end and counts both photos
// as not yet cached.
TEST(TexturePreloaderPass, WithoutACacheEveryImageIsNotYetCached) {
  const pm::cache::test::LogMark mark;
  TexturePreloader preloader(TexturePreloader::Config{});
  preloader.preloadFolder(folderPhotos("/photos/trip", 2), "/photos/trip");
  ASSERT_TRUE(pm::test::eventually([&] { return !linesStarting(mark, "512px").empty(); }));
  EXPECT_EQ(linesStarting(mark, "no MultiResolutionCache"),
            std::vector<std::string>{"no MultiResolutionCache configured - nothing will ever be preloaded"});
  EXPECT_EQ(withoutTime(linesStarting(mark, "256px")[0]),
            "256px - Success: 0, Skipped: 0, Not yet cached: 2 - 0 image(s) in RAM");
}

TEST(TexturePreloaderPass, StopWaitsForTheRunningLoadAndJoinsTheWorker) {
  Rig rig;
  const auto paths = folderPhotos("/photos/trip", 3);
  rig.levels.setOpen(false);
  rig.preloader->preloadFolder(paths, "/photos/trip");
  ASSERT_TRUE(rig.levels.waitForLoads(1));
  // Holding the Impl keeps it alive for the checks made after the preloader is gone.
  auto impl = rig.preloader->impl();
  std::atomic<bool> stopped{false};
  // The call blocks until the held load returns, so it needs a thread of its own; the test's
  // thread has to open the gate.
  std::thread stopper([&] {
    rig.preloader->stop();
    stopped = true;
  });
  // The gate may open only once stopping is set. Opened sooner, the worker could begin the second
  // load and the count of 1 below would fail.
  ASSERT_TRUE(pm::test::eventually([&] {
    std::lock_guard lock(impl->passMutex);
    return impl->stopping;
  }));
  EXPECT_FALSE(stopped.load()) << "stop returned while the worker was inside the cache";
  rig.levels.setOpen(true);
  stopper.join();
  EXPECT_TRUE(stopped.load());
  {
    std::lock_guard lock(impl->workerMutex);
    EXPECT_FALSE(impl->worker.joinable());
  }
  EXPECT_EQ(rig.levels.loadCount(), 1) << "the pass ends with the worker";
  rig.preloader->preloadFolder(paths, "/photos/other");
  {
    std::lock_guard lock(impl->workerMutex);
    EXPECT_FALSE(impl->worker.joinable()) << "no worker is started again to run it";
  }
  EXPECT_EQ(rig.levels.loadCount(), 1);
  rig.preloader.reset();
  EXPECT_EQ(impl.use_count(), 1) << "the worker's reference is gone";
}

TEST(TexturePreloaderPass, ProgressGoesThroughThePoster) {
  FakeLevels levels;
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  std::vector<TexturePreloader::Progress> seen;
  TexturePreloader::Config config;
  config.cacheOperations = &levels;
  config.memoryLoadThreshold = 0;
  config.post = [&](std::function<void()> task) {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(task));
  };
  // Takes no lock, unlike the poster that the worker calls, because it runs only when the test
  // runs a posted task itself.
  config.onProgress = [&](TexturePreloader::Progress p) { seen.push_back(p); };
  auto preloader = std::make_unique<TexturePreloader>(config);
  const auto paths = folderPhotos("/photos/trip", 2);
  levels.cached.insert({paths[0], 256});
  preloader->preloadFolder(paths, "/photos/trip");
  ASSERT_TRUE(pm::test::eventually([&] {
    std::lock_guard lock(preloader->impl()->passMutex);
    return !preloader->impl()->passRunning;
  }));
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex);
    tasks.swap(posted);
  }
  ASSERT_FALSE(tasks.empty());
  EXPECT_TRUE(seen.empty()) << "nothing runs on the worker";
  // Each task reports the progress of the moment it runs.
  tasks.front()();
  ASSERT_EQ(seen.size(), 1u);
  // The first task was posted during the pass but runs after it, so it reports the final state:
  // one photo at 256, none at 512, two in all.
  EXPECT_EQ(seen[0], (TexturePreloader::Progress{1, 0, 2, false}));
  preloader.reset();
  tasks.back()();
  EXPECT_EQ(seen.size(), 1u) << "a task posted before the preloader went away does nothing";
}

// Only the 256 level is made, through the real cache, which the preloader then reads through
// config.cache.
TEST(TexturePreloaderPass, WarmsLevelsOfTheRealCacheAndForgetsWhatItInvalidates) {
  const std::string folder = pm::test::makeTempDir("warm");
  const std::string source = pm::path::join(folder, "IMG_1.jpg");
  ASSERT_EQ(pm::test::run({"convert", "-size", "600x400", "plasma:", source}), 0);
  pm::cache::MultiResolutionCache cache(pm::cache::test::plainConfig());
  pm::cache::test::Counter made;
  cache.generateCache(source, Resolution::r256, pm::cache::Lane::visible, 0, false,
                      [&](pm::cache::CacheResult) { made.add(); });
  // A pass does not make levels, so this one must exist before the preloader starts.
  ASSERT_TRUE(made.waitFor(1));
  ASSERT_FALSE(cache.cachedLevelPath(source, Resolution::r256).empty());

  TexturePreloader::Config config;
  config.cache = &cache;
  config.memoryLoadThreshold = 0;
  // Declared after the cache, so it is destroyed before the cache it points to.
  TexturePreloader preloader(config);
  preloader.preloadFolder({source}, folder);
  ASSERT_TRUE(pm::test::eventually([&] { return preloader.warmImage(source, 256) != nullptr; }));
  EXPECT_EQ(std::max(preloader.warmImage(source, 256)->width, preloader.warmImage(source, 256)->height), 256);
  EXPECT_EQ(preloader.warmImage(source, 512), nullptr) << "a level the cache does not hold is never made";
  cache.notifyInvalidated(source);
  // The notice may reach the store after notifyInvalidated has returned, so the test polls.
  EXPECT_TRUE(pm::test::eventually([&] { return preloader.warmImage(source, 256) == nullptr; }));
  preloader.stop();
}

} // namespace
