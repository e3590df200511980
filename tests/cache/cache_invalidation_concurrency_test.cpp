// SPDX-License-Identifier: GPL-3.0-or-later
// Invalidation with the cache's workers and a real file monitor running: a sidecar edited by
// another program replaces the photo's edited levels, and requests waiting on a job of a photo
// that is invalidated or renamed are answered at once.
#include "cache/file_monitor.h"
#include "cache_test_support.h"
#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "platform/directory_watcher.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

namespace {

using pm::cache::CacheResult;
using pm::cache::CacheWorkItem;
using pm::cache::FileMonitor;
using pm::cache::Lane;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::test::Counter;
using pm::cache::test::Gate;
using pm::cache::test::LogMark;

std::vector<std::string> editedNamesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& name : pm::test::namesIn(folder))
    if (name.find("_x") != std::string::npos) out.push_back(name);
  return out;
}

TEST(CacheInvalidationRunning, ASidecarEditedByAnotherProgramReplacesTheEditedLevels) {
  pm::decode::detail::resetEngineServicesForTesting();
  pm::decode::detail::resetRawEngineStateForTesting();
  const std::string folder = pm::test::makeTempDir("shots");
  const std::string photo = pm::path::join(folder, "p.jpg");
  const std::string sidecar = pm::path::join(folder, "p.xmp");
  ASSERT_TRUE(pm::cache::test::convert({"-size", "600x400", "plasma:", "-quality", "90", photo}));
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", sidecar, "-XMP-crs:Exposure2012=+0.5", photo}), 0);

  Counter written, loaded; // outlive the service's threads
  auto watcher = pm::platform::makeDirectoryWatcher();
  FileMonitor monitor(FileMonitor::Options{watcher.get(), 0.05, 0, nullptr});
  auto config = pm::cache::test::plainConfig();
  config.rootPath = pm::test::makeTempDir("Cache");
  config.fileMonitor = &monitor;
  config.monitorSources = true;
  auto impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
  impl->workerLimit = 2;
  impl->observers.emplace_back(
      "test", MultiResolutionCache::Observer{[&](const std::string&) { written.add(); }, nullptr, nullptr});
  impl->start();

  impl->loadIntoMemory(photo, Resolution::r256, Lane::visible, 0, 0,
                       [&](pm::cache::ImagePtr image, std::optional<std::string>) {
                         EXPECT_TRUE(image);
                         loaded.add();
                       });
  ASSERT_TRUE(loaded.waitFor(1));
  ASSERT_TRUE(written.waitFor(1));
  const std::string entry = impl->entryFolder(photo);
  const std::string firstKey = impl->currentTransformState(photo).recipeKey();
  const std::vector<std::string> before = editedNamesIn(entry);
  ASSERT_FALSE(before.empty());
  // Monitoring was posted on the change queue before the level was asked for; it has run.
  ASSERT_TRUE(pm::cache::test::drainChangeQueue(*impl));

  LogMark mark;
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP-crs:Exposure2012=+1", sidecar}), 0);
  ASSERT_TRUE(written.waitFor(2));
  impl->stop();
  EXPECT_TRUE(mark.has("🌀 [REFRESH] invalidateCache p.jpg developChange=true da: FileMonitor: sidecar"))
      << pm::cache::test::logText();
  const std::string secondKey = impl->currentTransformState(photo).recipeKey();
  ASSERT_NE(firstKey, secondKey);
  for (const std::string& name : editedNamesIn(entry)) {
    EXPECT_EQ(name.find(firstKey), std::string::npos) << name;
    EXPECT_NE(name.find(secondKey), std::string::npos) << name;
  }
  EXPECT_TRUE(pm::path::exists(pm::path::join(entry, "256_x" + secondKey + ".jxl")));
}

// A running service with one worker whose fake generator counts its starts and then waits for
// the gate; the test's gate, counter and results are declared before it so they outlive its threads.
std::shared_ptr<MultiResolutionCache::Impl> gatedService(Gate& gate, Counter& started) {
  auto config = pm::cache::test::plainConfig();
  config.rootPath = pm::test::makeTempDir("Cache");
  auto impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
  impl->workerLimit = 1;
  impl->generateLevelOverride = [&gate, &started](const CacheWorkItem& item, pm::cache::CacheError&) {
    started.add();
    gate.wait();
    return std::optional<std::string>("/level/" + item.key);
  };
  impl->start();
  return impl;
}

TEST(CacheInvalidationRunning, RequestsWaitingOnAnInvalidatedOrRenamedPhotoAreAnsweredAtOnce) {
  struct Case {
    const char* what;
    std::function<void(MultiResolutionCache::Impl&, const std::string&)> act;
    const char* message;
  };
  const Case cases[] = {
      {"invalidated",
       [](MultiResolutionCache::Impl& impl, const std::string& path) {
         impl.invalidateCache(path, false, false, "test");
       },
       "the cache entry was invalidated"},
      {"renamed",
       [](MultiResolutionCache::Impl& impl, const std::string& path) {
         impl.rekeyCache(path, path + ".renamed.jpg");
       },
       "the file was renamed"},
  };
  for (const Case& c : cases) {
    // Declared before the service, so that they outlive its threads.
    Gate gate;
    Counter started, answered;
    std::mutex mutex;
    std::vector<CacheResult> results; // [0] the waiter, then the running job's own request
    auto impl = gatedService(gate, started);
    const std::string path = "/photos/waited.jpg";
    auto note = [&](CacheResult r) {
      {
        std::lock_guard lock(mutex);
        results.push_back(r);
      }
      answered.add();
    };
    impl->generateCache(path, Resolution::r256, Lane::visible, 0, false, note, 0);
    ASSERT_TRUE(started.waitFor(1));
    impl->generateCache(path, Resolution::r256, Lane::visible, 0, false, note, 0);
    c.act(*impl, path);
    ASSERT_TRUE(answered.waitFor(1)) << c.what;
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(results[0].message, c.message) << c.what;
      EXPECT_EQ(results[0].error, pm::cache::CacheErrorKind::failedToLoadImage) << c.what;
    }
    gate.open();
    ASSERT_TRUE(answered.waitFor(2)) << c.what; // the running job still answers its own request
    impl->stop();
    EXPECT_EQ(results[1].message, "") << c.what;
  }
}

TEST(CacheInvalidationRunning, AJobOvertakenByAnInvalidationLeavesTheNewJobsCallersAlone) {
  // The old job, still running when its photo was invalidated, must neither free the new job's
  // in-flight key nor answer the callers who joined the new job with its stale level.
  Gate gate;
  Counter started, answered;
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> answers; // who, generations started at that moment
  auto impl = gatedService(gate, started);
  const std::string path = "/photos/overtaken.jpg";
  auto noteAs = [&](std::string who) {
    return [&, who](CacheResult) {
      {
        std::lock_guard lock(mutex);
        answers.emplace_back(who, started.value());
      }
      answered.add();
    };
  };
  impl->generateCache(path, Resolution::r256, Lane::visible, 0, false, noteAs("old"), 0);
  ASSERT_TRUE(started.waitFor(1));
  impl->invalidateCache(path, false, false, "test");
  ASSERT_TRUE(pm::cache::test::drainChangeQueue(*impl));
  impl->generateCache(path, Resolution::r256, Lane::visible, 0, false, noteAs("new"), 0);
  impl->generateCache(path, Resolution::r256, Lane::visible, 0, false, noteAs("joined"), 0);
  gate.open();
  ASSERT_TRUE(answered.waitFor(3));
  impl->stop();
  std::lock_guard lock(mutex);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], std::make_pair(std::string("old"), 1));
  EXPECT_EQ(answers[1], std::make_pair(std::string("new"), 2));
  EXPECT_EQ(answers[2], std::make_pair(std::string("joined"), 2));
  EXPECT_TRUE(impl->inFlightSingleKeys.empty());
}

} // namespace
