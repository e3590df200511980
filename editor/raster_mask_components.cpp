// SPDX-License-Identifier: GPL-3.0-or-later
// Loading, shaping and caching the rasters of AI mask components (see the header).
#include "editor/raster_mask_components.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace pm::editor {

using pm::develop::JWMaskBitmapIsMask;
using pm::develop::JWMaskBitmapRegistry;
using pm::develop::JWMaskRasterRequest;
using pm::develop::JWNormalizeMaskKind;
using pm::develop::kMaskRaster;

namespace raster_mask_components_detail {

// Columns the vertical pass works on at once: one running sum each, and memory read row by row.
constexpr int32_t kStripColumns = 64;
// Repeated box blurs approach a Gaussian falloff. A value spreads up to three radii in each
// direction, so radius 5 reaches 15 pixels.
constexpr int32_t kBlurPasses = 3;

float unitClamp(float v) {
  return std::min(std::max(v, 0.0f), 1.0f);
}

// to_chars ignores the locale, so 12.5 becomes "12.500" on every machine and keys stay comparable.
// The largest finite float has 39 digits before the point, which with sign and decimals still fits
// the buffer.
void appendFixed3(std::string& out, float value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 3);
  out.append(buffer, size_t(r.ptr - buffer));
}

// Weight of one depth sample, v in 0..1: full between the two limits, falling linearly outside
// them, then eased by a smoothstep. With limits 20 and 60 and feather 40 the softness is 10; depth
// 17.5 gives 0.75, which the last line turns into about 0.844.
float depthValue(float v, float feather, float nearLimit, float farLimit) {
  const float depth = 100.0f * v;
  // Feather 100 fades over 25 depth units. The floor of 0.5 keeps the divisions below defined when
  // feather is 0.
  const float softness = std::max(25.0f * unitClamp(feather / 100.0f), 0.5f);
  // The limits may arrive in either order.
  const float lo = std::min(nearLimit, farLimit), hi = std::max(nearLimit, farLimit);
  // A lower limit of 0 or an upper limit of 100 counts as open, so nothing fades at that end of
  // the range.
  const float a = lo > 0 && depth < lo ? std::max(0.0f, 1.0f - (lo - depth) / softness) : 1.0f;
  const float c = hi < 100 && depth > hi ? std::max(0.0f, 1.0f - (depth - hi) / softness) : 1.0f;
  const float t = a * c;
  return t * t * (3.0f - 2.0f * t);
}

// For depth the feather has already shaped the ramp in depthValue, so the blur is a fixed 0.2 % of
// the longer side, at least one pixel. Other kinds turn feather into radius: feather 50 on 2000
// pixels gives 20, and feather 0 gives 0, which blurMaskRaster treats as no blur.
int32_t blurRadius(const JWMaskComponent& c, int32_t longer) {
  if (c.rasterKind == "depth") return std::max(1, int32_t(std::lround(double(longer) * 0.002)));
  return int32_t(std::lround(double(unitClamp(c.feather / 100.0f)) * 0.02 * double(longer)));
}

// A running sum makes the cost per pixel independent of the radius. Positions beyond an edge read
// the edge pixel, so each window holds 2r + 1 values and a constant row stays constant.
void horizontalPass(std::vector<float>& values, int32_t w, int32_t h, int32_t r, std::vector<float>& row) {
  const double scale = 1.0 / double(2 * r + 1);
  row.resize(size_t(w));
  for (int32_t y = 0; y < h; ++y) {
    float* line = values.data() + size_t(y) * size_t(w);
    double sum = 0;
    for (int32_t i = -r; i <= r; ++i) sum += line[std::clamp(i, 0, w - 1)];
    for (int32_t x = 0; x < w; ++x) {
      // Results wait in a separate row because the sum still has to subtract the unblurred values
      // to the left.
      row[size_t(x)] = float(sum * scale);
      sum += double(line[std::min(x + r + 1, w - 1)]) - double(line[std::max(x - r, 0)]);
    }
    std::copy(row.begin(), row.end(), line);
  }
}

// The same running sum down the columns, taken in strips: width 150 is done as 64, 64 and 22
// columns. The block keeps the full strip stride even for the narrow last strip.
void verticalPass(std::vector<float>& values, int32_t w, int32_t h, int32_t r, std::vector<float>& block) {
  const double scale = 1.0 / double(2 * r + 1);
  block.resize(size_t(h) * kStripColumns);
  double sums[kStripColumns];
  for (int32_t x0 = 0; x0 < w; x0 += kStripColumns) {
    const int32_t n = std::min(kStripColumns, w - x0);
    auto at = [&](int32_t y) { return values.data() + size_t(std::clamp(y, 0, h - 1)) * size_t(w) + x0; };
    std::fill(sums, sums + n, 0.0);
    for (int32_t i = -r; i <= r; ++i) {
      const float* p = at(i);
      for (int32_t c = 0; c < n; ++c) sums[c] += p[c];
    }
    for (int32_t y = 0; y < h; ++y) {
      float* out = block.data() + size_t(y) * kStripColumns;
      const float* add = at(y + r + 1);
      const float* sub = at(y - r);
      for (int32_t c = 0; c < n; ++c) {
        out[c] = float(sums[c] * scale);
        sums[c] += double(add[c]) - double(sub[c]);
      }
    }
    // The strip is copied back only when all its rows are done, since the sums subtract original
    // rows up to r above the current one.
    for (int32_t y = 0; y < h; ++y)
      std::copy(block.data() + size_t(y) * kStripColumns, block.data() + size_t(y) * kStripColumns + n,
                values.data() + size_t(y) * size_t(w) + x0);
  }
}

} // namespace raster_mask_components_detail

// The lookup and the later put are separate calls, so two threads may load the same id at once;
// each returns the bitmap it loaded.
JWMaskBitmapRef fetchMaskBitmap(const JWMaskComponent& component) {
  if (component.bitmapId.empty()) return nullptr;
  JWMaskBitmapRegistry& store = JWMaskBitmapRegistry::shared();
  JWMaskBitmapRegistry::Lookup found = store.lookup(component.bitmapId);
  if (found.bitmap) return found.bitmap;
  // A remembered failure ends here, which keeps a missing bitmap from calling the provider again
  // on each render.
  if (found.failed) return nullptr;
  JWMaskBitmapRef bitmap;
  if (found.provider) {
    JWMaskRasterRequest request;
    request.kind = JWNormalizeMaskKind(component.rasterKind);
    request.bitmapId = component.bitmapId;
    request.modelTag = component.mvText;
    request.straightenAngle = component.straighten;
    bitmap = found.provider(request, false);
  }
  if (JWMaskBitmapIsMask(bitmap.get())) {
    store.put(component.bitmapId, bitmap);
    return bitmap;
  }
  // Reached with no provider as well as with an unusable bitmap.
  store.noteFailed(component.bitmapId);
  return nullptr;
}

// A depth component gives, for example, "id|depth|40.000|20.000|60.000|1024x768". A setting that
// comes to affect buildMaskRaster must be added here too, or a raster shaped with its old value
// would be found.
std::string maskRasterKey(const JWMaskComponent& component, const JWMaskBitmap& bitmap) {
  using raster_mask_components_detail::appendFixed3;
  const bool depth = component.rasterKind == "depth";
  std::string key = component.bitmapId;
  key += '|';
  key += component.rasterKind;
  key += '|';
  appendFixed3(key, component.feather);
  key += '|';
  // Other kinds ignore the limits, so writing 0 lets them share one raster whatever limits they
  // carry.
  appendFixed3(key, depth ? component.nearLimit : 0.0f);
  key += '|';
  appendFixed3(key, depth ? component.farLimit : 0.0f);
  key += '|';
  key += std::to_string(bitmap.width);
  key += 'x';
  key += std::to_string(bitmap.height);
  return key;
}

JWMaskRasterMapRef buildMaskRaster(const JWMaskComponent& component, const JWMaskBitmapRef& bitmap) {
  namespace d = raster_mask_components_detail;
  if (!JWMaskBitmapIsMask(bitmap.get())) return nullptr;
  JWMaskBitmapRegistry& store = JWMaskBitmapRegistry::shared();
  const std::string key = maskRasterKey(component, *bitmap);
  if (JWMaskRasterMapRef cached = store.findRaster(key)) return cached;

  const auto start = std::chrono::steady_clock::now();
  const int32_t w = bitmap->width, h = bitmap->height;
  const size_t count = size_t(w) * size_t(h);
  auto raster = std::make_shared<JWMaskRasterMap>();
  raster->width = w;
  raster->height = h;
  raster->values.resize(count);
  const bool depth = component.rasterKind == "depth";
  const bool background = component.rasterKind == "background";
  const uint8_t* bytes = bitmap->pixels.data();
  for (size_t i = 0; i < count; ++i) {
    const float v = float(bytes[i]) / 255.0f;
    // Byte 51 is 0.2: a background component stores 0.8, other kinds except depth keep 0.2.
    raster->values[i] = depth ? d::depthValue(v, component.feather, component.nearLimit, component.farLimit)
                        : background ? 1.0f - v
                                     : v;
  }
  const int32_t longer = std::max(w, h);
  const int32_t radius = d::blurRadius(component, longer);
  blurMaskRaster(raster->values, w, h, radius);

  // The centroid is the mean of the pixel centres weighted by the blurred values, as fractions of
  // width and height. One lit pixel in the first of four columns gives x = 0.125.
  double sum = 0, sumX = 0, sumY = 0;
  for (int32_t y = 0; y < h; ++y) {
    const float* row = raster->values.data() + size_t(y) * size_t(w);
    const double fy = (double(y) + 0.5) / double(h);
    for (int32_t x = 0; x < w; ++x) {
      const double v = row[x];
      sum += v;
      sumX += v * (double(x) + 0.5) / double(w);
      sumY += v * fy;
    }
  }
  // A practically empty mask would divide by almost zero, so it keeps the centroid the map was
  // made with.
  if (sum > 0.000001) {
    raster->centroidX = float(sumX / sum);
    raster->centroidY = float(sumY / sum);
  }
  // Inserted only when values and centroid are final, because other threads can find the raster
  // from here on.
  store.insertRaster(key, raster);
  if (const pm::develop::JWMaskLogFunction log = store.logFunction(); log && longer > kMaskShapeLogSide) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char line[256];
    std::snprintf(line, sizeof line, "[ai-full-res] %s mask shaped %dx%d (blur r %d) in %.0f ms",
                  component.rasterKind.c_str(), w, h, radius, ms);
    log(line);
  }
  return raster;
}

// A component whose bitmap cannot be fetched gets a null raster, which also replaces one left from
// an earlier call.
void resolveRasterMasks(std::vector<JWMaskLayer>& layers) {
  for (JWMaskLayer& layer : layers)
    for (JWMaskComponent& c : layer.components)
      if (c.kind == kMaskRaster) c.raster = buildMaskRaster(c, fetchMaskBitmap(c));
}

void blurMaskRaster(std::vector<float>& values, int32_t width, int32_t height, int32_t radius) {
  namespace d = raster_mask_components_detail;
  // The passes index without further checks and clamp to side - 1, so they rely on this test.
  if (radius <= 0 || width <= 0 || height <= 0 || values.size() < size_t(width) * size_t(height)) return;
  // The scratch buffers live across the passes, so they are allocated once per blur.
  std::vector<float> row, block;
  for (int32_t pass = 0; pass < d::kBlurPasses; ++pass) {
    d::horizontalPass(values, width, height, radius, row);
    d::verticalPass(values, width, height, radius, block);
  }
}

} // namespace pm::editor
