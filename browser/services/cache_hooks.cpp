// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/services/cache_hooks.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "browser/services/browser_notices.h"
#include "browser/services/browser_services.h"
#include "browser/services/space_map_indexer.h"
#include "cache/favorite_thumbnail_store.h"
#include "cache/folder_preview_cache.h"
#include "cache/multi_resolution_cache.h"
#include "cache/texture_preloader.h"
#include "cache/thumbnail_scheduler.h"
#include "model/work_queues.h"

namespace pm::browser {

namespace cache_hooks_detail {

// The first thumbnails of a freshly entered folder asked for at once.
constexpr size_t kBurstCount = 4;
// Stale-thumbnail checks rest this long after every so many photos.
constexpr size_t kChecksPerRest = 25;
constexpr auto kCheckRest = std::chrono::milliseconds(150);

// Guards both seams below. Readers copy a seam under the lock and call the copy after letting go,
// so a seam may itself call setCheckSeams without deadlocking on this non-recursive mutex.
std::mutex seamsMutex;
std::function<void()> pauseSeam;
std::function<void(const std::string&)> checkSeam;

// Blocks the calling thread, which for the queued checks is the background queue's. A stop of the
// services does not cut the rest short; the check loop sees it at its next path.
void restBetweenChecks() {
  std::function<void()> pause;
  {
    std::lock_guard lock(seamsMutex);
    pause = pauseSeam;
  }
  if (pause) {
    pause();
    return;
  }
  // Whole milliseconds, a fraction counted as one more, until the deadline has passed.
  const auto deadline = std::chrono::steady_clock::now() + kCheckRest;
  // The clock is read again after each sleep, so one that ends early is followed by another for
  // the remainder. With 0.4 ms left, rounding down would give a sleep of 0 ms and a busy loop;
  // rounding up gives 1 ms. The loop condition keeps the difference above zero.
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    const double ms = std::chrono::duration<double, std::milli>(deadline - now).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(std::ceil(ms))));
  }
}

// A set check seam wins even when there is no cache. With neither, the photo is passed over, yet
// the caller still counts it towards the next rest.
void checkOne(pm::cache::MultiResolutionCache* cache, const std::string& path) {
  std::function<void(const std::string&)> check;
  {
    std::lock_guard lock(seamsMutex);
    check = checkSeam;
  }
  if (check)
    check(path);
  else if (cache)
    cache->checkAndInvalidateIfNeeded(path);
}

} // namespace cache_hooks_detail

// Both seams are replaced together: passing only a check also puts the real rest back.
void CacheHooks::setCheckSeams(std::function<void()> pause, std::function<void(const std::string&)> check) {
  std::lock_guard lock(cache_hooks_detail::seamsMutex);
  cache_hooks_detail::pauseSeam = std::move(pause);
  cache_hooks_detail::checkSeam = std::move(check);
}

// As in the other forwarders here, a null service pointer makes the call do nothing.
void CacheHooks::noteCurrentFolder(const std::optional<std::string>& folder) {
  if (pm::cache::MultiResolutionCache* cache = services().cache) cache->setCurrentFolder(folder);
}

void CacheHooks::cancelPrefetch() {
  if (pm::cache::MultiResolutionCache* cache = services().cache) cache->cancelPrefetchWork();
}

void CacheHooks::folderChanged(const std::string& folder, const std::optional<std::string>& previous) {
  if (pm::cache::MultiResolutionCache* cache = services().cache)
    cache->cancelQueuedVisibleWork(folder, previous);
}

void CacheHooks::folderOpened(const std::string& folder) {
  if (pm::cache::ThumbnailScheduler* scheduler = services().scheduler) scheduler->noteFolderOpening(folder);
}

void CacheHooks::folderHasNoPhotos(const std::string& folder) {
  if (pm::cache::ThumbnailScheduler* scheduler = services().scheduler) scheduler->endFolderOpening(folder);
}

void CacheHooks::folderLeft(const std::string& folder) {
  if (pm::cache::ThumbnailScheduler* scheduler = services().scheduler) scheduler->noteFolderLeft(folder);
}

void CacheHooks::dropFolderWork(const std::string& folder) {
  if (pm::cache::MultiResolutionCache* cache = services().cache) cache->stopMonitoringFolder(folder);
}

void CacheHooks::startMonitoringImages(const std::vector<std::string>& photoPaths) {
  if (photoPaths.empty()) return;
  // The task owns a copy of the paths, since the caller's vector may be gone by the time the queue
  // runs it.
  postUtility([paths = photoPaths] {
    for (const std::string& path : paths) {
      // Read anew for each path, so a stop or a cache that has gone takes effect in the middle of
      // a long list.
      Services& s = services();
      if (s.stopping.load()) return;
      if (s.cache) s.cache->startMonitoring(path);
    }
  });
}

// The requests go out in list order, so the caller's sorting decides which photos come first. The
// results are ignored.
void CacheHooks::entryBurst(const std::vector<std::string>& photoPaths) {
  Services& s = services();
  pm::cache::MultiResolutionCache* cache = s.cache;
  if (!cache || photoPaths.empty()) return;
  const int level = s.scheduler ? s.scheduler->gridLevel() : 256;
  // A folder of 3 photos gives 3 requests, one of 200 gives 4.
  const size_t count = std::min(photoPaths.size(), cache_hooks_detail::kBurstCount);
  for (size_t i = 0; i < count; ++i)
    cache->generateCache(
        photoPaths[i], static_cast<pm::cache::Resolution>(level), pm::cache::Lane::visible, 0, false,
        [](pm::cache::CacheResult) {}, 0);
}

void CacheHooks::prefetchFolder(const std::string& folder, std::vector<std::string> photoPaths) {
  if (pm::cache::ThumbnailScheduler* scheduler = services().scheduler)
    scheduler->prefetchFolder(folder, std::move(photoPaths));
}

void CacheHooks::warmImagesAround(const std::vector<std::string>& photoPaths, const std::string& folder) {
  if (pm::cache::TexturePreloader* preloader = services().preloader)
    preloader->preloadFolder(photoPaths, folder);
}

void CacheHooks::resetWarmImages() {
  if (pm::cache::TexturePreloader* preloader = services().preloader) preloader->reset();
}

void CacheHooks::pregenerateFolderPreviews(const std::string& folder) {
  if (pm::cache::FolderPreviewCache* previews = services().folderPreviews)
    previews->preGenerateTree(folder, 1, 60);
}

void CacheHooks::cancelFolderPreviews() {
  if (pm::cache::FolderPreviewCache* previews = services().folderPreviews) previews->stopCrawl();
}

void CacheHooks::refreshFavoriteThumbnail(const std::string& path, bool flag) {
  if (pm::cache::FavoriteThumbnailStore* favorites = services().favoriteThumbnails)
    favorites->refresh(path, flag);
}

void CacheHooks::forgetFavoriteThumbnail(const std::string& path) {
  if (pm::cache::FavoriteThumbnailStore* favorites = services().favoriteThumbnails) favorites->forget(path);
}

// Queues an unforced update on the space map's own thread. It changes nothing when the folder has
// no stored record or its record is still fresh, so repeated listings cost little.
void CacheHooks::folderListed(const std::string& folder) {
  inspector::spacemap::noteFolderChanged(folder);
}

void CacheHooks::checkAndInvalidateIfNeeded(const std::vector<std::string>& photoPaths) {
  Services& s = services();
  // Without a background queue the checks are dropped, not run on the calling thread.
  if (photoPaths.empty() || s.stopping.load() || !s.backgroundQueue) return;
  s.backgroundQueue->post([paths = photoPaths] {
    // Counts within this one call: 60 photos rest after the 25th and the 50th, 20 photos never,
    // and exactly 25 rest once after the last.
    size_t checked = 0;
    for (const std::string& path : paths) {
      Services& now = services();
      if (now.stopping.load()) return;
      cache_hooks_detail::checkOne(now.cache, path);
      if (++checked % cache_hooks_detail::kChecksPerRest == 0) cache_hooks_detail::restBetweenChecks();
    }
  });
}

// Without a scheduler the answer is nullopt, the same value the space map's background walk takes
// from the scheduler as leave to go on.
std::optional<double> CacheHooks::backgroundPause() {
  if (pm::cache::ThumbnailScheduler* scheduler = services().scheduler) return scheduler->backgroundPause();
  return std::nullopt;
}

// A missing cache counts as idle, so a caller waiting for idleness is not held up by it.
bool CacheHooks::isCacheIdle() {
  if (pm::cache::MultiResolutionCache* cache = services().cache) return cache->isIdle();
  return true;
}

} // namespace pm::browser
