// SPDX-License-Identifier: GPL-3.0-or-later
// Scanning and publishing generated folders: one more scan for a request in flight, the spacing
// of rescans of an unchanged folder, stale scans, the limits of what the cache hooks get, the
// timing line, the catalog view, and a folder that cannot be listed.
#include "model/grid_item_index.h"
#include "tests/model/folder_manager_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using pm::model::FolderManagerTestAccess;
using pm::model::testing::makePhotoFolder;
using ModelScan = pm::model::testing::ModelFixture;

TEST_F(ModelScan, OpeningListsPublishesAndTimesTheScan) {
  const std::string dir = makePhotoFolder("open", 3, {"sub"});
  std::string out;
  ASSERT_EQ(
      pm::test::run(
          {"exiftool", "-q", "-o", dir + "/IMG_0001.xmp", "-XMP-xmp:Rating=4", dir + "/IMG_0001.jpg"}, &out),
      0)
      << out;
  model->navigateTo(dir);
  const auto set = std::find(masks.begin(), masks.end(), 16u | 16384u);
  ASSERT_NE(set, masks.end());
  ASSERT_NE(set + 1, masks.end());
  EXPECT_EQ(set[1], 64u);
  EXPECT_TRUE(model->busy());
  settle();
  EXPECT_FALSE(model->busy());
  EXPECT_FALSE(model->filtering());
  EXPECT_EQ(model->items().size(), 4u);
  EXPECT_EQ(model->images().size(), 3u);
  EXPECT_EQ(model->displayedItems().size(), 4u);
  EXPECT_EQ(model->scanTally().sidecars, 1);
  EXPECT_TRUE(model->images()[0].hasSidecar);
  EXPECT_EQ(shadow.recorded, std::vector<std::string>{dir});
  EXPECT_EQ(logTail.count("CONTEGGIO " + pm::path::lastComponent(dir) +
                          ": 3 immagini, 1 cartelle, 1 sidecar, 0 altri file"),
            1u);
  const std::vector<std::string> open = [&] {
    std::vector<std::string> v;
    for (const std::string& l : logTail.lines())
      if (l.rfind("OPEN ", 0) == 0) v.push_back(l);
    return v;
  }();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].rfind(
                "OPEN " + pm::path::lastComponent(dir) + ": 4 elementi - attesa coda 0 ms, elenco 0 ms", 0),
            0u)
      << open[0];
  EXPECT_NE(open[0].find(" ms dal clic"), std::string::npos) << "an open gesture is timed";

  model->scanCurrentDirectory(false);
  settle();
  EXPECT_EQ(logTail.count("OPEN "), 2u);
  EXPECT_EQ(logTail.count(" ms dal clic"), 1u) << "a rescan has no click time";
}

// The lists a publish installs are made on the scan thread: they must be the listing's own, in its
// order, and reach the model's readers and hooks in the order they always came.
TEST_F(ModelScan, APublishInstallsTheListingsListsAndNotifiesInOrder) {
  const std::string dir = makePhotoFolder("lists", 5, {"a-sub", "z-sub"});
  std::string out;
  ASSERT_EQ(
      pm::test::run(
          {"exiftool", "-q", "-o", dir + "/IMG_0003.xmp", "-XMP-xmp:Rating=2", dir + "/IMG_0003.jpg"}, &out),
      0)
      << out;
  model->navigateTo(dir);
  drainAll(); // the publish, not yet the debounced filter pass that follows it

  const std::vector<pm::model::BrowserItem>& items = model->items();
  ASSERT_EQ(items.size(), 7u);
  std::vector<std::string> photos;
  for (const auto& item : items)
    if (item.isImage()) photos.push_back(item.path());
  ASSERT_EQ(photos.size(), 5u);
  ASSERT_EQ(model->images().size(), photos.size());
  for (size_t i = 0; i < photos.size(); ++i) EXPECT_EQ(model->images()[i].path, photos[i]) << i;
  EXPECT_TRUE(model->images()[2].hasSidecar) << "the sidecar found by the scan travels with the photo";
  // The key lookups come with the lists.
  const auto lookedUp = [&](const std::string& photo) {
    const pm::model::ImageFile* f = model->imageForPath(pm::path::key(photo));
    return f ? f->path : std::string("(none)");
  };
  for (const std::string& photo : photos) EXPECT_EQ(lookedUp(photo), photo);
  ASSERT_EQ(model->displayedItems().size(), items.size());
  for (size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(model->displayedItems()[i].path(), items[i].path()) << i;
  // The grid's index comes with the list and describes it, item by item.
  ASSERT_TRUE(model->displayedGridIndex());
  const auto& entries = model->displayedGridIndex()->entries();
  ASSERT_EQ(entries.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(entries[i].id, items[i].identifier()) << i;
    EXPECT_EQ(entries[i].isFolder, items[i].isFolder()) << i;
  }
  EXPECT_EQ(hooks.prefetched, photos);
  EXPECT_EQ(hooks.monitored, photos);
  EXPECT_EQ(hooks.burst, std::vector<std::string>(photos.begin(), photos.begin() + 4));
  const auto jpegCount = [&] {
    for (const auto& row : model->filterState().fileType)
      if (row.kind == "JPEG image") return row.count;
    return -1;
  };
  EXPECT_EQ(jpegCount(), 5) << "the counts ran over the published items";

  // The publish's notices: listed, items, images, displayed list, not busy, refresh; the filter
  // pass follows.
  const std::vector<unsigned> order = {8192u, 32u, 2u, 2048u, 4u, 8u};
  const auto published = std::find(masks.begin(), masks.end(), 8192u);
  ASSERT_NE(published, masks.end());
  auto at = published;
  for (unsigned mask : order) {
    at = std::find(at, masks.end(), mask);
    ASSERT_NE(at, masks.end()) << "notice " << mask << " missing or out of order";
  }
  EXPECT_EQ(std::vector<unsigned>(published, published + std::ptrdiff_t(order.size())), order)
      << "nothing comes between the publish's own notices";

  settle();

  // A rescan with one photo more replaces every list at once.
  ASSERT_TRUE(pm::test::writeFile(dir + "/IMG_0000.jpg", pm::model::testing::jpegBytes()));
  model->scanCurrentDirectory(false);
  drainAll();
  EXPECT_EQ(model->items().size(), 8u);
  EXPECT_EQ(model->images().size(), 6u);
  // Every photo moved one place on: the lookups follow.
  for (const std::string& photo : photos) EXPECT_EQ(lookedUp(photo), photo);
  EXPECT_EQ(lookedUp(dir + "/IMG_0000.jpg"), dir + "/IMG_0000.jpg");
  EXPECT_EQ(model->displayedItems().size(), 8u);
  ASSERT_TRUE(model->displayedGridIndex());
  EXPECT_EQ(model->displayedGridIndex()->size(), 8u);
  EXPECT_EQ(hooks.prefetched.size(), 6u);
  EXPECT_EQ(jpegCount(), 6) << "a changed count is counted again";
}

// A rescan that lists what is shown (a return to the program, a false alarm) leaves the lists, the
// metadata filled in since and the caches' work as they are; a changed photo is published.
TEST_F(ModelScan, ARescanOfAnUnchangedFolderPublishesNothing) {
  const std::string dir = makePhotoFolder("same", 3, {"sub"});
  model->navigateTo(dir);
  settle();
  ASSERT_EQ(model->items().size(), 4u);
  const int64_t revision = model->displayedRevision();
  const auto displayed = model->displayedList();
  const auto filled = model->imageForPath(pm::path::key(dir + "/IMG_0002.jpg"))->xmp;
  ASSERT_TRUE(filled) << "the metadata fill read the photos";
  hooks.prefetched.clear();
  masks.clear();
  const int listings = listed();

  model->scanCurrentDirectory(false);
  settle();
  EXPECT_EQ(listed(), listings + 1) << "the folder was listed again";
  EXPECT_EQ(model->displayedRevision(), revision);
  EXPECT_EQ(model->displayedList(), displayed);
  EXPECT_EQ(model->imageForPath(pm::path::key(dir + "/IMG_0002.jpg"))->xmp, filled)
      << "the filled-in metadata is kept, not read again";
  for (unsigned listChange : {2u, 32u, 2048u})
    EXPECT_EQ(std::count(masks.begin(), masks.end(), listChange), 0) << listChange;
  EXPECT_TRUE(hooks.prefetched.empty());
  EXPECT_EQ(logTail.count("invariata: niente da pubblicare"), 1u);
  EXPECT_FALSE(model->busy());

  // One photo rewritten: the rescan publishes it.
  ASSERT_TRUE(pm::test::writeFile(dir + "/IMG_0002.jpg", pm::model::testing::jpegBytes() + "x"));
  model->scanCurrentDirectory(false);
  settle();
  EXPECT_NE(model->displayedRevision(), revision);
  EXPECT_EQ(model->imageForPath(pm::path::key(dir + "/IMG_0002.jpg"))->fileSize,
            int64_t(pm::model::testing::jpegBytes().size() + 1));
  EXPECT_EQ(hooks.prefetched.size(), 3u);
}

TEST_F(ModelScan, ASecondRequestInFlightGivesExactlyOneMoreScan) {
  const std::string dir = makePhotoFolder("twice", 2);
  model->navigateTo(dir);
  model->scanCurrentDirectory(false);
  model->scanCurrentDirectory(false);
  settle();
  // Nothing explains the folder by known writes: the folded request scans once more at once.
  EXPECT_EQ(listed(), 2);
  clock.advance(10);
  drainAll();
  clock.advance(10);
  drainAll();
  EXPECT_EQ(listed(), 2);
  EXPECT_EQ(logTail.count("OPEN "), 2u);
  EXPECT_FALSE(model->busy());
}

// A folder whose change since its last listing the file-status cache explains by known writes.
struct ExplainingStatusCache : pm::model::FileStatusCache {
  std::optional<int64_t> folderStamp(const std::string&) override { return 42; }
  bool explainsFolderChange(const std::string&, int64_t, int64_t) override { return true; }
};

class ModelScanExplained : public pm::model::testing::ModelFixture {
protected:
  void configure(pm::model::FolderManager::Dependencies& deps) override { deps.fileStatusCache = &cache; }
  ExplainingStatusCache cache;
};

TEST_F(ModelScanExplained, AFolderChangedByKnownWritesIsNotRescannedWithinTenSeconds) {
  for (const double after : {10.0, 9.9}) {
    SCOPED_TRACE(after);
    listerCalls->store(0);
    const std::string dir = makePhotoFolder("unchanged", 2);
    model->navigateTo(dir);
    const double started = FolderManagerTestAccess::lastScanStartedAt(*model);
    drainAll();
    ASSERT_EQ(listed(), 1);
    clock.advance(started + after - pm::model::monotonicSeconds());
    drainAll();
    model->rescanNow();
    drainAll();
    EXPECT_EQ(listed(), after < 10.0 ? 1 : 2);
    if (after < 10.0) {
      clock.advance(1.9); // the deferred rescan comes two seconds after the request
      drainAll();
      EXPECT_EQ(listed(), 1);
      clock.advance(0.2);
      drainAll();
      EXPECT_EQ(listed(), 2);
    }
  }
}

TEST_F(ModelScan, StaleScansAreDiscardedOrRepeated) {
  const std::string a = makePhotoFolder("alpha", 1);
  const std::string b = makePhotoFolder("beta", 1);
  model->navigateTo(a);
  model->navigateTo(b);
  settle();
  EXPECT_EQ(logTail.count("scan #1 di " + pm::path::lastComponent(a) + " scartata"), 1u);
  EXPECT_EQ(model->currentFolder(), b);
  EXPECT_EQ(model->items().size(), 1u);
  EXPECT_EQ(model->items()[0].path(), b + "/IMG_0001.jpg");

  listerCalls->store(0);
  model->navigateTo(a); // scan #3
  model->navigateTo(b); // scan #4
  model->navigateTo(a); // folded into #3's in-flight mark
  settle();
  EXPECT_EQ(logTail.count("scan #3 di " + pm::path::lastComponent(a) +
                          " scartata ma la cartella e' di nuovo a schermo: si riscandisce"),
            1u);
  EXPECT_EQ(logTail.count("scan #4 di " + pm::path::lastComponent(b) + " scartata"), 1u);
  EXPECT_EQ(listed(), 3) << "a, b, and one new scan of a";
  EXPECT_EQ(model->items()[0].path(), a + "/IMG_0001.jpg");
  EXPECT_FALSE(model->busy());
}

TEST_F(ModelScan, ABigFolderFeedsTheCacheHooksWithinTheirLimits) {
  const std::string dir = makePhotoFolder("big", 2500);
  model->navigateTo(dir);
  settle();
  EXPECT_EQ(hooks.monitored.size(), 2000u);
  EXPECT_EQ(hooks.burst.size(), 4u);
  EXPECT_EQ(hooks.prefetched.size(), 2500u);
  EXPECT_EQ(hooks.burst[0], dir + "/IMG_0001.jpg");

  const std::string empty = makePhotoFolder("nophotos", 0, {"x"});
  hooks.burst.clear();
  hooks.prefetched.clear();
  model->navigateTo(empty);
  settle();
  EXPECT_TRUE(hooks.burst.empty());
  EXPECT_TRUE(hooks.prefetched.empty());
  EXPECT_NE(std::find(hooks.calls.begin(), hooks.calls.end(), "folderHasNoPhotos " + empty),
            hooks.calls.end());
}

TEST_F(ModelScan, WithACatalogKindTickedAScanLeavesTheGridToTheFilterPass) {
  const std::string dir = makePhotoFolder("catalog", 2);
  model->navigateTo(dir);
  settle();
  model->setCatalogTypes({{"JPEG", 0, true, std::nullopt}}, true);
  const size_t displayed = model->displayedItems().size();
  ASSERT_TRUE(pm::test::writeFile(dir + "/IMG_0003.jpg", pm::model::testing::jpegBytes()));
  masks.clear();
  model->scanCurrentDirectory(false);
  drainAll();
  EXPECT_EQ(model->items().size(), 3u);
  EXPECT_EQ(model->images().size(), 2u) << "images are the catalog's";
  EXPECT_EQ(model->displayedItems().size(), displayed);
  // The metadata fill may touch the image list; the displayed list stays the filter pass's.
  for (unsigned m : masks) EXPECT_EQ(m & 2048u, 0u) << m;
}

TEST_F(ModelScan, AFolderThatCannotBeListedLeavesTheShadowAlone) {
  const std::string dir = makePhotoFolder("unreadable", 2);
  static std::string failing;
  failing = dir;
  pm::platform::setDirectoryListFaultHook(
      [](pm::platform::DirectoryListStep step, const std::string& folder) {
        return step == pm::platform::DirectoryListStep::Open && folder == failing ? EIO : 0;
      });
  model->navigateTo(dir);
  settle();
  EXPECT_EQ(logTail.count("la cartella " + dir + " non si e' potuta elencare: la griglia resta vuota"), 1u);
  EXPECT_TRUE(shadow.recorded.empty()) << "a failed read must not erase what the shadow remembers";
  EXPECT_TRUE(model->items().empty());
  EXPECT_FALSE(model->busy());

  pm::platform::setDirectoryListFaultHook(nullptr);
  model->scanCurrentDirectory(false);
  settle();
  EXPECT_EQ(shadow.recorded, std::vector<std::string>{dir});
  EXPECT_EQ(model->items().size(), 2u);
}

} // namespace
