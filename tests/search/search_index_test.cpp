// SPDX-License-Identifier: GPL-3.0-or-later
// The search index's file: the schema a new file gets (read back with the sqlite3 tool), the
// version rule, open failures that must not cost the index, FTS5 missing, the triggers, the
// read-only form and the subtree range.
#include "search/search_index.h"
#include "tests/search/search_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace pm::search::testing {
namespace {

// Only text ended by a newline becomes a line: "a\nb\n" gives a and b, while "a\nb" gives just a.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Compares complete lists, so an object or column that was added, lost or moved without a change
// here shows up as a failure.
TEST_F(IndexTest, ANewFileGetsTheWholeSchemaAtVersionTwo) {
  ASSERT_TRUE(index->isOpen());
  EXPECT_TRUE(index->ftsAvailable());
  EXPECT_TRUE(index->lastOpenError().empty());
  index.reset(); // the tool reads the file as another process would
  std::string out;
  ASSERT_EQ(pm::test::run({"sqlite3", dbPath, "PRAGMA user_version", "PRAGMA journal_mode",
                           "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' "
                           "AND (name IN ('fts', 'fts_stem') OR name NOT GLOB 'fts_*') ORDER BY type, name"},
                          &out),
            0)
      << out;
  const std::vector<std::string> got = lines(out);
  // Guards the two fixed positions read next.
  ASSERT_GE(got.size(), 2u) << out;
  EXPECT_EQ(got[0], "2");
  EXPECT_EQ(got[1], "wal");
  for (const char* object :
       {"index images_capture", "index images_label", "index images_mount", "index images_rating",
        "index images_root", "index images_stage", "index images_vision", "index tags_label", "table fts",
        "table fts_stem", "table images", "table meta", "table tag_names", "table tags", "trigger images_ad",
        "trigger images_ad_tags", "trigger images_ai", "trigger images_au"})
    EXPECT_TRUE(has(got, object)) << object << " missing in:\n" << out;
  EXPECT_EQ(got.size(), 2u + 18u) << out;

  RawDb raw(dbPath);
  const std::vector<std::string> columns =
      raw.rows("SELECT name FROM pragma_table_info('images') ORDER BY cid");
  const std::vector<std::string> expected = {
      "id",           "path",          "root_path",    "mount_point",    "available",
      "name",         "stem",          "ext",          "kind",           "file_mtime",
      "file_size",    "sidecar_mtime", "capture_date", "year",           "month",
      "hour",         "camera_make",   "camera_model", "lens",           "iso",
      "aperture",     "shutter",       "focal_mm",     "width",          "height",
      "orientation",  "rating",        "label",        "keywords_text",  "vision_text",
      "ocr_text",     "feature_print", "face_count",   "vision_version", "vision_at",
      "vision_error", "vision_device", "stages",       "indexed_at",     "error"};
  EXPECT_EQ(columns, expected);
  // dflt_value is the default as SQL source text, so an empty string appears as two quotes.
  EXPECT_EQ(raw.rows("SELECT name, dflt_value FROM pragma_table_info('images') WHERE name IN "
                     "('available', 'orientation', 'kind', 'capture_date') ORDER BY cid"),
            (std::vector<std::string>{"available|1", "kind|''", "capture_date|NULL", "orientation|1"}));
}

// A newer version is treated like an older one: anything but 2 is emptied and built again.
TEST_F(IndexTest, ReopeningKeepsAVersionTwoIndexAndRebuildsAnyOther) {
  const struct {
    int version;
    int64_t rowsAfter;
  } cases[] = {{2, 2}, {1, 0}, {3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    open();
    // Clears what the case before left behind, so that the insert below reports 2 new rows each
    // time.
    index->wipeAll();
    index->setMetaValue("labels_state", "v1|en");
    ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg"), stub("/p/b.jpg")}), 2);
    // The store is closed before the version is changed from outside, and the inner block closes
    // that connection before the store opens the file again.
    index.reset();
    {
      RawDb raw(dbPath);
      raw.exec("PRAGMA user_version=" + std::to_string(c.version));
    }
    open();
    ASSERT_TRUE(index->isOpen());
    RawDb raw(dbPath);
    EXPECT_EQ(raw.number("PRAGMA user_version"), 2);
    EXPECT_EQ(raw.number("SELECT COUNT(*) FROM images"), c.rowsAfter);
    // The one meta entry survives only together with the rows: 1 for version 2, otherwise 0.
    EXPECT_EQ(raw.number("SELECT COUNT(*) FROM meta"), c.rowsAfter ? 1 : 0)
        << "meta goes with a version change";
    // The triggers are there both in a kept index and in a rebuilt one.
    EXPECT_EQ(raw.number("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 4);
  }
}

// A file whose version cannot be read (busy, unreadable) is no old index: it is left whole and
// the store stays closed with SQLite's reason.
TEST_F(IndexTest, AVersionThatCannotBeReadClosesTheStoreAndKeepsTheRows) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg"), stub("/p/b.jpg"), stub("/p/c.jpg")}), 3);
  // The hook's lambda captures nothing, so the step and the code it reads have to be static and
  // are set anew for each case.
  static SearchIndexStep failing;
  const struct {
    SearchIndexStep step;
    int code;
    const char* message;
  } cases[] = {{SearchIndexStep::VersionPrepare, SQLITE_BUSY, "database is locked"},
               {SearchIndexStep::VersionStep, SQLITE_IOERR, "disk I/O error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    failing = c.step;
    static int code;
    code = c.code;
    // A nonzero result makes that step fail with the given SQLite code; 0 lets it run normally.
    setSearchIndexFaultHook([](SearchIndexStep step) { return step == failing ? code : 0; });
    // Drops earlier lines, so that exactly one message, from the open below, is expected.
    log.take();
    open();
    // The hook stays set until it is replaced, so it is taken out before anything else can open an
    // index.
    setSearchIndexFaultHook(nullptr);
    EXPECT_FALSE(index->isOpen());
    EXPECT_EQ(index->lastOpenError(), c.message);
    EXPECT_EQ(log.containing("SearchIndex: cannot open "),
              std::vector<std::string>{"SearchIndex: cannot open " + dbPath + " (" + c.message + ")"});
    // A closed store can still be called: reads come back empty and writes report 0 rows.
    EXPECT_TRUE(index->metadataCandidates(1, {}, 50).empty());
    EXPECT_EQ(index->insertDiscovered({stub("/p/d.jpg")}), 0);
    index.reset();
    RawDb raw(dbPath);
    // Had the failed read been taken for version 0, the index would have been rebuilt and these
    // three rows lost.
    EXPECT_EQ(raw.number("SELECT COUNT(*) FROM images"), 3);
    EXPECT_EQ(raw.number("PRAGMA user_version"), 2);
  }
}

// A foreign file at the index's path must not be replaced by a new index, however little it looks
// like one.
TEST_F(IndexTest, AFileThatIsNoDatabaseIsLeftAsItIs) {
  index.reset();
  const std::string bytes(4096, 'x');
  // The store is closed above before its file is overwritten.
  ASSERT_TRUE(pm::test::writeFile(dbPath, bytes));
  open();
  EXPECT_FALSE(index->isOpen());
  EXPECT_EQ(index->lastOpenError(), "file is not a database");
  EXPECT_EQ(log.containing("SearchIndex: cannot open ").size(), 1u);
  index.reset();
  // Compared byte by byte, since a failed open must not write even a header.
  EXPECT_EQ(pm::test::readFile(dbPath), bytes);
}

// A plain file stands where a parent folder would have to be, so the folder for the index cannot
// be created.
TEST_F(IndexTest, AFolderThatCannotBeMadeLeavesTheStoreClosed) {
  ASSERT_TRUE(pm::test::writeFile(folder + "/plain", "x"));
  dbPath = folder + "/plain/sub/search.sqlite";
  log.take();
  open();
  EXPECT_FALSE(index->isOpen());
  // Only checked for being there, because the wording is left open here.
  EXPECT_FALSE(index->lastOpenError().empty());
  const std::vector<std::string> lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 is a prefix test: it looks for a match at the start only.
  EXPECT_EQ(lines[0].rfind("SearchIndex: cannot open " + dbPath + " (", 0), 0u) << lines[0];
  EXPECT_TRUE(index->counts(0, std::nullopt).total == 0 && !index->imageRow("/p/a.jpg"));
  EXPECT_TRUE(index->distinctValues("lens").empty());
}

// Fails the creation of both full-text tables and nothing else, as an SQLite built without FTS5
// would.
int failFullText(SearchIndexStep step) {
  return step == SearchIndexStep::CreateFts || step == SearchIndexStep::CreateFtsStem ? SQLITE_ERROR : 0;
}

// Covers the fallback and the way back: the rows must stay fully usable without full text, and the
// search must catch up once it is available.
TEST_F(IndexTest, WithoutFts5TheRowsStillWork) {
  index.reset();
  // The file is removed so that the open below builds the schema from nothing and runs into both
  // failing steps.
  std::filesystem::remove(dbPath);
  setSearchIndexFaultHook(failFullText);
  open();
  ASSERT_TRUE(index->isOpen());
  EXPECT_FALSE(index->ftsAvailable());
  EXPECT_EQ(log.containing("SearchIndex: FTS5 is not available, the search falls back to LIKE").size(), 1u);
  EXPECT_EQ(index->insertDiscovered({stub("/p/a.jpg"), stub("/p/b.jpg")}), 2);
  // A trigger that wrote to the absent full-text tables would make these statements fail, which is
  // why only the tag trigger may exist at this point.
  index->rename("/p/a.jpg", "/p/c.jpg");
  index->reconcile({stub("/p/c.jpg")}, {""}, {"/p"}); // deletes b
  RawDb raw(dbPath);
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'trigger'"),
            std::vector<std::string>{"images_ad_tags"});
  EXPECT_EQ(raw.rows("SELECT path FROM images"), std::vector<std::string>{"/p/c.jpg"});

  // Once FTS5 is back the full-text tables are made from the rows the triggers missed.
  setSearchIndexFaultHook(nullptr);
  // c.jpg was inserted and renamed while no full-text trigger existed, so the query can find it
  // only if this open filled the tables from the rows.
  open();
  ASSERT_TRUE(index->ftsAvailable());
  SearchQuery q;
  q.words = {"c"};
  ASSERT_EQ(index->query(q, 10, std::nullopt).size(), 1u);
  // Shows that the hit came from the full-text tables and not from the LIKE fallback.
  EXPECT_EQ(index->lastSearchMode(), "fts");
}

// The clean-up is the work of triggers stored in the file, so it also holds for a delete that does
// not go through the store.
TEST_F(IndexTest, DeletingARowTakesItsTagsAndFullTextEntriesAlong) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/sky.jpg"), stub("/p/sea.jpg")}), 2);
  SearchVisionRecord v;
  v.parts = 4;
  v.labels = {{"sky", 0.9}, {"cloud", 0.4}};
  v.visionText = "sky cloud";
  v.featurePrint = {1, 0};
  // Both rows get the same labels and text. "cloud" is therefore in two entries of fts, while
  // "sky" is in one of fts_stem, which holds the file name's stem and not the vision text.
  index->writeVisionResults({{"/p/sky.jpg", v}, {"/p/sea.jpg", v}});
  RawDb raw(dbPath);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM tags"), 4);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM fts WHERE fts MATCH 'cloud'"), 2);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM fts_stem WHERE fts_stem MATCH 'sky'"), 1);
  // Sent over the raw connection, so none of the store's own code can do the cleaning.
  raw.exec("DELETE FROM images WHERE path = '/p/sky.jpg'");
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM tags"), 2);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM fts WHERE fts MATCH 'cloud'"), 1);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM fts_stem WHERE fts_stem MATCH 'sky'"), 0);
  // FTS5 keeps one fts_docsize row per indexed document, so a leftover entry would show here even
  // if no search word found it.
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM fts_docsize"), 1);
  // The FTS5 command that makes the statement fail when the index is inconsistent.
  raw.exec("INSERT INTO fts(fts) VALUES('integrity-check')");
}

// The update trigger lists only the indexed text columns, and rewrites a table's entry only when
// one of its texts changed: a rating change writes one row.
TEST_F(IndexTest, ARatingChangeLeavesTheFullTextTablesAlone) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/sunrise.jpg")}), 1);
  RawDb raw(dbPath);
  // sqlite3_total_changes also counts rows changed by triggers, so a result of 1 means the images
  // row and nothing in the full-text tables.
  const auto changesOf = [&raw](const std::string& statement) {
    const int before = sqlite3_total_changes(raw.get());
    raw.exec(statement);
    return sqlite3_total_changes(raw.get()) - before;
  };
  EXPECT_EQ(changesOf("UPDATE images SET rating = 4 WHERE path = '/p/sunrise.jpg'"), 1);
  // name and stem are columns the trigger listens to, so it is the comparison of old and new texts
  // that has to stop the rewrite.
  EXPECT_EQ(changesOf("UPDATE images SET name = name, stem = stem WHERE path = '/p/sunrise.jpg'"), 1)
      << "the same texts again are not indexed again";
  // The hex of a table's index blocks in id order serves as a fingerprint: it stays equal as long
  // as nothing writes to that index.
  const auto contentOf = [&raw](const std::string& table) {
    return raw.value("SELECT group_concat(hex(block), '') FROM (SELECT block FROM " + table +
                     "_data ORDER BY id)");
  };
  std::string text = contentOf("fts"), stems = contentOf("fts_stem");
  changesOf("UPDATE images SET keywords_text = 'harbour' WHERE path = '/p/sunrise.jpg'");
  EXPECT_NE(contentOf("fts"), text) << "a keyword reaches the text table";
  EXPECT_EQ(contentOf("fts_stem"), stems) << "not the stems'";
  // A new baseline after the keyword change. The one for the stems still holds, as the check above
  // has just shown.
  text = contentOf("fts");
  changesOf("UPDATE images SET stem = 'sunset' WHERE path = '/p/sunrise.jpg'");
  EXPECT_EQ(contentOf("fts"), text);
  EXPECT_NE(contentOf("fts_stem"), stems);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM fts WHERE fts MATCH 'harbour'"), 1);
  // "nset" lies inside "sunset", so the stem table finds parts of words. "rise" from the old stem
  // must be gone, which shows that the old entry was removed and not just added to.
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM fts_stem WHERE fts_stem MATCH 'nset'"), 1);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM fts_stem WHERE fts_stem MATCH 'rise'"), 0);
  raw.exec("INSERT INTO fts(fts) VALUES('integrity-check')");
  raw.exec("INSERT INTO fts_stem(fts_stem) VALUES('integrity-check')");
}

// The second argument of open asks for the read-only form. It must not create, rebuild or change
// anything, so whatever it cannot use as it stands is refused.
TEST_F(IndexTest, ReadOnlyOpensOnlyAnIndexOfThisVersion) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg")}), 1);
  index.reset();
  open({}, true);
  ASSERT_TRUE(index->isOpen());
  EXPECT_TRUE(index->ftsAvailable());
  EXPECT_EQ(index->insertDiscovered({stub("/p/b.jpg")}), 0) << "a read-only store writes nothing";
  EXPECT_TRUE(index->imageRow("/p/a.jpg"));
  index.reset();
  {
    RawDb raw(dbPath);
    raw.exec("PRAGMA user_version=1");
  }
  // The same version 1 file would be emptied and rebuilt by a normal open.
  open({}, true);
  EXPECT_FALSE(index->isOpen());
  EXPECT_EQ(index->lastOpenError(), "not a search index of this version");
  index.reset();
  RawDb raw(dbPath);
  EXPECT_EQ(raw.number("PRAGMA user_version"), 1) << "never rebuilt";
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM images"), 1);

  // A missing file gives a closed store, and opening must not leave an empty database behind.
  dbPath = folder + "/missing.sqlite";
  open({}, true);
  EXPECT_FALSE(index->isOpen());
  EXPECT_FALSE(std::filesystem::exists(dbPath));
}

// The range is half open, from the folder with a slash up to the same text with the slash replaced
// by "0", the character right after "/" in ASCII. Any path that starts with the folder and a slash
// sorts between the two.
TEST(SubtreeRange, HoldsExactlyThePathsBelowTheFolder) {
  const struct {
    const char* folder;
    const char* lo;
    const char* hi;
  } ranges[] = {{"/photos/trip", "/photos/trip/", "/photos/trip0"},
                {"/photos/trip/", "/photos/trip/", "/photos/trip0"},
                {"/", "/", "0"}};
  for (const auto& r : ranges) {
    const auto [lo, hi] = subtreeRange(r.folder);
    EXPECT_EQ(lo, r.lo) << r.folder;
    EXPECT_EQ(hi, r.hi) << r.folder;
  }
  // Compares byte by byte, lower bound included and upper bound excluded.
  const auto inside = [](const std::string& folder, const std::string& path) {
    const auto [lo, hi] = subtreeRange(folder);
    return path >= lo && path < hi;
  };
  EXPECT_TRUE(inside("/photos", "/photos/a.jpg"));
  EXPECT_TRUE(inside("/photos", "/photos/deep/er/a.jpg"));
  // "2" sorts after "0", so /photos2 lies beyond the upper bound /photos0. In the next check "."
  // sorts just before "/", so /photos.old stays below the lower bound.
  EXPECT_FALSE(inside("/photos", "/photos2/a.jpg"));
  EXPECT_FALSE(inside("/photos", "/photos.old/a.jpg"));
  // The folder itself is shorter than the lower bound /photos/ and so sorts before it.
  EXPECT_FALSE(inside("/photos", "/photos"));
  EXPECT_TRUE(inside("/", "/anything/at/all"));
}

} // namespace
} // namespace pm::search::testing
