// SPDX-License-Identifier: GPL-3.0-or-later
// The node key cache (see the header).
#include "develop/node_key_cache.h"

#include "develop/bands.h"
#include "develop/develop_preparation.h"
#include "develop/develop_small_utilities.h"
#include "develop/float_half.h"
#include "develop/local_maps.h"
#include "develop/mask_evaluation.h"
#include "develop/mask_records.h"
#include "develop/mask_store.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>

namespace pm::develop {

namespace node_key_cache_detail {

// Holds null in normal use, and JWNodeKeyEntryFor then charges the byte count that computeEntry
// worked out. It is atomic because a test may store a function here while other threads are
// computing entries.
std::atomic<JWNodeKeyChargeFn> chargeOverride{nullptr};

// A layer counts only when it is switched on and has at least one component, so a list of disabled
// or empty layers is never rasterised.
bool anyActiveLayer(const std::vector<JWMaskLayer>& layers) {
  return std::any_of(layers.begin(), layers.end(),
                     [](const JWMaskLayer& l) { return l.on && !l.components.empty(); });
}

// The floats of a small key as a half raster: red the value, green and blue 0, alpha 1.
RasterRef floatKeyImage(const std::vector<float>& values, int32_t w, int32_t h) {
  // The four halves of a pixel are filled from one float, so pixel i of the mask starts at px + i
  // * 4. Bands write disjoint row ranges and can run in parallel without locking.
  return Raster::makeHalfFilled(w, h, [&](uint16_t* px) {
    const uint16_t one = floatToHalf(1.0f);
    runBands(bandCount(h), [&](int32_t band) {
      // The last band may be short: with 64-row bands and h = 100, band 1 covers rows 64 to 99,
      // not 64 to 127.
      const int32_t y1 = std::min(h, (band + 1) * kBandRows);
      for (size_t i = size_t(band) * kBandRows * size_t(w); i < size_t(y1) * size_t(w); ++i) {
        uint16_t* p = px + i * 4;
        p[0] = floatToHalf(values[i]);
        p[1] = p[2] = 0;
        p[3] = one;
      }
    });
  });
}

// Rasterises the layers into a new entry (without the key text); no image when a buffer cannot be had.
JWNodeKeyEntry computeEntry(const std::vector<JWMaskLayer>& layers, const JWMaskGeometry& g,
                            const JWMaskPixelSource* pixels) {
  JWNodeKeyEntry entry;
  const int32_t w = g.width, h = g.height;
  // Both storage forms below call this one evaluator, so a small and a large key differ in
  // precision and size but not in how the layers are combined.
  auto rows = [&](int32_t row0, int32_t row1, float* out) {
    JWMaskUnionRows(layers, g, row0, row1, out, pixels);
  };
  if (std::max(w, h) <= kNodeKeyFloatSide) {
    auto values = std::make_shared<std::vector<float>>(size_t(w) * size_t(h), 0.0f);
    runBands(bandCount(h), [&](int32_t band) {
      const int32_t row0 = band * kBandRows, row1 = std::min(h, row0 + kBandRows);
      // Each band gets a pointer to its own first row, because the evaluator writes from the start
      // of the buffer it is handed.
      rows(row0, row1, values->data() + size_t(row0) * size_t(w));
    });
    entry.image = floatKeyImage(*values, w, h);
    if (!entry.image) return entry;
    entry.values = std::move(values);
    entry.width = w;
    entry.height = h;
    // 12 bytes a pixel are 4 for the float plus 8 for the four halves, so a 1024 × 1024 key is
    // charged 12 MiB.
    entry.byteCount = int64_t(w) * int64_t(h) * 12;
    return entry;
  }
  // The size is checked before anything is allocated. A refusal returns the entry with no data and
  // a zero byte count, which the caller still caches.
  if (!vxlib::imageio::pixelBufferAllowed(w, h, 1, nullptr)) return entry;
  const auto start = std::chrono::steady_clock::now();
  const size_t count = size_t(w) * size_t(h);
  std::shared_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[count]);
  if (!bytes) return entry;
  JWMaskBytesJob job;
  job.evaluate = rows;
  job.width = w;
  job.height = h;
  job.rowsPerChunk = kBandRows;
  job.destination = bytes.get();
  job.stride = size_t(w);
  // The band number doubles as the job's chunk number, which holds only while rowsPerChunk equals
  // kBandRows.
  runBands(bandCount(h), [&](int32_t band) { JWMaskRowsToBytes(job, size_t(band)); });
  entry.bytes = bytes.get();
  // This shares ownership with `bytes`, so the buffer lives until the last copy of the entry is
  // gone, even after the cache has evicted its own.
  entry.bytesOwner = std::shared_ptr<const void>(bytes, bytes.get());
  entry.width = w;
  entry.height = h;
  entry.byteCount = int64_t(count);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  pm::log::writef("cameraraw", "[ai-full-res] node key %dx%d (8-bit) in %.0f ms", w, h, ms);
  return entry;
}

} // namespace node_key_cache_detail

JWMaskGeometry JWNodeKeyGeometryFor(const std::string& masksJson, const JWAdjustValues& values,
                                    int32_t decodedWidth, int32_t decodedHeight) {
  const JWMaskGeometry g = JWMaskGeometryFor(values, decodedWidth, decodedHeight, kNodeKeyFloatSide);
  double need = 0;
  std::vector<JWMaskLayer> layers;
  if (!masksJson.empty() && JWMasksHaveRaster(masksJson) && JWReadMaskList(masksJson, layers)) {
    for (const JWMaskLayer& layer : layers) {
      if (!layer.on) continue;
      for (const JWMaskComponent& c : layer.components) {
        if (c.kind != kMaskRaster || c.rasterKind == "depth" || !c.raster) continue;
        const int32_t rw = c.raster->width, rh = c.raster->height;
        if (rw < 1 || rh < 1) continue;
        // The raster's size is scaled by the part of it that the crop shows. A 6000 × 4000 raster
        // under a crop of half the width and the full height asks for max(4000, 3000) = 4000.
        need = std::max({need, double(rh) * double(g.bottom - g.top), double(rw) * double(g.right - g.left)});
      }
    }
  }
  double side = std::ceil(need);
  const int32_t longer = std::max(decodedWidth, decodedHeight);
  // Limits the need to twice the decoded picture: a need of 4000 with a longer side of 1500
  // becomes 3000. An unknown picture size of 0 skips this limit and leaves only kNodeKeyMaxSide.
  if (longer > 0) side = std::min(side, 2.0 * double(longer));
  side = std::min(side, double(kNodeKeyMaxSide));
  if (side > kNodeKeyFloatSide) return JWMaskGeometryFor(values, decodedWidth, decodedHeight, int32_t(side));
  return g;
}

std::string JWNodeKeyText(const std::string& masksJson, const JWMaskGeometry& g, const RasterRef& source) {
  // A new provider generation changes the key text, so entries made from earlier rasters no longer
  // match. Lists without rasters use 0 and stay valid across generations.
  const unsigned long long generation = JWMasksHaveRaster(masksJson) ? maskProviderGeneration() : 0;
  char suffix[192];
  std::snprintf(suffix, sizeof suffix, "|%.6f,%.6f,%.6f,%.6f|%.6f|%dx%d|rg%llu", double(g.left),
                double(g.top), double(g.right), double(g.bottom), double(g.aspect), g.width, g.height,
                generation);
  std::string key = "K|" + masksJson + suffix;
  // The picture's id joins the key only when the masks read its pixels; other lists share one
  // entry across pictures with the same geometry.
  if (JWMasksNeedPixels(masksJson)) key += "|px" + std::to_string(source ? source->uniqueId() : 0);
  return key;
}

JWNodeKeyEntry JWNodeKeyEntryFor(const std::string& masksJson, const JWMaskGeometry& geometry,
                                 const RasterRef& source) {
  namespace d = node_key_cache_detail;
  if (masksJson.empty() || geometry.width < 1 || geometry.height < 1) return JWNodeKeyEntry();
  const std::string key = JWNodeKeyText(masksJson, geometry, source);
  {
    std::lock_guard<std::mutex> lock(JWNodeKeyCacheMutex());
    std::list<JWNodeKeyEntry>& list = JWNodeKeyCacheList();
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->key != key) continue;
      // Moving the hit to the front keeps the list in order of use, which the eviction below
      // relies on. splice relinks the node without copying the entry.
      if (it != list.begin()) list.splice(list.begin(), list, it);
      return list.front();
    }
  }

  JWNodeKeyEntry entry;
  std::vector<JWMaskLayer> layers;
  if (JWReadMaskList(masksJson, layers) && d::anyActiveLayer(layers)) {
    JWMaskPixelSourceRef pixels;
    const bool needPixels = JWMasksNeedPixels(masksJson);
    if (needPixels) pixels = JWMaskPixelSourceFor(source, geometry.width, geometry.height);
    // When the masks need pixels and no pixel source can be had, the entry stays without data
    // instead of being computed from incomplete input.
    if (!needPixels || pixels) entry = d::computeEntry(layers, geometry, pixels.get());
  }
  // The key is set on failed entries too, so asking again for the same list finds the cached
  // result and does not repeat the work.
  entry.key = key;
  if (const JWNodeKeyChargeFn charge = d::chargeOverride.load())
    entry.byteCount = charge(entry, entry.byteCount);

  // The mutex is taken again only now, so a slow rasterisation does not block lookups by other
  // threads.
  std::lock_guard<std::mutex> lock(JWNodeKeyCacheMutex());
  std::list<JWNodeKeyEntry>& list = JWNodeKeyCacheList();
  list.push_front(entry);
  // The longest prefix within both limits; the first entry always stays.
  int64_t total = 0;
  size_t kept = 0;
  for (auto it = list.begin(); it != list.end(); ++it, ++kept) {
    // At the full 16384 × 16384, an 8-bit key takes 256 MiB. Two of them reach the byte limit
    // exactly and both stay; a third entry with a positive charge drops the oldest.
    if (kept > 0 && (kept >= kNodeKeyCacheEntries || total + it->byteCount > kNodeKeyCacheBytes)) {
      list.erase(it, list.end());
      break;
    }
    total += it->byteCount;
  }
  return entry;
}

// JWHasNodeMasks also returns true in this case, since it accepts spots alone; the zero entry
// supplies the key that the mask list cannot.
bool JWNodeKeyUsesZeroEntry(const JWAdjustValues& values) {
  if (!values.maskLimitsNode || values.spotsJson.empty() || (values.sectionsBypassed & kBypassMasks) != 0)
    return false;
  return !JWMasksHaveActiveLayer(values.masksJson);
}

const JWNodeKeyEntry& JWNodeKeyZeroEntry() {
  // Allocated once and never deleted, so references to it stay valid even while static objects are
  // being destroyed at exit.
  static const JWNodeKeyEntry* zero = new JWNodeKeyEntry(JWZeroMaskEntry());
  return *zero;
}

float JWNodeKeySample(const JWNodeKeyEntry& e, int32_t x, int32_t y, int32_t targetWidth,
                      int32_t targetHeight) {
  const int32_t W = e.width, H = e.height;
  if (W < 1 || H < 1 || targetWidth < 1 || targetHeight < 1) return 0.0f;
  const size_t count = size_t(W) * size_t(H);
  if (!(e.values && e.values->size() >= count) && !e.bytes) return 0.0f;
  auto at = [&](int32_t px, int32_t py) {
    const size_t i = size_t(py) * size_t(W) + size_t(px);
    return e.values && e.values->size() >= count ? (*e.values)[i] : float(e.bytes[i]) / 255.0f;
  };
  // Maps pixel centre to pixel centre. With a 2-wide key and a 4-wide target, x = 0 gives -0.25,
  // clamped to 0, and x = 1 gives 0.25, a mix of 75 % of the first pixel and 25 % of the second.
  const float sx = std::clamp((float(x) + 0.5f) / float(targetWidth) * float(W) - 0.5f, 0.0f, float(W - 1));
  const float sy = std::clamp((float(y) + 0.5f) / float(targetHeight) * float(H) - 0.5f, 0.0f, float(H - 1));
  const int32_t x0 = int32_t(std::floor(sx)), y0 = int32_t(std::floor(sy));
  // On the last column or row the neighbour is the pixel itself, so the edge value is held and
  // nothing is read past the raster.
  const int32_t x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
  const float fx = sx - float(x0), fy = sy - float(y0);
  const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
  const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
  return std::clamp(top + (bottom - top) * fy, 0.0f, 1.0f);
}

std::vector<std::string> JWNodeKeyCacheKeys() {
  std::lock_guard<std::mutex> lock(JWNodeKeyCacheMutex());
  std::vector<std::string> out;
  for (const JWNodeKeyEntry& e : JWNodeKeyCacheList()) out.push_back(e.key);
  return out;
}

void JWNodeKeyCacheClearForTesting() {
  std::lock_guard<std::mutex> lock(JWNodeKeyCacheMutex());
  JWNodeKeyCacheList().clear();
}

// Affects only entries computed after the call; those already cached keep the charge they were
// inserted with.
void JWSetNodeKeyChargeForTesting(JWNodeKeyChargeFn charge) {
  node_key_cache_detail::chargeOverride.store(charge);
}

} // namespace pm::develop
