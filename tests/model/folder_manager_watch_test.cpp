// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the open folder current, on the fake clock: deferred sidecar reads in chunks and
// coalesced refreshes, the metadata fill, the program's own rating and label edits, and the
// decisions taken on the directory watcher's events (fake watcher, fake file-status cache).
#include "model/sidecar_facts_cache.h"
#include "tests/model/fake_directory_watcher.h"
#include "tests/model/folder_manager_fixture.h"
#include "xmp/xmp_metadata.h"

#include <algorithm>
#include <cstdio>
#include <future>

namespace {

using pm::model::BrowserItem;
using pm::model::FolderManager;
using pm::model::FolderManagerTestAccess;
using pm::model::ImageFile;
using pm::model::ScanSidecars;
using pm::model::SidecarBasic;
using pm::model::SidecarFactsCache;
using pm::model::testing::FakeDirectoryWatcher;
using pm::model::testing::makePhotoFolder;

// Runs exiftool quietly and returns its output. A non-zero exit is recorded as a failure together
// with that output, but the test goes on. The program must be installed where the tests run.
std::string exiftool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"exiftool", "-q"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(pm::test::run(argv, &out), 0) << out;
  return out;
}

// A sidecar with the rating made by exiftool beside the photo.
void writeSidecar(const std::string& photo, int rating) {
  // Swaps the last extension, so IMG_0001.jpg gets IMG_0001.xmp. The photo's name must contain a
  // dot.
  const std::string xmp = photo.substr(0, photo.rfind('.')) + ".xmp";
  // With -o exiftool refuses to write over an existing file, so an older sidecar has to go first.
  // That there may be none is fine, hence the ignored result.
  std::remove(xmp.c_str());
  exiftool({"-o", xmp, "-XMP-xmp:Rating=" + std::to_string(rating), photo});
}

// The tests ask again after each step instead of keeping the pointer, because a scan may replace
// the images it points to.
const ImageFile* imageOf(FolderManager& m, const std::string& path) {
  return m.imageForPath(pm::path::key(path));
}

// --- sidecar facts

class ModelFacts : public pm::model::testing::ModelFixture {
protected:
  void SetUp() override {
    // The facts cache is shared by the whole process and outlives a test, so facts left by an
    // earlier one could hide the reads counted here.
    SidecarFactsCache::shared().clear();
    ModelFixture::SetUp();
  }
  // The fixture is torn down first and the cache cleared last, so nothing the teardown still
  // stores there reaches the next test.
  void TearDown() override {
    ModelFixture::TearDown();
    SidecarFactsCache::shared().clear();
  }
  // Installs a reader that counts its calls and answers rating 3.
  std::shared_ptr<std::atomic<int>> countingReader(std::function<void(int)> onCall = {}) {
    // The counter is shared because the reader stays installed after this helper returns, and
    // atomic because the reads may run on another thread than the one checking it.
    auto calls = std::make_shared<std::atomic<int>>(0);
    FolderManagerTestAccess::setSidecarReader(*model, [calls, onCall](const std::string&) {
      // Calls are numbered from 1, and onCall runs before the answer is given, so a test can hold
      // a chosen read in the middle.
      const int n = ++*calls;
      if (onCall) onCall(n);
      SidecarBasic basic;
      basic.present = true;
      basic.rating = 3;
      return basic;
    });
    return calls;
  }
  // n photos as images of the model with a sidecar file each, and the deferred map of a scan.
  std::unordered_map<std::string, std::string> deferredPhotos(const std::string& dir, int n) {
    std::vector<ImageFile> images;
    std::unordered_map<std::string, std::string> deferred;
    char name[32];
    // The number is padded to five digits, so i = 12 gives P00012.jpg and P00012.xmp. The sidecars
    // are written to disk, but the photos are not.
    for (int i = 0; i < n; ++i) {
      std::snprintf(name, sizeof name, "/P%05d", i);
      const std::string photo = dir + name + ".jpg";
      const std::string xmp = dir + name + ".xmp";
      EXPECT_TRUE(pm::test::writeFile(xmp, "x"));
      images.emplace_back(photo, 1, 0, std::nullopt, true, nullptr, std::nullopt);
      // The map goes from the photo's key, not its plain path, to the path of its sidecar.
      deferred[pm::path::key(photo)] = xmp;
    }
    model->setImages(std::move(images));
    return deferred;
  }
  size_t factsRecounts() const { return static_cast<size_t>(filterCounts->load()); }
  int imagesWithFacts() const {
    int n = 0;
    for (const ImageFile& f : model->images()) n += f.sidecarFacts ? 1 : 0;
    return n;
  }
};

TEST_F(ModelFacts, NineThousandDeferredReadsComeInThreeChunksAndRecountOnce) {
  const std::string dir = pm::test::makeTempDir("chunks");
  // The 9000 reads fall into chunks of 4000, 4000 and 1000.
  auto deferred = deferredPhotos(dir, 9000);
  auto calls = countingReader();
  // Setting the images may already have sent notifications, which must not count towards the three
  // expected below.
  masks.clear();
  FolderManagerTestAccess::resolveSidecarFacts(*model, std::move(deferred), dir, ScanSidecars{});
  // Waits for the background reads without running the main queue, so the finished chunks stay
  // pending and can be counted before any of them is applied.
  model->waitForQueues();
  EXPECT_EQ(main.pending(), 3u) << "one hand-over per chunk";
  EXPECT_EQ(calls->load(), 9000);
  EXPECT_EQ(factsRecounts(), 0u);
  main.drain();
  EXPECT_EQ(imagesWithFacts(), 9000);
  EXPECT_EQ(model->images()[0].sidecarFacts->rating, 3);
  // Bit 2 marks a change of the images.
  EXPECT_EQ(std::count_if(masks.begin(), masks.end(), [](unsigned m) { return (m & 2u) != 0; }), 3)
      << "each chunk updates the images once";
  EXPECT_EQ(factsRecounts(), 1u) << "the filter facts are recomputed after the last chunk only";
}

TEST_F(ModelFacts, OpeningAnotherFolderDuringChunkTwoDropsItAndSkipsChunkThree) {
  const std::string dir = pm::test::makeTempDir("chunks-left");
  auto deferred = deferredPhotos(dir, 9000);
  FolderManager* m = model.get();
  // Two signals keep the threads in step: reached tells the test that the second chunk has begun,
  // and go holds the reader until the first chunk has been applied.
  std::promise<void> reached, go;
  std::shared_future<void> goSignal = go.get_future().share();
  auto calls = countingReader([m, &reached, goSignal](int n) {
    // A chunk takes 4000 reads, so call 4001 is the first one of the second chunk.
    if (n != 4001) return;
    reached.set_value(); // chunk 1 has been handed over
    goSignal.wait();
    // The generation changes while the second chunk is still being read, so its result belongs to
    // a folder that is no longer open when it arrives.
    FolderManagerTestAccess::bumpFolderGeneration(*m); // another folder opened
  });
  FolderManagerTestAccess::resolveSidecarFacts(*model, std::move(deferred), dir, ScanSidecars{});
  reached.get_future().wait();
  main.drain(); // chunk 1 applies while the folder is still open
  // Released only after the drain above; otherwise the generation could change before the first
  // chunk is applied, and that one would be dropped too.
  go.set_value();
  model->waitForQueues();
  main.drain();
  EXPECT_EQ(imagesWithFacts(), 4000) << "only the first chunk was applied";
  EXPECT_GT(calls->load(), 4000);
  // A range and not an exact number, because the reader may either finish the second chunk or stop
  // within it.
  EXPECT_LE(calls->load(), 8000) << "the third chunk was never read";
  // The recount belongs to the last chunk, which does not arrive here.
  EXPECT_EQ(factsRecounts(), 0u);
}

TEST_F(ModelFacts, SidecarsChangedThriceWithinAFractionOfASecondReadsOnce) {
  const std::string dir = makePhotoFolder("refresh", 1);
  const std::string photo = dir + "/IMG_0001.jpg";
  writeSidecar(photo, 2);
  model->navigateTo(dir);
  settle();
  SidecarFactsCache::shared().clear(); // every read below is a miss, so the reader counts it
  auto calls = countingReader();
  // The requests come at 0, 0.1 and 0.3 s. The wait runs from the first and later ones do not
  // extend it: nothing is read at 0.49 s, and one read happens at 0.5 s.
  model->sidecarsChanged({photo});
  clock.advance(0.1);
  model->sidecarsChanged({photo});
  clock.advance(0.2);
  model->sidecarsChanged({photo});
  clock.advance(0.19);
  drainAll();
  EXPECT_EQ(calls->load(), 0);
  clock.advance(0.01); // 0.5 s after the first request
  drainAll();
  EXPECT_EQ(calls->load(), 1);
  // The file says 2 and the counting reader answers 3, so this value proves that the new read
  // reached the image.
  EXPECT_EQ(imageOf(*model, photo)->sidecarFacts->rating, 3);
  // Another second shows that the later requests left no second read waiting.
  clock.advance(1);
  drainAll();
  EXPECT_EQ(calls->load(), 1);
}

TEST_F(ModelFacts, ADeletedSidecarClearsTheOverlay) {
  const std::string dir = makePhotoFolder("deleted", 1);
  const std::string photo = dir + "/IMG_0001.jpg";
  writeSidecar(photo, 4);
  model->navigateTo(dir);
  settle();
  // Checked beforehand, because the expectations at the end would also hold for a photo whose
  // sidecar had not been noticed at all.
  ASSERT_TRUE(imageOf(*model, photo)->hasSidecar);
  ASSERT_TRUE(imageOf(*model, photo)->sidecarFacts);
  EXPECT_EQ(imageOf(*model, photo)->rating(), 4);
  ASSERT_EQ(std::remove((dir + "/IMG_0001.xmp").c_str()), 0);
  // The notice names the photo and does not say what happened; that the sidecar is gone has to be
  // found out by the refresh, half a second later.
  model->sidecarsChanged({photo});
  clock.advance(0.5);
  drainAll();
  EXPECT_FALSE(imageOf(*model, photo)->sidecarFacts);
  EXPECT_FALSE(imageOf(*model, photo)->hasSidecar);
}

TEST_F(ModelFacts, AScanWithEverySidecarCachedLogsNoReads) {
  const std::string dir = makePhotoFolder("cached", 2);
  writeSidecar(dir + "/IMG_0001.jpg", 1);
  writeSidecar(dir + "/IMG_0002.jpg", 5);
  model->navigateTo(dir);
  settle();
  // The first scan put both sidecars into the shared cache, so this one must answer from there,
  // with two from the index and none read.
  model->scanCurrentDirectory(false);
  settle();
  EXPECT_EQ(logTail.count("FACTS " + pm::path::lastComponent(dir) +
                          ": 2 con sidecar - 2 dall'indice, 0 letti in 0 ms"),
            1u);
}

// --- metadata fill

std::vector<BrowserItem> photoItems(const std::string& dir, int n) {
  std::vector<BrowserItem> items;
  items.reserve(n);
  char name[32];
  // These paths name files that are not created, so a large folder costs no disk space.
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "/N%05d.jpg", i);
    items.emplace_back(ImageFile(dir + name, 1, 0, std::nullopt, false, nullptr, std::nullopt));
  }
  return items;
}

using ModelFill = ModelFacts;

TEST_F(ModelFill, AVeryLargeFolderFillsOnlyItsFirstPhotos) {
  // No photo exists: every read finds nothing, so the final batch is empty.
  const std::string dir = pm::test::makeTempDir("fill");
  // The two counts sit on either side of the limit: 5000 photos are all read, while with 5001 only
  // the first 600 are.
  for (const auto& [count, read] : std::vector<std::pair<int, int>>{{5001, 600}, {5000, 5000}}) {
    SCOPED_TRACE(count);
    pm::model::testing::LogTail tail;
    const int countsBefore = filterCounts->load();
    FolderManagerTestAccess::fillXMPMetadata(*model, photoItems(dir, count), dir);
    drainAll();
    // The time is 0 ms because the fake clock stands still while the files are read.
    EXPECT_EQ(tail.count("XMP " + pm::path::lastComponent(dir) + ": " + std::to_string(read) +
                         " file letti in sottofondo in 0 ms (0 con metadati)"),
              1u);
    // The counter runs on across both rounds, so the difference is checked and not the total.
    EXPECT_EQ(filterCounts->load() - countsBefore, 1) << "facts recomputed after an empty batch";
    EXPECT_TRUE(model->filtering()) << "the filter pass is asked for";
    // Lets the requested filter pass finish, so that it does not run into the next round.
    settle();
  }
}

TEST_F(ModelFill, ASecondFillStopsTheFirstAndDropsItsLateBatches) {
  const std::string dir = makePhotoFolder("refill", 3);
  for (const char* name : {"/IMG_0001.jpg", "/IMG_0002.jpg", "/IMG_0003.jpg"}) writeSidecar(dir + name, 2);
  std::vector<BrowserItem> items;
  for (const char* name : {"/IMG_0001.jpg", "/IMG_0002.jpg", "/IMG_0003.jpg"})
    items.emplace_back(ImageFile(dir + name, 1, 0, std::nullopt, true, nullptr, std::nullopt));
  // The images and the items are two lists of the same photos, and a fill has to find both in
  // place.
  model->setImages(pm::model::imagesOf(items));
  model->setItems(items);
  const std::string name = pm::path::lastComponent(dir);

  // A first fill whose batch is posted but not yet applied when the second starts.
  FolderManagerTestAccess::fillXMPMetadata(*model, items, dir);
  // The background work is done but the main queue has not run, which leaves the first fill's
  // batch posted and not applied.
  model->waitForQueues();
  ASSERT_EQ(main.pending(), 1u);
  FolderManagerTestAccess::fillXMPMetadata(*model, items, dir);
  drainAll();
  EXPECT_EQ(logTail.count("XMP " + name + ": "), 1u) << "the first fill's batch was dropped";

  // A fill that has not started when a newer one is asked for reads nothing.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  FolderManagerTestAccess::postToFillQueue(*model, [open] { open.wait(); });
  pm::model::testing::LogTail tail;
  FolderManagerTestAccess::fillXMPMetadata(*model, items, dir);
  // This fill has one photo where the one before has three, so the number in the log line tells
  // which of them ran.
  FolderManagerTestAccess::fillXMPMetadata(*model, {items[0]}, dir);
  gate->set_value();
  drainAll();
  ASSERT_EQ(tail.count("XMP " + name + ": "), 1u);
  EXPECT_EQ(tail.count("XMP " + name + ": 1 file letti in sottofondo in 0 ms (1 con metadati)"), 1u);
  // The rating 2 comes from the sidecar on disk, since the items were made without metadata.
  ASSERT_TRUE(model->images()[0].xmp);
  EXPECT_EQ(model->images()[0].xmp->basic->rating, 2);
}

// A fill changes the items in place: the filter pass after it lists the photos with their
// metadata (not a copy of the items from before), while the image keys the orientation answer
// reads stay the same set until the images themselves are replaced.
TEST_F(ModelFill, AFilledBatchReachesThePassAndKeepsTheImageKeys) {
  const std::string dir = makePhotoFolder("fill-pass", 3);
  writeSidecar(dir + "/IMG_0002.jpg", 4);
  std::vector<BrowserItem> items;
  // The names are std::string and not const char*, so that the comparison below compares the text
  // and not the addresses. Only the second photo is marked as having a sidecar, matching the one
  // written above.
  for (const std::string name : {"/IMG_0001.jpg", "/IMG_0002.jpg", "/IMG_0003.jpg"})
    items.emplace_back(
        ImageFile(dir + name, 1, 0, std::nullopt, name == "/IMG_0002.jpg", nullptr, std::nullopt));
  model->setImages(pm::model::imagesOf(items));
  model->setItems(items);
  // The first pass publishes a displayed list without metadata, so the rating seen later must have
  // come in with the fill.
  model->applyFiltersAsync();
  settle();
  ASSERT_EQ(model->displayedItems().size(), 3u);
  EXPECT_FALSE(model->displayedItems()[1].image().xmp);
  const auto keys = model->imageKeys();
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (pm::model::FolderManager::KeySet{pm::path::key(dir + "/IMG_0001.jpg"),
                                                     pm::path::key(dir + "/IMG_0002.jpg"),
                                                     pm::path::key(dir + "/IMG_0003.jpg")}));

  // The items handed over carry no metadata themselves, so the rating 4 expected below can only
  // come from reading the sidecar.
  FolderManagerTestAccess::fillXMPMetadata(*model, items, dir);
  settle();
  const ImageFile& shown = model->displayedItems()[1].image();
  ASSERT_TRUE(shown.xmp && shown.xmp->basic);
  EXPECT_EQ(shown.xmp->basic->rating, 4);
  // The same photo is looked up in the items and in the images as well as in the displayed list,
  // because a fill has to reach all three.
  ASSERT_TRUE(model->items()[1].image().xmp);
  ASSERT_TRUE(model->images()[1].xmp);
  EXPECT_EQ(model->imageKeys(), keys) << "only the metadata changed";

  // Replacing the images must bring new keys: three before, one now.
  model->setImages({items[0].image()});
  EXPECT_EQ(*model->imageKeys(), pm::model::FolderManager::KeySet{pm::path::key(dir + "/IMG_0001.jpg")});
}

// --- own edits

using ModelOwnEdits = ModelFacts;

// Takes the sidecar's time and size as they are on disk now, so it has to be called after the
// write it belongs to. A stamp from before that write would make the program's own change look
// like someone else's. Gives no value when the file's stamp cannot be read.
std::optional<pm::model::SidecarWriteInfo> infoOf(const std::string& sidecar) {
  const std::optional<pm::path::TimeAndSize> stamp = pm::path::timeAndSize(sidecar);
  if (!stamp) return std::nullopt;
  return pm::model::SidecarWriteInfo{sidecar, *stamp};
}

TEST_F(ModelOwnEdits, ABurstOfNotesIsFlushedOnceAndReadBackOnce) {
  const std::string dir = makePhotoFolder("burst", 2);
  const std::string photo = dir + "/IMG_0001.jpg";
  const std::string second = dir + "/IMG_0002.jpg";
  const std::string xmp = dir + "/IMG_0001.xmp";
  writeSidecar(photo, 1);
  model->navigateTo(dir);
  settle();
  // The program's write, then its notes.
  exiftool({"-overwrite_original_in_place", "-XMP-xmp:Rating=5", "-XMP-xmp:Label=Red", xmp});
  SidecarFactsCache::shared().clear();
  auto calls = countingReader();
  // The first note comes at 0 and the second at 0.02 s, and the flush is due 50 ms after the
  // first: at 0.049 s the old rating still shows, at 0.05 s both changes do.
  model->noteRatingChanged(photo, 5, infoOf(xmp));
  clock.advance(0.02);
  model->noteColorLabelChanged(photo, std::string("Red"), infoOf(xmp));
  clock.advance(0.029);
  drainAll();
  EXPECT_EQ(imageOf(*model, photo)->rating(), 1) << "not flushed before 50 ms";
  clock.advance(0.001);
  drainAll();
  EXPECT_EQ(imageOf(*model, photo)->rating(), 5);
  EXPECT_EQ(imageOf(*model, photo)->colorLabel(), "Red");
  EXPECT_EQ(model->ownXMPEdits().size(), 1u) << "both notes went into one edit";

  // A note 0.1 s after the flush waits for the flush spacing: 0.4 s more.
  clock.advance(0.1);
  // Counted from the first note, the flush ran at 0.05 s and this note comes at 0.15 s. The next
  // flush is due at 0.55 s, so the step below stops at 0.549 s. The rating 300 is too large for
  // the overlay, and the missing write info must not keep the note from being applied.
  model->noteRatingChanged(second, 300, std::nullopt);
  clock.advance(0.399);
  drainAll();
  EXPECT_EQ(calls->load(), 0);
  EXPECT_FALSE(imageOf(*model, second)->sidecarFacts);
  clock.advance(0.001);
  drainAll();
  EXPECT_EQ(calls->load(), 1) << "one facts read half a second after the first flush";
  const ImageFile* shown = imageOf(*model, second);
  ASSERT_TRUE(shown->sidecarFacts);
  EXPECT_EQ(shown->sidecarFacts->rating, 127) << "the overlay clamps";
  // The photo counts as having a sidecar because of the note alone; none was written for it on
  // disk.
  EXPECT_TRUE(shown->hasSidecar);
  ASSERT_TRUE(shown->xmp && shown->xmp->basic);
  EXPECT_EQ(shown->xmp->basic->rating, 300) << "the metadata keeps the value";
}

TEST_F(ModelOwnEdits, AnotherProgramsRewriteEndsTheEditAtTheNextScan) {
  const std::string dir = makePhotoFolder("rewrite", 1);
  const std::string photo = dir + "/IMG_0001.jpg";
  const std::string xmp = dir + "/IMG_0001.xmp";
  writeSidecar(photo, 1);
  model->navigateTo(dir);
  settle();
  // The note says 4 while the file still holds 1, so a 4 after the rescan can only come from the
  // remembered edit.
  model->noteRatingChanged(photo, 4, infoOf(xmp)); // the stamp of the file as it is now
  clock.advance(0.05);
  drainAll();
  model->scanCurrentDirectory(false);
  settle();
  // Must hold before the rewrite, or the empty list expected at the end would prove nothing.
  ASSERT_EQ(model->ownXMPEdits().size(), 1u) << "an unchanged sidecar keeps the edit";
  EXPECT_EQ(imageOf(*model, photo)->rating(), 4);

  // The added creator tool makes the file longer. The stamp therefore differs in size even if the
  // two writes fall within the same time step; changing one digit of the rating might not show.
  exiftool({"-overwrite_original_in_place", "-XMP-xmp:Rating=2", "-XMP-xmp:CreatorTool=someone else", xmp});
  model->scanCurrentDirectory(false);
  settle();
  EXPECT_TRUE(model->ownXMPEdits().empty());
  ASSERT_TRUE(imageOf(*model, photo)->xmp);
  EXPECT_EQ(imageOf(*model, photo)->xmp->basic->rating, 2) << "re-read from disk";
  EXPECT_EQ(imageOf(*model, photo)->rating(), 2);
}

// The lists of a rescan are made before the edits are laid over them: every list the model
// publishes, and the filter counts, must still show the edit.
TEST_F(ModelOwnEdits, AnEditLaidOverARescanReachesEveryPublishedList) {
  const std::string dir = makePhotoFolder("laid", 2);
  const std::string photo = dir + "/IMG_0002.jpg";
  const std::string xmp = dir + "/IMG_0002.xmp";
  writeSidecar(photo, 1);
  model->navigateTo(dir);
  settle();
  // The sidecar on disk keeps rating 1, so a published list that misses the edit shows 1 instead
  // of 4.
  model->noteRatingChanged(photo, 4, infoOf(xmp));
  clock.advance(0.05);
  drainAll();
  model->scanCurrentDirectory(false);
  drainAll(); // the publish, before the filter pass replaces the displayed list

  // A photo missing from the list gives no value, so the check below fails for that as well as for
  // a wrong rating.
  const auto ratingIn = [&](const std::vector<BrowserItem>& list) -> std::optional<int> {
    for (const BrowserItem& item : list)
      if (item.isImage() && item.path() == photo) return item.image().rating();
    return std::nullopt;
  };
  std::vector<BrowserItem> imageItems;
  // The images are wrapped as items so that one lookup serves the three lists.
  for (const ImageFile& f : model->images()) imageItems.emplace_back(f);
  const struct {
    const char* list;
    std::optional<int> rating;
  } cases[] = {
      {"items", ratingIn(model->items())},
      {"images", ratingIn(imageItems)},
      {"displayed", ratingIn(model->displayedItems())},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rating, std::optional<int>(4)) << c.list;
  // The counts are made by the filter pass, which has to finish before the rows are read.
  settle();
  const auto& rows = model->filterState().rating;
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) {
    return r.rating == 4 && r.count == 1;
  })) << "the counts ran over the listing with the edit";
}

TEST_F(ModelOwnEdits, ANoteInAnotherFolderForgetsTheFirstFoldersEdits) {
  const std::string a = makePhotoFolder("edits-a", 1);
  const std::string b = makePhotoFolder("edits-b", 1);
  model->navigateTo(a);
  settle();
  // The model moves to the other folder with no flush awaited, so this edit may still be pending
  // when the next note arrives.
  model->noteRatingChanged(a + "/IMG_0001.jpg", 3, std::nullopt);
  model->navigateTo(b);
  settle();
  model->noteRatingChanged(b + "/IMG_0001.jpg", 2, std::nullopt);
  ASSERT_EQ(model->ownXMPEdits().size(), 1u);
  // Both photos are called IMG_0001.jpg, so the key must tell them apart by folder.
  EXPECT_TRUE(model->ownXMPEdits().count(pm::path::key(b + "/IMG_0001.jpg")));
  // Flushes at once, without moving the clock by the usual 50 ms.
  model->flushPendingOwnXMPEdits();
  EXPECT_EQ(imageOf(*model, b + "/IMG_0001.jpg")->rating(), 2);
  model->flushPendingOwnXMPEdits(); // nothing pending: nothing happens
}

// --- monitoring

struct FakeStatusCache : pm::model::FileStatusCache {
  // What classifyChanges returns until a test sets something else. With 0 the folder counts as
  // unchanged; with 2 modified sidecars are read again, and a change to a photo leads to a rescan.
  int answer = 0;
  // One element for each decision, in order. An element without a value means that the model gave
  // no list of entries, as happens after an overflow.
  std::vector<std::optional<std::vector<pm::model::ChangedEntry>>> classified;
  std::atomic<int> factsCalls{0};
  pm::model::FolderFacts facts;
  std::optional<int64_t> stamp;
  std::optional<int64_t> folderStamp(const std::string&) override { return stamp; }
  pm::model::FolderFacts folderFacts(const std::string&) override {
    ++factsCalls;
    return facts;
  }
  // Leaves each folder change unexplained, so the model gets no reason from here to skip its own
  // check.
  bool explainsFolderChange(const std::string&, int64_t, int64_t) override { return false; }
  int classifyChanges(const pm::model::ScanStamp&,
                      const std::optional<std::vector<pm::model::ChangedEntry>>& changes) override {
    classified.push_back(changes);
    return answer;
  }
};

class ModelWatch : public pm::model::testing::ModelFixture {
protected:
  // The model is given pointers to the fixture's own fakes, so a test can fire events and read the
  // decisions on the same objects the model uses.
  void configure(FolderManager::Dependencies& deps) override {
    deps.directoryWatcher = &watcher;
    deps.fileStatusCache = &cache;
  }
  void openFolder(const std::string& name) {
    dir = makePhotoFolder(name, 2);
    model->navigateTo(dir);
    settle();
    // Events are fired with this token, so without a running watch the tests that expect no
    // decision would pass for the wrong reason.
    ASSERT_NE(model->watchToken(), 0u);
  }
  // Delivers one event through the main queue but leaves the clock alone, so the spacing of a
  // burst stays in the hands of the test.
  void event(const std::string& name = "IMG_0001.jpg") {
    watcher.fireEntries(model->watchToken(), {name});
    main.drain();
  }
  // The model asks the cache once for each decision, so the recorded calls are the count.
  size_t decisions() const { return cache.classified.size(); }

  FakeDirectoryWatcher watcher;
  FakeStatusCache cache;
  std::string dir;
};

TEST_F(ModelWatch, TenEventsGiveOneDecisionHalfASecondAfterTheLast) {
  openFolder("burst-ten");
  EXPECT_FALSE(watcher.watches.begin()->second.options.recursive);
  // The events come at 0 to 0.9 s and the loop ends at 1.0 s. The steps after it reach 1.39 s,
  // still too early, and then 1.4 s, which is 0.5 s after the last event.
  for (int i = 0; i < 10; ++i) {
    event();
    clock.advance(0.1);
  }
  clock.advance(0.39); // 0.49 s after the last event
  drainAll();
  EXPECT_EQ(decisions(), 0u);
  clock.advance(0.01);
  drainAll();
  ASSERT_EQ(decisions(), 1u);
  ASSERT_TRUE(cache.classified[0]);
  // The ten entries carry the same name and are passed on without merging.
  EXPECT_EQ(cache.classified[0]->size(), 10u);
  EXPECT_EQ(
      logTail.count("watcher: " + pm::path::lastComponent(dir) + " invariata dall'ultima scansione - niente"),
      1u);
}

TEST_F(ModelWatch, ALongBurstIsDecidedTwoSecondsIn) {
  openFolder("burst-long");
  std::vector<size_t> seen;
  // The gap of 0.3 s is shorter than the quiet half second, so the usual wait would not end during
  // the burst. seen[i] is taken right after the event at 0.3 * i seconds, before the clock moves
  // on, so it shows what that event itself caused.
  for (int i = 0; i <= 16; ++i) { // events at 0, 0.3, ..., 4.8 s
    event();
    seen.push_back(decisions());
    clock.advance(0.3);
    drainAll();
  }
  EXPECT_EQ(seen[6], 0u) << "1.8 s into the burst";
  EXPECT_EQ(seen[7], 1u) << "the event at 2.1 s decides at once";
  EXPECT_EQ(seen[14], 1u) << "4.2 s: the second burst began at 2.4 s";
  EXPECT_EQ(seen[15], 2u) << "4.5 s: 2.1 s into the second burst";
}

TEST_F(ModelWatch, EventsOfAnEarlierWatchAreIgnored) {
  openFolder("old-a");
  const uint64_t first = model->watchToken();
  const std::string b = makePhotoFolder("old-b", 1);
  model->navigateTo(b);
  settle();
  ASSERT_NE(model->watchToken(), first);
  // The fake keeps ended watches in its table, so the old one can be checked and fired on purpose.
  EXPECT_FALSE(watcher.watches[first].live);
  watcher.fireEntries(first, {"IMG_0001.jpg"});
  main.drain();
  // Twice the quiet time, so a decision caused by the stale event would have been taken by now.
  clock.advance(1);
  drainAll();
  EXPECT_EQ(decisions(), 0u);
}

TEST_F(ModelWatch, TooManyPendingEntriesSwitchToTheFolderStamp) {
  openFolder("overflow");
  // More names than the model is willing to collect; that they are all the same does not lower the
  // count.
  std::vector<std::string> names(4097, "IMG_0001.jpg");
  watcher.fireEntries(model->watchToken(), names);
  main.drain();
  event(); // later entries are not collected any more
  clock.advance(0.5);
  drainAll();
  ASSERT_EQ(decisions(), 1u);
  // No list at all instead of a shortened one, because a partial list could hide a change.
  EXPECT_FALSE(cache.classified[0].has_value());
}

TEST_F(ModelWatch, AFailedWatchIsLoggedAndAnEndedWatchCountsAsOverflow) {
  // Makes the next watch fail and no later one: the folder opened below gets its token as usual.
  watcher.failNext = "No such device";
  dir = makePhotoFolder("unwatched", 1);
  model->navigateTo(dir);
  settle();
  EXPECT_EQ(model->watchToken(), 0u);
  EXPECT_EQ(logTail.count("watcher: " + dir + " non si puo' sorvegliare (No such device)"), 1u);

  const std::string other = makePhotoFolder("ended", 1);
  model->navigateTo(other);
  settle();
  const uint64_t token = model->watchToken();
  pm::platform::DirectoryChange end;
  // An error event ends the watch: the token drops to 0, and what happened since is unknown.
  end.kind = pm::platform::DirectoryChange::Kind::Error;
  end.error = "the folder was removed";
  watcher.fire(token, end);
  main.drain();
  EXPECT_EQ(model->watchToken(), 0u);
  EXPECT_EQ(
      logTail.count("watcher: la sorveglianza della cartella aperta e' finita (the folder was removed)"), 1u);
  // The decision still follows after the usual half second, although no watch is left to report
  // more.
  clock.advance(0.5);
  drainAll();
  ASSERT_EQ(decisions(), 1u);
  EXPECT_FALSE(cache.classified[0].has_value());
}

TEST_F(ModelWatch, ModifiedSidecarsAreReReadWithoutARescan) {
  openFolder("sidecar-edit");
  writeSidecar(dir + "/IMG_0001.jpg", 1);
  // The sidecar is written after the folder was opened, so this scan makes it known before the
  // edit under test. The count of listings is taken afterwards.
  model->scanCurrentDirectory(false);
  settle();
  const int before = listed();
  exiftool({"-overwrite_original_in_place", "-XMP-xmp:Rating=4", dir + "/IMG_0001.xmp"});
  cache.answer = 2;
  watcher.fireEntries(model->watchToken(), {"IMG_0001.xmp"}, pm::platform::DirectoryChange::Action::Modified);
  main.drain();
  // Two waits follow each other: half a second until the events are decided, then another half
  // until the facts are read again. A single step of one second would not drain the queues in
  // between.
  clock.advance(0.5);
  drainAll();
  clock.advance(0.5); // the facts refresh
  drainAll();
  EXPECT_EQ(listed(), before) << "no rescan";
  const ImageFile* image = imageOf(*model, dir + "/IMG_0001.jpg");
  ASSERT_TRUE(image->xmp);
  EXPECT_EQ(image->xmp->basic->rating, 4);
  EXPECT_EQ(image->sidecarFacts->rating, 4);

  cache.answer = 2; // a photo modified in place is not a sidecar: rescan
  // The answer is the same as before, so the name of the changed file alone must turn this into a
  // rescan.
  event();
  clock.advance(0.5);
  drainAll();
  EXPECT_EQ(listed(), before + 1);
}

TEST_F(ModelWatch, DeferredRescansKeepTheirSpacing) {
  openFolder("deferred");
  const double scanStart = FolderManagerTestAccess::lastScanStartedAt(*model);
  struct Case {
    double firstAt;              // first request, seconds after the scan started
    std::vector<double> laterAt; // further requests
    double expectedAt;           // the rescan
  };
  // The due time is the latest request plus 2 s, but not before 10 s from the last scan's start
  // and not later than 10 s after the first request. In the third case 0.5 + 2 = 2.5 is raised to
  // 10; in the fourth 29 + 2 = 31 is cut to 20 + 10 = 30.
  const std::vector<Case> cases = {
      {12, {}, 14},                             // 2 s after the request
      {12, {13, 13.5}, 15.5},                   // 2 s after the latest
      {0.5, {}, 10},                            // never within 10 s of the last scan's start
      {20, {21.5, 23, 24.5, 26, 27.5, 29}, 30}, // at most 10 s after the first
  };
  double origin = scanStart;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstAt);
    const double now = clock.monotonicSeconds();
    // The case times count from the last scan's start, so each step is worked out from the clock's
    // present reading.
    clock.advance(origin + c.firstAt - now);
    FolderManagerTestAccess::scheduleOwnWriteRescan(*model);
    for (double at : c.laterAt) {
      clock.advance(origin + at - clock.monotonicSeconds());
      drainAll();
      FolderManagerTestAccess::scheduleOwnWriteRescan(*model);
    }
    const int before = listed();
    // Stops a millisecond before the due time to show that nothing runs early; the next step then
    // reaches it.
    clock.advance(origin + c.expectedAt - 0.001 - clock.monotonicSeconds());
    drainAll();
    EXPECT_EQ(listed(), before);
    clock.advance(0.001);
    drainAll();
    EXPECT_EQ(listed(), before + 1);
    // The rescan just made starts a new spacing, so the next case counts from it.
    origin = FolderManagerTestAccess::lastScanStartedAt(*model);
  }
}

TEST_F(ModelWatch, ReturningTwiceWithinASecondRechecksOnce) {
  openFolder("return");
  cache.facts.valid = true;
  // Agrees with the two photos in the folder.
  cache.facts.entryCount = 2;
  const int before = listed();
  model->returnedToApp();
  drainAll();
  // A second return exactly one second after the first still falls within the pause, so the facts
  // are not read again.
  clock.advance(1);
  model->returnedToApp();
  drainAll();
  EXPECT_EQ(cache.factsCalls.load(), 1);
  EXPECT_EQ(listed(), before + 1) << "the first recheck always rescans";
  clock.advance(10);
  drainAll();
  // Far enough from the first return to be checked: the facts are read a second time, but being
  // equal to those of the last recheck they cause no rescan.
  model->returnedToApp();
  drainAll();
  EXPECT_EQ(cache.factsCalls.load(), 2);
  EXPECT_EQ(listed(), before + 1) << "nothing changed since the last recheck";
  // One entry more than at the last recheck is the difference that must cause the rescan. Two
  // seconds are enough to get past the pause.
  cache.facts.entryCount = 3;
  clock.advance(2);
  model->returnedToApp();
  settle();
  EXPECT_EQ(listed(), before + 2);
}

} // namespace
