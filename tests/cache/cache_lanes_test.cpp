// SPDX-License-Identifier: GPL-3.0-or-later
// Which queued item a free worker takes: the focus stages in order, the heavy, byte and
// secondary-volume limits, the viewer's volume hold; and the focus setters' bookkeeping.
#include "service_test_support.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using pm::cache::BatchCacheWorkItem;
using pm::cache::CacheWorkItem;
using pm::cache::Lane;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;

// Fills the service's two queues by hand and asks, pick by pick, which item a free worker would
// get. The helpers turn an ItemSpec into a queue item, and pick() makes the choice under the queue
// lock. The service is never started here, so a picked item does no work: it leaves its queue and
// raises the in-flight counts until the test calls finishItem. The order of picks and finishes is
// therefore part of each scenario, and some tests set the counts directly to stand for work
// already running.
struct ItemSpec {
  std::string path;
  bool heavy = false;
  bool secondary = false;
  int32_t priority = 0;
};

// The heavy and volume flags are given by the caller, so the paths needn't exist. The keys are
// made with the same path function as the focus keys they are compared with.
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

// One item for several levels of a photo. It has no single-level key; a test that needs other
// sizes replaces the list.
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
    // High enough that a refused pick comes from the rule under test; the tests of the worker
    // limit lower it.
    impl->workerLimit = 10;
  }
  void TearDown() override { impl->stop(); }

  // The path of the next pick, or "" when nothing may start.
  std::string pick() {
    std::optional<CacheWorkItem> s;
    std::optional<BatchCacheWorkItem> b;
    bool unfocused = false;
    std::string message;
    // pickNextLocked expects its caller to hold queueMutex, so a test must not hold it when it
    // calls pick().
    std::lock_guard lock(impl->queueMutex);
    if (!impl->pickNextLocked(s, b, unfocused, message)) return "";
    // Updated only by a successful pick: after an empty one both fields still describe the pick
    // before it.
    lastUnfocused = unfocused;
    lastMessage = message;
    // A successful pick fills exactly one of the two, the single item or the batch.
    return s ? s->path : b->path;
  }

  std::shared_ptr<MultiResolutionCache::Impl> impl;
  bool lastUnfocused = false;
  std::string lastMessage;
};

TEST(CacheWorkerCount, FollowsTheHardwareWithinTwoToTen) {
  // One thread is left free, then the result is held within 2 to 10: 4 gives 3, 12 gives 11 and so
  // 10. Zero, which the standard library reports when the count is unknown, must give 2 and not
  // wrap round in unsigned arithmetic.
  const std::pair<unsigned, int32_t> cases[] = {{0, 2}, {1, 2},   {2, 2},   {3, 2},
                                                {4, 3}, {11, 10}, {12, 10}, {16, 10}};
  for (const auto& [hardware, workers] : cases)
    EXPECT_EQ(pm::cache::workerCountFor(hardware), workers) << hardware;
}

TEST(CacheLevelsKey, SortsTheSizesAsText) {
  // Text order compares digit by digit: "1024" comes before "256" because 1 is below 2, and "2048"
  // before "256" because 0 is below 5. The order of the input makes no difference.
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
  // A braced list evaluates its elements from left to right, so the calls happen in the order
  // written. The result is the exact reverse of the queue, which plain first-in-first-out could
  // not give; the seventh pick finds both queues empty.
  const std::vector<std::string> order = {pick(), pick(), pick(), pick(), pick(), pick(), pick()};
  EXPECT_EQ(order, (std::vector<std::string>{"/else/viewer.jpg", "/else/selected.jpg", "/else/inset.jpg",
                                             "/else/recent.jpg", "/here/folder.jpg", "/else/any.jpg", ""}));
}

TEST_F(CacheLanesTest, RecentStageTakesTheNewestRequest) {
  impl->singleQueue.push_back(single({"/a/old.jpg"}));
  impl->singleQueue.push_back(single({"/a/new.jpg"}));
  impl->noteVisibleRequest("/a/old.jpg");
  impl->noteVisibleRequest("/a/new.jpg");
  // The order of the visible requests decides, not that of the queue, where the old photo stands
  // first.
  EXPECT_EQ(pick(), "/a/new.jpg");
  EXPECT_EQ(pick(), "/a/old.jpg");
}

TEST_F(CacheLanesTest, GeneralStagePrefersBatchesOfTheCurrentFolder) {
  impl->setCurrentFolder(std::string("/here"));
  impl->singleQueue.push_back(single({"/here/single.jpg"}));
  impl->batchQueue.push_back(batch({"/else/batch.jpg"}));
  impl->batchQueue.push_back(batch({"/here/batch.jpg"}));
  // Batches go before single items in this stage, even a batch of another folder before a single
  // of the current one. The folder only orders items of the same kind.
  EXPECT_EQ(pick(), "/here/batch.jpg");
  EXPECT_EQ(pick(), "/else/batch.jpg");
  EXPECT_EQ(pick(), "/here/single.jpg");
}

TEST_F(CacheLanesTest, HeavyItemsAreBoundedByTheStageThatPicksThem) {
  // Two heavy items of the walk run at once (one develops, one makes its levels); a focused one
  // may start beside them; never a fourth.
  for (const char* p : {"/a/walk1.nef", "/a/walk2.nef", "/a/walk3.nef"})
    impl->batchQueue.push_back(batch({p, true}));
  impl->singleQueue.push_back(single({"/a/cell.nef", true}));
  impl->singleQueue.push_back(single({"/a/cell2.nef", true}));
  EXPECT_EQ(pick(), "/a/walk1.nef");
  EXPECT_EQ(pick(), "/a/walk2.nef");
  EXPECT_EQ(impl->heavyInFlight, 2);
  EXPECT_EQ(pick(), ""); // a third item of the walk waits
  impl->noteVisibleRequest("/a/cell.nef");
  impl->noteVisibleRequest("/a/cell2.nef");
  // With two heavy items running the walk is at its limit, but a focused item may be the third. Of
  // the two cells the one requested last goes first; the other would be the fourth and waits.
  EXPECT_EQ(pick(), "/a/cell2.nef"); // a visible cell starts beside them
  EXPECT_EQ(pick(), "");             // not a fourth heavy item
  // A light item still runs beside heavy ones.
  impl->singleQueue.push_back(single({"/a/light.jpg"}));
  EXPECT_EQ(pick(), "/a/light.jpg");
  // Returns the three heavy picks, walk1, walk2 and cell2, then the light one. The first argument
  // has to match the item's weight, or the heavy count would be wrong for the second half.
  for (int i = 0; i < 3; ++i) impl->finishItem(true, false, "", 0, false);
  impl->finishItem(false, false, "", 0, false);

  // With a photo open in the viewer, the viewer photo starts beside heavy work; the other focused
  // photos wait until no heavy item runs.
  impl->singleQueue.push_back(single({"/a/viewer.nef", true}));
  impl->setViewerPhoto(std::string("/a/viewer.nef"));
  // Stands for one heavy item already running. Both counts are raised together because finishItem
  // lowers both for it later.
  impl->heavyInFlight = 1;
  impl->inFlight = 1;
  EXPECT_EQ(pick(), "/a/viewer.nef");
  // Two heavy items run now. That fills the walk's limit, and with a viewer open the remaining
  // cell needs the heavy count to be zero, which the two finishes below bring about.
  EXPECT_EQ(pick(), ""); // the visible cell waits, the walk has no room
  impl->finishItem(true, false, "", 0, false);
  impl->finishItem(true, false, "", 0, false);
  EXPECT_EQ(pick(), "/a/cell.nef");
}

TEST_F(CacheLanesTest, FocusedWorkStartsOnTheExtraWorkersWhenTheWalkFillsTheOthers) {
  // Two regular workers and two extra ones for focused work: background items start while fewer
  // than 2 are in flight, focused ones while fewer than 4 are.
  impl->workerLimit = 2;
  EXPECT_EQ(impl->focusedWorkerCount(), 2);
  impl->setCurrentFolder(std::string("/here"));
  for (int i = 0; i < 4; ++i) impl->batchQueue.push_back(batch({"/here/walk" + std::to_string(i) + ".jpg"}));
  for (int i = 0; i < 3; ++i)
    impl->singleQueue.push_back(single({"/here/cell" + std::to_string(i) + ".jpg"}));
  EXPECT_EQ(pick(), "/here/walk0.jpg");
  EXPECT_EQ(pick(), "/here/walk1.jpg");
  // The cells are queued but nobody has asked to see them yet, so they count as background work
  // too.
  EXPECT_EQ(pick(), "");                       // background work has its two workers
  impl->noteVisibleRequest("/here/walk2.jpg"); // on screen, but its batch is the walk's
  impl->batchQueue[0].lane = Lane::prefetch;
  // Makes sure that the lane was changed on the batch meant here: walk0 and walk1 have left the
  // queue, so walk2 is at its front.
  EXPECT_EQ(impl->batchQueue[0].path, "/here/walk2.jpg");
  EXPECT_EQ(pick(), "");
  impl->noteVisibleRequest("/here/cell0.jpg");
  impl->noteVisibleRequest("/here/cell1.jpg");
  impl->noteVisibleRequest("/here/cell2.jpg");
  EXPECT_EQ(pick(), "/here/cell2.jpg");
  EXPECT_EQ(pick(), "/here/cell1.jpg");
  EXPECT_EQ(pick(), ""); // and focused work two more
  EXPECT_EQ(impl->inFlight, 4);
  impl->finishItem(false, false, "", 0, false);
  // Three are in flight: too many for the walk, but below the focused limit of 4.
  EXPECT_EQ(pick(), "/here/cell0.jpg"); // a freed worker takes the focused item first
  impl->finishItem(false, false, "", 0, false);
  EXPECT_EQ(pick(), ""); // three running: the walk waits until a regular worker is free
  impl->finishItem(false, false, "", 0, false);
  impl->finishItem(false, false, "", 0, false);
  // Two more finishes leave one in flight, so there is room below the regular limit of 2 again.
  EXPECT_EQ(pick(), "/here/walk2.jpg"); // a regular worker takes it, the recent photo first
}

TEST_F(CacheLanesTest, AGridRequestOvertakesTheFoldersWalk) {
  // The grid asks through loadIntoMemory in the visible lane; the walk's batches were queued first.
  struct Case {
    Lane lane;
    std::string first;
  };
  const Case cases[] = {{Lane::visible, "/here/cell.jpg"}, {Lane::prefetch, "/here/walk.jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lane));
    // A new service for each case, so that the recent photo and the in-flight count of the first
    // don't carry over into the second.
    impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
    impl->workerLimit = 10;
    impl->setCurrentFolder(std::string("/here"));
    impl->batchQueue.push_back(batch({"/here/walk.jpg"}));
    // In the visible lane the request also marks the photo as recently visible, which puts it
    // ahead of the walk. In the prefetch lane it is an ordinary single item and comes after the
    // batch.
    impl->loadIntoMemory("/here/cell.jpg", Resolution::r256, c.lane, 0, 0, nullptr);
    ASSERT_EQ(impl->singleQueue.size(), 1u);
    EXPECT_EQ(pick(), c.first);
    impl->stop();
  }
}

TEST_F(CacheLanesTest, BackgroundDevelopsYieldOnlyToVisibleWorkThatNeedsTheEngineAndCanStart) {
  // The asking develop is in flight; what is queued decides whether it yields the engine.
  struct Case {
    const char* what;
    ItemSpec item;
    bool stamped;
    bool viewerOpen;
    int32_t heavyInFlight;
    bool yields;
  };
  // The heavy count includes the asking develop. At 1 a recent cell could start as the second
  // heavy item, so the develop yields; at 3 it couldn't start even then. Without the recent mark
  // the lower limit of 2 applies. An open viewer holds the cell back while anything heavy runs,
  // and a photo doesn't yield to its own request.
  const Case cases[] = {
      {"a recent cell that needs the engine", {"/here/cell.nef", true}, true, false, 1, true},
      {"a recent cell decoded without the engine", {"/here/cell.jpg", false}, true, false, 1, false},
      {"a cell that the heavy limit keeps queued", {"/here/cell.nef", true}, true, false, 3, false},
      {"an unfocused visible item at the walk's heavy limit",
       {"/here/cell.nef", true},
       false,
       false,
       2,
       false},
      {"a recent cell while the viewer shows a photo", {"/here/cell.nef", true}, true, true, 1, false},
      {"the asking photo's own request", {"/here/asking.nef", true}, true, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
    impl->setCurrentFolder(std::string("/here"));
    CacheWorkItem item = single(c.item);
    // Every case is in the visible lane, so a false result comes from the condition the case names
    // and not from the lane.
    item.lane = Lane::visible;
    impl->singleQueue.push_back(item);
    if (c.stamped) impl->noteVisibleRequest(c.item.path);
    if (c.viewerOpen) impl->setViewerPhoto(std::string("/else/viewer.nef"));
    impl->heavyInFlight = c.heavyInFlight;
    EXPECT_EQ(impl->hasRunnableVisibleWork(pm::path::key("/here/asking.nef")), c.yields);
    impl->stop();
  }
}

TEST_F(CacheLanesTest, TheByteLimitHoldsBackgroundWorkButNotTheViewer) {
  impl->singleQueue.push_back(single({"/a/background.jpg"}));
  impl->singleQueue.push_back(single({"/a/viewer.jpg"}));
  impl->setViewerPhoto(std::string("/a/viewer.jpg"));
  // The limit is 2 GiB and is itself too much: at 2147483648 bytes background work waits, one byte
  // less lets it start. The viewer's photo is picked without regard to it.
  impl->inFlightBytes = 2147483648LL;
  EXPECT_EQ(pick(), "/a/viewer.jpg");
  EXPECT_EQ(pick(), "");
  impl->inFlightBytes = 2147483647LL;
  EXPECT_EQ(pick(), "/a/background.jpg");
}

TEST_F(CacheLanesTest, SecondaryVolumeLimits) {
  // The same path is queued twice on purpose, to show that the second waits until the first is
  // finished.
  impl->singleQueue.push_back(single({"/media/card/one.jpg", false, true}));
  impl->singleQueue.push_back(single({"/media/card/one.jpg", false, true}));
  impl->singleQueue.push_back(single({"/media/card/two.jpg", false, true}));
  EXPECT_EQ(pick(), "/media/card/one.jpg");
  EXPECT_TRUE(lastUnfocused);
  // The same source never twice at once; another unfocused one waits for the first.
  EXPECT_EQ(pick(), "");
  // Hands back what the pick took: the secondary slot, the source's key and the unfocused mark.
  // The key frees the source for its second item.
  impl->finishItem(false, true, pm::path::key("/media/card/one.jpg"), 0, true);
  EXPECT_EQ(pick(), "/media/card/one.jpg");
  impl->finishItem(false, true, pm::path::key("/media/card/one.jpg"), 0, true);
  // Two running secondary items hold back even a focused one of the near stages, not the viewer.
  impl->secondaryInFlight = 2;
  impl->singleQueue.push_back(single({"/media/card/viewer.jpg", false, true}));
  impl->setSelection(std::nullopt, {"/media/card/two.jpg"});
  impl->setViewerPhoto(std::string("/media/card/viewer.jpg"));
  // The viewer's photo starts as the third secondary item, beyond the limit of 2 that stops the
  // selected one.
  EXPECT_EQ(pick(), "/media/card/viewer.jpg");
  EXPECT_EQ(pick(), "");
  // One running secondary item leaves room for a focused one, where an unfocused one had to wait.
  // The pick then reports that it was focused.
  impl->secondaryInFlight = 1;
  impl->unfocusedSecondaryInFlight = 0;
  EXPECT_EQ(pick(), "/media/card/two.jpg");
  EXPECT_FALSE(lastUnfocused);
}

TEST_F(CacheLanesTest, TheViewersVolumeWaitsBelowPriorityFiveHundred) {
  // None is marked as being on a secondary volume, so only the hold for the viewer's volume is at
  // work.
  impl->singleQueue.push_back(single({"/media/card/low.jpg", false, false, 499}));
  impl->singleQueue.push_back(single({"/home/u/other.jpg", false, false, 0}));
  impl->singleQueue.push_back(single({"/media/card/high.jpg", false, false, 500}));
  {
    std::lock_guard lock(impl->queueMutex);
    // The keys are written directly, under the lock that guards them, so no volume has to be
    // mounted at that path.
    impl->viewerPhotoKey = pm::path::key("/media/card/viewer.jpg");
    impl->viewerVolumeKey = pm::path::key("/media/card");
  }
  // The low item is first in the queue but shares the viewer's volume and is one below 500. This
  // one has priority 0 and still goes, being on another volume.
  EXPECT_EQ(pick(), "/home/u/other.jpg");
  EXPECT_EQ(pick(), "/media/card/high.jpg");
  EXPECT_EQ(pick(), "");
  impl->setViewerPhoto(std::nullopt); // closing the viewer releases them
  EXPECT_EQ(pick(), "/media/card/low.jpg");
}

TEST_F(CacheLanesTest, NoMoreItemsInFlightThanWorkers) {
  impl->workerLimit = 2;
  for (int i = 0; i < 3; ++i) impl->singleQueue.push_back(single({"/a/" + std::to_string(i) + ".jpg"}));
  // Nothing is finished in between, so two picks use up both workers and the third item stays
  // queued.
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
  // Only the start of the message is compared, because the rest is the time elapsed since the
  // selection.
  EXPECT_EQ(lastMessage.rfind("🎯 PRIORITY: Shot.JPG in volo dopo ", 0), 0u) << lastMessage;
  EXPECT_EQ(pick(), "/a/Shot.JPG");
  // The second item of the same photo is picked without a message: the first pick has used up the
  // announcement.
  EXPECT_EQ(lastMessage, "");
  const auto lines = mark.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "🎯 PRIORITY: selezionata Shot.JPG"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "🎯 PRIORITY: selezionata Other.jpg"), 0);
}

TEST_F(CacheLanesTest, SelectionSetKeepsAtMostSixtyFourPaths) {
  std::vector<std::string> paths;
  for (int i = 0; i < 64; ++i) paths.push_back("/a/" + std::to_string(i) + ".jpg");
  impl->setSelection(std::nullopt, paths);
  // 64 paths are the most that are kept. One more empties the set altogether instead of cutting it
  // to 64, so a very large selection gives no photo this priority.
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
  // Leaving a folder without entering another drops nothing.
  EXPECT_EQ(impl->recentVisibleList.size(), 4u);
  impl->setCurrentFolder(std::string("/b"));
  // Newest first. The photo in the new folder stays, as do the selected and the viewer's, though
  // they are in the old one.
  EXPECT_EQ(impl->recentVisibleList, (std::deque<std::string>{"/b/in.jpg", "/a/sel.jpg", "/a/viewer.jpg"}));
  // The set has to lose what the list loses, or a dropped photo would still count as recent.
  EXPECT_FALSE(impl->recentVisibleSet.count("/a/gone.jpg"));
}

TEST_F(CacheLanesTest, QueuedFolderKeysNameEachQueuedFolderOnce) {
  EXPECT_TRUE(impl->queuedFolderKeys().empty());
  // Folders interleaved across both queues, one coming back after another folder's items.
  for (const char* p : {"/a/1.jpg", "/a/2.jpg", "/b/sub/3.jpg", "/a/4.jpg"})
    impl->batchQueue.push_back(batch({p}));
  for (const char* p : {"/b/sub/5.jpg", "/c/6.jpg", "/a/7.jpg"}) impl->singleQueue.push_back(single({p}));
  std::vector<std::string> folders = impl->queuedFolderKeys();
  // Sorted because the test takes the order of the result as unspecified; the duplicates removed
  // further down also have to be neighbours for std::unique.
  std::sort(folders.begin(), folders.end());
  // The same set the queued paths give, one string per folder.
  std::vector<std::string> fromPaths;
  for (const std::string& path : impl->queuedPaths())
    fromPaths.push_back(pm::path::key(pm::path::parent(path)));
  std::sort(fromPaths.begin(), fromPaths.end());
  fromPaths.erase(std::unique(fromPaths.begin(), fromPaths.end()), fromPaths.end());
  EXPECT_EQ(folders, fromPaths);
  EXPECT_EQ(folders, (std::vector<std::string>{"/a", "/b/sub", "/c"}));
}

TEST_F(CacheLanesTest, SnapshotAndPendingPriorityWork) {
  CacheWorkItem s = single({"/a/one.jpg"});
  s.lane = Lane::visible;
  impl->singleQueue.push_back(s);
  BatchCacheWorkItem b = batch({"/a/two.jpg"});
  b.lane = Lane::batch;
  b.resolutions = {Resolution::r256, Resolution::r1024};
  impl->batchQueue.push_back(b);
  // The argument caps the number of lines, so 0 gives none.
  EXPECT_TRUE(impl->queueSnapshot(0).empty());
  // Batches are listed before single items, although the single one was queued first, and their
  // sizes appear in the text order of levelsKey.
  EXPECT_EQ(impl->queueSnapshot(5), (std::vector<std::string>{"/a/two.jpg → 1024,256 [prefetch, batch]",
                                                              "/a/one.jpg → 256 [visible]"}));
  EXPECT_EQ(impl->queueSnapshot(1).size(), 1u);
  EXPECT_EQ(impl->queuedPaths(), (std::vector<std::string>{"/a/two.jpg", "/a/one.jpg"}));
  // An item in the visible lane isn't enough. Work counts as priority work here once a queued
  // photo is focused, as the selection below makes the batch's.
  EXPECT_FALSE(impl->priorityWorkPending());
  impl->setSelection(std::string("/a/two.jpg"), {});
  EXPECT_TRUE(impl->priorityWorkPending());
  const auto counts = impl->workCounts();
  EXPECT_EQ(counts.single, 1);
  EXPECT_EQ(counts.batch, 1);
}

} // namespace
