// SPDX-License-Identifier: GPL-3.0-or-later
// The favourite thumbnail store: file names and index text, the newest photos shown, counting,
// throttling, loading stored entries, forgetting, and invalidated photos.
#include "cache/favorite_thumbnail_store.h"
#include "cache/mosaic_tile_source.h"
#include "decode/preview_codec.h"
#include "foundation/path.h"
#include "tests/cache/cache_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace favorite_store_test {

using pm::cache::FavoriteThumbnailStore;
using pm::cache::MosaicTileSource;
using Image = vxlib::imageio::Image;
using Rgb = std::array<uint8_t, 3>;

// The stored name of a key, computed here without the program's hash helpers.
std::string expectedBaseName(const std::string& key) {
  // The state wraps at 64 bits, which unsigned arithmetic defines. Each byte is mixed in by xor
  // before the multiplication; the other order would give other names. The unsigned char in the
  // loop keeps bytes above 127 from being sign-extended into the high bits.
  uint64_t h = 0x14650fb0739d0383ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // Sixteen hex digits and the terminating zero. The zero padding keeps a small hash at full
  // length.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// One opaque colour throughout, at 40 * 4 = 160 bytes a row without padding, so a pixel taken well
// inside a drawn tile can be compared exactly.
std::shared_ptr<const Image> flatTile(Rgb colour) {
  auto image = std::make_shared<Image>();
  image->width = 40;
  image->height = 30;
  image->rowBytes = 160;
  image->pixels.resize(160 * 30);
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    image->pixels[i] = colour[0];
    image->pixels[i + 1] = colour[1];
    image->pixels[i + 2] = colour[2];
    image->pixels[i + 3] = 255;
  }
  return image;
}

// A distinct colour per photo name.
Rgb colourOf(const std::string& path) {
  auto name = pm::path::lastComponent(path);
  // Just the first byte of the name counts: "a.jpg" gives 97 and so the colour (35, 158, 167),
  // while p0.jpg and p1.jpg share one colour. Tests that tell photos apart by pixel need names
  // with different first letters.
  uint8_t seed = static_cast<uint8_t>(name.empty() ? 0 : name[0]);
  return {static_cast<uint8_t>(seed * 3), static_cast<uint8_t>(255 - seed), static_cast<uint8_t>(seed * 7)};
}

// Steps by rowBytes, not by width, and leaves alpha out. There is no range check, so x and y must
// lie inside the image.
Rgb pixelAt(const Image& image, int x, int y) {
  const uint8_t* p = image.pixels.data() + image.rowBytes * y + x * 4;
  return {p[0], p[1], p[2]};
}

// Tiles of a photo's colour, answered at once or held until answerAll.
class FakeTiles : public MosaicTileSource {
public:
  explicit FakeTiles(bool deferred = false) : deferred_(deferred) {}

  TileImage cachedMosaicTile(const std::string&, int) override { return nullptr; }

  // The path is recorded before any answer is given, so a test that sees a result also sees the
  // request behind it. A deferred request is parked under the same lock, which keeps requests_ and
  // waiting_ in step.
  void loadFolderMosaicTile(const std::string& path, TileCompletion completion) override {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      if (deferred_) {
        waiting_.emplace_back(path, std::move(completion));
        return;
      }
    }
    // Answers on the caller's own thread with the lock released, so a completion may ask for
    // another tile without deadlock.
    completion(flatTile(colourOf(path)));
  }

  size_t answerAll() {
    std::vector<std::pair<std::string, TileCompletion>> waiting;
    {
      std::lock_guard lock(mutex_);
      // Takes the whole list under the lock and answers outside it. Requests that arrive during
      // the answers stay for the next call, and the result is the number answered now.
      waiting.swap(waiting_);
    }
    for (auto& [path, completion] : waiting) completion(flatTile(colourOf(path)));
    return waiting.size();
  }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    // Returns a copy, since another thread may add to the list while the test reads it.
    return requests_;
  }

private:
  std::mutex mutex_;
  bool deferred_;
  std::vector<std::string> requests_;
  std::vector<std::pair<std::string, TileCompletion>> waiting_;
};

// Paths told to a listener, with a bounded wait.
class Recorder {
public:
  void add(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
    changed_.notify_all();
  }
  size_t count(const std::string& path) {
    std::lock_guard lock(mutex_);
    return std::count(paths_.begin(), paths_.end(), path);
  }
  // Waits until path was told n times in all.
  bool waitFor(const std::string& path, size_t n = 1) {
    std::unique_lock lock(mutex_);
    // The predicate counts the whole list, so notices that came before the wait began are
    // included. Because n is a running total, a test waits for 2 after a second change, not for 1
    // again.
    changed_.wait(lock,
                  [&] { return static_cast<size_t>(std::count(paths_.begin(), paths_.end(), path)) >= n; });
    return true;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> paths_;
};

void setTime(const std::string& path, int64_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // Sets the access and modification times, on a link itself rather than its target. A failed
  // ASSERT returns from this helper but does not stop the calling test.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A "photo" of size bytes modified at the given second (the store goes by names and facts only).
void makePhoto(const std::string& path, size_t size, int64_t seconds) {
  ASSERT_TRUE(pm::test::writeFile(path, std::string(size, 'x')));
  // The time is set after the write, which would otherwise replace it with the present.
  setTime(path, seconds);
}

using pm::test::eventually;

constexpr int64_t kPast = 1'600'000'000; // 2020, long settled

// Everything a store needs around it. The config points into the rig through &tiles and this, so a
// rig must stay in place and outlive its stores; the tests declare it first for that reason.
// Member order matters too, since folder is built from root.
struct StoreRig {
  std::string root = pm::test::makeTempDir("fav");
  std::string folder = pm::path::join(root, "FavoritePreviews");
  FakeTiles tiles;
  Recorder changed;
  Recorder persisted;
  std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(1000.0);

  explicit StoreRig(bool deferred = false) : tiles(deferred) {}

  FavoriteThumbnailStore::Config config() {
    FavoriteThumbnailStore::Config config;
    config.folder = folder;
    config.tiles = &tiles;
    config.onChanged = [this](const std::string& path) { changed.add(path); };
    config.onPersisted = [this](const std::string& path) { persisted.add(path); };
    // Captures the shared pointer by value, so the clock lives as long as any copy of the config
    // does. Time moves just when a test stores a new value.
    config.clock = [clock = clock] { return clock->load(); };
    // With no delay, an invalidated photo is looked at without a wait that the test would have to
    // sit through.
    config.invalidationDelaySeconds = 0;
    return config;
  }
  std::string indexPathOf(const std::string& path) {
    // Worked out apart from the store, so a change in its naming shows up as a missing file. The
    // index and the image share one base name.
    return pm::path::join(folder, expectedBaseName(pm::path::key(path)) + ".json");
  }
  std::string imagePathOf(const std::string& path) {
    return pm::path::join(folder, expectedBaseName(pm::path::key(path)) + ".png");
  }
};

TEST(FavoriteThumbnailStore, FileNamesFollowTheNameHashOfTheByteExactKey) {
  // Checks the helper itself first, because the other tests find the store's files through it.
  EXPECT_EQ(expectedBaseName("/photos/Trips"), "7df975f01e19673e"); // computed independently
  FavoriteThumbnailStore::Config config;
  config.folder = "/store";
  FavoriteThumbnailStore store(config);
  EXPECT_EQ(store.previewFilePathFor("/photos/Trips"), "/store/7df975f01e19673e.png");
  // Doubled and trailing slashes are removed before hashing, so both spellings share one file.
  // Letter case is kept, so the lower-case path below gets another name.
  EXPECT_EQ(store.previewFilePathFor("/photos//Trips/"), "/store/7df975f01e19673e.png");
  EXPECT_NE(store.previewFilePathFor("/photos/trips"), "/store/7df975f01e19673e.png");

  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  // The environment must set this variable. Stopping here keeps a null pointer from reaching
  // std::string below.
  ASSERT_TRUE(configHome);
  EXPECT_EQ(FavoriteThumbnailStore::defaultFolder(),
            pm::path::normalized(std::string(configHome) + "/plovermark/FavoritePreviews"));

  // Without a folder there is nowhere to keep files, so the path comes back empty.
  FavoriteThumbnailStore inMemory{FavoriteThumbnailStore::Config{}};
  EXPECT_EQ(inMemory.previewFilePathFor("/photos/Trips"), "");
}

// Six photos at t1 … t6 among things that must not count, and photos in nested subfolders.
TEST(FavoriteThumbnailStore, ShowsTheFourNewestPhotosAndCountsTheWholeTree) {
  StoreRig rig;
  const std::string fav = pm::path::join(rig.root, "Trips");
  std::filesystem::create_directories(fav + "/sub/deeper");
  std::filesystem::create_directories(fav + "/.hidden");
  // Names in an order unrelated to their times.
  const std::vector<std::pair<std::string, int64_t>> photos = {{"c.jpg", 3}, {"f.jpg", 6}, {"a.png", 1},
                                                               {"e.jpg", 5}, {"b.jpg", 2}, {"d.tif", 4}};
  int64_t bytes = 0;
  for (size_t i = 0; i < photos.size(); ++i) {
    // Sizes run from 100 to 105, 615 bytes in all. As each file has its own size, leaving out one
    // and counting another twice would change the sum.
    makePhoto(fav + "/" + photos[i].first, 100 + i, kPast + photos[i].second);
    bytes += 100 + i;
  }
  // The extra files carry a later time than the six photos, so one wrongly taken for a candidate
  // would push into the four shown.
  makePhoto(fav + "/.newest.jpg", 5, kPast + 100); // hidden
  makePhoto(fav + "/notes.txt", 7, kPast + 100);   // no photo
  makePhoto(fav + "/sub/s1.jpg", 11, kPast + 100); // counted, never shown
  makePhoto(fav + "/sub/deeper/s2.png", 13, kPast + 100);
  makePhoto(fav + "/.hidden/h.jpg", 17, kPast + 100);
  makePhoto(fav + "/sub/.h2.jpg", 19, kPast + 100);
  // The link has a photo's extension and leads to a counted photo; if it counted, the total would
  // be 9 instead of 8.
  std::filesystem::create_symlink(fav + "/f.jpg", fav + "/link.jpg");
  // The two visible nested photos bring the expected totals to 6 + 2 = 8 photos and 615 + 24 = 639
  // bytes.
  bytes += 11 + 13;

  FavoriteThumbnailStore store(rig.config());
  store.refresh(fav, false);
  // Waits for the persisted notice, not the changed one, because the files on disk are read below.
  ASSERT_TRUE(rig.persisted.waitFor(fav));

  const std::vector<std::string> newest = {fav + "/f.jpg", fav + "/e.jpg", fav + "/d.tif", fav + "/c.jpg"};
  // Compares order as well as content: tiles are asked for newest first, and none for the nested
  // photos.
  EXPECT_EQ(rig.tiles.requests(), newest);
  auto preview = store.previewFor(fav);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->count, 8);
  EXPECT_EQ(preview->bytes, bytes);
  ASSERT_TRUE(preview->image);
  ASSERT_EQ(preview->image->width, 256);
  // One point well inside each quarter of the 256-pixel square, row by row: the newest photo is
  // top left, the next top right, then bottom left and bottom right.
  const int centres[4][2] = {{62, 62}, {193, 62}, {62, 193}, {193, 193}};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(pixelAt(*preview->image, centres[i][0], centres[i][1]), colourOf(newest[i])) << newest[i];
  EXPECT_EQ(store.countFor(fav), 8);
  EXPECT_EQ(store.bytesFor(fav), bytes);
  // Compares pointers: both calls hand out the same image object.
  EXPECT_EQ(store.previewImageFor(fav), preview->image);

  // The index text is compared byte for byte, so key order and the lack of spaces are part of the
  // format.
  EXPECT_EQ(pm::test::readFile(rig.indexPathOf(fav)),
            "{\"path\":\"" + fav + "\",\"count\":8,\"bytes\":" + std::to_string(bytes) + "}");
  EXPECT_EQ(store.previewFilePathFor(fav), rig.imagePathOf(fav));
  Image stored;
  ASSERT_TRUE(pm::decode::pngCodec()->readFile(rig.imagePathOf(fav), stored));
  EXPECT_EQ(stored.width, 256);
  // PNG is lossless, so the stored pixel must equal the tile's colour exactly.
  EXPECT_EQ(pixelAt(stored, 62, 62), colourOf(newest[0]));
  // Files are written under a temporary name containing .writing, and none may be left once the
  // entry is persisted.
  for (const std::string& name : pm::test::namesIn(rig.folder))
    EXPECT_EQ(name.find(".writing"), std::string::npos) << name;
}

TEST(FavoriteThumbnailStore, SinglePhotoAndNonPhotoFavourites) {
  StoreRig rig;
  const std::string photo = pm::path::join(rig.root, "IMG_1.jpg");
  const std::string text = pm::path::join(rig.root, "readme.txt");
  makePhoto(photo, 321, kPast);
  makePhoto(text, 9, kPast);
  FavoriteThumbnailStore store(rig.config());
  store.refreshEach({photo, text}, true);
  ASSERT_TRUE(rig.changed.waitFor(photo));
  ASSERT_TRUE(rig.changed.waitFor(text));
  EXPECT_EQ(rig.tiles.requests(), std::vector<std::string>{photo});
  EXPECT_EQ(store.countFor(photo), 1);
  EXPECT_EQ(store.bytesFor(photo), 321);
  EXPECT_TRUE(store.previewImageFor(photo));
  // A favourite that is no photo still gets an entry and a notice, with a count of 0 and no image.
  EXPECT_EQ(store.countFor(text), 0);
  EXPECT_FALSE(store.previewImageFor(text));
}

// With the clock standing still, the 8 s between unforced looks is exact.
TEST(FavoriteThumbnailStore, UnforcedRefreshWithinEightSecondsIsSkipped) {
  StoreRig rig;
  const std::string fav = pm::path::join(rig.root, "Fav");
  // A path that does not exist. A forced refresh of it yields a notice without asking for tiles,
  // which marks the point where earlier work has been dealt with.
  const std::string sentinel = pm::path::join(rig.root, "missing");
  std::filesystem::create_directories(fav);
  makePhoto(fav + "/a.jpg", 10, kPast + 1);
  makePhoto(fav + "/b.jpg", 10, kPast + 2);
  FavoriteThumbnailStore store(rig.config());
  store.refresh(fav, false);
  ASSERT_TRUE(rig.changed.waitFor(fav, 1));
  EXPECT_EQ(rig.tiles.requests().size(), 2u);

  makePhoto(fav + "/c.jpg", 10, kPast + 3);
  // 7.9 s after the first look at 1000.0, just short of the limit.
  rig.clock->store(1007.9);
  store.refresh(fav, false);
  store.refresh(sentinel, true); // runs after the refresh above: nothing came of it
  ASSERT_TRUE(rig.changed.waitFor(sentinel, 1));
  EXPECT_EQ(rig.tiles.requests().size(), 2u);
  EXPECT_EQ(store.countFor(fav), 2);

  // Exactly 8 s after the first look: the limit itself already allows a new one. The skipped call
  // at 1007.9 did not restart the interval.
  rig.clock->store(1008.0);
  store.refresh(fav, false);
  ASSERT_TRUE(rig.changed.waitFor(fav, 2));
  EXPECT_EQ(store.countFor(fav), 3);
  // Two tiles from the first look and three from this one; a changed set is asked for as a whole,
  // not just its new photo.
  EXPECT_EQ(rig.tiles.requests().size(), 5u);

  makePhoto(fav + "/d.jpg", 10, kPast + 4);
  // One second after the last look, so an unforced refresh would be skipped here.
  rig.clock->store(1009.0);
  store.refresh(fav, true); // forced: the interval does not hold it back
  ASSERT_TRUE(rig.changed.waitFor(fav, 3));
  EXPECT_EQ(store.countFor(fav), 4);
}

// An older photo added: the four shown are the same, so no tile is asked for, but the new totals
// are committed.
TEST(FavoriteThumbnailStore, UnchangedNewestPhotosCommitOnlyNewTotals) {
  StoreRig rig;
  const std::string fav = pm::path::join(rig.root, "Fav");
  std::filesystem::create_directories(fav);
  // Times from kPast + 10 to kPast + 13 leave room for an older photo at kPast, which cannot enter
  // the four shown.
  for (int i = 0; i < 4; ++i) makePhoto(fav + "/n" + std::to_string(i) + ".jpg", 10, kPast + 10 + i);
  FavoriteThumbnailStore store(rig.config());
  store.refresh(fav, true);
  ASSERT_TRUE(rig.changed.waitFor(fav, 1));
  auto image = store.previewImageFor(fav);

  makePhoto(fav + "/old.jpg", 25, kPast);
  store.refresh(fav, true);
  ASSERT_TRUE(rig.changed.waitFor(fav, 2));
  EXPECT_EQ(rig.tiles.requests().size(), 4u);
  EXPECT_EQ(store.countFor(fav), 5);
  // Four photos of 10 bytes and one of 25.
  EXPECT_EQ(store.bytesFor(fav), 65);
  // The same image object as before, so the picture was kept and not drawn again.
  EXPECT_EQ(store.previewImageFor(fav), image);

  store.refresh(fav, true); // nothing changed: no notice
  // The notice for the missing path shows that the refresh above has run, so the count of 2 below
  // is final and not merely early.
  store.refresh(pm::path::join(rig.root, "missing"), true);
  ASSERT_TRUE(rig.changed.waitFor(pm::path::join(rig.root, "missing")));
  EXPECT_EQ(rig.changed.count(fav), 2u);
}

TEST(FavoriteThumbnailStore, AnEmptiedFolderLosesItsImageFile) {
  StoreRig rig;
  const std::string fav = pm::path::join(rig.root, "Fav");
  std::filesystem::create_directories(fav);
  makePhoto(fav + "/a.jpg", 10, kPast);
  FavoriteThumbnailStore store(rig.config());
  store.refresh(fav, true);
  // The image file must be there first, or its absence at the end would prove nothing.
  ASSERT_TRUE(rig.persisted.waitFor(fav));
  ASSERT_TRUE(std::filesystem::exists(rig.imagePathOf(fav)));

  std::filesystem::remove(fav + "/a.jpg");
  store.refresh(fav, true);
  ASSERT_TRUE(rig.changed.waitFor(fav, 2));
  EXPECT_EQ(store.countFor(fav), 0);
  EXPECT_FALSE(store.previewImageFor(fav));
  // The changed notice can come before the files are brought up to date, so both file checks poll.
  // The image goes, but the index stays and records zero photos.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(rig.imagePathOf(fav)); }));
  EXPECT_TRUE(eventually([&] {
    return pm::test::readFile(rig.indexPathOf(fav)) == "{\"path\":\"" + fav + "\",\"count\":0,\"bytes\":0}";
  }));
}

TEST(FavoriteThumbnailStore, LoadPersistedReadsGoodIndexFilesAndKeepsNewerEntries) {
  StoreRig rig;
  std::filesystem::create_directories(rig.folder);
  const std::string refreshed = pm::path::join(rig.root, "Refreshed");
  std::filesystem::create_directories(refreshed);
  makePhoto(refreshed + "/a.jpg", 10, kPast);

  FavoriteThumbnailStore store(rig.config());
  store.refresh(refreshed, true);
  ASSERT_TRUE(rig.persisted.waitFor(refreshed));
  // A stale file under the refreshed entry's name.
  ASSERT_TRUE(pm::test::writeFile(rig.indexPathOf(refreshed), "{\"count\":50,\"bytes\":5}"));

  struct Case {
    const char* name;
    const char* index; // null: no index file
    bool loads;
    int64_t count;
    int64_t bytes;
  };
  // A numeric count is what makes an index load. Fractions are cut, not rounded (12.9 gives 12,
  // 77.5 gives 77), and bytes that are missing or no number become 0. The first case names another
  // path, "x", and still loads: the file is found by its hashed name.
  const Case cases[] = {
      {"fraction", "{\"path\":\"x\",\"count\":12.9,\"bytes\":77.5}", true, 12, 77},
      {"no bytes", "{\"count\":3}", true, 3, 0},
      {"bytes not a number", "{\"count\":4,\"bytes\":\"9\"}", true, 4, 0},
      {"count a string", "{\"count\":\"7\",\"bytes\":1}", false, 0, 0},
      {"not json", "count: 7", false, 0, 0},
      {"not an object", "[7]", false, 0, 0},
      {"no index", nullptr, false, 0, 0},
  };
  std::vector<std::string> paths{refreshed};
  for (const Case& c : cases) {
    const std::string path = pm::path::join(rig.root, c.name);
    if (c.index) {
      ASSERT_TRUE(pm::test::writeFile(rig.indexPathOf(path), c.index));
    }
    paths.push_back(path);
  }
  // An image beside the first good index.
  const std::string withImage = pm::path::join(rig.root, cases[0].name);
  auto picture = flatTile({1, 2, 3});
  ASSERT_TRUE(
      pm::decode::pngCodec()->writeFile(rig.imagePathOf(withImage), pm::decode::pixelViewOf(*picture), {}));
  // A good entry at the end of the list, whose notice tells that the whole list has been worked
  // through.
  const std::string last = pm::path::join(rig.root, "last");
  ASSERT_TRUE(pm::test::writeFile(rig.indexPathOf(last), "{\"count\":1,\"bytes\":2}"));
  paths.push_back(last);

  store.loadPersisted(paths);
  ASSERT_TRUE(rig.changed.waitFor(last)); // loaded in order: every earlier one is done

  EXPECT_EQ(store.countFor(refreshed), 1);
  // The one notice is from the refresh; an entry that loading passes over sends none.
  EXPECT_EQ(rig.changed.count(refreshed), 1u);
  for (const Case& c : cases) {
    const std::string path = pm::path::join(rig.root, c.name);
    auto preview = store.previewFor(path);
    // An index that cannot be used leaves no entry at all, which differs from an entry with a
    // count of 0.
    ASSERT_EQ(preview.has_value(), c.loads) << c.name;
    EXPECT_EQ(rig.changed.count(path), c.loads ? 1u : 0u) << c.name;
    if (!preview) continue;
    EXPECT_EQ(preview->count, c.count) << c.name;
    EXPECT_EQ(preview->bytes, c.bytes) << c.name;
  }
  auto loadedImage = store.previewImageFor(withImage);
  ASSERT_TRUE(loadedImage);
  EXPECT_EQ(pixelAt(*loadedImage, 5, 5), (Rgb{1, 2, 3}));
  // An index without an image file beside it still loads, as an entry with totals but no picture.
  EXPECT_FALSE(store.previewImageFor(pm::path::join(rig.root, cases[1].name)));
}

TEST(FavoriteThumbnailStore, ForgetLeavesTheFilesForALaterLoad) {
  StoreRig rig;
  const std::string fav = pm::path::join(rig.root, "Fav");
  std::filesystem::create_directories(fav);
  makePhoto(fav + "/a.jpg", 10, kPast);
  makePhoto(fav + "/b.jpg", 20, kPast + 1);
  FavoriteThumbnailStore store(rig.config());
  store.refresh(fav, true);
  ASSERT_TRUE(rig.persisted.waitFor(fav));

  // The trailing slash still finds the entry, and the notice carries the path without it.
  store.forget(fav + "/");
  // Notices add up over the test: the refresh sent the first, forgetting sends the second and
  // loading the third.
  ASSERT_TRUE(rig.changed.waitFor(fav, 2));
  EXPECT_FALSE(store.previewFor(fav));
  EXPECT_TRUE(std::filesystem::exists(rig.indexPathOf(fav)));
  EXPECT_TRUE(std::filesystem::exists(rig.imagePathOf(fav)));

  store.loadPersisted({fav});
  ASSERT_TRUE(rig.changed.waitFor(fav, 3));
  EXPECT_EQ(store.countFor(fav), 2);
  // The totals, 10 + 20 bytes, come back from the stored index, with no refresh in between.
  EXPECT_EQ(store.bytesFor(fav), 30);
  auto image = store.previewImageFor(fav);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 256);
}

// Writes through the PNG codec unless told to fail.
class FailingCodec : public pm::decode::PreviewCodec {
public:
  // Atomic because the test flips it while the store may be writing on another thread.
  std::atomic<bool> fail{false};
  const pm::decode::PreviewCodec* png = pm::decode::pngCodec();
  int32_t formatId() const override { return png->formatId(); }
  const char* name() const override { return png->name(); }
  const char* extension() const override { return png->extension(); }
  bool supportsAlpha() const override { return png->supportsAlpha(); }
  int32_t bitsPerChannel() const override { return png->bitsPerChannel(); }
  bool supportsHDR() const override { return png->supportsHDR(); }
  bool writeFile(const std::string& path, const pm::decode::PixelView& view,
                 const pm::decode::PreviewCodecOptions& options, std::string* error) const override {
    if (fail) {
      // Leaves a file behind before failing, so the test can tell whether the store clears its
      // temporary away.
      pm::test::writeFile(path, "partial"); // a half-written temporary
      // The caller may pass no error string. When it does, this text ends up in the log line the
      // test looks for.
      if (error) *error = "disk full";
      return false;
    }
    return png->writeFile(path, view, options, error);
  }
  bool encode(const pm::decode::PixelView& view, const pm::decode::PreviewCodecOptions& options,
              std::string& bytes, std::string* error) const override {
    return png->encode(view, options, bytes, error);
  }
  bool readFile(const std::string& path, Image& image, std::string* error) const override {
    return png->readFile(path, image, error);
  }
  bool decode(const uint8_t* bytes, size_t size, Image& image, std::string* error) const override {
    return png->decode(bytes, size, image, error);
  }
};

TEST(FavoriteThumbnailStore, AFailedImageWriteIsLoggedAndKeepsThePreviousFile) {
  StoreRig rig;
  // The config holds just a pointer to the codec, so it is declared before the store and outlives
  // it.
  FailingCodec codec;
  auto config = rig.config();
  config.codec = &codec;
  const std::string fav = pm::path::join(rig.root, "Fav");
  std::filesystem::create_directories(fav);
  makePhoto(fav + "/a.jpg", 10, kPast);
  FavoriteThumbnailStore store(config);
  store.refresh(fav, true);
  // The first image has to be complete on disk before it is read as the reference and before
  // writes begin to fail.
  ASSERT_TRUE(rig.persisted.waitFor(fav));
  const std::string before = pm::test::readFile(rig.imagePathOf(fav));

  codec.fail = true;
  makePhoto(fav + "/b.jpg", 10, kPast + 1);
  store.refresh(fav, true);
  // The changed notice comes even though the image cannot be written: the entry in memory does not
  // depend on the disk.
  ASSERT_TRUE(rig.changed.waitFor(fav, 2));
  const std::string tmp = pm::path::join(rig.folder, expectedBaseName(pm::path::key(fav)) + ".writing.png");
  ASSERT_TRUE(eventually([&] {
    return pm::cache::test::logText().find("cannot write " + tmp + ": disk full") != std::string::npos;
  }));
  // The temporary is removed after the failure is logged, so this needs its own poll.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(tmp); }));
  EXPECT_EQ(pm::test::readFile(rig.imagePathOf(fav)), before);
  // Still the one notice from the first refresh; a failed image write does not count as persisted.
  EXPECT_EQ(rig.persisted.count(fav), 1u);
  // The index is written all the same, so the totals on disk move on to 2 while the image file
  // stays at the earlier picture.
  EXPECT_TRUE(eventually(
      [&] { return pm::test::readFile(rig.indexPathOf(fav)).find("\"count\":2") != std::string::npos; }));
}

// Invalidated photos: one older than the preview's listing in a settled folder costs nothing; a
// shown one, a newer one, or one in a folder without an entry refreshes the folder.
TEST(FavoriteThumbnailStore, InvalidatedPhotosRefreshOnlyWhenThePreviewCanChange) {
  StoreRig rig;
  std::mutex listedMutex;
  std::map<std::string, int> listed; // listings per folder, through the count hook
  auto config = rig.config();
  // The hook records the call and returns nullopt, which leaves the counting to the store:
  // countFor(other) below still gives 1. The map is locked because the store may call from another
  // thread.
  config.countPhotos = [&](const std::string& folder) -> std::optional<std::pair<int64_t, int64_t>> {
    std::lock_guard lock(listedMutex);
    ++listed[folder];
    return std::nullopt;
  };
  auto listings = [&](const std::string& folder) {
    std::lock_guard lock(listedMutex);
    return listed[folder];
  };
  const std::string fav = pm::path::join(rig.root, "Fav");
  const std::string other = pm::path::join(rig.root, "Other");
  const std::string sentinel = pm::path::join(rig.root, "missing");
  std::filesystem::create_directories(fav);
  std::filesystem::create_directories(other);
  for (int i = 0; i < 6; ++i) makePhoto(fav + "/p" + std::to_string(i) + ".jpg", 10, kPast + i);
  makePhoto(other + "/o.jpg", 10, kPast);
  // Must follow the photos, since creating a file in a folder sets the folder's own time to the
  // present.
  setTime(fav, kPast + 10); // a settled folder time
  setTime(other, kPast + 10);

  FavoriteThumbnailStore store(config);
  store.refresh(fav, true);
  ASSERT_TRUE(rig.changed.waitFor(fav, 1));
  // The starting point for the checks below: one listing, and four tiles for p5, p4, p3 and p2.
  ASSERT_EQ(listings(fav), 1);

  // p0 is not shown and older than the listing.
  store.noteCacheInvalidated(fav + "/p0.jpg");
  // The invalidation is handled before this refresh, so after its notice an unchanged listing
  // count means the photo was passed over.
  store.refresh(sentinel, true);
  ASSERT_TRUE(rig.changed.waitFor(sentinel, 1));
  EXPECT_EQ(listings(fav), 1);
  EXPECT_EQ(rig.tiles.requests().size(), 4u);

  // p5 is shown: its tile is stale, so the four are asked for again.
  store.noteCacheInvalidated(fav + "/p5.jpg");
  ASSERT_TRUE(rig.changed.waitFor(fav, 2));
  EXPECT_EQ(listings(fav), 2);
  // The names and times are as before, yet all four tiles are asked for again: 4 + 4 = 8.
  EXPECT_EQ(rig.tiles.requests().size(), 8u);

  // p1 was modified after the listing: it is now the newest photo.
  const int64_t future = static_cast<int64_t>(std::time(nullptr)) + 100;
  setTime(fav + "/p1.jpg", future);
  store.noteCacheInvalidated(fav + "/p1.jpg");
  ASSERT_TRUE(rig.changed.waitFor(fav, 3));
  EXPECT_EQ(listings(fav), 3);
  EXPECT_EQ(rig.tiles.requests().back(), fav + "/p3.jpg"); // p1, p5, p4, p3
  // The last four requests begin with p1, which has moved from fifth place to first, and p2 has
  // dropped out.
  EXPECT_EQ(rig.tiles.requests()[rig.tiles.requests().size() - 4], fav + "/p1.jpg");

  // A folder the store has no entry for is refreshed and gets one.
  store.noteCacheInvalidated(other + "/o.jpg");
  ASSERT_TRUE(rig.changed.waitFor(other, 1));
  EXPECT_EQ(store.countFor(other), 1);
  EXPECT_TRUE(store.previewImageFor(other));
}

// Tile answers that come after the store is gone are dropped; a refresh still gathering tiles
// turns further refreshes away.
TEST(FavoriteThumbnailStore, LateTileAnswersAndRefreshesDuringAGather) {
  // Deferred tiles: a refresh with photos stays in its gathering state until answerAll is called.
  StoreRig rig(true);
  const std::string fav = pm::path::join(rig.root, "Fav");
  const std::string sentinel = pm::path::join(rig.root, "missing");
  std::filesystem::create_directories(fav);
  makePhoto(fav + "/a.jpg", 10, kPast);
  {
    FavoriteThumbnailStore store(rig.config());
    store.refresh(fav, true);
    // Once the request is seen, the gather is under way, and the next refresh is sure to fall into
    // it.
    ASSERT_TRUE(eventually([&] { return rig.tiles.requests().size() == 1; }));
    store.refresh(fav, true);
    store.refresh(sentinel, true);
    // The missing path needs no tiles, so its notice arrives while the other folder is still
    // waiting, and shows that the repeated refresh was dealt with.
    ASSERT_TRUE(rig.changed.waitFor(sentinel));
    EXPECT_EQ(rig.tiles.requests().size(), 1u);
    EXPECT_EQ(rig.tiles.answerAll(), 1u);
    ASSERT_TRUE(rig.changed.waitFor(fav));
    EXPECT_TRUE(store.previewImageFor(fav));

    makePhoto(fav + "/b.jpg", 10, kPast + 1);
    store.refresh(fav, true);
    // One request from the first gather and two from this one. The store then ends with both
    // unanswered.
    ASSERT_TRUE(eventually([&] { return rig.tiles.requests().size() == 3; }));
  }
  EXPECT_EQ(rig.tiles.answerAll(), 2u); // the store is gone: nothing happens
  // Just the notice from the first gather; the late answers add none.
  EXPECT_EQ(rig.changed.count(fav), 1u);
}

// Notices go through the poster, and one posted after the store is gone does nothing.
TEST(FavoriteThumbnailStore, NoticesGoThroughThePoster) {
  StoreRig rig;
  std::mutex postedMutex;
  std::vector<FavoriteThumbnailStore::Task> posted;
  auto config = rig.config();
  // Keeps the tasks instead of running them, so the test decides when a notice is delivered. The
  // list and its mutex are declared before the store, which posts to them from another thread.
  config.post = [&](FavoriteThumbnailStore::Task task) {
    std::lock_guard lock(postedMutex);
    posted.push_back(std::move(task));
  };
  auto takePosted = [&] {
    std::lock_guard lock(postedMutex);
    // Empties the list and returns what it held, so the tasks run after the lock is released.
    return std::exchange(posted, {});
  };
  const std::string missing = pm::path::join(rig.root, "missing");
  {
    FavoriteThumbnailStore store(config);
    store.refresh(missing, true);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(postedMutex);
      return posted.size() == 1;
    }));
    // The notice is posted but its task has not run, so the listener has heard nothing yet.
    EXPECT_EQ(rig.changed.count(missing), 0u);
    for (auto& task : takePosted()) task();
    EXPECT_EQ(rig.changed.count(missing), 1u);
    // Forgetting posts a second notice, which is left waiting in the list while the store ends.
    store.forget(missing);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(postedMutex);
      return posted.size() == 1;
    }));
  }
  // Runs the left-over task after the store's end; it must notice this and neither touch the store
  // nor call the listener.
  for (auto& task : takePosted()) task();
  EXPECT_EQ(rig.changed.count(missing), 1u);
}

} // namespace favorite_store_test
