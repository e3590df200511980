// SPDX-License-Identifier: GPL-3.0-or-later
// The develop step "spots" (see the header).
#include "develop/spots_step.h"

#include "develop/bands.h"
#include "develop/develop_preparation.h"
#include "develop/develop_step_log.h"
#include "develop/mask_evaluation.h"
#include "develop/mask_records.h"
#include "develop/nr_tiles.h"
#include "develop/spot_frame_mapping.h"
#include "develop/spot_healing.h"
#include "develop/step_memo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

namespace pm::develop {

namespace spots_step_detail {

// The source is held weakly: its id is never reused, so once it has gone its entry can never be
// asked for again, and the result (a whole picture) goes with it.
struct ResultEntry {
  uint64_t sourceId = 0;
  std::weak_ptr<const Raster> source;
  std::string key;
  RasterRef result;
};

// The result cache, oldest first, and its mutex; both live until the process exits.
std::mutex& cacheMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::list<ResultEntry>& resultCache() {
  static auto* list = new std::list<ResultEntry>();
  return *list;
}

// The source's pixels as RGBA halves into `dst` (rows of width × 4), whatever its format; a grey
// raster reads as (v, 0, 0, 1), as every other reader of the develop takes it.
void copySourceRows(const Raster& src, uint16_t* dst) {
  const int32_t w = src.width(), h = src.height();
  const size_t rowHalves = size_t(w) * 4;
  runBands(bandCount(h), [&](int32_t band) {
    const int32_t y1 = std::min(h, (band + 1) * kBandRows);
    for (int32_t y = band * kBandRows; y < y1; ++y) {
      uint16_t* out = dst + size_t(y) * rowHalves;
      if (src.isHalf()) {
        std::memcpy(out, src.halfRow(y), rowHalves * sizeof(uint16_t));
      } else if (src.format() == RasterFormat::kGrayFloat) {
        const float* in = src.floatRow(y);
        for (int32_t x = 0; x < w; ++x) {
          out[x * 4 + 0] = JWHalfFromFloat(in[x]);
          out[x * 4 + 1] = out[x * 4 + 2] = 0;
          out[x * 4 + 3] = JWHalfFromFloat(1.0f);
        }
      } else {
        const float* in = src.floatRow(y);
        for (size_t i = 0; i < rowHalves; ++i) out[i] = JWHalfFromFloat(in[i]);
      }
    }
  });
}

} // namespace spots_step_detail

std::string JWSpotsCacheKey(const JWAdjustValues& values, int32_t width, int32_t height) {
  float l = values.maskFrame[0], t = values.maskFrame[1], r = values.maskFrame[2], b = values.maskFrame[3];
  JWNormalizeCrop(l, t, r, b);
  char suffix[96];
  std::snprintf(suffix, sizeof suffix, "|%.6f,%.6f,%.6f,%.6f|%dx%d", double(l), double(t), double(r),
                double(b), width, height);
  return values.spotsJson + suffix;
}

RasterRef JWDevelopStepSpots(const RasterRef& source, const JWAdjustValues& values, DevelopGPUDevice*) {
  namespace d = spots_step_detail;
  if (!source || values.spotsJson.empty() || (values.sectionsBypassed & kBypassMasks) != 0) return nullptr;
  const int32_t w = source->width(), h = source->height();
  if (w < 1 || h < 1) return nullptr;

  const std::string key = JWSpotsCacheKey(values, w, h);
  const uint64_t id = source->uniqueId();
  {
    std::list<d::ResultEntry> orphans; // freed after the lock
    std::lock_guard<std::mutex> lock(d::cacheMutex());
    std::list<d::ResultEntry>& cache = d::resultCache();
    orphans = takeOrphans(cache);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->sourceId != id || it->key != key) continue;
      cache.splice(cache.end(), cache, it); // most recently used last
      return cache.back().result;
    }
  }

  std::vector<JWSpot> spots;
  if (!JWReadSpotList(values.spotsJson, spots) || spots.empty()) return nullptr;

  const int64_t start = JWDevelopStepTicks();
  float l = values.maskFrame[0], t = values.maskFrame[1], r = values.maskFrame[2], b = values.maskFrame[3];
  JWNormalizeCrop(l, t, r, b);
  const JWSpotGeometry geometry = JWSpotGeometryFromMapping(makeSpotFrameMapping(w, h, l, t, r, b));
  // Written once: the source's rows, then the spots painted over them in list order.
  const RasterRef result = Raster::makeHalfFilled(w, h, [&](uint16_t* pixels) {
    d::copySourceRows(*source, pixels);
    JWSpotPicture picture;
    picture.pixels = pixels;
    picture.width = w;
    picture.height = h;
    picture.stride = size_t(w) * 4;
    JWHealSpots(picture, spots, geometry);
  });
  if (!result) return nullptr;

  const double ms = JWDevelopTicksToMs(start, JWDevelopStepTicks());
  char line[200];
  std::snprintf(line, sizeof line, "develop step spots %.0f ms (cpu, %dx%d, %zu spots%s)", ms, w, h,
                spots.size(), "");
  JWDevelopStepReport(line, ms);

  std::list<d::ResultEntry> orphans; // freed after the lock
  std::lock_guard<std::mutex> lock(d::cacheMutex());
  std::list<d::ResultEntry>& cache = d::resultCache();
  orphans = takeOrphans(cache);
  cache.push_back({id, source, key, result});
  while (cache.size() > kSpotsResultCacheEntries) cache.pop_front();
  return result;
}

std::vector<std::pair<uint64_t, std::string>> JWSpotsResultCacheEntries() {
  std::lock_guard<std::mutex> lock(spots_step_detail::cacheMutex());
  std::vector<std::pair<uint64_t, std::string>> out;
  for (const auto& e : spots_step_detail::resultCache()) out.emplace_back(e.sourceId, e.key);
  return out;
}

void JWSpotsResultCacheDropOrphans() {
  std::list<spots_step_detail::ResultEntry> orphans; // freed after the lock
  std::lock_guard<std::mutex> lock(spots_step_detail::cacheMutex());
  orphans = takeOrphans(spots_step_detail::resultCache());
}

void JWSpotsResultCacheClearForTesting() {
  std::lock_guard<std::mutex> lock(spots_step_detail::cacheMutex());
  spots_step_detail::resultCache().clear();
}

} // namespace pm::develop
