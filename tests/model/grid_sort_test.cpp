// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/grid_sort.h"
#include "model/prefs_store.h"
#include "tests/model/grid_sort_test_support.h"
#include "tests/model/model_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>

namespace {

using pm::model::BrowserItem;
using pm::model::GridSortOrder;
using pm::model::ImageEXIFMetadata;
using pm::model::ImageEXIFMetadataCache;
using pm::model::ImageFile;

// One item of a sort case: "+name" is a folder entry.
struct ItemSpec {
  std::string name;
  std::optional<int64_t> size;
  std::optional<int> rating;
  std::optional<std::string> label;
  std::optional<double> capture;
};

std::vector<BrowserItem> makeItems(const std::vector<ItemSpec>& specs) {
  std::vector<BrowserItem> items;
  for (const ItemSpec& s : specs) {
    if (s.name[0] == '+') {
      items.emplace_back("/nonexistent-sort-root/" + s.name.substr(1));
      continue;
    }
    ImageFile photo("/nonexistent-sort-root/" + s.name, 1, 0, s.size, false, nullptr, std::nullopt);
    if (s.rating || s.label) {
      pm::model::SidecarFacts facts;
      facts.present = true;
      facts.rating = static_cast<int8_t>(s.rating.value_or(0));
      facts.label = s.label;
      photo.sidecarFacts = facts;
    }
    items.emplace_back(std::move(photo));
  }
  return items;
}

std::vector<std::string> namesOf(const std::vector<BrowserItem>& items) {
  std::vector<std::string> out;
  for (const BrowserItem& item : items) out.push_back(item.fileName());
  return out;
}

// A cache whose records carry the capture dates of the specs (and their sizes).
std::unique_ptr<ImageEXIFMetadataCache> cacheFor(const std::vector<ItemSpec>& specs) {
  auto records = std::make_shared<std::map<std::string, ImageEXIFMetadata>>();
  for (const ItemSpec& s : specs) {
    if (!s.capture) continue;
    ImageEXIFMetadata m;
    m.width = 10;
    m.height = 10;
    m.captureDate = s.capture;
    m.fileSize = s.size.value_or(0);
    (*records)["/nonexistent-sort-root/" + s.name] = m;
  }
  auto cache = std::make_unique<ImageEXIFMetadataCache>(
      [records](const std::string& path) -> std::optional<ImageEXIFMetadata> {
        const auto it = records->find(path);
        if (it == records->end()) return std::nullopt;
        return it->second;
      });
  for (const auto& [path, record] : *records) cache->getOrLoad(path);
  return cache;
}

TEST(SortItems, OrdersTable) {
  struct Case {
    const char* what;
    GridSortOrder order;
    std::vector<ItemSpec> items;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"empty", {0, true, true}, {}, {}},
      {"single", {3, false, false}, {{"a.jpg"}}, {"a.jpg"}},
      {"natural names, case ignored",
       {0, true, true},
       {{"IMG_10.jpg"}, {"img_3.jpg"}, {"IMG_2.jpg"}},
       {"IMG_2.jpg", "img_3.jpg", "IMG_10.jpg"}},
      {"names descending, folders still first",
       {0, false, true},
       {{"b.jpg"}, {"+A"}, {"+C"}, {"a.jpg"}},
       {"C", "A", "b.jpg", "a.jpg"}},
      {"capture date descending: undated last in name order",
       {1, false, true},
       {{"d.jpg"}, {"a.jpg", 1, {}, {}, 100}, {"b.jpg"}, {"c.jpg", 1, {}, {}, 300}},
       {"c.jpg", "a.jpg", "b.jpg", "d.jpg"}},
      {"capture date ascending: undated still last",
       {1, true, true},
       {{"d.jpg"}, {"c.jpg", 1, {}, {}, 300}, {"b.jpg"}, {"a.jpg", 1, {}, {}, 100}},
       {"a.jpg", "c.jpg", "b.jpg", "d.jpg"}},
      {"file size ascending, folders mixed in: folders after sized photos",
       {3, true, false},
       {{"+F"}, {"x.jpg", 10}, {"y.jpg", 5}},
       {"y.jpg", "x.jpg", "F"}},
      {"file size descending, folders mixed in: folders still after",
       {3, false, false},
       {{"+F"}, {"y.jpg", 5}, {"x.jpg", 10}},
       {"x.jpg", "y.jpg", "F"}},
      {"rating: folders count as 0",
       {4, false, false},
       {{"r0.jpg", {}, 0}, {"+F"}, {"r3.jpg", {}, 3}},
       {"r3.jpg", "F", "r0.jpg"}},
      {"rating ties by name ascending even when descending",
       {4, false, true},
       {{"b.jpg", {}, 3}, {"c.jpg", {}, 5}, {"a.jpg", {}, 3}},
       {"c.jpg", "a.jpg", "b.jpg"}},
      {"equal key and name keep input order", {0, true, true}, {{"a.jpg"}, {"A.jpg"}}, {"a.jpg", "A.jpg"}},
      {"equal key and name keep input order (reversed input)",
       {0, false, true},
       {{"A.jpg"}, {"a.jpg"}},
       {"A.jpg", "a.jpg"}},
      {"label order; Red and red equal",
       {5, true, true},
       {{"x.jpg", {}, {}, "orange"},
        {"y.jpg", {}, {}, "purple"},
        {"z.jpg"},
        {"w.jpg", {}, {}, "Red"},
        {"v.jpg", {}, {}, "red"},
        {"u.jpg", {}, {}, "Violet"},
        {"t.jpg", {}, {}, "blue"},
        {"g.jpg", {}, {}, "green"},
        {"h.jpg", {}, {}, "yellow"},
        {"e.jpg", {}, {}, ""}},
       {"e.jpg", "z.jpg", "v.jpg", "w.jpg", "h.jpg", "g.jpg", "t.jpg", "u.jpg", "y.jpg", "x.jpg"}},
      {"kind ascending",
       {6, true, true},
       {{"b.png"}, {"a.tif"}, {"c.jpg"}, {"+F"}},
       {"F", "c.jpg", "b.png", "a.tif"}},
  };
  for (const Case& c : cases) {
    const auto cache = cacheFor(c.items);
    EXPECT_EQ(namesOf(pm::model::sortItems(makeItems(c.items), c.order, cache.get())), c.expected) << c.what;
  }
}

// The keyed sort against a plain sort with the comparator, over records that tie often: names
// that differ only in case, accents or leading zeros, few dates, sizes, ratings, labels and
// kinds, missing values, folders, and list positions that are not the records' order.
TEST(SortRecords, SameOrderAsTheComparatorOverRandomRecords) {
  std::mt19937 random(20261228);
  const auto pick = [&random](const auto& options) { return options[random() % std::size(options)]; };
  const std::string stems[] = {"IMG_", "img_", "Img-", "DSC", "été ", "Ete ", "ÉTÉ ", "photo", "Photo", "",
                               "z",    "Z",    "ß",    "ss",  "_",    "-",    "a b",  "ab",    "日本",  "Ω"};
  const std::string numbers[] = {"", "1", "01", "001", "2", "10", "9", "100", "0", "12345678901234567890"};
  const std::string tails[] = {".jpg", ".JPG", ".png", "", ".jpeg", " (1).jpg", "a.jpg"};
  const std::optional<std::string> labels[] = {std::nullopt, "Red",   "red", "Blue", "Purple",
                                               "violet",     "Other", "",    "Green"};
  const std::string kinds[] = {"JPEG image", "PNG image", "Folder", "jpeg image",
                               "TIFF image", "Kind 10",   "Kind 9"};
  // Dates and sizes whose bytes differ everywhere: before 1970, both zeros, tiny, far ahead.
  const double wideDates[] = {-2.2e9, -1.0, -0.0, 0.0, 1e-300, 0.5, 3.5e9, 4.1e10, -3.9e11, 1.7e9 + 0.25};
  const int64_t wideSizes[] = {0, 1, 255, 256, 65536, int64_t{1} << 40, int64_t{5} << 56, 7};
  constexpr size_t kRecords = 10000;
  std::vector<size_t> positions(kRecords);
  std::iota(positions.begin(), positions.end(), size_t{0});
  std::shuffle(positions.begin(), positions.end(), random);
  std::vector<pm::model::SortRecord> records(kRecords);
  for (size_t i = 0; i < kRecords; ++i) {
    pm::model::SortRecord& r = records[i];
    r.isFolder = random() % 8 == 0;
    r.name = pick(stems) + pick(numbers) + pick(tails);
    if (random() % 4) r.captureDate = random() % 2 ? 1.7e9 + double(random() % 50) * 0.5 : pick(wideDates);
    if (random() % 4) r.dateModified = 1.6e9 + double(random() % 40);
    if (random() % 4) r.fileSize = random() % 2 ? int64_t(random() % 30) * 1000 : pick(wideSizes);
    if (random() % 3) r.rating = int(random() % 7) - 1;
    r.colorLabel = pick(labels);
    r.kind = pick(kinds);
    r.index = positions[i];
  }
  const auto indices = [](const std::vector<pm::model::SortRecord>& rs) {
    std::vector<size_t> out;
    for (const pm::model::SortRecord& r : rs) out.push_back(r.index);
    return out;
  };
  for (int32_t key = -1; key <= 7; ++key) {
    for (const auto& [ascending, foldersFirst] : {std::pair{true, true}, std::pair{false, false}}) {
      const GridSortOrder order{key, ascending, foldersFirst};
      std::vector<pm::model::SortRecord> expected = records;
      std::sort(expected.begin(), expected.end(),
                [&order](const auto& a, const auto& b) { return order.less(a, b); });
      std::vector<pm::model::SortRecord> keyed = records;
      pm::model::sortRecords(keyed, order);
      EXPECT_EQ(indices(keyed), indices(expected))
          << "key " << key << (ascending ? " ascending" : " descending")
          << (foldersFirst ? ", folders first" : "");
    }
  }
}

// Lists that are already in the order, or all but one step of it, come out in the comparator's
// order: the sort may skip its passes over a list in order, but not over one out of order by a
// single neighbour anywhere.
TEST(SortRecords, ListsInOrderOrOneStepOutOfItKeepTheComparatorOrder) {
  constexpr size_t kRecords = 5000;
  std::vector<pm::model::SortRecord> inOrder(kRecords);
  for (size_t i = 0; i < kRecords; ++i) {
    pm::model::SortRecord& r = inOrder[i];
    r.name = "IMG_" + std::to_string(10000 + i);
    if (i + 5 < kRecords) r.captureDate = 1.7e9 + double(i / 3); // ties in threes; the last five have none
    r.fileSize = int64_t(i) * 10;
    r.index = i;
  }
  const auto swapped = [&inOrder](size_t a, size_t b) {
    std::vector<pm::model::SortRecord> out = inOrder;
    std::swap(out[a], out[b]);
    return out;
  };
  const struct {
    const char* what;
    std::vector<pm::model::SortRecord> records;
  } cases[] = {{"in order", inOrder},
               {"two neighbours swapped at the start", swapped(0, 3)},
               {"two neighbours swapped in the middle", swapped(2499, 2502)},
               {"the last dated one first", swapped(0, kRecords - 6)},
               {"an undated one among the dated", swapped(100, kRecords - 1)}};
  for (const auto& c : cases) {
    for (const int32_t key : {pm::model::kSortByCaptureDate, pm::model::kSortByFileSize}) {
      for (const bool ascending : {true, false}) {
        const GridSortOrder order{key, ascending, false};
        std::vector<pm::model::SortRecord> expected = c.records;
        std::stable_sort(expected.begin(), expected.end(),
                         [&order](const auto& a, const auto& b) { return order.less(a, b); });
        std::vector<pm::model::SortRecord> keyed = c.records;
        pm::model::sortRecords(keyed, order);
        std::vector<size_t> got, want;
        for (size_t i = 0; i < kRecords; ++i) {
          got.push_back(keyed[i].index);
          want.push_back(expected[i].index);
        }
        EXPECT_EQ(got, want) << c.what << ", key " << key << (ascending ? " ascending" : " descending");
      }
    }
  }
}

// sortItems makes only the keys it needs straight from the items: the same order as records
// made with makeSortRecord and sorted with the comparator, over random photos (some with
// cached facts that override theirs, some whose cached facts no longer match, some carrying
// the capture date their record gave, with or without that record still cached) and folders.
TEST(SortItems, SameOrderAsTheComparatorOverRandomItems) {
  pm::model::testing::expectSortItemsInComparatorOrder(10000);
}

// A list long enough to be keyed and looked up on several threads, whose dates all come from the
// cache by path: its records were partly dropped at the cache's capacity, some no longer match
// their photo, some were read again in place of stale ones, and many dates tie (the name decides).
TEST(SortItems, LookedUpDatesOfALongListInTheComparatorOrder) {
  constexpr int kPhotos = 30000;
  std::map<std::string, int64_t> sizes;
  ImageEXIFMetadataCache cache(
      [&sizes](const std::string& path) -> std::optional<ImageEXIFMetadata> {
        const int i = std::atoi(path.c_str() + path.rfind('_') + 1);
        ImageEXIFMetadata m;
        if (i % 3) m.captureDate = 1.7e9 + double(i % 97) * 60;
        if (i % 4) m.dateCreated = 1.6e9 + double(i % 89);
        if (i % 6) m.dateModified = 1.5e9 + double(i % 83);
        m.fileSize = sizes.count(path) ? sizes[path] : 1000 + i % 71;
        return m;
      },
      20000);
  std::vector<BrowserItem> items;
  for (int i = 0; i < kPhotos; ++i) {
    const std::string path =
        "/nonexistent-sort-root/d" + std::to_string(i % 13) + "/IMG_" + std::to_string(i);
    ImageFile photo(path, 1, 1.5e9 + double(i % 83), std::int64_t(1000 + i % 71) + (i % 9 == 0 ? 1 : 0),
                    false, nullptr, std::nullopt);
    cache.getOrLoad(path);          // the first 20000 are dropped when the cache is full
    if (i % 9 == 0 && i % 2 == 0) { // read again for the photo as it is now
      sizes[path] = *photo.fileSize;
      cache.getOrLoad(photo);
    }
    if (i % 17 == 0)
      items.emplace_back("/nonexistent-sort-root/folder_" + std::to_string(i));
    else
      items.emplace_back(std::move(photo));
  }
  for (const int32_t key :
       {pm::model::kSortByCaptureDate, pm::model::kSortByFileSize, pm::model::kSortByDateModified}) {
    for (const auto& [ascending, foldersFirst] : {std::pair{true, true}, std::pair{false, false}}) {
      const GridSortOrder order{key, ascending, foldersFirst};
      std::vector<std::string> sortedPaths;
      for (const BrowserItem& item : pm::model::sortItems(items, order, &cache))
        sortedPaths.push_back(item.path());
      EXPECT_EQ(sortedPaths, pm::model::testing::pathsInComparatorOrder(items, order, cache))
          << "key " << key << (ascending ? " ascending" : " descending");
    }
  }
}

TEST(SortItems, CacheRecordOverridesPhotoFactsWithoutReading) {
  std::atomic<int> reads{0};
  ImageEXIFMetadataCache cache([&reads](const std::string&) -> std::optional<ImageEXIFMetadata> {
    ++reads;
    return std::nullopt;
  });
  const auto items = makeItems({{"a.jpg", 5}, {"b.jpg", 7}});
  EXPECT_EQ(namesOf(pm::model::sortItems(items, GridSortOrder{1, false, true}, &cache)),
            (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(reads.load(), 0) << "sorting never reads a photo";
  // Without a capture date the record's creation date stands in.
  ImageEXIFMetadata created;
  created.dateCreated = 50;
  created.fileSize = 99;
  ImageEXIFMetadataCache filled(
      [&](const std::string&) { return std::optional<ImageEXIFMetadata>(created); });
  filled.getOrLoad("/nonexistent-sort-root/c.jpg");
  // (a photo whose own size disagrees with the record's would read the record as stale)
  const pm::model::SortRecord record = pm::model::makeSortRecord(makeItems({{"c.jpg"}})[0], &filled);
  EXPECT_EQ(record.captureDate, 50.0);
  EXPECT_EQ(record.fileSize, 99);
  EXPECT_EQ(record.kind, "JPEG image");
}

TEST(SortKeys, WordsTitlesAndParsing) {
  EXPECT_EQ(pm::model::sortKeyName(4), "rating");
  EXPECT_EQ(pm::model::sortKeyName(99), "name");
  EXPECT_EQ(pm::model::sortKeyTitle(6), "Kind");
  EXPECT_EQ(pm::model::sortKeyTitle(-1), "Name");
  for (int32_t key : pm::model::allSortKeys())
    EXPECT_EQ(pm::model::sortKeyFromName(pm::model::sortKeyName(key)), key);
  EXPECT_FALSE(pm::model::sortKeyFromName("Rating"));
  EXPECT_FALSE(pm::model::sortKeyFromName("rating "));
  EXPECT_TRUE(pm::model::sortNeedsMetadata(1));
  EXPECT_TRUE(pm::model::sortNeedsMetadata(3));
  EXPECT_FALSE(pm::model::sortNeedsMetadata(2));
}

// Counts writes to the store.
struct CountingPrefs : pm::model::MemoryPrefsStore {
  int writes = 0;
  void setString(std::string_view key, std::string_view value) override {
    ++writes;
    MemoryPrefsStore::setString(key, value);
  }
  void setBool(std::string_view key, bool value) override {
    ++writes;
    MemoryPrefsStore::setBool(key, value);
  }
};

TEST(GridSortPreference, LoadsStoresAndToggles) {
  CountingPrefs prefs;
  prefs.MemoryPrefsStore::setString("grid.sort.key", "Rating"); // not a key word: the name key
  prefs.MemoryPrefsStore::setBool("grid.sort.ascending", false);
  pm::model::GridSortPreference loaded(&prefs);
  EXPECT_EQ(loaded.order(), (GridSortOrder{0, false, true}));
  EXPECT_EQ(prefs.writes, 0) << "loading writes nothing";

  prefs.MemoryPrefsStore::setString("grid.sort.key", "rating");
  pm::model::GridSortPreference preference(&prefs);
  EXPECT_EQ(preference.order(), (GridSortOrder{4, false, true}));
  std::vector<GridSortOrder> seen;
  preference.onChange = [&](const GridSortOrder& o) { seen.push_back(o); };

  preference.apply(preference.order());
  EXPECT_EQ(prefs.writes, 0);
  EXPECT_TRUE(seen.empty());

  preference.selectKey(0); // name starts ascending
  preference.selectKey(0); // the same key flips the direction
  preference.selectKey(0);
  preference.selectKey(4); // rating starts descending
  preference.selectKey(6); // kind starts ascending
  preference.setFoldersFirst(false);
  preference.setFoldersFirst(false); // no change
  EXPECT_EQ(seen, (std::vector<GridSortOrder>{{0, true, true},
                                              {0, false, true},
                                              {0, true, true},
                                              {4, false, true},
                                              {6, true, true},
                                              {6, true, false}}));
  // The base's fields follow the order (the View menu reads them).
  EXPECT_EQ(preference.key, 6);
  EXPECT_TRUE(preference.ascending);
  EXPECT_FALSE(preference.foldersFirst);
  EXPECT_EQ(prefs.writes, 18);
  EXPECT_EQ(prefs.getString("grid.sort.key"), "fileType");
  EXPECT_EQ(prefs.getBool("grid.sort.foldersFirst"), false);
  pm::model::GridSortPreference reloaded(&prefs);
  EXPECT_EQ(reloaded.order(), (GridSortOrder{6, true, false}));
}

// A reader that stops at chosen paths until released, and records what it read.
struct GatedReader {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> read;
  std::string gate; // a read of this path waits until open
  bool open = false;

  std::optional<ImageEXIFMetadata> operator()(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex);
    read.push_back(path);
    changed.notify_all();
    if (path == gate) changed.wait(lock, [this] { return open; });
    ImageEXIFMetadata m;
    m.width = 1;
    m.height = 1;
    return m;
  }
  void waitForReads(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return read.size() >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
  std::vector<std::string> reads() {
    std::lock_guard<std::mutex> lock(mutex);
    return read;
  }
};

TEST(GridSortWarmer, SecondRequestStopsTheFirstAndItsPostedProgress) {
  auto reader = std::make_shared<GatedReader>();
  reader->gate = "/w/p1.jpg";
  ImageEXIFMetadataCache cache([reader](const std::string& p) { return (*reader)(p); });
  pm::model::testing::ManualMainQueue main;
  int progress = 0;
  {
    pm::model::GridSortWarmer warmer(&cache, main.poster());
    warmer.request({"/w/p1.jpg", "/w/p2.jpg", "/w/p3.jpg"}, [&] { progress += 1; });
    reader->waitForReads(1);
    warmer.request({"/w/q1.jpg"}, [&] { progress += 10; });
    reader->release();
    reader->waitForReads(2);
    ASSERT_TRUE(pm::test::eventually([&] { return main.pending() != 0; }));
    EXPECT_EQ(reader->reads(), (std::vector<std::string>{"/w/p1.jpg", "/w/q1.jpg"}))
        << "the first pass stops at its next path";
    main.drain();
    EXPECT_EQ(progress, 10);
  }

  // Progress already posted for a request does nothing once a later request came.
  {
    pm::model::GridSortWarmer warmer(&cache, main.poster());
    warmer.request({"/w/r1.jpg"}, [&] { progress += 100; });
    ASSERT_TRUE(pm::test::eventually([&] { return main.pending() != 0; }));
    ASSERT_EQ(main.pending(), 1u);
    warmer.request({"/w/r2.jpg"}, [&] { progress += 1000; });
    ASSERT_TRUE(pm::test::eventually([&] { return main.pending() >= 2; }));
    main.drain();
    EXPECT_EQ(progress, 1010);
    // Everything cached: nothing is read and nothing posted.
    warmer.request({"/w/r1.jpg", "/w/r2.jpg"}, [&] { progress += 10000; });
    ASSERT_TRUE(pm::test::eventually([&] { return warmer.passesForTesting() == 3; })); // r1's, r2's, this
    EXPECT_EQ(main.pending(), 0u);
    EXPECT_EQ(warmer.lastRequestedPaths(), (std::vector<std::string>{"/w/r1.jpg", "/w/r2.jpg"}));
  }
  main.drain();
  EXPECT_EQ(progress, 1010);
  EXPECT_EQ(reader->reads().size(), 4u);
}

TEST(GridSortWarmer, AllCachedPostsNothing) {
  ImageEXIFMetadataCache cache([](const std::string&) {
    ImageEXIFMetadata m;
    m.width = 1;
    m.height = 1;
    return std::optional<ImageEXIFMetadata>(m);
  });
  cache.getOrLoad("/w/a.jpg");
  std::atomic<int> progress{0};
  {
    // No poster: callbacks would run on the worker at once.
    pm::model::GridSortWarmer warmer(&cache, nullptr);
    warmer.request({"/w/a.jpg"}, [&] { progress += 1; });
    ASSERT_TRUE(pm::test::eventually([&] { return warmer.passesForTesting() == 1; }));
    warmer.request({"/w/b.jpg"}, [&] { progress += 10; });
    ASSERT_TRUE(pm::test::eventually([&] { return progress.load() != 0; }));
  }
  EXPECT_EQ(progress.load(), 10);
}

} // namespace
