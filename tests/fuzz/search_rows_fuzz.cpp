// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of what the search index reads back from search.sqlite. An input that begins with
// SQLite's file header is the database file itself, opened read-only as the inspector and pmtool
// open it; any other input is rows (tests/fuzz/fuzz_sqlite_rows.h) put into the tables of an
// index just made, so that the readers meet any type in any column (a feature print of any
// length included). Every read answers without failing: the indexer's candidates and counts, the
// inspector's row and tags, Find Similar, the distinct values of the search field and queries of
// each kind; a row read by path is the row of that path, and no photo is similar to itself.
#include "search/query_parser.h"
#include "search/search_index.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/fuzz/fuzz_sqlite_rows.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxInputBytes = 256u << 10;
constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);
constexpr const char* kQueries[] = {"sunset",
                                    "IMG_0042",
                                    "canon 2023 rated 3 red",
                                    "portraits with people",
                                    "iso 100-800 f/2.8 50mm",
                                    "raw photos with text",
                                    "beach*\"'%_"};

using fuzz_support::require;

std::vector<std::string> pathsOf(sqlite3* db) {
  std::vector<std::string> paths;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT path FROM images ORDER BY id LIMIT 16", -1, &statement, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      if (text)
        paths.emplace_back(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(statement, 0)));
    }
  }
  sqlite3_finalize(statement);
  return paths;
}

void readEverything(pm::search::SearchIndex& index) {
  namespace s = pm::search;
  (void)index.readSidecarTimes();
  (void)index.readSidecarTimes(std::string("/photos"));
  (void)index.metaValue("vocabulary");
  (void)index.metadataCandidates(s::kStageMetadata, {"/photos"}, 50);
  (void)index.visionCandidates(s::kStageVision, {"/photos"}, 50, 0);
  (void)index.counts(s::kStageVision, std::nullopt);
  (void)index.counts(s::kStageVision, std::string("/photos"));
  for (const char* column : {"camera_model", "camera_make", "lens", "kind", "label", "ext"})
    (void)index.distinctValues(column);
  for (const std::string& path : index.isOpen() ? pathsOf(index.connection()) : std::vector<std::string>()) {
    if (const std::optional<s::SearchImageRow> row = index.imageRow(path)) {
      require(row->path == path);
      (void)index.tagsOf(row->id);
    }
    for (const s::SearchSimilarHit& hit : index.similarTo(path, 20)) require(hit.path != path);
    std::vector<std::string> similar;
    if (index.similarPaths(path, similar) == 0) require(!similar.empty() && similar.front() == path);
  }
  s::SearchQueryEnvironment environment;
  environment.now = [] { return 1707901200.0; };
  for (const char* text : kQueries) {
    const s::SearchQuery query = s::parseQuery(text, environment);
    (void)index.query(query, 100, std::nullopt);
    (void)index.query(query, 100, std::string("/photos"));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace s = pm::search;
  if (input.starts_with(kSqliteHeader)) {
    const std::string& folder = fuzz_scratch::folder("search_rows_fuzz");
    fuzz_scratch::empty(folder);
    const std::string path = folder + "/search.sqlite";
    if (!fuzz_scratch::writeFile(path, input)) return 0;
    s::SearchIndex::Config config;
    config.databasePath = path;
    config.readOnly = true;
    s::SearchIndex index(std::move(config));
    readEverything(index);
    return 0;
  }
  s::SearchIndex::Config config;
  config.databasePath = ":memory:";
  s::SearchIndex index(std::move(config));
  if (!index.isOpen()) return 0;
  fuzz_sqlite_rows::insertRows(index.connection(), input);
  readEverything(index);
  return 0;
}
