// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's services until their subsystems exist: scan stamps, name sorting, the sort
// preference and warmer, path walks of the viewer crossing, and the stand-in hooks.
#include "model/folder_manager_hooks.h"
#include "model/folder_manager_offline_shadow.h"
#include "model/sort_filter_group.h"

#include "foundation/log.h"
#include "model_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using pm::model::BrowserItem;
using pm::model::GridSortOrder;
using pm::model::ImageFile;

// Sets both the access and the modification time, with no fraction of a second. A failed ASSERT
// ends only this helper, not the test that called it.
void setMtime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ScanStamp, ListingStandsWhileTheFolderIsUnchanged) {
  const std::string dir = pm::test::makeTempDir("stamp");
  // A fixed time long past makes the stamp's value predictable and lets the test expect it to be
  // settled.
  setMtime(dir, 1600000000);
  const auto stamp = pm::model::makeScanStamp(dir + "/");
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->folderPath, dir);
  EXPECT_EQ(stamp->folderKey, dir);
  // The int64_t comes first so that the product is computed in 64 bits: 1600000000 seconds times
  // 1000000000 is 1.6e18, far beyond a 32-bit int.
  EXPECT_EQ(stamp->folderModifiedNs, int64_t{1600000000} * 1000000000);
  EXPECT_TRUE(stamp->settled);

  EXPECT_TRUE(pm::model::listingExplainedByKnownWrites(stamp, dir, false));
  EXPECT_FALSE(pm::model::listingExplainedByKnownWrites(stamp, dir, true)) << "noted changes";
  EXPECT_FALSE(pm::model::listingExplainedByKnownWrites(std::nullopt, dir, false));
  const std::string other = pm::test::makeTempDir("other");
  EXPECT_FALSE(pm::model::listingExplainedByKnownWrites(stamp, other, false)) << "another folder's stamp";
  ASSERT_TRUE(pm::test::writeFile(dir + "/new.jpg", "x"));
  // The time is set after the write, since adding a file also updates the folder's time. One
  // second more than the stamp makes the difference certain.
  setMtime(dir, 1600000001);
  EXPECT_FALSE(pm::model::listingExplainedByKnownWrites(stamp, dir, false)) << "the folder changed";

  // A stamp exists only for a folder that can be read: a missing path, the plain file written
  // above and an empty path each give none.
  EXPECT_FALSE(pm::model::makeScanStamp(dir + "/missing").has_value());
  EXPECT_FALSE(pm::model::makeScanStamp(dir + "/new.jpg").has_value());
  EXPECT_FALSE(pm::model::makeScanStamp("").has_value());
}

TEST(SortItems, ByNameWithFoldersFirst) {
  // A leading "+" marks a folder and is cut off before the path is built, so "+Zeta" becomes the
  // folder "/f/Zeta".
  auto make = [](std::initializer_list<const char*> names) {
    std::vector<BrowserItem> items;
    for (const char* n : names) {
      const std::string path = std::string("/f/") + (n[0] == '+' ? n + 1 : n);
      if (n[0] == '+')
        items.emplace_back(std::string_view(path));
      else
        items.emplace_back(ImageFile(path, 1, 0, std::nullopt, false, nullptr, std::nullopt));
    }
    return items;
  };
  auto names = [](const std::vector<BrowserItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.fileName());
    return out;
  };
  const auto items = make({"b.jpg", "+Zeta", "A.jpg", "a.jpg", "+alpha", "C.jpg"});
  // The order's fields are the sort key, ascending and folders first; key 0 sorts by name. Case is
  // ignored at first, so "alpha" comes before "Zeta", and A.jpg stands before a.jpg where the
  // names are otherwise equal.
  EXPECT_EQ(names(pm::model::sortItems(items, GridSortOrder{0, true, true}, nullptr)),
            (std::vector<std::string>{"alpha", "Zeta", "A.jpg", "a.jpg", "b.jpg", "C.jpg"}));
  // Descending order reverses the names within each group but leaves the folders in front. A.jpg
  // still precedes a.jpg: names that differ only in case are not reversed.
  EXPECT_EQ(names(pm::model::sortItems(items, GridSortOrder{0, false, true}, nullptr)),
            (std::vector<std::string>{"Zeta", "alpha", "C.jpg", "b.jpg", "A.jpg", "a.jpg"}));
  EXPECT_EQ(names(pm::model::sortItems(items, GridSortOrder{0, true, false}, nullptr)),
            (std::vector<std::string>{"A.jpg", "a.jpg", "alpha", "b.jpg", "C.jpg", "Zeta"}));
  // Without grouping the displayed list is the sorted list, with no sections.
  const auto grouped = pm::model::groupItems(items, pm::model::GridGrouping::none, std::nullopt, {}, {});
  EXPECT_EQ(names(grouped.items), names(items));
  EXPECT_TRUE(grouped.sections.empty());
}

TEST(GridSortPreference, ReportsEachChange) {
  pm::model::GridSortPreference preference(nullptr);
  std::vector<GridSortOrder> seen;
  preference.onChange = [&](const GridSortOrder& o) { seen.push_back(o); };
  EXPECT_EQ(preference.order(), (GridSortOrder{0, true, true}));
  preference.selectKey(4); // a rating order starts descending
  preference.selectKey(4); // unchanged: no notice
  preference.setAscending(true);
  preference.setFoldersFirst(false);
  // Four calls give three notices, each with the complete new order and not just the field that
  // changed.
  EXPECT_EQ(seen, (std::vector<GridSortOrder>{{4, false, true}, {4, true, true}, {4, true, false}}));
  EXPECT_EQ(pm::model::sortKeyName(4), "rating");
  // A key number without a name of its own falls back to the name order.
  EXPECT_EQ(pm::model::sortKeyName(99), "name");
}

TEST(GridSortWarmer, LaterRequestOrCancelDropsTheCompletion) {
  // Completions posted to this queue run only when the test drains it, so the test decides when
  // the main thread gets its turn.
  pm::model::testing::ManualMainQueue main;
  pm::model::ImageEXIFMetadataCache cache([](const std::string&) {
    pm::model::ImageEXIFMetadata m;
    m.width = 1;
    m.height = 1;
    return std::optional<pm::model::ImageEXIFMetadata>(m);
  });
  // Declared after the cache and the queue, the warmer is destroyed before them, which matters
  // because it is given a pointer to the cache.
  pm::model::GridSortWarmer warmer(&cache, main.poster());
  // Each completion adds a different power of ten, so the sum shows which of them ran. Exactly 10
  // means the second alone; 11 would mean that the dropped first one ran as well.
  int done = 0;
  warmer.request({"/p/a.jpg"}, [&] { done += 1; });
  warmer.request({"/p/b.jpg", "/p/c.jpg"}, [&] { done += 10; });
  // The second pass's completion comes after anything the first one posted.
  ASSERT_TRUE(pm::test::eventually([&] {
    main.drain();
    return done >= 10;
  }));
  EXPECT_EQ(done, 10);
  EXPECT_EQ(warmer.lastRequestedPaths(), (std::vector<std::string>{"/p/b.jpg", "/p/c.jpg"}));
  warmer.request({"/p/d.jpg"}, [&] { done += 100; });
  // Waits until the completion is already queued but not yet run. Cancelling at this point shows
  // that even a posted completion is dropped when the queue is drained.
  ASSERT_TRUE(pm::test::eventually([&] { return main.pending() != 0; }));
  warmer.cancel();
  warmer.request({}, [&] { done += 1000; }); // an empty list only cancels
  main.drain();
  EXPECT_EQ(done, 10);
}

TEST(ViewerCrossing, AncestorsRerootAndTarget) {
  const auto all = [](const std::string&) { return true; };
  // The result holds neither the starting folder nor the root "/". The callback decides which of
  // the ancestors are accepted, and a null callback accepts none.
  EXPECT_EQ(pm::model::crossingAncestors("/a/b/c", all), (std::unordered_set<std::string>{"/a/b", "/a"}));
  EXPECT_EQ(pm::model::crossingAncestors("/a/b/c", [](const std::string& p) { return p != "/a"; }),
            (std::unordered_set<std::string>{"/a/b"}));
  EXPECT_TRUE(pm::model::crossingAncestors("/a/b", nullptr).empty());
  EXPECT_TRUE(pm::model::crossingAncestors("/", all).empty());

  struct Case {
    const char* path;
    const char* from;
    const char* to;
    std::optional<std::string> expected;
  };
  // The old root must end at a path separator, so "/older" is not below "/old", and letter case
  // counts. Moving to "/" must not double the slash: "/old/y.jpg" becomes "/y.jpg".
  const Case cases[] = {
      {"/old/x/y.jpg", "/old", "/new", "/new/x/y.jpg"},
      {"/old/", "/old", "/new", "/new"},
      {"/older/y.jpg", "/old", "/new", std::nullopt},
      {"/Old/y.jpg", "/old", "/new", std::nullopt},
      {"/old/y.jpg", "/old", "/", "/y.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(pm::model::rerootPath(c.path, c.from, c.to), c.expected) << c.path;

  const std::string dir = pm::test::makeTempDir("cross");
  pm::model::ViewerCrossingInput input{true, false, true, dir + "/"};
  EXPECT_EQ(pm::model::viewerCrossingTarget(input), dir);
  input.showSubfolders = true;
  EXPECT_EQ(pm::model::viewerCrossingTarget(input), std::nullopt);
  // The flags are the same as in the first input, which did give a target, so the missing folder
  // is what takes it away.
  input = {true, false, true, dir + "/missing"};
  EXPECT_EQ(pm::model::viewerCrossingTarget(input), std::nullopt);
}

TEST(StandIns, HooksLogAndAnswerNothing) {
  pm::model::FolderManagerCacheHooks cache;
  cache.folderListed("/photos/trip");
  pm::model::FolderManagerOfflineShadow shadow;
  EXPECT_EQ(shadow.offlineListing("/media/disk/a"), std::nullopt);
  EXPECT_EQ(shadow.volumeArrived("/media/disk"), std::nullopt);
  bool reconciled = false;
  shadow.reconcile("/media/disk", [&] { reconciled = true; });
  // The flag is checked straight after the call, with no waiting, so the completion has to run
  // before reconcile returns.
  EXPECT_TRUE(reconciled) << "the completion is delivered even with nothing to reconcile";
  const std::string log = pm::test::readFile(pm::log::filePath());
  EXPECT_NE(log.find("[app] stand-in: FolderManagerCacheHooks::folderListed /photos/trip"),
            std::string::npos);
  EXPECT_NE(log.find("[app] stand-in: FolderManagerOfflineShadow::offlineListing /media/disk/a"),
            std::string::npos);
}

} // namespace
