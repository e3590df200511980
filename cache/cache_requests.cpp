// SPDX-License-Identifier: GPL-3.0-or-later
// Requests for levels: answered at once from a usable level, a direct decode or a refusal; joined
// to a queued or running job of the same key; or queued as a work item. And the cancellations that
// take queued items out again.
#include "cache/background_stand_ins.h"
#include "cache/level_files.h"
#include "cache/multi_resolution_cache_impl.h"
#include "cache/source_readiness.h"
#include "decode/preview_decode.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace pm::cache {

namespace cache_requests_detail {

// Refusals travel as an ordinary result with an empty path, so a caller tells them apart by the
// error kind or the missing path, not by an exception.
void answerFailure(const MultiResolutionCache::ResultCompletion& completion, const std::string& message) {
  completion(CacheResult{"", CacheErrorKind::failedToLoadImage, message});
}

bool isPreviewOnlyRaw(const std::string& path) {
  return pm::decode::sourceKindOf(path) == pm::decode::kSourcePreviewOnlyRaw;
}

// Two requests share one job only if this whole string matches. For a path digest D, a level of
// 512 pixels and a recipe key R it is "D-512-R", so a changed recipe gives a new key and does not
// join a job started under the old one.
std::string singleKey(const std::string& path, Resolution level, const XMPTransformState& state) {
  return pm::path::keyDigest(path) + "-" + std::to_string(pixelsOf(level)) + "-" + state.recipeKey();
}

} // namespace cache_requests_detail

// Answers with a decoded picture, and a recipe key when the picture comes from a level. Small
// files are decoded here; otherwise generateCache finds or makes the level, and the answer is
// either the fresh picture through levelReady or the level file read back. A null picture means
// failure. Once stopping is set, the method returns without calling the completion.
void MultiResolutionCache::Impl::loadIntoMemory(const std::string& path, Resolution level, Lane lane,
                                                int priority, int retried, ImageKeyCompletion completion) {
  if (stopping.load()) return;
  if (!completion) completion = [](ImagePtr, std::optional<std::string>) {};
  // What follows may decode a source, so a call on the UI thread is posted to requestQueue and
  // starts again from the top there. The completion then runs on another thread than the caller's.
  if (config.isUiThread && config.isUiThread()) {
    requestQueue->post(
        [this, path, level, lane, priority, retried, completion = std::move(completion)]() mutable {
          loadIntoMemory(path, level, lane, priority, retried, std::move(completion));
        });
    return;
  }
  // There is no level file behind such a picture, hence the answer without a recipe key. A null
  // result is recorded as a failure and still passed on, so the caller gets its answer either way.
  if (isBelowCacheThreshold(path, std::nullopt)) {
    ImagePtr image = decodeSmallSource(path, pixelsOf(level));
    if (!image) noteFailure(path, 1, "a file below the cache threshold that does not decode");
    completion(std::move(image), std::nullopt);
    return;
  }
  if (cache_requests_detail::isPreviewOnlyRaw(path)) {
    completion(nullptr, std::nullopt);
    return;
  }
  startMonitoringIfNeeded(path);
  // A grid cell or the viewer asking: the photo is in focus, and the newest such request is
  // picked before the folder's walk.
  if (lane == Lane::visible) noteVisibleRequest(path);
  std::weak_ptr<Impl> weak = weak_from_this();
  // A level made for this request is answered with its picture as soon as it exists: the cell
  // need not wait for the encode, the file's write and a decode of the file written.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // A null picture leaves the flag untouched because the test stops before the exchange, so the
  // completion given to generateCache can still answer. With a real picture, whichever callback
  // exchanges the flag first answers and the other does nothing.
  auto levelReady = [answered, completion](ImagePtr image, const std::string& recipeKey) {
    if (image && !answered->exchange(true)) completion(std::move(image), recipeKey);
  };
  generateCache(
      path, level, lane, priority, false,
      [weak, path, level, lane, priority, retried, completion, answered](CacheResult r) {
        if (answered->exchange(true)) return;
        if (r.error != CacheErrorKind::none || r.path.empty()) {
          completion(nullptr, std::nullopt);
          return;
        }
        // Only a weak reference is held while the job waits, so a pending request does not keep
        // the cache alive. If the cache is gone, the caller is told with a null picture.
        auto self = weak.lock();
        if (!self) {
          completion(nullptr, std::nullopt);
          return;
        }
        ImagePtr image = readLevelFile(r.path);
        if (!image) {
          completion(nullptr, std::nullopt);
          return;
        }
        // A level dropped here is asked for once more, with retried set to 1. On that second pass
        // the check is skipped and the picture is delivered as it is, which bounds the recursion
        // to one retry.
        if (retried == 0 && self->dropQuarterTurnedLevel(image->width, image->height, path, level)) {
          self->loadIntoMemory(path, level, lane, priority, 1, completion);
          return;
        }
        completion(std::move(image), recipeKeyOfLevelFile(r.path));
      },
      0, std::move(levelReady));
}

// The synchronous counterpart of loadIntoMemory: it queues nothing and makes no level. Null means
// that no usable level could be read now, or that the one found was dropped as quarter-turned; the
// caller must then request the level if it still wants it.
ImagePtr MultiResolutionCache::Impl::loadCachedLevelNow(const std::string& path, Resolution level) {
  if (isBelowCacheThreshold(path, std::nullopt)) return decodeSmallSource(path, pixelsOf(level));
  const XMPTransformState state = currentTransformState(path);
  if (!hasUsableLevel(path, level, state)) return nullptr;
  ImagePtr image = readLevelFile(cachedLevelPath(path, level, state));
  if (image && dropQuarterTurnedLevel(image->width, image->height, path, level)) return nullptr;
  return image;
}

// The checks run from cheapest answer to dearest: refusal by size, wait for a rotation, usable
// level on disk, refusal after a recent failure or for a preview-only RAW, joining a job, and at
// last a new queue item. The completion may therefore run before this call returns.
void MultiResolutionCache::Impl::generateCache(const std::string& path, Resolution level, Lane lane,
                                               int priority, bool force, ResultCompletion completion,
                                               int attempt,
                                               std::function<void(ImagePtr, const std::string&)> levelReady) {
  if (stopping.load()) return; // the completion is destroyed unanswered
  if (!completion) completion = [](CacheResult) {};
  if (config.isUiThread && config.isUiThread()) {
    requestQueue->post([this, path, level, lane, priority, force, attempt, completion = std::move(completion),
                        levelReady = std::move(levelReady)]() mutable {
      generateCache(path, level, lane, priority, force, std::move(completion), attempt,
                    std::move(levelReady));
    });
    return;
  }
  // In this method force waives only the size threshold; a usable level is still returned and a
  // recent failure still refuses.
  if (!force && isBelowCacheThreshold(path, std::nullopt)) {
    cache_requests_detail::answerFailure(completion,
                                         "the file is below the cache threshold: it is shown, never cached");
    return;
  }
  // This must come before the transform state is read: the deferred task repeats the whole call,
  // so it computes the state and the key afresh once it is run.
  if (deferUntilRotated(path, [this, path, level, lane, priority, force, completion, attempt, levelReady] {
        generateCache(path, level, lane, priority, force, completion, attempt, levelReady);
      }))
    return;
  const XMPTransformState state = currentTransformState(path);
  if (hasUsableLevel(path, level, state)) {
    completion(CacheResult{cachedLevelPath(path, level, state), CacheErrorKind::none, ""});
    return;
  }
  // Tested after the lookup of a usable level, so a file that failed lately is still served from a
  // level that exists.
  if (failedRecently(path)) {
    cache_requests_detail::answerFailure(completion, "the file failed to decode recently: not retried yet");
    return;
  }
  if (cache_requests_detail::isPreviewOnlyRaw(path)) {
    cache_requests_detail::answerFailure(completion, "this RAW format is listed but never developed");
    return;
  }
  const std::string key = cache_requests_detail::singleKey(path, level, state);
  const bool secondary = isOnSecondaryVolume(path);
  uint64_t registration = 0;
  // Taken only while the photo has no usable level at all for this state. As soon as one exists, a
  // further level is queued as a single item below.
  if (secondary && !hasAnyUsableLevel(path, state)) {
    {
      std::lock_guard lock(singleKeysMutex);
      // A single job for this very level may already be registered. Joining it here keeps the
      // batch from making the same level a second time.
      if (inFlightSingleKeys.count(key)) {
        singleWaiters[key].push_back(completion);
        return;
      }
    }
    // One read of the slow volume makes several levels.
    std::vector<Resolution> levels = gridResolutions();
    {
      const std::string pathKey = pm::path::key(path);
      std::lock_guard lock(queueMutex);
      if ((viewerPhotoKey && *viewerPhotoKey == pathKey) || inCurrentFolder(pathKey))
        levels = allResolutions();
    }
    // The grid's levels need not include the one asked for. Without this line the completion below
    // could miss its level in the map and report a failure.
    if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
    generateAllCachesInBatch(
        path, levels, lane, priority, force, nullptr, [completion, level](const LevelMap& map) {
          auto it = map.find(level);
          if (it != map.end())
            completion(CacheResult{it->second, CacheErrorKind::none, ""});
          else
            cache_requests_detail::answerFailure(completion, "the level was not generated");
        });
    return;
  }
  {
    // The lookup and the registration share one lock. Were they separate, two threads could both
    // find the key absent and queue the same level twice.
    std::lock_guard lock(singleKeysMutex);
    if (inFlightSingleKeys.count(key)) {
      singleWaiters[key].push_back(completion);
      return;
    }
    // The number tells this registration from a later one under the same key, and it goes into the
    // item along with the key.
    registration = nextSingleRegistration++;
    inFlightSingleKeys.emplace(key, registration);
  }
  CacheWorkItem item;
  item.path = path;
  item.pathKey = pm::path::key(path);
  item.folderKey = pm::path::key(pm::path::parent(path));
  item.resolution = level;
  item.recipe = state;
  item.attempt = attempt;
  item.priority = priority;
  item.lane = lane;
  item.completion = std::move(completion);
  item.levelReady = std::move(levelReady);
  item.key = key;
  item.registration = registration;
  item.heavy = isHeavySource(path, state);
  item.secondaryVolume = secondary;
  item.queuedAt = monotonicSeconds();
  {
    std::lock_guard lock(queueMutex);
    // The key was registered before the item reaches the queue, so an equal request arriving in
    // between joins the waiters instead of queuing its own.
    singleQueue.push_back(std::move(item));
  }
  notifyWork();
}

// Makes several levels of one photo as a single work item. The completion receives a map of levels
// to file paths, which may lack some of the levels asked for: a refusal gives just those already
// on disk, possibly none.
void MultiResolutionCache::Impl::generateAllCachesInBatch(const std::string& path,
                                                          const std::vector<Resolution>& levels, Lane lane,
                                                          int priority, bool force, LevelReady levelReady,
                                                          BatchCompletion completion) {
  if (stopping.load()) return;
  if (!completion) completion = [](const LevelMap&) {};
  if (config.isUiThread && config.isUiThread()) {
    requestQueue->post([this, path, levels, lane, priority, force, levelReady = std::move(levelReady),
                        completion = std::move(completion)]() mutable {
      generateAllCachesInBatch(path, levels, lane, priority, force, std::move(levelReady),
                               std::move(completion));
    });
    return;
  }
  if (!force && isBelowCacheThreshold(path, std::nullopt)) {
    completion(LevelMap{});
    return;
  }
  if (lane == Lane::visible) noteVisibleRequest(path);
  if (deferUntilRotated(path, [this, path, levels, lane, priority, force, levelReady, completion] {
        generateAllCachesInBatch(path, levels, lane, priority, force, levelReady, completion);
      }))
    return;
  const XMPTransformState state = currentTransformState(path);
  // An empty list stands for every level.
  const std::vector<Resolution>& wanted = levels.empty() ? allResolutions() : levels;
  LevelMap existing;
  std::vector<Resolution> missing;
  // Splits the request into what is on disk and what must be made, dropping duplicates. With A
  // usable, a request for A, B, B gives existing {A} and missing {B}.
  for (Resolution level : wanted) {
    if (hasUsableLevel(path, level, state))
      existing[level] = cachedLevelPath(path, level, state);
    else if (std::find(missing.begin(), missing.end(), level) == missing.end())
      missing.push_back(level);
  }
  if (missing.empty()) {
    completion(existing);
    return;
  }
  if (failedRecently(path) || cache_requests_detail::isPreviewOnlyRaw(path)) {
    completion(existing);
    return;
  }
  BatchCacheWorkItem item;
  item.path = path;
  item.pathKey = pm::path::key(path);
  item.folderKey = pm::path::key(pm::path::parent(path));
  item.resolutions = missing;
  item.recipe = state;
  item.priority = priority;
  item.existing = std::move(existing);
  // The key is built from the missing levels, not the requested ones. If A is on disk, a request
  // for A and B and a request for B alone give the same key and share one job.
  item.key = pm::path::keyDigest(path) + "-" + state.recipeKey() + "-" + levelsKey(missing);
  item.lane = lane;
  item.levelReady = levelReady;
  item.completion = completion;
  item.heavy = isHeavySource(path, state);
  item.secondaryVolume = isOnSecondaryVolume(path);
  item.queuedAt = monotonicSeconds();
  {
    std::lock_guard lock(queueMutex);
    // The key test, the insertion and the push happen under one hold of queueMutex, so a key in
    // the set is not seen before its item is in the queue.
    if (inFlightBatchKeys.count(item.key)) {
      batchWaiters[item.key].push_back(std::move(completion));
      if (levelReady) batchLevelWaiters[item.key].push_back(std::move(levelReady));
      // The discarded item's callbacks were copies; they go with it.
    } else {
      inFlightBatchKeys.insert(item.key);
      batchQueue.push_back(std::move(item));
      item = BatchCacheWorkItem{};
    }
  }
  notifyWork();
}

// Keeps the visible requests ordered by recency, newest first. The list, the set and the stamps
// hold the same keys and must change together under queueMutex. A repeated request moves its key
// to the front with a higher stamp, so the size stays the same.
void MultiResolutionCache::Impl::noteVisibleRequest(const std::string& path) {
  const std::string k = pm::path::key(path);
  std::lock_guard lock(queueMutex);
  auto it = std::find(recentVisibleList.begin(), recentVisibleList.end(), k);
  if (it != recentVisibleList.end()) recentVisibleList.erase(it);
  recentVisibleList.push_front(k);
  recentVisibleSet.insert(k);
  recentVisibleStamps[k] = ++recentVisibleCounter;
  // The 301st distinct key brings the list to 301 and pushes out the oldest one, at the back, from
  // all three containers.
  if (recentVisibleList.size() > 300) {
    const std::string last = recentVisibleList.back();
    recentVisibleList.pop_back();
    recentVisibleSet.erase(last);
    recentVisibleStamps.erase(last);
  }
}

// True means the task has been stored under the photo's key and the caller must return at once
// without answering; false means the task was not kept and the caller goes on. The test and the
// storing share rotationMutex, so the source's entry cannot change between them for code that
// takes the same lock.
bool MultiResolutionCache::Impl::deferUntilRotated(const std::string& path, std::function<void()> task) {
  std::lock_guard lock(rotationMutex);
  if (rotatingSources.empty()) return false;
  const std::string k = pm::path::key(path);
  if (!rotatingSources.count(k)) return false;
  deferredUntilRotated[k].push_back(std::move(task));
  return true;
}

// Takes the selected items out of both queues under queueMutex, then posts their answers to
// changeQueue, so no completion runs with the lock held. The selector does run under that lock and
// must not take it itself. The count returned is known before the answers are delivered.
size_t MultiResolutionCache::Impl::dropQueued(const std::function<bool(Lane, const std::string&)>& selects,
                                              const std::string& reason, bool announce) {
  std::vector<CacheWorkItem> singles;
  std::vector<BatchCacheWorkItem> batches;
  std::unordered_map<std::string, std::vector<BatchCompletion>> waiters;
  // These callbacks are not called. The vector lives outside the locked block, so they are
  // destroyed after queueMutex is released.
  std::vector<LevelReady> droppedLevelWaiters;
  {
    std::lock_guard lock(queueMutex);
    for (auto it = singleQueue.begin(); it != singleQueue.end();) {
      // A single item's key stays in inFlightSingleKeys here. A request for the same key arriving
      // before the posted answer therefore still joins singleWaiters, which answerDroppedWork
      // collects later.
      if (selects(it->lane, it->pathKey)) {
        singles.push_back(std::move(*it));
        it = singleQueue.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = batchQueue.begin(); it != batchQueue.end();) {
      // Batches marked overwrite stay queued even when the selector matches them.
      if (!it->overwrite && selects(it->lane, it->pathKey)) {
        // The key and its waiters leave together with the item, in the same locked step. A later
        // equal request then finds no key and queues a new batch instead of waiting on one that is
        // gone.
        inFlightBatchKeys.erase(it->key);
        if (auto w = batchWaiters.find(it->key); w != batchWaiters.end()) {
          waiters[it->key] = std::move(w->second);
          batchWaiters.erase(w);
        }
        if (auto l = batchLevelWaiters.find(it->key); l != batchLevelWaiters.end()) {
          for (auto& callback : l->second) droppedLevelWaiters.push_back(std::move(callback));
          batchLevelWaiters.erase(l);
        }
        it->levelReady = nullptr;
        batches.push_back(std::move(*it));
        it = batchQueue.erase(it);
      } else {
        ++it;
      }
    }
  }
  const size_t n = singles.size() + batches.size();
  if (n > 0) {
    std::weak_ptr<Impl> weak = weak_from_this();
    // The weak reference lets the cache be destroyed before the task runs; the callbacks are then
    // released without being called.
    changeQueue->post([weak, singles = std::move(singles), batches = std::move(batches),
                       waiters = std::move(waiters), reason, announce]() mutable {
      if (auto self = weak.lock())
        self->answerDroppedWork(std::move(singles), std::move(batches), std::move(waiters), reason, announce);
    });
  }
  return n;
}

// Answers the item's own requester first and then those who joined it. Singles receive an error
// naming the reason, while batches receive the levels that were on disk when the item was queued.
void MultiResolutionCache::Impl::answerDroppedWork(
    std::vector<CacheWorkItem> singles, std::vector<BatchCacheWorkItem> batches,
    std::unordered_map<std::string, std::vector<BatchCompletion>> waiters, const std::string& reason,
    bool announce) {
  const CacheResult result{"", CacheErrorKind::failedToLoadImage, "cancelled while queued (" + reason + ")"};
  for (CacheWorkItem& item : singles) {
    // The waiters are taken before the first completion runs, so a completion that requests the
    // same level again cannot add itself to the list being answered.
    std::vector<ResultCompletion> joined = takeSingleWaiters(item);
    if (item.completion) item.completion(result);
    for (auto& w : joined) w(result);
  }
  for (BatchCacheWorkItem& item : batches) {
    if (item.completion) item.completion(item.existing);
    if (auto w = waiters.find(item.key); w != waiters.end())
      for (auto& callback : w->second)
        if (callback) callback(item.existing);
  }
  const size_t n = singles.size() + batches.size();
  if (announce && n > 0)
    pm::log::write("cache", "🧹 CACHE: cancelled " + std::to_string(n) + " queued jobs (" + reason + ")");
}

void MultiResolutionCache::Impl::cancelPrefetchWork() {
  dropQueued([](Lane lane, const std::string&) { return lane == Lane::prefetch; }, "folder changed", true);
}

// Drops visible work outside the given folder, except for the photo open in the viewer, whose item
// stays queued wherever it lies.
void MultiResolutionCache::Impl::cancelQueuedVisibleWork(const std::string& folder,
                                                         const std::optional<std::string>& label) {
  std::optional<std::string> viewer;
  {
    std::lock_guard lock(queueMutex);
    // Copied beforehand because the selector below runs while dropQueued holds queueMutex and
    // could not lock it again.
    viewer = viewerPhotoKey;
  }
  const std::string folderKey = pm::path::key(folder);
  const size_t n = dropQueued(
      [&](Lane lane, const std::string& pathKey) {
        return lane == Lane::visible && !(viewer && *viewer == pathKey) &&
               !pm::path::isInside(pathKey, folderKey, true);
      },
      "folder changed", false);
  // dropQueued was told not to announce, so the cancellation gives one log line here, with the
  // label's last component when there is one.
  if (n > 0)
    pm::log::write("cache", "🧹 CACHE: " + std::to_string(n) + " lavori visibili di " +
                                (label ? pm::path::lastComponent(*label) : std::string("altre cartelle")) +
                                " abbandonati al cambio cartella");
}

// Goes by location alone: items of any lane inside the root are dropped, the viewer's photo
// included.
void MultiResolutionCache::Impl::cancelQueuedWork(const std::string& root) {
  const std::string rootKey = pm::path::key(root);
  dropQueued([&](Lane, const std::string& pathKey) { return pm::path::isInside(pathKey, rootKey, true); },
             "fuori dalla libreria: " + pm::path::normalized(root), true);
}

} // namespace pm::cache
