// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail scheduler driving the real thumbnail cache over a folder of JPEGs on disk.
#include "cache/governor.h"
#include "cache/multi_resolution_cache.h"
#include "cache/thumbnail_scheduler.h"
#include "foundation/path.h"
#include "tests/cache/service_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::ThumbnailScheduler;

TEST(SchedulerWithCache, TheFolderWalkWritesTheGridLevelOfEveryPhoto) {
  const std::string folder = pm::test::makeTempDir("walked");
  std::vector<std::string> photos;
  const char* sizes[] = {"640x480", "480x640", "800x533", "300x200"};
  for (int i = 0; i < 4; ++i) {
    const std::string path = pm::path::join(folder, "IMG_" + std::to_string(i + 1) + ".jpg");
    ASSERT_EQ(pm::test::run({"convert", "-size", sizes[i], "plasma:", "-quality", "85", path}), 0) << path;
    photos.push_back(path);
  }

  pm::cache::Governor governor;
  auto cacheConfig = pm::cache::test::plainConfig();
  cacheConfig.governor = &governor;
  auto cache = std::make_unique<MultiResolutionCache>(cacheConfig);
  ThumbnailScheduler::Config config;
  config.cache = cache.get();
  config.governor = &governor;
  config.cellSize = [] { return 128.0; };
  config.backingScale = [] { return 2.0; }; // grid level 256
  config.batterySaver = [] { return false; };
  auto scheduler = std::make_unique<ThumbnailScheduler>(config);
  ASSERT_EQ(scheduler->gridLevel(), 256);
  scheduler->noteFolderOpening(folder);
  scheduler->prefetchFolder(folder, photos);

  // Bounded by a minute of wall time: a slow machine waits longer, a hung walk fails.
  const auto levelFile = [&](const std::string& photo) {
    return cache->cachedLevelPath(photo, Resolution::r256);
  };
  const auto allWritten = [&] {
    for (const auto& photo : photos) {
      const std::string file = levelFile(photo);
      if (file.empty() || !pm::path::exists(file)) return false;
    }
    return true;
  };
  ASSERT_TRUE(pm::test::eventually(allWritten, std::chrono::milliseconds(5)));
  for (const auto& photo : photos) {
    const std::string file = levelFile(photo);
    ASSERT_FALSE(file.empty()) << photo;
    EXPECT_TRUE(pm::path::exists(file)) << file;
    EXPECT_TRUE(pm::path::isInside(file, cache->cacheDirectory(), false)) << file;
    EXPECT_GT(pm::path::fileSize(file).value_or(0), 0u) << file;
  }
  EXPECT_EQ(scheduler->currentFolderLevel(), 256);

  // Stopping with the walk possibly still in its second pass: the scheduler first, then the cache.
  scheduler.reset();
  cache.reset();
}

} // namespace
