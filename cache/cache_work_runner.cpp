// SPDX-License-Identifier: GPL-3.0-or-later
// Running a taken work item in its plain form: make the levels, answer the item and every request
// that joined it, announce new 256 levels, note failures, release the item's counters. Timed
// retries of sources that are still arriving or failed to load, and the per-lane thread priority,
// are not built yet: a failure is answered at once, and a load failure of a single level counts
// with the weight of one failure among several instead of blocking the source at once.
#include "cache/multi_resolution_cache_impl.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <algorithm>

namespace pm::cache {

int64_t MultiResolutionCache::Impl::addInFlightBytes(const std::string& path) {
  const int64_t bytes = static_cast<int64_t>(pm::path::fileSize(path).value_or(0));
  std::lock_guard lock(queueMutex);
  inFlightBytes += bytes;
  return bytes;
}

std::vector<MultiResolutionCache::ResultCompletion>
MultiResolutionCache::Impl::takeSingleWaiters(const CacheWorkItem& item) {
  std::vector<ResultCompletion> out;
  std::lock_guard lock(singleKeysMutex);
  inFlightSingleKeys.erase(item.key);
  if (auto it = singleWaiters.find(item.key); it != singleWaiters.end()) {
    out = std::move(it->second);
    singleWaiters.erase(it);
  }
  return out;
}

void MultiResolutionCache::Impl::runSingle(CacheWorkItem item, bool unfocusedSecondary) {
  const int64_t bytes = addInFlightBytes(item.path);
  CacheError error{CacheErrorKind::failedToLoadImage, ""};
  std::optional<std::string> path =
      generateLevelOverride ? generateLevelOverride(item, error) : generateLevel(item, error);
  CacheResult result =
      path ? CacheResult{*path, CacheErrorKind::none, ""} : CacheResult{"", error.kind, error.message};
  if (path) {
    readiness->forgetFailures(item.path);
  } else if (error.kind != CacheErrorKind::sourceStillArriving && error.kind != CacheErrorKind::emptySource &&
             error.kind != CacheErrorKind::noMediaPixels) {
    noteFailure(item.path, error.kind == CacheErrorKind::failedToLoadImage ? 1 : 3,
                error.message.empty() ? cacheErrorName(error.kind) : error.message);
  }
  std::vector<ResultCompletion> joined = takeSingleWaiters(item);
  if (item.completion) item.completion(result);
  for (auto& w : joined) w(result);
  if (path && item.resolution == Resolution::r256) post(Event::level256Written, item.path);
  finishItem(item.heavy, item.secondaryVolume, item.pathKey, bytes, unfocusedSecondary);
}

EarlyDelivery MultiResolutionCache::Impl::earlyDelivery(const BatchCacheWorkItem& item) {
  std::weak_ptr<Impl> weak = weak_from_this();
  const std::string key = item.key;
  LevelReady own = item.levelReady;
  auto levelWaiters = [weak, key] {
    std::vector<LevelReady> out;
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->queueMutex);
      if (auto it = self->batchLevelWaiters.find(key); it != self->batchLevelWaiters.end()) out = it->second;
    }
    return out;
  };
  EarlyDelivery ed;
  ed.wanted = [own, levelWaiters] { return own ? true : !levelWaiters().empty(); };
  ed.deliver = [own, levelWaiters](Resolution level, ImagePtr image) {
    if (own) own(level, image);
    for (auto& w : levelWaiters()) w(level, image);
  };
  return ed;
}

void MultiResolutionCache::Impl::finishBatch(const std::string& key, const LevelMap& map,
                                             const BatchCompletion& completion) {
  std::vector<BatchCompletion> joined;
  std::vector<LevelReady> levelWaiters;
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

void MultiResolutionCache::Impl::runBatch(BatchCacheWorkItem item, bool unfocusedSecondary) {
  const int64_t bytes = addInFlightBytes(item.path);
  const XMPTransformState recipe = recheckRecipe(item.path, item.recipe, "batch");
  const bool changed = !(recipe == item.recipe);
  LevelMap known = changed ? LevelMap{} : item.existing;
  std::vector<Resolution> levels = item.resolutions;
  if (changed)
    for (const auto& [level, file] : item.existing)
      if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
  const EarlyDelivery ed = earlyDelivery(item);
  CacheError error{CacheErrorKind::failedToLoadImage, ""};
  std::optional<LevelMap> made;
  if (generateLevelsOverride) {
    made = generateLevelsOverride(item, error);
  } else {
    made = generateLevels(item.path, levels, recipe, &ed, error, item.overwrite && !changed);
  }
  if (made) {
    for (const auto& [level, file] : *made) {
      known[level] = file;
      if (level == Resolution::r256) post(Event::level256Written, item.path);
    }
    readiness->forgetFailures(item.path);
  } else if (error.kind != CacheErrorKind::sourceStillArriving && error.kind != CacheErrorKind::emptySource &&
             error.kind != CacheErrorKind::noMediaPixels) {
    std::string levelsText;
    for (Resolution r : item.resolutions)
      levelsText += (levelsText.empty() ? "" : "/") + std::to_string(pixelsOf(r));
    pm::log::write("cache", "❌ BATCH FALLITO: " + pm::path::lastComponent(item.path) + " → " + levelsText +
                                "px — " + cacheErrorName(error.kind) +
                                (error.message.empty() ? "" : ": " + error.message));
    if (!item.overwrite)
      noteFailure(item.path, 1, error.message.empty() ? cacheErrorName(error.kind) : error.message);
  }
  finishBatch(item.key, known, item.completion);
  finishItem(item.heavy, item.secondaryVolume, item.pathKey, bytes, unfocusedSecondary);
}

} // namespace pm::cache
