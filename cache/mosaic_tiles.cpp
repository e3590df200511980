// SPDX-License-Identifier: GPL-3.0-or-later
// The small photo images a folder's icon is composed of: a photo's 256 level for its current
// develop state, from the cache at once when it is there, else made in the prefetch lane.
#include "cache/level_files.h"
#include "cache/multi_resolution_cache_impl.h"
#include "cache/source_readiness.h"
#include "foundation/filetypes.h"
#include "platform/volume.h"

namespace pm::cache {

ImagePtr MultiResolutionCache::Impl::cachedMosaicTile(const std::string& path, int level) {
  const std::optional<Resolution> resolution = resolutionForPixels(level);
  if (!resolution) return nullptr;
  return loadCachedLevelNow(path, *resolution);
}

void MultiResolutionCache::Impl::loadFolderMosaicTile(const std::string& path,
                                                      std::function<void(ImagePtr)> completion) {
  if (!completion) completion = [](ImagePtr) {};
  if (stopping.load() || pm::platform::isSecondaryVolumeUnavailable(path) ||
      pm::filetypes::isPreviewOnlyRaw(path) || failedRecently(path)) {
    completion(nullptr);
    return;
  }
  if (isBelowCacheThreshold(path, std::nullopt)) {
    completion(decodeSmallSource(path, 256));
    return;
  }
  startMonitoringIfNeeded(path);
  Resolution extra = Resolution::r256;
  if (const std::shared_ptr<const Hooks> hooksNow = currentHooks(); hooksNow->gridLevel)
    extra = hooksNow->gridLevel();
  const bool extraAbove = pixelsOf(extra) > 256;
  if (ImagePtr tile = loadCachedLevelNow(path, Resolution::r256)) {
    if (extraAbove) generateAllCachesInBatch(path, {extra}, Lane::prefetch, 0, false, nullptr, nullptr);
    completion(std::move(tile));
    return;
  }
  std::vector<Resolution> levels{Resolution::r256};
  if (extraAbove) levels.push_back(extra);
  std::weak_ptr<Impl> weak = weak_from_this();
  // Every way through the batch request answers this once; a request dropped because the
  // cache stops destroys it unanswered, as the tile source's contract allows.
  generateAllCachesInBatch(path, levels, Lane::prefetch, 0, false, nullptr,
                           [weak, completion](const LevelMap& map) {
                             ImagePtr image;
                             auto it = map.find(Resolution::r256);
                             if (it != map.end() && weak.lock()) image = readLevelFile(it->second);
                             completion(std::move(image));
                           });
}

// ---- The public object ----

MosaicTileSource::TileImage MultiResolutionCache::cachedMosaicTile(const std::string& path, int level) {
  return impl_->cachedMosaicTile(path, level);
}

void MultiResolutionCache::loadFolderMosaicTile(const std::string& path, TileCompletion completion) {
  impl_->loadFolderMosaicTile(path, std::move(completion));
}

} // namespace pm::cache
