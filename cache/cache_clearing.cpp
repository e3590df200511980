// SPDX-License-Identifier: GPL-3.0-or-later
// Emptying the cache (every entry folder, the queued single levels, the failure memory and the
// monitoring), and watching the files of the photos the cache was asked about so that edits made
// by other programs reach the invalidation.
#include "cache/file_monitor.h"
#include "cache/multi_resolution_cache_impl.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "xmp/sidecar_manager.h"

#include <filesystem>
#include <system_error>

namespace pm::cache {

namespace cache_clearing_detail {

// Past this many photos the monitored set is emptied; they are simply watched again when next asked for.
constexpr size_t kMaxMonitoredSources = 20000;
// The root's mark for backup and indexing tools, which stays when the entries go.
constexpr std::string_view kCacheTagName = "CACHEDIR.TAG";

// 64 characters from 0-9 and a-f: the name of an entry folder (a path's key digest).
bool isEntryFolderName(std::string_view name) {
  if (name.size() != 64) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void clearNow(MultiResolutionCache::Impl& cache, const std::function<void()>& completion) {
  std::vector<pm::platform::DirectoryEntry> entries;
  if (pm::platform::listDirectory(cache.cacheRoot, entries))
    for (const auto& entry : entries) {
      // Other folders belong to other stores (the RAW decode cache among them).
      if (entry.isDirectory && !isEntryFolderName(entry.name)) continue;
      if (!entry.isDirectory && entry.name == kCacheTagName) continue;
      std::error_code ignored;
      std::filesystem::remove_all(pm::path::join(cache.cacheRoot, entry.name), ignored);
    }
  std::vector<CacheWorkItem> singles;
  {
    std::lock_guard lock(cache.queueMutex);
    singles.reserve(cache.singleQueue.size());
    for (CacheWorkItem& item : cache.singleQueue) singles.push_back(std::move(item));
    cache.singleQueue.clear();
  }
  // Already on the change queue, where dropped work is answered.
  cache.answerDroppedWork(std::move(singles), {}, {}, "cache cleared", false);
  cache.readiness->forgetAllFailures();
  {
    std::unordered_set<std::string> dropped;
    std::lock_guard lock(cache.monitoredMutex);
    dropped.swap(cache.monitoredSources);
  }
  if (cache.monitor) cache.monitor->stopAll();
  pm::log::write("cache", "Cache cleared");
  if (completion) completion();
}

} // namespace cache_clearing_detail

void MultiResolutionCache::Impl::clearCache(std::function<void()> completion) {
  if (!changeQueue) return;
  std::weak_ptr<Impl> weak = weak_from_this();
  changeQueue->post([weak, completion = std::move(completion)] {
    if (auto self = weak.lock()) cache_clearing_detail::clearNow(*self, completion);
  });
}

void MultiResolutionCache::Impl::startMonitoringIfNeeded(const std::string& path) {
  if (!monitor || !changeQueue) return;
  const std::string k = pm::path::key(path);
  bool inserted = false;
  {
    std::lock_guard lock(monitoredMutex);
    if (monitoredSources.size() > cache_clearing_detail::kMaxMonitoredSources) monitoredSources.clear();
    inserted = monitoredSources.insert(k).second;
  }
  if (!inserted) return;
  std::weak_ptr<Impl> weak = weak_from_this();
  changeQueue->post([weak, path] {
    if (auto self = weak.lock()) self->startMonitoring(path);
  });
}

void MultiResolutionCache::Impl::startMonitoring(const std::string& path) {
  if (!monitor) return;
  {
    const std::string k = pm::path::key(path);
    std::lock_guard lock(monitoredMutex);
    monitoredSources.insert(k);
  }
  monitor->watchFile(path);
  // Only sidecars that exist now are watched; one made later is found when the photo is next armed.
  for (const std::string& sidecar : sidecars->sidecarFiles(path))
    if (monitor->watchFile(sidecar))
      pm::log::write("cache", "📋 Starting XMP sidecar monitoring: " + pm::path::lastComponent(sidecar));
}

void MultiResolutionCache::Impl::stopMonitoringFolder(const std::string& folder) {
  const std::string folderKey = pm::path::key(folder);
  {
    std::lock_guard lock(monitoredMutex);
    std::erase_if(monitoredSources,
                  [&](const std::string& k) { return pm::path::isInside(k, folderKey, true); });
  }
  if (monitor) monitor->unwatchTree(folder);
}

// ---- The public operations ----

void MultiResolutionCache::clearCache(std::function<void()> completion) {
  impl_->clearCache(std::move(completion));
}
void MultiResolutionCache::startMonitoring(const std::string& path) {
  impl_->startMonitoring(path);
}
void MultiResolutionCache::stopMonitoringFolder(const std::string& folder) {
  impl_->stopMonitoringFolder(folder);
}

} // namespace pm::cache
