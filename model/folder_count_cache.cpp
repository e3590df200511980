// SPDX-License-Identifier: GPL-3.0-or-later
// The folder item-count memo and the folder stamp it is checked against.
#include "model/folder_count_cache.h"

#include "foundation/path.h"

#include <sys/stat.h>

namespace pm::model {

namespace folder_count_cache_detail {
// Emptied whole past this many folders, so that a long session of browsing stays bounded.
constexpr size_t kMaxFolders = 65536;
} // namespace folder_count_cache_detail

std::optional<int64_t> folderStamp(std::string_view path) {
  const std::string normal = pm::path::normalized(path);
  struct stat st {};
  if (normal.empty() || ::stat(normal.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::optional<FolderCountCache::Entry> FolderCountCache::lookup(std::string_view path) const {
  const std::string key = pm::path::key(path);
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void FolderCountCache::store(std::string_view path, int32_t count, std::optional<int64_t> stamp) {
  std::string key = pm::path::key(path);
  std::lock_guard lock(mutex_);
  if (entries_.size() >= folder_count_cache_detail::kMaxFolders && !entries_.count(key)) entries_.clear();
  entries_[std::move(key)] = Entry{count, stamp};
}

bool FolderCountCache::isFresh(std::string_view path) const {
  const std::optional<Entry> entry = lookup(path);
  if (!entry || !entry->stamp) return false;
  const std::optional<int64_t> now = folderStamp(path); // read outside the lock
  return now && *now == *entry->stamp;
}

void FolderCountCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

size_t FolderCountCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

FolderCountCache& folderCountCache() {
  static FolderCountCache* cache = new FolderCountCache; // read by worker threads until the end
  return *cache;
}

} // namespace pm::model
