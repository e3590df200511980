// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-picture float develop on one thread: levels over the active area, then the Bayer,
// pattern-driven or superpixel demosaic, the crop, the colour conversion, half-size averaging,
// distortion and orientation, each as a separate pass over a full buffer.
#include "tests/fennic_ffi/develop_reference.h"

#include "fennic_ffi/camera_corrections.h"
#include "fennic_ffi/colour_setup.h"
#include "fennic_ffi/decode_core.h"
#include "fennic_ffi/distortion.h"
#include "fennic_ffi/hot_pixels.h"
#include "fennic_ffi/internal.h"
#include "fennic_ffi/proxy_colour.h"

#include <algorithm>
#include <cmath>

namespace fennic_test {
namespace develop_reference_detail {

using fennic::CfaPattern;
using fennic::RawImage;
using fennic::Rect;

struct Mosaic {
  const float* data = nullptr;
  size_t width = 0, height = 0;
  const CfaPattern* cfa = nullptr;
  uint32_t origin_x = 0, origin_y = 0;
};

inline float safeValue(float v) {
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, 0.0f, fennic::kMaxOutputValue);
}

inline ptrdiff_t mirror(ptrdiff_t i, ptrdiff_t n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * (n - 1) - i;
  }
  return i;
}

std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool isBayer(const CfaPattern& cfa) {
  if (cfa.width != 2 || cfa.height != 2 || cfa.colour.size() != 4) return false;
  const auto& c = cfa.colour;
  const bool a = c[0] == 1 && c[3] == 1 && ((c[1] == 0 && c[2] == 2) || (c[1] == 2 && c[2] == 0));
  const bool b = c[1] == 1 && c[2] == 1 && ((c[0] == 0 && c[3] == 2) || (c[0] == 2 && c[3] == 0));
  return a || b;
}

std::vector<float> scaleLevels(const RawImage& raw, const Rect& r, float white, uint32_t components) {
  const uint32_t rows = std::max<uint32_t>(raw.black_rows, 1), cols = std::max<uint32_t>(raw.black_cols, 1);
  std::vector<float> black, inv_range;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < cols; ++x) {
      const float b = fennic::blackAt(raw, y, x);
      black.push_back(b);
      inv_range.push_back(1.0f / std::max(white - b, 1.0f));
    }
  std::vector<float> out(size_t(r.width) * r.height * components);
  for (size_t y = 0; y < r.height; ++y) {
    const uint32_t ry = r.y + uint32_t(y);
    const size_t trow = size_t(ry % rows) * cols;
    const size_t in_row = (size_t(ry) * raw.width + r.x) * components;
    for (uint32_t x = 0; x < r.width; ++x) {
      const size_t ti = trow + (r.x + x) % cols;
      for (uint32_t c = 0; c < components; ++c) {
        const size_t i = in_row + size_t(x) * components + c;
        const float v = raw.is_float ? raw.float_samples[i] : float(raw.samples[i]);
        out[(y * r.width + x) * components + c] = (v - black[ti]) * inv_range[ti];
      }
    }
  }
  return out;
}

std::vector<float> demosaicBayer(const Mosaic& m, const float gains[3]) {
  const ptrdiff_t W = ptrdiff_t(m.width), H = ptrdiff_t(m.height);
  std::vector<float> out(m.width * m.height * 3, 0.0f);
  auto colour = [&](ptrdiff_t y, ptrdiff_t x) {
    return m.cfa->at(uint32_t(m.origin_y + y), uint32_t(m.origin_x + x));
  };
  float inv_gains[3];
  for (int k = 0; k < 3; ++k) inv_gains[k] = gains[k] != 0 ? 1.0f / gains[k] : 1.0f;
  std::vector<float> bal(m.width * m.height);
  for (ptrdiff_t y = 0; y < H; ++y) {
    const float g0 = colour(y, 0) < 3 ? gains[colour(y, 0)] : 1.0f;
    const float g1 = W > 1 && colour(y, 1) < 3 ? gains[colour(y, 1)] : 1.0f;
    for (ptrdiff_t x = 0; x < W; ++x) bal[size_t(y * W + x)] = m.data[y * W + x] * ((x & 1) ? g1 : g0);
  }
  for (ptrdiff_t y = 0; y < H; ++y) {
    const uint8_t row_colour[2] = {colour(y, 0), W > 1 ? colour(y, 1) : colour(y, 0)};
    const uint8_t next_colour[2] = {W > 1 ? colour(y, 1) : colour(y, 0), colour(y, 0)};
    for (ptrdiff_t x = 0; x < W; ++x) {
      auto at = [&](ptrdiff_t yy, ptrdiff_t xx) { return bal[size_t(mirror(yy, H) * W + mirror(xx, W))]; };
      const uint8_t c = row_colour[x & 1];
      const float C = at(y, x);
      float rgb[3] = {0, 0, 0};
      const float plus = at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1);
      const float cross = at(y - 1, x - 1) + at(y - 1, x + 1) + at(y + 1, x - 1) + at(y + 1, x + 1);
      const float far_h = at(y, x - 2) + at(y, x + 2);
      const float far_v = at(y - 2, x) + at(y + 2, x);
      if (c == 1) {
        const uint8_t hc = next_colour[x & 1];
        const float h = (5 * C + 4 * (at(y, x - 1) + at(y, x + 1)) - cross - far_h + 0.5f * far_v) / 8;
        const float v = (5 * C + 4 * (at(y - 1, x) + at(y + 1, x)) - cross - far_v + 0.5f * far_h) / 8;
        rgb[1] = C;
        rgb[hc] = h;
        rgb[2 - hc] = v;
      } else {
        const float g = (4 * C + 2 * plus - far_h - far_v) / 8;
        const float o = (6 * C + 2 * cross - 1.5f * (far_h + far_v)) / 8;
        rgb[c] = C;
        rgb[1] = g;
        rgb[2 - c] = o;
      }
      float* px = &out[size_t(y * W + x) * 3];
      for (int k = 0; k < 3; ++k) px[k] = rgb[k] * inv_gains[k];
    }
  }
  return out;
}

std::vector<float> demosaicGeneric(const Mosaic& m) {
  const ptrdiff_t W = ptrdiff_t(m.width), H = ptrdiff_t(m.height);
  std::vector<float> out(m.width * m.height * 3, 0.0f);
  const CfaPattern& cfa = *m.cfa;
  for (ptrdiff_t y = 0; y < H; ++y)
    for (ptrdiff_t x = 0; x < W; ++x) {
      float* px = &out[size_t(y * W + x) * 3];
      const uint8_t own = cfa.at(uint32_t(m.origin_y + y), uint32_t(m.origin_x + x));
      for (uint8_t c = 0; c < 3; ++c) {
        if (c == own) {
          px[c] = m.data[y * W + x];
          continue;
        }
        float sum = 0;
        int n = 0;
        for (int radius = 1; radius <= 2 && n == 0; ++radius)
          for (ptrdiff_t dy = -radius; dy <= radius; ++dy)
            for (ptrdiff_t dx = -radius; dx <= radius; ++dx) {
              const ptrdiff_t yy = y + dy, xx = x + dx;
              if (yy < 0 || yy >= H || xx < 0 || xx >= W) continue;
              if (cfa.at(uint32_t(m.origin_y + yy), uint32_t(m.origin_x + xx)) != c) continue;
              sum += m.data[yy * W + xx];
              ++n;
            }
        px[c] = n > 0 ? sum / float(n) : 0.0f;
      }
    }
  return out;
}

std::vector<float> superpixelBayer(const Mosaic& m, size_t& out_width, size_t& out_height) {
  out_width = m.width / 2;
  out_height = m.height / 2;
  std::vector<float> out(out_width * out_height * 3, 0.0f);
  for (size_t y = 0; y < out_height; ++y)
    for (size_t x = 0; x < out_width; ++x) {
      float sum[3] = {0, 0, 0};
      int count[3] = {0, 0, 0};
      for (size_t dy = 0; dy < 2; ++dy)
        for (size_t dx = 0; dx < 2; ++dx) {
          const size_t yy = 2 * y + dy, xx = 2 * x + dx;
          const uint8_t c = m.cfa->at(uint32_t(m.origin_y + yy), uint32_t(m.origin_x + xx));
          if (c > 2) continue;
          sum[c] += m.data[yy * m.width + xx];
          ++count[c];
        }
      for (int c = 0; c < 3; ++c)
        out[(y * out_width + x) * 3 + c] = count[c] ? sum[c] / float(count[c]) : 0.0f;
    }
  return out;
}

std::vector<float> cropRgb(const std::vector<float>& in, size_t width, const Rect& r) {
  std::vector<float> out(size_t(r.width) * r.height * 3);
  for (uint32_t y = 0; y < r.height; ++y)
    std::copy_n(&in[((size_t(r.y) + y) * width + r.x) * 3], size_t(r.width) * 3,
                &out[size_t(y) * r.width * 3]);
  return out;
}

std::vector<float> convertColour(const std::vector<float>& in, size_t width, size_t height,
                                 const std::optional<fennic::ProxyColourModel>& model, const float gains[3]) {
  std::vector<float> out(width * height * 3, 0.0f);
  if (model) {
    fennic::proxy_colour_rows(*model, 1.0f, in.data(), width * height, out.data(), width * height * 3);
    return out;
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
    c.x = c.y = 0;
  }
  const Rect h{uint32_t(float(c.x) * 0.5f), uint32_t(float(c.y) * 0.5f), uint32_t(float(c.width) * 0.5f),
               uint32_t(float(c.height) * 0.5f)};
  if (h.width == 0 || h.height == 0 || uint64_t(h.x) + h.width > half_w || uint64_t(h.y) + h.height > half_h)
    return std::nullopt;
  return h;
}

std::vector<float> orient(const std::vector<float>& in, int32_t& width, int32_t& height, int orientation) {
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
        break;
      case 3:
        sx = W - 1 - x;
        sy = H - 1 - y;
        break;
      case 4:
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

} // namespace develop_reference_detail

std::vector<float> referenceOrient(const std::vector<float>& in, int32_t& width, int32_t& height,
                                   int orientation) {
  return develop_reference_detail::orient(in, width, height, orientation);
}

std::optional<ReferencePicture> referenceDecode(const std::string& path, bool half, bool hot_pixels,
                                                float k) {
  namespace d = develop_reference_detail;
  using fennic::Rect;
  ReferencePicture result;
  auto loaded = fennic::loadRaw(path, fennic::LoadDepth::Samples);
  if (!loaded) return std::nullopt;
  fennic::RawImage& raw = loaded->raw;
  if (raw.rotated_storage) return std::nullopt;
  fennic::repairHotPixelsReference(raw, hot_pixels, k, result.stats); // the plain one-thread pass

  const float white = raw.white_levels.empty() ? 65535.0f : float(raw.white_levels[0]);
  const float black = raw.black_levels.empty() ? 0.0f : float(raw.black_levels[0].value());
  const float range = std::max(white - black, 1.0f);
  const auto model = fennic::buildProxyColourModel(raw, black, range, d::extensionOf(path));
  float gains[3];
  fennic::pictureWhiteBalance(raw, gains);

  const Rect active = raw.active_area.value_or(Rect{0, 0, raw.width, raw.height});
  std::vector<float> rgb;
  int32_t width = 0, height = 0;
  bool halved = false;
  if (raw.components == 1 && raw.cfa) {
    const std::vector<float> mosaic = d::scaleLevels(raw, active, white, 1);
    d::Mosaic view{mosaic.data(), active.width, active.height, &*raw.cfa, active.x, active.y};
    const bool bayer = d::isBayer(*raw.cfa) && raw.cfa->planes == 3;
    if (half && bayer) {
      size_t hw = 0, hh = 0;
      rgb = d::superpixelBayer(view, hw, hh);
      if (hw > 0 && hh > 0) {
        width = int32_t(hw);
        height = int32_t(hh);
        if (const auto c = d::halvedCrop(raw, hw, hh)) {
          rgb = d::cropRgb(rgb, hw, *c);
          width = int32_t(c->width);
          height = int32_t(c->height);
        }
        halved = true;
      }
    }
    if (!halved) {
      rgb = bayer ? d::demosaicBayer(view, gains) : d::demosaicGeneric(view);
      width = int32_t(active.width);
      height = int32_t(active.height);
    }
  } else if (raw.components == 3) {
    rgb = d::scaleLevels(raw, active, white, 3);
    width = int32_t(active.width);
    height = int32_t(active.height);
  } else {
    return std::nullopt;
  }
  if (!halved && raw.crop_area) {
    const Rect& c = *raw.crop_area;
    if (c.x >= active.x && c.y >= active.y && uint64_t(c.x - active.x) + c.width <= uint64_t(width) &&
        uint64_t(c.y - active.y) + c.height <= uint64_t(height) && c.width > 0 && c.height > 0) {
      rgb = d::cropRgb(rgb, size_t(width), Rect{c.x - active.x, c.y - active.y, c.width, c.height});
      width = int32_t(c.width);
      height = int32_t(c.height);
    }
  }
  if (width <= 0 || height <= 0) return std::nullopt;
  std::vector<float> pixels = d::convertColour(rgb, size_t(width), size_t(height), model, gains);
  if (half && !halved && width >= 2 && height >= 2) pixels = d::halveByAveraging(pixels, width, height);
  if (const auto k123 = fennic::readRw2Distortion(path))
    pixels = fennic::correctRadialDistortion(pixels, size_t(width), size_t(height), (*k123)[0], (*k123)[1],
                                             (*k123)[2]);
  const fennic::ShotFacts facts = loaded->facts.value_or(fennic::ShotFacts{});
  result.orientation = facts.orientation && *facts.orientation != 0 ? *facts.orientation : 1;
  result.pixels = d::orient(pixels, width, height, result.orientation);
  result.width = width;
  result.height = height;
  return result;
}

} // namespace fennic_test
