// SPDX-License-Identifier: GPL-3.0-or-later
// The space-map store: opening, reads, the all-or-nothing writes with ancestor propagation,
// subtree removal and the freshness test.
#include "browser/controllers/space_map_index.h"

#include "cache/file_status_cache.h"
#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "platform/volume.h"

#include <sqlite3.h>

#include <cmath>
#include <map>

namespace pm::browser::inspector::spacemap {

namespace space_map_detail {

constexpr const char* kCategory = "spacemap";
constexpr const char* kFileName = "spacemap.sqlite";
// Read-write, create, serialised (full mutex).
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
// How long a connection waits for another one's lock before the call fails with a busy error; set
// on the writing and the reading connection alike.
constexpr int kBusyTimeoutMs = 3000;
// Two times closer than this are the same time (file systems keep different precisions).
constexpr double kSameTime = 0.0005;
// A deeper chain of stored ancestors would be a loop, not a folder tree.
constexpr int kMaxAncestors = 512;
// A volume whose folder times do not vouch for the folder's contents.
constexpr int kUntrustedVolume = 2;

// Run in order at each opening. IF NOT EXISTS keeps the rows of earlier sessions. The photos
// default of -1 means not counted, as opposed to 0, which is a folder without photos. The primary
// key of entries starts with parent, so a folder's children are found by key.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS dirs (    path        TEXT PRIMARY KEY,    mtime       REAL    NOT NULL,    "
    "bytes       INTEGER NOT NULL,    files       INTEGER NOT NULL,    dirs        INTEGER NOT NULL,    "
    "complete    INTEGER NOT NULL,    scanned_at  REAL    NOT NULL,    photos      INTEGER NOT NULL DEFAULT "
    "-1,    "
    "photo_bytes INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS entries (    parent TEXT    NOT NULL,    name   TEXT    NOT NULL,    is_dir "
    "INTEGER NOT NULL,    bytes  INTEGER NOT NULL,    mtime  REAL    NOT NULL,    PRIMARY KEY (parent, "
    "name))",
    "PRAGMA user_version=1"};

// SQLite takes its own copy, so the text may go away before the statement is stepped. The length
// is passed, so no terminating zero is searched for.
void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Binds without a copy: the text must outlive every step of the statement until it is bound again.
void bindTextInPlace(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

bool sameTime(double a, double b) {
  return std::fabs(a - b) < kSameTime;
}

// The column numbers follow the SELECT of readDir_, which differs from the column order of the
// table: scanned_at comes last here. Change both together. Setting found tells a stored row from
// the default record that stands for no row.
FolderRecord recordFrom(sqlite3_stmt* stmt) {
  FolderRecord r;
  r.mtime = sqlite3_column_double(stmt, 0);
  r.bytes = sqlite3_column_int64(stmt, 1);
  r.files = static_cast<int32_t>(sqlite3_column_int64(stmt, 2));
  r.dirs = static_cast<int32_t>(sqlite3_column_int64(stmt, 3));
  r.complete = sqlite3_column_int64(stmt, 4) != 0;
  r.photos = static_cast<int32_t>(sqlite3_column_int64(stmt, 5));
  r.photoBytes = sqlite3_column_int64(stmt, 6);
  r.scannedAt = sqlite3_column_double(stmt, 7);
  r.found = true;
  return r;
}

// A folder's children are written this many to a statement: one step stores the run, and the
// statement's set-up is paid once for all of them.
constexpr int kChildrenPerInsert = 16;

// "INSERT ... VALUES (?1,?2,?3,?4,?5),(?1,?6,?7,?8,?9),...": the parent is bound once, as ?1.
std::string childrenInsertSql() {
  // Row 0 uses ?2 to ?5, row 1 ?6 to ?9 and row 15 ?62 to ?65, so the statement has 65 parameters.
  // writeFolder computes the same positions when it binds.
  std::string sql = "INSERT OR REPLACE INTO entries (parent, name, is_dir, bytes, mtime) VALUES ";
  for (int row = 0; row < kChildrenPerInsert; ++row) {
    const int first = 2 + 4 * row;
    sql += (row ? ",(?1" : "(?1");
    for (int k = 0; k < 4; ++k) sql += ",?" + std::to_string(first + k);
    sql += ")";
  }
  return sql;
}

} // namespace space_map_detail

// One write transaction: every step is checked (BEGIN included); after the first failure the
// remaining steps are skipped and the caller rolls back.
class SpaceMapIndex::Writer {
public:
  // Keeps a reference to the hook, not a copy. Writers are made while mutex_ is held, which
  // setFaultHook also takes, so the hook can't change during a write.
  Writer(sqlite3* db, const std::function<int(SpaceMapStep, int)>& hook) : db_(db), hook_(hook) {}

  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }

  // Steps a prepared statement (reset afterwards); a missing statement fails the write.
  bool step(SpaceMapStep kind, sqlite3_stmt* stmt, const char* what) { return stepRows(kind, 1, stmt, what); }

  // Steps a statement that writes `rows` rows; the fault hook is asked once for each of them.
  bool stepRows(SpaceMapStep kind, int rows, sqlite3_stmt* stmt, const char* what) {
    // A statement is not stepped after a failure, so callers may go on calling and check the
    // outcome once at the end. The first failure text is the one kept.
    if (failed()) return false;
    if (!stmt) {
      failure_ = std::string("no statement for ") + what;
      return false;
    }
    int fault = 0;
    // Asking once per row keeps the hook's numbering independent of batching: a folder with 37
    // children counts WriteChild from 1 to 37, whether a child went in a run or alone. The first
    // non-zero answer stops the loop, and the statement is not run.
    for (int row = 0; row < rows && !fault; ++row) fault = injected(kind);
    if (fault) {
      failure_ = std::string(sqlite3_errstr(fault)) + " (" + what + ")";
    } else {
      const int rc = sqlite3_step(stmt);
      if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        failure_ = std::string(sqlite3_errmsg(db_)) + " (" + what + ")";
    }
    // Also done after a failed or injected step, so that the statement can be bound again for the
    // next write. The bindings themselves survive a reset.
    sqlite3_reset(stmt);
    return !failed();
  }

  bool exec(SpaceMapStep kind, const char* sql) {
    if (failed()) return false;
    if (const int fault = injected(kind)) {
      failure_ = std::string(sqlite3_errstr(fault)) + " (" + sql + ")";
      return false;
    }
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      failure_ = std::string(message ? message : sqlite3_errmsg(db_)) + " (" + sql + ")";
      sqlite3_free(message);
      return false;
    }
    return true;
  }

  // For failures found outside step and exec, such as a failed read inside the transaction. An
  // earlier failure is not overwritten.
  void fail(std::string why) {
    if (!failed()) failure_ = std::move(why);
  }

  // Returns the SQLite error code to pretend, or 0 to go on. Ordinals start at 1 and are counted
  // for each kind of step over the whole Writer, so they run on across the folders of one
  // saveFolders call.
  int injected(SpaceMapStep kind) {
    if (!hook_) return 0;
    return hook_(kind, ++ordinals_[kind]);
  }

private:
  sqlite3* db_;
  const std::function<int(SpaceMapStep, int)>& hook_;
  std::map<SpaceMapStep, int> ordinals_;
  std::string failure_;
};

// Made on first use and not deleted, so late users during process exit still find it. Without a
// data folder the path is empty, which makes the constructor use the in-memory index.
SpaceMapIndex& SpaceMapIndex::shared() {
  static SpaceMapIndex* index = [] {
    const std::string root = pm::folders::localDataRoot(); // made with its parents
    return new SpaceMapIndex(root.empty()
                                 ? std::string()
                                 : pm::path::join(pm::path::normalized(root), space_map_detail::kFileName));
  }();
  return *index;
}

// The order matters: the tables must exist before the statements that name them can be prepared,
// the write-ahead log must be on before openReader asks for it, and openReader copies the text of
// the prepared reads. openedAt_ is taken first, so every scan of this session is dated at or after
// it.
SpaceMapIndex::SpaceMapIndex(const std::string& filePath) : filePath_(filePath), openedAt_(pm::time::now()) {
  namespace d = space_map_detail;
  if (!filePath_.empty() && openDatabase(filePath_)) {
    persistent_ = true;
  } else if (openDatabase(":memory:")) {
    pm::log::write(
        d::kCategory,
        "the Space Map index lives in memory for this session: it will not be remembered at the next launch");
  } else {
    pm::log::write(d::kCategory, "no Space Map index at all: every map is weighed again each time");
    // db_ and the statements stay null here. Reads then answer with default records or empty
    // lists, and writes return before doing anything.
    return;
  }
  sqlite3_busy_timeout(db_, d::kBusyTimeoutMs);
  if (persistent_) runSql("PRAGMA journal_mode=WAL");
  runSql("PRAGMA synchronous=NORMAL");
  for (const char* sql : d::kSchema) runSql(sql);
  prepareStatements();
  if (persistent_) openReader();
  pm::log::write(d::kCategory, "index " + (persistent_ ? filePath_ : std::string("(in memory)")));
}

SpaceMapIndex::~SpaceMapIndex() {
  // Statements go before their connection, because sqlite3_close refuses to close one that still
  // has unfinalised statements. Finalising null does nothing, so statements that were not prepared
  // need no check.
  for (sqlite3_stmt* stmt : {readDirOnReader_, readChildrenOnReader_}) sqlite3_finalize(stmt);
  if (reader_) sqlite3_close(reader_);
  for (sqlite3_stmt* stmt : {readDir_, writeDir_, readChildren_, clearChildren_, writeChild_, writeChildren_,
                             updateChild_, removeDir_, removeDirTree_, removeEntriesTree_})
    sqlite3_finalize(stmt);
  if (db_) sqlite3_close(db_);
}

// Sets db_ only once the file has proved readable. After a failure db_ is untouched, and the
// constructor can try the next name.
bool SpaceMapIndex::openDatabase(const std::string& name) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(name.c_str(), &db, space_map_detail::kOpenFlags, nullptr) != SQLITE_OK) {
    pm::log::write(space_map_detail::kCategory,
                   "cannot open " + name + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
    // A failed open can still hand back a connection that has to be closed; closing null is
    // harmless.
    sqlite3_close(db);
    return false;
  }
  // A folder or a foreign file under the name opens lazily and fails at the first read; ask now.
  char* message = nullptr;
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &message) != SQLITE_OK) {
    pm::log::write(space_map_detail::kCategory,
                   "cannot open " + name + ": " + (message ? message : sqlite3_errmsg(db)));
    sqlite3_free(message);
    sqlite3_close(db);
    return false;
  }
  db_ = db;
  return true;
}

// For statements whose failure must not stop the caller: it is logged and not reported back.
// Transaction steps go through Writer instead.
void SpaceMapIndex::runSql(const char* sql) {
  if (!db_) return;
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK)
    pm::log::write(space_map_detail::kCategory,
                   std::string("sqlite: ") + (message ? message : sqlite3_errmsg(db_)) + " (" + sql + ")");
  sqlite3_free(message);
}

void SpaceMapIndex::prepareStatements() {
  const std::string childrenSql = space_map_detail::childrenInsertSql();
  const std::pair<sqlite3_stmt**, const char*> statements[] = {
      {&readDir_, "SELECT mtime, bytes, files, dirs, complete, photos, photo_bytes, scanned_at FROM dirs "
                  "WHERE path = ?"},
      {&writeDir_,
       "INSERT OR REPLACE INTO dirs (path, mtime, bytes, files, dirs, complete, scanned_at, photos, "
       "photo_bytes) VALUES (?,?,?,?,?,?,?,?,?)"},
      {&readChildren_, "SELECT name, is_dir, bytes, mtime FROM entries WHERE parent = ?"},
      {&clearChildren_, "DELETE FROM entries WHERE parent = ?"},
      {&writeChild_,
       "INSERT OR REPLACE INTO entries (parent, name, is_dir, bytes, mtime) VALUES (?,?,?,?,?)"},
      {&writeChildren_, childrenSql.c_str()},
      {&updateChild_, "UPDATE entries SET bytes = ?, mtime = ? WHERE parent = ? AND name = ?"},
      {&removeDir_, "DELETE FROM dirs WHERE path = ?"},
      {&removeDirTree_, "DELETE FROM dirs WHERE path = ?1 OR (path >= ?2 AND path < ?3)"},
      {&removeEntriesTree_, "DELETE FROM entries WHERE parent = ?1 OR (parent >= ?2 AND parent < ?3)"}};
  for (const auto& [slot, sql] : statements) {
    // A statement that can't be prepared is left null and the others still work. Reads through a
    // null slot answer nothing, and a Writer step on one fails the whole write, so no half of it
    // is stored.
    if (sqlite3_prepare_v2(db_, sql, -1, slot, nullptr) != SQLITE_OK) {
      pm::log::write(space_map_detail::kCategory,
                     std::string("sqlite: prepare failed: ") + sqlite3_errmsg(db_));
      sqlite3_finalize(*slot);
      *slot = nullptr;
    }
  }
}

// A second connection to the file for the public reads. Only under the write-ahead log: there
// readers see the last commit while a write transaction runs. Without it reads share the
// writing connection.
void SpaceMapIndex::openReader() {
  namespace d = space_map_detail;
  sqlite3_stmt* mode = nullptr;
  bool wal = false;
  // Asks for the mode in effect, since the earlier request for the write-ahead log may not have
  // been granted and reports no error in that case.
  if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK &&
      sqlite3_step(mode) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(mode, 0);
    wal = text && std::string(reinterpret_cast<const char*>(text)) == "wal";
  }
  sqlite3_finalize(mode);
  if (!wal || !readDir_ || !readChildren_) return;
  sqlite3* reader = nullptr;
  if (sqlite3_open_v2(filePath_.c_str(), &reader, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(reader);
    return;
  }
  sqlite3_busy_timeout(reader, d::kBusyTimeoutMs);
  sqlite3_stmt* readDir = nullptr;
  sqlite3_stmt* readChildren = nullptr;
  // Reusing the writer's SQL text keeps the column order the same on both connections, which
  // recordFrom and readChildren rely on.
  if (sqlite3_prepare_v2(reader, sqlite3_sql(readDir_), -1, &readDir, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(reader, sqlite3_sql(readChildren_), -1, &readChildren, nullptr) != SQLITE_OK) {
    pm::log::write(d::kCategory, std::string("sqlite: prepare failed: ") + sqlite3_errmsg(reader));
    sqlite3_finalize(readDir);
    sqlite3_finalize(readChildren);
    sqlite3_close(reader);
    return;
  }
  // The members are set together and last, so a non-null reader_ means that both of its statements
  // are ready. On every earlier return the reads go through the writing connection.
  reader_ = reader;
  readDirOnReader_ = readDir;
  readChildrenOnReader_ = readChildren;
}

// Three outcomes: a row gives a record with found set, no row gives the default record, and a
// failure gives nullopt. Writers must tell the last two apart, because treating a failed read as
// an unknown folder would skip the ancestors' update. The caller holds the mutex of the connection
// the statement belongs to.
std::optional<FolderRecord> SpaceMapIndex::readRecord(sqlite3* db, sqlite3_stmt* stmt,
                                                      const std::string& path) {
  if (!stmt) return std::nullopt;
  space_map_detail::bindText(stmt, 1, path);
  const int rc = sqlite3_step(stmt);
  std::optional<FolderRecord> out;
  if (rc == SQLITE_ROW) {
    out = space_map_detail::recordFrom(stmt);
  } else if (rc == SQLITE_DONE) {
    out = FolderRecord{};
  } else {
    pm::log::write(space_map_detail::kCategory,
                   std::string("sqlite: ") + sqlite3_errmsg(db) + " (read " + path + ")");
  }
  // Ends the read. A statement left unreset would keep its snapshot open and hold back the log's
  // checkpoints.
  sqlite3_reset(stmt);
  return out;
}

// Needs mutex_. It reads on the writing connection, so inside a transaction it sees the rows
// written so far, which propagateUp depends on.
std::optional<FolderRecord> SpaceMapIndex::readLocked(const std::string& path) {
  return readRecord(db_, readDir_, path);
}

// A failed read and an unknown folder look the same here: both give the default record. With a
// reader only readMutex_ is taken, so a long write under mutex_ does not hold the caller up.
FolderRecord SpaceMapIndex::readFolder(const std::string& path) {
  if (reader_) {
    std::lock_guard lock(readMutex_);
    return readRecord(reader_, readDirOnReader_, path).value_or(FolderRecord{});
  }
  std::lock_guard lock(mutex_);
  return readLocked(path).value_or(FolderRecord{});
}

// The result has one record for each path, in the same order and with duplicates repeated, so
// callers can match them by index.
std::vector<FolderRecord> SpaceMapIndex::readFolders(const std::vector<std::string>& paths) {
  std::vector<FolderRecord> out;
  out.reserve(paths.size());
  if (reader_) {
    // One read transaction: the records come from one commit.
    std::lock_guard lock(readMutex_);
    // If the transaction can't be begun, the records are still read, each on its own, and there is
    // nothing to commit.
    const bool together = sqlite3_exec(reader_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const std::string& path : paths)
      out.push_back(readRecord(reader_, readDirOnReader_, path).value_or(FolderRecord{}));
    if (together) sqlite3_exec(reader_, "COMMIT", nullptr, nullptr, nullptr);
    return out;
  }
  std::lock_guard lock(mutex_);
  for (const std::string& path : paths) out.push_back(readLocked(path).value_or(FolderRecord{}));
  return out;
}

std::vector<ChildEntry> SpaceMapIndex::readChildren(sqlite3_stmt* stmt, const std::string& path) {
  std::vector<ChildEntry> out;
  if (!stmt) return out;
  space_map_detail::bindText(stmt, 1, path);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(stmt, 0);
    if (!name) continue;
    ChildEntry e;
    // The byte count is asked after the text, so it is the length of the UTF-8 form just fetched.
    e.name.assign(reinterpret_cast<const char*>(name), static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    e.isDir = sqlite3_column_int64(stmt, 1) != 0;
    e.bytes = sqlite3_column_int64(stmt, 2);
    e.mtime = sqlite3_column_double(stmt, 3);
    out.push_back(std::move(e));
  }
  sqlite3_reset(stmt);
  return out;
}

std::vector<ChildEntry> SpaceMapIndex::children(const std::string& path) {
  if (reader_) {
    std::lock_guard lock(readMutex_);
    return readChildren(readChildrenOnReader_, path);
  }
  std::lock_guard lock(mutex_);
  return readChildren(readChildren_, path);
}

// Runs inside the caller's transaction and under mutex_. Without a children list the stored
// entries stay as they are; an empty list deletes them all. A false result means that w has
// failed, and the caller has to roll back.
bool SpaceMapIndex::writeFolder(Writer& w, const std::string& path, const FolderRecord& record,
                                const std::optional<std::vector<ChildEntry>>& children) {
  if (w.failed()) return false;
  // A missing statement only skips the binding; the step below then records the failure.
  if (writeDir_) {
    space_map_detail::bindText(writeDir_, 1, path);
    sqlite3_bind_double(writeDir_, 2, record.mtime);
    sqlite3_bind_int64(writeDir_, 3, record.bytes);
    sqlite3_bind_int64(writeDir_, 4, record.files);
    sqlite3_bind_int64(writeDir_, 5, record.dirs);
    sqlite3_bind_int(writeDir_, 6, record.complete ? 1 : 0);
    // A record without a scan time is dated now. One that has a time keeps it, so propagateUp does
    // not make an ancestor look newly scanned.
    sqlite3_bind_double(writeDir_, 7, record.scannedAt > 0 ? record.scannedAt : pm::time::now());
    sqlite3_bind_int64(writeDir_, 8, record.photos);
    sqlite3_bind_int64(writeDir_, 9, record.photoBytes);
  }
  if (!w.step(SpaceMapStep::WriteDir, writeDir_, "writeDir")) {
    pm::log::write(space_map_detail::kCategory, "dirs write failed: " + w.failure());
    return false;
  }
  if (!children) return true;
  // The old entries go first. Replacing alone would leave the rows of children that have since
  // been deleted or renamed.
  if (clearChildren_) space_map_detail::bindText(clearChildren_, 1, path);
  if (!w.step(SpaceMapStep::ClearChildren, clearChildren_, "clearChildren")) return false;
  // The parent stays bound for all the children (a reset keeps the bindings); path and names
  // outlive their steps. Full runs go in one statement each, the rest one by one.
  namespace d = space_map_detail;
  const size_t count = children->size();
  // With 37 children, 37 % 16 is 5, so 32 go in two runs and 5 one by one. If the batch statement
  // is missing, inRuns is 0 and every child goes through writeChild_.
  const size_t inRuns = writeChildren_ ? count - count % d::kChildrenPerInsert : 0;
  if (inRuns > 0) d::bindTextInPlace(writeChildren_, 1, path);
  for (size_t run = 0; run < inRuns; run += d::kChildrenPerInsert) {
    for (int k = 0; k < d::kChildrenPerInsert; ++k) {
      const ChildEntry& child = (*children)[run + size_t(k)];
      // Matches the numbering of childrenInsertSql: for k = 1 the name goes to ?6 and the time to
      // ?9.
      const int at = 2 + 4 * k;
      d::bindTextInPlace(writeChildren_, at, child.name);
      sqlite3_bind_int(writeChildren_, at + 1, child.isDir ? 1 : 0);
      sqlite3_bind_int64(writeChildren_, at + 2, child.bytes);
      sqlite3_bind_double(writeChildren_, at + 3, child.mtime);
    }
    if (!w.stepRows(SpaceMapStep::WriteChild, d::kChildrenPerInsert, writeChildren_, "writeChild"))
      return false;
  }
  if (writeChild_ && inRuns < count) d::bindTextInPlace(writeChild_, 1, path);
  for (size_t i = inRuns; i < count; ++i) {
    const ChildEntry& child = (*children)[i];
    if (writeChild_) {
      d::bindTextInPlace(writeChild_, 2, child.name);
      sqlite3_bind_int(writeChild_, 3, child.isDir ? 1 : 0);
      sqlite3_bind_int64(writeChild_, 4, child.bytes);
      sqlite3_bind_double(writeChild_, 5, child.mtime);
    }
    if (!w.step(SpaceMapStep::WriteChild, writeChild_, "writeChild")) return false;
  }
  return true;
}

// Adds the folder's change to each stored ancestor and refreshes the child's entry in its parent.
// If C in D:/A/B grows from 100 to 130 bytes, B goes from 500 to 530 and B's entry for C becomes
// 130; then A gains 30 and its entry for B becomes 530. Needs the record from before the write,
// since the stored one has already been replaced.
bool SpaceMapIndex::propagateUp(Writer& w, const std::string& path, const FolderRecord& old,
                                const FolderRecord& now) {
  namespace d = space_map_detail;
  const int64_t dBytes = now.bytes - old.bytes;
  const int64_t dFiles = int64_t(now.files) - old.files;
  const int64_t dDirs = int64_t(now.dirs) - old.dirs;
  // A negative count means not counted, and a difference with it would be wrong: going from -1 to
  // 40 would add 41 photos to each ancestor.
  const bool photosCounted = old.photos >= 0 && now.photos >= 0;
  const int64_t dPhotos = photosCounted ? int64_t(now.photos) - old.photos : 0;
  const int64_t dPhotoBytes = photosCounted ? now.photoBytes - old.photoBytes : 0;
  // A changed time alone still starts the walk, because the parent's entry holds the child's time
  // as well.
  if (dBytes == 0 && dFiles == 0 && dDirs == 0 && dPhotos == 0 && dPhotoBytes == 0 &&
      d::sameTime(now.mtime, old.mtime))
    return true;
  std::string cur = path;
  int64_t childBytes = now.bytes;
  double childMtime = now.mtime;
  for (int level = 0; level < d::kMaxAncestors && !w.failed(); ++level) {
    const std::string parent = pm::path::parent(cur);
    // The top of the path: the parent is empty or the folder itself.
    if (parent.empty() || pm::path::samePath(parent, cur)) break;
    if (const int fault = w.injected(SpaceMapStep::ReadAncestor)) {
      w.fail(std::string(sqlite3_errstr(fault)) + " (readDir)");
      return false;
    }
    const std::optional<FolderRecord> stored = readLocked(parent);
    // A failed read fails the whole write. Stopping quietly would commit the folder without its
    // ancestors' new sums.
    if (!stored) {
      w.fail(std::string(sqlite3_errmsg(db_)) + " (readDir)");
      return false;
    }
    // No row means there is no sum to adjust, and the walk ends here.
    if (!stored->found) break;
    FolderRecord rec = *stored;
    rec.bytes += dBytes;
    rec.files = static_cast<int32_t>(rec.files + dFiles);
    rec.dirs = static_cast<int32_t>(rec.dirs + dDirs);
    // An ancestor whose photos were not counted stays uncounted, since a difference added to -1
    // would look like a count.
    if (rec.photos >= 0) {
      rec.photos = static_cast<int32_t>(rec.photos + dPhotos);
      rec.photoBytes += dPhotoBytes;
    }
    // The children are left out so that the ancestor's other entries stay; only the one on the
    // path is updated below.
    if (!writeFolder(w, parent, rec, std::nullopt)) return false;
    if (updateChild_) {
      sqlite3_bind_int64(updateChild_, 1, childBytes);
      sqlite3_bind_double(updateChild_, 2, childMtime);
      d::bindText(updateChild_, 3, parent);
      d::bindText(updateChild_, 4, pm::path::lastComponent(cur));
    }
    if (!w.step(SpaceMapStep::UpdateChild, updateChild_, "updateChild")) return false;
    // One level up, this ancestor is the child. Its entry there takes its new byte total and its
    // own unchanged time.
    childBytes = rec.bytes;
    childMtime = rec.mtime;
    cur = parent;
  }
  return !w.failed();
}

bool SpaceMapIndex::commitOrRollBack(Writer& w, const std::string& what) {
  // After an earlier failure exec does nothing, so COMMIT is only tried for a complete write. A
  // COMMIT that fails is rolled back too, which leaves the connection free for the next BEGIN.
  w.exec(SpaceMapStep::Commit, "COMMIT");
  if (!w.failed()) return true;
  // Nothing of the write may stay: a folder row without all its children would be trusted.
  runSql("ROLLBACK");
  pm::log::write(space_map_detail::kCategory, what + " rolled back: " + w.failure());
  return false;
}

// Writes one folder and, on request, carries the change up to its ancestors in the same
// transaction, so folder and sums change together or not at all.
bool SpaceMapIndex::saveFolder(const std::string& path, const FolderRecord& record,
                               const std::optional<std::vector<ChildEntry>>& children, bool propagate) {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  Writer w(db_, faultHook_);
  // IMMEDIATE takes the write lock at the start, so waiting for another connection happens here
  // and not halfway through. When it fails no transaction is open, so there is nothing to roll
  // back.
  if (!w.exec(SpaceMapStep::Begin, "BEGIN IMMEDIATE")) {
    pm::log::write(space_map_detail::kCategory, "write of " + path + " not begun: " + w.failure());
    return false;
  }
  FolderRecord old;
  // The old record has to be read before writeFolder replaces it. Without propagation old stays a
  // default record, and the test below skips the walk.
  if (propagate) {
    const std::optional<FolderRecord> stored = readLocked(path);
    if (!stored)
      w.fail(std::string(sqlite3_errmsg(db_)) + " (readDir)");
    else
      old = *stored;
  }
  writeFolder(w, path, record, children);
  // Only the difference between two complete weighings is a real change. The sums of an unfinished
  // scan are too small and would shift the ancestors by the missing part.
  if (old.found && old.complete && record.complete) propagateUp(w, path, old, record);
  return commitOrRollBack(w, "write of " + path);
}

// All folders land in one commit or none do. Ancestors are not adjusted, so the records must
// already carry the sums they should have. An empty list counts as success.
bool SpaceMapIndex::saveFolders(const std::vector<FolderWrite>& writes) {
  if (writes.empty()) return true;
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  Writer w(db_, faultHook_);
  // For three writes beginning with D:/A the log says "write of D:/A and 2 more".
  const std::string what = "write of " + writes.front().path +
                           (writes.size() > 1 ? " and " + std::to_string(writes.size() - 1) + " more" : "");
  if (!w.exec(SpaceMapStep::Begin, "BEGIN IMMEDIATE")) {
    pm::log::write(space_map_detail::kCategory, what + " not begun: " + w.failure());
    return false;
  }
  // No check is needed in the loop: once w has failed, writeFolder returns at once for the
  // remaining folders.
  for (const FolderWrite& write : writes) writeFolder(w, write.path, write.record, write.children);
  return commitOrRollBack(w, what);
}

// True only when something was written and committed. False covers an unchanged folder as well as
// a failure, so it can't be taken as an error.
bool SpaceMapIndex::saveFolderIfChanged(const std::string& path, const FolderRecord& record,
                                        const std::optional<std::vector<ChildEntry>>& children) {
  namespace d = space_map_detail;
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  const std::optional<FolderRecord> stored = readLocked(path);
  if (!stored) return false;
  const FolderRecord& old = *stored;
  // The scan time and the children are not compared. A new scan with the same figures therefore
  // leaves the stored date and entries as they were.
  if (old.found && d::sameTime(old.mtime, record.mtime) && old.bytes == record.bytes &&
      old.files == record.files && old.dirs == record.dirs && old.complete == record.complete &&
      old.photos == record.photos && old.photoBytes == record.photoBytes)
    return false;
  Writer w(db_, faultHook_);
  if (!w.exec(SpaceMapStep::Begin, "BEGIN IMMEDIATE")) {
    pm::log::write(d::kCategory, "write of " + path + " not begun: " + w.failure());
    return false;
  }
  writeFolder(w, path, record, children);
  if (old.found && old.complete && record.complete) propagateUp(w, path, old, record);
  return commitOrRollBack(w, "write of " + path);
}

// Deletes the folder's own row only; its entries, the folders below it and the ancestors' sums
// stay. It is a single statement that commits by itself, so it needs no Writer and the fault hook
// is not asked.
void SpaceMapIndex::removeFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!db_ || !removeDir_) return;
  space_map_detail::bindText(removeDir_, 1, path);
  if (sqlite3_step(removeDir_) != SQLITE_DONE)
    pm::log::write(space_map_detail::kCategory,
                   std::string("sqlite: ") + sqlite3_errmsg(db_) + " (removeDir)");
  sqlite3_reset(removeDir_);
}

void SpaceMapIndex::removeSubtree(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!db_) return;
  std::string p = path;
  // A root such as D:/ keeps its slash in the stored path, so the range is built from the form
  // without it, while ?1 below still gets the path as given.
  if (!p.empty() && p.back() == '/') p.pop_back();
  // Every path below p sorts in [p + "/", p + "0"): "0" is the byte after "/".
  const std::string low = p + "/";
  // For D:/Photos the range holds D:/Photos/2024 but neither D:/Photos-old, as "-" sorts before
  // "/", nor D:/Photos2, as "2" sorts after "0".
  const std::string high = p + "0";
  Writer w(db_, faultHook_);
  if (!w.exec(SpaceMapStep::Begin, "BEGIN IMMEDIATE")) {
    pm::log::write(space_map_detail::kCategory, "removal of " + path + " not begun: " + w.failure());
    return;
  }
  // Both tables are cleared in one transaction, so no entries outlive their folders' rows. The
  // ancestors' sums are not reduced.
  for (sqlite3_stmt* stmt : {removeDirTree_, removeEntriesTree_}) {
    if (stmt) {
      space_map_detail::bindText(stmt, 1, path);
      space_map_detail::bindText(stmt, 2, low);
      space_map_detail::bindText(stmt, 3, high);
    }
    w.step(SpaceMapStep::RemoveTree, stmt, "removeTree");
  }
  commitOrRollBack(w, "removal of " + path);
}

// Decides whether a stored record can be used without weighing the folder again. An unknown or
// incomplete record, or one with another folder time, is not fresh on any volume.
bool SpaceMapIndex::isFresh(const FolderRecord& record, double mtimeNow, const std::string& path) const {
  if (!record.found || !record.complete || !space_map_detail::sameTime(record.mtime, mtimeNow)) return false;
  // A scan made since this index was opened counts whatever the volume. Older records also need a
  // volume whose folder times can be relied on.
  if (record.scannedAt >= openedAt_) return true;
  const std::string root = pm::platform::volumeRoot(pm::path::normalized(path));
  // When the volume can't be determined, the answer is to weigh again.
  if (root.empty()) return false;
  const int volumeClass = volumeClass_ ? volumeClass_(root) : pm::cache::FileStatusCache::volumeClass(root);
  return volumeClass != space_map_detail::kUntrustedVolume;
}

// Replaces the volume lookup that isFresh uses; an empty function brings back the one of
// FileStatusCache.
void SpaceMapIndex::setVolumeClassSource(std::function<int(const std::string& root)> source) {
  volumeClass_ = std::move(source);
}

// Waits for a running write to end, because its Writer refers to faultHook_ directly. An empty
// function turns the faults off.
void SpaceMapIndex::setFaultHook(std::function<int(SpaceMapStep step, int ordinal)> hook) {
  std::lock_guard lock(mutex_);
  faultHook_ = std::move(hook);
}

} // namespace pm::browser::inspector::spacemap
