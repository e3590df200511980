// SPDX-License-Identifier: GPL-3.0-or-later
// Local-adjustment maps, their cache and the mask pixel source (see the header).
#include "develop/local_maps.h"

#include "develop/bands.h"
#include "develop/colour_math.h"
#include "develop/develop_preparation.h"
#include "develop/float_half.h"
#include "develop/image_utilities.h"
#include "develop/mask_evaluation.h"
#include "develop/mask_store.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

namespace pm::develop {

namespace local_maps_detail {

// Turns a mask list and a crop geometry into three parameter maps, and keeps finished maps and
// scaled Oklab pictures in two process-wide lists, each behind its own mutex. A map request first
// builds a text key from everything that shapes the result and looks it up. On a miss it parses
// the layers, fetches a pixel source if a mask reads colours, fills three float buffers band by
// band and stores the images made from them. The slow work runs with no lock held, so threads that
// miss together each compute and insert their own copy.
struct MapEntry {
  std::string key;
  RasterRef maps[3];
  bool success = false;
};

std::mutex& mapCacheMutex() {
  static std::mutex m;
  return m;
}
std::list<MapEntry>& mapCache() {
  static std::list<MapEntry> cache;
  return cache;
}

// One scaled picture in Oklab, held by shared pointer, so a caller keeps its source alive after
// the entry has been dropped from the list.
struct SourceEntry {
  std::string key;
  JWMaskPixelSourceRef source;
};
std::mutex& sourceCacheMutex() {
  static std::mutex m;
  return m;
}
std::list<SourceEntry>& sourceCache() {
  static std::list<SourceEntry> cache;
  return cache;
}

// Eight bytes a pixel stand for four half-float channels. A map that is null, as in an entry
// stored without success, counts as 0.
uint64_t imageBytes(const RasterRef& image) {
  return image ? uint64_t(image->width()) * uint64_t(image->height()) * 8 : 0;
}

void copyOut(const MapEntry& entry, RasterRef maps[3]) {
  for (int k = 0; k < 3; ++k) maps[k] = entry.maps[k];
}

// Drops entries beyond the count, and from the first entry after the newest whose bytes take the
// sum above the budget.
void trimMapCache(std::list<MapEntry>& cache) {
  // The sum runs from the newest entry and includes it, but index 0 is never dropped for its size.
  // Three 1024 × 683 maps take 16,785,408 bytes, so 31 such entries fit the budget of 536,870,912,
  // and the 32nd brings the sum to 537,133,056 and is dropped, although the count limit alone
  // would keep it.
  uint64_t sum = 0;
  size_t index = 0;
  for (auto it = cache.begin(); it != cache.end(); ++it, ++index) {
    uint64_t bytes = 0;
    for (const RasterRef& m : it->maps) bytes += imageBytes(m);
    sum += bytes;
    if (index >= kLocalMapCacheEntries || (index > 0 && sum > kLocalMapCacheBytes)) {
      // Erases the whole tail at once: the list runs from newest to oldest use, so everything
      // behind this entry is older still. The iterator is dead afterwards, hence the return.
      cache.erase(it, cache.end());
      return;
    }
  }
}

// Channel c (R, G or B; grey rasters repeat their one channel) of pixel x of row y.
float rasterRGB(const Raster& image, int32_t x, int32_t y, int32_t c) {
  const int32_t channels = image.channels();
  // Index of the sample within its row, not within the picture; x and y must already lie inside
  // the raster, as nothing is clamped here.
  const size_t i = size_t(x) * size_t(channels) + size_t(channels == 1 ? 0 : c);
  return image.isHalf() ? halfToFloat(image.halfRow(y)[i]) : image.floatRow(y)[i];
}

// RGB floats of a raster, three a pixel: the raster itself, or its first 2 × 2 halving when
// `halveFirst` (so a large picture is never copied whole as floats).
std::vector<float> rgbOf(const Raster& image, bool halveFirst, int32_t& w, int32_t& h) {
  const int32_t sw = image.width(), sh = image.height();
  // A side of 1 stays 1, so a very thin picture never shrinks to nothing.
  w = halveFirst ? std::max(1, sw / 2) : sw;
  h = halveFirst ? std::max(1, sh / 2) : sh;
  std::vector<float> rgb(size_t(w) * size_t(h) * 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        float v;
        if (!halveFirst) {
          v = rasterRGB(image, x, y, c);
        } else {
          // The clamp matters only for a side of 1, where both samples fall on the same column or
          // row and the average still divides by four.
          const int32_t x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
          const int32_t y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
          v = (rasterRGB(image, x0, y0, c) + rasterRGB(image, x1, y0, c) + rasterRGB(image, x0, y1, c) +
               rasterRGB(image, x1, y1, c)) *
              0.25f;
        }
        rgb[(size_t(y) * w + x) * 3 + c] = v;
      }
  return rgb;
}

// One 2 × 2 box halving (an odd last row or column averages what it has).
std::vector<float> halve(const std::vector<float>& rgb, int32_t w, int32_t h, int32_t& nw, int32_t& nh) {
  nw = std::max(1, w / 2);
  nh = std::max(1, h / 2);
  std::vector<float> out(size_t(nw) * size_t(nh) * 3);
  for (int32_t y = 0; y < nh; ++y) {
    // Same sampling as the first halving in rgbOf, but over packed floats, so later levels
    // continue the same pyramid.
    const int32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
    for (int32_t x = 0; x < nw; ++x) {
      const int32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      for (int32_t c = 0; c < 3; ++c) {
        const float s = rgb[(size_t(y0) * w + x0) * 3 + c] + rgb[(size_t(y0) * w + x1) * 3 + c] +
                        rgb[(size_t(y1) * w + x0) * 3 + c] + rgb[(size_t(y1) * w + x1) * 3 + c];
        out[(size_t(y) * nw + x) * 3 + c] = s * 0.25f;
      }
    }
  }
  return out;
}

// Samples at a position counted in pixel centres, where 0 is the centre of the first pixel.
// Positions outside the picture take the edge. With w = 4, fx = 2.5 mixes columns 2 and 3 half and
// half, while fx = 3 gives x0 = x1 = 3 and reads nothing past the row.
float bilinear(const std::vector<float>& rgb, int32_t w, int32_t h, float fx, float fy, int32_t c) {
  fx = std::min(std::max(fx, 0.0f), float(w - 1));
  fy = std::min(std::max(fy, 0.0f), float(h - 1));
  const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
  const int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float tx = fx - float(x0), ty = fy - float(y0);
  auto at = [&](int32_t x, int32_t y) { return rgb[(size_t(y) * w + x) * 3 + c]; };
  return (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) +
         (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
}

} // namespace local_maps_detail

// Matches only the compact spelling without spaces around the colon. The cache key and the map
// build both rely on this same test, so a list that gets a pixel source also has the picture's id
// in its key.
bool JWMasksNeedPixels(const std::string& text) {
  return text.find("\"t\":\"color\"") != std::string::npos || text.find("\"t\":\"lum\"") != std::string::npos;
}

bool JWMasksHaveRaster(const std::string& text) {
  return text.find("\"t\":\"raster\"") != std::string::npos;
}

bool JWMasksHaveActiveLayer(const std::string& text) {
  std::vector<JWMaskLayer> layers;
  if (!JWReadMaskList(text, layers)) return false;
  return std::any_of(layers.begin(), layers.end(),
                     [](const JWMaskLayer& l) { return l.on && !l.components.empty(); });
}

std::string JWMaskPixelKey(const std::string& text, const RasterRef& image) {
  // Masks that read no pixels leave the picture out of the key, so pictures with the same masks
  // and geometry share one map entry.
  if (!JWMasksNeedPixels(text)) return {};
  return "|px" + std::to_string(image ? image->uniqueId() : 0);
}

bool JWDevelopHasLocalWork(const JWAdjustValues& adjust) {
  if (!adjust.localAdjustments || (adjust.sectionsBypassed & kBypassMasks) != 0) return false;
  // An empty or inactive mask list does not settle the answer: a mask-limits node text alone still
  // counts as local work.
  if (!adjust.masksJson.empty() && JWMasksHaveActiveLayer(adjust.masksJson)) return true;
  return !adjust.maskLimitsNodeText.empty();
}

// Allocated once and never destroyed, so a thread still running while the process exits can use
// it. The list comes back by reference without a lock; callers hold JWNodeKeyCacheMutex() for as
// long as they touch it.
std::list<JWNodeKeyEntry>& JWNodeKeyCacheList() {
  static auto* list = new std::list<JWNodeKeyEntry>(); // lives until the process exits
  return *list;
}

std::mutex& JWNodeKeyCacheMutex() {
  static auto* m = new std::mutex();
  return *m;
}

// Identifies the picture by its id, not its content: an equal picture held in another raster gets
// its own source.
std::string JWMaskPixelSourceKey(const RasterRef& image, int32_t width, int32_t height) {
  return std::to_string(image ? image->uniqueId() : 0) + "|" + std::to_string(width) + "x" +
         std::to_string(height);
}

JWMaskPixelSourceRef JWMaskPixelSourceFor(const RasterRef& image, int32_t width, int32_t height) {
  using namespace local_maps_detail;
  if (!image || width <= 0 || height <= 0 || image->width() < 1 || image->height() < 1) return nullptr;
  const std::string key = JWMaskPixelSourceKey(image, width, height);
  {
    std::lock_guard<std::mutex> lock(sourceCacheMutex());
    // A hit does not move the entry, so sources leave the list in the order they were inserted,
    // however often they are read.
    for (const SourceEntry& e : sourceCache())
      if (e.key == key) return e.source;
  }
  // Box halvings to the first level at most twice the target, then bilinear sampling.
  auto needsHalving = [&](int32_t w, int32_t h) {
    // One side above twice its target is enough, and both sides are then halved. A 4000 × 100
    // picture for a 512 × 341 target ends at 1000 × 25, and the bilinear step enlarges its height
    // again.
    return (w > 2 * width || h > 2 * height) && (w > 1 || h > 1);
  };
  int32_t w = 0, h = 0;
  // The first halving happens while the raster is read, so the full-size float copy is made only
  // when no halving is needed.
  std::vector<float> rgb = rgbOf(*image, needsHalving(image->width(), image->height()), w, h);
  while (needsHalving(w, h)) {
    int32_t nw = 0, nh = 0;
    rgb = halve(rgb, w, h, nw, nh);
    w = nw;
    h = nh;
  }
  auto source = std::make_shared<JWMaskPixelSource>();
  source->width = width;
  source->height = height;
  source->lab.resize(size_t(width) * size_t(height) * 3);
  const float sx = float(w) / float(width), sy = float(h) / float(height);
  for (int32_t y = 0; y < height; ++y) {
    // Maps pixel centres to pixel centres; without the two half-pixel terms the result would shift
    // against the picture. From 1000 to 512 columns, sx is 1.953, so column 0 samples at 0.48 and
    // column 511 at 998.52.
    const float fy = (float(y) + 0.5f) * sy - 0.5f;
    for (int32_t x = 0; x < width; ++x) {
      const float fx = (float(x) + 0.5f) * sx - 0.5f;
      // Linear extended sRGB can hold negative channels; they are cut to 0 after the interpolation
      // and before the Oklab conversion.
      const auto lab = JWOklabFromLinearSRGB(std::max(bilinear(rgb, w, h, fx, fy, 0), 0.0f),
                                             std::max(bilinear(rgb, w, h, fx, fy, 1), 0.0f),
                                             std::max(bilinear(rgb, w, h, fx, fy, 2), 0.0f));
      float* out = source->lab.data() + (size_t(y) * width + x) * 3;
      out[0] = float(lab[0]);
      out[1] = float(lab[1]);
      out[2] = float(lab[2]);
    }
  }
  std::lock_guard<std::mutex> lock(sourceCacheMutex());
  auto& cache = sourceCache();
  cache.push_front({key, source});
  while (cache.size() > kMaskPixelSourceEntries) cache.pop_back();
  return source;
}

bool JWLocalMapsFor(const JWAdjustValues& adjust, int32_t width, int32_t height, RasterRef maps[3]) {
  using namespace local_maps_detail;
  // Cleared before any return, so a caller never keeps maps from an earlier call.
  for (int k = 0; k < 3; ++k) maps[k] = nullptr;
  const std::string& text = adjust.masksJson;
  if (text.empty()) return false;
  const JWMaskGeometry geometry = JWMaskGeometryFor(adjust, width, height, kLocalMapSide);
  // The generation enters the key only for lists with raster masks; others keep their entries when
  // it changes. It is read before the maps are built, so a change during the build leaves this
  // entry under the old number, and the next request builds anew.
  const unsigned long long generation = JWMasksHaveRaster(text) ? maskProviderGeneration() : 0;
  char suffix[160];
  std::snprintf(suffix, sizeof suffix, "|%.6f,%.6f,%.6f,%.6f|%.6f|%dx%d|rg%llu", double(geometry.left),
                double(geometry.top), double(geometry.right), double(geometry.bottom),
                double(geometry.aspect), geometry.width, geometry.height, generation);
  // The key must hold every input that changes the maps; an input left out would bring back stale
  // ones. Geometry values that agree to six decimals share an entry.
  MapEntry entry;
  entry.key = text + suffix + JWMaskPixelKey(text, adjust.maskPixelSource);
  {
    std::lock_guard<std::mutex> lock(mapCacheMutex());
    auto& cache = mapCache();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->key != entry.key) continue;
      // Moves the hit to the front without copying it, which makes the trimming drop the least
      // recently used entries.
      cache.splice(cache.begin(), cache, it);
      copyOut(cache.front(), maps);
      return cache.front().success;
    }
  }
  std::vector<JWMaskLayer> layers;
  // When the list does not parse, the geometry is empty or no layer pushes, the entry keeps null
  // maps and success false. It is cached all the same, so the next request returns false without
  // parsing again.
  if (JWReadMaskList(text, layers) && geometry.width > 0 && geometry.height > 0 &&
      std::any_of(layers.begin(), layers.end(), JWMaskLayerPushes)) {
    const size_t floats = size_t(geometry.width) * size_t(geometry.height) * 4;
    std::vector<float> a(floats, 0.0f), b(floats, 0.0f), c(floats, 0.0f);
    JWMaskPixelSourceRef source;
    if (JWMasksNeedPixels(text))
      source = JWMaskPixelSourceFor(adjust.maskPixelSource, geometry.width, geometry.height);
    runBands(bandCount(geometry.height), [&](int32_t band) {
      // Bands cover separate row ranges, the last one cut at the height, so all of them can fill
      // the same three buffers.
      const int32_t row0 = band * kBandRows, row1 = std::min(row0 + kBandRows, geometry.height);
      JWLocalMapRows(layers, geometry, row0, row1, a.data(), b.data(), c.data(), source.get());
    });
    entry.maps[0] = JWImageFromFloatRGBA(a, geometry.width, geometry.height);
    entry.maps[1] = JWImageFromFloatRGBA(b, geometry.width, geometry.height);
    entry.maps[2] = JWImageFromFloatRGBA(c, geometry.width, geometry.height);
    entry.success = entry.maps[0] && entry.maps[1] && entry.maps[2];
  }
  // Locked again only now, after the build. Trimming follows the insertion and spares the newest
  // entry, so the fresh maps stay cached whatever their size.
  std::lock_guard<std::mutex> lock(mapCacheMutex());
  auto& cache = mapCache();
  cache.push_front(entry);
  trimMapCache(cache);
  copyOut(entry, maps);
  return entry.success;
}

std::list<std::string> JWLocalMapCacheKeys() {
  std::lock_guard<std::mutex> lock(local_maps_detail::mapCacheMutex());
  std::list<std::string> keys;
  for (const auto& e : local_maps_detail::mapCache()) keys.push_back(e.key);
  return keys;
}

std::list<std::string> JWMaskPixelSourceCacheKeys() {
  std::lock_guard<std::mutex> lock(local_maps_detail::sourceCacheMutex());
  std::list<std::string> keys;
  for (const auto& e : local_maps_detail::sourceCache()) keys.push_back(e.key);
  return keys;
}

} // namespace pm::develop
