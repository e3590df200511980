// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing an image into a bitmap context: inverse-mapped sampling (nearest, bilinear, or bilinear
// between halved copies), colour conversion between the two spaces, and copy or source-over
// blending in the context's pixels. Pixels whose centre maps inside the image are drawn, without
// edge anti-aliasing.
#include "foundation/compat/cg_color_profile.h"
#include "foundation/compat/cg_context.h"
#include "foundation/dispatch.h"
#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using vxlib::imageio::PixelFormat;

namespace {

// Below this many context pixels a draw stays on the calling thread (hand-off costs more). A
// draw that converts colours through lcms2 costs some 0.4 µs a pixel, so it is shared out from
// far fewer pixels.
constexpr uint64_t kParallelDrawPixels = 256 * 1024;
constexpr uint64_t kParallelConvertingDrawPixels = 16 * 1024;
// Rows per band at least, so each band amortises its set-up; a draw of too few rows for two bands
// is shared out in spans of at least this many columns instead.
constexpr uint64_t kRowsPerDrawBand = 32;
constexpr uint64_t kColumnsPerDrawSpan = 512;

// Affine map in double: x' = a x + b y + c, y' = d x + e y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

  Affine then(const Affine& s) const { // this × s: s applies first
    return {a * s.a + b * s.d, a * s.b + b * s.e, a * s.c + b * s.f + c,
            d * s.a + e * s.d, d * s.b + e * s.e, d * s.c + e * s.f + f};
  }
  bool invert(Affine& out) const {
    const double det = a * e - b * d;
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return false;
    out = {e / det, -b / det, (b * f - e * c) / det, -d / det, a / det, (d * c - a * f) / det};
    return true;
  }
  static Affine translate(double tx, double ty) { return {1, 0, tx, 0, 1, ty}; }
  static Affine scale(double sx, double sy) { return {sx, 0, 0, 0, sy, 0}; }
};

using Pixel = std::array<float, 4>; // premultiplied R, G, B, A

// Reads texels of an image as premultiplied floats, with halved copies made on demand for drawing
// an image smaller than its size.
class Sampler {
public:
  explicit Sampler(const RasterImage& raster) : raster_(raster) {}

  int levels() const { return static_cast<int>(levels_.size()) + 1; }

  Pixel texel(int level, int x, int y) const {
    if (level == 0) return baseTexel(x, y);
    const Level& l = levels_[level - 1];
    x = std::clamp(x, 0, l.width - 1);
    y = std::clamp(y, 0, l.height - 1);
    const float* p = l.pixels.data() + (static_cast<size_t>(y) * l.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  int levelWidth(int level) const { return level == 0 ? raster_.pixels.width : levels_[level - 1].width; }
  int levelHeight(int level) const { return level == 0 ? raster_.pixels.height : levels_[level - 1].height; }

  // Makes halved copies until `level` exists or the image is one pixel.
  void buildLevels(int level) {
    while (levels() <= level) {
      const int last = levels() - 1;
      const int w = levelWidth(last), h = levelHeight(last);
      if (w == 1 && h == 1) return;
      Level next;
      next.width = std::max(1, (w + 1) / 2);
      next.height = std::max(1, (h + 1) / 2);
      next.pixels.resize(static_cast<size_t>(next.width) * next.height * 4);
      for (int y = 0; y < next.height; ++y) {
        for (int x = 0; x < next.width; ++x) {
          Pixel sum{0, 0, 0, 0};
          for (int k = 0; k < 4; ++k) {
            const Pixel t = texel(last, std::min(2 * x + (k & 1), w - 1), std::min(2 * y + (k >> 1), h - 1));
            for (int c = 0; c < 4; ++c) sum[c] += t[c];
          }
          float* out = next.pixels.data() + (static_cast<size_t>(y) * next.width + x) * 4;
          for (int c = 0; c < 4; ++c) out[c] = sum[c] * 0.25f;
        }
      }
      levels_.push_back(std::move(next));
    }
  }

  Pixel nearest(double u, double v) const {
    return baseTexel(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
  }

  // Bilinear at (u, v) in base-level pixel units, on `level`, edges clamped.
  Pixel bilinear(int level, double u, double v) const {
    const double scale = std::ldexp(1.0, -level);
    const double x = u * scale - 0.5, y = v * scale - 0.5;
    const double fx = std::floor(x), fy = std::floor(y);
    const auto x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const auto wx = static_cast<float>(x - fx), wy = static_cast<float>(y - fy);
    const Pixel p00 = texel(level, x0, y0), p10 = texel(level, x0 + 1, y0);
    const Pixel p01 = texel(level, x0, y0 + 1), p11 = texel(level, x0 + 1, y0 + 1);
    Pixel out;
    for (int c = 0; c < 4; ++c) {
      const float top = p00[c] + (p10[c] - p00[c]) * wx;
      const float bottom = p01[c] + (p11[c] - p01[c]) * wx;
      out[c] = top + (bottom - top) * wy;
    }
    return out;
  }

private:
  struct Level {
    int width = 0, height = 0;
    std::vector<float> pixels; // premultiplied RGBA
  };

  Pixel baseTexel(int x, int y) const {
    const vxlib::imageio::Image& image = raster_.pixels;
    x = std::clamp(x, 0, image.width - 1);
    y = std::clamp(y, 0, image.height - 1);
    const uint8_t* p = image.pixels.data() + static_cast<size_t>(y) * image.rowBytes +
                       static_cast<size_t>(x) * vxlib::imageio::bytesPerPixel(image.format);
    Pixel out{};
    switch (image.format) {
    case PixelFormat::rgba8:
      for (int c = 0; c < 4; ++c) out[c] = p[c] * (1.0f / 255.0f);
      break;
    case PixelFormat::rgba16:
      for (int c = 0; c < 4; ++c)
        out[c] = static_cast<float>(p[c * 2] | (p[c * 2 + 1] << 8)) * (1.0f / 65535.0f);
      break;
    case PixelFormat::rgba16f:
      for (int c = 0; c < 4; ++c) {
        out[c] = vxlib::imageio::pixel::floatFromHalf(static_cast<uint16_t>(p[c * 2] | (p[c * 2 + 1] << 8)));
      }
      break;
    case PixelFormat::rgba32f:
      std::memcpy(out.data(), p, 16);
      break;
    }
    if (raster_.alpha == RasterAlpha::unpremultiplied) {
      for (int c = 0; c < 3; ++c) out[c] *= out[3];
    }
    return out;
  }

  const RasterImage& raster_;
  std::vector<Level> levels_;
};

// The context's pixel at (x, y) as premultiplied floats (alpha 1 for opaque layouts).
Pixel loadPixel(const uint8_t* p, const RasterInfo& info) {
  Pixel out{0, 0, 0, 1};
  switch (info.layout) {
  case RasterLayout::gray8:
    out[0] = out[1] = out[2] = p[0] / 255.0f;
    return out;
  case RasterLayout::bgra8:
    out = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
    break;
  case RasterLayout::rgba8:
  case RasterLayout::rgbx8:
    out = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    break;
  case RasterLayout::rgba16:
  case RasterLayout::rgba16f:
  case RasterLayout::rgba32f: {
    const PixelFormat format = info.layout == RasterLayout::rgba16    ? PixelFormat::rgba16
                               : info.layout == RasterLayout::rgba16f ? PixelFormat::rgba16f
                                                                      : PixelFormat::rgba32f;
    for (int c = 0; c < 4; ++c) out[c] = vxlib::imageio::pixel::readChannel(p, format, c);
    break;
  }
  }
  if (info.alpha == RasterAlpha::opaque) {
    out[3] = 1.0f;
  } else if (info.alpha == RasterAlpha::unpremultiplied) {
    for (int c = 0; c < 3; ++c) out[c] *= out[3];
  }
  return out;
}

uint8_t toByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// Stores a premultiplied pixel in the context's layout and alpha kind.
void storePixel(uint8_t* p, const RasterInfo& info, Pixel value) {
  if (info.alpha == RasterAlpha::opaque) {
    value[3] = 1.0f;
  } else if (info.alpha == RasterAlpha::unpremultiplied && value[3] > 0.0f && value[3] < 1.0f) {
    for (int c = 0; c < 3; ++c) value[c] /= value[3];
  }
  switch (info.layout) {
  case RasterLayout::gray8:
    p[0] = toByte(value[0]);
    return;
  case RasterLayout::bgra8:
    p[0] = toByte(value[2]), p[1] = toByte(value[1]), p[2] = toByte(value[0]), p[3] = toByte(value[3]);
    return;
  case RasterLayout::rgba8:
  case RasterLayout::rgbx8:
    for (int c = 0; c < 4; ++c) p[c] = toByte(value[c]);
    return;
  case RasterLayout::rgba16:
    for (int c = 0; c < 4; ++c) vxlib::imageio::setChannel(p, PixelFormat::rgba16, c, value[c]);
    return;
  case RasterLayout::rgba16f:
    for (int c = 0; c < 4; ++c) vxlib::imageio::setChannel(p, PixelFormat::rgba16f, c, value[c]);
    return;
  case RasterLayout::rgba32f:
    for (int c = 0; c < 4; ++c) vxlib::imageio::setChannel(p, PixelFormat::rgba32f, c, value[c]);
    return;
  }
}

// Converts premultiplied pixels from the image's colour to the context's, in place.
void convertColours(std::vector<Pixel>& row, const pm::cg::ColorTransform& transform, std::vector<float>& in,
                    std::vector<float>& out) {
  if (transform.identity() && transform.inputChannels() == 3) return;
  const size_t n = row.size();
  const int ic = transform.inputChannels(), oc = transform.outputChannels();
  in.resize(n * ic);
  out.resize(n * oc);
  for (size_t i = 0; i < n; ++i) {
    const float a = row[i][3];
    for (int c = 0; c < ic; ++c) in[i * ic + c] = a > 0.0f ? row[i][c] / a : 0.0f;
  }
  transform.apply(in.data(), out.data(), n);
  for (size_t i = 0; i < n; ++i) {
    const float a = row[i][3];
    for (int c = 0; c < 3; ++c) row[i][c] = out[i * oc + (oc == 1 ? 0 : c)] * a;
  }
}

// Whether drawing reduces to moving 8-bit bytes: nearest sampling, no colour change, RGBA bytes on
// both sides, and a result that is the source pixel itself (copy mode or an opaque source).
bool copiesBytes(const RasterImage& raster, const RasterInfo& target, const pm::cg::ColorTransform& transform,
                 int32_t quality, int32_t blendMode) {
  if (quality != kInterpolationNearest || !transform.identity() || transform.inputChannels() != 3)
    return false;
  if (raster.pixels.format != PixelFormat::rgba8 || raster.alpha == RasterAlpha::unpremultiplied)
    return false;
  if (target.layout != RasterLayout::rgba8 && target.layout != RasterLayout::rgbx8) return false;
  if (target.alpha == RasterAlpha::unpremultiplied) return false;
  return blendMode == kBlendModeCopy || raster.alpha == RasterAlpha::opaque;
}

} // namespace

void CGContextDrawImage(CGContextRef context, const CGRect& rect, CGImageRef image) {
  if (context == nullptr || image == nullptr || !(rect.width > 0) || !(rect.height > 0)) return;
  const std::optional<RasterImage> raster = rasterImageOf(image);
  if (!raster) return;
  const std::optional<RasterInfo> target =
      rasterInfoFor(context->width, context->height, context->bitsPerComponent, context->bitsPerPixel,
                    context->bitmapInfo, context->colorSpace);
  if (!target) return;
  const pm::cg::ColorTransform transform(raster->colorProfile, target->colorProfile);
  if (!transform.valid()) return;

  // Image pixels (top row first) to context pixels (top row first): the context's user space has
  // its origin bottom-left with y up.
  const auto* t = context->transform.m;
  const Affine ctm{t[0], t[1], t[2], t[3], t[4], t[5]};
  const double iw = static_cast<double>(image->width), ih = static_cast<double>(image->height);
  const double ch = static_cast<double>(context->height), cw = static_cast<double>(context->width);
  const Affine toDevice = Affine::translate(0, ch)
                              .then(Affine::scale(1, -1))
                              .then(ctm)
                              .then(Affine::translate(rect.x, rect.y + rect.height))
                              .then(Affine::scale(rect.width / iw, -rect.height / ih));
  Affine toImage;
  if (!toDevice.invert(toImage)) return;

  // Context pixels the image can reach: the bounding box of its corners.
  double minX = cw, minY = ch, maxX = 0, maxY = 0;
  for (const auto& corner : {std::array<double, 2>{0, 0}, {iw, 0}, {0, ih}, {iw, ih}}) {
    const double x = toDevice.a * corner[0] + toDevice.b * corner[1] + toDevice.c;
    const double y = toDevice.d * corner[0] + toDevice.e * corner[1] + toDevice.f;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  if (!(minX < maxX) || !(minY < maxY)) return;
  const auto x0 = static_cast<uint64_t>(std::max(0.0, std::floor(minX)));
  const auto x1 = static_cast<uint64_t>(std::min(cw, std::ceil(maxX)));
  const auto y0 = static_cast<uint64_t>(std::max(0.0, std::floor(minY)));
  const auto y1 = static_cast<uint64_t>(std::min(ch, std::ceil(maxY)));

  Sampler sampler(*raster);
  const int32_t quality = context->interpolationQuality;
  // Image pixels per context pixel, by area: above 1 the image is drawn smaller.
  const double footprint = std::sqrt(std::fabs(toImage.a * toImage.e - toImage.b * toImage.d));
  double level = 0;
  if (quality != kInterpolationNearest && quality != kInterpolationBilinear && footprint > 1.0) {
    level = std::log2(footprint);
    sampler.buildLevels(static_cast<int>(std::ceil(level)));
    level = std::min(level, static_cast<double>(sampler.levels() - 1));
  }
  const auto lower = static_cast<int>(std::floor(level));
  const int upper = std::min(lower + 1, sampler.levels() - 1);
  const auto between = static_cast<float>(level - lower);

  const uint32_t pixelBytes = target->bytesPerPixel();
  if (copiesBytes(*raster, *target, transform, quality, context->blendMode)) {
    // Nearest 8-bit pixels between spaces of one profile: bytes move unchanged (the orientation use).
    const vxlib::imageio::Image& source = raster->pixels;
    const bool opaqueTarget = target->alpha == RasterAlpha::opaque;
    for (uint64_t y = y0; y < y1; ++y) {
      uint8_t* line = context->pixels + y * context->bytesPerRow;
      const double py = static_cast<double>(y) + 0.5;
      for (uint64_t x = x0; x < x1; ++x) {
        const double px = static_cast<double>(x) + 0.5;
        const double u = toImage.a * px + toImage.b * py + toImage.c;
        const double v = toImage.d * px + toImage.e * py + toImage.f;
        if (!(u >= 0 && u < iw && v >= 0 && v < ih)) continue;
        const uint8_t* s =
            source.pixels.data() + static_cast<size_t>(v) * source.rowBytes + static_cast<size_t>(u) * 4;
        uint8_t* p = line + x * 4;
        p[0] = s[0], p[1] = s[1], p[2] = s[2];
        p[3] = opaqueTarget ? 255 : s[3];
      }
    }
    return;
  }
  // Rows are drawn in bands on the dispatch pool: each band samples the read-only image and its
  // halved copies, converts through the shared transform (made without lcms2's cache, so it may
  // be used from several threads) and writes only its own rows of the context.
  auto drawRows = [&](uint64_t rowBegin, uint64_t rowEnd, uint64_t columnBegin, uint64_t columnEnd) {
    std::vector<Pixel> row;
    std::vector<uint64_t> columns;
    std::vector<float> colourIn, colourOut;
    for (uint64_t y = rowBegin; y < rowEnd; ++y) {
      row.clear();
      columns.clear();
      for (uint64_t x = columnBegin; x < columnEnd; ++x) {
        const double px = static_cast<double>(x) + 0.5, py = static_cast<double>(y) + 0.5;
        const double u = toImage.a * px + toImage.b * py + toImage.c;
        const double v = toImage.d * px + toImage.e * py + toImage.f;
        if (!(u >= 0 && u < iw && v >= 0 && v < ih)) continue;
        Pixel sample;
        if (quality == kInterpolationNearest) {
          sample = sampler.nearest(u, v);
        } else if (lower == upper || between == 0.0f) {
          sample = sampler.bilinear(lower, u, v);
        } else {
          const Pixel a = sampler.bilinear(lower, u, v), b = sampler.bilinear(upper, u, v);
          for (int c = 0; c < 4; ++c) sample[c] = a[c] + (b[c] - a[c]) * between;
        }
        row.push_back(sample);
        columns.push_back(x);
      }
      if (row.empty()) continue;
      convertColours(row, transform, colourIn, colourOut);
      uint8_t* line = context->pixels + y * context->bytesPerRow;
      for (size_t i = 0; i < row.size(); ++i) {
        uint8_t* p = line + columns[i] * pixelBytes;
        Pixel result = row[i];
        if (context->blendMode != kBlendModeCopy) {
          const Pixel under = loadPixel(p, *target);
          const float keep = 1.0f - result[3];
          for (int c = 0; c < 4; ++c) result[c] += under[c] * keep;
        }
        storePixel(p, *target, result);
      }
    }
  };
  // Each pixel is drawn on its own, so a band of rows or a span of columns gives what one draw of
  // the whole would.
  const uint64_t rows = y1 - y0, columns = x1 - x0;
  const bool converts = !(transform.identity() && transform.inputChannels() == 3);
  const uint64_t most = static_cast<uint64_t>(vxdispatch::hardwareThreads()) * 2;
  const uint64_t pieces = rows >= 2 * kRowsPerDrawBand ? std::min(rows / kRowsPerDrawBand, most)
                                                       : std::min(columns / kColumnsPerDrawSpan, most);
  if (rows * columns < (converts ? kParallelConvertingDrawPixels : kParallelDrawPixels) || pieces < 2) {
    drawRows(y0, y1, x0, x1);
    return;
  }
  const bool byRows = rows >= 2 * kRowsPerDrawBand;
  vxdispatch::dispatch_apply(
      static_cast<size_t>(pieces), vxdispatch::dispatch_get_global_queue(), [&](size_t index) {
        if (byRows) {
          drawRows(y0 + rows * index / pieces, y0 + rows * (index + 1) / pieces, x0, x1);
        } else {
          drawRows(y0, y1, x0 + columns * index / pieces, x0 + columns * (index + 1) / pieces);
        }
      });
}
