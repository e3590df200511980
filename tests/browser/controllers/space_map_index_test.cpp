// SPDX-License-Identifier: GPL-3.0-or-later
// The space-map store: its file as the sqlite3 program reads it, ancestor propagation, subtree
// removal, the in-memory fallback, writes that fail part-way, and the freshness test.
#include "browser/controllers/space_map_index.h"

#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using pm::browser::inspector::spacemap::ChildEntry;
using pm::browser::inspector::spacemap::FolderRecord;
using pm::browser::inspector::spacemap::FolderWrite;
using pm::browser::inspector::spacemap::SpaceMapIndex;
using pm::browser::inspector::spacemap::SpaceMapStep;

// Runs the sqlite3 program as a process of its own, so it sees only what has been committed to the
// file. A non-zero exit adds a failure but does not stop the test. The output keeps its final
// newline, which is why expected values read "ok\n".
std::string spaceMapSql(const std::string& db, const std::string& sql) {
  std::string out;
  EXPECT_EQ(pm::test::run({"sqlite3", db, sql}, &out), 0) << out;
  return out;
}

// Builds a complete record. The photo count defaults to 0, meaning counted and none found, while
// -1 means not counted. The found flag is left at its default, so a test that passes the record
// straight to isFresh must set it.
FolderRecord folder(int64_t bytes, int32_t files, int32_t dirs, int32_t photos = 0, int64_t photoBytes = 0,
                    double mtime = 100.0) {
  FolderRecord r;
  r.mtime = mtime;
  r.bytes = bytes;
  r.files = files;
  r.dirs = dirs;
  r.complete = true;
  r.photos = photos;
  r.photoBytes = photoBytes;
  // A fixed time above 0 is stored as given and can be compared exactly, whereas 0 or less would
  // be replaced by the current time.
  r.scannedAt = 5.0;
  return r;
}

ChildEntry child(const std::string& name, int64_t bytes, bool isDir = true) {
  return ChildEntry{name, isDir, bytes, 50.0};
}

// Returns -1 when the parent lists no such name, which keeps a missing entry apart from one of 0
// bytes.
int64_t entryBytes(SpaceMapIndex& index, const std::string& parent, const std::string& name) {
  for (const ChildEntry& e : index.children(parent))
    if (e.name == name) return e.bytes;
  return -1;
}

std::string spaceMapLogText() {
  return pm::test::readFile(pm::log::filePath());
}

// Asks for a directory on each call, so a test that opens the same file twice must keep the
// returned path.
std::string spaceMapStorePath() {
  return pm::test::makeTempDir("sm") + "/spacemap.sqlite";
}

} // namespace

TEST(SpaceMapIndex, SharedStoreIsAFileTheSqliteProgramReads) {
  SpaceMapIndex& index = SpaceMapIndex::shared();
  ASSERT_TRUE(index.persistent());
  EXPECT_EQ(index.filePath(), pm::folders::localDataRoot() + "/spacemap.sqlite");
  // Byte-exact names: a case twin and a name that is not UTF-8 are rows of their own.
  const std::string odd = std::string("/s/\xff") + "x";
  // No row for "/s" is stored, so propagation finds nothing to update and the three saves leave
  // exactly three folders and three entries for the counts below.
  for (const std::string& p : {std::string("/s/IMG"), std::string("/s/img"), odd})
    ASSERT_TRUE(
        index.saveFolder(p, folder(10, 1, 0), std::vector<ChildEntry>{child("a.jpg", 10, false)}, true));
  EXPECT_EQ(index.readFolder("/s/IMG").bytes, 10);
  // This spelling differs from both stored names in case alone and must match neither.
  EXPECT_FALSE(index.readFolder("/s/Img").found);
  EXPECT_TRUE(index.readFolder(odd).found);

  const std::string schema = spaceMapSql(index.filePath(), ".schema");
  EXPECT_NE(schema.find("CREATE TABLE dirs"), std::string::npos) << schema;
  EXPECT_NE(schema.find("CREATE TABLE entries"), std::string::npos) << schema;
  // Children are found through the primary key, whose first column is the parent.
  EXPECT_EQ(schema.find("CREATE INDEX"), std::string::npos) << schema;
  // "(parent=?)" in the plan shows a search on the first key column rather than a scan of the
  // table. The index named is the one SQLite makes by itself for the primary key.
  EXPECT_NE(
      spaceMapSql(index.filePath(),
                  "EXPLAIN QUERY PLAN SELECT name, is_dir, bytes, mtime FROM entries WHERE parent = '/s'")
          .find("USING INDEX sqlite_autoindex_entries_1 (parent=?)"),
      std::string::npos);
  // With no COLLATE clause SQLite compares text byte by byte. NOCASE would make "IMG" and "img"
  // the same key.
  EXPECT_EQ(schema.find("COLLATE"), std::string::npos) << schema;
  EXPECT_EQ(spaceMapSql(index.filePath(), "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(spaceMapSql(index.filePath(), "PRAGMA user_version"), "1\n");
  // Write-ahead logging lets readers go on beside a writer. The mode is kept in the file, so a
  // separate process reports it too.
  EXPECT_EQ(spaceMapSql(index.filePath(), "PRAGMA journal_mode"), "wal\n");
  EXPECT_EQ(spaceMapSql(index.filePath(), "SELECT count(*) FROM dirs; SELECT count(*) FROM entries"),
            "3\n3\n");
  EXPECT_NE(spaceMapLogText().find("[spacemap] index " + index.filePath()), std::string::npos);
}

// A store written by an earlier version, with its second index on entries(parent), is used as
// it is: nothing is dropped, and writes keep both indexes whole.
TEST(SpaceMapIndex, AnEarlierStoreWithItsParentIndexIsUsedUnchanged) {
  const std::string file = spaceMapStorePath();
  // The file starts with entries but no dirs table, so the save below can succeed only if the
  // store adds that table itself.
  spaceMapSql(file,
              "CREATE TABLE entries (parent TEXT NOT NULL, name TEXT NOT NULL, is_dir INTEGER NOT NULL, "
              "bytes INTEGER NOT NULL, mtime REAL NOT NULL, PRIMARY KEY (parent, name)); "
              "CREATE INDEX entries_parent ON entries(parent); "
              "INSERT INTO entries VALUES ('/p', 'old', 0, 5, 1.0)");
  {
    // The inner scope closes the store before the sqlite3 program inspects the file.
    SpaceMapIndex index(file);
    ASSERT_TRUE(index.persistent());
    EXPECT_EQ(index.children("/p").size(), 1u);
    ASSERT_TRUE(index.saveFolder("/p", folder(30, 2, 0),
                                 std::vector<ChildEntry>{child("b", 10, false), child("a", 20, false)},
                                 false));
    EXPECT_EQ(entryBytes(index, "/p", "a"), 20);
    // The child list given to a save replaces the stored one, so "old" is gone and the lookup
    // gives -1.
    EXPECT_EQ(entryBytes(index, "/p", "old"), -1);
  }
  // SQLite keeps the text of a CREATE statement, so finding it word for word shows the index was
  // not dropped and rebuilt in another form.
  EXPECT_NE(spaceMapSql(file, ".schema").find("CREATE INDEX entries_parent ON entries(parent)"),
            std::string::npos);
  EXPECT_EQ(spaceMapSql(file, "PRAGMA integrity_check"), "ok\n");
}

TEST(SpaceMapIndex, WritesOutliveTheStoreOnlyInAFile) {
  const std::string file = spaceMapStorePath();
  {
    SpaceMapIndex index(file);
    ASSERT_TRUE(index.persistent());
    ASSERT_TRUE(index.saveFolder("/a", folder(7, 1, 0), std::nullopt, false));
  }
  // A second object on the same path has nothing in memory from the first, so the 7 bytes can come
  // only from the file.
  SpaceMapIndex again(file);
  EXPECT_EQ(again.readFolder("/a").bytes, 7);

  SpaceMapIndex memory(":memory:"); // no file at all: the in-memory state
  // A store in memory has a working database even though nothing reaches the disk. That is why
  // hasDatabase() and persistent() are separate questions.
  EXPECT_TRUE(memory.hasDatabase());
  ASSERT_TRUE(memory.saveFolder("/a", folder(9, 1, 0), std::nullopt, false));
  EXPECT_EQ(memory.readFolder("/a").bytes, 9);
}

TEST(SpaceMapIndex, AFolderInThePlaceOfTheFileForcesMemory) {
  const std::string root = pm::folders::localDataRoot();
  // The directory must be there before shared() is first called, because opening the store is what
  // has to fail and lead to the fallback.
  ASSERT_TRUE(std::filesystem::create_directories(root + "/spacemap.sqlite"));
  SpaceMapIndex& index = SpaceMapIndex::shared();
  EXPECT_FALSE(index.persistent());
  ASSERT_TRUE(index.hasDatabase());
  ASSERT_TRUE(index.saveFolder("/m", folder(3, 1, 0), std::vector<ChildEntry>{child("x", 3, false)}, true));
  EXPECT_EQ(index.readFolder("/m").bytes, 3);
  EXPECT_EQ(index.children("/m").size(), 1u);
  const std::string log = spaceMapLogText();
  EXPECT_NE(log.find("[spacemap] cannot open " + root + "/spacemap.sqlite: "), std::string::npos) << log;
  EXPECT_NE(log.find("[spacemap] the Space Map index lives in memory for this session"), std::string::npos);
  EXPECT_NE(log.find("[spacemap] index (in memory)"), std::string::npos);
  // Falling back to memory must leave whatever occupies the path untouched.
  EXPECT_TRUE(std::filesystem::is_directory(root + "/spacemap.sqlite"));
}

// /s (1000) holds /s/a (600), which holds /s/a/b (200); /t/x is missing between /t and /t/x/y.
class SpaceMapTree : public ::testing::Test {
protected:
  // Built with the fixture, so every test of the tree starts from a store of its own before SetUp
  // fills it.
  SpaceMapIndex index{spaceMapStorePath()};
  void SetUp() override {
    // The totals given here already include the folders below, so every save has propagation off
    // and leaves them exactly as written.
    ASSERT_TRUE(
        index.saveFolder("/s", folder(1000, 10, 3, 8, 800), std::vector<ChildEntry>{child("a", 600)}, false));
    ASSERT_TRUE(
        index.saveFolder("/s/a", folder(600, 6, 2, 4, 400), std::vector<ChildEntry>{child("b", 200)}, false));
    ASSERT_TRUE(index.saveFolder("/s/a/b", folder(200, 2, 0, 2, 200),
                                 std::vector<ChildEntry>{child("p.jpg", 200, false)}, false));
    ASSERT_TRUE(index.saveFolder("/t", folder(50, 1, 2), std::vector<ChildEntry>{child("x", 40)}, false));
    // "/t/x" is listed as an entry of "/t" but never gets a row, which makes the gap that ends the
    // walk upwards.
    ASSERT_TRUE(index.saveFolder("/t/x/y", folder(40, 1, 0), std::nullopt, false));
  }
};

TEST_F(SpaceMapTree, GrowthReachesEveryStoredAncestorAndItsEntry) {
  // Against the stored record this is +100 bytes, +1 file, +1 photo and +100 photo bytes. The same
  // differences are added to each ancestor: "/s/a" goes from 600 to 700 and "/s" from 1000 to
  // 1100.
  FolderRecord grown = folder(300, 3, 0, 3, 300, 101.0);
  ASSERT_TRUE(index.saveFolder("/s/a/b", grown, std::nullopt, true));
  const FolderRecord a = index.readFolder("/s/a"), s = index.readFolder("/s");
  EXPECT_EQ(a.bytes, 700);
  EXPECT_EQ(a.files, 7);
  EXPECT_EQ(a.photos, 5);
  EXPECT_EQ(a.photoBytes, 500);
  EXPECT_EQ(s.bytes, 1100);
  EXPECT_EQ(s.files, 11);
  EXPECT_EQ(s.dirs, 3);
  EXPECT_EQ(s.photos, 9);
  EXPECT_EQ(s.scannedAt, 5.0); // an ancestor keeps its own time stamps
  EXPECT_EQ(s.mtime, 100.0);
  // The entry in the parent's list moves together with the row it describes: "b" shows 300 in
  // "/s/a", and "a" shows 700 in "/s".
  EXPECT_EQ(entryBytes(index, "/s/a", "b"), 300);
  EXPECT_EQ(entryBytes(index, "/s", "a"), 700);
  EXPECT_EQ(index.children("/s/a/b").size(), 1u); // no children given: the stored ones stay
}

TEST_F(SpaceMapTree, AMissingAncestorStopsTheWalk) {
  ASSERT_TRUE(index.saveFolder("/t/x/y", folder(140, 2, 0), std::nullopt, true));
  // The folder grew by 100 bytes, but the walk ends at the first ancestor without a row, so "/t"
  // does not change although it is stored. No row is made for "/t/x" either.
  EXPECT_EQ(index.readFolder("/t").bytes, 50);
  EXPECT_EQ(entryBytes(index, "/t", "x"), 40);
  EXPECT_FALSE(index.readFolder("/t/x").found);
}

TEST_F(SpaceMapTree, WhatIsNotCountedOrNotCompleteIsNotCarriedUp) {
  // Photos not counted in the new record: bytes move, photo counts stay.
  ASSERT_TRUE(index.saveFolder("/s/a/b", folder(250, 2, 0, -1, 0), std::nullopt, true));
  // The folder went from 200 to 250 bytes, so 1000 becomes 1050. Using -1 as a number would have
  // taken photos off the ancestor's 8.
  EXPECT_EQ(index.readFolder("/s").bytes, 1050);
  EXPECT_EQ(index.readFolder("/s").photos, 8);
  EXPECT_EQ(index.readFolder("/s").photoBytes, 800);
  // A partial result, or propagate off, leaves the ancestors alone.
  FolderRecord partial = folder(999, 9, 0);
  // Propagation is requested in the next save, so this flag alone must hold the totals back.
  partial.complete = false;
  ASSERT_TRUE(index.saveFolder("/s/a/b", partial, std::nullopt, true));
  ASSERT_TRUE(index.saveFolder("/s/a/b", folder(5000, 9, 0), std::nullopt, false));
  EXPECT_EQ(index.readFolder("/s").bytes, 1050);
  // Only the ancestors are spared: the folder's own row takes the new value in both saves.
  EXPECT_EQ(index.readFolder("/s/a/b").bytes, 5000);
}

TEST_F(SpaceMapTree, SaveIfChangedIgnoresTheScanTime) {
  // Starting from the stored record means that only the fields altered below can count as a
  // change.
  FolderRecord same = index.readFolder("/s/a/b");
  same.scannedAt = 77.0;
  same.mtime += 0.0001;
  // False means nothing was written. The time difference of 0.0001 is too small to count, and the
  // old scan time of 5.0 stays.
  EXPECT_FALSE(index.saveFolderIfChanged("/s/a/b", same, std::nullopt));
  EXPECT_EQ(index.readFolder("/s/a/b").scannedAt, 5.0);
  FolderRecord grown = same;
  grown.bytes += 100;
  EXPECT_TRUE(index.saveFolderIfChanged("/s/a/b", grown, std::nullopt));
  // This call takes no propagate argument and still carries the difference up: 1000 + 100.
  EXPECT_EQ(index.readFolder("/s").bytes, 1100);
  // A time of 0 or less is stored as now.
  FolderRecord unstamped = folder(1, 1, 0);
  unstamped.scannedAt = 0;
  ASSERT_TRUE(index.saveFolder("/n", unstamped, std::nullopt, false));
  // The save happens after the store was opened, so the opening time is a lower bound for "now".
  EXPECT_GE(index.readFolder("/n").scannedAt, index.openedAt());
}

TEST(SpaceMapIndex, RemoveSubtreeKeepsSiblingsThatShareAPrefix) {
  SpaceMapIndex index(spaceMapStorePath());
  // The siblings are picked for their next character: " " and "-" sort just before "/", and "0"
  // comes right after it. A plain prefix match or a range with a wrong end would take them as
  // well.
  const std::vector<std::string> paths = {"/s",          "/s/2024",       "/s/2024/a", "/s/2024/a/b",
                                          "/s/2024-old", "/s/2024-old/a", "/s/20240",  "/s/2024 x"};
  for (const std::string& p : paths)
    ASSERT_TRUE(index.saveFolder(p, folder(1, 1, 0), std::vector<ChildEntry>{child("f", 1, false)}, false));
  index.removeSubtree("/s/2024/"); // a trailing "/" names the same folder
  for (const std::string& p : paths) {
    const bool gone = p == "/s/2024/a" || p == "/s/2024/a/b";
    EXPECT_EQ(index.readFolder(p).found, !gone) << p;
    EXPECT_EQ(index.children(p).size(), gone ? 0u : 1u) << p;
  }
  index.removeSubtree("/s/2024");
  EXPECT_FALSE(index.readFolder("/s/2024").found);
  EXPECT_TRUE(index.readFolder("/s/2024-old/a").found);
  // Unlike removeSubtree, this leaves the folder's list of children and the rows of the folders
  // below it.
  index.removeFolder("/s");
  EXPECT_FALSE(index.readFolder("/s").found);
  EXPECT_EQ(index.children("/s").size(), 1u); // the row only
  // The root is a case of its own: adding a "/" to it would give "//", with which no stored path
  // begins.
  index.removeSubtree("/");
  for (const std::string& p : paths) EXPECT_FALSE(index.readFolder(p).found) << p;
}

// A write that fails at any step leaves the file as it was; the next write lands whole.
struct FaultCase {
  SpaceMapStep step;
  // Counts from 1 how often the step is reached in a write, running on across the folders of a
  // batch.
  int ordinal;
  // Becomes the end of the test's name, so it must be unique among the cases and made of letters
  // and digits.
  const char* name;
};

class SpaceMapFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SpaceMapFaults, AFailedStepRollsTheWholeWriteBack) {
  const FaultCase c = GetParam();
  const std::string file = spaceMapStorePath();
  SpaceMapIndex index(file);
  ASSERT_TRUE(index.saveFolder("/s", folder(1000, 10, 1), std::vector<ChildEntry>{child("a", 300)}, false));
  ASSERT_TRUE(index.saveFolder(
      "/s/a", folder(300, 3, 0),
      std::vector<ChildEntry>{child("1", 100, false), child("2", 100, false), child("3", 100, false)},
      false));
  // The dump covers all rows of both tables, so comparing it as text also catches a change to the
  // parent that a check of "/s/a" alone would miss.
  const std::string before = spaceMapSql(file, ".dump");
  const std::vector<ChildEntry> four = {child("1", 100, false), child("2", 100, false),
                                        child("3", 100, false), child("4", 100, false)};
  // The returned SQLite code stands for the outcome of the step, and 0 is SQLITE_OK. The case is
  // captured by value, so the hook does not depend on the local variable.
  index.setFaultHook([c](SpaceMapStep step, int ordinal) {
    return step == c.step && ordinal == c.ordinal ? SQLITE_IOERR : 0;
  });
  // Propagation is on and the size grows by 100, so that the write also gets to the steps which
  // read and update the ancestor.
  EXPECT_FALSE(index.saveFolder("/s/a", folder(400, 4, 0, 0, 0, 101.0), four, true));
  EXPECT_EQ(spaceMapSql(file, ".dump"), before);
  // Reading through the same object shows that it, too, is back at the old state and not caught in
  // a half-done transaction.
  EXPECT_EQ(index.readFolder("/s/a").bytes, 300);
  EXPECT_EQ(index.children("/s/a").size(), 3u);
  const std::string log = spaceMapLogText();
  // When the transaction never began there is nothing to roll back, and the log says so in
  // different words.
  if (c.step == SpaceMapStep::Begin)
    EXPECT_NE(log.find("[spacemap] write of /s/a not begun: "), std::string::npos) << log;
  else
    EXPECT_NE(log.find("[spacemap] write of /s/a rolled back: disk I/O error"), std::string::npos) << log;

  index.setFaultHook({});
  ASSERT_TRUE(index.saveFolder("/s/a", folder(400, 4, 0, 0, 0, 101.0), four, true));
  EXPECT_NE(spaceMapSql(file, ".dump"), before);
  EXPECT_EQ(index.children("/s/a").size(), 4u);
  // 1000 + 100. A failed attempt that had left its addition behind would show 1200.
  EXPECT_EQ(index.readFolder("/s").bytes, 1100);
  EXPECT_EQ(entryBytes(index, "/s", "a"), 400);
  EXPECT_EQ(spaceMapSql(file, "PRAGMA integrity_check"), "ok\n");
}

// The cases follow the order of a write: opening the transaction, the folder's row, the middle of
// its children, the ancestor's row, the ancestor's entry and the commit.
INSTANTIATE_TEST_SUITE_P(Steps, SpaceMapFaults,
                         ::testing::Values(FaultCase{SpaceMapStep::Begin, 1, "begin"},
                                           FaultCase{SpaceMapStep::WriteDir, 1, "row"},
                                           FaultCase{SpaceMapStep::WriteChild, 3, "thirdChild"},
                                           FaultCase{SpaceMapStep::ReadAncestor, 1, "ancestorRead"},
                                           FaultCase{SpaceMapStep::UpdateChild, 1, "ancestorEntry"},
                                           FaultCase{SpaceMapStep::Commit, 1, "commit"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpaceMapIndex, AFailedRemovalRemovesNothing) {
  const std::string file = spaceMapStorePath();
  SpaceMapIndex index(file);
  ASSERT_TRUE(index.saveFolder("/s", folder(1, 1, 0), std::vector<ChildEntry>{child("f", 1, false)}, false));
  ASSERT_TRUE(
      index.saveFolder("/s/a", folder(1, 1, 0), std::vector<ChildEntry>{child("f", 1, false)}, false));
  const std::string before = spaceMapSql(file, ".dump");
  // Failing at the second removal step means the first has already run, so the rollback has
  // something to restore.
  index.setFaultHook([](SpaceMapStep step, int ordinal) {
    return step == SpaceMapStep::RemoveTree && ordinal == 2 ? SQLITE_FULL : 0;
  });
  // No result is checked here, so the outcome is read from the file.
  index.removeSubtree("/s");
  EXPECT_EQ(spaceMapSql(file, ".dump"), before);
  index.setFaultHook({});
  index.removeSubtree("/s");
  EXPECT_EQ(spaceMapSql(file, "SELECT count(*) FROM dirs; SELECT count(*) FROM entries"), "0\n0\n");
}

TEST(SpaceMapIndex, FreshnessFollowsTheVolumeClass) {
  SpaceMapIndex index(":memory:");
  std::vector<std::string> roots;
  int volumeClass = 0;
  // The source is called with the root of the volume a path lies on. It reads the variable by
  // reference, so each case below can set another class without installing a new source.
  index.setVolumeClassSource([&](const std::string& root) {
    roots.push_back(root);
    return volumeClass;
  });
  FolderRecord earlier = folder(1, 1, 0, 0, 0, 100.0);
  earlier.found = true;
  earlier.scannedAt = index.openedAt() - 3600; // weighed in an earlier run
  FolderRecord thisRun = earlier;
  // Exactly the opening time is the boundary, and it counts as scanned in this run.
  thisRun.scannedAt = index.openedAt();
  // Copied from the record of this run, so incompleteness is the only thing that can make it
  // stale.
  FolderRecord partial = thisRun;
  partial.complete = false;
  FolderRecord missing = thisRun;
  missing.found = false;

  // The table shows the rules: classes 0 and 1 accept a record from an earlier run, while class 2
  // wants one from this run. A modification time off by 0.0004 still matches and one off by 0.001
  // does not. Partial or missing records and relative paths are never fresh.
  struct Case {
    const FolderRecord* record;
    double mtime;
    int volumeClass;
    const char* path;
    bool fresh;
  } cases[] = {
      {&earlier, 100.0, 0, "/s/2024", true},    {&earlier, 100.0004, 1, "/s/2024", true},
      {&earlier, 100.0, 2, "/s/2024", false},   {&thisRun, 100.0, 2, "/s/2024", true},
      {&earlier, 100.001, 0, "/s/2024", false}, {&partial, 100.0, 0, "/s/2024", false},
      {&missing, 100.0, 0, "/s/2024", false},   {&earlier, 100.0, 0, "relative/path", false},
  };
  for (const Case& c : cases) {
    volumeClass = c.volumeClass;
    EXPECT_EQ(index.isFresh(*c.record, c.mtime, c.path), c.fresh)
        << c.path << " class " << c.volumeClass << " mtime " << c.mtime;
  }
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(roots.empty());
  for (const std::string& root : roots)
    EXPECT_EQ(root.rfind("/", 0), 0u) << root; // a volume root, never empty
}

// Children are written many to a statement: a folder of 37 (two full runs and five more) keeps
// every field of every child, a fault in the middle of a run leaves the file as it was, and a
// shorter list replaces the longer one.
TEST(SpaceMapIndex, ManyChildrenLandWholeInRunsAndOneByOne) {
  const std::string file = spaceMapStorePath();
  SpaceMapIndex index(file);
  std::vector<ChildEntry> many;
  for (int i = 0; i < 37; ++i) {
    char name[16];
    // The two-digit names sort in the order they are made, with "c02" before "c10", so the stored
    // list can be compared index by index.
    std::snprintf(name, sizeof name, "c%02d", i);
    // The size and time differ for each child, so a value written to a neighbour's row is noticed.
    many.push_back(ChildEntry{name, i % 3 == 0, 1000 + i, 50.0 + i});
  }
  ASSERT_TRUE(index.saveFolder("/m", folder(1, 1, 0), many, false));
  const std::vector<ChildEntry> stored = index.children("/m");
  ASSERT_EQ(stored.size(), many.size());
  for (size_t i = 0; i < many.size(); ++i) {
    EXPECT_EQ(stored[i].name, many[i].name);
    EXPECT_EQ(stored[i].isDir, many[i].isDir) << many[i].name;
    EXPECT_EQ(stored[i].bytes, many[i].bytes) << many[i].name;
    EXPECT_EQ(stored[i].mtime, many[i].mtime) << many[i].name;
  }

  const std::string before = spaceMapSql(file, ".dump");
  // With runs of 16, the 20th child falls in the second run (17 to 32), after the first has been
  // written.
  index.setFaultHook([](SpaceMapStep step, int ordinal) {
    return step == SpaceMapStep::WriteChild && ordinal == 20 ? SQLITE_IOERR : 0;
  });
  std::vector<ChildEntry> changed = many;
  // Changing every size makes any row that survived the failed write visible in the dump.
  for (ChildEntry& e : changed) e.bytes += 1;
  EXPECT_FALSE(index.saveFolder("/m", folder(2, 1, 0), changed, false));
  EXPECT_EQ(spaceMapSql(file, ".dump"), before);

  index.setFaultHook({});
  changed.resize(20);
  ASSERT_TRUE(index.saveFolder("/m", folder(2, 1, 0), changed, false));
  EXPECT_EQ(index.children("/m").size(), 20u);
  // "c19" was made with 1000 + 19 bytes and then raised by 1. "c20" is the first name cut off by
  // the resize.
  EXPECT_EQ(entryBytes(index, "/m", "c19"), 1020);
  EXPECT_EQ(entryBytes(index, "/m", "c20"), -1);
  EXPECT_EQ(spaceMapSql(file, "SELECT count(*) FROM entries"), "20\n");
}

TEST(SpaceMapBatch, ABatchLandsWholeOrNotAtAll) {
  const std::string file = spaceMapStorePath();
  SpaceMapIndex index(file);
  // The first folder has two children and the second has one, so the third child written is "z".
  // The last folder comes without a child list.
  const std::vector<FolderWrite> batch = {
      {"/b/one", folder(200, 2, 0), std::vector<ChildEntry>{child("x", 100, false), child("y", 100, false)}},
      {"/b/two", folder(50, 1, 0), std::vector<ChildEntry>{child("z", 50, false)}},
      {"/b/three", folder(0, 0, 0), std::nullopt}};
  // The second folder's child fails: neither the first folder nor anything else stays.
  index.setFaultHook([](SpaceMapStep step, int ordinal) {
    return step == SpaceMapStep::WriteChild && ordinal == 3 ? SQLITE_IOERR : 0;
  });
  EXPECT_FALSE(index.saveFolders(batch));
  // The first folder was already written in full when the fault came, so its absence shows that
  // one transaction spans the batch.
  EXPECT_FALSE(index.readFolder("/b/one").found);
  EXPECT_TRUE(index.children("/b/one").empty());
  // The message names the first folder and counts the others: three folders read as one "and 2
  // more".
  EXPECT_NE(spaceMapLogText().find("[spacemap] write of /b/one and 2 more rolled back: disk I/O error"),
            std::string::npos);

  index.setFaultHook({});
  // An empty batch has nothing to write and counts as a success.
  EXPECT_TRUE(index.saveFolders({}));
  ASSERT_TRUE(index.saveFolders(batch));
  EXPECT_EQ(index.readFolder("/b/one").bytes, 200);
  EXPECT_EQ(index.children("/b/one").size(), 2u);
  EXPECT_EQ(index.readFolder("/b/two").bytes, 50);
  EXPECT_TRUE(index.readFolder("/b/three").found);
  EXPECT_EQ(spaceMapSql(file, "PRAGMA integrity_check"), "ok\n");
}
