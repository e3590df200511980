// SPDX-License-Identifier: GPL-3.0-or-later
// Running a taken work item: make the levels, answer the item and every request that joined it,
// announce new 256 levels, retry sources that failed to load or are still arriving, note other
// failures, and release the item's counters.
//
// The worker that takes the item has set its priority for it already (see workerLoop).
#include "cache/multi_resolution_cache_impl.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <algorithm>

namespace pm::cache {

namespace cache_work_runner_detail {

constexpr int32_t kLoadRetries = 3;         // a source that failed to load runs at most 4 times
constexpr int32_t kArrivalRetries = 40;     // one still arriving at most 41 times
constexpr double kArrivalRetryDelay = 0.75; // seconds between runs of a source still arriving
constexpr double kLoadRetryStep = 0.5;      // the n-th load retry waits n × this
constexpr int32_t kSingleFailureWeight = 3; // a single request is the user waiting: block at once
constexpr int32_t kBatchFailureWeight = 1;  // a batch failure blocks at the third

// These outcomes do not show that the photo is broken, so they are kept out of noteFailure and
// cannot lead to its being blocked.
bool isQuietFailure(CacheErrorKind kind) {
  return kind == CacheErrorKind::sourceStillArriving || kind == CacheErrorKind::emptySource ||
         kind == CacheErrorKind::noMediaPixels;
}

std::string failureReason(const CacheError& error) {
  return error.message.empty() ? cacheErrorName(error.kind) : error.message;
}

} // namespace cache_work_runner_detail

// The size is read before the lock is taken, and a file whose size cannot be read counts as 0. The
// caller keeps the returned count for finishItem, because the file may have grown by the time the
// job ends.
int64_t MultiResolutionCache::Impl::addInFlightBytes(const std::string& path) {
  const int64_t bytes = static_cast<int64_t>(pm::path::fileSize(path).value_or(0));
  std::lock_guard lock(queueMutex);
  inFlightBytes += bytes;
  return bytes;
}

// Ends the job's entry in the in-flight set and hands over the requests that joined it. Both
// happen under one lock, so a later request with the same key starts a job of its own. The
// registration tells this job from a newer one under the same key, whose waiters must be left
// alone.
std::vector<MultiResolutionCache::ResultCompletion>
MultiResolutionCache::Impl::takeSingleWaiters(const CacheWorkItem& item) {
  std::vector<ResultCompletion> out;
  std::lock_guard lock(singleKeysMutex);
  auto registered = inFlightSingleKeys.find(item.key);
  if (registered == inFlightSingleKeys.end() || registered->second != item.registration)
    return out; // detached by an invalidation: its callers were answered then
  inFlightSingleKeys.erase(registered);
  if (auto it = singleWaiters.find(item.key); it != singleWaiters.end()) {
    out = std::move(it->second);
    singleWaiters.erase(it);
  }
  return out;
}

// Returns a copy, so the callbacks run without the lock and stay registered for the levels still
// to come. finishBatch removes them.
std::vector<MultiResolutionCache::LevelReady>
MultiResolutionCache::Impl::batchLevelWaitersFor(const std::string& key) {
  std::lock_guard lock(queueMutex);
  auto it = batchLevelWaiters.find(key);
  return it == batchLevelWaiters.end() ? std::vector<LevelReady>{} : it->second;
}

int32_t MultiResolutionCache::Impl::effectiveLane(const std::string& pathKey, const std::string& folderKey,
                                                  Lane lane) {
  std::lock_guard lock(queueMutex);
  return effectiveLaneLocked(pathKey, folderKey, lane);
}

// The caller must hold queueMutex. The result is 0 for a focused photo whatever its lane, 1 for
// prefetch work in the current folder, and 2 for the rest, which includes batch work in the
// current folder.
int32_t MultiResolutionCache::Impl::effectiveLaneLocked(const std::string& pathKey,
                                                        const std::string& folderKey, Lane lane) {
  if (isFocused(pathKey) || lane == Lane::visible) return 0;
  if (lane == Lane::prefetch && inCurrentFolder(folderKey)) return 1;
  return 2;
}

void MultiResolutionCache::Impl::forgetFailures(const std::string& path) {
  readiness->forgetFailures(path);
}

// The retry count goes under the readiness object's mutex, which is released before that object is
// called to clear its own record.
void MultiResolutionCache::Impl::clearArrival(const BatchCacheWorkItem& item) {
  {
    std::lock_guard lock(readiness->arrivalMutex());
    arrivalRetries.erase(item.pathKey);
  }
  readiness->clearArrival(item.path);
}

// Counts one more run that found the source still arriving and tells whether another is allowed:
// calls 1 to 40 say yes, call 41 says no. The count is kept per photo here because a batch retry
// is a new request that carries no attempt number.
bool MultiResolutionCache::Impl::noteArrivalRetry(const BatchCacheWorkItem& item) {
  std::lock_guard lock(readiness->arrivalMutex());
  return ++arrivalRetries[item.pathKey] <= cache_work_runner_detail::kArrivalRetries;
}

// The retry is dropped if the cache is gone or stopping when its time comes. An installed
// retryTimer takes the place of changeQueue.
void MultiResolutionCache::Impl::scheduleRetry(double seconds, std::function<void(Impl&)> retry) {
  std::weak_ptr<Impl> weak = weak_from_this();
  auto task = [weak, retry = std::move(retry)] {
    auto self = weak.lock();
    if (self && !self->stopping.load()) retry(*self);
  };
  if (retryTimer)
    retryTimer(seconds, std::move(task));
  else if (changeQueue)
    changeQueue->postAfter(seconds, std::move(task));
}

// Makes one level and either answers its callers or hands them all to a delayed retry. Every path
// ends in finishItem, so a job waiting for its retry gives up its counters meanwhile.
void MultiResolutionCache::Impl::runSingle(CacheWorkItem item, bool unfocusedSecondary) {
  namespace rd = cache_work_runner_detail;
  const int64_t bytes = addInFlightBytes(item.path);
  // Preset, so a generator that returns nothing without naming a reason is treated as a failed
  // load and retried.
  CacheError error{CacheErrorKind::failedToLoadImage, ""};
  EarlyDelivery early;
  early.level = item.resolution;
  early.deliverLevel = item.levelReady;
  const std::optional<std::string> path =
      generateLevelOverride ? generateLevelOverride(item, error)
                            : generateLevel(item, error, item.levelReady ? &early : nullptr);
  if (path) {
    const CacheResult result{*path, CacheErrorKind::none, ""};
    // The waiters are taken before any callback runs, so a request made from inside a callback
    // does not join a job that is already over.
    std::vector<ResultCompletion> joined = takeSingleWaiters(item);
    if (item.completion) item.completion(result);
    for (auto& w : joined)
      if (w) w(result);
    // One success wipes the failures noted earlier for the photo, so they do not add up with later
    // ones.
    forgetFailures(item.path);
    if (item.resolution == Resolution::r256) post(Event::level256Written, item.path);
  } else {
    // Only two kinds are retried, each with its own limit on attempt; the remaining kinds are
    // answered at once.
    const CacheErrorKind k = error.kind;
    const bool loadRetry = k == CacheErrorKind::failedToLoadImage && item.attempt < rd::kLoadRetries;
    const bool arrivalRetry = k == CacheErrorKind::sourceStillArriving && item.attempt < rd::kArrivalRetries;
    // A retry queued while the cache stops would only be dropped: the callers get the answer now.
    if ((loadRetry || arrivalRetry) && !stopping.load()) {
      // The key leaves the in-flight set now, so requests made meanwhile queue afresh; the
      // retried request carries every caller of this one, in the order they came.
      std::vector<ResultCompletion> joined = takeSingleWaiters(item);
      // With nobody joined, the item's own completion goes on unwrapped, so repeated retries do
      // not add a layer each time.
      ResultCompletion combined = std::move(item.completion);
      if (!joined.empty())
        combined = [own = std::move(combined), joined = std::move(joined)](CacheResult result) {
          if (own) own(result);
          for (const auto& w : joined)
            if (w) w(result);
        };
      // Load retries wait 0.5, 1.0 and 1.5 seconds for attempts 0, 1 and 2; attempt 3 is the last.
      // A source still arriving gets 40 equal waits, 30 seconds in all.
      const double delay = arrivalRetry ? rd::kArrivalRetryDelay : (item.attempt + 1) * rd::kLoadRetryStep;
      scheduleRetry(delay,
                    [path = item.path, level = item.resolution, lane = item.lane, priority = item.priority,
                     attempt = item.attempt + 1, combined = std::move(combined)](Impl& self) {
                      self.generateCache(path, level, lane, priority, true, combined, attempt);
                    });
    } else {
      // A develop cut short by the stop says nothing about the file.
      if (!rd::isQuietFailure(k) && !stopping.load())
        noteFailure(item.path, rd::kSingleFailureWeight, rd::failureReason(error));
      // An empty path together with the kind and message is what tells the callers that the level
      // was not made.
      const CacheResult result{"", k, error.message};
      std::vector<ResultCompletion> joined = takeSingleWaiters(item);
      if (item.completion) item.completion(result);
      for (auto& w : joined)
        if (w) w(result);
    }
  }
  finishItem(item.heavy, item.secondaryVolume, item.pathKey, bytes, unfocusedSecondary);
}

// Bundles the callbacks that receive levels while the batch is still running. The waiters are
// looked up anew at each call, so a request that joins halfway gets the levels made from then on.
// The weak pointer lets the bundle outlive the cache.
EarlyDelivery MultiResolutionCache::Impl::earlyDelivery(const BatchCacheWorkItem& item) {
  std::weak_ptr<Impl> weak = weak_from_this();
  const std::string key = item.key;
  LevelReady own = item.levelReady;
  auto levelWaiters = [weak, key] {
    auto self = weak.lock();
    return self ? self->batchLevelWaitersFor(key) : std::vector<LevelReady>{};
  };
  EarlyDelivery ed;
  // Asks the item's own callback first, which spares the lock when there is one.
  ed.wanted = [own, levelWaiters] { return own ? true : !levelWaiters().empty(); };
  ed.deliver = [own, levelWaiters](Resolution level, ImagePtr image) {
    if (own) own(level, image);
    for (auto& w : levelWaiters())
      if (w) w(level, image);
  };
  return ed;
}

// Ends a batch job and answers its callers with the map. The key and both waiter lists go under
// one hold of queueMutex, so a request either joined in time to be answered here or starts a new
// job. The completions run after the lock is released, since they may ask the cache for more work.
void MultiResolutionCache::Impl::finishBatch(const std::string& key, const LevelMap& map,
                                             const BatchCompletion& completion) {
  std::vector<BatchCompletion> joined;
  std::vector<LevelReady> levelWaiters; // destroyed with no lock held
  {
    std::lock_guard lock(queueMutex);
    inFlightBatchKeys.erase(key);
    if (auto it = batchWaiters.find(key); it != batchWaiters.end()) {
      joined = std::move(it->second);
      batchWaiters.erase(it);
    }
    if (auto it = batchLevelWaiters.find(key); it != batchLevelWaiters.end()) {
      levelWaiters = std::move(it->second);
      batchLevelWaiters.erase(it);
    }
  }
  if (completion) completion(map);
  for (auto& w : joined)
    if (w) w(map);
}

// Makes the item's levels and answers with everything usable, old and new. Unlike runSingle it
// does not keep callers waiting through retries: they get what exists now, and a later run reports
// through events.
void MultiResolutionCache::Impl::runBatch(BatchCacheWorkItem item, bool unfocusedSecondary) {
  namespace rd = cache_work_runner_detail;
  const int64_t bytes = addInFlightBytes(item.path);
  const std::string name = pm::path::lastComponent(item.path);
  // The photo may have been edited while the item sat in the queue, so the state is checked again
  // before developing.
  const XMPTransformState recipe = recheckRecipe(item.path, item.recipe, "batch");
  const bool changed = !(recipe == item.recipe);
  // A changed develop state makes every level again: the old state's files answer nobody.
  LevelMap known = changed ? LevelMap{} : item.existing;
  // After a change, the levels that existed for the old state are needed again too: resolutions
  // {1024} with existing 256 and 512 become 1024, 256, 512.
  std::vector<Resolution> levels = item.resolutions;
  if (changed)
    for (const auto& [level, file] : item.existing) // the map is ascending
      if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
  const EarlyDelivery ed = earlyDelivery(item);
  CacheError error{CacheErrorKind::failedToLoadImage, ""};
  // Overwriting was asked for the state the item was queued with, so a changed state is made in
  // the ordinary way.
  const bool force = item.overwrite && !changed;
  const std::optional<LevelMap> made =
      generateLevelsOverride
          ? generateLevelsOverride(item.path, levels, recipe, &ed, error, force)
          : generateLevels(item.path, levels, recipe, &ed, error, force, item.lane == Lane::visible);
  if (made) {
    for (const auto& [level, file] : *made) {
      known[level] = file;
      if (level == Resolution::r256) post(Event::level256Written, item.path);
    }
    clearArrival(item);
    forgetFailures(item.path);
    finishBatch(item.key, known, item.completion);
  } else if (error.kind == CacheErrorKind::sourceStillArriving) {
    // Answered before the retry is scheduled, which also frees the key, so the retry is not taken
    // for a duplicate of this job. It carries no callbacks, as these callers have their answer.
    finishBatch(item.key, known, item.completion);
    if (noteArrivalRetry(item)) {
      scheduleRetry(rd::kArrivalRetryDelay,
                    [path = item.path, resolutions = item.resolutions, lane = item.lane](Impl& self) {
                      self.generateAllCachesInBatch(path, resolutions, lane, 0, false, nullptr, nullptr);
                    });
    } else {
      pm::log::write("cache",
                     "⏳ IN ARRIVO: " + name +
                         " non si e' mai fermato — lascio il segnaposto, riprovera' la prossima scansione");
      // Starts the count afresh, so a later request for the photo gets its full number of retries
      // again.
      clearArrival(item);
    }
  } else if (rd::isQuietFailure(error.kind)) {
    finishBatch(item.key, known, item.completion);
  } else {
    std::string sizes; // in the item's order
    for (Resolution r : item.resolutions) sizes += (sizes.empty() ? "" : "/") + std::to_string(pixelsOf(r));
    pm::log::write("cache", "❌ BATCH FALLITO: " + name + " → " + sizes + "px — " +
                                cacheErrorName(error.kind) +
                                (error.message.empty() ? "" : ": " + error.message));
    // A failed rebuild is not held against the photo, because its turned levels are already there.
    // Other failures are noted before the callers are answered, so the record is in place if one
    // of them asks again at once.
    if (!item.overwrite && !stopping.load())
      noteFailure(item.path, rd::kBatchFailureWeight, rd::failureReason(error));
    finishBatch(item.key, known, item.completion);
  }
  finishItem(item.heavy, item.secondaryVolume, item.pathKey, bytes, unfocusedSecondary);
}

} // namespace pm::cache
