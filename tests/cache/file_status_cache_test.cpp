// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the program's own writes: folder-time chains, open and committed writes, the
// verdicts on a folder's change, and the sidecar writer's hooks.
#include "cache/file_status_cache.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using pm::cache::FileStatusCache;

// Sets both the access and the modification time, for a file or a folder. The value is split into
// whole seconds and the rest: 100 becomes 0 s and 100 ns, 1000000000 becomes 1 s and 0 ns. A
// failed ASSERT here marks the test failed but only leaves this helper; the caller runs on.
void setTimeNs(const std::string& path, int64_t ns) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The facts are dereferenced unchecked, so path has to exist.
int64_t timeNs(const std::string& path) { return pm::platform::fileFacts(path)->mtimeNs; }

// Time moves only when a test assigns now. The function returned by fn reads this object through
// its pointer, so the clock is declared before the cache that uses it and outlives it.
struct FakeClock {
  double now = 1000;
  std::function<double()> fn() {
    return [this] { return now; };
  }
};

// One committed write whose folder time moved before -> after.
void ownWriteAcross(FileStatusCache& cache, const std::string& folder, int64_t before, int64_t after) {
  // x.xmp is never created on disk, so the folder time moves only through the two setTimeNs calls:
  // the first value is in place when the write begins, the second when it ends.
  setTimeNs(folder, before);
  uint64_t id = cache.beginWrite(folder + "/x.xmp");
  setTimeNs(folder, after);
  cache.endWrite(id, true);
}

TEST(FileStatusCache, IntervalChains) {
  // Each pair in writes is one committed write, its folder time before and after, in the order
  // they are made; from and to are the move to be explained.
  struct Case {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> writes;
    int64_t from, to;
    bool covered;
  };
  // The recorded intervals have to join up over the whole move. 100-200 and 200-300 meet and cover
  // 100 to 300; with 100-200 and 250-300 nothing explains 200 to 250. The move may begin inside an
  // interval, as 150 does in 100-300, but not before the first one, as 50 does. Order of recording
  // does not matter, and no move needs no record.
  const Case cases[] = {
      {"touching chain", {{100, 200}, {200, 300}}, 100, 300, true},
      {"gap", {{100, 200}, {250, 300}}, 100, 300, false},
      {"no move, no records", {}, 100, 100, true},
      {"move without records", {}, 100, 200, false},
      {"backwards", {{100, 200}}, 200, 100, false},
      {"out of order overlap", {{150, 300}, {100, 200}}, 100, 300, true},
      {"from inside one write", {{100, 300}}, 150, 250, true},
      {"starts before every write", {{100, 200}}, 50, 200, false},
      {"chain stops short", {{100, 200}, {200, 250}}, 100, 300, false},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    FileStatusCache cache(clock.fn());
    const std::string folder = pm::test::makeTempDir("chain");
    for (const auto& [before, after] : c.writes) ownWriteAcross(cache, folder, before, after);
    // intervalCovered is called with the cache's own mutex held by the caller, unlike the other
    // cache calls in these tests.
    std::lock_guard lock(cache.mutex());
    EXPECT_EQ(cache.intervalCovered(pm::path::key(folder), c.from, c.to), c.covered) << c.what;
  }
}

TEST(FileStatusCache, OpenAndCommittedWrites) {
  FakeClock clock;
  FileStatusCache cache(clock.fn());
  const std::string folder = pm::test::makeTempDir("own");
  const std::string sidecar = folder + "/IMG_1.xmp";
  const std::string temporary = folder + "/.IMG_1.xmp.tmp";
  EXPECT_FALSE(cache.ownWriteTime(sidecar));

  uint64_t id = cache.beginWrite(sidecar, temporary);
  // While a write is open, both of its names answer infinity, which is later than any clock time;
  // a real time takes its place once the write is committed.
  EXPECT_EQ(cache.ownWriteTime(sidecar), std::numeric_limits<double>::infinity());
  EXPECT_EQ(cache.ownWriteTime(temporary), std::numeric_limits<double>::infinity());
  // An open write explains any move of its folder, even 5 to 999999, which no recorded interval
  // covers. The same question is answered false once the write has ended.
  EXPECT_TRUE(cache.explainsFolderChange(folder, 5, 999999));
  ASSERT_TRUE(pm::test::writeFile(temporary, "<x/>"));
  ASSERT_EQ(std::rename(temporary.c_str(), sidecar.c_str()), 0);
  // The clock moves between begin and end, so the 1010 expected below shows that a record carries
  // the time its write ended, not the 1000 at which it began.
  clock.now = 1010;
  cache.endWrite(id, true);
  cache.endWrite(id, true); // ended already: nothing
  EXPECT_FALSE(cache.explainsFolderChange(folder, 5, 999999));

  EXPECT_EQ(cache.ownWriteTime(sidecar), 1010.0);
  EXPECT_EQ(cache.ownWriteTime(temporary), 1010.0); // gone, still known by name
  EXPECT_FALSE(cache.ownWriteTime(folder + "/other.xmp"));
  // Same size, another time: somebody else wrote it.
  setTimeNs(sidecar, timeNs(sidecar) - 1000000000);
  EXPECT_FALSE(cache.ownWriteTime(sidecar));
  EXPECT_EQ(cache.ownWriteTime(temporary), 1010.0);
  // 60.5 seconds after the write ended at 1010, the record no longer answers.
  clock.now = 1070.5;
  EXPECT_FALSE(cache.ownWriteTime(temporary));

  // An abandoned write leaves no record and ends the in-flight counts.
  uint64_t failed = cache.beginWrite(folder + "/b.xmp");
  EXPECT_GT(failed, id);
  cache.endWrite(failed, false);
  EXPECT_FALSE(cache.ownWriteTime(folder + "/b.xmp"));
  // The one record left is the sidecar's: it has expired for ownWriteTime but is still counted,
  // and the abandoned write added none.
  EXPECT_EQ(cache.recordCount(pm::path::key(folder)), 1u);
}

TEST(FileStatusCache, FullListIsHalved) {
  FakeClock clock;
  FileStatusCache cache(clock.fn());
  const std::string folder = pm::test::makeTempDir("many");
  // Commits of one and the same path are not merged: each adds a record.
  for (int i = 0; i < 8192; ++i) cache.endWrite(cache.beginWrite(folder + "/a.xmp"), true);
  EXPECT_EQ(cache.recordCount(pm::path::key(folder)), 8192u);
  cache.endWrite(cache.beginWrite(folder + "/a.xmp"), true);
  // The commit that finds 8192 records drops half of them and adds its own: 4096 + 1 = 4097.
  EXPECT_EQ(cache.recordCount(pm::path::key(folder)), 4097u);
  clock.now += 61; // every earlier record has expired
  cache.endWrite(cache.beginWrite(folder + "/a.xmp"), true);
  EXPECT_EQ(cache.recordCount(pm::path::key(folder)), 1u);
}

TEST(FileStatusCache, ClassifiesFolderChanges) {
  FakeClock clock;
  // The second argument answers whether the times of a folder can be trusted.
  FileStatusCache cache(clock.fn(), [](const std::string&) { return true; });
  const std::string folder = pm::test::makeTempDir("classify");
  ASSERT_TRUE(pm::test::writeFile(folder + "/a.jpg", "jpeg"));
  // Set after a.jpg is created, because creating an entry moves the folder time; it now equals the
  // one in the baseline.
  setTimeNs(folder, 1000000000);
  // The baseline time of 1005 is on the fake clock and lies between the begin (1000) and the end
  // (1010) of the write below, so that write counts as later than the baseline.
  pm::cache::FolderBaseline baseline{folder, 1000000000, 1005, true};
  using Changes = std::vector<pm::cache::FolderChangeEntry>;

  EXPECT_EQ(cache.classifyFolderChange(baseline, std::nullopt), 0);
  EXPECT_EQ(cache.classifyFolderChange(baseline, Changes{}), 0);
  pm::cache::FolderBaseline invalid = baseline;
  invalid.valid = false;
  EXPECT_EQ(cache.classifyFolderChange(invalid, std::nullopt), 3);

  // The program writes a.xmp through a temporary file: the folder time moves with it.
  const std::string sidecar = folder + "/a.xmp";
  const std::string temporary = folder + "/a.xmp.tmp";
  uint64_t id = cache.beginWrite(sidecar, temporary);
  ASSERT_TRUE(pm::test::writeFile(temporary, "<x/>"));
  ASSERT_EQ(std::rename(temporary.c_str(), sidecar.c_str()), 0);
  clock.now = 1010;
  cache.endWrite(id, true);
  // Without a real move of the folder time, the verdicts of 1 below would not show that the write
  // explains it.
  ASSERT_NE(timeNs(folder), baseline.folderTime);
  EXPECT_EQ(cache.classifyFolderChange(baseline, std::nullopt), 1);
  EXPECT_EQ(cache.classifyFolderChange(baseline, Changes{{"a.xmp.tmp", 0}, {"a.xmp", 4}}), 1);
  pm::cache::FolderBaseline later = baseline;
  // At 1020 the baseline is newer than the write that ended at 1010, so the same entry is nothing
  // new, although the folder time still differs.
  later.baselineTime = 1020; // listed after the write
  EXPECT_EQ(cache.classifyFolderChange(later, Changes{{"a.xmp", 2}}), 0);

  // Foreign changes.
  ASSERT_TRUE(pm::test::writeFile(folder + "/a.jpg", "jpeg, longer"));
  // The program's own sidecar in the same batch does not hide the foreign rewrite of a.jpg.
  EXPECT_EQ(cache.classifyFolderChange(baseline, Changes{{"a.jpg", 2}, {"a.xmp", 4}}), 2);
  pm::cache::FolderBaseline current = baseline;
  current.folderTime = timeNs(folder);
  EXPECT_EQ(cache.classifyFolderChange(current, Changes{{"new.jpg", 0}}), 0);   // folder time unchanged
  EXPECT_EQ(cache.classifyFolderChange(current, Changes{{"new.jpg", 0}, {"a.jpg", 2}}), 2);
  ASSERT_TRUE(pm::test::writeFile(folder + "/new.jpg", "n"));
  // Five seconds ahead, so the time differs from current.folderTime however coarse the file
  // system's clock is.
  setTimeNs(folder, timeNs(folder) + 5000000000);
  EXPECT_EQ(cache.classifyFolderChange(current, Changes{{"new.jpg", 0}}), 3);
  EXPECT_EQ(cache.classifyFolderChange(current, std::nullopt), 3); // a move nobody here made

  // Times that cannot be trusted explain nothing.
  FileStatusCache untrusted(clock.fn(), [](const std::string&) { return false; });
  // Begun before c.xmp is created and committed after it, yet the verdict stays 3 because the
  // times are not trusted.
  uint64_t other = untrusted.beginWrite(folder + "/c.xmp");
  pm::cache::FolderBaseline now = current;
  now.folderTime = timeNs(folder);
  ASSERT_TRUE(pm::test::writeFile(folder + "/c.xmp", "c"));
  untrusted.endWrite(other, true);
  EXPECT_EQ(untrusted.classifyFolderChange(now, std::nullopt), 3);
  EXPECT_EQ(untrusted.classifyFolderChange({folder + "/missing", 0, 0, true}, std::nullopt), 3);
}

TEST(FileStatusCache, SidecarWritesThroughTheHooksAreOwn) {
  pm::cache::installOwnWriteHooks();
  const std::string folder = pm::test::makeTempDir("hooks");
  const std::string photo = folder + "/IMG_7.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "not really a jpeg"));
  const auto result = pm::xmp::writeSidecarRating(pm::xmp::sharedSidecarManager(), 3, photo);
  // The hooks are process-wide, so they are taken out before the first ASSERT that could leave the
  // test early.
  pm::xmp::setOwnChangeHooks(nullptr, nullptr);
  ASSERT_EQ(result.status, 0) << result.message;
  ASSERT_FALSE(result.sidecarPath.empty());
  const auto when = FileStatusCache::shared().ownWriteTime(result.sidecarPath);
  ASSERT_TRUE(when);
  // Infinity would mean a write still open; a finite time shows that the end of the write was
  // reported as well as its beginning.
  EXPECT_TRUE(std::isfinite(*when));
  EXPECT_FALSE(FileStatusCache::shared().ownWriteTime(photo));
}

} // namespace
