// SPDX-License-Identifier: GPL-3.0-or-later
// Raster-mask regeneration, AI frames and the highlight level (see the header).
#include "develop/raster_mask_regeneration.h"

#include "develop/float_half.h"
#include "develop/image_utilities.h"
#include "develop/local_maps.h"
#include "develop/mask_store.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <optional>
#include <set>
#include <vector>

namespace pm::develop {

namespace raster_mask_regeneration_detail {

// Regenerates missing mask bitmaps by running a mask provider on 8-bit sRGB frames made from the
// source picture, and separately measures a picture's highlight level. JWRegenerateRasterMasks
// reads the mask list, picks the components that name a bitmap but have no raster, and sends one
// request per bitmap id. Its frames come from JWAIMaskFrame, at most one for each of two sizes in
// a pass. The usual frame side is a process-wide atomic, which its setter clamps.
std::atomic<int32_t>& maxDimension() {
  static std::atomic<int32_t> side{1024};
  return side;
}

// A frame made at most once per pass, on first need.
struct LazyFrame {
  // Kept apart from ok so that a failure is remembered too and not tried again for every mask.
  bool tried = false;
  bool ok = false;
  JWMaskBitmap bitmap;
  const JWMaskBitmap* get(const RasterRef& source, int32_t side) {
    if (!tried) {
      tried = true;
      ok = JWAIMaskFrame(source, side, bitmap);
    }
    return ok ? &bitmap : nullptr;
  }
};

bool missingRaster(const JWMaskComponent& c) {
  return c.kind == kMaskRaster && !c.raster && !c.bitmapId.empty();
}

float finiteOrZero(float v) {
  // Only NaN becomes 0. Infinities pass through, and the callers' own clamps bound them.
  return std::isnan(v) ? 0.0f : v;
}

uint8_t srgbByte(float x, float gain) {
  const float v = std::max(finiteOrZero(x) * gain, 0.0f);
  // The sRGB curve, with a straight part near black. Linear 0.18 at gain 1 encodes to about 0.461,
  // which becomes byte 118.
  float e = v < 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
  e = std::min(std::max(e, 0.0f), 1.0f);
  return uint8_t(std::lround(e * 255.0f));
}

} // namespace raster_mask_regeneration_detail

int32_t JWDevelopGPUMaxDimension() {
  return raster_mask_regeneration_detail::maxDimension().load();
}

int32_t JWDevelopSetGPUMaxDimension(int32_t side) {
  side = std::min(std::max(side, kGPUMaxDimensionMin), kGPUMaxDimensionMax);
  // Gives back the side that was in force before, so a caller can restore it later.
  return raster_mask_regeneration_detail::maxDimension().exchange(side);
}

bool JWAIMaskFrame(const RasterRef& image, int32_t maxSide, JWMaskBitmap& frame) {
  using raster_mask_regeneration_detail::finiteOrZero;
  // Cleared before the first check, so a failed call does not leave an earlier frame behind.
  frame = JWMaskBitmap{};
  if (!image || maxSide < 16) return false;
  const RasterRef fitted = JWImageFittingSide(image, maxSide);
  if (!fitted || fitted->width() <= 0 || fitted->height() <= 0) return false;
  const int32_t w = fitted->width(), h = fitted->height();
  const size_t n = size_t(w) * size_t(h);
  // Pixels are read as half floats whatever the raster holds, as the models' frames always were;
  // two passes over the rows, so a large frame needs no float copy.
  const int32_t channels = fitted->channels();
  auto readRow = [&](int32_t y, std::vector<float>& rgb) {
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        // A gray raster repeats its single channel as red, green and blue.
        const int32_t cc = channels == 1 ? 0 : c;
        float v;
        if (fitted->isHalf())
          v = halfToFloat(fitted->halfRow(y)[size_t(x) * 4 + size_t(cc)]);
        else
          v = halfToFloat(floatToHalfSigned(fitted->floatRow(y)[size_t(x) * size_t(channels) + size_t(cc)]));
        rgb[size_t(x) * 3 + size_t(c)] = v;
      }
  };
  std::vector<float> row(size_t(w) * 3);
  double sum = 0;
  for (int32_t y = 0; y < h; ++y) {
    readRow(y, row);
    for (int32_t x = 0; x < w; ++x) {
      const float* px = row.data() + size_t(x) * 3;
      const float lum = 0.2126f * std::max(finiteOrZero(px[0]), 0.0f) +
                        0.7152f * std::max(finiteOrZero(px[1]), 0.0f) +
                        0.0722f * std::max(finiteOrZero(px[2]), 0.0f);
      // The cap at 4 limits how far a few very bright pixels can raise the mean, and keeps the sum
      // finite when a pixel is infinite.
      sum += std::min(lum, 4.0f);
    }
  }
  const double mean = sum / double(n < 2 ? 1 : n);
  // Brings the mean to 0.18 within limits: a mean of 0.09 gives gain 2, 0.01 would give 18 and is
  // held to 8, and 1.8 would give 0.1 and is raised to 0.25. An almost black picture keeps gain 1,
  // which also avoids dividing by 0.
  const float gain = mean > 1e-6 ? float(std::min(std::max(0.18 / mean, 0.25), 8.0)) : 1.0f;
  try {
    frame.pixels.resize(n * 4);
  } catch (const std::bad_alloc&) {
    frame = JWMaskBitmap{};
    return false;
  }
  frame.width = w;
  frame.height = h;
  frame.channels = 4;
  for (int32_t y = 0; y < h; ++y) {
    readRow(y, row);
    uint8_t* out = frame.pixels.data() + size_t(y) * size_t(w) * 4;
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c)
        out[size_t(x) * 4 + size_t(c)] =
            raster_mask_regeneration_detail::srgbByte(row[size_t(x) * 3 + size_t(c)], gain);
      out[size_t(x) * 4 + 3] = 255;
    }
  }
  return true;
}

bool JWHighlightLevel(const RasterRef& image, float* level) {
  // Set before the checks, so the caller has a usable level even when false is returned. A null
  // level is allowed.
  if (level) *level = 1.0f;
  if (!image || image->width() <= 0 || image->height() <= 0 || !image->isHalf()) return false;
  const auto px = image->halfPixels();
  const size_t n = size_t(image->width()) * size_t(image->height());
  if (n == 0 || px.size() < n * 4) return false;
  std::vector<float> lum;
  try {
    lum.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t p = 0; p < n; ++p) {
    const float y = 0.2126f * halfToFloat(px[p * 4]) + 0.7152f * halfToFloat(px[p * 4 + 1]) +
                    0.0722f * halfToFloat(px[p * 4 + 2]);
    // The comparison is false for NaN as well, so NaN becomes 0; nth_element needs values with a
    // consistent order.
    lum[p] = y > 0.0f ? y : 0.0f;
  }
  // The index of the 99.5th percentile: for 1000 pixels, 999 × 0.995 = 994.005 gives 994, leaving
  // 5 values after it. A single pixel gives index 0.
  const size_t k = size_t(double(n - 1) * 0.995);
  // A partial sort is enough, since only the value at k is read.
  std::nth_element(lum.begin(), lum.begin() + ptrdiff_t(k), lum.end());
  if (level) *level = std::min(std::max(lum[k], 0.02f), 1.0f);
  return true;
}

bool JWRegenerateRasterMasks(const std::string& masksText, const RasterRef& sourceImage,
                             const std::string& path) {
  using namespace raster_mask_regeneration_detail;
  if (masksText.empty() || !JWMasksHaveRaster(masksText)) return true;
  std::vector<JWMaskLayer> layers;
  // True means that nothing was found to regenerate, so a list that cannot be read also ends here.
  if (!JWReadMaskList(masksText, layers)) return true;
  bool anyMissing = false;
  for (const JWMaskLayer& layer : layers)
    for (const JWMaskComponent& c : layer.components) anyMissing = anyMissing || missingRaster(c);
  if (!anyMissing) return true;

  // Tested only once a mask is known to be missing, so a call on the main thread still returns
  // true when there is nothing to do.
  if (ns::isMainThread() || !sourceImage || !JWMaskBitmapRegistry::shared().hasProvider()) return false;
  const int32_t side = JWDevelopGPUMaxDimension();
  LazyFrame depthFrame, mainFrame;
  std::set<std::string> visited;
  bool result = true;
  for (const JWMaskLayer& layer : layers) {
    for (const JWMaskComponent& c : layer.components) {
      // Components sharing a bitmap id cause one request. The id is recorded before the attempt,
      // so a failed one is not repeated in this pass.
      if (!missingRaster(c) || !visited.insert(c.bitmapId).second) continue;
      JWMaskRasterRequest request;
      request.kind = JWNormalizeMaskKind(c.rasterKind.empty() ? std::string("subject") : c.rasterKind);
      request.bitmapId = c.bitmapId;
      request.modelTag = c.mvText;
      request.photoPath = path;
      request.straightenAngle = c.straighten;
      request.box = c.box;
      // Depth masks get a frame of their own side, unless the main frame already has that side and
      // can serve both.
      const bool ownDepth = request.kind == "depth" && side != kDepthFrameSide;
      request.frame =
          ownDepth ? depthFrame.get(sourceImage, kDepthFrameSide) : mainFrame.get(sourceImage, side);
      if (!request.frame) {
        result = false;
        continue;
      }
      // A failure makes the final result false, but the loop goes on and the remaining masks still
      // get their turn.
      if (!runMaskProvider(request)) {
        result = false;
        pm::log::writef("cameraraw", "[VX-MAC-117] mask %s (%s) not regenerated: %s", c.bitmapId.c_str(),
                        c.rasterKind.c_str(), request.message.c_str());
      }
    }
  }
  return result;
}

} // namespace pm::develop
