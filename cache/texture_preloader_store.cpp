// SPDX-License-Identifier: GPL-3.0-or-later
// The texture preloader's warm-image store: lookups, forgetting, clearing and far eviction.
#include "cache/texture_preloader_impl.h"

#include "foundation/log.h"
#include "foundation/path.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace pm::cache {

namespace texture_preloader_store_detail {
constexpr int32_t kWarm256Cap = 192;
// Besides their counts, the stores hold at most this many pixel bytes: the viewer's first
// picture needs only the photos near what the grid shows, and 192 + 192 large levels would hold
// a quarter of a gigabyte. (16 MiB is about 20 levels of 512 pixels, 4 MiB about 20 of 256; a
// photo not among them opens from its level on disk, a few milliseconds later.)
constexpr int64_t kWarm256Bytes = int64_t(4) << 20;
constexpr int64_t kWarm512Bytes = int64_t(16) << 20;
// Forget marks are trimmed to the most recent ones once this many pile up.
constexpr size_t kTouchedLimit = 4096;
constexpr uint64_t kTouchedKept = 1024;
// Eviction messages are throttled to one a second.
constexpr double kEvictionLogInterval = 1.0;
} // namespace texture_preloader_store_detail

ImagePtr TexturePreloader::Impl::warmImage(const std::string& path, int32_t pixelSize) {
  const std::string key = pm::path::key(path);
  std::lock_guard lock(storeMutex);
  auto& map = pixelSize == 256 ? warm256 : warm512;
  const auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

void TexturePreloader::Impl::forget(const std::string& path) {
  const std::string key = pm::path::key(path);
  std::lock_guard lock(storeMutex);
  ++touchSeq;
  touchedAt[key] = touchSeq;
  if (touchedAt.size() > texture_preloader_store_detail::kTouchedLimit) {
    const uint64_t oldest = touchSeq > texture_preloader_store_detail::kTouchedKept
                                ? touchSeq - texture_preloader_store_detail::kTouchedKept
                                : 0;
    std::erase_if(touchedAt, [oldest](const auto& entry) { return entry.second <= oldest; });
  }
  warm256.erase(key);
  warm512.erase(key);
}

void TexturePreloader::Impl::noteVisibleRange(int32_t visibleCount, int32_t centreIndex) {
  std::lock_guard lock(storeMutex);
  maxVisible = std::max(maxVisible, visibleCount);
  visibleCentre = centreIndex;
}

void TexturePreloader::Impl::clearAll() {
  size_t count256 = 0;
  size_t count512 = 0;
  {
    std::lock_guard lock(storeMutex);
    count256 = warm256.size();
    count512 = warm512.size();
    warm256.clear();
    warm512.clear();
    ++touchSeq;
    clearedAtSeq = touchSeq;
    touchedAt.clear();
  }
  {
    std::lock_guard lock(passMutex);
    progress.ready256 = progress.ready512 = progress.total = 0;
  }
  publishProgress();
  pm::log::write("PRELOADER", "Cache cleared (" + std::to_string(count256) + " @ 256px + " +
                                  std::to_string(count512) + " @ 512px)");
}

int32_t TexturePreloader::Impl::cap512(int32_t visible) {
  const int64_t three = 3 * static_cast<int64_t>(visible);
  return static_cast<int32_t>(std::min<int64_t>(192, std::max<int64_t>(96, three)));
}

bool TexturePreloader::Impl::storeWarm(ImagePtr image, const std::string& key, int32_t pixelSize,
                                       uint64_t seqAtStart) {
  std::string message;
  {
    std::lock_guard lock(storeMutex);
    const auto touched = touchedAt.find(key);
    if ((touched != touchedAt.end() && touched->second > seqAtStart) || clearedAtSeq > seqAtStart)
      return false;
    if (pixelSize == 256) {
      warm256[key] = std::move(image);
      message = evictFar(warm256, texture_preloader_store_detail::kWarm256Cap,
                         texture_preloader_store_detail::kWarm256Bytes, "256px");
    } else {
      warm512[key] = std::move(image);
      message = evictFar(warm512, cap512(maxVisible), texture_preloader_store_detail::kWarm512Bytes, "512px");
    }
  }
  if (!message.empty()) pm::log::write("PRELOADER", message);
  return true;
}

std::string TexturePreloader::Impl::evictFar(std::unordered_map<std::string, ImagePtr>& map, int32_t cap,
                                             int64_t byteCap, const std::string& label) {
  int64_t bytes = 0;
  for (const auto& entry : map)
    if (entry.second) bytes += static_cast<int64_t>(entry.second->pixels.size());
  const bool overCount = cap >= 0 && map.size() > static_cast<size_t>(cap);
  const bool overBytes = byteCap >= 0 && bytes > byteCap;
  if (!overCount && !overBytes) return {};
  const size_t keep =
      overCount ? static_cast<size_t>(std::max<int64_t>(1, static_cast<int64_t>(0.9 * cap))) : map.size();
  const int64_t keepBytes = overBytes ? static_cast<int64_t>(0.9 * static_cast<double>(byteCap))
                                      : std::numeric_limits<int64_t>::max();
  // Farthest from what the grid shows first; photos outside the current list before all.
  std::vector<std::pair<int64_t, std::string>> order;
  order.reserve(map.size());
  for (const auto& entry : map) {
    const auto position = folderOrder.find(entry.first);
    const int64_t distance = position == folderOrder.end()
                                 ? std::numeric_limits<int64_t>::max()
                                 : std::llabs(static_cast<int64_t>(position->second) - visibleCentre);
    order.emplace_back(distance, entry.first);
  }
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  int32_t erased = 0;
  for (const auto& entry : order) {
    if (map.size() <= 1 || (map.size() <= keep && bytes <= keepBytes)) break;
    const auto it = map.find(entry.second);
    if (it->second) bytes -= static_cast<int64_t>(it->second->pixels.size());
    map.erase(it);
    ++erased;
  }
  if (erased == 0) return {};
  evictedSinceLog[label] += erased;
  const double t = now();
  if (evictionLogged && t - lastEvictionLogAt < texture_preloader_store_detail::kEvictionLogInterval)
    return {};
  evictionLogged = true;
  lastEvictionLogAt = t;
  const int32_t count = std::exchange(evictedSinceLog[label], 0);
  return label + ": " + std::to_string(count) + " far image(s) evicted - " + std::to_string(map.size()) +
         "/" + std::to_string(cap) + " resident";
}

} // namespace pm::cache
