// SPDX-License-Identifier: GPL-3.0-or-later
// The search index over 100,000 generated photos: the search field's queries (parse, statement,
// rows, log line) against the same FTS5 SELECT run raw through SQLite on the same file, and
// 10,000 photos written as the indexer writes them (insertDiscovered, then writeMetadata, 50 rows
// a batch) against one bulk INSERT of the same rows (one transaction, one prepared INSERT run once a
// row); for scale, the same rows as a single INSERT ... SELECT. After the benchmarks a table prints
// the 95th percentiles and the rates with their ratios, each beside its goal.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "search/query_parser.h"
#include "search/search_index.h"
#include "search/search_vocabulary.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kIndexRows = 100000;
constexpr int kWrittenRows = 10000;
constexpr int kBatch = 50; // the indexer's metadata batch
constexpr int kQueryRounds = 30;
constexpr int kWriteRuns = 5;
constexpr double kQueryGoal = 1.2; // p95 of searchText over p95 of the raw SELECT, at most
constexpr double kWriteGoal = 0.8; // batched rows a second over bulk rows a second, at least

// The statement the query builder runs for words without other criteria and without a folder.
constexpr const char* kRawFts =
    "SELECT images.id, images.path, images.file_mtime, images.capture_date, bm25(fts, 10.0, 8.0, 2.0, 2.0, "
    "6.0, "
    "4.0) AS score FROM fts JOIN images ON images.id = fts.rowid WHERE fts MATCH ? AND images.available = 1 "
    "ORDER BY score ASC, COALESCE(images.capture_date, images.file_mtime) DESC LIMIT ?";

// Words the parser leaves as free words (no camera name, time of day or other rule takes them),
// so the search field runs exactly the raw statement's SELECT.
const char* const kQueries[] = {"beach", "sunset mountain",     "harbour", "img_01234",
                                "lake",  "family dog",          "castle",  "forest river",
                                "snow",  "street market garden"};

const char* const kWords[] = {"beach",  "sunset", "mountain", "lake",   "family",   "dog",    "forest",
                              "river",  "snow",   "street",   "market", "bridge",   "castle", "harbour",
                              "garden", "city",   "rain",     "night",  "portrait", "wedding"};
const char* const kCameras[] = {"Canon EOS R5", "X-T5", "Nikon Z 8", "ILCE-7RM5", "Fujifilm GFX100S"};
const char* const kMakes[] = {"Canon", "FUJIFILM", "NIKON CORPORATION", "SONY", "FUJIFILM"};
const char* const kLenses[] = {"RF 24-70mm F2.8", "XF 56mm F1.2", "NIKKOR Z 50mm f/1.8", "FE 35mm F1.4"};

std::string folder() {
  static const std::string made = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::string f = std::string(tmp && *tmp ? tmp : "/tmp") + "/pm-search-bench";
    std::filesystem::remove_all(f);
    std::filesystem::create_directories(f);
    return f;
  }();
  return made;
}

void removeFolder() {
  std::filesystem::remove_all(folder());
}

std::string pathOf(int n) {
  char name[96];
  std::snprintf(name, sizeof name, "/bench/lib/%04d/%02d-%02d/IMG_%05d.JPG", 2010 + n % 14, 1 + n % 12,
                1 + n % 28, n);
  return name;
}

pm::search::SearchFileStub stubOf(int n) {
  return {pathOf(n), "/bench/lib", 1.6e9 + n, 4000000 + n};
}

pm::search::SearchMetaRecord metaOf(int n) {
  pm::search::SearchMetaRecord m;
  m.captureDate = 1.3e9 + n * 3000.0;
  m.cameraModel = kCameras[n % 5];
  m.cameraMake = kMakes[n % 5];
  m.lens = kLenses[n % 4];
  m.iso = 100 << (n % 6);
  m.aperture = 1.4 + (n % 8);
  m.shutter = "1/250";
  m.focalLength = 24 + n % 100;
  m.width = 6000;
  m.height = 4000;
  m.orientation = 1;
  m.rating = n % 6;
  if (n % 7 == 0) m.label = "Red";
  m.keywords = {kWords[n % 20], kWords[(n / 20) % 20], kWords[(n / 400) % 20]};
  m.fileMtime = 1.6e9 + n;
  m.fileSize = 4000000 + n;
  return m;
}

pm::search::SearchIndex::Config configFor(const std::string& path) {
  pm::search::SearchIndex::Config config;
  config.databasePath = path;
  return config;
}

void removeDatabase(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

// The 100,000-photo index, made once.
const std::string& indexPath() {
  static const std::string path = [] {
    const std::string p = folder() + "/search.sqlite";
    pm::search::SearchIndex index(configFor(p));
    for (int start = 0; start < kIndexRows; start += 5000) {
      std::vector<pm::search::SearchFileStub> stubs;
      std::vector<std::pair<std::string, pm::search::SearchMetaRecord>> metas;
      for (int n = start; n < start + 5000; ++n) {
        stubs.push_back(stubOf(n));
        metas.push_back({pathOf(n), metaOf(n)});
      }
      index.insertDiscovered(stubs);
      index.writeMetadata(metas);
    }
    return p;
  }();
  return path;
}

void prepare() {
  indexPath();
}

// Our side: the search field's whole query.
struct OurQueries {
  pm::search::SearchIndex index{configFor(indexPath())};
  pm::search::SearchQueryEnvironment environment;
  OurQueries() {
    pm::search::service::state().index = &index;
    environment.knownEquipment = [] { return pm::search::cameraLensVocabulary(); };
    environment.now = [] { return 1.7e9; };
  }
  ~OurQueries() { pm::search::service::state().index = nullptr; }
  size_t run(const char* text) {
    const std::optional<pm::search::SearchResult> result = pm::search::searchText(index, text, environment);
    return result ? result->rows.size() : 0;
  }
};

// The other side: the same statement through SQLite's own interface on a second connection.
struct RawQueries {
  sqlite3* db = nullptr;
  RawQueries() { sqlite3_open_v2(indexPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr); }
  ~RawQueries() { sqlite3_close(db); }
  size_t run(const std::string& match) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, kRawFts, -1, &s, nullptr);
    sqlite3_bind_text(s, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, pm::search::kQueryRowLimit);
    size_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
      benchmark::DoNotOptimize(sqlite3_column_double(s, 2));
      benchmark::DoNotOptimize(sqlite3_column_double(s, 3));
      ++rows;
    }
    sqlite3_finalize(s);
    return rows;
  }
};

std::string matchOf(const char* text) {
  return pm::search::parseQuery(text, {}).matchExpression().value_or("");
}

// The process's CPU time, milliseconds.
double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Writes kWrittenRows photos into a new file as the indexer does; milliseconds.
double batchedWrite() {
  const std::string path = folder() + "/batched.sqlite";
  removeDatabase(path);
  pm::search::SearchIndex index(configFor(path));
  const auto start = std::chrono::steady_clock::now();
  for (int first = 0; first < kWrittenRows; first += kBatch) {
    std::vector<pm::search::SearchFileStub> stubs;
    std::vector<std::pair<std::string, pm::search::SearchMetaRecord>> metas;
    for (int n = first; n < first + kBatch; ++n) {
      stubs.push_back(stubOf(n));
      metas.push_back({pathOf(n), metaOf(n)});
    }
    index.insertDiscovered(stubs);
    index.writeMetadata(metas);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The columns the bulk writes fill (stages is written as 1 after them).
constexpr const char* kBulkColumns =
    "path, root_path, name, stem, ext, kind, file_mtime, file_size, capture_date, camera_make, camera_model, "
    "lens, iso, aperture, shutter, focal_mm, width, height, orientation, rating, label, keywords_text";

// Binds one row in kBulkColumns' order.
void bindBulkRow(sqlite3_stmt* s, const pm::search::SearchFileStub& stub,
                 const pm::search::SearchMetaRecord& m) {
  const std::string name = stub.path.substr(stub.path.rfind('/') + 1);
  const std::string keywords =
      std::string(m.keywords[0]) + " \xC2\xB7 " + m.keywords[1] + " \xC2\xB7 " + m.keywords[2];
  sqlite3_bind_text(s, 1, stub.path.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, stub.folder.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 3, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 4, name.substr(0, name.rfind('.')).c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 5, "jpg", -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 6, "jpeg", -1, SQLITE_STATIC);
  sqlite3_bind_double(s, 7, stub.modificationTime);
  sqlite3_bind_int64(s, 8, stub.size);
  sqlite3_bind_double(s, 9, *m.captureDate);
  sqlite3_bind_text(s, 10, m.cameraMake->c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 11, m.cameraModel->c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 12, m.lens->c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(s, 13, *m.iso);
  sqlite3_bind_double(s, 14, *m.aperture);
  sqlite3_bind_text(s, 15, m.shutter->c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_double(s, 16, *m.focalLength);
  sqlite3_bind_int64(s, 17, m.width);
  sqlite3_bind_int64(s, 18, m.height);
  sqlite3_bind_int64(s, 19, m.orientation);
  sqlite3_bind_int64(s, 20, *m.rating);
  if (m.label)
    sqlite3_bind_text(s, 21, m.label->c_str(), -1, SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(s, 21);
  sqlite3_bind_text(s, 22, keywords.c_str(), -1, SQLITE_TRANSIENT);
}

// How the bulk reference writes its rows.
enum class Bulk {
  rowByRow,     // one prepared INSERT run once a row, all in one transaction
  oneStatement, // the rows staged in a temporary table, then one INSERT ... SELECT of them all
};

// The same rows in one transaction on the same schema (its full-text triggers included);
// milliseconds.
double bulkWrite(Bulk form) {
  const std::string path = folder() + "/bulk.sqlite";
  removeDatabase(path);
  { pm::search::SearchIndex schema(configFor(path)); }
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // The store's own settings, so the reference writes as cheaply as the store may.
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA "
               "cache_size=-32768; PRAGMA wal_autocheckpoint=4000",
               nullptr, nullptr, nullptr);
  std::vector<std::pair<pm::search::SearchFileStub, pm::search::SearchMetaRecord>> rows;
  for (int n = 0; n < kWrittenRows; ++n) rows.push_back({stubOf(n), metaOf(n)});
  const auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  const std::string columns = kBulkColumns;
  if (form == Bulk::oneStatement)
    sqlite3_exec(db, ("CREATE TEMP TABLE staged AS SELECT " + columns + " FROM images WHERE 0").c_str(),
                 nullptr, nullptr, nullptr);
  const std::string insert = form == Bulk::rowByRow ? "INSERT INTO images (" + columns + ", stages) VALUES "
                                                    : std::string("INSERT INTO temp.staged VALUES ");
  const std::string marks = "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?";
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, (insert + marks + (form == Bulk::rowByRow ? ",1)" : ")")).c_str(), -1, &s, nullptr);
  for (const auto& [stub, m] : rows) {
    bindBulkRow(s, stub, m);
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  if (form == Bulk::oneStatement)
    sqlite3_exec(db, ("INSERT INTO images (" + columns + ", stages) SELECT *, 1 FROM temp.staged").c_str(),
                 nullptr, nullptr, nullptr);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close(db);
  return ms;
}

void BM_SearchText(benchmark::State& state) {
  OurQueries ours;
  size_t rows = 0;
  for (auto _ : state)
    for (const char* q : kQueries) rows += ours.run(q);
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kQueries)));
}

void BM_RawFtsSelect(benchmark::State& state) {
  RawQueries raw;
  std::vector<std::string> matches;
  for (const char* q : kQueries) matches.push_back(matchOf(q));
  size_t rows = 0;
  for (auto _ : state)
    for (const std::string& m : matches) rows += raw.run(m);
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kQueries)));
}

void BM_BatchedWrites(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(batchedWrite());
  state.SetItemsProcessed(state.iterations() * kWrittenRows);
}

void BM_BulkInsert(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bulkWrite(Bulk::rowByRow));
  state.SetItemsProcessed(state.iterations() * kWrittenRows);
}

BENCHMARK(BM_SearchText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawFtsSelect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchedWrites)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

double percentile95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(0.95 * static_cast<double>(v.size())))];
}

void printTable() {
  OurQueries ours;
  RawQueries raw;
  std::vector<std::string> matches;
  for (const char* q : kQueries) matches.push_back(matchOf(q));
  // One untimed round: the vocabulary's first reading and the page cache.
  std::vector<size_t> counts;
  std::vector<std::string> modes;
  for (size_t i = 0; i < std::size(kQueries); ++i) {
    counts.push_back(ours.run(kQueries[i]));
    modes.push_back(ours.index.lastSearchMode());
    raw.run(matches[i]);
  }
  std::vector<double> oursMs, rawMs;
  for (int round = 0; round < kQueryRounds; ++round)
    for (size_t i = 0; i < std::size(kQueries); ++i) {
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(ours.run(kQueries[i]));
      oursMs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(raw.run(matches[i]));
      rawMs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  std::printf("\n%d photos, %zu queries x %d rounds, 95th percentile\n", kIndexRows, std::size(kQueries),
              kQueryRounds);
  for (size_t i = 0; i < std::size(kQueries); ++i)
    std::printf("  %-22s %5zu rows (%s)\n", kQueries[i], counts[i], modes[i].c_str());
  const double p95Ours = percentile95(oursMs), p95Raw = percentile95(rawMs);
  std::printf("%-34s %9s %9s %9s\n", "query", "ms", "ratio", "goal");
  std::printf("%-34s %9.3f %9.2f\n", "raw FTS5 SELECT (sqlite3)", p95Raw, 1.0);
  std::printf("%-34s %9.3f %9.2f %8s%.1f\n", "searchText", p95Ours, p95Ours / p95Raw, "<= ", kQueryGoal);
  pm::bench::goalAtMost("searchText p95 / raw FTS5 SELECT p95", p95Ours / p95Raw, kQueryGoal);

  // The three writes take turns, so a change in the machine's load reaches each alike; process
  // CPU time beside the wall time shows what waiting on the disk added.
  const auto run = [](int form) {
    if (form == 0)
      bulkWrite(Bulk::rowByRow);
    else if (form == 1)
      batchedWrite();
    else
      bulkWrite(Bulk::oneStatement);
  };
  std::vector<double> wall[3], cpu[3];
  for (int round = 0; round < kWriteRuns; ++round)
    for (int form = 0; form < 3; ++form) {
      const double cpuStart = processCpuMs();
      const auto start = std::chrono::steady_clock::now();
      run(form);
      wall[form].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      cpu[form].push_back(processCpuMs() - cpuStart);
    }
  double wallMs[3], cpuMs[3];
  for (int form = 0; form < 3; ++form) {
    wallMs[form] = pm::bench::median(wall[form]);
    cpuMs[form] = pm::bench::median(cpu[form]);
  }
  std::printf("\n%d photos written, median of %d runs\n", kWrittenRows, kWriteRuns);
  std::printf("%-34s %9s %9s %9s %9s %9s %9s\n", "write", "ms", "rows/s", "ratio", "goal", "cpu ms",
              "cpu ratio");
  const char* const names[] = {"one bulk INSERT", "insertDiscovered + writeMetadata",
                               "one INSERT ... SELECT (for scale)"};
  for (int form = 0; form < 3; ++form) {
    char goal[16] = "";
    if (form == 1) std::snprintf(goal, sizeof goal, ">= %.1f", kWriteGoal);
    // Each ratio is the reference's time over the batched one: above 1 the batched write is faster.
    const int over = form == 1 ? 0 : form;
    const int under = form == 0 ? 0 : 1;
    std::printf("%-34s %9.1f %9.0f %9.2f %9s %9.1f %9.2f\n", names[form], wallMs[form],
                kWrittenRows / wallMs[form] * 1000, wallMs[over] / wallMs[under], goal, cpuMs[form],
                cpuMs[over] / cpuMs[under]);
    if (form == 1) pm::bench::goalAtLeast("batched index writes / one bulk INSERT, rows a second", wallMs[0] / wallMs[1], kWriteGoal);
  }
  // The single INSERT ... SELECT is what the full-text tables cost at the least: FTS5 writes a
  // segment at each statement's savepoint and at each commit, and batches of 50 in two
  // transactions each cannot come near it.
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable, removeFolder);
}
