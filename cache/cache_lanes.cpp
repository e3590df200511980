// SPDX-License-Identifier: GPL-3.0-or-later
// The cache's work queue: focus state, the worker loop, and which queued item a free worker takes.
// The queues are plain FIFOs; every ordering happens when a worker picks.
#include "cache/background_stand_ins.h"
#include "cache/multi_resolution_cache_impl.h"
#include "cache/source_readiness.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/thread_name.h"
#include "platform/system_state.h"
#include "platform/volume.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace pm::cache {

namespace cache_lanes_detail {

constexpr int64_t kMaxBytesInFlight = 2147483648LL; // 2 GiB of source files at once
constexpr size_t kMaxRecentVisible = 300;
constexpr size_t kMaxSelectionKeys = 64;
constexpr int32_t kViewerHoldPriority = 500;

const char* laneText(Lane lane) {
  return lane == Lane::visible ? "visible" : "prefetch";
}

// Heavy items (those that need the develop engine) a pick lets run at once. The engine itself
// develops one photo at a time; an item spends most of its time outside it, making and writing its
// levels, so one heavy item beside the developing one keeps the engine busy instead of idle
// between items. The viewer photo and the selection may start beside those; with a photo open in
// the viewer, the other focused photos wait until no heavy item runs.
constexpr int32_t kHeavyInGeneral = 2;
constexpr int32_t kHeavyWithFocus = 3;

// The limits every pick applies, read once from the counters (queueMutex held while it lives).
struct PickLimits {
  const MultiResolutionCache::Impl& impl;
  bool noHeavy;
  bool generalHeavyRoom;
  bool focusHeavyRoom;
  bool viewerSet;

  explicit PickLimits(const MultiResolutionCache::Impl& cache)
      : impl(cache), noHeavy(cache.heavyInFlight < 1),
        generalHeavyRoom(cache.heavyInFlight < kHeavyInGeneral),
        focusHeavyRoom(cache.heavyInFlight < kHeavyWithFocus), viewerSet(cache.viewerPhotoKey.has_value()) {}

  // One running item per source on a secondary volume; the viewer's disk holds the others.
  template <class Item> bool pathRule(const Item& item) const {
    if (item.secondaryVolume && impl.secondaryInFlightByPath.count(item.pathKey)) return false;
    return !impl.heldForViewer(item.pathKey, item.priority);
  }
  template <class Item> bool loadLimits(const Item& item) const {
    if (item.secondaryVolume && (impl.secondaryInFlight >= 2 ||
                                 (impl.unfocusedSecondaryInFlight > 0 && !impl.isFocused(item.pathKey))))
      return false;
    return impl.inFlightBytes < kMaxBytesInFlight;
  }
  // The viewer photo and the selected photo.
  template <class Item> bool focusTest(const Item& item) const {
    return (!item.heavy || focusHeavyRoom) && pathRule(item);
  }
  // The selection and the recently requested visible photos.
  template <class Item> bool nearTest(const Item& item) const {
    const bool heavyOk = !item.heavy || (viewerSet ? noHeavy : focusHeavyRoom);
    return heavyOk && loadLimits(item) && pathRule(item);
  }
  // Everything else.
  template <class Item> bool generalTest(const Item& item) const {
    return (!item.heavy || generalHeavyRoom) && loadLimits(item) && pathRule(item);
  }
  // Whether the stage of a pick that would take the item lets it start now.
  template <class Item> bool startsNow(const Item& item) const {
    const std::string& k = item.pathKey;
    if ((impl.viewerPhotoKey && *impl.viewerPhotoKey == k) || (impl.selectedKey && *impl.selectedKey == k))
      return focusTest(item);
    if (impl.selectionKeys.count(k) || impl.recentVisibleSet.count(k)) return nearTest(item);
    return generalTest(item);
  }
};

} // namespace cache_lanes_detail

int32_t workerCountFor(unsigned hardwareThreads) {
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(hardwareThreads) - 1, 10);
  return n < 3 ? 2 : static_cast<int32_t>(n);
}

int32_t focusedWorkerCountFor(int32_t workers) {
  return std::max<int32_t>(2, workers / 2);
}

std::string levelsKey(const std::vector<Resolution>& levels) {
  std::vector<std::string> texts;
  texts.reserve(levels.size());
  for (Resolution r : levels) texts.push_back(std::to_string(pixelsOf(r)));
  std::sort(texts.begin(), texts.end());
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += ",";
    out += t;
  }
  return out;
}

int32_t MultiResolutionCache::Impl::workerCount() const {
  return workerLimit > 0 ? workerLimit : workerCountFor(std::thread::hardware_concurrency());
}

int32_t MultiResolutionCache::Impl::focusedWorkerCount() const {
  return focusedWorkerCountFor(workerCount());
}

bool MultiResolutionCache::Impl::isFocused(const std::string& pathKey) const {
  return (viewerPhotoKey && *viewerPhotoKey == pathKey) || (selectedKey && *selectedKey == pathKey) ||
         selectionKeys.count(pathKey) > 0 || recentVisibleSet.count(pathKey) > 0;
}

bool MultiResolutionCache::Impl::isFocusedLocked(const std::string& pathKey) {
  std::lock_guard lock(queueMutex);
  return isFocused(pathKey);
}

bool MultiResolutionCache::Impl::inCurrentFolder(const std::string& key) const {
  return currentFolderKey && !key.empty() && pm::path::isInside(key, *currentFolderKey, true);
}

bool MultiResolutionCache::Impl::heldForViewer(const std::string& pathKey, int32_t priority) const {
  return viewerVolumeKey && !(viewerPhotoKey && *viewerPhotoKey == pathKey) &&
         priority < cache_lanes_detail::kViewerHoldPriority &&
         pm::path::isInside(pathKey, *viewerVolumeKey, true);
}

void MultiResolutionCache::Impl::startWorkersLocked(std::vector<std::thread>& ended) {
  if (!workers) return;
  const size_t wanted =
      std::min(workers->limit(), size_t(std::max(inFlight, 0)) + singleQueue.size() + batchQueue.size());
  try {
    while (workers->running() < wanted) workers->startOne([this] { workerLoop(); }, ended);
  } catch (const std::system_error&) {
    // No thread now: the items wait for a running worker or the next one started.
  }
}

void MultiResolutionCache::Impl::notifyWork() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(queueMutex);
    if (!stopping.load()) startWorkersLocked(ended);
  }
  workAvailable.notify_all();
  joinAll(ended);
}

void MultiResolutionCache::Impl::workerLoop() {
  pm::nameThisThread("cache.worker");
  std::unique_lock lock(queueMutex);
  for (;;) {
    if (stopping.load()) return;
    std::optional<CacheWorkItem> single;
    std::optional<BatchCacheWorkItem> batch;
    bool unfocusedSecondary = false;
    std::string message;
    auto idleSince = std::chrono::steady_clock::now();
    while (!pickNextLocked(single, batch, unfocusedSecondary, message)) {
      workAvailable.wait_for(lock, std::chrono::milliseconds(500));
      if (stopping.load()) return;
      // Nothing queued for the idle time: this worker ends (the next item queued starts one).
      if (!singleQueue.empty() || !batchQueue.empty()) {
        idleSince = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - idleSince >= workers->idleTime) {
        workers->ending();
        return;
      }
    }
    if (stopping.load()) {
      // The taken item is dropped unanswered like every queued one; its callbacks go unlocked.
      lock.unlock();
      single.reset();
      batch.reset();
      return;
    }
    // A background item runs at a lower priority, so the UI thread and the photos the user waits
    // for get the cores first. An unprivileged thread cannot raise its priority again, so the
    // worker hands its place to a new thread started now, at this normal priority, and ends after
    // the item. Without a new thread it runs the item at normal priority and stays.
    const int32_t lane = batch ? effectiveLaneLocked(batch->pathKey, batch->folderKey, batch->lane)
                               : effectiveLaneLocked(single->pathKey, single->folderKey, single->lane);
    std::vector<std::thread> ended;
    const bool lowered = lane > 0 && workers->handOver([this] { workerLoop(); }, ended);
    lock.unlock();
    joinAll(ended);
    if (lowered) pm::platform::setWorkerPriority(lane);
    if (!message.empty()) pm::log::write("cache", message);
    if (batch)
      runBatch(std::move(*batch), unfocusedSecondary);
    else if (single)
      runSingle(std::move(*single), unfocusedSecondary);
    single.reset();
    batch.reset();
    lock.lock();
    if (lowered) {
      workers->ending();
      return;
    }
  }
}

bool MultiResolutionCache::Impl::pickNextLocked(std::optional<CacheWorkItem>& single,
                                                std::optional<BatchCacheWorkItem>& batch,
                                                bool& unfocusedSecondary, std::string& message) {
  const int32_t workers = workerCount();
  if (inFlight >= workers + focusedWorkerCount() || (singleQueue.empty() && batchQueue.empty())) return false;
  // With the regular workers all busy, the extra ones take only what the user waits for: the viewer
  // photo, the selected photo, and the visible lane's asks of the focus stages (not the walk's
  // batches of photos that were on screen).
  const bool focusedOnly = inFlight >= workers;
  const cache_lanes_detail::PickLimits limits(*this);
  auto focusTest = [&](const auto& item) { return limits.focusTest(item); };
  auto nearTest = [&](const auto& item) {
    return (!focusedOnly || item.lane == Lane::visible) && limits.nearTest(item);
  };
  auto generalTest = [&](const auto& item) { return limits.generalTest(item); };
  const bool viewerSet = viewerPhotoKey.has_value();

  // Which queue and position was found: 0 none, 1 single, 2 batch.
  int found = 0;
  size_t at = 0;
  auto firstIn = [&](auto& queue, int which, const auto& accepts) {
    for (size_t i = 0; i < queue.size(); ++i)
      if (accepts(queue[i])) {
        found = which;
        at = i;
        return true;
      }
    return false;
  };
  auto keyStage = [&](const std::string& key) {
    auto accepts = [&](const auto& item) { return item.pathKey == key && focusTest(item); };
    return firstIn(singleQueue, 1, accepts) || firstIn(batchQueue, 2, accepts);
  };

  bool done = viewerSet && keyStage(*viewerPhotoKey);
  if (!done && selectedKey && selectedKey != viewerPhotoKey) done = keyStage(*selectedKey);
  if (!done && !selectionKeys.empty()) {
    auto accepts = [&](const auto& item) { return selectionKeys.count(item.pathKey) && nearTest(item); };
    done = firstIn(singleQueue, 1, accepts) || firstIn(batchQueue, 2, accepts);
  }
  if (!done && !recentVisibleSet.empty()) {
    auto newest = [&](auto& queue, int which) {
      bool any = false;
      uint64_t best = 0;
      for (size_t i = 0; i < queue.size(); ++i) {
        auto stamp = recentVisibleStamps.find(queue[i].pathKey);
        if (stamp == recentVisibleStamps.end() || !nearTest(queue[i])) continue;
        if (!any || stamp->second > best) {
          any = true;
          best = stamp->second;
          found = which;
          at = i;
        }
      }
      return any;
    };
    done = newest(singleQueue, 1) || newest(batchQueue, 2);
  }
  if (!done && !focusedOnly) {
    // While level generations wait for memory, one more background batch would only wait beside
    // them: the free workers stay free for single levels (the grid's cells) until memory frees.
    const bool memoryFull = levelMemory.waiting() > 0;
    auto here = [&](const auto& item) { return generalTest(item) && inCurrentFolder(item.folderKey); };
    done = (!memoryFull && (firstIn(batchQueue, 2, here) || firstIn(batchQueue, 2, generalTest))) ||
           firstIn(singleQueue, 1, here) || firstIn(singleQueue, 1, generalTest);
  }
  if (!done) return false;

  bool heavy = false;
  bool secondary = false;
  std::string pathKey;
  if (found == 1) {
    single = std::move(singleQueue[at]);
    singleQueue.erase(singleQueue.begin() + static_cast<std::ptrdiff_t>(at));
    heavy = single->heavy;
    secondary = single->secondaryVolume;
    pathKey = single->pathKey;
  } else {
    batch = std::move(batchQueue[at]);
    batchQueue.erase(batchQueue.begin() + static_cast<std::ptrdiff_t>(at));
    heavy = batch->heavy;
    secondary = batch->secondaryVolume;
    pathKey = batch->pathKey;
  }
  ++inFlight;
  if (heavy) ++heavyInFlight;
  unfocusedSecondary = false;
  if (secondary) {
    ++secondaryInFlight;
    ++secondaryInFlightByPath[pathKey];
    if (!isFocused(pathKey)) {
      unfocusedSecondary = true;
      ++unfocusedSecondaryInFlight;
    }
  }
  if (!selectionReported && selectedKey && *selectedKey == pathKey) {
    selectionReported = true;
    const double since = monotonicSeconds() - selectionChangedAt;
    if (since < 30)
      message = "🎯 PRIORITY: " + pm::path::lastComponent(pathKey) + " in volo dopo " +
                std::to_string(static_cast<int64_t>(since * 1000 + 0.5)) + " ms";
  }
  return true;
}

void MultiResolutionCache::Impl::finishItem(bool heavy, bool secondaryVolume, const std::string& pathKey,
                                            int64_t bytes, bool unfocusedSecondary) {
  bool idle = false;
  {
    std::lock_guard lock(queueMutex);
    inFlight = std::max(inFlight - 1, 0);
    if (heavy) heavyInFlight = std::max(heavyInFlight - 1, 0);
    inFlightBytes = std::max<int64_t>(inFlightBytes - bytes, 0);
    if (secondaryVolume) {
      secondaryInFlight = std::max(secondaryInFlight - 1, 0);
      auto it = secondaryInFlightByPath.find(pathKey);
      if (it != secondaryInFlightByPath.end()) {
        if (it->second < 2)
          secondaryInFlightByPath.erase(it);
        else
          --it->second;
      }
    }
    if (unfocusedSecondary) unfocusedSecondaryInFlight = std::max(unfocusedSecondaryInFlight - 1, 0);
    ++completedCount;
    idle = inFlight == 0 && singleQueue.empty() && batchQueue.empty();
  }
  workAvailable.notify_all();
  noteItemFinished(idle);
}

void MultiResolutionCache::Impl::enqueueBatch(BatchCacheWorkItem item) {
  {
    std::lock_guard lock(queueMutex);
    batchQueue.push_back(std::move(item));
  }
  notifyWork();
}

void MultiResolutionCache::Impl::setViewerPhoto(const std::optional<std::string>& path) {
  std::optional<std::string> pathKey;
  std::optional<std::string> volumeKey;
  if (path) {
    pathKey = pm::path::key(*path);
    if (isOnSecondaryVolume(*path)) {
      const std::string root = pm::platform::volumeRoot(*path);
      if (!root.empty()) volumeKey = pm::path::key(root);
    }
  }
  bool holdLine = false;
  {
    std::lock_guard lock(queueMutex);
    viewerPhotoKey = pathKey;
    viewerPhotoPath = path;
    viewerVolumeKey = volumeKey;
    if (volumeKey) {
      holdLine = viewerHoldLogKey != pathKey;
      viewerHoldLogKey = pathKey;
    } else {
      viewerHoldLogKey.reset();
    }
  }
  if (holdLine)
    pm::log::write("cache",
                   "🖼 VIEWER: " + pm::path::lastComponent(*path) + " sfondo fermo su " + *volumeKey);
  notifyWork();
}

void MultiResolutionCache::Impl::setSelection(const std::optional<std::string>& selected,
                                              const std::vector<std::string>& paths) {
  std::optional<std::string> newKey;
  if (selected) newKey = pm::path::key(*selected);
  std::unordered_set<std::string> keys;
  if (paths.size() <= cache_lanes_detail::kMaxSelectionKeys)
    for (const std::string& p : paths) keys.insert(pm::path::key(p));
  const double now = monotonicSeconds();
  bool line = false;
  {
    std::lock_guard lock(queueMutex);
    const bool changed = selectedKey != newKey;
    selectedKey = newKey;
    selectionKeys = std::move(keys);
    if (changed) {
      selectionChangedAt = now;
      selectionReported = !newKey.has_value();
      if (newKey && now - selectionLoggedAt >= 0.25) {
        selectionLoggedAt = now;
        line = true;
      }
    }
  }
  if (line) pm::log::write("cache", "🎯 PRIORITY: selezionata " + pm::path::lastComponent(*selected));
  notifyWork();
}

void MultiResolutionCache::Impl::setCurrentFolder(const std::optional<std::string>& folder) {
  {
    std::lock_guard lock(queueMutex);
    currentFolderKey.reset();
    if (folder) currentFolderKey = pm::path::key(*folder);
    if (currentFolderKey) {
      for (auto it = recentVisibleList.begin(); it != recentVisibleList.end();) {
        const std::string& k = *it;
        const bool keep = (viewerPhotoKey && *viewerPhotoKey == k) || (selectedKey && *selectedKey == k) ||
                          selectionKeys.count(k) || pm::path::isInside(k, *currentFolderKey, true);
        if (keep) {
          ++it;
          continue;
        }
        recentVisibleSet.erase(k);
        recentVisibleStamps.erase(k);
        it = recentVisibleList.erase(it);
      }
    }
  }
  notifyWork();
}

bool MultiResolutionCache::Impl::hasRunnableVisibleWork(const std::string& askingKey) {
  std::lock_guard lock(queueMutex);
  const cache_lanes_detail::PickLimits limits(*this);
  // Only work that needs the engine and that a free worker could start now is worth yielding for:
  // a picture decoded without the engine never takes it, and an item the heavy limits keep queued
  // (the asking develop itself counts in them) would be waited for until the yield runs out. The
  // asking photo's own requests wait for its develop, not the other way round.
  auto runnable = [&](const auto& item) {
    if (item.lane != Lane::visible || !item.heavy || item.pathKey == askingKey) return false;
    if (!inCurrentFolder(item.folderKey) && !recentVisibleSet.count(item.pathKey)) return false;
    return limits.startsNow(item);
  };
  return std::any_of(singleQueue.begin(), singleQueue.end(), runnable) ||
         std::any_of(batchQueue.begin(), batchQueue.end(), runnable);
}

bool MultiResolutionCache::Impl::isIdle() {
  std::lock_guard lock(queueMutex);
  return singleQueue.empty() && batchQueue.empty() && inFlight == 0;
}

MultiResolutionCache::WorkCounts MultiResolutionCache::Impl::workCounts() {
  std::lock_guard lock(queueMutex);
  return WorkCounts{static_cast<int32_t>(singleQueue.size()), static_cast<int32_t>(batchQueue.size()),
                    inFlight, heavyInFlight, completedCount};
}

std::vector<std::string> MultiResolutionCache::Impl::queueSnapshot(int limit) {
  std::vector<std::string> lines;
  if (limit <= 0) return lines;
  std::lock_guard lock(queueMutex);
  for (const BatchCacheWorkItem& item : batchQueue) {
    if (static_cast<int>(lines.size()) >= limit) return lines;
    lines.push_back(item.path + " → " + levelsKey(item.resolutions) + " [" +
                    cache_lanes_detail::laneText(item.lane) + ", batch]");
  }
  for (const CacheWorkItem& item : singleQueue) {
    if (static_cast<int>(lines.size()) >= limit) return lines;
    lines.push_back(item.path + " → " + std::to_string(pixelsOf(item.resolution)) + " [" +
                    cache_lanes_detail::laneText(item.lane) + "]");
  }
  return lines;
}

std::vector<std::string> MultiResolutionCache::Impl::queuedPaths() {
  std::lock_guard lock(queueMutex);
  std::vector<std::string> out;
  for (const BatchCacheWorkItem& item : batchQueue) out.push_back(item.path);
  for (const CacheWorkItem& item : singleQueue) out.push_back(item.path);
  return out;
}

std::vector<std::string> MultiResolutionCache::Impl::queuedFolderKeys() {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen; // views of the items' keys, valid under the lock
  std::lock_guard lock(queueMutex);
  // A queue mostly runs folder by folder: an item of the folder before needs no look-up.
  const auto note = [&](const std::string& folderKey) {
    if (!out.empty() && out.back() == folderKey) return;
    if (seen.insert(folderKey).second) out.push_back(folderKey);
  };
  for (const BatchCacheWorkItem& item : batchQueue) note(item.folderKey);
  for (const CacheWorkItem& item : singleQueue) note(item.folderKey);
  return out;
}

bool MultiResolutionCache::Impl::priorityWorkPending() {
  std::lock_guard lock(queueMutex);
  if (!viewerPhotoKey && !selectedKey) return false;
  if (viewerPhotoKey && viewerVolumeKey && secondaryInFlightByPath.count(*viewerPhotoKey)) return true;
  auto wanted = [&](const auto& item) {
    return (viewerPhotoKey && item.pathKey == *viewerPhotoKey) ||
           (selectedKey && item.pathKey == *selectedKey);
  };
  return std::any_of(singleQueue.begin(), singleQueue.end(), wanted) ||
         std::any_of(batchQueue.begin(), batchQueue.end(), wanted);
}

bool MultiResolutionCache::Impl::isViewerOrCurrentFolderPath(const std::string& path) {
  const std::string key = pm::path::key(path);
  std::lock_guard lock(queueMutex);
  if (viewerPhotoKey && *viewerPhotoKey == key) return true;
  return currentFolderKey && pm::path::isInside(key, *currentFolderKey, true);
}

} // namespace pm::cache
