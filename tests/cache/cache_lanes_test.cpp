// SPDX-License-Identifier: GPL-3.0-or-later
// Which queued item a free worker takes: the focus stages in order, the heavy, byte and
// secondary-volume limits, the viewer's volume hold; and the focus setters' bookkeeping.
#include "service_test_support.h"

#include <gtest/gtest.h>

namespace {

using pm::cache::BatchCacheWorkItem;
using pm::cache::CacheWorkItem;
using pm::cache::Lane;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;

struct ItemSpec {
  std::string path;
  bool heavy = false;
  bool secondary = false;
  int32_t priority = 0;
};

CacheWorkItem single(const ItemSpec& spec) {
  CacheWorkItem item;
  item.path = spec.path;
  item.pathKey = pm::path::key(spec.path);
  item.folderKey = pm::path::key(pm::path::parent(spec.path));
  item.heavy = spec.heavy;
  item.secondaryVolume = spec.secondary;
  item.priority = spec.priority;
  item.key = item.pathKey + "-256";
  return item;
}

BatchCacheWorkItem batch(const ItemSpec& spec) {
  BatchCacheWorkItem item;
  item.path = spec.path;
  item.pathKey = pm::path::key(spec.path);
  item.folderKey = pm::path::key(pm::path::parent(spec.path));
  item.heavy = spec.heavy;
  item.secondaryVolume = spec.secondary;
  item.priority = spec.priority;
  item.resolutions = {Resolution::r256};
  return item;
}

class CacheLanesTest : public ::testing::Test {
protected:
  void SetUp() override {
    impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
    impl->workerLimit = 10;
  }
  void TearDown() override { impl->stop(); }

  // The path of the next pick, or "" when nothing may start.
  std::string pick() {
    std::optional<CacheWorkItem> s;
    std::optional<BatchCacheWorkItem> b;
    bool unfocused = false;
    std::string message;
    std::lock_guard lock(impl->queueMutex);
    if (!impl->pickNextLocked(s, b, unfocused, message)) return "";
    lastUnfocused = unfocused;
    lastMessage = message;
    return s ? s->path : b->path;
  }

  std::shared_ptr<MultiResolutionCache::Impl> impl;
  bool lastUnfocused = false;
  std::string lastMessage;
};

TEST(CacheWorkerCount, FollowsTheHardwareWithinTwoToTen) {
  const std::pair<unsigned, int32_t> cases[] = {{0, 2}, {1, 2},   {2, 2},   {3, 2},
                                                {4, 3}, {11, 10}, {12, 10}, {16, 10}};
  for (const auto& [hardware, workers] : cases)
    EXPECT_EQ(pm::cache::workerCountFor(hardware), workers) << hardware;
}

TEST(CacheLevelsKey, SortsTheSizesAsText) {
  EXPECT_EQ(pm::cache::levelsKey({Resolution::r256, Resolution::r512, Resolution::r1024}), "1024,256,512");
  EXPECT_EQ(pm::cache::levelsKey({Resolution::r2048, Resolution::r256}), "2048,256");
}

TEST_F(CacheLanesTest, FocusStagesComeInOrderThenTheCurrentFolderThenAnything) {
  // Queued oldest first: anything, current folder, recent visible, selection set, selected, viewer.
  impl->singleQueue.push_back(single({"/else/any.jpg"}));
  impl->singleQueue.push_back(single({"/here/folder.jpg"}));
  impl->singleQueue.push_back(single({"/else/recent.jpg"}));
  impl->singleQueue.push_back(single({"/else/inset.jpg"}));
  impl->singleQueue.push_back(single({"/else/selected.jpg"}));
  impl->singleQueue.push_back(single({"/else/viewer.jpg"}));
  impl->setCurrentFolder(std::string("/here")); // before: a new folder drops other recent photos
  impl->noteVisibleRequest("/else/recent.jpg");
  impl->setSelection(std::string("/else/selected.jpg"), {"/else/inset.jpg"});
  impl->setViewerPhoto(std::string("/else/viewer.jpg"));
  const std::vector<std::string> order = {pick(), pick(), pick(), pick(), pick(), pick(), pick()};
  EXPECT_EQ(order, (std::vector<std::string>{"/else/viewer.jpg", "/else/selected.jpg", "/else/inset.jpg",
                                             "/else/recent.jpg", "/here/folder.jpg", "/else/any.jpg", ""}));
}

TEST_F(CacheLanesTest, RecentStageTakesTheNewestRequest) {
  impl->singleQueue.push_back(single({"/a/old.jpg"}));
  impl->singleQueue.push_back(single({"/a/new.jpg"}));
  impl->noteVisibleRequest("/a/old.jpg");
  impl->noteVisibleRequest("/a/new.jpg");
  EXPECT_EQ(pick(), "/a/new.jpg");
  EXPECT_EQ(pick(), "/a/old.jpg");
}

TEST_F(CacheLanesTest, GeneralStagePrefersBatchesOfTheCurrentFolder) {
  impl->setCurrentFolder(std::string("/here"));
  impl->singleQueue.push_back(single({"/here/single.jpg"}));
  impl->batchQueue.push_back(batch({"/else/batch.jpg"}));
  impl->batchQueue.push_back(batch({"/here/batch.jpg"}));
  EXPECT_EQ(pick(), "/here/batch.jpg");
  EXPECT_EQ(pick(), "/else/batch.jpg");
  EXPECT_EQ(pick(), "/here/single.jpg");
}

TEST_F(CacheLanesTest, AtMostTwoHeavyItemsAndOnlyFocusedOnesBesideAnother) {
  impl->singleQueue.push_back(single({"/a/general.nef", true}));
  impl->singleQueue.push_back(single({"/a/viewer.nef", true}));
  impl->singleQueue.push_back(single({"/a/third.nef", true}));
  impl->setViewerPhoto(std::string("/a/viewer.nef"));
  impl->heavyInFlight = 1;
  impl->inFlight = 1;
  EXPECT_EQ(pick(), "/a/viewer.nef"); // the viewer photo starts beside one heavy item
  EXPECT_EQ(impl->heavyInFlight, 2);
  EXPECT_EQ(pick(), ""); // a general heavy item waits while any heavy item runs
  impl->finishItem(true, false, "", 0, false);
  EXPECT_EQ(pick(), "");
  impl->finishItem(true, false, "", 0, false);
  EXPECT_EQ(pick(), "/a/general.nef");
  // A light item still runs beside heavy ones.
  impl->singleQueue.push_back(single({"/a/light.jpg"}));
  EXPECT_EQ(pick(), "/a/light.jpg");
}

TEST_F(CacheLanesTest, TheByteLimitHoldsBackgroundWorkButNotTheViewer) {
  impl->singleQueue.push_back(single({"/a/background.jpg"}));
  impl->singleQueue.push_back(single({"/a/viewer.jpg"}));
  impl->setViewerPhoto(std::string("/a/viewer.jpg"));
  impl->inFlightBytes = 2147483648LL;
  EXPECT_EQ(pick(), "/a/viewer.jpg");
  EXPECT_EQ(pick(), "");
  impl->inFlightBytes = 2147483647LL;
  EXPECT_EQ(pick(), "/a/background.jpg");
}

TEST_F(CacheLanesTest, SecondaryVolumeLimits) {
  impl->singleQueue.push_back(single({"/media/card/one.jpg", false, true}));
  impl->singleQueue.push_back(single({"/media/card/one.jpg", false, true}));
  impl->singleQueue.push_back(single({"/media/card/two.jpg", false, true}));
  EXPECT_EQ(pick(), "/media/card/one.jpg");
  EXPECT_TRUE(lastUnfocused);
  // The same source never twice at once; another unfocused one waits for the first.
  EXPECT_EQ(pick(), "");
  impl->finishItem(false, true, pm::path::key("/media/card/one.jpg"), 0, true);
  EXPECT_EQ(pick(), "/media/card/one.jpg");
  impl->finishItem(false, true, pm::path::key("/media/card/one.jpg"), 0, true);
  // Two running secondary items hold back even a focused one of the near stages, not the viewer.
  impl->secondaryInFlight = 2;
  impl->singleQueue.push_back(single({"/media/card/viewer.jpg", false, true}));
  impl->setSelection(std::nullopt, {"/media/card/two.jpg"});
  impl->setViewerPhoto(std::string("/media/card/viewer.jpg"));
  EXPECT_EQ(pick(), "/media/card/viewer.jpg");
  EXPECT_EQ(pick(), "");
  impl->secondaryInFlight = 1;
  impl->unfocusedSecondaryInFlight = 0;
  EXPECT_EQ(pick(), "/media/card/two.jpg");
  EXPECT_FALSE(lastUnfocused);
}

TEST_F(CacheLanesTest, TheViewersVolumeWaitsBelowPriorityFiveHundred) {
  impl->singleQueue.push_back(single({"/media/card/low.jpg", false, false, 499}));
  impl->singleQueue.push_back(single({"/home/u/other.jpg", false, false, 0}));
  impl->singleQueue.push_back(single({"/media/card/high.jpg", false, false, 500}));
  {
    std::lock_guard lock(impl->queueMutex);
    impl->viewerPhotoKey = pm::path::key("/media/card/viewer.jpg");
    impl->viewerVolumeKey = pm::path::key("/media/card");
  }
  EXPECT_EQ(pick(), "/home/u/other.jpg");
  EXPECT_EQ(pick(), "/media/card/high.jpg");
  EXPECT_EQ(pick(), "");
  impl->setViewerPhoto(std::nullopt); // closing the viewer releases them
  EXPECT_EQ(pick(), "/media/card/low.jpg");
}

TEST_F(CacheLanesTest, NoMoreItemsInFlightThanWorkers) {
  impl->workerLimit = 2;
  for (int i = 0; i < 3; ++i) impl->singleQueue.push_back(single({"/a/" + std::to_string(i) + ".jpg"}));
  EXPECT_NE(pick(), "");
  EXPECT_NE(pick(), "");
  EXPECT_EQ(pick(), "");
  EXPECT_FALSE(impl->isIdle());
}

TEST_F(CacheLanesTest, TheSelectedPhotosFirstPickIsAnnouncedOnce) {
  pm::cache::test::LogMark mark;
  impl->setSelection(std::string("/a/Shot.JPG"), {});
  impl->setSelection(std::string("/a/Other.jpg"), {}); // within 0.25 s: no second line
  impl->setSelection(std::string("/a/Shot.JPG"), {});
  impl->singleQueue.push_back(single({"/a/Shot.JPG"}));
  impl->singleQueue.push_back(single({"/a/Shot.JPG"}));
  EXPECT_EQ(pick(), "/a/Shot.JPG");
  EXPECT_EQ(lastMessage.rfind("🎯 PRIORITY: Shot.JPG in volo dopo ", 0), 0u) << lastMessage;
  EXPECT_EQ(pick(), "/a/Shot.JPG");
  EXPECT_EQ(lastMessage, "");
  const auto lines = mark.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "🎯 PRIORITY: selezionata Shot.JPG"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "🎯 PRIORITY: selezionata Other.jpg"), 0);
}

TEST_F(CacheLanesTest, SelectionSetKeepsAtMostSixtyFourPaths) {
  std::vector<std::string> paths;
  for (int i = 0; i < 64; ++i) paths.push_back("/a/" + std::to_string(i) + ".jpg");
  impl->setSelection(std::nullopt, paths);
  EXPECT_EQ(impl->selectionKeys.size(), 64u);
  paths.push_back("/a/x.jpg");
  impl->setSelection(std::nullopt, paths);
  EXPECT_TRUE(impl->selectionKeys.empty());
}

TEST_F(CacheLanesTest, ANewFolderKeepsOnlyFocusedRecentPhotos) {
  for (const char* p : {"/a/viewer.jpg", "/a/sel.jpg", "/b/in.jpg", "/a/gone.jpg"})
    impl->noteVisibleRequest(p);
  impl->setViewerPhoto(std::string("/a/viewer.jpg"));
  impl->setSelection(std::string("/a/sel.jpg"), {});
  impl->setCurrentFolder(std::nullopt);
  EXPECT_EQ(impl->recentVisibleList.size(), 4u);
  impl->setCurrentFolder(std::string("/b"));
  EXPECT_EQ(impl->recentVisibleList, (std::deque<std::string>{"/b/in.jpg", "/a/sel.jpg", "/a/viewer.jpg"}));
  EXPECT_FALSE(impl->recentVisibleSet.count("/a/gone.jpg"));
}

TEST_F(CacheLanesTest, SnapshotAndPendingPriorityWork) {
  CacheWorkItem s = single({"/a/one.jpg"});
  s.lane = Lane::visible;
  impl->singleQueue.push_back(s);
  BatchCacheWorkItem b = batch({"/a/two.jpg"});
  b.lane = Lane::batch;
  b.resolutions = {Resolution::r256, Resolution::r1024};
  impl->batchQueue.push_back(b);
  EXPECT_TRUE(impl->queueSnapshot(0).empty());
  EXPECT_EQ(impl->queueSnapshot(5), (std::vector<std::string>{"/a/two.jpg → 1024,256 [prefetch, batch]",
                                                              "/a/one.jpg → 256 [visible]"}));
  EXPECT_EQ(impl->queueSnapshot(1).size(), 1u);
  EXPECT_EQ(impl->queuedPaths(), (std::vector<std::string>{"/a/two.jpg", "/a/one.jpg"}));
  EXPECT_FALSE(impl->priorityWorkPending());
  impl->setSelection(std::string("/a/two.jpg"), {});
  EXPECT_TRUE(impl->priorityWorkPending());
  const auto counts = impl->workCounts();
  EXPECT_EQ(counts.single, 1);
  EXPECT_EQ(counts.batch, 1);
}

} // namespace
