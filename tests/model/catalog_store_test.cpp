// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog database: its tables as the sqlite3 program sees them, the subtree ranges, the
// listing revision, the rewrite (all or nothing) and a store whose open failed.
#include "model/catalog_store.h"

#include "foundation/time.h"

#include "tests/model/folder_manager_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>

namespace pm::model {
namespace {

// Queries the file from a separate process, so a check sees what was committed to disk, not what
// the store holds in memory. A failing command is recorded as a test failure and the output is
// still returned. Each row ends in a newline, so one row reads "ok\n" and no rows read "".
std::string sqlite(const std::string& db, const std::string& sql) {
  std::string out;
  EXPECT_EQ(pm::test::run({"sqlite3", db, sql}, &out), 0) << out;
  return out;
}

// Nothing here creates the "sub" folder, so opening a store on this path also requires the store
// to make the missing parent folder.
std::string freshDb() {
  return pm::test::makeTempDir("catalog") + "/sub/catalog.sqlite";
}

// Every file gets the same size and type. The 7 is the byte count that the rewrite test reads
// back.
CatalogFolderListing listing(const std::string& path, double mtime, std::vector<std::string> names,
                             std::vector<std::string> subfolders = {}) {
  CatalogFolderListing l;
  l.path = path;
  l.modificationTime = mtime;
  for (const std::string& n : names) l.files.push_back({n, 100, 7, "JPEG image"});
  l.subfolders = std::move(subfolders);
  return l;
}

// Sorts, so that callers compare which rows came back and not their order. The test of the order
// itself collects the paths without this helper.
std::vector<std::string> paths(const std::vector<CatalogFileRow>& rows) {
  std::vector<std::string> out;
  for (const CatalogFileRow& r : rows) out.push_back(r.path);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CatalogStore, FreshDatabaseIsSoundAndHasTheTables) {
  const std::string db = freshDb();
  CatalogStore store(db);
  ASSERT_TRUE(store.isOpen()) << store.lastError();
  EXPECT_TRUE(store.lastError().empty());
  EXPECT_EQ(sqlite(db, "PRAGMA integrity_check"), "ok\n");
  const std::string schema = sqlite(db, ".schema");
  for (const char* name : {"catalog_dirs", "catalog_files", "meta", "source_meta", "source_meta_at"})
    EXPECT_NE(schema.find(name), std::string::npos) << name;
  // Lookups by folder go through the primary key's index; no second index on dir is kept.
  EXPECT_EQ(schema.find("catalog_files_dir"), std::string::npos);
  // A new database keeps its files in the primary key's own tree, with no second one by rowid.
  EXPECT_NE(schema.find("WITHOUT ROWID"), std::string::npos);
  // SQLite names the primary key in the plan only when it is the table's own tree. A rowid table
  // would report an automatic index here instead.
  EXPECT_NE(sqlite(db, "EXPLAIN QUERY PLAN SELECT mtime FROM catalog_files WHERE dir = 'x'")
                .find("USING PRIMARY KEY"),
            std::string::npos);
  // Without a collation, text compares byte by byte. The subtree ranges and the names that differ
  // only in case depend on it.
  EXPECT_EQ(schema.find("COLLATE"), std::string::npos);
  // Write-ahead logging is recorded in the database file, so another process sees the mode too.
  EXPECT_EQ(sqlite(db, "PRAGMA journal_mode"), "wal\n");
}

TEST(CatalogStore, AnOlderDatabaseLosesTheSecondFolderIndexAndKeepsItsRows) {
  // freshDb does not fit here: the sqlite3 program creates the database file but not a missing
  // folder above it.
  const std::string db = pm::test::makeTempDir("catalog") + "/catalog.sqlite";
  sqlite(db, "CREATE TABLE catalog_files (dir TEXT NOT NULL, name TEXT NOT NULL, mtime REAL NOT NULL, "
             "bytes INTEGER NOT NULL, bucket TEXT NOT NULL, PRIMARY KEY (dir, name)); "
             "CREATE INDEX catalog_files_dir ON catalog_files(dir); "
             "INSERT INTO catalog_files VALUES ('/a', 'x.jpg', 1, 2, 'JPEG image');");
  // Opening is what upgrades the file: the index on dir is gone afterwards, while the row inserted
  // above is still there.
  CatalogStore store(db);
  ASSERT_TRUE(store.isOpen()) << store.lastError();
  EXPECT_EQ(sqlite(db, "SELECT name FROM sqlite_master WHERE name = 'catalog_files_dir'"), "");
  EXPECT_EQ(paths(store.filesUnderFolders({"/a"})), (std::vector<std::string>{"/a/x.jpg"}));
  // Its table keeps its own layout and takes new listings as a new database's does.
  ASSERT_TRUE(store.rewrite({listing("/a", 2, {"y.jpg", "z.jpg"})}, {}));
  EXPECT_EQ(paths(store.filesUnderFolders({"/a"})), (std::vector<std::string>{"/a/y.jpg", "/a/z.jpg"}));
  // The old table was not rebuilt, so the store's statements have to work with both layouts.
  EXPECT_EQ(sqlite(db, ".schema catalog_files").find("WITHOUT ROWID"), std::string::npos);
}

TEST(CatalogStore, SubtreeBoundsAndRanges) {
  // The upper bound swaps the final slash for "0", the next byte (0x2F, then 0x30). The half-open
  // range from "/a/" to "/a0" therefore holds exactly the paths that begin with "/a/". A path that
  // already ends in a slash gets no second one, which also covers the root.
  EXPECT_EQ(CatalogStore::subtreeBounds("/a"), std::make_pair(std::string("/a/"), std::string("/a0")));
  EXPECT_EQ(CatalogStore::subtreeBounds("/"), std::make_pair(std::string("/"), std::string("0")));
  EXPECT_EQ(CatalogStore::subtreeBounds("/a/"), std::make_pair(std::string("/a/"), std::string("/a0")));

  CatalogStore store(freshDb());
  // The neighbours sit on either side of the range: "-" (0x2D) puts "/a-" below "/a/", and "b"
  // puts "/ab" above "/a0".
  ASSERT_TRUE(store.rewrite({listing("/a", 1, {"IMG.JPG", "img.jpg"}), listing("/a/b", 1, {"x.jpg"}),
                             listing("/ab", 1, {"y.jpg"}), listing("/a-", 1, {"z.jpg"})},
                            {}));
  // Exact bytes: two rows differing in case; "/ab" and "/a-" are neither under "/a" nor the reverse.
  EXPECT_EQ(paths(store.filesUnderFolders({"/a"})),
            (std::vector<std::string>{"/a/IMG.JPG", "/a/b/x.jpg", "/a/img.jpg"}));
  EXPECT_EQ(paths(store.filesUnderFolders({"/ab"})), (std::vector<std::string>{"/ab/y.jpg"}));
  EXPECT_EQ(paths(store.filesUnderFolders({"/a/b"})), (std::vector<std::string>{"/a/b/x.jpg"}));
  EXPECT_EQ(store.filesUnderFolders({"/"}).size(), 5u);
  EXPECT_EQ(store.loadAll().size(), 5u);
  // No folders means no rows, not an unrestricted query.
  EXPECT_TRUE(store.filesUnderFolders({}).empty());

  // The subtree includes its own root, so "/a" and "/a/b" make two folders.
  const CatalogSubtree tree = store.loadSubtree("/a");
  EXPECT_EQ(tree.folders.size(), 2u);
  ASSERT_NE(tree.folder("/a"), nullptr);
  EXPECT_EQ(tree.folder("/a")->files.size(), 2u);
  EXPECT_EQ(tree.childrenOf("/a"), (std::vector<std::string>{"/a/b"}));
  EXPECT_TRUE(tree.childrenOf("/a/b").empty());
  EXPECT_EQ(tree.folder("/ab"), nullptr);
}

// The rows come back in the primary key's order (folder by bytes, then name) whichever way the
// store reads them: through the index for a small part of the table, in one pass over the whole
// table for most of it. The rows are stored out of that order, one folder's in two runs, and
// "/p-" sorts between "/p" and "/p/a" as bytes (unlike the joined paths).
TEST(CatalogStore, RowsComeInFolderAndNameOrderWhicheverWayTheyAreRead) {
  const std::string db = freshDb();
  { CatalogStore made(db); }
  // The store opened and closed above has made the tables, and the rows go in through the sqlite3
  // program to control their order. The four "/x" folders hold no files and serve only to bring
  // the folder count to 8.
  sqlite(
      db,
      "INSERT INTO catalog_dirs VALUES ('/p/b',1,1), ('/p',1,1), ('/p-',1,1), ('/p/a',1,1), "
      "('/x1',-1,1), ('/x2',-1,1), ('/x3',-1,1), ('/x4',-1,1); "
      "INSERT INTO catalog_files VALUES ('/p/b','z.jpg',1,1,'JPEG image'), ('/p','m.jpg',1,1,'JPEG image'), "
      "('/p/b','a.jpg',1,1,'JPEG image'), ('/p-','x.jpg',1,1,'JPEG image'), "
      "('/p/a','c.jpg',1,1,'JPEG image'), ('/p/b','k.jpg',1,1,'JPEG image');");
  CatalogStore store(db);
  ASSERT_TRUE(store.isOpen()) << store.lastError();
  const std::vector<std::string> underP = {"/p/m.jpg", "/p/a/c.jpg", "/p/b/a.jpg", "/p/b/k.jpg",
                                           "/p/b/z.jpg"};
  const struct {
    std::vector<std::string> folders; // their subtrees' share of the 8 folders picks the road
    std::vector<std::string> rows;
  } cases[] = {
      {{"/p"}, underP},        // 3 of 8 folders: the index
      {{"/p", "/x1"}, underP}, // 4 of 8: one pass over the table
      {{"/"}, {"/p/m.jpg", "/p-/x.jpg", "/p/a/c.jpg", "/p/b/a.jpg", "/p/b/k.jpg", "/p/b/z.jpg"}},
  };
  // Paths are compared as returned. Sorting them, as the paths helper does, would hide the order
  // under test.
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const CatalogFileRow& r : store.filesUnderFolders(c.folders)) got.push_back(r.path);
    EXPECT_EQ(got, c.rows) << c.folders.size() << " folders from " << c.folders[0];
  }
  // A folder's two runs make one listing by either road.
  for (const std::string root : {"/p", "/"}) {
    // "/p" covers 3 of the 8 folders and "/" all of them, so the two roots take the two different
    // roads.
    const CatalogSubtree tree = store.loadSubtree(root);
    ASSERT_NE(tree.folder("/p/b"), nullptr) << root;
    std::vector<std::string> names;
    for (const CatalogFileEntry& f : tree.folder("/p/b")->files) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "k.jpg", "z.jpg"})) << root;
    // The two children are "/p/a" and "/p/b"; "/p-" is a sibling that merely shares the first
    // bytes.
    EXPECT_EQ(tree.childrenOf("/p").size(), 2u) << root;
  }
}

// The equality is needed because the range starts at "/A/" and so leaves out the folder itself.
// Numbering runs on across folders, so the second starts at ?4, and "/B/" loses its trailing slash
// before it is bound.
TEST(CatalogStore, SubtreeClauseBindsThreeParametersPerFolder) {
  std::vector<std::string> params;
  const std::string clause = CatalogStore::subtreeClause({"/A", "/B/"}, "dir", params);
  EXPECT_EQ(clause, "(dir = ?1 OR (dir >= ?2 AND dir < ?3)) OR (dir = ?4 OR (dir >= ?5 AND dir < ?6))");
  EXPECT_EQ(params, (std::vector<std::string>{"/A", "/A/", "/A0", "/B", "/B/", "/B0"}));
}

TEST(CatalogStore, ListingRevision) {
  struct Case {
    const char* stored; // null: nothing stored
    double expected;    // -1: about now
    const char* after;  // the stored text afterwards; null: starts with "2|" and is now
    bool logged;
  };
  // The stored text is a criterion number, a bar and a time. Malformed text counts as nothing
  // stored: the result is 0 and "2|0" replaces it, also when the number is too large for 32 bits.
  // Only a well-formed text with another criterion, "1|5", moves the revision to the current time
  // and logs the change.
  const Case cases[] = {
      {nullptr, 0, "2|0", false}, {"2|0", 0, "2|0", false}, {"2|12.5", 12.5, "2|12.5", false},
      {"2|abc", 0, "2|0", false}, {"2|", 0, "2|0", false},  {"x|1", 0, "2|0", false},
      {"2|1|1", 0, "2|0", false}, {"|5", 0, "2|0", false},  {"99999999999|1", 0, "2|0", false},
      {"1|5", -1, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    const std::string db = freshDb();
    CatalogStore store(db);
    if (c.stored) sqlite(db, std::string("INSERT INTO meta VALUES ('listingRevision', '") + c.stored + "')");
    testing::LogTail tail;
    // The clock is read on both sides of the call, since the exact time the store picks cannot be
    // known.
    const double before = pm::time::now();
    const double revision = store.listingRevision(2);
    if (c.expected >= 0) {
      EXPECT_EQ(revision, c.expected);
    } else {
      EXPECT_GE(revision, before);
      EXPECT_LE(revision, pm::time::now());
    }
    const std::string after = sqlite(db, "SELECT value FROM meta WHERE key='listingRevision'");
    if (c.after) {
      EXPECT_EQ(after, std::string(c.after) + "\n");
    } else {
      EXPECT_EQ(after.rfind("2|", 0), 0u);
    }
    EXPECT_EQ(tail.count("CatalogStore: criterio dei tipi 1 -> 2", "catalog"), c.logged ? 1u : 0u);
    // The comparison is exact, so the stored text must keep the time's full precision. A rounded
    // "now" would come back as a different revision.
    EXPECT_EQ(store.listingRevision(2), revision); // stable once stored
  }
}

TEST(CatalogStore, RewriteKeepsCataloguedSubfoldersAndAddsPlaceholders) {
  const std::string db = freshDb();
  CatalogStore store(db);
  ASSERT_TRUE(store.rewrite({listing("/p/known", 42, {"k.jpg"})}, {}));
  testing::LogTail tail;
  // Both subfolders are only named here, not listed. "/p/known" must keep its time of 42, while
  // "/p/new" gets a row with time -1.
  ASSERT_TRUE(store.rewrite({listing("/p", 7, {"a.jpg", "b.png"}, {"/p/known", "/p/new"})}, {}));
  EXPECT_EQ(sqlite(db, "SELECT path, mtime FROM catalog_dirs ORDER BY path"),
            "/p|7.0\n/p/known|42.0\n/p/new|-1.0\n");
  // The log counts the listings passed in, so the placeholder for "/p/new" is not included.
  EXPECT_EQ(tail.count("CatalogStore: 1 cartelle riscritte, 0 sparite", "catalog"), 1u);

  // A second listing replaces the folder's files; a vanished folder loses its rows only.
  ASSERT_TRUE(store.rewrite({listing("/p", 8, {"c.jpg"})}, {"/p/known"}));
  EXPECT_EQ(sqlite(db, "SELECT dir || '/' || name FROM catalog_files ORDER BY 1"), "/p/c.jpg\n");
  // "/p/new" stays although the second listing names no subfolders: a folder's row goes only when
  // it is passed as vanished.
  EXPECT_EQ(sqlite(db, "SELECT path FROM catalog_dirs ORDER BY path"), "/p\n/p/new\n");
  const CatalogSubtree tree = store.loadSubtree("/p");
  ASSERT_NE(tree.folder("/p"), nullptr);
  EXPECT_EQ(tree.folder("/p")->modificationTime, 8);
  // The listing carries no scan time; the store supplies it when writing.
  EXPECT_GT(tree.folder("/p")->scannedAt, 0);
  EXPECT_EQ(tree.folder("/p")->files.at(0).bytes, 7);
}

TEST(CatalogStore, RootsKeyRoundTrips) {
  CatalogStore store(freshDb());
  EXPECT_EQ(store.rootsKey(), std::nullopt);
  store.setRootsKey("[\"/a|b\"]");
  EXPECT_EQ(store.rootsKey(), std::optional<std::string>("[\"/a|b\"]"));
}

// The hook is a plain function that can capture nothing, so the tests pass it the step to fail
// through these globals.
std::atomic<int> failingStep{0};
std::atomic<int> failingCreate{0};
// Returning 0 lets the step run; any other value is the SQLite error code the step reports.
int failNthRewriteStep(CatalogStoreStep step, int ordinal) {
  return step == CatalogStoreStep::Rewrite && ordinal == failingStep.load() ? SQLITE_IOERR : 0;
}
int failCreate(CatalogStoreStep step, int ordinal) {
  return step == CatalogStoreStep::Create && ordinal == failingCreate.load() ? SQLITE_READONLY : 0;
}

TEST(CatalogStore, AFailingStepWritesNothingOfTheBatch) {
  const std::string db = freshDb();
  CatalogStore store(db);
  ASSERT_TRUE(store.rewrite({listing("/p", 1, {"a.jpg", "b.jpg"}), listing("/q", 1, {"q.jpg"})}, {}));
  // The dump holds the schema and every row as text, so comparing it shows a change in any table.
  const std::string before = sqlite(db, ".dump");
  // Steps: BEGIN, delete /p files, put /p, three files, put subfolder, vanished delete x2, COMMIT.
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    // With n = 1 the BEGIN itself fails, with n = 5 the second of the three files, and with n = 10
    // the COMMIT, when all the rows have already been written.
    failingStep = n;
    setCatalogStoreFaultHook(failNthRewriteStep);
    testing::LogTail tail;
    EXPECT_FALSE(store.rewrite({listing("/p", 2, {"a.jpg", "c.jpg", "d.jpg"}, {"/p/s"})}, {"/q"}));
    setCatalogStoreFaultHook(nullptr);
    EXPECT_EQ(sqlite(db, ".dump"), before);
    EXPECT_EQ(tail.count("CatalogStore: riscrittura", "catalog"), 1u);
    EXPECT_EQ(tail.count("cartelle riscritte", "catalog"), 0u);
  }
  // This also shows that each failure closed its transaction, since SQLite refuses a BEGIN inside
  // an open one.
  EXPECT_TRUE(store.rewrite({listing("/p", 2, {"a.jpg"})}, {})); // the store still works
}

TEST(CatalogStore, ATableThatCannotBeCreatedFailsTheOpen) {
  for (int n = 4; n <= 9; ++n) {
    SCOPED_TRACE(n);
    failingCreate = n;
    setCatalogStoreFaultHook(failCreate);
    testing::LogTail tail;
    // The constructor does the opening, so the hook is needed only around this line. Each round
    // uses a new database, so tables made in an earlier round cannot hide a failure.
    CatalogStore store(freshDb());
    setCatalogStoreFaultHook(nullptr);
    EXPECT_FALSE(store.isOpen());
    EXPECT_EQ(store.lastError(),
              "CatalogStore: cannot create the tables: attempt to write a readonly database");
    EXPECT_EQ(tail.count("CatalogStore: cannot create the tables", "catalog"), 1u);
  }
}

TEST(CatalogStore, AFailedStoreIsANoOp) {
  const std::string dir = pm::test::makeTempDir("catalog-bad");
  CatalogStore empty("");
  EXPECT_EQ(empty.lastError(), "CatalogStore: empty database path");
  // A folder where the file should be cannot be opened as a database.
  CatalogStore notAFile(dir);
  EXPECT_FALSE(notAFile.isOpen());
  // Only the start of the message is compared; what follows is the reason for the failure.
  EXPECT_EQ(notAFile.lastError().rfind("CatalogStore: cannot open " + dir + ": ", 0), 0u);
  for (CatalogStore* store : {&empty, &notAFile}) {
    EXPECT_FALSE(store->isOpen());
    EXPECT_TRUE(store->loadAll().empty());
    EXPECT_TRUE(store->filesUnderFolders({"/"}).empty());
    EXPECT_TRUE(store->loadSubtree("/").folders.empty());
    EXPECT_EQ(store->listingRevision(2), 0);
    // The result is not checked: the point is that writing to a failed store returns normally and
    // leaves nothing to read back.
    store->rewrite({listing("/p", 1, {"a.jpg"})}, {});
    store->setRootsKey("x");
    EXPECT_EQ(store->rootsKey(), std::nullopt);
  }
}

TEST(CatalogStore, ListFolderForCatalog) {
  const std::string dir = pm::test::makeTempDir("catalog-list");
  ASSERT_TRUE(pm::test::writeFile(dir + "/a.jpg", testing::jpegBytes()));
  ASSERT_TRUE(pm::test::writeFile(dir + "/notes.txt", "x"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/a.xmp", "x"));
  ASSERT_EQ(pm::test::run({"mkdir", "-p", dir + "/sub", dir + "/Lib.photoslibrary", dir + "/.hidden"}), 0);
  // A link to a folder appears neither as a file nor as a subfolder, whereas links to pictures are
  // listed, even "c.jpg", whose target does not exist.
  ASSERT_EQ(pm::test::run({"ln", "-s", dir + "/sub", dir + "/linked"}), 0);
  ASSERT_EQ(pm::test::run({"ln", "-s", dir + "/a.jpg", dir + "/b.jpg"}), 0);
  ASSERT_EQ(pm::test::run({"ln", "-s", dir + "/gone.jpg", dir + "/c.jpg"}), 0);
  const std::optional<CatalogFolderContent> content =
      listFolderForCatalog(dir, pm::platform::makeDirectoryLister());
  ASSERT_TRUE(content);
  std::vector<std::string> names;
  for (const CatalogFileEntry& f : content->files) {
    names.push_back(f.name);
    EXPECT_EQ(f.bucket, "JPEG image");
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  // The package folder "Lib.photoslibrary" and the hidden folder are left out as well.
  EXPECT_EQ(content->subfolders, (std::vector<std::string>{dir + "/sub"}));
  // A folder that cannot be listed gives no value, which a caller can tell apart from an empty
  // folder. A missing lister function does the same.
  EXPECT_FALSE(listFolderForCatalog(dir + "/missing", pm::platform::makeDirectoryLister()));
  EXPECT_FALSE(listFolderForCatalog(dir, {}));
}

} // namespace
} // namespace pm::model
