// SPDX-License-Identifier: GPL-3.0-or-later
// The space-map store ("spacemap.sqlite"): per weighed folder its totals and its direct
// children, so that a large tree is not weighed again on every look.
//
// Paths are stored byte-exact in plain (BINARY-ordered) columns; a folder's subtree is the
// range [p + "/", p + "0") beside the folder's own row. A change of a folder's totals is carried
// up through every stored ancestor in the same transaction, and a write either lands whole or
// is rolled back: a folder row committed with part of its children would be trusted later.
//
// Threading: any thread; one mutex serialises every write (isFresh reads no database). A file
// store reads through a second connection under a mutex of its own: with the write-ahead log a
// read sees the last commit and never waits for a write transaction under way. The store opens
// the file, else an in-memory database (read and written through its one connection), else
// works with none (empty reads, no writes).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pm::browser::inspector::spacemap {

// One folder's stored facts; found is false (and every other field 0) when there is no row.
struct FolderRecord {
  double mtime = 0; // the folder's last-write time when weighed, seconds
  int64_t bytes = 0;
  int32_t files = 0;
  int32_t dirs = 0;
  bool complete = false; // the totals cover the whole subtree
  int32_t photos = 0;    // -1: not counted
  int64_t photoBytes = 0;
  double scannedAt = 0; // seconds since 1970 of the write; 0 or less is replaced by now
  bool found = false;
};

// One direct child of a weighed folder.
struct ChildEntry {
  std::string name;
  bool isDir = false;
  int64_t bytes = 0; // a file's size or a subfolder's subtree total
  double mtime = 0;
};

// One folder's write in a batch: its record and, when given, its children.
struct FolderWrite {
  std::string path;
  FolderRecord record;
  std::optional<std::vector<ChildEntry>> children;
};

// The statement steps of a write, for fault injection in tests.
enum class SpaceMapStep {
  Begin,
  WriteDir,
  ClearChildren,
  WriteChild,
  ReadAncestor,
  UpdateChild,
  RemoveTree,
  Commit
};

class SpaceMapIndex {
public:
  // The process's store on "spacemap.sqlite" in the local data folder; made on first use.
  static SpaceMapIndex& shared();

  // A store on the given file (":memory:" when it cannot be opened). Never closed by shared();
  // tests make their own.
  explicit SpaceMapIndex(const std::string& filePath);
  ~SpaceMapIndex();
  SpaceMapIndex(const SpaceMapIndex&) = delete;
  SpaceMapIndex& operator=(const SpaceMapIndex&) = delete;

  FolderRecord readFolder(const std::string& path);
  // One record per path, in order, under one lock.
  std::vector<FolderRecord> readFolders(const std::vector<std::string>& paths);
  // The stored children in the order SQLite gives them; rows with a null name are skipped.
  std::vector<ChildEntry> children(const std::string& path);
  // Writes the record and, when given, replaces the children; with propagate the change of the
  // totals reaches every stored ancestor. True when the transaction committed.
  bool saveFolder(const std::string& path, const FolderRecord& record,
                  const std::optional<std::vector<ChildEntry>>& children, bool propagate);
  // Writes the folders, in order and without carrying totals up, in one transaction: all of them
  // land or none. True when the transaction committed (also for none).
  bool saveFolders(const std::vector<FolderWrite>& writes);
  // Writes (and propagates) only when the stored record differs (scannedAt aside). True when it
  // wrote and committed.
  bool saveFolderIfChanged(const std::string& path, const FolderRecord& record,
                           const std::optional<std::vector<ChildEntry>>& children);
  // The folder's own row only.
  void removeFolder(const std::string& path);
  // The rows and children of the folder and of every folder below it ("/s/2024-old" is no part
  // of "/s/2024").
  void removeSubtree(const std::string& path);
  // Whether a record read earlier can stand for the folder without weighing it again: complete,
  // the same mtime, and weighed in this run or on a volume whose folder times are trusted.
  bool isFresh(const FolderRecord& record, double mtimeNow, const std::string& path) const;

  bool persistent() const { return persistent_; }
  bool hasDatabase() const { return db_ != nullptr; }
  const std::string& filePath() const { return filePath_; }
  double openedAt() const { return openedAt_; }

  // Tests: the class of a volume root (0 local, 1 remote, 2 untrusted) isFresh asks; empty
  // restores FileStatusCache::volumeClass. Set before the store is used from other threads.
  void setVolumeClassSource(std::function<int(const std::string& root)> source);
  // Tests: asked before each step of a write (ordinal counted per step kind from 1 within the
  // transaction); returns 0 to run the step or an SQLite result code to fail it with.
  void setFaultHook(std::function<int(SpaceMapStep step, int ordinal)> hook);

private:
  class Writer;
  bool openDatabase(const std::string& name);
  void runSql(const char* sql);
  void prepareStatements();
  void openReader();
  std::optional<FolderRecord> readLocked(const std::string& path);
  std::optional<FolderRecord> readRecord(sqlite3* db, sqlite3_stmt* stmt, const std::string& path);
  std::vector<ChildEntry> readChildren(sqlite3_stmt* stmt, const std::string& path);
  bool writeFolder(Writer& w, const std::string& path, const FolderRecord& record,
                   const std::optional<std::vector<ChildEntry>>& children);
  bool propagateUp(Writer& w, const std::string& path, const FolderRecord& old, const FolderRecord& now);
  bool commitOrRollBack(Writer& w, const std::string& what);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  bool persistent_ = false;
  std::string filePath_;
  double openedAt_ = 0;
  sqlite3_stmt* readDir_ = nullptr;
  sqlite3_stmt* writeDir_ = nullptr;
  sqlite3_stmt* readChildren_ = nullptr;
  sqlite3_stmt* clearChildren_ = nullptr;
  sqlite3_stmt* writeChild_ = nullptr;
  sqlite3_stmt* writeChildren_ = nullptr; // a run of children in one statement
  sqlite3_stmt* updateChild_ = nullptr;
  sqlite3_stmt* removeDir_ = nullptr;
  sqlite3_stmt* removeDirTree_ = nullptr;
  sqlite3_stmt* removeEntriesTree_ = nullptr;
  // The file store's read connection and its two statements (none in memory or when it failed).
  std::mutex readMutex_;
  sqlite3* reader_ = nullptr;
  sqlite3_stmt* readDirOnReader_ = nullptr;
  sqlite3_stmt* readChildrenOnReader_ = nullptr;
  std::function<int(const std::string&)> volumeClass_;
  std::function<int(SpaceMapStep, int)> faultHook_;
};

} // namespace pm::browser::inspector::spacemap
