// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog's records and state inside the folder model: its file types with their counts
// and ticks, the shared catalog list and its revision, the focus that steers walks, the walk
// bookkeeping and the relist state.
//
// Locks: `lock` guards the list and its revision (held only to copy or swap the pointer);
// `focusLock` the focus; `relistLock` the pending relists, snapshots and recent relists. The
// types, the grid key, the walk bookkeeping, the pre-catalog selection and the list hold are
// UI-thread state. A published list is never changed in place.
#pragma once

#include "model/image_file.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pm::model {

// One of the catalog's file types (a bucket: the kind name of its files' extension).
struct CatalogType {
  std::string bucket;
  int32_t count = 0;
  bool ticked = false;
  std::optional<std::string> label; // left empty by every catalog operation
  bool operator==(const CatalogType&) const = default;
};

// The selection the grid keeps across the next listing (a small record until the grid's holds
// exist): the first of `paths` that the listing shows is selected.
struct CatalogListHold {
  std::vector<std::string> paths;
  std::string reason;
  bool selectNow = false;
};

namespace catalog_detail {

struct FolderSnapshot {
  double stamp = -1; // the stored modification time of the folder's last relist (-1: not trusted)
  std::set<std::string> names;
};

struct RecentRelist {
  std::string folder;
  double at = 0; // wall-clock seconds of its install
};

struct CatalogState {
  mutable std::mutex lock;
  std::shared_ptr<const std::vector<ImageFile>> list = std::make_shared<const std::vector<ImageFile>>();
  uint32_t revision = 0;

  std::vector<CatalogType> types;
  std::optional<std::string> gridKey;

  mutable std::mutex focusLock;
  std::optional<std::string> focus;

  // Walk bookkeeping (the generation counter itself is FolderManager::catalogGeneration_).
  int runningGeneration = 0;
  bool running = false;
  std::string lastRootsKey;
  double lastStart = 0; // monotonic seconds; 0 before the first walk

  std::mutex relistLock;
  std::unordered_set<std::string> pendingRelists;
  std::unordered_map<std::string, FolderSnapshot> snapshots;
  std::unordered_map<std::string, RecentRelist> recentRelists;

  std::optional<std::string> preCatalogSelection;
  std::optional<CatalogListHold> listHold;
};

} // namespace catalog_detail
} // namespace pm::model
