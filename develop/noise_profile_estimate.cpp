// SPDX-License-Identifier: GPL-3.0-or-later
// The noise estimate of a picture, its cache, and the recording that a decode hands off.
#include "develop/noise_profiles.h"

#include "develop/develop_core_lock.h"
#include "develop/nr_passes.h"
#include "develop/nr_tiles.h"
#include "foundation/dispatch.h"

#include <chrono>
#include <deque>
#include <utility>

namespace pm::develop {

namespace noise_estimate_detail {

struct ProfileCache {
  std::deque<std::pair<uint64_t, JWNoiseProfile>> entries; // newest last
};

// Guarded by JWDevelopCoreLock().
ProfileCache& profileCache() {
  static ProfileCache c;
  return c;
}

} // namespace noise_estimate_detail

JWNoiseProfile JWNREstimateProfile(const RasterRef& image, DevelopGPUDevice* context) {
  if (!image) return {};
  const std::vector<JWNoiseRegionRect> rects = JWNoiseRegionGrid(image->width(), image->height());
  if (rects.empty()) return {};
  std::vector<JWNoiseRegion> regions(rects.size());
  std::vector<std::vector<JWNRBlockRecord>> outputs(rects.size());
  auto read = [&](size_t k) {
    const JWNoiseRegionRect& r = rects[k];
    JWNoiseRegion& region = regions[k];
    region.x0 = r.x0;
    region.y0 = r.y0;
    region.width = r.width;
    region.height = r.height;
    region.left = r.x0 - r.bufferX0;
    region.top = r.y0 - r.bufferY0;
    region.bufWidth = r.bufferWidth;
    region.bufHeight = r.bufferHeight;
    region.enabled =
        JWReadRegionF16(image, context, r.bufferX0, r.bufferY0, r.bufferWidth, r.bufferHeight, region.pixels);
  };
  // A device context belongs to the thread that called, so its reads are made here first. Our
  // rasters are read where each region is measured and let go right after, so the memory held at
  // once follows the thread count rather than the 96 regions.
  if (context)
    for (size_t k = 0; k < rects.size(); ++k) read(k);
  JWParallelFor(rects.size(), [&](size_t k) {
    if (!context) read(k);
    JWMeasureNoiseRegion(regions, outputs, k);
    std::vector<uint16_t>().swap(regions[k].pixels);
  });
  std::vector<JWNRBlockRecord> records;
  for (const auto& out : outputs) records.insert(records.end(), out.begin(), out.end());
  return JWFitNoiseProfile(std::move(records));
}

JWNoiseProfile JWNoiseProfileFor(const RasterRef& image, DevelopGPUDevice* context, double* milliseconds) {
  namespace d = noise_estimate_detail;
  if (milliseconds) *milliseconds = 0.0;
  if (!image) return {};
  const uint64_t id = image->uniqueId();
  {
    std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
    auto& entries = d::profileCache().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->first != id) continue;
      std::pair<uint64_t, JWNoiseProfile> hit = *it;
      entries.erase(it);
      entries.push_back(hit);
      return hit.second;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const JWNoiseProfile profile = JWNREstimateProfile(image, context);
  if (milliseconds)
    *milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
  auto& entries = d::profileCache().entries;
  entries.emplace_back(id, profile);
  while (entries.size() > kNoiseProfileCacheEntries) entries.pop_front();
  return profile;
}

void JWNRRecordProfile(const RasterRef& image, const JWNoiseRecordSource& source, const std::string& folder) {
  if (!image) return;
  const JWNoiseProfile profile = JWNREstimateProfile(image, nullptr);
  if (profile.cells <= 0) return;
  JWNoiseProfileMergeIntoFile(profile, image->width(), image->height(), source, folder);
}

} // namespace pm::develop
