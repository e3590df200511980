// SPDX-License-Identifier: GPL-3.0-or-later
// Invalidation of a photo's cached files: the memory of the program's own writes, which files a
// develop change and a file change delete, the sidecar-to-picture mapping of monitor reports,
// the check of files changed while nobody watched, and re-keying after a rename.
#include "cache/level_files.h"
#include "cache_test_support.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

namespace {

using pm::cache::LevelMetadata;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::XMPTransformState;
using pm::cache::test::Counter;
using pm::cache::test::LogMark;

// Runs invalidation, monitor reports, the on-demand check and re-keying against a cache service,
// then looks at the log lines, the entry folder, the observer count and the work counts. make()
// builds the service with its workers switched off, so a regeneration request stays queued where a
// test can count it. Invalidation does its work on the change queue, so a test triggers it, calls
// drain() and only then checks the outcome. The age of the program's own writes is measured on the
// fixture's clock, which tests move by hand.
class CacheInvalidationTest : public ::testing::Test {
protected:
  void SetUp() override { folder = pm::test::makeTempDir("photos"); }
  // A test may already have stopped and dropped its service, as the echo test does after each
  // round, so a null impl is normal here.
  void TearDown() override {
    if (impl) impl->stop();
  }
  // A service without workers (regeneration requests stay queued), on an injected clock.
  void make(const std::function<void(MultiResolutionCache::Config&)>& adjust = nullptr) {
    auto config = pm::cache::test::plainConfig();
    config.rootPath = pm::test::makeTempDir("Cache");
    // Runs after the defaults are set and before the config is moved into the service, so a test
    // can replace any of them, hooks included.
    if (adjust) adjust(config);
    impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
    impl->startWorkers = false;
    // This clock and the observer below capture the fixture. The members they use are declared
    // after impl and so are destroyed before it, which is why TearDown has to stop the service
    // first.
    impl->internalWriteClock = [this] { return clock.load(); };
    impl->observers.emplace_back(
        "test",
        MultiResolutionCache::Observer{nullptr, [this](const std::string&) { invalidated.add(); }, nullptr});
    impl->start();
  }
  // A failed ASSERT leaves only drain() itself; the calling test carries on with its own checks.
  void drain() { ASSERT_TRUE(pm::cache::test::drainChangeQueue(*impl)); }
  // Writing a name that exists replaces its bytes, which is how a test changes a picture. EXPECT
  // is used because ASSERT can't appear in a function that returns a value.
  std::string file(const std::string& name, const std::string& bytes = "not really a picture") {
    const std::string path = pm::path::join(folder, name);
    EXPECT_TRUE(pm::test::writeFile(path, bytes));
    return path;
  }
  // Entry-folder files of the unedited state, an edited state, the media facts and a page.
  std::string fillEntry(const std::string& photo) {
    const std::string entry = impl->entryFolder(photo);
    std::filesystem::create_directories(entry);
    // Ten files. The four with an "_x" suffix belong to two edited states, one of which has only
    // metadata; the other six must survive a develop change.
    for (const char* name :
         {"256.jxl", "1024.jxl", "metadata.json", "media.json", "256_x0b5e93d1.jxl", "2048_x0b5e93d1.jxl",
          "metadata_x0b5e93d1.json", "metadata_x77aa0011.json", "1024_p2.jxl", "metadata_p2.json"})
      EXPECT_TRUE(pm::test::writeFile(pm::path::join(entry, name), "x"));
    return entry;
  }
  // Metadata of the unedited state that vouches for the file as it is now.
  void writeCurrentMetadata(const std::string& photo) {
    std::filesystem::create_directories(impl->entryFolder(photo));
    // The identity is read from the file on disk, so the picture has to be written first, and a
    // later change to it makes this metadata out of date.
    auto identity = impl->sourceIdentity(photo);
    ASSERT_TRUE(identity);
    LevelMetadata metadata;
    metadata.originalModificationDate = identity->modificationTime;
    metadata.cacheCreationDate = identity->modificationTime;
    metadata.sourceByteSize = identity->byteSize;
    metadata.formatVersion = pm::cache::formatVersionFor(photo);
    ASSERT_TRUE(pm::cache::writeMetadata(impl->metadataPath(photo, XMPTransformState(), false), metadata));
  }

  std::string folder;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
  // Seconds. Atomic because service threads may read it while the test sets it.
  std::atomic<double> clock{1000.0};
  Counter invalidated;
};

// The window is open at its end: at 1002.9 a write noted at 1000 is 2.9 s old and the report is
// skipped, at 1003.0 it is acted on. The third argument of invalidateCache is what marks a call as
// a monitor report.
TEST_F(CacheInvalidationTest, AMonitorReportWithinThreeSecondsOfAnOwnWriteIsItsEcho) {
  struct Case {
    double after;
    bool skipped;
  };
  for (const Case& c : {Case{2.9, true}, Case{3.0, false}}) {
    // Reported memory pressure keeps the regeneration from being started, so the rounds deal with
    // the skip alone.
    make([](auto& config) { config.hooks.isUnderMemoryPressure = [] { return true; }; });
    const std::string photo = file("echo.jpg");
    clock = 1000.0;
    impl->noteInternalWrite(photo);
    clock = 1000.0 + c.after;
    LogMark mark;
    impl->invalidateCache(photo, true, true, "FileMonitor: sidecar");
    drain();
    EXPECT_EQ(mark.has("🌀 [REFRESH] monitor skip echo.jpg — write interno già invalidato"), c.skipped)
        << c.after;
    EXPECT_EQ(mark.has("🌀 [REFRESH] invalidateCache echo.jpg developChange=true da: FileMonitor: sidecar"),
              !c.skipped)
        << c.after;
    // The program's own invalidation is never skipped, and counts as an own write.
    LogMark own;
    // This call stamps an own write at the current clock, so the monitor report right after it has
    // age 0 and is skipped in both rounds, also in the one where the first report got through.
    impl->invalidateCache(photo, false, false, "");
    impl->invalidateCache(photo, true, true, "FileMonitor: sidecar");
    drain();
    EXPECT_TRUE(
        own.has("🌀 [REFRESH] invalidateCache echo.jpg developChange=false da: chiamante non dichiarato"));
    EXPECT_TRUE(own.has("monitor skip echo.jpg"));
    // The next round needs a service with an empty own-write memory, and the old one must be
    // stopped before it is let go.
    impl->stop();
    impl.reset();
  }
}

TEST_F(CacheInvalidationTest, TheOwnWriteMemoryIsSweptOnlyPastFiveHundredTwelvePhotos) {
  make();
  clock = 0;
  // 300 entries at time 0 and 212 at time 1 fill the memory to exactly 512, the largest count that
  // triggers no sweep.
  for (int i = 0; i < 300; ++i) impl->noteInternalWrite("/p/old" + std::to_string(i) + ".jpg");
  clock = 1;
  for (int i = 0; i < 212; ++i) impl->noteInternalWrite("/p/young" + std::to_string(i) + ".jpg");
  clock = 3;
  impl->noteInternalWrite("/p/old0.jpg"); // a refreshed entry makes no insertion
  // 299 entries are already 3 s old at this point, yet they stay: age alone removes nothing until
  // an insertion passes the limit.
  EXPECT_EQ(impl->internalWrites.size(), 512u);
  // 513 entries less the 299 old ones leaves 214: the 212 young ones at age 2, the refreshed old0
  // and the new one.
  impl->noteInternalWrite("/p/new.jpg");
  // The 513th sweeps every entry 3 s old or older; the younger ones and the new one stay.
  EXPECT_EQ(impl->internalWrites.size(), 214u);
  EXPECT_TRUE(impl->internalWrites.count("/p/old0.jpg"));
  EXPECT_FALSE(impl->internalWrites.count("/p/old1.jpg"));
  EXPECT_TRUE(impl->internalWrites.count("/p/young0.jpg"));
  EXPECT_TRUE(impl->internalWrites.count("/p/new.jpg"));
}

TEST_F(CacheInvalidationTest, ADevelopChangeDeletesTheEditedStatesAndAFileChangeTheWholeEntry) {
  make();
  const std::string photo = file("entry.jpg");
  const std::string entry = fillEntry(photo);
  LogMark mark;
  impl->invalidateCache(photo, true, false, "editor");
  drain();
  EXPECT_EQ(pm::test::namesIn(entry),
            (std::vector<std::string>{"1024.jxl", "1024_p2.jxl", "256.jxl", "media.json", "metadata.json",
                                      "metadata_p2.json"}));
  EXPECT_TRUE(mark.has("🌀 [REFRESH] invalidateCache entry.jpg developChange=true da: editor"));
  // The counter is cumulative, so the second invalidation below waits for 2.
  ASSERT_TRUE(invalidated.waitFor(1));
  EXPECT_EQ(impl->workCounts().single, 1); // the 256 level is asked for again

  // Later the monitor reports the picture itself: everything goes, "media.json" included.
  clock = clock + 5;
  // The develop change above counted as an own write, so the clock was moved 5 s on; within 3 s
  // this report could be taken for its echo.
  impl->onFileChanged(photo);
  drain();
  EXPECT_FALSE(pm::path::exists(entry));
  EXPECT_TRUE(invalidated.waitFor(2));
  EXPECT_TRUE(mark.has("🌀 [REFRESH] invalidateCache entry.jpg developChange=false da: FileMonitor: file"));
}

TEST_F(CacheInvalidationTest, ADevelopChangeTheCacheAlreadyShowsDeletesNothing) {
  const std::string photo = pm::path::join(folder, "shown.jpg");
  // A real 300x200 picture with no sidecar, so its current develop state is the unedited one, the
  // state the level and metadata below are written for.
  ASSERT_TRUE(pm::cache::test::convert({"-size", "300x200", "plasma:", photo}));
  make();
  const std::string entry = impl->entryFolder(photo);
  std::filesystem::create_directories(entry);
  // An empty return means that the level wasn't written. 256x170 is the picture scaled to 256 on
  // its long side.
  ASSERT_FALSE(pm::cache::writeLevel(pm::cache::test::gradientImage(256, 170), entry, "256").empty());
  writeCurrentMetadata(photo);
  ASSERT_TRUE(pm::test::writeFile(pm::path::join(entry, "512_x0b5e93d1.jxl"), "x"));
  // Guards the premise: without a usable level for the current state, the call below would take
  // the ordinary path and delete files.
  ASSERT_TRUE(impl->hasUsableLevel(photo, Resolution::r256, XMPTransformState()));
  LogMark mark;
  impl->invalidateCache(photo, true, false, "undo");
  drain();
  EXPECT_TRUE(mark.has("🌀 [REFRESH] shown.jpg invariata (undo) — lo sviluppo in cache è già questo, "
                       "niente da rigenerare"));
  EXPECT_FALSE(mark.has("invalidateCache shown.jpg"));
  // This file of another edited state is the marker: a develop change that is carried out deletes
  // it.
  EXPECT_TRUE(pm::path::exists(pm::path::join(entry, "512_x0b5e93d1.jxl")));
  // Observers are told even though nothing was deleted and nothing is queued.
  EXPECT_TRUE(invalidated.waitFor(1));
  EXPECT_EQ(impl->workCounts().single, 0);
}

TEST_F(CacheInvalidationTest, ASidecarReportReachesItsPictureByteForByte) {
  make([](auto& config) { config.hooks.isUnderMemoryPressure = [] { return true; }; });
  for (const char* name : {"IMG_1.jpg", "IMG_2.CR2", "IMG_2.jpg", "IMG_3.jpg", "IMG_4.jpg", "IMG_5.jpg",
                           "IMG_5.jpg.xmp", "IMG_5.tif"})
    file(name);
  struct Case {
    const char* sidecar;
    const char* picture; // null: no picture matches
  };
  // Only the stem has to match in case: "IMG_2.XMP" finds its picture despite the capital
  // extension, while "img_4" doesn't find "IMG_4".
  const Case cases[] = {
      {"IMG_1 (2).xmp", "IMG_1.jpg"}, // a numbered copy
      {"IMG_2.XMP", "IMG_2.CR2"},     // the RAW of a RAW and JPEG pair
      {"IMG_3.jpg.xmp", "IMG_3.jpg"}, // a whole-name sidecar
      {"IMG_5.xmp", "IMG_5.tif"},     // the JPEG has its own whole-name sidecar
      {"img_4.xmp", nullptr},         // names are compared byte for byte
      {"Lonely.acr", nullptr},
  };
  for (const Case& c : cases) {
    LogMark mark;
    // The sidecar is created just before it is reported, so later cases run with the earlier
    // sidecars still in the folder.
    impl->onFileChanged(file(c.sidecar, "<x:xmpmeta/>"));
    drain();
    if (c.picture) {
      EXPECT_TRUE(mark.has(std::string("🌀 [REFRESH] invalidateCache ") + c.picture +
                           " developChange=true da: FileMonitor: sidecar"))
          << c.sidecar;
      EXPECT_TRUE(mark.has(std::string("🧠 [REFRESH] ") + c.picture +
                           " — rigenerazione non avviata: memoria sotto pressione"))
          << c.sidecar;
    } else {
      EXPECT_TRUE(
          mark.has("⚠️ XMP sidecar changed but no matching image found: " + pm::path::stem(c.sidecar)))
          << c.sidecar;
      EXPECT_FALSE(mark.has("[REFRESH]")) << c.sidecar;
    }
  }
}

TEST_F(CacheInvalidationTest, AnUnreachableOriginalOfADisconnectedVolumeIsNotRegenerated) {
  make([](auto& config) {
    config.hooks.levelSuffixOverride = [](const std::string&) { return std::optional<std::string>("_off"); };
  });
  LogMark mark;
  // The picture is never created, so there is no original to read levels from. The entry is still
  // invalidated and observers hear of it; only the new request is withheld.
  impl->invalidateCache(pm::path::join(folder, "gone.jpg"), false, false, "volume");
  drain();
  EXPECT_TRUE(mark.has("💾 [REFRESH] gone.jpg — rigenerazione non avviata: l'originale non e' raggiungibile"));
  EXPECT_TRUE(invalidated.waitFor(1));
  EXPECT_EQ(impl->workCounts().single, 0);
}

TEST_F(CacheInvalidationTest, AFileChangedWhileNobodyWatchedIsInvalidatedOnCheck) {
  make([](auto& config) { config.hooks.isUnderMemoryPressure = [] { return true; }; });
  const std::string current = file("current.jpg", "twelve bytes");
  writeCurrentMetadata(current);
  const std::string changed = file("changed.jpg", "twelve bytes");
  writeCurrentMetadata(changed);
  // The body grows from 12 to 25 bytes, so the size differs from the recorded one even if both
  // writes get the same modification time.
  file("changed.jpg", "a longer body than before");
  const std::string unknown = file("unknown.jpg"); // no metadata
  struct Case {
    std::string path;
    bool invalidates;
  };
  // Without metadata there is nothing to compare with, and a missing file has no identity to
  // compare; both count as unchanged.
  for (const Case& c : {Case{current, false}, Case{changed, true}, Case{unknown, false},
                        Case{pm::path::join(folder, "missing.jpg"), false}}) {
    LogMark mark;
    impl->checkAndInvalidateIfNeeded(c.path);
    drain();
    EXPECT_EQ(mark.has("invalidateCache " + pm::path::lastComponent(c.path) +
                       " developChange=false da: checkAndInvalidateIfNeeded"),
              c.invalidates)
        << c.path;
  }
}

TEST_F(CacheInvalidationTest, RekeyingMovesTheEntryToTheNewPath) {
  make();
  const std::string a = file("a.jpg");
  const std::string b = pm::path::join(folder, "b.jpg");
  const std::string oldEntry = fillEntry(a);
  std::filesystem::create_directories(impl->entryFolder(b));
  // A leftover entry under the new path must be cleared, or its stale level would be served for
  // the renamed picture.
  ASSERT_TRUE(pm::test::writeFile(pm::path::join(impl->entryFolder(b), "stale.jxl"), "x"));
  std::filesystem::rename(a, b);
  LogMark mark;
  impl->rekeyCache(a, b);
  EXPECT_FALSE(pm::path::exists(oldEntry));
  const std::string newEntry = impl->entryFolder(b);
  // The folder is named by a digest of the path, so a renamed picture would miss its old levels
  // unless the folder moves too.
  EXPECT_EQ(pm::path::lastComponent(newEntry), pm::path::keyDigest(b));
  EXPECT_TRUE(pm::path::exists(pm::path::join(newEntry, "media.json")));
  EXPECT_FALSE(pm::path::exists(pm::path::join(newEntry, "stale.jxl")));
  EXPECT_TRUE(mark.has("🏷️ cache re-keyed: a.jpg → b.jpg"));

  // A rename the system refuses leaves no stale levels under either key.
  const std::string c = pm::path::join(folder, "c.jpg");
  // The replacement returns an error code in place of renaming; the log shows that code's system
  // text. Both folders must then be gone, at the cost of making the levels again.
  impl->renameEntryFolder = [](const std::string&, const std::string&) { return EXDEV; };
  impl->rekeyCache(b, c);
  EXPECT_FALSE(pm::path::exists(newEntry));
  EXPECT_FALSE(pm::path::exists(impl->entryFolder(c)));
  EXPECT_TRUE(mark.has("⚠️ cache re-key fallito per c.jpg: Invalid cross-device link"));
}

TEST_F(CacheInvalidationTest, RekeyingBetweenFormsOfOnePathOnlyForgets) {
  make();
  const std::string photo = file("same.jpg");
  const std::string entry = fillEntry(photo);
  impl->noteFailure(photo, 3, "test failure");
  ASSERT_TRUE(impl->failedRecently(photo));
  LogMark mark;
  // The doubled slash gives another spelling with the same key, so source and target are one
  // folder. Clearing the target first, as a real rename does, would delete the very entry to be
  // kept.
  impl->rekeyCache(photo, folder + "//same.jpg");
  EXPECT_FALSE(impl->failedRecently(photo));
  // All ten files of fillEntry are still there; only the remembered failure was dropped.
  EXPECT_EQ(pm::test::namesIn(entry).size(), 10u);
  EXPECT_FALSE(mark.has("re-key"));
}

} // namespace
