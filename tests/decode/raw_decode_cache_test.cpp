// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the RAW decode cache upkeep on sparse files: the cache's names, the cap, stale
// temporaries, what is never counted or deleted (photos and other names, sub-folders, links), skip,
// clearing, the log lines, "pmtool rawcache".
#include "decode/raw_decode_cache.h"
#include "decode/raw_engine.h"
#include "foundation/folders.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kCacheGiB = 1ull << 30;

// The name of cache file n as the develop core makes them (two 16-digit hashes, the size tag,
// ".rawf16"); names sort as their numbers do.
std::string cacheName(unsigned n, const std::string& tag = "f") {
  char hashes[40];
  std::snprintf(hashes, sizeof hashes, "%016llx%016llx", 0x3c5a9e01d2b4f600ull + n,
                0x9e3779b97f4a7c15ull ^ n);
  return std::string(hashes) + "." + tag + ".rawf16";
}

// The temporary the cache's writer makes for it.
std::string temporaryName(unsigned n, const std::string& token = "Ab12Cd") {
  return cacheName(n) + "." + token + ".tmp";
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A sparse file of the given size last written ageSeconds ago (what "truncate -s" and
// "touch -d" make).
void makeCacheFile(const std::string& path, uint64_t size, int64_t ageSeconds) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, off_t(size)), 0) << path;
  timespec times[2]{};
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= ageSeconds;
  times[1] = times[0];
  ASSERT_EQ(futimens(fd, times), 0) << path;
  close(fd);
}

bool cacheFileExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The messages of the log's "[raw-decode-cache]" lines, without the line that setting the
// folder writes.
std::vector<std::string> cacheLogLines() {
  std::vector<std::string> lines;
  const std::string text = pm::test::readFile(pm::log::filePath());
  const std::string tag = "[raw-decode-cache] ";
  size_t at = 0;
  while ((at = text.find(tag, at)) != std::string::npos) {
    at += tag.size();
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    if (line.find(" (cap 5 GB)") == std::string::npos) lines.push_back(std::move(line));
  }
  return lines;
}

TEST(RawDecodeCache, OnlyTheCachesOwnNamesAreItsFiles) {
  using Kind = pm::decode::RawDecodeCacheName;
  const std::string hashes = cacheName(0).substr(0, 32);
  const struct {
    std::string name;
    Kind kind;
  } cases[] = {
      {cacheName(0), Kind::kCacheFile},
      {cacheName(1, "h"), Kind::kCacheFile},
      {cacheName(2, "e2"), Kind::kCacheFile},
      {cacheName(3, "e2400"), Kind::kCacheFile},
      {temporaryName(0), Kind::kTemporary},
      {temporaryName(1, "x"), Kind::kTemporary},
      {temporaryName(2) + ".1", Kind::kTemporary},
      {cacheName(3, "e2400") + ".Ab12Cd.tmp.12", Kind::kTemporary},
      // Photos, sidecars and other programs' files.
      {"", Kind::kOther},
      {"IMG_0001.JPG", Kind::kOther},
      {"IMG_0001.dng", Kind::kOther},
      {"IMG_0001.xmp", Kind::kOther},
      {"notes.tmp", Kind::kOther},
      {"IMG_0001.JPG.Ab12Cd.tmp", Kind::kOther},
      {"settings.json.plovermark-tmp.Ab12Cd", Kind::kOther},
      // Almost a cache file's name.
      {hashes.substr(1) + ".f.rawf16", Kind::kOther},
      {hashes + "0.f.rawf16", Kind::kOther},
      {"3C5A9E01D2B4F600" + hashes.substr(16) + ".f.rawf16", Kind::kOther},
      {"g" + hashes.substr(1) + ".f.rawf16", Kind::kOther},
      {".f.rawf16", Kind::kOther},
      {"." + cacheName(0), Kind::kOther},
      {hashes + ".rawf16", Kind::kOther},
      {hashes + "f.rawf16", Kind::kOther},
      {cacheName(0, "x"), Kind::kOther},
      {cacheName(0, "e"), Kind::kOther},
      {cacheName(0, "e2a"), Kind::kOther},
      {cacheName(0, "ff"), Kind::kOther},
      {cacheName(0, "F"), Kind::kOther},
      {hashes + ".f.RAWF16", Kind::kOther},
      {hashes + ".f.rawf1", Kind::kOther},
      {cacheName(0) + "x", Kind::kOther},
      {cacheName(0) + ".bak", Kind::kOther},
      {cacheName(0) + ".jpg", Kind::kOther},
      // Almost a temporary's.
      {cacheName(0) + "..tmp", Kind::kOther},
      {cacheName(0) + ".Ab-2.tmp", Kind::kOther},
      {cacheName(0) + ".Ab12Cd.TMP", Kind::kOther},
      {cacheName(0) + ".Ab12Cd.tmpx", Kind::kOther},
      {cacheName(0) + ".Ab12Cd.tmp.", Kind::kOther},
      {cacheName(0) + ".Ab12Cd.tmp.1a", Kind::kOther},
      {cacheName(0) + ".tmp", Kind::kOther},
      {"IMG_0001.rawf16.Ab12Cd.tmp", Kind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::decode::rawDecodeCacheNameKind(c.name), c.kind) << c.name;
}

// A folder of photos that is also the cache folder (chosen so in Preferences, or named to
// pmtool): on every road, only the cache's files are counted, pruned and cleared.
TEST(RawDecodeCache, PhotosBesideTheCacheAreNeverCountedOrDeleted) {
  const std::string pmtool = pm::test::binPath("pmtool");
  const std::string jpeg = pm::test::readFile("/usr/share/backgrounds/Fossa_by_Jasper_Roks.jpg");
  ASSERT_FALSE(jpeg.empty());
  const std::string sidecar = pm::test::readFile(pm::test::dataPath("decode/exiftool_develop.xmp"));
  ASSERT_FALSE(sidecar.empty());
  const std::string hashes = cacheName(0).substr(0, 32);
  // Older than every cache file and past the stale age, so that an upkeep that took them would
  // take them first.
  const std::vector<std::pair<std::string, std::string>> photos = {
      {"IMG_0001.JPG", jpeg},
      {"IMG_0001.dng", ""}, // made by mkrawfixture below
      {"IMG_0001.xmp", sidecar},
      {hashes.substr(1) + ".f.rawf16", "31 hex digits"},
      {cacheName(8) + ".bak", "a copy"},
      {"IMG_0001.JPG.Ab12Cd.tmp", "another program's temporary"},
      {"notes.tmp", "notes"},
  };
  const std::string oldCache = cacheName(0), midCache = cacheName(1), newCache = cacheName(2, "h");
  const std::string staleTemp = temporaryName(3), youngTemp = temporaryName(4, "Zy98Xw");

  const struct {
    const char* road;
    std::function<uint64_t(const std::string& dir)> run;
    uint64_t bytes;
    std::vector<std::string> cacheLeft;
  } cases[] = {
      {"size",
       [](const std::string& dir) { return pm::decode::rawDecodeCacheSize(dir); },
       6 * kCacheGiB + 150,
       {oldCache, midCache, newCache, staleTemp, youngTemp}},
      {"prune",
       [](const std::string& dir) { return pm::decode::pruneRawDecodeCacheIfNeeded(dir, false); },
       4 * kCacheGiB + 50,
       {midCache, newCache, youngTemp}},
      {"clear", [](const std::string& dir) { return pm::decode::clearRawDecodeCache(dir); }, 0, {}},
      {"the periodic prune of the folder set at start",
       [](const std::string& dir) {
         pm::decode::setRawDecodeCacheFolder(dir);
         return pm::decode::pruneRawDecodeCacheIfNeeded(false);
       },
       4 * kCacheGiB + 50,
       {midCache, newCache, youngTemp}},
      {"the Settings window's clear",
       [](const std::string& dir) {
         pm::decode::setRawDecodeCacheFolder(dir);
         return pm::decode::clearRawDecodeCache();
       },
       0,
       {}},
  };
  const auto checkRoad = [&](const std::string& road, const std::function<uint64_t(const std::string&)>& run,
                             uint64_t bytes, const std::vector<std::string>& cacheLeft) {
    const std::string dir = pm::test::makeTempDir("photos");
    for (const auto& [name, content] : photos) {
      const std::string path = dir + "/" + name;
      if (content.empty()) {
        std::string out;
        ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", path}, &out), 0) << out;
      } else {
        ASSERT_TRUE(pm::test::writeFile(path, content));
      }
      timespec times[2]{{1'600'000'000, 0}, {1'600'000'000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::vector<std::string> photoBytes;
    for (const auto& photo : photos) photoBytes.push_back(pm::test::readFile(dir + "/" + photo.first));
    ASSERT_GT(photoBytes[1].size(), 1000u);
    makeCacheFile(dir + "/" + oldCache, 2 * kCacheGiB, 5 * 3600);
    makeCacheFile(dir + "/" + midCache, 2 * kCacheGiB, 4 * 3600);
    makeCacheFile(dir + "/" + newCache, 2 * kCacheGiB, 3 * 3600);
    makeCacheFile(dir + "/" + staleTemp, 100, 2 * 3600);
    makeCacheFile(dir + "/" + youngTemp, 50, 10 * 60);

    EXPECT_EQ(run(dir), bytes) << road;
    std::vector<std::string> left = cacheLeft;
    for (const auto& photo : photos) left.push_back(photo.first);
    EXPECT_EQ(pm::test::namesIn(dir), sorted(left)) << road;
    for (size_t i = 0; i < photos.size(); ++i) {
      const std::string path = dir + "/" + photos[i].first;
      EXPECT_TRUE(pm::test::readFile(path) == photoBytes[i]) << road << ": " << photos[i].first;
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0) << road << ": " << photos[i].first;
      EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000) << road << ": " << photos[i].first;
    }
  };
  for (const auto& c : cases) checkRoad(c.road, c.run, c.bytes, c.cacheLeft);

  // The same through the real pmtool, its folder named.
  for (const auto& c : {cases[0], cases[1], cases[2]}) {
    const std::string command = c.road;
    checkRoad(
        "pmtool rawcache " + command,
        [&](const std::string& dir) -> uint64_t {
          std::string out, errors;
          EXPECT_EQ(pm::test::run({pmtool, "rawcache", command, dir}, &out, {}, &errors), 0) << errors;
          EXPECT_EQ(errors, "") << command;
          return std::strtoull(out.c_str(), nullptr, 10);
        },
        c.bytes, c.cacheLeft);
  }
}

TEST(RawDecodeCache, FileTimesAreWindowsTicks) {
  EXPECT_EQ(pm::decode::fileTimeTicksFromUnixNs(0), 116444736000000000LL);
  EXPECT_EQ(pm::decode::fileTimeTicksFromUnixNs(1'000'000'123), 116444736010000001LL);
  EXPECT_EQ(pm::decode::fileTimeTicksFromUnixNs(-1), 116444735999999999LL);

  const std::string dir = pm::test::makeTempDir("cache");
  makeCacheFile(dir + "/" + cacheName(0), 10, 0);
  timespec times[2]{{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/" + cacheName(0)).c_str(), times, 0), 0);
  const auto list = pm::decode::listRawDecodeCache(dir);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, dir + "/" + cacheName(0));
  EXPECT_EQ(list[0].size, 10u);
  EXPECT_EQ(list[0].lastWrite, 116444736000000000LL + 1'700'000'000LL * 10'000'000 + 1'234'567);
  EXPECT_FALSE(list[0].staleTemp);
}

TEST(RawDecodeCache, SevenGibibytesArePrunedToTheCapOldestFirst) {
  const std::string dir = pm::test::makeTempDir("cache");
  for (unsigned i = 0; i < 7; ++i) makeCacheFile(dir + "/" + cacheName(i), kCacheGiB, 3600 * (10 - i));
  EXPECT_EQ(pm::decode::rawDecodeCacheSize(dir), 7 * kCacheGiB);
  pm::decode::setRawDecodeCacheFolder(dir);
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(false), 5 * kCacheGiB);
  EXPECT_EQ(pm::test::namesIn(dir),
            (std::vector<std::string>{cacheName(2), cacheName(3), cacheName(4), cacheName(5), cacheName(6)}));
  EXPECT_EQ(cacheLogLines(), (std::vector<std::string>{"pruned 7168 MB -> 5120 MB"}));
}

TEST(RawDecodeCache, ExactlyTheCapIsLeftAloneAndOneByteMorePrunes) {
  const std::string dir = pm::test::makeTempDir("cache");
  for (unsigned i = 0; i < 5; ++i) makeCacheFile(dir + "/" + cacheName(i), kCacheGiB, 600 * (10 - i));
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(dir, false), 5 * kCacheGiB);
  EXPECT_EQ(pm::test::namesIn(dir).size(), 5u);
  EXPECT_TRUE(cacheLogLines().empty());

  makeCacheFile(dir + "/" + cacheName(9, "e2400"), 1, 0);
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(dir, false), 4 * kCacheGiB + 1);
  EXPECT_FALSE(cacheFileExists(dir + "/" + cacheName(0)));
  EXPECT_TRUE(cacheFileExists(dir + "/" + cacheName(1)));
  EXPECT_TRUE(cacheFileExists(dir + "/" + cacheName(9, "e2400")));
  EXPECT_EQ(cacheLogLines(), (std::vector<std::string>{"pruned 5120 MB -> 4096 MB"}));
}

TEST(RawDecodeCache, StaleTemporariesGoAtEveryPruneEvenBelowTheCap) {
  const std::string dir = pm::test::makeTempDir("cache");
  const std::string stale = temporaryName(1);                // left by a write that ended
  const std::string staleRetry = temporaryName(2) + ".1";    // the atomic write's second name
  const std::string young = temporaryName(3, "Zy98Xw");      // written ten minutes ago
  const std::string capitals = cacheName(4) + ".Ab12Cd.TMP"; // not the writer's: never listed
  makeCacheFile(dir + "/" + stale, 100, 2 * 3600);
  makeCacheFile(dir + "/" + staleRetry, 100, 2 * 3600);
  makeCacheFile(dir + "/" + young, 100, 10 * 60);
  makeCacheFile(dir + "/" + capitals, 100, 2 * 3600);
  makeCacheFile(dir + "/.tmp", 100, 2 * 3600);
  makeCacheFile(dir + "/" + cacheName(5), 100, 5 * 3600);
  const auto list = pm::decode::listRawDecodeCache(dir);
  ASSERT_EQ(list.size(), 4u);
  for (const auto& e : list)
    EXPECT_EQ(e.staleTemp, e.path == dir + "/" + stale || e.path == dir + "/" + staleRetry) << e.path;

  // The periodic prune below the cap only measures.
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(dir, false), 400u);
  EXPECT_TRUE(cacheFileExists(dir + "/" + stale));
  EXPECT_TRUE(cacheLogLines().empty());
  // A prune to the cap deletes the stale temporaries although the folder is far below it.
  EXPECT_EQ(pm::decode::pruneRawDecodeCache(dir, pm::decode::kRawDecodeCacheCap), 200u);
  EXPECT_EQ(pm::test::namesIn(dir), sorted({".tmp", capitals, cacheName(5), young}));
}

TEST(RawDecodeCache, DotNamesSubFoldersAndLinksAreNeverCountedOrDeleted) {
  // Each under a cache file's name, so that only its kind keeps it.
  const std::string dir = pm::test::makeTempDir("cache");
  const std::string outside = pm::test::makeTempDir("outside");
  makeCacheFile(outside + "/" + cacheName(1), 6 * kCacheGiB, 9 * 3600);
  makeCacheFile(dir + "/." + cacheName(2), 6 * kCacheGiB, 9 * 3600);
  ASSERT_EQ(mkdir((dir + "/" + cacheName(3)).c_str(), 0755), 0);
  makeCacheFile(dir + "/" + cacheName(3) + "/" + cacheName(4), 6 * kCacheGiB, 9 * 3600);
  ASSERT_EQ(symlink((outside + "/" + cacheName(1)).c_str(), (dir + "/" + cacheName(1)).c_str()), 0);
  ASSERT_EQ(symlink((outside + "/" + temporaryName(5)).c_str(), (dir + "/" + temporaryName(5)).c_str()), 0);
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, dir + "/" + cacheName(6)));
  makeCacheFile(dir + "/" + cacheName(0), 10, 0);

  EXPECT_EQ(pm::decode::rawDecodeCacheSize(dir), 10u);
  EXPECT_EQ(pm::decode::clearRawDecodeCache(dir), 0u);
  EXPECT_EQ(pm::test::namesIn(dir),
            sorted({"." + cacheName(2), cacheName(1), cacheName(3), temporaryName(5), cacheName(6)}));
  EXPECT_TRUE(cacheFileExists(dir + "/" + cacheName(3) + "/" + cacheName(4)));
  EXPECT_TRUE(cacheFileExists(outside + "/" + cacheName(1)));
}

TEST(RawDecodeCache, SkipOnlyMeasures) {
  const std::string dir = pm::test::makeTempDir("cache");
  for (unsigned i = 0; i < 6; ++i) makeCacheFile(dir + "/" + cacheName(i), kCacheGiB, 600 * (10 - i));
  makeCacheFile(dir + "/" + temporaryName(7), 1, 2 * 3600);
  pm::decode::setRawDecodeCacheFolder(dir);
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(true), 6 * kCacheGiB + 1);
  EXPECT_EQ(pm::test::namesIn(dir).size(), 7u);
  EXPECT_TRUE(cacheLogLines().empty());
}

TEST(RawDecodeCache, ClearingEmptiesTheFolderAndLogs) {
  const std::string dir = pm::test::makeTempDir("cache") + "/RawDecode";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (unsigned i = 0; i < 3; ++i) makeCacheFile(dir + "/" + cacheName(i, "h"), kCacheGiB, i);
  makeCacheFile(dir + "/" + temporaryName(3), 5, 0);
  makeCacheFile(dir + "/" + cacheName(4), 0, 0);
  pm::decode::setRawDecodeCacheFolder(dir);
  EXPECT_EQ(pm::decode::clearRawDecodeCache(), 0u);
  EXPECT_TRUE(pm::test::namesIn(dir).empty());
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(cacheLogLines(), (std::vector<std::string>{"cleared from Preferences"}));

  // A folder that went away is made again.
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  EXPECT_EQ(pm::decode::clearRawDecodeCache(), 0u);
  EXPECT_TRUE(cacheFileExists(dir));
}

TEST(RawDecodeCache, NoFolderMeansNothingHappens) {
  ASSERT_EQ(pm::decode::getRawDecodeCacheFolder(), "");
  const auto before = pm::test::namesIn(pm::test::sandbox() + "/cache");
  EXPECT_EQ(pm::decode::clearRawDecodeCache(), 0u);
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(false), 0u);
  EXPECT_EQ(pm::test::namesIn(pm::test::sandbox() + "/cache"), before);
  EXPECT_EQ(pm::decode::clearRawDecodeCache(""), 0u);
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded("", false), 0u);
  EXPECT_TRUE(pm::decode::listRawDecodeCache("").empty());
  EXPECT_TRUE(cacheLogLines().empty());

  // A missing folder counts as empty; the periodic prune creates it.
  const std::string dir = pm::test::makeTempDir("cache") + "/a/b";
  EXPECT_EQ(pm::decode::rawDecodeCacheSize(dir), 0u);
  EXPECT_FALSE(cacheFileExists(dir));
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(dir, false), 0u);
  EXPECT_TRUE(cacheFileExists(dir));
}

TEST(RawDecodeCache, AFileThatCannotBeDeletedStaysCountedAndTheWalkGoesOn) {
  const std::string dir = pm::test::makeTempDir("cache");
  for (unsigned i = 0; i < 7; ++i) makeCacheFile(dir + "/" + cacheName(i), kCacheGiB, 3600 * (10 - i));
  // The oldest refuses; the next vanished under a concurrent prune: gone, not counted.
  pm::decode::detail::setRawDecodeCacheDeleteFaultHook([](const std::string& path) {
    if (path.ends_with("/" + cacheName(0))) return EBUSY;
    if (path.ends_with("/" + cacheName(1))) return ENOENT;
    return 0;
  });
  pm::decode::setRawDecodeCacheFolder(dir);
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(false), 5 * kCacheGiB);
  pm::decode::detail::setRawDecodeCacheDeleteFaultHook(nullptr);
  EXPECT_EQ(pm::test::namesIn(dir), (std::vector<std::string>{cacheName(0), cacheName(1), cacheName(3),
                                                              cacheName(4), cacheName(5), cacheName(6)}));
  EXPECT_EQ(cacheLogLines(), (std::vector<std::string>{"pruned 7168 MB -> 5120 MB"}));
  // Tried again at the next prune.
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(false), 5 * kCacheGiB);
  EXPECT_EQ(pm::test::namesIn(dir).size(), 5u);
}

TEST(RawDecodeCache, ATargetOfZeroDeletesEveryListedFile) {
  const std::string dir = pm::test::makeTempDir("cache");
  for (unsigned i = 0; i < 4; ++i) makeCacheFile(dir + "/" + cacheName(i), uint64_t(i), i * 60);
  EXPECT_EQ(pm::decode::pruneRawDecodeCache(dir, 0), 0u);
  EXPECT_TRUE(pm::test::namesIn(dir).empty());
  EXPECT_TRUE(cacheLogLines().empty()); // only the periodic prune and clearing log
}

TEST(PmtoolRawCache, MeasuresPrunesAndClearsTheUsersCache) {
  const std::string dir = pm::folders::rawDecodeCache();
  ASSERT_EQ(dir, pm::test::sandbox() + "/cache/plovermark/RawDecode");
  for (unsigned i = 0; i < 7; ++i) makeCacheFile(dir + "/" + cacheName(i), kCacheGiB, 3600 * (10 - i));
  const std::string pmtool = pm::test::binPath("pmtool");
  std::string out;
  ASSERT_EQ(pm::test::run({pmtool, "rawcache", "size"}, &out), 0) << out;
  EXPECT_EQ(out, std::to_string(7 * kCacheGiB) + "\n");
  ASSERT_EQ(pm::test::run({pmtool, "rawcache", "prune"}, &out), 0) << out;
  EXPECT_EQ(out, std::to_string(5 * kCacheGiB) + "\n");
  EXPECT_EQ(pm::test::namesIn(dir).size(), 5u);
  ASSERT_EQ(pm::test::run({pmtool, "rawcache", "clear", dir}, &out), 0) << out;
  EXPECT_EQ(out, "0\n");
  EXPECT_TRUE(pm::test::namesIn(dir).empty());
  EXPECT_EQ(cacheLogLines(),
            (std::vector<std::string>{"pruned 7168 MB -> 5120 MB", "cleared from Preferences"}));
  EXPECT_EQ(pm::test::run({pmtool, "rawcache"}, &out), 2);
  EXPECT_EQ(pm::test::run({pmtool, "rawcache", "shrink"}, &out), 2);
}

} // namespace
