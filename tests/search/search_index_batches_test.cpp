// SPDX-License-Identifier: GPL-3.0-or-later
// The indexer's batches written as one statement each: the rules of single rows hold inside a
// batch (repeats, order, unknown paths), and an index written row by row, as earlier builds wrote
// it, reads and ranks the same and takes new batches.
#include "search/search_index.h"
#include "tests/search/search_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace pm::search::testing {
namespace {

using BatchesTest = ClockedIndexTest;

const char* const kWords[] = {"beach", "sunset", "harbour", "dog", "castle", "snow"};
const char* const kCameras[] = {"Canon EOS R5", "X-T5", "Nikon Z 8"};

// Photo n of the fixture: folders taken in turn, so that a batch is not in path order.
std::string photoPath(int n) {
  return "/lib/" + std::to_string(n % 5) + "/IMG_" + std::to_string(1000 + n) + ".JPG";
}

SearchMetaRecord photoMeta(int n) {
  SearchMetaRecord m;
  m.cameraModel = kCameras[n % 3];
  if (n % 4) m.lens = "XF 23mm F1.4";
  m.rating = n % 6;
  if (n % 7 == 0) m.label = "Red";
  m.keywords = {kWords[n % 6], kWords[(n / 6) % 6]};
  m.fileMtime = 1000 + n;
  m.fileSize = 10;
  return m;
}

// What an earlier build did for one photo: a prepared INSERT and a prepared UPDATE run once each,
// every write going through the full-text triggers row by row.
void writeRowByRow(RawDb& raw, int count) {
  raw.exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(raw.get(),
                     "INSERT INTO images (path, root_path, mount_point, available, name, stem, ext, kind, "
                     "file_mtime, file_size, stages, indexed_at) VALUES (?,'/lib','',1,?,?,'jpg','jpeg',?,"
                     "10,0,0) ON CONFLICT(path) DO NOTHING",
                     -1, &insert, nullptr);
  for (int n = 0; n < count; ++n) {
    const std::string path = photoPath(n);
    const std::string name = path.substr(path.rfind('/') + 1);
    sqlite3_bind_text(insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, name.substr(0, name.rfind('.')).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 4, 1000 + n);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(
      raw.get(),
      "UPDATE images SET camera_model = ?, lens = ?, rating = ?, label = ?, keywords_text = ?, "
      "stages = stages | 1, indexed_at = 1 WHERE path = ?",
      -1, &update, nullptr);
  for (int n = 0; n < count; ++n) {
    const SearchMetaRecord m = photoMeta(n);
    const std::string keywords = m.keywords[0] + " \xC2\xB7 " + m.keywords[1];
    const std::string path = photoPath(n);
    sqlite3_bind_text(update, 1, m.cameraModel->c_str(), -1, SQLITE_TRANSIENT);
    if (m.lens)
      sqlite3_bind_text(update, 2, m.lens->c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(update, 2);
    sqlite3_bind_int64(update, 3, *m.rating);
    if (m.label)
      sqlite3_bind_text(update, 4, m.label->c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(update, 4);
    sqlite3_bind_text(update, 5, keywords.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(update, 6, path.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
    sqlite3_reset(update);
  }
  sqlite3_finalize(update);
  raw.exec("COMMIT");
}

// The paths a query gives, in order.
std::vector<std::string> pathsFor(SearchIndex& index, std::vector<std::string> words) {
  SearchQuery q;
  q.words = std::move(words);
  std::vector<std::string> paths;
  for (const SearchRow& row : index.query(q, 1000, std::nullopt)) paths.push_back(row.path);
  return paths;
}

constexpr const char* kRowColumns =
    "SELECT id, path, root_path, mount_point, available, name, stem, ext, kind, file_mtime, file_size, "
    "camera_model, lens, rating, label, keywords_text, stages FROM images ORDER BY id";

TEST_F(BatchesTest, AnIndexWrittenRowByRowReadsRanksAndGrowsLikeOneWrittenInBatches) {
  constexpr int kPhotos = 120;
  // The store's file, in batches of 50 as the indexer writes them.
  for (int first = 0; first < kPhotos; first += 50) {
    std::vector<SearchFileStub> stubs;
    std::vector<std::pair<std::string, SearchMetaRecord>> metas;
    for (int n = first; n < std::min(first + 50, kPhotos); ++n) {
      stubs.push_back(stub(photoPath(n), 1000 + n, 10, "/lib"));
      metas.push_back({photoPath(n), photoMeta(n)});
    }
    ASSERT_EQ(index->insertDiscovered(stubs), static_cast<int32_t>(stubs.size()));
    index->writeMetadata(metas);
  }
  // A second file with the same schema, written row by row behind the store's back.
  const std::string oldPath = folder + "/old.sqlite";
  {
    SearchIndex::Config config;
    config.databasePath = oldPath;
    SearchIndex schema(std::move(config));
    ASSERT_TRUE(schema.ftsAvailable());
  }
  {
    RawDb raw(oldPath);
    writeRowByRow(raw, kPhotos);
  }
  SearchIndex::Config config;
  config.databasePath = oldPath;
  config.log = log.sink();
  SearchIndex old(std::move(config));
  ASSERT_TRUE(old.isOpen());

  RawDb ours(dbPath), theirs(oldPath);
  ASSERT_EQ(ours.rows(kRowColumns).size(), static_cast<size_t>(kPhotos));
  EXPECT_EQ(ours.rows(kRowColumns), theirs.rows(kRowColumns)) << "the old file keeps its rows";
  for (RawDb* raw : {&ours, &theirs}) {
    raw->exec("INSERT INTO fts(fts) VALUES('integrity-check')");
    raw->exec("INSERT INTO fts_stem(fts_stem) VALUES('integrity-check')");
  }
  const std::vector<std::vector<std::string>> queries = {
      {"beach"}, {"canon"}, {"img"}, {"sunset", "dog"}, {"xf", "harbour"}, {"1042"}, {"nothing"}};
  for (const auto& words : queries) {
    SCOPED_TRACE(words.front());
    EXPECT_EQ(pathsFor(*index, words), pathsFor(old, words)) << "the same rows in the same bm25 order";
  }
  EXPECT_EQ(pathsFor(*index, {"sunset", "dog"}).size(), 7u);

  // New batches on the old file: the photo's name is found at once, its keywords with its metadata.
  ASSERT_EQ(old.insertDiscovered({stub("/lib/new/DSC_7.JPG"), stub("/lib/0/IMG_1000.JPG")}), 1);
  EXPECT_EQ(pathsFor(old, {"dsc"}), std::vector<std::string>{"/lib/new/DSC_7.JPG"});
  SearchMetaRecord m;
  m.keywords = {"lighthouse"};
  old.writeMetadata({{"/lib/new/DSC_7.JPG", m}});
  EXPECT_EQ(pathsFor(old, {"lighthouse", "dsc"}), std::vector<std::string>{"/lib/new/DSC_7.JPG"});
  theirs.exec("INSERT INTO fts(fts) VALUES('integrity-check')");
  EXPECT_EQ(theirs.number("SELECT COUNT(*) FROM images"), kPhotos + 1);
  EXPECT_TRUE(log.containing("SQL error").empty());
}

TEST_F(BatchesTest, ABatchKeepsTheRulesOfSingleRows) {
  // A path given twice is inserted once, as its first; ids follow the order given.
  EXPECT_EQ(index->insertDiscovered(
                {stub("/p/c.jpg", 3), stub("/p/a.jpg", 1), stub("/p/c.jpg", 9), stub("/p/b.jpg", 2)}),
            3);
  RawDb raw(dbPath);
  EXPECT_EQ(raw.rows("SELECT path || '|' || file_mtime FROM images ORDER BY id"),
            (std::vector<std::string>{"/p/c.jpg|3.0", "/p/a.jpg|1.0", "/p/b.jpg|2.0"}));
  EXPECT_EQ(pathsFor(*index, {"c"}), std::vector<std::string>{"/p/c.jpg"}) << "found by name at once";

  // Records out of id order, one for an unknown path and one path twice: the last record holds.
  const auto keywords = [](std::vector<std::string> list, int32_t rating) {
    SearchMetaRecord m;
    m.keywords = std::move(list);
    m.rating = rating;
    return m;
  };
  index->writeMetadata({{"/p/b.jpg", keywords({"river"}, 2)},
                        {"/p/gone.jpg", keywords({"river"}, 5)},
                        {"/p/c.jpg", keywords({"forest"}, 1)},
                        {"/p/a.jpg", keywords({"river", "forest"}, 3)},
                        {"/p/c.jpg", keywords({"meadow"}, 4)}});
  EXPECT_EQ(raw.rows("SELECT path || '|' || keywords_text || '|' || rating || '|' || stages FROM images "
                     "ORDER BY id"),
            (std::vector<std::string>{"/p/c.jpg|meadow|4|1", "/p/a.jpg|river \xC2\xB7 forest|3|1",
                                      "/p/b.jpg|river|2|1"}));
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM images WHERE path = '/p/gone.jpg'"), 0) << "no row is made";
  const std::vector<std::string> rivers = pathsFor(*index, {"river"});
  EXPECT_EQ(std::set<std::string>(rivers.begin(), rivers.end()),
            (std::set<std::string>{"/p/a.jpg", "/p/b.jpg"}));
  EXPECT_EQ(pathsFor(*index, {"forest"}), std::vector<std::string>{"/p/a.jpg"}) << "c's first record went";
  EXPECT_EQ(pathsFor(*index, {"meadow", "c"}), std::vector<std::string>{"/p/c.jpg"});
  raw.exec("INSERT INTO fts(fts) VALUES('integrity-check')");
  raw.exec("INSERT INTO fts_stem(fts_stem) VALUES('integrity-check')");

  // A walk that lists a new file twice: the second meets the row the first made.
  index->reconcile({stub("/p/a.jpg", 1), stub("/p/e.jpg", 5), stub("/p/b.jpg", 2), stub("/p/e.jpg", 9),
                    stub("/p/c.jpg", 3)},
                   {""}, {"/p"});
  EXPECT_EQ(
      raw.rows("SELECT path || '|' || file_mtime || '|' || stages FROM images ORDER BY id"),
      (std::vector<std::string>{"/p/c.jpg|3.0|1", "/p/a.jpg|1.0|1", "/p/b.jpg|2.0|1", "/p/e.jpg|9.0|0"}));
  EXPECT_EQ(pathsFor(*index, {"e"}), std::vector<std::string>{"/p/e.jpg"});

  // The staging tables live in the connection, not the file; the kept statements outlive a wipe
  // (and its VACUUM).
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('staged_files', 'metadata_batch')"),
            0)
      << "staging tables are the connection's own";
  index->wipeAll();
  EXPECT_EQ(index->insertDiscovered({stub("/p/d.jpg")}), 1);
  index->writeMetadata({{"/p/d.jpg", keywords({"dune"}, 1)}});
  EXPECT_EQ(pathsFor(*index, {"dune"}), std::vector<std::string>{"/p/d.jpg"});
  EXPECT_TRUE(log.containing("SQL error").empty());
}

} // namespace
} // namespace pm::search::testing
