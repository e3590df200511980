// SPDX-License-Identifier: GPL-3.0-or-later
// Clearing the cache (what goes from the root, queued work, failures, monitoring) and the set of
// monitored photos: its cap, folders that stop being monitored, sidecars that get watched.
#include "cache/file_monitor.h"
#include "cache_test_support.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using pm::cache::CacheResult;
using pm::cache::FileMonitor;
using pm::cache::Lane;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::test::Counter;
using pm::cache::test::LogMark;

// Runs the cache service's Impl on temporary folders and reads its fields directly. A test calls
// make() first, since that creates impl, and chooses there whether a real FileMonitor is attached.
// No workers run, so queued requests can be counted. Watching a folder is finished through the
// change queue, which is why tests drain it before they read folderCount(), while a clear reports
// through a completion that they await with a Counter.
class CacheClearingTest : public ::testing::Test {
protected:
  void SetUp() override { folder = pm::test::makeTempDir("photos"); }
  void TearDown() override {
    // impl is still null when a test ends before make().
    if (impl) impl->stop();
  }
  // A service without workers, so that requests stay queued.
  void make(bool withMonitor) {
    auto config = pm::cache::test::plainConfig();
    config.rootPath = pm::test::makeTempDir("Cache");
    if (withMonitor) {
      monitor = std::make_unique<FileMonitor>(FileMonitor::Options{nullptr, 0.05, 0, nullptr});
      config.fileMonitor = monitor.get();
      config.monitorSources = true;
    }
    impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
    // Has to be set before start(); running workers would take requests off the queue and make the
    // counts below depend on timing.
    impl->startWorkers = false;
    impl->start();
  }
  // A failed ASSERT_TRUE leaves only this helper: the test is marked as failed but carries on.
  void drain() { ASSERT_TRUE(pm::cache::test::drainChangeQueue(*impl)); }
  std::string file(const std::string& name, const std::string& bytes = "not really a picture") {
    const std::string path = pm::path::join(folder, name);
    EXPECT_TRUE(pm::test::writeFile(path, bytes));
    return path;
  }
  size_t monitoredCount() {
    std::lock_guard lock(impl->monitoredMutex);
    return impl->monitoredSources.size();
  }

  std::string folder;
  std::unique_ptr<FileMonitor> monitor; // outlives the service (declared first)
  std::shared_ptr<MultiResolutionCache::Impl> impl;
};

TEST_F(CacheClearingTest, AClearDeletesEntriesAndStrayFilesAndKeepsOtherStores) {
  make(false);
  const std::string& root = impl->cacheRoot;
  ASSERT_TRUE(pm::path::exists(pm::path::join(root, "CACHEDIR.TAG")));
  for (const char* photo : {"/p/one.jpg", "/p/two.jpg"}) {
    std::filesystem::create_directories(impl->entryFolder(photo));
    ASSERT_TRUE(pm::test::writeFile(pm::path::join(impl->entryFolder(photo), "256.jxl"), "x"));
  }
  // As long as 64 characters, yet kept by the clear: length alone does not make a folder a cache
  // entry.
  const std::string upper(64, 'A');
  for (const std::string& kept : {std::string("RawDecode"), upper}) {
    std::filesystem::create_directories(pm::path::join(root, kept));
    ASSERT_TRUE(pm::test::writeFile(pm::path::join(root, kept + "/inside"), "x"));
  }
  ASSERT_TRUE(pm::test::writeFile(pm::path::join(root, "stray.txt"), "x"));

  LogMark mark;
  Counter done;
  bool loggedFirst = false;
  impl->clearCache([&] {
    // Read inside the completion, so it proves that the log line was written before the completion
    // ran, not merely by the time the test looked.
    loggedFirst = mark.has("Cache cleared");
    done.add();
  });
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_TRUE(loggedFirst);
  EXPECT_EQ(pm::test::namesIn(root), (std::vector<std::string>{upper, "CACHEDIR.TAG", "RawDecode"}));
  EXPECT_TRUE(pm::path::exists(pm::path::join(root, "RawDecode/inside")));

  // A root that cannot be listed deletes nothing, and the completion still runs.
  std::filesystem::remove_all(root);
  impl->clearCache([&] { done.add(); });
  // The counter keeps its total, so 2 means one completion from each clear.
  EXPECT_TRUE(done.waitFor(2));
}

TEST_F(CacheClearingTest, AClearCancelsQueuedSinglesAndForgetsFailuresAndMonitoring) {
  make(true);
  const std::string failed = file("failed.jpg");
  impl->noteFailure(failed, 3, "test failure");
  ASSERT_TRUE(impl->failedRecently(failed));
  std::vector<CacheResult> answers;
  std::mutex answersMutex;
  Counter answered;
  for (const char* name : {"q1.jpg", "q2.jpg"})
    impl->generateCache(
        file(name), Resolution::r512, Lane::prefetch, 0, false,
        [&](CacheResult r) {
          std::lock_guard lock(answersMutex);
          answers.push_back(r);
          // Counted last, after the result is stored: once waitFor(2) returns, both answers are in
          // the vector and can be read without the lock.
          answered.add();
        },
        0);
  impl->generateAllCachesInBatch(file("batch.jpg"), {Resolution::r256}, Lane::prefetch, 0, false, nullptr,
                                 nullptr);
  impl->loadIntoMemory(file("watched.jpg"), Resolution::r256, Lane::visible, 0, 0, nullptr);
  drain();
  // Only the photo passed to loadIntoMemory is monitored; the single and batch requests for other
  // photos add nothing to the set.
  ASSERT_EQ(monitoredCount(), 1u);
  ASSERT_EQ(monitor->folderCount(), 1u);
  // q1.jpg and q2.jpg make two; the third is the load of watched.jpg, which has no cached level
  // yet and so queues a single as well.
  ASSERT_EQ(impl->workCounts().single, 3);

  Counter done;
  impl->clearCache([&] { done.add(); });
  ASSERT_TRUE(done.waitFor(1));
  // Waited for separately, because the clear's completion and the answers to the cancelled
  // requests are counted apart.
  ASSERT_TRUE(answered.waitFor(2));
  for (const CacheResult& r : answers) {
    EXPECT_EQ(r.error, pm::cache::CacheErrorKind::failedToLoadImage);
    EXPECT_EQ(r.message, "cancelled while queued (cache cleared)");
    EXPECT_TRUE(r.path.empty());
  }
  EXPECT_EQ(impl->workCounts().single, 0);
  EXPECT_EQ(impl->workCounts().batch, 1); // the batch queue is not touched
  EXPECT_FALSE(impl->failedRecently(failed));
  EXPECT_EQ(monitoredCount(), 0u);
  EXPECT_EQ(monitor->folderCount(), 0u);
  // A single key of a cancelled item is free again: the same request queues anew.
  impl->generateCache(pm::path::join(folder, "q1.jpg"), Resolution::r512, Lane::prefetch, 0, false, nullptr,
                      0);
  EXPECT_EQ(impl->workCounts().single, 1);
}

TEST_F(CacheClearingTest, MonitoringWatchesThePictureAndItsExistingSidecars) {
  make(true);
  const std::string withSidecar = file("with.jpg");
  file("with.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  const std::string without = file("without.jpg");
  LogMark mark;
  for (int i = 0; i < 100; ++i) impl->startMonitoringIfNeeded(withSidecar);
  impl->startMonitoringIfNeeded(without);
  drain();
  const auto lines = mark.messages();
  // A hundred calls for one photo give one line: a photo already in the set is not set up again.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "📋 Starting XMP sidecar monitoring: with.xmp"), 1);
  EXPECT_FALSE(mark.has("without"));
  // The set holds photos only: with.jpg and without.jpg, but not with.xmp.
  EXPECT_EQ(monitoredCount(), 2u);
  // Past 20000 photos the set starts over with the new one.
  {
    std::lock_guard lock(impl->monitoredMutex);
    // With the two photos from above this makes 19999 + 2 = 20001, one past the cap. The lock is
    // held in a block of its own, so it is free again when the service needs it below.
    for (int i = 0; i < 19999; ++i) impl->monitoredSources.insert("/elsewhere/" + std::to_string(i) + ".jpg");
    ASSERT_EQ(impl->monitoredSources.size(), 20001u);
  }
  impl->startMonitoringIfNeeded(pm::path::join(folder, "next.jpg"));
  // The 20001 earlier paths are gone and only next.jpg is left. It was never written to disk, so
  // being in the set does not require the file to exist.
  EXPECT_EQ(monitoredCount(), 1u);
}

TEST_F(CacheClearingTest, StoppingAFolderForgetsItsTreeButNotASiblingSharingItsName) {
  make(true);
  const std::string sub = pm::path::join(folder, "a/sub");
  // Its path begins with the same characters as the folder "a", so comparing bare prefixes without
  // the separator would wrongly take it along.
  const std::string sibling = pm::path::join(folder, "a b");
  std::filesystem::create_directories(sub);
  std::filesystem::create_directories(sibling);
  for (const std::string& photo :
       {pm::path::join(folder, "a/x.jpg"), pm::path::join(sub, "y.jpg"), pm::path::join(sibling, "z.jpg")}) {
    ASSERT_TRUE(pm::test::writeFile(photo, "x"));
    impl->startMonitoringIfNeeded(photo);
  }
  drain();
  // One watch per folder, not per tree: "a", "a/sub" and "a b".
  ASSERT_EQ(monitor->folderCount(), 3u);
  impl->stopMonitoringFolder(pm::path::join(folder, "a"));
  EXPECT_EQ(monitor->folderCount(), 1u);
  // Held until the test body ends, which is before TearDown() stops the service.
  std::lock_guard lock(impl->monitoredMutex);
  EXPECT_EQ(impl->monitoredSources, (std::unordered_set<std::string>{pm::path::join(sibling, "z.jpg")}));
}

TEST_F(CacheClearingTest, WithoutAFileMonitorNothingIsMonitored) {
  make(false);
  const std::string photo = file("plain.jpg");
  impl->loadIntoMemory(photo, Resolution::r256, Lane::visible, 0, 0, nullptr);
  // Called directly as well, so the empty set does not depend on the load having skipped the step.
  impl->startMonitoring(photo);
  drain();
  EXPECT_EQ(monitoredCount(), 0u);
  Counter done;
  impl->clearCache([&] { done.add(); });
  // The clear has to reach its completion with no monitor to tell about it.
  EXPECT_TRUE(done.waitFor(1));
}

} // namespace
