// SPDX-License-Identifier: GPL-3.0-or-later
// The Cache and Space Map tabs on the real services: a thumbnail cache in a temporary folder with
// its scheduler in the browser services' record, and the space map's listings and indexer on a
// store of their own. A photo made by ImageMagick gets its levels from the cache; the Cache tab
// shows their files' sizes and times, and the Space Map lists the photo and shows it as a small
// reduction of its 256 level.
#include "browser/inspector/cache_tab.h"
#include "browser/inspector/inspector_format.h"
#include "browser/inspector/space_map_tab.h"
#include "browser/services/browser_services.h"
#include "browser/services/space_map_indexer.h"
#include "cache/thumbnail_scheduler.h"
#include "tests/browser/inspector/status_fakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <future>
#include <thread>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;
using pm::cache::Resolution;

class InspectorServicesTest : public InspectorTabFixture {
protected:
  std::unique_ptr<pm::cache::MultiResolutionCache> cache;
  std::unique_ptr<pm::cache::ThumbnailScheduler> scheduler;
  std::unique_ptr<spacemap::SpaceMapIndex> store;

  void SetUp() override {
    InspectorTabFixture::SetUp();
    if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
    resetInspectorSources();
    pm::cache::MultiResolutionCache::Config config;
    config.rootPath = makeTempDir("Cache");
    config.minimumCachedBytes = [] { return int64_t{0}; };
    cache = std::make_unique<pm::cache::MultiResolutionCache>(std::move(config));
    pm::cache::ThumbnailScheduler::Config schedulerConfig;
    schedulerConfig.cache = cache.get();
    schedulerConfig.cellSize = [] { return 280.0; };
    schedulerConfig.backingScale = [] { return 1.0; };
    schedulerConfig.attachOnStart = false;
    scheduler = std::make_unique<pm::cache::ThumbnailScheduler>(std::move(schedulerConfig));
    pm::browser::services().cache = cache.get();
    pm::browser::services().scheduler = scheduler.get();

    spacemap::restartIndexer();
    store = std::make_unique<spacemap::SpaceMapIndex>(makeTempDir("db") + "/spacemap.sqlite");
    store->setVolumeClassSource([](const std::string&) { return 0; });
    spacemap::IndexerSeams seams;
    seams.index = store.get();
    seams.postAfter = [](double, std::function<void()>) {};
    spacemap::setIndexerSeams(std::move(seams));
  }
  void TearDown() override {
    drainWorker(postStatusWork);
    drainWorker(postThumbnailWork);
    InspectorTabFixture::TearDown();
    spacemap::restartIndexer();
    spacemap::setIndexerSeams({});
    pm::browser::services().cache = nullptr;
    pm::browser::services().scheduler = nullptr;
    scheduler.reset();
    cache.reset();
  }
  // Generates the levels and waits for the cache to say which it wrote.
  pm::cache::LevelMap generate(const std::string& photo, std::vector<Resolution> levels) {
    auto written = std::make_shared<std::promise<pm::cache::LevelMap>>();
    cache->generateAllCachesInBatch(photo, levels, pm::cache::Lane::visible, 0, false, nullptr,
                                    [written](const pm::cache::LevelMap& m) { written->set_value(m); });
    return withinTime(
        "the cache's levels", [&] { return written->get_future().get(); }, std::chrono::seconds(60));
  }
};

TEST_F(InspectorServicesTest, TheCacheTabShowsTheSizesAndTimesOfTheMadeLevels) {
  const std::string photo = makePhoto("IMG_5.jpg", {}, 1200, 900);
  show({photo});
  select(photo);
  NanoInspectorCacheTab tab;
  tab.start(counter());
  settleStatus(services);
  EXPECT_EQ(built(tab).lines[1].value, "not generated");

  const pm::cache::LevelMap written = generate(photo, {Resolution::r256, Resolution::r512});
  ASSERT_EQ(written.size(), 2u);
  // The cache reports the levels written before its worker has counted the work done; until then
  // a refresh would show the tab's queue line as well.
  auto busy = [&] {
    const pm::cache::MultiResolutionCache::WorkCounts counts = cache->workCounts();
    return counts.single + counts.batch + counts.inFlight + scheduler->pendingCount() != 0;
  };
  ASSERT_TRUE(pm::test::eventually([&] { return !busy(); }));
  services.queue.advance(NanoInspectorCacheTab::kRefreshInterval);
  settleStatus(services);
  const NanoInspectorDoc doc = built(tab);
  ASSERT_EQ(doc.lines.size(), 5u);
  for (const auto& [level, line] : {std::pair{Resolution::r256, 1}, std::pair{Resolution::r512, 2}}) {
    struct stat st {};
    ASSERT_EQ(::stat(cache->cachedLevelPath(photo, level).c_str(), &st), 0);
    EXPECT_EQ(doc.lines[size_t(line)].value, formatByteCount(int64_t(st.st_size)));
    EXPECT_EQ(doc.lines[size_t(line)].symbol, "checkmark.circle.fill");
    EXPECT_EQ(doc.lines[size_t(line)].detail,
              formatClockTime(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9));
  }
  EXPECT_EQ(doc.lines[3].value, "not generated");
  // The badge counts the one photo with a cache folder.
  tab.stop();
  tab.start(counter());
  settleStatus(services);
  EXPECT_EQ(tab.badgeText().rfind("1 image \xC2\xB7 ", 0), 0u) << tab.badgeText();
  tab.stop();
}

TEST_F(InspectorServicesTest, TheSpaceMapListsThePhotoAndShowsItsReducedLevel) {
  const std::string photo = makePhoto("IMG_6.jpg", {}, 1200, 900);
  services.bools[SpaceMapTab::kOverviewKey] = false;
  services.bools[SpaceMapTab::kPhotosOnlyKey] = false;
  folder.model->openFolder(dir, std::nullopt, true);
  services.queue.run();
  SpaceMapTab tab;
  tab.start(counter());
  settle();
  NanoInspectorDoc doc = built(tab);
  ASSERT_TRUE(doc.spaceMap);
  ASSERT_EQ(doc.spaceMap->topLevel().size(), 1u);
  EXPECT_EQ(doc.spaceMap->topLevel()[0].path, photo);
  EXPECT_EQ(int64_t(doc.spaceMap->topLevel()[0].bytes), int64_t(std::filesystem::file_size(photo)));

  // No level yet: the 256 level is made, then shown.
  auto picture = std::make_shared<std::promise<ImageRGBA>>();
  tab.thumbnail(photo, [picture](std::vector<unsigned char> px, int w, int h) {
    picture->set_value(ImageRGBA{std::move(px), w, h});
  });
  std::future<ImageRGBA> arrived = picture->get_future();
  const ImageRGBA got = withinTime(
      "the picture",
      [&] {
        while (arrived.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
          services.queue.run();
        return arrived.get();
      },
      std::chrono::seconds(60));
  const pm::cache::ImagePtr level = cache->loadCachedLevelNow(photo, Resolution::r256);
  ASSERT_TRUE(level);
  ImageRGBA expected;
  ASSERT_TRUE(reduceToRGBA(*level, SpaceMapTab::kPictureSide, expected));
  EXPECT_EQ(got.width, 256);
  EXPECT_EQ(got.height, expected.height);
  EXPECT_EQ(got.pixels, expected.pixels);
  tab.stop();
}

} // namespace
} // namespace pm::test
