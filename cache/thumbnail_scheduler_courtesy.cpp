// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail scheduler's visible and selected photos, its courtesy queue and folder events.
#include "cache/thumbnail_scheduler_impl.h"

#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/directory_lister.h"
#include "platform/system_state.h"
#include "platform/volume.h"

#include <algorithm>
#include <atomic>

namespace pm::cache {

namespace thumbnail_scheduler_courtesy_detail {
// The courtesy queue is bounded: the newest requests win.
constexpr size_t kCourtesyLimit = 96;
constexpr int kRawBatch = 2;
constexpr int kOtherBatch = 6;
constexpr double kRawPause = 1.5;
constexpr double kOtherPause = 0.4;
} // namespace thumbnail_scheduler_courtesy_detail

// Hands the work to the task queue. The weak pointer keeps a queued task from holding the
// scheduler's state alive, and the task does nothing once that state is gone.
void ThumbnailScheduler::Impl::noteVisible(const std::string& path) {
  runSoon([weak = self, key = pm::path::key(path)] {
    auto impl = weak.lock();
    if (!impl) return;
    bool wake = false;
    {
      std::lock_guard lock(impl->stateMutex);
      std::optional<int32_t> index;
      if (impl->current) index = impl->current->indexOf(key);
      // A photo of the current walk that is not yet the anchor moves the anchor and wakes the
      // pump. Otherwise a wake is tried only if no pump is armed. kick() takes stateMutex itself,
      // so it is called after this block, and it queues nothing when a pump is armed or no work
      // remains.
      if (index && *index != impl->current->anchor) {
        impl->current->setAnchor(*index);
        wake = true;
      } else {
        wake = !impl->pumpArmed;
      }
    }
    if (wake) impl->kick();
  });
}

// Asks for the walk's level when a folder is current, so the result matches what the walk
// produces, and for the grid level otherwise. The request goes straight to the visible lane,
// without the courtesy queue or its pauses.
void ThumbnailScheduler::Impl::requestSelected(const std::string& path) {
  int32_t level = 0;
  {
    std::lock_guard lock(stateMutex);
    if (current) level = current->level;
  }
  if (level == 0) level = gridLevel();
  if (pm::filetypes::isPreviewOnlyRaw(path) || cache->failedRecently(path) ||
      cache->hasUsableLevel(path, static_cast<Resolution>(level)))
    return;
  cache->generateCache(
      path, static_cast<Resolution>(level), Lane::visible, 0, false, [](CacheResult) {}, 0);
}

// Filters the paths before taking stateMutex, so the cache is not queried under the lock. Keys
// already queued or in flight are passed over, and since each key is inserted as it is met, a path
// repeated within the list is queued once.
void ThumbnailScheduler::Impl::enqueueDeferred(const std::vector<std::string>& paths, int32_t level) {
  std::vector<CourtesyItem> items;
  for (const std::string& path : paths) {
    if (pm::filetypes::isPreviewOnlyRaw(path) || cache->failedRecently(path)) continue;
    items.push_back({path, {level}, -1, pm::filetypes::isRawFile(path)});
  }
  int added = 0;
  size_t queued = 0;
  bool queuePumpNow = false;
  {
    std::lock_guard lock(stateMutex);
    for (auto& item : items) {
      const std::string key = item.workKey();
      if (inFlightKeys.count(key) || courtesyKeys.count(key)) continue;
      courtesyKeys.insert(key);
      courtesy.push_back(std::move(item));
      ++added;
    }
    // The oldest requests leave from the front, and their keys must leave with them or the same
    // photo could not be queued again. With 90 queued and 10 added, the first 4 go and 96 remain.
    while (courtesy.size() > thumbnail_scheduler_courtesy_detail::kCourtesyLimit) {
      courtesyKeys.erase(courtesy.front().workKey());
      courtesy.pop_front();
    }
    // pumpArmed is tested and set under one lock, so two threads adding work at once cannot both
    // start a pump.
    if (!pumpArmed && !courtesy.empty()) pumpArmed = queuePumpNow = true;
    queued = courtesy.size();
  }
  if (added > 0)
    pm::log::writef("scheduler", "SCHEDULER: pre-scaldo +%d (%d in coda di cortesia) @%dpx", added,
                    static_cast<int>(queued), level);
  if (queuePumpNow) queuePump();
}

// The folder is marked before the listing starts, so a second request returns at once even while
// the first is still waiting. The mark is taken back if the volume is unavailable or the folder is
// dropped from the library.
void ThumbnailScheduler::Impl::prewarmFolderContents(const std::string& folder, int maximum) {
  const std::string key = pm::path::key(folder);
  {
    std::lock_guard lock(stateMutex);
    if (!prewarmedFolders.insert(key).second) return;
  }
  const int32_t level = gridLevel();
  runInBackground([weak = self, folder, key, maximum, level] {
    auto impl = weak.lock();
    if (!impl) return;
    // A card that is not plugged in now is tried again on the next request.
    if (pm::platform::isSecondaryVolumeUnavailable(folder)) {
      std::lock_guard lock(impl->stateMutex);
      impl->prewarmedFolders.erase(key);
      return;
    }
    const std::vector<std::string> list = listFolderImages(folder, maximum);
    if (!list.empty() && !impl->stopped) impl->enqueueDeferred(list, level);
  });
}

std::vector<std::string> ThumbnailScheduler::Impl::listFolderImages(const std::string& folder, int maximum) {
  std::vector<pm::platform::DirectoryEntry> entries;
  if (maximum <= 0 || !pm::platform::listDirectory(folder, entries)) return {};
  std::vector<std::string> names;
  for (auto& entry : entries) {
    if (entry.isDirectory || entry.isPlaceholder || entry.isHidden()) continue;
    if (!pm::filetypes::isRasterImageFile(entry.name)) continue;
    names.push_back(std::move(entry.name));
  }
  // Names equal but for case ("a.jpg", "A.JPG") are two files here: their bytes decide, so the
  // order never depends on the listing's.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = pm::text::compareNatural(a, b);
    return order != 0 ? order < 0 : a < b;
  });
  // Cut only after sorting, so these are the first names in natural order and not the first ones
  // the listing returned. The early return for maximum <= 0 also keeps a negative value from
  // becoming a huge size here.
  if (names.size() > static_cast<size_t>(maximum)) names.resize(static_cast<size_t>(maximum));
  const std::string base = pm::path::normalized(folder);
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back(pm::path::join(base, name));
  return paths;
}

double ThumbnailScheduler::Impl::powerFactor() {
  const bool saver = config.batterySaver ? config.batterySaver() : pm::platform::powerStatus().batterySaver;
  return saver ? 2.5 : 1.0;
}

// One step of the courtesy chain: take a batch, drop what is already usable, put the rest back if
// the foreground needs quiet, else start it and let the last completion queue the next step.
// pumpArmed stays set throughout and is cleared only when the queue is found empty.
void ThumbnailScheduler::Impl::pumpCourtesy() {
  std::vector<CourtesyItem> taken;
  bool raw = false;
  {
    std::lock_guard lock(stateMutex);
    if (courtesy.empty()) {
      pumpArmed = false;
      return;
    }
    raw = courtesy.front().isRaw;
    const size_t size = raw ? thumbnail_scheduler_courtesy_detail::kRawBatch
                            : thumbnail_scheduler_courtesy_detail::kOtherBatch;
    // Takes a run of one kind from the front without reordering. A queue of raw, raw, raw, other
    // gives batches of two raws, one raw, then the other.
    while (taken.size() < size && !courtesy.empty() && courtesy.front().isRaw == raw) {
      courtesyKeys.erase(courtesy.front().workKey());
      taken.push_back(std::move(courtesy.front()));
      courtesy.pop_front();
    }
  }
  std::vector<CourtesyItem> kept;
  for (auto& item : taken)
    if (!cache->hasUsableLevel(item.path, static_cast<Resolution>(item.levels.front())))
      kept.push_back(std::move(item));
  // Nothing to generate, so the next batch follows without a pause.
  if (kept.empty()) {
    queuePump();
    return;
  }
  if (const auto pause = foregroundPause(true)) {
    {
      std::lock_guard lock(stateMutex);
      // Walked backwards because push_front reverses: for A, B it pushes B and then A, which
      // restores the original order.
      for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        courtesyKeys.insert(it->workKey());
        courtesy.push_front(*it);
      }
    }
    queuePump(*pause);
    return;
  }
  const double delay = powerFactor() * (raw ? thumbnail_scheduler_courtesy_detail::kRawPause
                                            : thumbnail_scheduler_courtesy_detail::kOtherPause);
  // Starts at 1 for the loop itself, so completions that arrive while items are still being
  // started cannot reach zero early. With three items it rises to 4, and the last of three
  // completions and the closing finishOne() queues the single next pump. If every item is skipped,
  // the closing call does it alone.
  auto countdown = std::make_shared<std::atomic<int>>(1);
  auto finishOne = [weak = self, countdown, delay] {
    if (countdown->fetch_sub(1) != 1) return;
    if (auto impl = weak.lock()) impl->queuePump(delay);
  };
  for (const auto& item : kept) {
    if (stopped) break;
    if (config.shouldSkip && config.shouldSkip(item.path)) continue;
    const std::string key = item.workKey();
    {
      // Recorded before the cache is called, because the completion erases the key and may run
      // first. An insert after that would leave the key behind, and enqueueDeferred would refuse
      // the photo from then on.
      std::lock_guard lock(stateMutex);
      inFlightKeys.insert(key);
    }
    countdown->fetch_add(1);
    std::vector<Resolution> levels;
    for (const int32_t level : item.levels) levels.push_back(static_cast<Resolution>(level));
    cache->generateAllCachesInBatch(item.path, levels, Lane::prefetch, 0, false, {},
                                    [weak = self, key, finishOne](const std::map<Resolution, std::string>&) {
                                      if (auto impl = weak.lock()) {
                                        std::lock_guard lock(impl->stateMutex);
                                        impl->inFlightKeys.erase(key);
                                      }
                                      finishOne();
                                    });
  }
  finishOne();
}

void ThumbnailScheduler::Impl::dropOutsideLibrary(const std::string& root) {
  const std::string rootKey = pm::path::key(root);
  const std::string rootPath = pm::path::normalized(root);
  int32_t abandoned = 0;
  int32_t removed = 0;
  {
    std::lock_guard lock(stateMutex);
    if (current && pm::path::isInside(current->folderKey, rootKey, true)) {
      // Read before the walk is reset, for the log line below.
      abandoned = current->remaining;
      ++generation;
      current.reset();
      inFlight = 0;
      currentFolderKey.reset();
      currentFolderName.clear();
    }
    for (auto it = courtesy.begin(); it != courtesy.end();) {
      if (pm::path::isInside(it->path, rootKey, true)) {
        courtesyKeys.erase(it->workKey());
        it = courtesy.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    // Forgetting these marks lets a folder be prewarmed again if it is requested later.
    for (auto it = prewarmedFolders.begin(); it != prewarmedFolders.end();)
      it = pm::path::isInside(*it, rootKey, true) ? prewarmedFolders.erase(it) : std::next(it);
  }
  // Called with stateMutex released, since completions handed to the cache take that lock.
  cache->cancelQueuedWork(root);
  if (abandoned + removed > 0)
    pm::log::write("scheduler", "SCHEDULER: " + rootPath + " fuori dalla libreria - " +
                                    std::to_string(abandoned) + " miniature della cartella e " +
                                    std::to_string(removed) + " di cortesia abbandonate");
}

void ThumbnailScheduler::noteVisible(const std::string& path) {
  if (impl_->cache) impl_->noteVisible(path);
}

void ThumbnailScheduler::noteSelected(const std::string& path) {
  if (!impl_->cache) return;
  {
    std::lock_guard lock(impl_->stateMutex);
    impl_->selectedKey = pm::path::key(path);
  }
  impl_->noteVisible(path);
  impl_->runSoon([weak = impl_->self, path] {
    if (auto impl = weak.lock()) impl->requestSelected(path);
  });
}

void ThumbnailScheduler::noteFolderOpening(const std::string& folder) {
  if (!impl_->cache) return;
  const double t = impl_->now();
  {
    std::lock_guard lock(impl_->stateMutex);
    // isBusy() reports true until this deadline, 30 seconds on, unless endFolderOpening comes
    // first. A newer opening replaces an older one.
    impl_->opening = Impl::Opening{pm::path::key(folder), t, t + 30};
  }
  pm::log::write("scheduler", "SCHEDULER: apro " + pm::path::lastComponent(pm::path::normalized(folder)) +
                                  " - lo sfondo aspetta il cammino");
}

void ThumbnailScheduler::endFolderOpening(const std::string& folder) {
  std::lock_guard lock(impl_->stateMutex);
  // The key must match: if B began opening after A, a late end for A leaves B's opening in place.
  if (impl_->opening && impl_->opening->key == pm::path::key(folder)) impl_->opening.reset();
}

void ThumbnailScheduler::noteFolderLeft(const std::string& folder) {
  if (!impl_->cache) return;
  const std::string folderKey = pm::path::key(folder);
  std::lock_guard lock(impl_->stateMutex);
  for (auto it = impl_->courtesy.begin(); it != impl_->courtesy.end();) {
    // Compares the immediate parent, so photos in subfolders stay queued. Work already in flight
    // is not touched.
    if (pm::path::key(pm::path::parent(it->path)) == folderKey) {
      impl_->courtesyKeys.erase(it->workKey());
      it = impl_->courtesy.erase(it);
    } else {
      ++it;
    }
  }
}

void ThumbnailScheduler::dropOutsideLibrary(const std::string& root) {
  if (impl_->cache) impl_->dropOutsideLibrary(root);
}

void ThumbnailScheduler::prewarmFolderContents(const std::string& folder, int maximum) {
  // Without a cache the task threads are never started, so nothing queued would run.
  if (impl_->cache) impl_->prewarmFolderContents(folder, maximum);
}

} // namespace pm::cache
