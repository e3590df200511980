// SPDX-License-Identifier: GPL-3.0-or-later
// The develop's proxy measurements (see the header).
#include "develop/develop_measurements.h"

#include "develop/develop_cpu_twin.h"
#include "develop/develop_preparation.h"
#include "develop/float_half.h"
#include "develop/highlight_base.h"
#include "develop/image_utilities.h"
#include "develop/raster_mask_regeneration.h"
#include "develop/raster_memo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <vector>

namespace pm::develop {

namespace develop_measurements_detail {

constexpr int32_t kProxySide = 64;
constexpr float kActive = 0.001f;
constexpr int kSlotShadows = 4;
constexpr int kSlotVibrance = 8;
constexpr int kSlotSharpness = 12;
constexpr int kSlotHighlights = 25;
constexpr int kSlotWhites = 26;

// An sRGB-encoded value clamped to 0..1 (NaN as 0) and decoded to linear light.
double measureSrgbDecode(float encoded) {
  const double v = encoded > 0.0f ? std::min(double(encoded), 1.0) : 0.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// CIE L* of a relative luminance, scaled to 0..1.
float measureLightness(double y) {
  const double f = y > 0.008856 ? std::cbrt(y) : 7.787 * y + 16.0 / 116.0;
  return float(std::clamp((116.0 * f - 16.0) / 100.0, 0.0, 1.0));
}

bool needsPrintLevels(const JWAdjustValues& s) {
  return s.printSimulation != 0 && s.printL0 == 0.0f && s.printL1 == 1.0f;
}

bool needsDesatWhite(const JWAdjustValues& s) {
  // NaN is neither: an anchor that is not a number counts as unmeasured.
  const bool measured = s.desatWhiteMax > 0.0f && s.desatWhiteMax < 1.0f;
  return s.slots[kSlotVibrance] < -kActive && !measured;
}

bool needsToneWhite(const JWAdjustValues& s) {
  if (s.toneWhite > 0.0f) return false;
  return std::fabs(s.slots[kSlotHighlights]) > kActive || std::fabs(s.slots[kSlotWhites]) > kActive ||
         std::fabs(s.slots[kSlotShadows]) > kActive || !s.masksJson.empty();
}

// An RGBA half copy of a float or grey raster (grey as v, v, v, 1); null when it cannot be had.
RasterRef measureHalfCopy(const Raster& image) {
  const int32_t w = image.width(), h = image.height();
  const bool grey = image.channels() == 1;
  return Raster::makeHalfFilled(w, h, [&](uint16_t* px) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint16_t* out = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
        for (int32_t c = 0; c < 4; ++c)
          out[c] = floatToHalf(grey ? (c == 3 ? 1.0f : image.valueAt(x, y, 0)) : image.valueAt(x, y, c));
      }
  });
}

} // namespace develop_measurements_detail

void JWToneWhiteFor(const RasterRef& proxy, float* white) {
  if (!white) return;
  *white = 1.0f;
  if (!proxy || proxy->width() < 1 || proxy->height() < 1) return;
  // The level reads RGBA half rasters; a small proxy of another format is brought to one.
  const RasterRef half = proxy->isHalf() ? proxy : develop_measurements_detail::measureHalfCopy(*proxy);
  float level = 1.0f;
  if (half && half->isHalf() && JWHighlightLevel(half, &level)) *white = level;
}

bool JWPrintLevelsFor(const RasterRef& proxy, const JWAdjustValues& settings, bool highlightBase,
                      float* black, float* white) {
  using namespace develop_measurements_detail;
  if (black) *black = 0.0f;
  if (white) *white = 1.0f;
  if (!proxy) return false;
  const RasterRef fitted = JWImageFittingSide(proxy, kProxySide);
  if (!fitted) return false;
  JWAdjustValues plain = settings;
  plain.printSimulation = 0;
  plain.slots[kSlotSharpness] = 0;
  const RasterRef developed = JWDevelopProxyRaster(fitted, plain, highlightBase);
  if (!developed || !developed->isHalf()) return false;
  const std::span<const uint16_t> px = developed->halfPixels();
  const size_t n = px.size() / 4;
  if (n == 0) return false;
  std::vector<float> lightness;
  try {
    lightness.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    const double y = 0.2126 * measureSrgbDecode(halfToFloat(px[i * 4])) +
                     0.7152 * measureSrgbDecode(halfToFloat(px[i * 4 + 1])) +
                     0.0722 * measureSrgbDecode(halfToFloat(px[i * 4 + 2]));
    lightness[i] = measureLightness(y);
  }
  const size_t lo = size_t(std::floor(double(n - 1) * 0.01));
  const size_t hi = size_t(std::floor(double(n - 1) * 0.99));
  std::nth_element(lightness.begin(), lightness.begin() + ptrdiff_t(hi), lightness.end());
  const float top = lightness[hi];
  // Everything below position hi is now at or below it: select the low one among those.
  std::nth_element(lightness.begin(), lightness.begin() + ptrdiff_t(lo), lightness.begin() + ptrdiff_t(hi));
  const float bottom = lightness[lo];
  if (!(top > bottom + 0.001f)) return false;
  if (black) *black = bottom;
  if (white) *white = top;
  return true;
}

JWAdjustValues JWMeasureAdjustValues(const JWAdjustValues& settings, const RasterRef& source,
                                     bool highlightBase) {
  using namespace develop_measurements_detail;
  JWDevelopThreadTimings().proxyMs = 0;
  const bool printLevels = needsPrintLevels(settings);
  const bool desatWhite = needsDesatWhite(settings);
  const bool toneWhite = needsToneWhite(settings);
  if (!printLevels && !desatWhite && !toneWhite) return settings;

  const auto start = std::chrono::steady_clock::now();
  // The proxy of a source depends on nothing else: a slider's drag measures the same one.
  static RasterMemo* proxies = new RasterMemo(4ull << 20); // lives for the process
  const RasterRef proxy = proxies->get(source, kProxySide, [&] {
    if (!highlightBase) return JWImageFittingSide(source, kProxySide);
    // The develop reads the highlight base's proxy of the same picture next: both from one pass.
    std::vector<RasterRef> fitted = JWImageFittingSides(source, {kProxySide, kHighlightBaseSide});
    JWHighlightBaseFromProxy(source, fitted[1]);
    return fitted[0];
  });
  JWDevelopThreadTimings().proxyMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  JWAdjustValues copy = settings;
  if (toneWhite) {
    float white = 1.0f;
    JWToneWhiteFor(proxy, &white);
    copy.toneWhite = white;
  }
  if (printLevels) {
    float black = 0.0f, white = 1.0f;
    if (JWPrintLevelsFor(proxy, copy, highlightBase, &black, &white)) {
      copy.printL0 = black;
      copy.printL1 = white;
    }
  }
  if (desatWhite) {
    float white = 1.0f;
    if (JWDesatWhiteMax(proxy, copy, highlightBase, &white)) copy.desatWhiteMax = white;
  }
  return copy;
}

} // namespace pm::develop
