// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog database ("catalog.sqlite"): every folder and supported file under the library
// roots as last listed, so that the catalog can be shown before any folder is read again.
//
// Paths are stored byte-exact in plain (BINARY-ordered) columns, so the file can be read and
// checked with the sqlite3 program; a folder's subtree is one range on the path column.
// A batch of folder listings is written in one transaction that either lands whole or not at
// all: a half-written folder would be trusted by the next walk and its lost files never
// relisted.
//
// Threading: the connection is opened serialized, so every operation may be called from any
// thread; the store's own mutex serialises listingRevision and rewrite. A store whose open
// failed stays a no-op (empty reads, no writes).
#pragma once

#include "platform/directory_lister.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;

namespace pm::model {

// One remembered file, as the load reads it.
struct CatalogFileRow {
  std::string path; // the folder joined with the name
  double modificationTime = 0;
  std::string bucket;
};

// One file of a folder listing.
struct CatalogFileEntry {
  std::string name;
  double modificationTime = 0; // seconds since 1970
  int64_t bytes = 0;
  std::string bucket; // the kind name of the name's extension
};

// One folder as listed (or remembered).
struct CatalogFolderListing {
  std::string path;
  double modificationTime = -1; // -1: not to be trusted yet, or known only as a subfolder
  std::vector<CatalogFileEntry> files;
  std::vector<std::string> subfolders;
  double scannedAt = 0; // seconds since 1970 of the write that stored it
};

// A remembered folder and every remembered folder below it, keyed by pm::path::key (each
// folder's files in no promised order).
struct CatalogSubtree {
  std::unordered_map<std::string, CatalogFolderListing> folders;
  std::unordered_map<std::string, std::vector<std::string>> children;

  const CatalogFolderListing* folder(const std::string& path) const;
  const std::vector<std::string>& childrenOf(const std::string& path) const;
};

// What listFolderForCatalog found in one folder.
struct CatalogFolderContent {
  std::vector<CatalogFileEntry> files;
  std::vector<std::string> subfolders; // normalised
};

class CatalogStore {
public:
  // Opens or creates the database at path; see isOpen and lastError.
  explicit CatalogStore(std::string path);
  ~CatalogStore();
  CatalogStore(const CatalogStore&) = delete;
  CatalogStore& operator=(const CatalogStore&) = delete;

  bool isOpen() const { return db_ != nullptr; }
  const std::string& lastError() const { return lastError_; }
  const std::string& path() const { return path_; }

  std::vector<CatalogFileRow> loadAll();
  // The rows of every file whose folder is one of the folders or lies below one.
  std::vector<CatalogFileRow> filesUnderFolders(const std::vector<std::string>& folders);
  CatalogSubtree loadSubtree(const std::string& folder);
  // The listing revision of the type criterion (seconds since 1970; 0 when none); a stored
  // revision of another criterion is replaced by now.
  double listingRevision(int criterion);
  // Writes the listed folders and removes the vanished ones, all or nothing; false when
  // nothing was written because a step failed (logged under "catalog").
  bool rewrite(const std::vector<CatalogFolderListing>& listings, const std::vector<std::string>& vanished);
  std::optional<std::string> rootsKey();
  void setRootsKey(const std::string& key);

  // The folder's range: paths P strictly below it are those with lower <= P < upper.
  static std::pair<std::string, std::string> subtreeBounds(const std::string& folder);
  // "(col = ?1 OR (col >= ?2 AND col < ?3)) OR ..." with three parameters per folder.
  static std::string subtreeClause(const std::vector<std::string>& folders, const std::string& column,
                                   std::vector<std::string>& parameters);

private:
  std::vector<CatalogFileRow> readFileRows(const std::string& sql,
                                           const std::vector<std::string>& parameters);

  sqlite3* db_ = nullptr;
  std::string path_;
  std::string lastError_;
  // Held by every use of the connection after it is opened: the connection has no locks of its
  // own, which a walk's 100,000 rows read column by column would take and give back each time.
  std::mutex mutex_;
};

// Lists one folder into catalog rows: supported files (links too) and subfolders (not packages
// or links); none when there is no lister or it fails.
std::optional<CatalogFolderContent> listFolderForCatalog(const std::string& folder,
                                                         const pm::platform::DirectoryLister& lister);

// Fault injection for tests. The hook is asked before each table or index is created (ordinal
// 4 to 9, the statement's place in the opening sequence) and before each statement step of a
// rewrite (ordinal 1, 2, ... counted from its BEGIN, the COMMIT included); it returns 0 to let
// the step run or an SQLite result code to make it fail with. Process-wide; null removes it.
enum class CatalogStoreStep { Create, Rewrite };
using CatalogStoreFaultHook = int (*)(CatalogStoreStep step, int ordinal);
void setCatalogStoreFaultHook(CatalogStoreFaultHook hook);

} // namespace pm::model
