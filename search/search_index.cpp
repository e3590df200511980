// SPDX-License-Identifier: GPL-3.0-or-later
// The search index's file: opening, the schema version, creating and dropping the schema, the
// statement runner, the log and the subtree range.
#include "search/search_index.h"

#include "model/work_queues.h"
#include "search/search_sql.h"

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace pm::search {

namespace search_index_detail {

// The schema this build writes and reads; a file of any other version is rebuilt.
constexpr int64_t kSchemaVersion = 2;

// Pages of the write-ahead log between automatic checkpoints.
constexpr int64_t kCheckpointPages = 4000;

std::atomic<SearchIndexFaultHook> faultHook{nullptr};

int injectedFault(SearchIndexStep step) {
  const SearchIndexFaultHook hook = faultHook.load();
  return hook ? hook(step) : 0;
}

constexpr const char* kCreateImages = "CREATE TABLE IF NOT EXISTS images ("
                                      "id INTEGER PRIMARY KEY, "
                                      "path TEXT NOT NULL UNIQUE, "
                                      "root_path TEXT NOT NULL DEFAULT '', "
                                      "mount_point TEXT NOT NULL DEFAULT '', "
                                      "available INTEGER NOT NULL DEFAULT 1, "
                                      "name TEXT NOT NULL DEFAULT '', "
                                      "stem TEXT NOT NULL DEFAULT '', "
                                      "ext TEXT NOT NULL DEFAULT '', "
                                      "kind TEXT NOT NULL DEFAULT '', "
                                      "file_mtime REAL NOT NULL DEFAULT 0, "
                                      "file_size INTEGER NOT NULL DEFAULT 0, "
                                      "sidecar_mtime REAL NOT NULL DEFAULT 0, "
                                      "capture_date REAL, "
                                      "year INTEGER, "
                                      "month INTEGER, "
                                      "hour INTEGER, "
                                      "camera_make TEXT, "
                                      "camera_model TEXT, "
                                      "lens TEXT, "
                                      "iso INTEGER, "
                                      "aperture REAL, "
                                      "shutter TEXT, "
                                      "focal_mm REAL, "
                                      "width INTEGER NOT NULL DEFAULT 0, "
                                      "height INTEGER NOT NULL DEFAULT 0, "
                                      "orientation INTEGER NOT NULL DEFAULT 1, "
                                      "rating INTEGER NOT NULL DEFAULT 0, "
                                      "label TEXT, "
                                      "keywords_text TEXT NOT NULL DEFAULT '', "
                                      "vision_text TEXT NOT NULL DEFAULT '', "
                                      "ocr_text TEXT NOT NULL DEFAULT '', "
                                      "feature_print BLOB, "
                                      "face_count INTEGER NOT NULL DEFAULT 0, "
                                      "vision_version INTEGER NOT NULL DEFAULT 0, "
                                      "vision_at REAL NOT NULL DEFAULT 0, "
                                      "vision_error TEXT, "
                                      "vision_device TEXT NOT NULL DEFAULT '', "
                                      "stages INTEGER NOT NULL DEFAULT 0, "
                                      "indexed_at REAL NOT NULL DEFAULT 0, "
                                      "error TEXT)";

// The plain part of the schema after images, in its order.
constexpr const char* kCreatePlain[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tags (image_id INTEGER NOT NULL, label TEXT NOT NULL, "
    "confidence REAL NOT NULL DEFAULT 0, source TEXT NOT NULL DEFAULT 'vision', "
    "exported_at REAL NOT NULL DEFAULT 0, PRIMARY KEY (image_id, label, source)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS tags_label ON tags(label)",
    "CREATE TRIGGER IF NOT EXISTS images_ad_tags AFTER DELETE ON images BEGIN "
    "DELETE FROM tags WHERE image_id = old.id; END",
    "CREATE TABLE IF NOT EXISTS tag_names (lang TEXT NOT NULL, label TEXT NOT NULL, text TEXT NOT NULL, "
    "PRIMARY KEY (lang, label)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS images_stage ON images(available, stages)",
    "CREATE INDEX IF NOT EXISTS images_mount ON images(mount_point)",
    "CREATE INDEX IF NOT EXISTS images_capture ON images(capture_date)",
    "CREATE INDEX IF NOT EXISTS images_rating ON images(rating)",
    "CREATE INDEX IF NOT EXISTS images_label ON images(label)",
    "CREATE INDEX IF NOT EXISTS images_root ON images(root_path)",
    "CREATE INDEX IF NOT EXISTS images_vision ON images(available, vision_version, vision_at)",
};

constexpr const char* kCreateFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(name, keywords_text, camera_model, lens, vision_text, "
    "ocr_text, content='images', content_rowid='id', tokenize='unicode61 remove_diacritics 2')";
constexpr const char* kCreateFtsStem =
    "CREATE VIRTUAL TABLE IF NOT EXISTS fts_stem USING fts5(stem, content='images', content_rowid='id', "
    "tokenize='trigram')";

constexpr const char* kCreateInsertTrigger =
    "CREATE TRIGGER IF NOT EXISTS images_ai AFTER INSERT ON images BEGIN "
    "INSERT INTO fts(rowid, name, keywords_text, camera_model, lens, vision_text, ocr_text) "
    "VALUES (new.id, new.name, new.keywords_text, new.camera_model, new.lens, new.vision_text, "
    "new.ocr_text); "
    "INSERT INTO fts_stem(rowid, stem) VALUES (new.id, new.stem); END";
constexpr const char* kCreateDeleteTrigger =
    "CREATE TRIGGER IF NOT EXISTS images_ad AFTER DELETE ON images BEGIN "
    "INSERT INTO fts(fts, rowid, name, keywords_text, camera_model, lens, vision_text, ocr_text) "
    "VALUES ('delete', old.id, old.name, old.keywords_text, old.camera_model, old.lens, old.vision_text, "
    "old.ocr_text); "
    "INSERT INTO fts_stem(fts_stem, rowid, stem) VALUES ('delete', old.id, old.stem); END";
// An update rewrites a full-text table's entry only when a text it indexes changed, so a write of
// metadata leaves the stem's trigrams alone and a write of the same texts costs nothing there.
#define PM_FTS_TEXT_CHANGED                                                                                  \
  "old.name IS NOT new.name OR old.keywords_text IS NOT new.keywords_text OR "                               \
  "old.camera_model IS NOT new.camera_model OR old.lens IS NOT new.lens OR "                                 \
  "old.vision_text IS NOT new.vision_text OR old.ocr_text IS NOT new.ocr_text"
constexpr const char* kCreateUpdateTrigger =
    "CREATE TRIGGER images_au AFTER UPDATE OF name, keywords_text, camera_model, lens, vision_text, "
    "ocr_text, stem "
    "ON images BEGIN "
    "INSERT INTO fts(fts, rowid, name, keywords_text, camera_model, lens, vision_text, ocr_text) "
    "SELECT 'delete', old.id, old.name, old.keywords_text, old.camera_model, old.lens, old.vision_text, "
    "old.ocr_text WHERE " PM_FTS_TEXT_CHANGED "; "
    "INSERT INTO fts(rowid, name, keywords_text, camera_model, lens, vision_text, ocr_text) "
    "SELECT new.id, new.name, new.keywords_text, new.camera_model, new.lens, new.vision_text, new.ocr_text "
    "WHERE " PM_FTS_TEXT_CHANGED "; "
    "INSERT INTO fts_stem(fts_stem, rowid, stem) SELECT 'delete', old.id, old.stem WHERE old.stem IS NOT "
    "new.stem; "
    "INSERT INTO fts_stem(rowid, stem) SELECT new.id, new.stem WHERE old.stem IS NOT new.stem; END";
#undef PM_FTS_TEXT_CHANGED

constexpr const char* kDropSchema[] = {
    "DROP TABLE IF EXISTS fts",         "DROP TABLE IF EXISTS fts_stem",
    "DROP TRIGGER IF EXISTS images_ai", "DROP TRIGGER IF EXISTS images_ad",
    "DROP TRIGGER IF EXISTS images_au", "DROP TRIGGER IF EXISTS images_ad_tags",
    "DROP TABLE IF EXISTS tags",        "DROP TABLE IF EXISTS tag_names",
    "DROP TABLE IF EXISTS images",      "DROP TABLE IF EXISTS meta",
};

bool schemaObjectExists(sqlite3* db, const char* type, const char* name) {
  sql::Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?");
  s.staticText(1, type);
  s.staticText(2, name);
  return s.step() == SQLITE_ROW;
}

} // namespace search_index_detail

namespace d = search_index_detail;

double sql::nowSeconds() {
  return std::floor(pm::model::clock().wallSeconds());
}

std::pair<std::string, std::string> subtreeRange(std::string_view folder) {
  std::string base(folder);
  if (!base.empty() && base.back() == '/') base.pop_back();
  return {base + "/", base + "0"};
}

void setSearchIndexFaultHook(SearchIndexFaultHook hook) {
  d::faultHook.store(hook);
}

SearchIndex::SearchIndex(Config config)
    : databasePath_(std::move(config.databasePath)), mountPointOf_(std::move(config.mountPointOf)),
      log_(std::move(config.log)), readOnly_(config.readOnly) {
  open();
}

SearchIndex::~SearchIndex() {
  closeConnection();
}

// Every statement goes first: a connection with a statement left open does not close.
void SearchIndex::closeConnection() {
  for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

sqlite3_stmt* SearchIndex::cachedStatement(const std::string& sql) {
  if (!db_) return nullptr;
  if (const auto found = statements_.find(sql); found != statements_.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
    log(std::string("SearchIndex: SQL error ") + sqlite3_errmsg(db_));
    sqlite3_finalize(statement);
    return nullptr;
  }
  statements_.emplace(sql, statement);
  return statement;
}

std::string SearchIndex::lastSearchMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastSearchMode_;
}

void SearchIndex::log(const std::string& line) const {
  if (log_) log_(line);
}

bool SearchIndex::exec(const std::string& sql) {
  if (!db_) return false;
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  log(std::string("SearchIndex: SQL error ") + (message ? message : "?"));
  sqlite3_free(message);
  return false;
}

std::string SearchIndex::mountPointFor(const std::string& path) const {
  return mountPointOf_ ? mountPointOf_(path) : std::string();
}

void SearchIndex::failOpen(const std::string& message) {
  lastOpenError_ = message;
  closeConnection();
  log("SearchIndex: cannot open " + databasePath_ + " (" + lastOpenError_ + ")");
}

// False when the version could not be read (the store is then closed); haveRow tells whether
// the pragma gave a row.
bool SearchIndex::readSchemaVersion(int64_t& version, bool& haveRow) {
  haveRow = false;
  std::string failure;
  if (const int fault = d::injectedFault(SearchIndexStep::VersionPrepare)) {
    failure = sqlite3_errstr(fault);
  } else {
    // The statement is gone before a failure closes the connection (an open statement would
    // keep it from closing).
    sql::Statement s(db_, "PRAGMA user_version");
    const int stepFault = s ? d::injectedFault(SearchIndexStep::VersionStep) : 0;
    const int rc = !s ? SQLITE_ERROR : stepFault ? stepFault : s.step();
    if (!s)
      failure = sqlite3_errmsg(db_);
    else if (rc == SQLITE_ROW) {
      haveRow = true;
      version = s.columnInteger(0);
    } else if (rc != SQLITE_DONE) {
      failure = stepFault ? sqlite3_errstr(stepFault) : sqlite3_errmsg(db_);
    }
  }
  if (failure.empty()) return true;
  // A busy or unreadable file is not an old index: it is left as it is, and the store closed.
  failOpen(failure);
  return false;
}

void SearchIndex::open() {
  if (!readOnly_) {
    std::error_code ignored; // a folder that cannot be made shows in the open below
    const std::filesystem::path parent = std::filesystem::path(databasePath_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  }
  const int flags =
      (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_FULLMUTEX;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(databasePath_.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    lastOpenError_ = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    log("SearchIndex: cannot open " + databasePath_ + " (" + lastOpenError_ + ")");
    return;
  }
  db_ = db;
  if (!readOnly_) {
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // The indexer commits every 50 rows and each commit appends the pages it touched to the log
    // again; a checkpoint every 4000 pages (16 MB, SQLite's default is 1000) copies each page
    // back and syncs once per many batches rather than every few. The log is cut back to that
    // size after a checkpoint.
    exec("PRAGMA wal_autocheckpoint=" + std::to_string(d::kCheckpointPages));
    exec("PRAGMA journal_size_limit=" + std::to_string(d::kCheckpointPages * 4096));
  }
  exec("PRAGMA temp_store=MEMORY");
  // A 32 MB page cache (SQLite's default is 2 MB): the indexer's batches update rows, their
  // indexes and both full-text tables across the whole file, which a small cache reads again
  // from the system for every batch.
  exec("PRAGMA cache_size=-32768");
  int64_t version = 0;
  bool haveRow = false;
  if (!readSchemaVersion(version, haveRow)) return;
  if (readOnly_) {
    if (!haveRow || version != d::kSchemaVersion) {
      failOpen("not a search index of this version");
      return;
    }
    ftsAvailable_ =
        d::schemaObjectExists(db_, "table", "fts") && d::schemaObjectExists(db_, "table", "fts_stem");
    return;
  }
  if (!haveRow || version != d::kSchemaVersion) {
    dropSchema();
    exec("PRAGMA user_version=" + std::to_string(d::kSchemaVersion));
  }
  createSchema();
}

void SearchIndex::createSchema() {
  exec(d::kCreateImages);
  for (const char* statement : d::kCreatePlain) exec(statement);
  const auto createFts = [this](SearchIndexStep step, const char* statement) {
    if (const int fault = d::injectedFault(step)) {
      log(std::string("SearchIndex: SQL error ") + sqlite3_errstr(fault));
      return false;
    }
    return exec(statement);
  };
  const bool fts = createFts(SearchIndexStep::CreateFts, d::kCreateFts);
  const bool stem = createFts(SearchIndexStep::CreateFtsStem, d::kCreateFtsStem);
  ftsAvailable_ = fts && stem;
  // Without the insert trigger the full-text tables were not kept (a new file, or a run without
  // FTS5): they are rebuilt from the rows once the triggers exist again.
  const bool wasMaintained = d::schemaObjectExists(db_, "trigger", "images_ai");
  if (!ftsAvailable_) {
    log("SearchIndex: FTS5 is not available, the search falls back to LIKE");
    // Triggers left by an earlier run would make every write to images fail.
    exec("DROP TRIGGER IF EXISTS images_ai");
    exec("DROP TRIGGER IF EXISTS images_ad");
    exec("DROP TRIGGER IF EXISTS images_au");
    return;
  }
  exec(d::kCreateInsertTrigger);
  exec(d::kCreateDeleteTrigger);
  exec("DROP TRIGGER IF EXISTS images_au");
  exec(d::kCreateUpdateTrigger);
  if (!wasMaintained) {
    exec("INSERT INTO fts(fts) VALUES('rebuild')");
    exec("INSERT INTO fts_stem(fts_stem) VALUES('rebuild')");
  }
}

void SearchIndex::dropSchema() {
  for (const char* statement : d::kDropSchema) exec(statement);
}

} // namespace pm::search
