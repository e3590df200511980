// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the RAW decode cache upkeep on sparse files: the cap, stale temporaries, what is never
// counted or deleted (dot-names, sub-folders, links), skip, clearing, the log lines, "pmtool rawcache".
#include "decode/raw_decode_cache.h"
#include "decode/raw_engine.h"
#include "foundation/folders.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kCacheGiB = 1ull << 30;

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

TEST(RawDecodeCache, FileTimesAreWindowsTicks) {
  EXPECT_EQ(pm::decode::fileTimeTicksFromUnixNs(0), 116444736000000000LL);
  EXPECT_EQ(pm::decode::fileTimeTicksFromUnixNs(1'000'000'123), 116444736010000001LL);
  EXPECT_EQ(pm::decode::fileTimeTicksFromUnixNs(-1), 116444735999999999LL);

  const std::string dir = pm::test::makeTempDir("cache");
  makeCacheFile(dir + "/a", 10, 0);
  timespec times[2]{{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/a").c_str(), times, 0), 0);
  const auto list = pm::decode::listRawDecodeCache(dir);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, dir + "/a");
  EXPECT_EQ(list[0].size, 10u);
  EXPECT_EQ(list[0].lastWrite, 116444736000000000LL + 1'700'000'000LL * 10'000'000 + 1'234'567);
  EXPECT_FALSE(list[0].staleTemp);
}

TEST(RawDecodeCache, SevenGibibytesArePrunedToTheCapOldestFirst) {
  const std::string dir = pm::test::makeTempDir("cache");
  for (int i = 0; i < 7; ++i) makeCacheFile(dir + "/decode" + std::to_string(i), kCacheGiB, 3600 * (10 - i));
  EXPECT_EQ(pm::decode::rawDecodeCacheSize(dir), 7 * kCacheGiB);
  pm::decode::setRawDecodeCacheFolder(dir);
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(false), 5 * kCacheGiB);
  EXPECT_EQ(pm::test::namesIn(dir),
            (std::vector<std::string>{"decode2", "decode3", "decode4", "decode5", "decode6"}));
  EXPECT_EQ(cacheLogLines(), (std::vector<std::string>{"pruned 7168 MB -> 5120 MB"}));
}

TEST(RawDecodeCache, ExactlyTheCapIsLeftAloneAndOneByteMorePrunes) {
  const std::string dir = pm::test::makeTempDir("cache");
  for (int i = 0; i < 5; ++i) makeCacheFile(dir + "/f" + std::to_string(i), kCacheGiB, 600 * (10 - i));
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(dir, false), 5 * kCacheGiB);
  EXPECT_EQ(pm::test::namesIn(dir).size(), 5u);
  EXPECT_TRUE(cacheLogLines().empty());

  makeCacheFile(dir + "/newest", 1, 0);
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(dir, false), 4 * kCacheGiB + 1);
  EXPECT_FALSE(cacheFileExists(dir + "/f0"));
  EXPECT_TRUE(cacheFileExists(dir + "/f1"));
  EXPECT_TRUE(cacheFileExists(dir + "/newest"));
  EXPECT_EQ(cacheLogLines(), (std::vector<std::string>{"pruned 5120 MB -> 4096 MB"}));
}

TEST(RawDecodeCache, StaleTemporariesGoAtEveryPruneEvenBelowTheCap) {
  const std::string dir = pm::test::makeTempDir("cache");
  makeCacheFile(dir + "/x.tmp", 100, 2 * 3600);    // stale
  makeCacheFile(dir + "/young.tmp", 100, 10 * 60); // written ten minutes ago
  makeCacheFile(dir + "/X.TMP", 100, 2 * 3600);    // capitals: not a temporary
  makeCacheFile(dir + "/.tmp", 100, 2 * 3600);     // a dot-name: never listed
  makeCacheFile(dir + "/old", 100, 5 * 3600);
  const auto list = pm::decode::listRawDecodeCache(dir);
  ASSERT_EQ(list.size(), 4u);
  for (const auto& e : list) EXPECT_EQ(e.staleTemp, e.path == dir + "/x.tmp") << e.path;

  // The periodic prune below the cap only measures.
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(dir, false), 400u);
  EXPECT_TRUE(cacheFileExists(dir + "/x.tmp"));
  EXPECT_TRUE(cacheLogLines().empty());
  // A prune to the cap deletes the stale temporary although the folder is far below it.
  EXPECT_EQ(pm::decode::pruneRawDecodeCache(dir, pm::decode::kRawDecodeCacheCap), 300u);
  EXPECT_EQ(pm::test::namesIn(dir), (std::vector<std::string>{".tmp", "X.TMP", "old", "young.tmp"}));
}

TEST(RawDecodeCache, DotNamesSubFoldersAndLinksAreNeverCountedOrDeleted) {
  const std::string dir = pm::test::makeTempDir("cache");
  const std::string outside = pm::test::makeTempDir("outside");
  makeCacheFile(outside + "/big", 6 * kCacheGiB, 9 * 3600);
  makeCacheFile(dir + "/.hidden", 6 * kCacheGiB, 9 * 3600);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  makeCacheFile(dir + "/sub/inner", 6 * kCacheGiB, 9 * 3600);
  ASSERT_EQ(symlink((outside + "/big").c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/old.tmp").c_str(), (dir + "/dangling.tmp").c_str()), 0);
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, dir + "/pipe"));
  makeCacheFile(dir + "/own", 10, 0);

  EXPECT_EQ(pm::decode::rawDecodeCacheSize(dir), 10u);
  EXPECT_EQ(pm::decode::clearRawDecodeCache(dir), 0u);
  EXPECT_EQ(pm::test::namesIn(dir),
            (std::vector<std::string>{".hidden", "dangling.tmp", "link", "pipe", "sub"}));
  EXPECT_TRUE(cacheFileExists(dir + "/sub/inner"));
  EXPECT_TRUE(cacheFileExists(outside + "/big"));
}

TEST(RawDecodeCache, SkipOnlyMeasures) {
  const std::string dir = pm::test::makeTempDir("cache");
  for (int i = 0; i < 6; ++i) makeCacheFile(dir + "/f" + std::to_string(i), kCacheGiB, 600 * (10 - i));
  makeCacheFile(dir + "/stale.tmp", 1, 2 * 3600);
  pm::decode::setRawDecodeCacheFolder(dir);
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(true), 6 * kCacheGiB + 1);
  EXPECT_EQ(pm::test::namesIn(dir).size(), 7u);
  EXPECT_TRUE(cacheLogLines().empty());
}

TEST(RawDecodeCache, ClearingEmptiesTheFolderAndLogs) {
  const std::string dir = pm::test::makeTempDir("cache") + "/RawDecode";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (int i = 0; i < 3; ++i) makeCacheFile(dir + "/f" + std::to_string(i), kCacheGiB, i);
  makeCacheFile(dir + "/part.tmp", 5, 0);
  makeCacheFile(dir + "/empty", 0, 0);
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
  for (int i = 0; i < 7; ++i) makeCacheFile(dir + "/decode" + std::to_string(i), kCacheGiB, 3600 * (10 - i));
  // decode0 (the oldest) refuses; decode1 vanished under a concurrent prune: gone, not counted.
  pm::decode::detail::setRawDecodeCacheDeleteFaultHook([](const std::string& path) {
    if (path.ends_with("/decode0")) return EBUSY;
    if (path.ends_with("/decode1")) return ENOENT;
    return 0;
  });
  pm::decode::setRawDecodeCacheFolder(dir);
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(false), 5 * kCacheGiB);
  pm::decode::detail::setRawDecodeCacheDeleteFaultHook(nullptr);
  EXPECT_EQ(pm::test::namesIn(dir),
            (std::vector<std::string>{"decode0", "decode1", "decode3", "decode4", "decode5", "decode6"}));
  EXPECT_EQ(cacheLogLines(), (std::vector<std::string>{"pruned 7168 MB -> 5120 MB"}));
  // Tried again at the next prune.
  EXPECT_EQ(pm::decode::pruneRawDecodeCacheIfNeeded(false), 5 * kCacheGiB);
  EXPECT_EQ(pm::test::namesIn(dir).size(), 5u);
}

TEST(RawDecodeCache, ATargetOfZeroDeletesEveryListedFile) {
  const std::string dir = pm::test::makeTempDir("cache");
  for (int i = 0; i < 4; ++i) makeCacheFile(dir + "/f" + std::to_string(i), uint64_t(i), i * 60);
  EXPECT_EQ(pm::decode::pruneRawDecodeCache(dir, 0), 0u);
  EXPECT_TRUE(pm::test::namesIn(dir).empty());
  EXPECT_TRUE(cacheLogLines().empty()); // only the periodic prune and clearing log
}

TEST(PmtoolRawCache, MeasuresPrunesAndClearsTheUsersCache) {
  const std::string dir = pm::folders::rawDecodeCache();
  ASSERT_EQ(dir, pm::test::sandbox() + "/cache/plovermark/RawDecode");
  for (int i = 0; i < 7; ++i) makeCacheFile(dir + "/d" + std::to_string(i), kCacheGiB, 3600 * (10 - i));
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
