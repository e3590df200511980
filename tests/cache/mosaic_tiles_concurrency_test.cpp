// SPDX-License-Identifier: GPL-3.0-or-later
// Folder mosaic tiles: a cached 256 level answers at once, a missing one is made in the prefetch
// lane together with the grid's level, and every request is answered exactly once, with null
// when the tile cannot be had.
#include "cache_test_support.h"
#include "rotation_test_support.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using pm::cache::BatchCacheWorkItem;
using pm::cache::CacheError;
using pm::cache::ImagePtr;
using pm::cache::Lane;
using pm::cache::LevelMap;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::test::Counter;
using pm::cache::test::Gate;

class MosaicTileTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder = pm::test::makeTempDir("mosaic");
    photo = pm::path::join(folder, "p.jpg");
    ASSERT_TRUE(pm::cache::test::convert({"-size", "600x400", "plasma:", photo}));
  }
  void TearDown() override {
    gate.open();
    if (impl) impl->stop();
  }
  void make(bool workers, std::optional<Resolution> grid = std::nullopt,
            MultiResolutionCache::Config config = pm::cache::test::plainConfig()) {
    if (grid) config.hooks.gridLevel = [grid] { return *grid; };
    impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
    impl->workerLimit = 2;
    impl->startWorkers = workers;
    // The fake generator writes the wanted levels from a quadrant picture, or fails for "bad".
    impl->generateLevelsOverride = [this](const std::string& path, const std::vector<Resolution>& levels,
                                          const pm::cache::XMPTransformState& recipe,
                                          const pm::cache::EarlyDelivery*, CacheError& error,
                                          bool) -> std::optional<LevelMap> {
      BatchCacheWorkItem item; // what the generator was asked for
      item.path = path;
      item.resolutions = levels;
      item.recipe = recipe;
      {
        std::lock_guard lock(mutex);
        generated.push_back(item);
      }
      if (holdGenerator) gate.wait();
      if (pm::path::stem(item.path) == "bad") {
        error = CacheError{pm::cache::CacheErrorKind::failedToLoadImage, "not a picture"};
        return std::nullopt;
      }
      pm::cache::test::seedLevels(*impl, item.path, item.recipe, item.resolutions,
                                  pm::cache::test::quadrantImage(600, 400));
      LevelMap made;
      for (Resolution r : item.resolutions) made[r] = impl->cachedLevelPath(item.path, r, item.recipe);
      return made;
    };
    impl->start();
  }
  std::vector<BatchCacheWorkItem> generatedItems() {
    std::lock_guard lock(mutex);
    return generated;
  }

  std::string folder, photo;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
  std::mutex mutex;
  std::vector<BatchCacheWorkItem> generated;
  std::atomic<bool> holdGenerator{false};
  Gate gate;
};

TEST_F(MosaicTileTest, ACachedTileAnswersAtOnceAndQueuesTheGridLevel) {
  for (std::optional<Resolution> grid : {std::optional<Resolution>(), std::optional(Resolution::r1024)}) {
    SCOPED_TRACE(grid ? "grid at 1024" : "no grid level");
    make(false, grid);
    pm::cache::test::seedLevels(*impl, photo, impl->currentTransformState(photo), {Resolution::r256},
                                pm::cache::test::quadrantImage(600, 400));
    int calls = 0;
    ImagePtr tile;
    impl->loadFolderMosaicTile(photo, [&](ImagePtr image) {
      ++calls;
      tile = std::move(image);
    });
    EXPECT_EQ(calls, 1); // on the calling thread, before the call returned
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->width, 256);
    std::lock_guard lock(impl->queueMutex);
    if (!grid) {
      EXPECT_TRUE(impl->batchQueue.empty());
    } else {
      ASSERT_EQ(impl->batchQueue.size(), 1u);
      EXPECT_EQ(impl->batchQueue.front().resolutions, std::vector<Resolution>{Resolution::r1024});
      EXPECT_EQ(impl->batchQueue.front().lane, Lane::prefetch);
    }
  }
  EXPECT_EQ(impl->cachedMosaicTile(photo, 256)->height, 171);
  EXPECT_FALSE(impl->cachedMosaicTile(photo, 512));
  EXPECT_FALSE(impl->cachedMosaicTile(photo, 300));
}

TEST_F(MosaicTileTest, AMissingTileIsMadeWithTheGridLevelAndAnsweredOnce) {
  make(true, Resolution::r512);
  Counter answered;
  ImagePtr tile;
  impl->loadFolderMosaicTile(photo, [&](ImagePtr image) {
    tile = std::move(image);
    answered.add();
  });
  ASSERT_TRUE(answered.waitFor(1));
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->width, 256);
  const auto items = generatedItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].resolutions, (std::vector<Resolution>{Resolution::r256, Resolution::r512}));
  impl->stop();
  EXPECT_EQ(answered.value(), 1);
}

TEST_F(MosaicTileTest, AMissingTileIsOneBatchInThePrefetchLane) {
  make(false, Resolution::r512); // no workers: the batch stays queued where the test can see it
  impl->loadFolderMosaicTile(photo, [](ImagePtr) {});
  std::lock_guard lock(impl->queueMutex);
  ASSERT_EQ(impl->batchQueue.size(), 1u);
  EXPECT_EQ(impl->batchQueue.front().resolutions, (std::vector<Resolution>{Resolution::r256, Resolution::r512}));
  EXPECT_EQ(impl->batchQueue.front().lane, Lane::prefetch);
  EXPECT_EQ(impl->batchQueue.front().priority, 0);
}

TEST_F(MosaicTileTest, ASourceThatFailsAnswersEveryRequestOnceWithNull) {
  const std::string bad = pm::path::join(folder, "bad.jpg");
  ASSERT_TRUE(pm::test::writeFile(bad, std::string(4096, 'x')));
  holdGenerator = true;
  make(true);
  Counter answered;
  std::atomic<int> nonNull{0};
  auto completion = [&](ImagePtr image) {
    if (image) nonNull.fetch_add(1);
    answered.add();
  };
  impl->loadFolderMosaicTile(bad, completion);
  // The second request joins the first one's job while that one runs.
  ASSERT_TRUE(pm::test::eventually([&] { return !generatedItems().empty(); }));
  ASSERT_EQ(generatedItems().size(), 1u);
  impl->loadFolderMosaicTile(bad, completion);
  EXPECT_EQ(answered.value(), 0);
  gate.open();
  ASSERT_TRUE(answered.waitFor(2));
  // The failure is remembered: a later request is refused at once without a new job.
  impl->noteFailure(bad, 3, "not a picture");
  impl->loadFolderMosaicTile(bad, completion);
  EXPECT_EQ(answered.value(), 3);
  impl->stop();
  EXPECT_EQ(answered.value(), 3);
  EXPECT_EQ(nonNull.load(), 0);
  EXPECT_EQ(generatedItems().size(), 1u);
}

TEST_F(MosaicTileTest, RefusalsAnswerNullAtOnce) {
  const std::string x3f = pm::path::join(folder, "old.x3f");
  ASSERT_TRUE(pm::test::writeFile(x3f, std::string(300000, 'x')));
  make(false);
  int nulls = 0, calls = 0;
  auto count = [&](ImagePtr image) {
    ++calls;
    if (!image) ++nulls;
  };
  impl->loadFolderMosaicTile(x3f, count);
  EXPECT_EQ(calls, 1);
  impl->stop();
  impl->loadFolderMosaicTile(photo, count);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(nulls, 2);
  EXPECT_TRUE(generatedItems().empty());
  std::lock_guard lock(impl->queueMutex);
  EXPECT_TRUE(impl->batchQueue.empty());
}

TEST_F(MosaicTileTest, ASmallUneditedSourceIsDecodedDirectlyAndNotCached) {
  auto config = pm::cache::test::plainConfig();
  config.minimumCachedBytes = [] { return int64_t{100 * 1024 * 1024}; };
  make(false, Resolution::r1024, std::move(config));
  ImagePtr tile;
  impl->loadFolderMosaicTile(photo, [&](ImagePtr image) { tile = std::move(image); });
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->width, 256);
  EXPECT_FALSE(pm::path::exists(impl->entryFolder(photo)));
  std::lock_guard lock(impl->queueMutex);
  EXPECT_TRUE(impl->batchQueue.empty());
}

} // namespace
