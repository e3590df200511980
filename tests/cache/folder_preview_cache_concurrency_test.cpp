// SPDX-License-Identifier: GPL-3.0-or-later
// The folder icon cache against a fake tile source: joined requests, giving up, eviction, the
// icon files and their staleness, the walk ahead and the refresh after a photo changed.
#include "cache/folder_preview_cache.h"
#include "cache/governor.h"
#include "cache/mosaic_tile_source.h"
#include "cache/name_hash.h"
#include "cache/timestamp_policy.h"
#include "foundation/atomic_write.h"
#include "foundation/folders.h"
#include "foundation/path.h"
#include "platform/volume.h"
#include "platform/volume_source.h"
#include "tests/cache/cache_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace folder_preview_cache_concurrency_test {

using Icon = pm::cache::FolderPreviewCache::Icon;
using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""h;
using std::chrono_literals::operator""min;

// The waits below wait for what they check, however long a loaded or sanitized run takes; what
// never comes is a hang, which the test's own timeout ends.

// Answers each photo with a small flat image (null for the failing ones), at once or, while
// holding, when the test releases it.
class FakeTiles : public pm::cache::MosaicTileSource {
public:
  // Null for every photo, so images come only from loadFolderMosaicTile and release, and the list
  // of requests accounts for each of them.
  TileImage cachedMosaicTile(const std::string&, int) override { return nullptr; }

  // The request is noted before it is held or answered, so waitForRequests also counts held ones.
  // Holding is looked at before failing: a failing photo that was held gets an image from release.
  void loadFolderMosaicTile(const std::string& path, TileCompletion completion) override {
    std::unique_lock lock(mutex_);
    requests_.push_back(path);
    changed_.notify_all();
    if (holding_) {
      held_.push_back(std::move(completion));
      return;
    }
    TileImage image = failing_.count(path) ? nullptr : imageFor(path);
    // The image is chosen under the lock because failing_ is shared. The completion runs without
    // it, since it may lead to another request here and the mutex is not recursive.
    lock.unlock();
    completion(std::move(image));
  }

  // Changes only how later requests are treated. Those already held stay held until release, and
  // release in turn leaves holding on.
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    holding_ = on;
  }
  void fail(const std::string& path) {
    std::lock_guard lock(mutex_);
    failing_.insert(path);
  }
  // Answers every held request with an image.
  void release() {
    // The list is swapped out under the lock and the completions run outside it; a request made by
    // one of them is held for the next release instead of changing the list being walked.
    std::vector<TileCompletion> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    // Every held request gets the image made for the name "held", so its pixels do not depend on
    // the photo asked for.
    for (auto& completion : held) completion(imageFor("held"));
  }
  // Counts requests since the object was made, answered or not; the list is never emptied. Returns
  // only once the count is reached, so the result is always true.
  bool waitForRequests(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return requests_.size() >= count; });
    return true;
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Compares whole strings, so path has to be spelled as the cache asks for it.
  size_t requestsFor(const std::string& path) {
    auto all = requests();
    return static_cast<size_t>(std::count(all.begin(), all.end(), path));
  }

private:
  static TileImage imageFor(const std::string& path) {
    // 8 x 8 pixels of 4 bytes each: 32 bytes a row, 256 in all.
    vxlib::imageio::Image image;
    image.width = image.height = 8;
    image.rowBytes = 32;
    const uint64_t h = pm::cache::nameHash(path);
    image.pixels.resize(8 * 32);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
      // The three low bytes of the name's hash become the colour, so a path gives the same image
      // each time. A hash ending in 0x030201 gives 1, 2, 3 and an opaque 255.
      image.pixels[i] = static_cast<uint8_t>(h);
      image.pixels[i + 1] = static_cast<uint8_t>(h >> 8);
      image.pixels[i + 2] = static_cast<uint8_t>(h >> 16);
      image.pixels[i + 3] = 255;
    }
    return std::make_shared<const vxlib::imageio::Image>(std::move(image));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> requests_;
  std::vector<TileCompletion> held_;
  std::set<std::string> failing_;
  bool holding_ = false;
};

// Collects the answers of one or more requests.
class Answers {
public:
  // The callback points back to this object, which must outlive every request it was given to. The
  // tag tells requests apart, and got_ keeps the answers in order of arrival.
  pm::cache::FolderPreviewCache::Callback callback(int tag = 0) {
    return [this, tag](Icon icon) {
      std::lock_guard lock(mutex_);
      got_.push_back({tag, std::move(icon)});
      changed_.notify_all();
    };
  }
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return got_.size() >= count; });
    return true;
  }
  std::vector<std::pair<int, Icon>> got() {
    std::lock_guard lock(mutex_);
    return got_;
  }
  size_t count() { return got().size(); }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, Icon>> got_;
};

// The next answer for the folder, waited for.
Icon askAndWait(pm::cache::FolderPreviewCache& cache, const std::string& folder) {
  // A local collector is enough, because the function does not return before the callback has
  // delivered.
  Answers answers;
  cache.getPreview(folder, false, answers.callback());
  EXPECT_TRUE(answers.waitFor(1)) << folder;
  auto got = answers.got();
  // Null is also a proper answer, for a folder that got no icon; the wait counts it like any
  // other.
  return got.empty() ? nullptr : got.front().second;
}

// A photo name may contain folders: "one/a.jpg" makes "one" first. The files hold just "x" and are
// no images, which is enough as FakeTiles never opens them.
std::string makeFolder(const std::string& root, const std::string& name,
                       const std::vector<std::string>& photos) {
  const std::string folder = pm::path::join(root, name);
  std::filesystem::create_directories(folder);
  for (const auto& photo : photos) {
    std::filesystem::create_directories(pm::path::parent(pm::path::join(folder, photo)));
    EXPECT_TRUE(pm::test::writeFile(pm::path::join(folder, photo), "x"));
  }
  return folder;
}

// A governor that always finds the user idle and nothing in the foreground.
pm::cache::Governor& idleGovernor() {
  // Static, as each config only keeps a pointer to it and all tests share the one governor.
  static pm::cache::Governor governor([] { return 1000.0; }, [] { return 1000.0; });
  return governor;
}

// The config points to tiles, so a test declares its FakeTiles before the cache, to have it
// destroyed after. An empty folder keeps the icons in memory only. The timings are cut to
// hundredths of a second so that walks start almost at once.
pm::cache::FolderPreviewCache::Config testConfig(FakeTiles& tiles, std::string folder = {}) {
  pm::cache::FolderPreviewCache::Config config;
  config.folder = std::move(folder);
  config.tiles = &tiles;
  config.governor = &idleGovernor();
  config.timings.crawlDelay = 0.05;
  config.timings.crawlPause = 0.01;
  config.timings.crawlRetry = 0.01;
  config.timings.yieldStep = 0.01;
  return config;
}

TEST(FolderPreviewCache, RequestsForOneFolderShareOneJob) {
  FakeTiles tiles;
  const std::string folder = makeFolder(pm::test::makeTempDir("fp"), "Trip", {"a.jpg"});
  pm::cache::FolderPreviewCache cache(testConfig(tiles));
  // Held, so that the first job is still waiting for its tile when the second request arrives.
  tiles.hold(true);
  Answers answers;
  cache.getPreview(folder, false, answers.callback(1));
  ASSERT_TRUE(tiles.waitForRequests(1));
  // Another spelling of the same folder joins the pending job.
  cache.getPreview(folder + "/./", false, answers.callback(2));
  tiles.release();
  ASSERT_TRUE(answers.waitFor(2));
  const auto got = answers.got();
  EXPECT_EQ(got[0].first, 1);
  EXPECT_EQ(got[1].first, 2);
  ASSERT_TRUE(got[0].second);
  // The same object, not just an equal picture: one composite served both callers, which the
  // single tile request below confirms.
  EXPECT_EQ(got[0].second, got[1].second);
  EXPECT_EQ(got[0].second->width, 512);
  EXPECT_EQ(tiles.requests().size(), 1u);

  // Now in memory: answered before getPreview returns.
  Answers again;
  cache.getPreview(folder, false, again.callback());
  // Checked without waiting, so the callback must have run inside getPreview.
  EXPECT_EQ(again.count(), 1u);
  EXPECT_EQ(again.got().front().second, got[0].second);
}

TEST(FolderPreviewCache, DeliveriesGoThroughThePosterWithPrewarm) {
  FakeTiles tiles;
  const std::string folder = makeFolder(pm::test::makeTempDir("fp"), "Posted", {"a.jpg"});
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  std::vector<std::string> prewarmed;
  auto config = testConfig(tiles);
  // Tasks are only collected here, which lets the test look at the state between posting and
  // delivery.
  config.post = [&](std::function<void()> task) {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(task));
  };
  config.prewarmFolder = [&](const std::string& path) {
    std::lock_guard lock(mutex);
    prewarmed.push_back(path);
  };
  pm::cache::FolderPreviewCache cache(config);
  Answers answers;
  cache.getPreview(folder, true, answers.callback());
  pm::test::eventually([&] {
    std::lock_guard lock(mutex);
    return !posted.empty();
  });
  // Held to the end of the test, also while the posted task runs. prewarmFolder takes the same
  // mutex, so the folder has to be prewarmed before the delivery is run and not from within it.
  std::lock_guard lock(mutex);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(answers.count(), 0u); // not before the poster runs it
  posted.front()();
  EXPECT_EQ(answers.count(), 1u);
  EXPECT_EQ(prewarmed, std::vector<std::string>{folder});
}

TEST(FolderPreviewCache, ThreeFailedCompositesGiveTheFolderUp) {
  FakeTiles tiles;
  const std::string root = pm::test::makeTempDir("fp");
  const std::string folder = makeFolder(root, "Broken Tiles", {"a.jpg"});
  // The folder's only photo gets a null tile, so no composite of it can succeed.
  tiles.fail(pm::path::join(folder, "a.jpg"));
  pm::cache::FolderPreviewCache cache(testConfig(tiles));
  const std::string line = "FOLDER PREVIEW: giving up on Broken Tiles after 3 failed composites";
  // Each attempt asks for the tile exactly once more, and the check at the top of the loop shows
  // that one or two failures are not enough to give up.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_FALSE(cache.isGivenUp(folder));
    EXPECT_EQ(askAndWait(cache, folder), nullptr);
    EXPECT_EQ(tiles.requests().size(), static_cast<size_t>(attempt));
  }
  EXPECT_TRUE(cache.isGivenUp(folder));
  EXPECT_NE(pm::cache::test::logText().find(line), std::string::npos);
  // Once given up, the folder is answered with null before getPreview returns, and the number of
  // tile requests stays at 3.
  Answers atOnce;
  cache.getPreview(folder, false, atOnce.callback());
  ASSERT_EQ(atOnce.count(), 1u);
  EXPECT_EQ(atOnce.got().front().second, nullptr);
  EXPECT_EQ(tiles.requests().size(), 3u);

  // Clearing forgets the failures too: the folder is tried again, which makes the fourth request.
  cache.clear();
  EXPECT_FALSE(cache.isGivenUp(folder));
  EXPECT_EQ(askAndWait(cache, folder), nullptr);
  EXPECT_EQ(tiles.requests().size(), 4u);

  // A folder without photos is given up at the first answer, silently; one that cannot be
  // listed is only a failed attempt.
  const std::string empty = makeFolder(root, "Nothing Here", {"notes.txt"});
  EXPECT_EQ(askAndWait(cache, empty), nullptr);
  EXPECT_TRUE(cache.isGivenUp(empty));
  const std::string missing = pm::path::join(root, "Gone");
  EXPECT_EQ(askAndWait(cache, missing), nullptr);
  EXPECT_FALSE(cache.isGivenUp(missing));
  const std::string log = pm::cache::test::logText();
  EXPECT_EQ(log.find("giving up on Nothing Here"), std::string::npos);
}

TEST(FolderPreviewCache, TheHundredAndFirstIconEvictsTheFirst) {
  FakeTiles tiles;
  const std::string root = pm::test::makeTempDir("fp");
  pm::cache::FolderPreviewCache cache(testConfig(tiles)); // no folder: memory only
  std::vector<std::string> folders;
  // One photo a folder, so one tile request stands for one icon composed.
  for (int i = 0; i < 101; ++i) folders.push_back(makeFolder(root, "f" + std::to_string(i), {"p.jpg"}));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(askAndWait(cache, folders[i]));
  // Asking for the first again does not move it in the eviction order.
  Answers hit;
  cache.getPreview(folders[0], false, hit.callback());
  ASSERT_EQ(hit.count(), 1u);
  // The 101st icon pushes out the one made first, folders[0], although it was asked for a moment
  // ago.
  ASSERT_TRUE(askAndWait(cache, folders[100]));
  EXPECT_EQ(tiles.requests().size(), 101u);

  Answers second;
  // Had the hit moved folders[0] to the back, folders[1] would have been the one to go. It is
  // checked before folders[0] is composed again, because that adds an icon and evicts the next
  // oldest.
  cache.getPreview(folders[1], false, second.callback());
  EXPECT_EQ(second.count(), 1u) << "the second icon is still in memory";
  EXPECT_TRUE(askAndWait(cache, folders[0]));
  EXPECT_EQ(tiles.requestsFor(pm::path::join(folders[0], "p.jpg")), 2u) << "the first was composed again";
}

// Mounts for the trust answers: the system disk, and a card whose times are not trusted.
std::shared_ptr<pm::platform::FixtureVolumeSource> installVolumes(const std::string& card) {
  // The card is an ordinary folder below the test's temporary one; only this mount table makes it
  // a vfat volume. The source is process-wide, so a test that installs it sets it back to null at
  // its end, and it is returned so that a test can change its devices later.
  pm::platform::FixtureVolumeSource::Options options;
  options.mountinfo = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / " + card + " rw - vfat /dev/sdb1 rw\n";
  options.home = "/home/user";
  auto source = std::make_shared<pm::platform::FixtureVolumeSource>(std::move(options));
  pm::platform::setVolumeSource(source);
  return source;
}

// Sorted, because the order in which a folder lists its names is not fixed.
std::vector<std::string> filesIn(const std::string& folder) {
  auto names = pm::test::namesIn(folder);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FolderPreviewCache, IconFilesAndTheirStalenessPerVolumeTrust) {
  FakeTiles tiles;
  const std::string root = pm::test::makeTempDir("fp");
  const std::string card = pm::path::join(root, "card");
  // Installed before the first question about trust, so that every answer in the test comes from
  // these mounts.
  installVolumes(card);
  const std::string store = pm::cache::FolderPreviewCache::defaultFolder();
  ASSERT_EQ(store, pm::folders::cacheData("FolderPreviews"));
  const std::string local = makeFolder(root, "Local", {"a.jpg"});
  const std::string untrusted = makeFolder(card, "DCIM", {"b.jpg", "c.jpg"});
  // The rest of the test depends on this difference: the card's times count for nothing, the local
  // ones do.
  ASSERT_EQ(pm::cache::timestampPolicy(untrusted).trust, pm::cache::TimestampTrust::Untrusted);
  ASSERT_NE(pm::cache::timestampPolicy(local).trust, pm::cache::TimestampTrust::Untrusted);
  const std::string localBase = pm::path::keyDigest(local) + "-v3";
  const std::string cardBase = pm::path::keyDigest(untrusted) + "-v3";
  const std::string localPhoto = pm::path::join(local, "a.jpg");
  const std::string cardPhoto = pm::path::join(untrusted, "b.jpg");

  {
    // The inner scope ends this cache, so later ones start with nothing in memory and have to go
    // by the files.
    pm::cache::FolderPreviewCache cache(testConfig(tiles, store));
    ASSERT_TRUE(askAndWait(cache, local));
    ASSERT_TRUE(askAndWait(cache, untrusted));
  }
  // Only the folder on the untrusted volume gets a signature file beside its icon; the local one
  // is judged by file times.
  std::vector<std::string> expectedFiles{cardBase + ".png", cardBase + ".sig", localBase + ".png"};
  std::sort(expectedFiles.begin(), expectedFiles.end());
  EXPECT_EQ(filesIn(store), expectedFiles);
  // Entry count, one blank, the name signature, a newline.
  const auto signature = pm::cache::folderSignature(untrusted);
  EXPECT_EQ(pm::test::readFile(pm::path::join(store, cardBase + ".sig")),
            "2 " + std::to_string(signature.signature) + "\n");

  // The steps build on each other and the counts are running totals, starting from the one request
  // each that filled the store. They go 1/1, 2/1, 2/2, 2/3 and 2/3, so each step remakes at most
  // one icon.
  struct Step {
    const char* what;
    std::function<void()> change;
    size_t localTiles, cardTiles; // requests after the step, per folder's first photo
  };
  const Step steps[] = {
      {"unchanged: both read from disk", [] {}, 1, 1},
      {"an icon older than its folder",
       [&] {
         // One hour before the folder's own time, so the icon looks older than the folder it
         // shows.
         std::filesystem::last_write_time(pm::path::join(store, localBase + ".png"),
                                          std::filesystem::last_write_time(local) - 1h);
       },
       2, 1},
      {"a missing signature", [&] { std::filesystem::remove(pm::path::join(store, cardBase + ".sig")); }, 2,
       2},
      {"an entry added on the card", [&] { pm::test::writeFile(pm::path::join(untrusted, "d.jpg"), "x"); }, 2,
       3},
      {"the card's times are not looked at",
       [&] {
         // By times alone the icon would now be two hours too old. The count staying at 3 shows
         // that only the signature decides on this volume.
         std::filesystem::last_write_time(untrusted, std::filesystem::file_time_type::clock::now() + 2h);
       },
       2, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // A new cache for each step; an icon still in memory would hide whether the files were
    // accepted.
    pm::cache::FolderPreviewCache cache(testConfig(tiles, store));
    ASSERT_TRUE(askAndWait(cache, local));
    ASSERT_TRUE(askAndWait(cache, untrusted));
    EXPECT_EQ(tiles.requestsFor(localPhoto), step.localTiles);
    EXPECT_EQ(tiles.requestsFor(cardPhoto), step.cardTiles);
    // The temporary name used while an icon is written must not be left behind.
    for (const auto& name : filesIn(store)) EXPECT_EQ(name.find(".writing."), std::string::npos) << name;
  }
  EXPECT_EQ(pm::test::readFile(pm::path::join(store, cardBase + ".sig")),
            "3 " + std::to_string(pm::cache::folderSignature(untrusted).signature) + "\n");

  // Clearing deletes the files; with no folder configured nothing is written at all.
  {
    // This cache has loaded nothing itself, so clearing has to remove files that earlier caches
    // wrote.
    pm::cache::FolderPreviewCache cache(testConfig(tiles, store));
    cache.clear();
  }
  EXPECT_TRUE(filesIn(store).empty());
  pm::platform::setVolumeSource(nullptr);
}

TEST(FolderPreviewCache, AnUnavailableCardShowsItsStoredIconAndCountsNothing) {
  FakeTiles tiles;
  const std::string root = pm::test::makeTempDir("fp");
  const std::string card = pm::path::join(root, "card");
  auto volumes = installVolumes(card);
  const std::string store = pm::path::join(root, "store");
  const std::string stored = makeFolder(card, "Stored", {"a.jpg"});
  const std::string never = makeFolder(card, "Never", {"b.jpg"});
  {
    pm::cache::FolderPreviewCache cache(testConfig(tiles, store));
    ASSERT_TRUE(askAndWait(cache, stored));
  }
  // The card stops answering; its folder changed meanwhile, which cannot be checked now.
  pm::test::writeFile(pm::path::join(stored, "new.jpg"), "x");
  // Puts the card's device into the state that the next line checks for: the volume counts as
  // unavailable although its folders can still be read by the test.
  volumes->setDevices({{"/dev/sdb1", {true, true, false, "", "", ""}}});
  ASSERT_TRUE(pm::platform::isSecondaryVolumeUnavailable(stored));
  // With empty memory the icon can only come from the store. The added new.jpg would make it stale
  // if the signature were compared.
  pm::cache::FolderPreviewCache cache(testConfig(tiles, store));
  EXPECT_TRUE(askAndWait(cache, stored));
  // One attempt more than the three failures that give a folder up; while the card is away they
  // are not counted.
  for (int attempt = 0; attempt < 4; ++attempt) EXPECT_EQ(askAndWait(cache, never), nullptr);
  EXPECT_FALSE(cache.isGivenUp(never));
  // The single request dates from before the card went away.
  EXPECT_EQ(tiles.requests().size(), 1u);
  pm::platform::setVolumeSource(nullptr);
}

// Reports a full disk when the temporary file is to be created and lets every other step go on, 0
// meaning no fault.
int failIconWrites(pm::AtomicWriteStep step, std::size_t*) {
  return step == pm::AtomicWriteStep::CreateTemp ? ENOSPC : 0;
}

TEST(FolderPreviewCache, AFailedWriteIsLoggedAndTheIconStillDelivered) {
  FakeTiles tiles;
  const std::string root = pm::test::makeTempDir("fp");
  const std::string store = pm::path::join(root, "store");
  const std::string folder = makeFolder(root, "Full Disk", {"a.jpg"});
  pm::cache::FolderPreviewCache cache(testConfig(tiles, store));
  pm::setAtomicWriteFaultHook(failIconWrites);
  const Icon icon = askAndWait(cache, folder);
  // Taken out as soon as the icon has arrived, so the test relies on the write being tried before
  // the delivery. Left in place, it would also fail the writes of later tests.
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_TRUE(icon);
  EXPECT_TRUE(filesIn(store).empty());
  const std::string base = pm::path::join(store, pm::path::keyDigest(folder) + "-v3");
  EXPECT_NE(pm::cache::test::logText().find("cannot write " + base + ".writing.png: "), std::string::npos);
}

TEST(FolderPreviewCache, ALaterWalkSupersedesAnEarlierOne) {
  FakeTiles tiles;
  const std::string root = pm::test::makeTempDir("fp");
  const std::string first = makeFolder(root, "First", {"one/a.jpg", "two/a.jpg"});
  const std::string second =
      makeFolder(root, "Second", {"one/a.jpg", "two/a.jpg", ".hidden/a.jpg", "three/deep/a.jpg"});
  pm::cache::FolderPreviewCache cache(testConfig(tiles));
  cache.preGenerateTree(first, 1, 60);
  // Follows well within the start delay of 0.05 seconds, so the first walk has not begun when it
  // is replaced.
  cache.preGenerateTree(second, 1, 60);
  // The earlier walk was due first on the one walk thread: had it run, its photos would come first.
  ASSERT_TRUE(tiles.waitForRequests(3));
  // The hidden folder is left out, and "three", with no photo of its own, is shown by the one in
  // three/deep. Both lists are sorted, as the order of the folders is not what is tested.
  std::vector<std::string> expected;
  for (const char* photo : {"one/a.jpg", "two/a.jpg", "three/deep/a.jpg"})
    expected.push_back(pm::path::join(second, photo));
  auto requests = tiles.requests();
  std::sort(requests.begin(), requests.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(requests, expected);
}

TEST(FolderPreviewCache, StopCrawlEndsTheWalkBeforeTheNextFolder) {
  FakeTiles tiles;
  const std::string root = pm::test::makeTempDir("fp");
  const std::string walked = makeFolder(root, "Walked", {"s1/a.jpg", "s2/a.jpg", "s3/a.jpg"});
  const std::string later = makeFolder(root, "Later", {"only/a.jpg"});
  pm::cache::FolderPreviewCache cache(testConfig(tiles));
  // Keeps the walk waiting on its first folder, so the stop is sure to come before the second.
  tiles.hold(true);
  cache.preGenerateTree(walked, 1, 60);
  ASSERT_TRUE(tiles.waitForRequests(1));
  cache.stopCrawl();
  // The icon being waited for is still made and kept.
  tiles.release();
  // Read from the request, because the walk may begin with any of the three folders.
  const std::string firstFolder = pm::path::parent(tiles.requests().front());
  // Gets the icon without a new tile request; one more here would break the count of two below.
  ASSERT_TRUE(askAndWait(cache, firstFolder));
  // Releasing did not end the holding, and the next walk needs its tile answered at once.
  tiles.hold(false);
  // The walk queue runs one walk at a time: once the next walk asks, the stopped one has ended,
  // and one that ignored the stop would have asked for its next folder first.
  cache.preGenerateTree(later, 1, 60);
  ASSERT_TRUE(tiles.waitForRequests(2));
  const auto requests = tiles.requests();
  // One request from the stopped walk and one from the next. A walk that went on to another folder
  // would have added a third.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], pm::path::join(later, "only/a.jpg"));
}

TEST(FolderPreviewCache, AChangedPhotoRemakesEveryIconThatShowsIt) {
  FakeTiles tiles;
  const std::string root = pm::test::makeTempDir("fp");
  const std::string store = pm::path::join(root, "store");
  // Parent has no photo of its own, so its icon and Child's both show Child/x.jpg.
  const std::string parent = makeFolder(root, "Parent", {"Child/x.jpg"});
  const std::string child = pm::path::join(parent, "Child");
  const std::string other = makeFolder(root, "Other", {"y.jpg"});
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> refreshed;
  auto config = testConfig(tiles, store);
  // The handler uses locals that are declared before the cache, so they are still there while the
  // cache is being destroyed.
  config.onRefreshed = [&](const std::string& path) {
    std::lock_guard lock(mutex);
    refreshed.push_back(path);
    changed.notify_all();
  };
  pm::cache::FolderPreviewCache cache(config);
  const Icon parentBefore = askAndWait(cache, parent);
  const Icon childBefore = askAndWait(cache, child);
  const Icon otherBefore = askAndWait(cache, other);
  ASSERT_TRUE(parentBefore && childBefore && otherBefore);
  const std::string photo = pm::path::join(child, "x.jpg");
  // One request for each of the two icons that show the photo.
  ASSERT_EQ(tiles.requestsFor(photo), 2u);
  // Old icon files, so a rewrite shows in their times.
  const auto old = std::filesystem::file_time_type::clock::now() - 1h;
  for (const auto& name : filesIn(store)) std::filesystem::last_write_time(pm::path::join(store, name), old);

  cache.noteCacheInvalidated(photo);
  {
    std::unique_lock lock(mutex);
    // The two refreshes may come in either order, hence the sort; parent comes first afterwards
    // because its path is a prefix of child's.
    changed.wait(lock, [&] { return refreshed.size() >= 2; });
    std::sort(refreshed.begin(), refreshed.end());
    EXPECT_EQ(refreshed, (std::vector<std::string>{parent, child}));
  }
  // The two requests from before and one more for each remade icon; the unrelated folder below
  // stays at one.
  EXPECT_EQ(tiles.requestsFor(photo), 4u);
  EXPECT_EQ(tiles.requestsFor(pm::path::join(other, "y.jpg")), 1u);
  for (const auto& [folder, before] : {std::pair{parent, parentBefore}, std::pair{child, childBefore}}) {
    const Icon after = askAndWait(cache, folder);
    EXPECT_TRUE(after);
    // Compares objects, not pixels: the fake gives the same tile again. The old icons are still
    // held, so a new one cannot have got the same address.
    EXPECT_NE(after, before) << folder;
    const std::string file = pm::path::join(store, pm::path::keyDigest(folder) + "-v3.png");
    // The files were set back an hour, so a rewritten one is about 60 minutes newer than old and
    // an untouched one equal to it; 30 minutes separates the two clearly.
    EXPECT_GT(std::filesystem::last_write_time(file), old + 30min) << folder;
  }
  // The very same object, so the icon that does not show the photo was left in memory as it was.
  EXPECT_EQ(askAndWait(cache, other), otherBefore);
}

} // namespace folder_preview_cache_concurrency_test
