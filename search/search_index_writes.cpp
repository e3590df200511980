// SPDX-License-Identifier: GPL-3.0-or-later
// The search index's file rows: discovered files, a complete walk, an opened folder, library
// roots and volumes switched on and off, renames, resets of changed files and the full wipe.
#include "foundation/path.h"
#include "search/search_index.h"
#include "search/search_query.h"
#include "search/search_sql.h"

namespace pm::search {

namespace search_index_writes_detail {

// Files are staged in a temporary table and go into images as one statement. Each run of a
// statement that writes through the full-text triggers opens a savepoint, and FTS5 writes its
// pending entries out as a new segment at every savepoint: row by row that is one segment (and
// its merging) per photo, as one statement one segment per batch.
constexpr const char* kCreateStaged =
    "CREATE TEMP TABLE IF NOT EXISTS staged_files (seq INTEGER PRIMARY KEY, path TEXT, root_path TEXT, "
    "mount_point TEXT, name TEXT, stem TEXT, ext TEXT, kind TEXT, file_mtime REAL, file_size INTEGER)";
constexpr const char* kStageFile =
    "INSERT INTO temp.staged_files (path, root_path, mount_point, name, stem, ext, kind, file_mtime, "
    "file_size) VALUES (?,?,?,?,?,?,?,?,?)";
// Every insert and upsert starts with this head, the staged files in their order (a path given
// twice meets its own first row); a new row is available, at stage 0, never indexed. "WHERE true"
// keeps the ON CONFLICT clause that follows from reading as part of the SELECT's join.
constexpr const char* kInsertStaged =
    "INSERT INTO images (path, root_path, mount_point, available, name, stem, ext, kind, file_mtime, "
    "file_size, stages, indexed_at) SELECT path, root_path, mount_point, 1, name, stem, ext, kind, "
    "file_mtime, file_size, 0, 0 FROM temp.staged_files WHERE true ORDER BY seq ";

// Two modification times under 0.002 s apart are the same version of the file. The difference
// is rounded to microseconds first, so that times 0.002 s apart (which binary doubles cannot hold
// exactly) are a change as they read. SQLite evaluates every SET expression on the row as stored
// before the update.
#define PM_TIME_DIFFERENCE "ROUND(ABS(images.file_mtime - excluded.file_mtime), 6)"
#define PM_SAME_VERSION PM_TIME_DIFFERENCE " < 0.002"

constexpr const char* kRestageColumns =
    "stages = CASE WHEN " PM_SAME_VERSION " THEN images.stages ELSE 0 END, "
    "error = CASE WHEN " PM_SAME_VERSION " THEN images.error ELSE NULL END, "
    "vision_error = CASE WHEN " PM_SAME_VERSION " THEN images.vision_error ELSE NULL END, "
    "vision_at = CASE WHEN " PM_SAME_VERSION " THEN images.vision_at ELSE 0 END, ";

constexpr const char* kKeepKnownSize =
    "file_size = CASE WHEN excluded.file_size > 0 THEN excluded.file_size ELSE images.file_size END";

// A walk writes only rows that changed, so an unchanged library costs no row or full-text write.
const std::string& reconcileConflict() {
  static const std::string* clause = new std::string(
      std::string("ON CONFLICT(path) DO UPDATE SET root_path = excluded.root_path, mount_point = "
                  "excluded.mount_point, available = 1, name = excluded.name, stem = excluded.stem, ext = "
                  "excluded.ext, kind = excluded.kind, ") +
      kKeepKnownSize + ", " + kRestageColumns +
      "file_mtime = excluded.file_mtime WHERE " PM_TIME_DIFFERENCE " >= 0.002 OR "
      "images.available <> 1 OR images.root_path <> excluded.root_path OR images.mount_point <> "
      "excluded.mount_point OR images.kind <> excluded.kind OR images.ext <> excluded.ext OR "
      "(excluded.file_size > 0 AND images.file_size <> excluded.file_size)");
  return *clause;
}

const std::string& prioritizedConflict() {
  static const std::string* clause =
      new std::string(std::string("ON CONFLICT(path) DO UPDATE SET available = 1, ") + kRestageColumns +
                      "file_mtime = excluded.file_mtime, " + kKeepKnownSize);
  return *clause;
}

#undef PM_SAME_VERSION
#undef PM_TIME_DIFFERENCE

constexpr const char* kLiveRootsCondition =
    "EXISTS (SELECT 1 FROM live_roots r WHERE images.path = r.base OR (images.path >= r.lo AND images.path < "
    "r.hi))";

// The rows of the mount points of a walk: "" is the system volume. The mount points come from
// the system's mount table and enter the statement only as string literals, quotes doubled.
std::string mountPointCondition(const std::vector<std::string>& mountPoints) {
  std::string condition = "mount_point = ''";
  for (const std::string& mount : mountPoints) {
    if (mount.empty()) continue;
    condition += " OR mount_point = '";
    for (char c : mount) {
      if (c == '\'') condition += '\'';
      condition += c;
    }
    condition += '\'';
  }
  return condition;
}

// A root with one trailing "/" dropped ("/" itself stays): the base of its subtree.
std::string rootFolder(const std::string& root) {
  if (root.size() >= 2 && root.back() == '/') return root.substr(0, root.size() - 1);
  return root;
}

void bindFileStub(const SearchIndex& index, sql::Statement& s, const SearchFileStub& file) {
  const std::string ext = pm::path::lowercaseExtension(file.path);
  s.text(1, file.path);
  s.text(2, file.folder);
  s.text(3, index.mountPointFor(file.path));
  s.text(4, pm::path::lastComponent(file.path));
  s.text(5, pm::path::stem(file.path));
  s.text(6, ext);
  s.staticText(7, kindName(kindForExtension(ext)));
  s.real(8, file.modificationTime);
  s.integer(9, file.size);
}

// Stages the files, then runs the statement made of kInsertStaged and the conflict clause; false
// when that statement failed. The caller deletes the staged rows.
bool writeStaged(SearchIndex& index, const std::string& conflict, const std::vector<SearchFileStub>& files) {
  index.exec(kCreateStaged);
  sql::Statement stage(sql::Statement::Cached{}, index.cachedStatement(kStageFile));
  for (const SearchFileStub& file : files) {
    bindFileStub(index, stage, file);
    stage.run();
  }
  sql::Statement write(sql::Statement::Cached{}, index.cachedStatement(kInsertStaged + conflict));
  return write.step() == SQLITE_DONE;
}

// Upserts each file with the conflict clause and lists its path in the temporary table.
void upsertListed(SearchIndex& index, const std::string& conflict, const std::string& table,
                  const std::vector<SearchFileStub>& files) {
  index.exec("CREATE TEMP TABLE IF NOT EXISTS " + table + " (path TEXT PRIMARY KEY)");
  index.exec("DELETE FROM " + table);
  writeStaged(index, conflict, files);
  index.exec("INSERT OR IGNORE INTO " + table + " (path) SELECT path FROM temp.staged_files ORDER BY seq");
  index.exec("DELETE FROM temp.staged_files");
}

} // namespace search_index_writes_detail

namespace w = search_index_writes_detail;

void SearchIndex::loadLiveRoots(const std::vector<std::string>& roots) {
  exec("CREATE TEMP TABLE IF NOT EXISTS live_roots (base TEXT, lo TEXT, hi TEXT)");
  exec("DELETE FROM live_roots");
  sql::Statement insert(db_, "INSERT INTO live_roots (base, lo, hi) VALUES (?,?,?)");
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    const std::string folder = w::rootFolder(root);
    const auto [lo, hi] = subtreeRange(folder);
    insert.text(1, folder);
    insert.text(2, lo);
    insert.text(3, hi);
    insert.run();
  }
}

void SearchIndex::clearVisionOfRestaged(const char* table) {
  const std::string rows = std::string("stages = 0 AND path IN (SELECT path FROM ") + table + ")";
  exec("DELETE FROM tags WHERE image_id IN (SELECT id FROM images WHERE " + rows + ")");
  exec("UPDATE images SET vision_text = '', ocr_text = '', feature_print = NULL, face_count = 0, "
       "vision_version = 0, vision_device = '' WHERE " +
       rows +
       " AND (vision_text <> '' OR ocr_text <> '' OR feature_print IS NOT NULL OR face_count <> 0 OR "
       "vision_version <> 0 OR vision_device <> '')");
}

int32_t SearchIndex::insertDiscovered(const std::vector<SearchFileStub>& files) {
  if (files.empty()) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return 0;
  exec("BEGIN IMMEDIATE");
  const int32_t inserted =
      w::writeStaged(*this, "ON CONFLICT(path) DO NOTHING", files) ? sqlite3_changes(db_) : 0;
  exec("DELETE FROM temp.staged_files");
  exec("COMMIT");
  return inserted;
}

void SearchIndex::reconcile(const std::vector<SearchFileStub>& files,
                            const std::vector<std::string>& mountPoints,
                            const std::vector<std::string>& roots) {
  if (files.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  exec("BEGIN IMMEDIATE");
  w::upsertListed(*this, w::reconcileConflict(), "universe", files);
  clearVisionOfRestaged("universe");
  const std::string walked = "(" + w::mountPointCondition(mountPoints) + ")";
  loadLiveRoots(roots);
  exec("DELETE FROM images WHERE path NOT IN (SELECT path FROM universe) AND " + walked + " AND " +
       w::kLiveRootsCondition);
  exec("UPDATE images SET available = 0 WHERE available <> 0 AND path NOT IN (SELECT path FROM universe) AND "
       "(NOT " +
       walked + " OR NOT " + w::kLiveRootsCondition + ")");
  exec("DELETE FROM live_roots");
  exec("DELETE FROM universe");
  exec("COMMIT");
}

void SearchIndex::upsertPrioritized(const std::vector<SearchFileStub>& files) {
  if (files.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  exec("BEGIN IMMEDIATE");
  w::upsertListed(*this, w::prioritizedConflict(), "touched", files);
  clearVisionOfRestaged("touched");
  exec("DELETE FROM touched");
  exec("COMMIT");
}

int32_t SearchIndex::applyLibraryRoots(const std::vector<std::string>& roots) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return 0;
  exec("BEGIN IMMEDIATE");
  loadLiveRoots(roots);
  int32_t switchedOff = 0;
  if (exec(std::string("UPDATE images SET available = 0 WHERE available <> 0 AND NOT ") +
           w::kLiveRootsCondition))
    switchedOff = sqlite3_changes(db_);
  exec("DELETE FROM live_roots");
  exec("COMMIT");
  return switchedOff;
}

int32_t SearchIndex::setRootAvailable(const std::string& root, bool available) {
  if (root.empty()) return 0;
  const std::string folder = w::rootFolder(root);
  const auto [lo, hi] = subtreeRange(folder);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return 0;
  sql::Statement s(db_,
                   "UPDATE images SET available = ?1 WHERE available <> ?1 AND (path = ?2 OR (path >= ?3 "
                   "AND path < ?4))");
  s.integer(1, available ? 1 : 0);
  s.text(2, folder);
  s.text(3, lo);
  s.text(4, hi);
  return s.step() == SQLITE_DONE ? sqlite3_changes(db_) : 0;
}

void SearchIndex::setVolumeAvailable(const std::string& mountPoint, bool available) {
  if (mountPoint.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  sql::Statement s(db_, "UPDATE images SET available = ? WHERE mount_point = ?");
  s.integer(1, available ? 1 : 0);
  s.text(2, mountPoint);
  s.step();
}

void SearchIndex::rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  const std::string ext = pm::path::lowercaseExtension(to);
  // A target that is already indexed fails the path's UNIQUE constraint: nothing changes.
  sql::Statement s(db_, "UPDATE images SET path = ?, name = ?, stem = ?, ext = ?, kind = ?, mount_point = ? "
                        "WHERE path = ?");
  s.text(1, to);
  s.text(2, pm::path::lastComponent(to));
  s.text(3, pm::path::stem(to));
  s.text(4, ext);
  s.staticText(5, kindName(kindForExtension(ext)));
  s.text(6, mountPointFor(to));
  s.text(7, from);
  s.step();
}

int32_t SearchIndex::removeFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return 0;
  int32_t removed = 0;
  exec("BEGIN IMMEDIATE");
  {
    constexpr const char* kRows = "path = ?1 OR (path >= ?2 AND path < ?3)";
    sql::Statement tags(db_, std::string("DELETE FROM tags WHERE image_id IN (SELECT id FROM images WHERE ") +
                                 kRows + ")");
    sql::Statement rows(db_, std::string("DELETE FROM images WHERE ") + kRows);
    for (const std::string& path : paths) {
      const auto [lo, hi] = subtreeRange(w::rootFolder(path));
      for (sql::Statement* s : {&tags, &rows}) {
        s->text(1, path);
        s->text(2, lo);
        s->text(3, hi);
      }
      tags.run();
      if (rows.step() == SQLITE_DONE) removed += sqlite3_changes(db_);
      rows.reset();
    }
  }
  exec("COMMIT");
  return removed;
}

void SearchIndex::resetFile(const std::string& path, bool full) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  if (!full) {
    sql::Statement s(db_, "UPDATE images SET stages = stages & ~" + std::to_string(kStageMetadata) +
                              ", error = NULL WHERE path = ?");
    s.text(1, path);
    s.step();
    return;
  }
  exec("BEGIN IMMEDIATE");
  {
    sql::Statement tags(db_, "DELETE FROM tags WHERE image_id IN (SELECT id FROM images WHERE path = ?)");
    tags.text(1, path);
    tags.step();
    sql::Statement row(db_, "UPDATE images SET stages = 0, error = NULL, vision_error = NULL, vision_at = 0, "
                            "vision_text = '', ocr_text = '', feature_print = NULL, face_count = 0, "
                            "vision_version = 0, vision_device = '' WHERE path = ?");
    row.text(1, path);
    row.step();
  }
  exec("COMMIT");
}

void SearchIndex::resetStemSiblings(const std::string& sidecarPath) {
  const size_t dot = sidecarPath.rfind('.');
  const size_t slash = sidecarPath.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
  // The photos of one stem: base itself and every path that begins with base and a dot ("/"
  // follows "." in byte order, so base + "1" is outside, as IMG_10 is for IMG_1).
  const std::string base = sidecarPath.substr(0, dot);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  sql::Statement s(db_, "UPDATE images SET stages = stages & ~" + std::to_string(kStageMetadata) +
                            ", error = NULL WHERE path = ?1 OR (path >= ?2 AND path < ?3)");
  s.text(1, base);
  s.text(2, base + ".");
  s.text(3, base + "/");
  s.step();
}

void SearchIndex::wipeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  exec("BEGIN IMMEDIATE");
  exec("DELETE FROM images");
  exec("DELETE FROM tags");
  if (ftsAvailable_) {
    exec("INSERT INTO fts(fts) VALUES('delete-all')");
    exec("INSERT INTO fts_stem(fts_stem) VALUES('delete-all')");
  }
  exec("COMMIT");
  exec("VACUUM");
}

} // namespace pm::search
