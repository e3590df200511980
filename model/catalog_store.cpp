// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog database: opening and its tables, the subtree range reads, the listing revision,
// the all-or-nothing rewrite of folder listings, and listing one folder into catalog rows.
#include "model/catalog_store.h"

#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/time.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace pm::model {

namespace catalog_store_detail {

std::atomic<CatalogStoreFaultHook> faultHook{nullptr};

int injectedFault(CatalogStoreStep step, int ordinal) {
  const CatalogStoreFaultHook hook = faultHook.load();
  return hook ? hook(step, ordinal) : 0;
}

// The opening sequence. The first three are allowed to fail (some file systems refuse WAL; the
// old table may not exist); a table or index that cannot be created fails the open, since
// nothing could ever be stored.
constexpr const char* kPragmas[] = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                                    "DROP TABLE IF EXISTS files"};
constexpr const char* kCreates[] = {
    "CREATE TABLE IF NOT EXISTS catalog_dirs (    path       TEXT PRIMARY KEY,    mtime      REAL NOT "
    "NULL,    scanned_at REAL NOT NULL)",
    // The rows live in the primary key's own tree, so a written row goes into one tree, not two
    // (a table by rowid and the key's index beside it). A database made by an older version
    // keeps its layout, which the same statements read and write.
    "CREATE TABLE IF NOT EXISTS catalog_files (    dir    TEXT    NOT NULL,    name   TEXT    NOT NULL,    "
    "mtime  REAL    NOT NULL,    bytes  INTEGER NOT NULL,    bucket TEXT    NOT NULL,    PRIMARY KEY (dir, "
    "name)) WITHOUT ROWID",
    // The primary key's index answers every lookup by folder; a second index on dir alone (which
    // older versions made) doubled the cost of each written row.
    "DROP INDEX IF EXISTS catalog_files_dir",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS source_meta (    path     TEXT PRIMARY KEY,    stamp    TEXT    NOT NULL,    "
    "revision INTEGER NOT NULL,    blob     BLOB,    at       REAL    NOT NULL)",
    "CREATE INDEX IF NOT EXISTS source_meta_at ON source_meta(at)"};

// A prepared statement finalized on every path out.
class Statement {
public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  void text(int index, const std::string& value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  // Bound without a copy: value must outlive the statement's next step (and stays bound after
  // it, so every later step binds the index again first).
  void borrowedText(int index, const std::string& value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  }

private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string columnText(sqlite3_stmt* stmt, int column, bool& isNull) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  isNull = text == nullptr;
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// "<int>|<double>" with exactly one "|", a decimal int and a wholly read double.
bool parseRevision(const std::string& value, int& criterion, double& revision) {
  const size_t bar = value.find('|');
  if (bar == std::string::npos || value.find('|', bar + 1) != std::string::npos) return false;
  const std::string head = value.substr(0, bar);
  const std::string tail = value.substr(bar + 1);
  size_t i = head.size() > 0 && head[0] == '-' ? 1 : 0;
  if (i == head.size()) return false;
  for (size_t k = i; k < head.size(); ++k)
    if (head[k] < '0' || head[k] > '9') return false;
  errno = 0;
  const long long n = std::strtoll(head.c_str(), nullptr, 10);
  if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
  if (tail.empty()) return false;
  char* end = nullptr;
  const double t = std::strtod(tail.c_str(), &end);
  if (end != tail.c_str() + tail.size()) return false;
  criterion = static_cast<int>(n);
  revision = t;
  return true;
}

// One folder's remembered files, as read from the files table.
struct FileGroup {
  std::string dir;
  std::vector<CatalogFileEntry> files;
};

// Whether the folders' subtrees hold at least half of the remembered folders (the placeholders
// too). Then one pass over the whole files table in the order it is stored reads their rows in
// about half the time the primary key's index takes, which seeks into the table for every row.
bool subtreesHoldMostFolders(sqlite3* db, const std::vector<std::string>& folders) {
  std::vector<std::string> parameters;
  const std::string clause = CatalogStore::subtreeClause(folders, "path", parameters);
  Statement stmt(db, ("SELECT (SELECT count(*) FROM catalog_dirs WHERE " + clause +
                      ") * 2 >= (SELECT count(*) FROM catalog_dirs)")
                         .c_str());
  if (!stmt) return false;
  for (size_t i = 0; i < parameters.size(); ++i) stmt.text(static_cast<int>(i + 1), parameters[i]);
  return sqlite3_step(stmt.get()) == SQLITE_ROW && sqlite3_column_int(stmt.get(), 0) != 0;
}

// The files of the folders' subtrees grouped by folder, the groups in folder order (byte
// order, as the BINARY-ordered column compares), each group's files in the order they were
// read: by name through the index, as stored in a scan. A folder's rows lie together in the
// table (its listing is written at once), so the group is looked up only where the folder
// changes from one row to the next.
std::vector<FileGroup> readFileGroups(sqlite3* db, const std::vector<std::string>& folders) {
  std::vector<FileGroup> groups;
  if (folders.empty()) return groups;
  std::vector<std::string> parameters;
  const std::string clause = CatalogStore::subtreeClause(folders, "dir", parameters);
  const char* from = subtreesHoldMostFolders(db, folders) ? "catalog_files NOT INDEXED" : "catalog_files";
  Statement stmt(
      db, (std::string("SELECT dir, name, mtime, bytes, bucket FROM ") + from + " WHERE " + clause).c_str());
  if (!stmt) return groups;
  for (size_t i = 0; i < parameters.size(); ++i) stmt.text(static_cast<int>(i + 1), parameters[i]);
  std::unordered_map<std::string, size_t> groupOf;
  // The current folder's rows gather in run, which is reused, and move into their group at
  // once when the folder changes: one allocation per folder rather than one per doubling.
  std::vector<CatalogFileEntry> run;
  size_t runGroup = 0;
  const auto endRun = [&] {
    if (run.empty()) return;
    std::vector<CatalogFileEntry>& into = groups[runGroup].files;
    into.reserve(into.size() + run.size());
    into.insert(into.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
    run.clear();
  };
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    const auto* dir = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    const auto* bucket = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 4));
    if (!dir || !name || !bucket) continue;
    const std::string_view dirText(dir, static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 0)));
    if (groups.empty() || groups[runGroup].dir != dirText) {
      endRun();
      const auto [it, added] = groupOf.try_emplace(std::string(dirText), groups.size());
      if (added) groups.push_back({it->first, {}});
      runGroup = it->second;
    }
    run.push_back({std::string(name, static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 1))),
                   sqlite3_column_double(stmt.get(), 2), sqlite3_column_int64(stmt.get(), 3),
                   std::string(bucket, static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 4)))});
  }
  endRun();
  std::sort(groups.begin(), groups.end(),
            [](const FileGroup& a, const FileGroup& b) { return a.dir < b.dir; });
  return groups;
}

} // namespace catalog_store_detail

void setCatalogStoreFaultHook(CatalogStoreFaultHook hook) {
  catalog_store_detail::faultHook.store(hook);
}

const CatalogFolderListing* CatalogSubtree::folder(const std::string& path) const {
  const auto it = folders.find(pm::path::key(path));
  return it == folders.end() ? nullptr : &it->second;
}

const std::vector<std::string>& CatalogSubtree::childrenOf(const std::string& path) const {
  static const std::vector<std::string> kNone;
  const auto it = children.find(pm::path::key(path));
  return it == children.end() ? kNone : it->second;
}

CatalogStore::CatalogStore(std::string path) : path_(std::move(path)) {
  namespace d = catalog_store_detail;
  if (path_.empty()) {
    lastError_ = "CatalogStore: empty database path";
    return;
  }
  std::error_code ignored;
  const std::string parent = pm::path::parent(path_);
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  const int rc = sqlite3_open_v2(path_.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    lastError_ = "CatalogStore: cannot open " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    pm::log::write("catalog", lastError_);
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  sqlite3_busy_timeout(db_, 3000);
  for (const char* sql : d::kPragmas) sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  int ordinal = 4;
  for (const char* sql : d::kCreates) {
    std::string message;
    if (const int fault = d::injectedFault(CatalogStoreStep::Create, ordinal)) {
      message = sqlite3_errstr(fault);
    } else if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      message = sqlite3_errmsg(db_);
    }
    if (!message.empty()) {
      lastError_ = "CatalogStore: cannot create the tables: " + message;
      pm::log::write("catalog", lastError_);
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    ++ordinal;
  }
}

CatalogStore::~CatalogStore() {
  if (db_) sqlite3_close(db_);
}

std::vector<CatalogFileRow> CatalogStore::readFileRows(const std::string& sql,
                                                       const std::vector<std::string>& parameters) {
  std::vector<CatalogFileRow> rows;
  if (!db_) return rows;
  std::lock_guard<std::mutex> lock(mutex_);
  catalog_store_detail::Statement stmt(db_, sql.c_str());
  if (!stmt) return rows;
  for (size_t i = 0; i < parameters.size(); ++i) stmt.text(static_cast<int>(i + 1), parameters[i]);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    bool nullDir = false, nullName = false, nullBucket = false;
    std::string dir = catalog_store_detail::columnText(stmt.get(), 0, nullDir);
    std::string name = catalog_store_detail::columnText(stmt.get(), 1, nullName);
    std::string bucket = catalog_store_detail::columnText(stmt.get(), 3, nullBucket);
    if (nullDir || nullName || nullBucket) continue;
    rows.push_back({pm::path::join(dir, name), sqlite3_column_double(stmt.get(), 2), std::move(bucket)});
  }
  return rows;
}

std::vector<CatalogFileRow> CatalogStore::loadAll() {
  return readFileRows("SELECT dir, name, mtime, bucket FROM catalog_files", {});
}

std::vector<CatalogFileRow> CatalogStore::filesUnderFolders(const std::vector<std::string>& folders) {
  std::vector<CatalogFileRow> rows;
  if (!db_ || folders.empty()) return rows;
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<catalog_store_detail::FileGroup> groups = catalog_store_detail::readFileGroups(db_, folders);
  lock.unlock();
  size_t count = 0;
  for (const catalog_store_detail::FileGroup& g : groups) count += g.files.size();
  rows.reserve(count);
  // The rows come out in the primary key's order (folder, then name) whichever way they were
  // read; a folder's files are put in order through their positions, not moved about.
  std::vector<uint32_t> order;
  for (catalog_store_detail::FileGroup& g : groups) {
    order.resize(g.files.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto byName = [&g](uint32_t a, uint32_t b) { return g.files[a].name < g.files[b].name; };
    if (!std::is_sorted(order.begin(), order.end(), byName)) std::sort(order.begin(), order.end(), byName);
    for (const uint32_t i : order) {
      CatalogFileEntry& f = g.files[i];
      rows.push_back({pm::path::join(g.dir, f.name), f.modificationTime, std::move(f.bucket)});
    }
  }
  return rows;
}

std::pair<std::string, std::string> CatalogStore::subtreeBounds(const std::string& folder) {
  std::string lower = folder;
  if (lower.empty() || lower.back() != '/') lower += '/';
  std::string upper = lower;
  upper.back() = '0'; // the byte after "/"
  return {lower, upper};
}

std::string CatalogStore::subtreeClause(const std::vector<std::string>& folders, const std::string& column,
                                        std::vector<std::string>& parameters) {
  std::string clause;
  for (const std::string& folder : folders) {
    const size_t n = parameters.size();
    const std::string f = pm::path::normalized(folder);
    auto [lower, upper] = subtreeBounds(f);
    if (!clause.empty()) clause += " OR ";
    clause += "(" + column + " = ?" + std::to_string(n + 1) + " OR (" + column + " >= ?" +
              std::to_string(n + 2) + " AND " + column + " < ?" + std::to_string(n + 3) + "))";
    parameters.push_back(f);
    parameters.push_back(std::move(lower));
    parameters.push_back(std::move(upper));
  }
  return clause;
}

CatalogSubtree CatalogStore::loadSubtree(const std::string& folder) {
  namespace d = catalog_store_detail;
  CatalogSubtree tree;
  if (!db_) return tree;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string r = pm::path::normalized(folder);
  const auto [lower, upper] = subtreeBounds(r);
  std::unordered_map<std::string, std::vector<CatalogFileEntry>> groups;
  for (d::FileGroup& g : d::readFileGroups(db_, {r})) {
    std::vector<CatalogFileEntry>& into = groups[pm::path::key(g.dir)];
    if (into.empty())
      into = std::move(g.files);
    else // two spellings of one folder (a damaged database): each name once
      for (CatalogFileEntry& f : g.files)
        if (std::none_of(into.begin(), into.end(), [&f](const CatalogFileEntry& e) { return e.name == f.name; }))
          into.push_back(std::move(f));
  }
  {
    d::Statement stmt(db_,
                      "SELECT path, mtime, scanned_at FROM catalog_dirs WHERE path = ?1 OR (path >= ?2 AND "
                      "path < ?3)");
    if (stmt) {
      stmt.text(1, r);
      stmt.text(2, lower);
      stmt.text(3, upper);
      while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        bool nullPath = false;
        std::string path = d::columnText(stmt.get(), 0, nullPath);
        if (nullPath) continue;
        CatalogFolderListing listing;
        const std::string key = pm::path::key(path);
        listing.path = std::move(path);
        listing.modificationTime = sqlite3_column_double(stmt.get(), 1);
        listing.scannedAt = sqlite3_column_double(stmt.get(), 2);
        if (auto it = groups.find(key); it != groups.end()) listing.files = std::move(it->second);
        tree.folders[key] = std::move(listing);
      }
    }
  }
  const std::string rootKey = pm::path::key(r);
  for (const auto& [key, listing] : tree.folders) {
    if (key == rootKey) continue;
    const std::string parentKey = pm::path::key(pm::path::parent(listing.path));
    if (tree.folders.count(parentKey)) tree.children[parentKey].push_back(listing.path);
  }
  return tree;
}

double CatalogStore::listingRevision(int criterion) {
  namespace d = catalog_store_detail;
  if (!db_) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  bool valid = false;
  int storedCriterion = 0;
  double storedRevision = 0;
  {
    d::Statement stmt(db_, "SELECT value FROM meta WHERE key='listingRevision'");
    if (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW) {
      bool isNull = false;
      const std::string value = d::columnText(stmt.get(), 0, isNull);
      valid = !isNull && d::parseRevision(value, storedCriterion, storedRevision);
    }
  }
  if (valid && storedCriterion == criterion) return storedRevision;
  const double revision = valid ? pm::time::now() : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%d|%.17g", criterion, revision);
  d::Statement write(db_, "INSERT OR REPLACE INTO meta (key, value) VALUES ('listingRevision', ?)");
  if (write) {
    write.text(1, text);
    sqlite3_step(write.get());
  }
  if (valid)
    pm::log::writef("catalog",
                    "CatalogStore: criterio dei tipi %d -> %d, le cartelle elencate prima si rielencano",
                    storedCriterion, criterion);
  return revision;
}

bool CatalogStore::rewrite(const std::vector<CatalogFolderListing>& listings,
                           const std::vector<std::string>& vanished) {
  namespace d = catalog_store_detail;
  if (!db_ || (listings.empty() && vanished.empty())) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  int ordinal = 0;
  std::string failure;
  // Runs one step; the first failure is kept and every later step is skipped.
  auto step = [&](sqlite3_stmt* stmt) {
    if (!failure.empty()) return;
    ++ordinal;
    if (const int fault = d::injectedFault(CatalogStoreStep::Rewrite, ordinal)) {
      failure = sqlite3_errstr(fault);
    } else {
      const int rc = sqlite3_step(stmt);
      if (rc != SQLITE_DONE && rc != SQLITE_ROW) failure = sqlite3_errmsg(db_);
    }
    sqlite3_reset(stmt);
  };
  auto exec = [&](const char* sql) {
    d::Statement stmt(db_, sql);
    if (!stmt) {
      if (failure.empty()) failure = sqlite3_errmsg(db_);
      return;
    }
    step(stmt.get());
  };
  exec("BEGIN IMMEDIATE");
  if (!failure.empty()) {
    pm::log::write("catalog", "CatalogStore: riscrittura non iniziata: " + failure);
    return false;
  }
  {
    d::Statement deleteFiles(db_, "DELETE FROM catalog_files WHERE dir = ?");
    d::Statement deleteDir(db_, "DELETE FROM catalog_dirs WHERE path = ?");
    d::Statement putDir(db_, "INSERT OR REPLACE INTO catalog_dirs (path, mtime, scanned_at) VALUES (?,?,?)");
    d::Statement keepDir(db_, "INSERT OR IGNORE INTO catalog_dirs (path, mtime, scanned_at) VALUES (?,?,?)");
    d::Statement putFile(
        db_, "INSERT OR REPLACE INTO catalog_files (dir, name, mtime, bytes, bucket) VALUES (?,?,?,?,?)");
    if (!deleteFiles || !deleteDir || !putDir || !keepDir || !putFile) failure = sqlite3_errmsg(db_);
    const double now = pm::time::now();
    for (const CatalogFolderListing& listing : listings) {
      if (!failure.empty()) break;
      const std::string dir = pm::path::normalized(listing.path);
      deleteFiles.text(1, dir);
      step(deleteFiles.get());
      putDir.text(1, dir);
      sqlite3_bind_double(putDir.get(), 2, listing.modificationTime);
      sqlite3_bind_double(putDir.get(), 3, now);
      step(putDir.get());
      // A folder's files are the bulk of a walk's writes: their texts are bound where they lie,
      // all of them again for every file.
      for (const CatalogFileEntry& file : listing.files) {
        putFile.borrowedText(1, dir);
        putFile.borrowedText(2, file.name);
        sqlite3_bind_double(putFile.get(), 3, file.modificationTime);
        sqlite3_bind_int64(putFile.get(), 4, file.bytes);
        putFile.borrowedText(5, file.bucket);
        step(putFile.get());
      }
    }
    for (const CatalogFolderListing& listing : listings) {
      for (const std::string& sub : listing.subfolders) {
        if (!failure.empty()) break;
        keepDir.text(1, pm::path::normalized(sub));
        sqlite3_bind_double(keepDir.get(), 2, -1.0);
        sqlite3_bind_double(keepDir.get(), 3, now);
        step(keepDir.get());
      }
    }
    for (const std::string& v : vanished) {
      if (!failure.empty()) break;
      const std::string dir = pm::path::normalized(v);
      deleteFiles.text(1, dir);
      step(deleteFiles.get());
      deleteDir.text(1, dir);
      step(deleteDir.get());
    }
  }
  exec("COMMIT");
  if (!failure.empty()) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    pm::log::write("catalog", "CatalogStore: riscrittura annullata, nulla scritto: " + failure);
    return false;
  }
  pm::log::writef("catalog", "CatalogStore: %zu cartelle riscritte, %zu sparite", listings.size(),
                  vanished.size());
  return true;
}

std::optional<std::string> CatalogStore::rootsKey() {
  if (!db_) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  catalog_store_detail::Statement stmt(db_, "SELECT value FROM meta WHERE key='rootsKey'");
  if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
  bool isNull = false;
  std::string value = catalog_store_detail::columnText(stmt.get(), 0, isNull);
  if (isNull) return std::nullopt;
  return value;
}

void CatalogStore::setRootsKey(const std::string& key) {
  if (!db_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  catalog_store_detail::Statement stmt(db_,
                                       "INSERT OR REPLACE INTO meta (key, value) VALUES ('rootsKey', ?)");
  if (!stmt) return;
  stmt.text(1, key);
  sqlite3_step(stmt.get());
}

std::optional<CatalogFolderContent> listFolderForCatalog(const std::string& folder,
                                                         const pm::platform::DirectoryLister& lister) {
  if (!lister) return std::nullopt;
  std::vector<DirectoryEntryFacts> entries;
  if (!lister(folder, entries)) return std::nullopt;
  CatalogFolderContent content;
  for (const DirectoryEntryFacts& e : entries) {
    if (e.isDirectory) {
      if (e.isPackage || e.isLink) continue;
      content.subfolders.push_back(pm::path::normalized(pm::path::join(folder, e.name)));
    } else if ((e.isFile || e.isLink) && pm::filetypes::isSupportedFile(e.name)) {
      content.files.push_back({e.name, e.mtime ? *e.mtime : pm::time::now(), e.size ? *e.size : 0,
                               pm::filetypes::kindName(pm::path::extension(e.name))});
    }
  }
  return content;
}

} // namespace pm::model
