// SPDX-License-Identifier: GPL-3.0-or-later
// RAW decode pipeline: LibRaw unpacks; levels, demosaic, crops, colour, half size, distortion
// and orientation are ours, in float, with highlight headroom kept above the white level.
#include "fennic_ffi/decode_core.h"

#include "fennic_ffi/camera_corrections.h"
#include "fennic_ffi/colour_setup.h"
#include "fennic_ffi/demosaic.h"
#include "fennic_ffi/distortion.h"
#include "fennic_ffi/hot_pixels.h"
#include "fennic_ffi/parallel_rows.h"
#include "fennic_ffi/proxy_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace fennic {
namespace {

// Rows per colour-conversion chunk, at least.
constexpr size_t kMinColourRows = 32;
// Switches the lens distortion correction off when set (any value).
constexpr const char* kNoDistortionVariable = "FENNIC_FFI_NO_DISTORTION";

inline float safeValue(float v) {
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, 0.0f, kMaxOutputValue);
}

std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Black level and reciprocal range per position of the black-level pattern, so the per-sample
// work is a subtraction and a multiplication.
struct LevelTable {
  uint32_t rows = 1, cols = 1;
  std::vector<float> black, inv_range;
  LevelTable(const RawImage& raw, float white) {
    rows = std::max<uint32_t>(raw.black_rows, 1);
    cols = std::max<uint32_t>(raw.black_cols, 1);
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < cols; ++x) {
        const float b = blackAt(raw, y, x);
        black.push_back(b);
        inv_range.push_back(1.0f / std::max(white - b, 1.0f));
      }
  }
};

// Level-scaled float samples of one rectangle: (v - black) / (white - black) per pattern
// position, unclipped; `components` samples per photosite.
std::vector<float> scaleLevels(const RawImage& raw, const Rect& r, float white, uint32_t components) {
  const LevelTable t(raw, white);
  std::vector<float> out(size_t(r.width) * r.height * components);
  parallelRows(r.height, kMinColourRows, workerThreadCount(), [&](size_t y0, size_t y1) {
    for (size_t y = y0; y < y1; ++y) {
      const uint32_t ry = r.y + uint32_t(y);
      const size_t trow = size_t(ry % t.rows) * t.cols;
      const size_t in_row = (size_t(ry) * raw.width + r.x) * components;
      float* dst = &out[y * r.width * components];
      for (uint32_t x = 0; x < r.width; ++x) {
        const size_t ti = trow + (r.x + x) % t.cols;
        const float b = t.black[ti], inv = t.inv_range[ti];
        for (uint32_t c = 0; c < components; ++c) {
          const size_t i = in_row + size_t(x) * components + c;
          const float v = raw.is_float ? raw.float_samples[i] : float(raw.samples[i]);
          dst[size_t(x) * components + c] = (v - b) * inv;
        }
      }
    }
  });
  return out;
}

// Crops an interleaved RGB picture to r (relative to the picture).
std::vector<float> cropRgb(const std::vector<float>& in, size_t width, const Rect& r) {
  std::vector<float> out(size_t(r.width) * r.height * 3);
  for (uint32_t y = 0; y < r.height; ++y)
    std::copy_n(&in[((size_t(r.y) + y) * width + r.x) * 3], size_t(r.width) * 3,
                &out[size_t(y) * r.width * 3]);
  return out;
}

// Output conversion: own colour through the model on worker threads, else white balance only.
std::vector<float> convertColour(const std::vector<float>& in, size_t width, size_t height,
                                 const std::optional<ProxyColourModel>& model, const float gains[3]) {
  std::vector<float> out(width * height * 3, 0.0f);
  if (model) {
    const bool ok = parallelRows(height, kMinColourRows, workerThreadCount(), [&](size_t y0, size_t y1) {
      proxy_colour_rows(*model, 1.0f, &in[y0 * width * 3], (y1 - y0) * width, &out[y0 * width * 3],
                        (y1 - y0) * width * 3);
    });
    if (ok) return out;
  }
  for (size_t i = 0; i < width * height; ++i)
    for (int c = 0; c < 3; ++c) out[i * 3 + c] = safeValue(in[i * 3 + c] * gains[c]);
  return out;
}

std::vector<float> halveByAveraging(const std::vector<float>& in, int32_t& width, int32_t& height) {
  const size_t W = size_t(width), w = W / 2, h = size_t(height) / 2;
  std::vector<float> out(w * h * 3);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      for (size_t c = 0; c < 3; ++c) {
        const size_t a = ((2 * y) * W + 2 * x) * 3 + c, b = ((2 * y + 1) * W + 2 * x) * 3 + c;
        out[(y * w + x) * 3 + c] = 0.25f * (in[a] + in[a + 3] + in[b] + in[b + 3]);
      }
  width = int32_t(w);
  height = int32_t(h);
  return out;
}

// The crop of a half-size picture: the crop (or active) area relative to the active area,
// halved and truncated; none when it does not fit.
std::optional<Rect> halvedCrop(const RawImage& raw, size_t half_w, size_t half_h) {
  std::optional<Rect> crop = raw.crop_area ? raw.crop_area : raw.active_area;
  if (!crop) return std::nullopt;
  Rect c = *crop;
  if (raw.crop_area && raw.active_area) {
    const Rect& a = *raw.active_area;
    if (!(c.x >= a.x && c.y >= a.y && c.width <= a.width && c.height <= a.height)) return std::nullopt;
    c.x -= a.x;
    c.y -= a.y;
  } else if (!raw.crop_area) {
    c.x = c.y = 0; // the active area relative to itself
  }
  const Rect h{uint32_t(float(c.x) * 0.5f), uint32_t(float(c.y) * 0.5f), uint32_t(float(c.width) * 0.5f),
               uint32_t(float(c.height) * 0.5f)};
  if (h.width == 0 || h.height == 0 || uint64_t(h.x) + h.width > half_w || uint64_t(h.y) + h.height > half_h)
    return std::nullopt;
  return h;
}

} // namespace

void pictureWhiteBalance(const RawImage& raw, float out[3]) {
  const bool usable = std::isfinite(raw.wb[0]) && raw.wb[0] > 0 && std::isfinite(raw.wb[1]) &&
                      raw.wb[1] > 0 && std::isfinite(raw.wb[2]) && raw.wb[2] > 0;
  for (int i = 0; i < 3; ++i) out[i] = usable ? raw.wb[i] : 1.0f;
}

std::vector<float> orientPixels(const std::vector<float>& in, int32_t& width, int32_t& height,
                                int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  const size_t W = size_t(width), H = size_t(height);
  const bool swap = orientation >= 5;
  const size_t ow = swap ? H : W, oh = swap ? W : H;
  std::vector<float> out(in.size());
  for (size_t y = 0; y < oh; ++y)
    for (size_t x = 0; x < ow; ++x) {
      size_t sx = x, sy = y;
      switch (orientation) {
      case 2:
        sx = W - 1 - x;
        sy = y;
        break;
      case 3:
        sx = W - 1 - x;
        sy = H - 1 - y;
        break;
      case 4:
        sx = x;
        sy = H - 1 - y;
        break;
      case 5:
        sx = y;
        sy = x;
        break;
      case 6:
        sx = y;
        sy = H - 1 - x;
        break;
      case 7:
        sx = W - 1 - y;
        sy = H - 1 - x;
        break;
      case 8:
        sx = W - 1 - y;
        sy = x;
        break;
      default:
        break;
      }
      std::copy_n(&in[(sy * W + sx) * 3], 3, &out[(y * ow + x) * 3]);
    }
  width = int32_t(ow);
  height = int32_t(oh);
  return out;
}

std::optional<DecodedPicture> decodeCore(const std::string& path, bool half, bool hot_pixels, float k,
                                         FennicHotPixelStats& stats) {
  auto loaded = loadRaw(path, LoadDepth::Samples);
  if (!loaded) return std::nullopt;
  RawImage& raw = loaded->raw;
  if (raw.rotated_storage) return std::nullopt; // 45-degree sensor layouts are not developed

  repairHotPixels(raw, hot_pixels, k, stats);

  const float white = raw.white_levels.empty() ? 65535.0f : float(raw.white_levels[0]);
  const float black = raw.black_levels.empty() ? 0.0f : float(raw.black_levels[0].value());
  const float range = std::max(white - black, 1.0f);
  const auto model = buildProxyColourModel(raw, black, range, extensionOf(path));
  float gains[3];
  pictureWhiteBalance(raw, gains);

  const Rect active = raw.active_area.value_or(Rect{0, 0, raw.width, raw.height});
  std::vector<float> rgb;
  int32_t width = 0, height = 0;
  bool halved = false;

  if (raw.components == 1 && raw.cfa) {
    const std::vector<float> mosaic = scaleLevels(raw, active, white, 1);
    MosaicView view{mosaic.data(), active.width, active.height, &*raw.cfa, active.x, active.y};
    const bool bayer = isBayer2x2(*raw.cfa) && raw.cfa->planes == 3;
    if (half && bayer) {
      size_t hw = 0, hh = 0;
      rgb = superpixelBayer(view, hw, hh);
      if (hw > 0 && hh > 0) {
        width = int32_t(hw);
        height = int32_t(hh);
        if (const auto c = halvedCrop(raw, hw, hh)) {
          rgb = cropRgb(rgb, hw, *c);
          width = int32_t(c->width);
          height = int32_t(c->height);
        }
        halved = true;
      }
    }
    if (!halved) {
      rgb = bayer ? demosaicBayer(view, gains) : demosaicGeneric(view);
      width = int32_t(active.width);
      height = int32_t(active.height);
    }
  } else if (raw.components == 3) {
    rgb = scaleLevels(raw, active, white, 3);
    width = int32_t(active.width);
    height = int32_t(active.height);
  } else {
    return std::nullopt;
  }
  if (!halved && raw.crop_area) {
    const Rect& c = *raw.crop_area;
    if (c.x >= active.x && c.y >= active.y && uint64_t(c.x - active.x) + c.width <= uint64_t(width) &&
        uint64_t(c.y - active.y) + c.height <= uint64_t(height) && c.width > 0 && c.height > 0) {
      rgb = cropRgb(rgb, size_t(width), Rect{c.x - active.x, c.y - active.y, c.width, c.height});
      width = int32_t(c.width);
      height = int32_t(c.height);
    }
  }
  if (width <= 0 || height <= 0) return std::nullopt;

  std::vector<float> pixels = convertColour(rgb, size_t(width), size_t(height), model, gains);
  rgb.clear();
  rgb.shrink_to_fit();
  if (half && !halved && width >= 2 && height >= 2) pixels = halveByAveraging(pixels, width, height);

  if (const auto k123 = readRw2Distortion(path)) {
    if (std::getenv(kNoDistortionVariable) == nullptr)
      pixels =
          correctRadialDistortion(pixels, size_t(width), size_t(height), (*k123)[0], (*k123)[1], (*k123)[2]);
  }

  DecodedPicture out;
  const ShotFacts facts = loaded->facts.value_or(ShotFacts{});
  const int orientation = facts.orientation && *facts.orientation != 0 ? *facts.orientation : 1;
  out.orientation = orientation;
  out.pixels = orientPixels(pixels, width, height, orientation);
  out.width = width;
  out.height = height;
  if (loaded->facts) {
    out.iso = facts.iso();
    out.exposure_time = facts.exposureTime();
    out.f_number = facts.fNumber();
    out.focal_length = facts.focalLength();
    out.make = facts.make;
    out.model = facts.model;
  }
  std::copy_n(gains, 3, out.wb);
  return out;
}

} // namespace fennic
