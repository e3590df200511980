// SPDX-License-Identifier: GPL-3.0-or-later
// The perspective warp, the straighten rotation and the orientation turn of a picture.
#include "develop/image_geometry.h"

#include "develop/bands.h"
#include "develop/float_half.h"
#include "develop/image_geometry_taps.h"
#include "develop/render_args.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace pm::develop {

namespace image_geometry_detail {

std::mutex g_faultMutex;
std::function<bool()> g_outputFault;

bool outputFaults() {
  std::lock_guard<std::mutex> lock(g_faultMutex);
  return g_outputFault && g_outputFault();
}

// The picture as RGBA halves: a half raster itself, a float one converted (grey spread to RGB,
// alpha 1). Null when the copy cannot be made.
RasterRef halfSourceOf(const RasterRef& image) {
  if (image->isHalf()) return image;
  const int32_t w = image->width(), h = image->height();
  try {
    std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
    const bool grey = image->format() == RasterFormat::kGrayFloat;
    for (int32_t y = 0; y < h; ++y) {
      const float* row = image->floatRow(y);
      uint16_t* o = px.data() + size_t(y) * size_t(w) * 4;
      for (int32_t x = 0; x < w; ++x, o += 4) {
        if (grey) {
          o[0] = o[1] = o[2] = floatToHalfSigned(row[x]);
          o[3] = 0x3C00;
        } else {
          for (int c = 0; c < 4; ++c) o[c] = floatToHalfSigned(row[size_t(x) * 4 + size_t(c)]);
        }
      }
    }
    return Raster::makeHalf(w, h, std::move(px));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The picture resampled through the inverse matrix into a raster of its own size, in bands.
RasterRef resampleThrough(const RasterRef& image, const JWMatrix3& inverse, bool cubic) {
  const RasterRef source = halfSourceOf(image);
  if (!source || outputFaults()) return nullptr;
  JWGeometryResample job;
  job.source = source->halfPixels().data();
  job.sourceWidth = source->width();
  job.sourceHeight = source->height();
  job.inverse = inverse;
  job.cubic = cubic;
  const int32_t w = source->width(), h = source->height();
  // Runs of 8 rows rather than 64-row bands: a 4000-row picture makes 500 even pieces of work
  // instead of 63, which leave cores idle at the end.
  constexpr int32_t kRunRows = 8;
  return Raster::makeHalfFilled(w, h, [&](uint16_t* pixels) {
    runParallel(size_t((h + kRunRows - 1) / kRunRows), [&](size_t run) {
      const int32_t y0 = int32_t(run) * kRunRows, y1 = std::min(h, y0 + kRunRows);
      for (int32_t y = y0; y < y1; ++y) JWGeometryResampleRow(job, y, w, pixels + size_t(y) * size_t(w) * 4);
    });
  });
}

// Where an orientation puts source pixel (x, y) of a w × h picture: at dst pixel
// base + x·dx + y·dy of the packed turned picture.
struct OrientWalk {
  ptrdiff_t base = 0, dx = 1, dy = 0;
};

OrientWalk orientWalk(int32_t orientation, int32_t w, int32_t h) {
  const bool swap = orientation >= 5;
  const ptrdiff_t outW = swap ? h : w;
  // The turned picture's column X and row Y of (x, y), each as start + x·stepX + y·stepY.
  ptrdiff_t colStart = 0, colX = 1, colY = 0, rowStart = 0, rowX = 0, rowY = 1;
  switch (orientation) {
  case 2: // flop
    colStart = w - 1, colX = -1;
    break;
  case 3: // 180°
    colStart = w - 1, colX = -1, rowStart = h - 1, rowY = -1;
    break;
  case 4: // flip
    rowStart = h - 1, rowY = -1;
    break;
  case 5: // transpose
    colX = 0, colY = 1, rowX = 1, rowY = 0;
    break;
  case 6: // 90° clockwise
    colStart = h - 1, colX = 0, colY = -1, rowX = 1, rowY = 0;
    break;
  case 7: // transverse
    colStart = h - 1, colX = 0, colY = -1, rowStart = w - 1, rowX = -1, rowY = 0;
    break;
  case 8: // 270°
    colX = 0, colY = 1, rowStart = w - 1, rowX = -1, rowY = 0;
    break;
  default:
    break;
  }
  return {colStart + rowStart * outW, colX + rowX * outW, colY + rowY * outW};
}

// Moves the block [x0, x1) × [y0, y1) of the source's bpp-byte pixels into place. Within it the walk
// goes along the output's rows, so that the writes are sequential.
template <size_t Bpp>
void orientBlock(const uint8_t* src, int32_t w, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                 const OrientWalk& walk, uint8_t* dst) {
  const size_t srcRow = size_t(w) * Bpp;
  if (walk.dx == 1 || walk.dx == -1) {
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* s = src + size_t(y) * srcRow;
      for (int32_t x = x0; x < x1; ++x)
        std::memcpy(dst + size_t(walk.base + x * walk.dx + y * walk.dy) * Bpp, s + size_t(x) * Bpp, Bpp);
    }
    return;
  }
  for (int32_t x = x0; x < x1; ++x) {
    uint8_t* d = dst + size_t(walk.base + x * walk.dx) * Bpp;
    for (int32_t y = y0; y < y1; ++y)
      std::memcpy(d + (y * walk.dy) * ptrdiff_t(Bpp), src + size_t(y) * srcRow + size_t(x) * Bpp, Bpp);
  }
}

// Turns the packed w × h picture of bpp-byte pixels (4, 8 or 16) into dst, packed, of the turned
// size, in blocks of 32 × 32 pixels, so that a turn's reads and writes both stay within a few
// kilobytes. The pieces of work run in parallel, each a run of 32 rows of the output (source
// columns when the turn exchanges width and height): each writes, and first touches, memory of
// its own in order, as a copy would.
template <size_t Bpp>
void orientAll(const uint8_t* src, int32_t w, int32_t h, int32_t orientation, uint8_t* dst) {
  constexpr int32_t kBlock = 32;
  const OrientWalk walk = orientWalk(orientation, w, h);
  const bool swap = orientation >= 5;
  const int32_t outH = swap ? w : h;
  runParallel(size_t((outH + kBlock - 1) / kBlock), [&](size_t run) {
    const int32_t a0 = int32_t(run) * kBlock, a1 = std::min(outH, a0 + kBlock);
    if (swap) {
      for (int32_t y = 0; y < h; y += kBlock)
        orientBlock<Bpp>(src, w, a0, a1, y, std::min(h, y + kBlock), walk, dst);
    } else {
      for (int32_t x = 0; x < w; x += kBlock)
        orientBlock<Bpp>(src, w, x, std::min(w, x + kBlock), a0, a1, walk, dst);
    }
  });
}

void orientInto(const uint8_t* src, int32_t w, int32_t h, int32_t bpp, int32_t orientation, uint8_t* dst) {
  switch (bpp) {
  case 4:
    orientAll<4>(src, w, h, orientation, dst);
    break;
  case 8:
    orientAll<8>(src, w, h, orientation, dst);
    break;
  default:
    orientAll<16>(src, w, h, orientation, dst);
    break;
  }
}

} // namespace image_geometry_detail

void JWSetGeometryOutputFaultHook(std::function<bool()> hook) {
  std::lock_guard<std::mutex> lock(image_geometry_detail::g_faultMutex);
  image_geometry_detail::g_outputFault = std::move(hook);
}

void JWGeometryResampleRowScalar(const JWGeometryResample& job, int32_t y, int32_t width, uint16_t* out) {
  namespace d = image_geometry_detail;
  const size_t stride = size_t(job.sourceWidth) * 4;
  for (int32_t x = 0; x < width; ++x) {
    uint16_t* o = out + size_t(x) * 4;
    const d::Taps t = d::tapsAt(job, x, y);
    float acc[4] = {0, 0, 0, 0};
    for (int32_t j = 0; j < t.count; ++j) {
      const uint16_t* row = job.source + size_t(t.ys[j]) * stride;
      float line[4] = {0, 0, 0, 0};
      for (int32_t i = 0; i < t.count; ++i) {
        const uint16_t* p = row + size_t(t.xs[i]) * 4;
        for (int c = 0; c < 4; ++c) line[c] += t.wx[i] * halfToFloat(p[c]);
      }
      for (int c = 0; c < 4; ++c) acc[c] += t.wy[j] * line[c];
    }
    for (int c = 0; c < 4; ++c) o[c] = floatToHalfSigned(acc[c]);
  }
}

JWTransformSettings JWTransformSettingsFromArgs(const JWRawDevelopArgs& args) {
  JWTransformSettings transform;
  transform.transformVertical = args.transformVertical;
  transform.transformHorizontal = args.transformHorizontal;
  transform.transformRotate = args.transformRotate;
  transform.transformAspect = args.transformAspect;
  transform.transformScale = args.transformScale;
  transform.transformX = args.transformX;
  transform.transformY = args.transformY;
  transform.transformConstrain = args.transformConstrain != 0;
  return transform;
}

bool JWTransformSettingsNeutral(const JWTransformSettings& s) {
  return std::fabs(s.transformVertical) < 0.01f && std::fabs(s.transformHorizontal) < 0.01f &&
         std::fabs(s.transformRotate) < 0.001f && std::fabs(s.transformAspect) < 0.01f &&
         std::fabs(s.transformScale - 100.0f) < 0.01f && std::fabs(s.transformX) < 0.01f &&
         std::fabs(s.transformY) < 0.01f;
}

RasterRef JWTransformWarp(const RasterRef& image, const JWTransformSettings& settings,
                          DevelopGPUDevice* context) {
  if (!image) return nullptr;
  if (JWTransformSettingsNeutral(settings)) return image;
  const int32_t w = image->width(), h = image->height();
  if (w < 2 || h < 2) return image;
  const JWMatrix3 m = JWTransformMatrix(settings, w, h);
  JWMatrix3 inverse;
  // An uninvertible matrix collapses the picture: nothing of it would show.
  if (!JWMatrix3Invert(m, inverse)) inverse = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  RasterRef out = image_geometry_detail::resampleThrough(image, inverse, false);
  if (!out) return context ? nullptr : image;
  return out;
}

double JWStraightenScale(int32_t width, int32_t height, double angleDegrees) {
  if (width < 1 || height < 1) return 1.0;
  const double theta = std::fabs(angleDegrees) * 3.14159265358979323846 / 180.0;
  // Absolute values keep the covering scale right past a quarter turn too.
  const double sn = std::fabs(std::sin(theta)), cs = std::fabs(std::cos(theta));
  const double w = width, h = height;
  return std::max((w * sn + h * cs) / h, (h * sn + w * cs) / w);
}

RasterRef JWStraightenImage(const RasterRef& image, double angleDegrees, DevelopGPUDevice* context) {
  if (!image || !std::isfinite(angleDegrees) || std::fabs(angleDegrees) < 0.05) return image;
  const int32_t w = image->width(), h = image->height();
  const double s = JWStraightenScale(w, h, angleDegrees);
  const double a = angleDegrees * 3.14159265358979323846 / 180.0;
  // Output to source: back to the centre, unscaled, turned back, out from the centre.
  const double c = std::cos(a) / s, n = std::sin(a) / s;
  const double cx = w / 2.0, cy = h / 2.0;
  const JWMatrix3 inverse = {c, n, cx - c * cx - n * cy, -n, c, cy + n * cx - c * cy, 0, 0, 1};
  RasterRef out = image_geometry_detail::resampleThrough(image, inverse, true);
  if (!out) return context ? nullptr : image;
  return out;
}

RasterRef JWOrientImage(const RasterRef& image, int32_t orientation, DevelopGPUDevice*) {
  namespace d = image_geometry_detail;
  if (!image || orientation < 2 || orientation > 8) return image;
  const int32_t w = image->width(), h = image->height();
  const bool swap = orientation >= 5;
  const int32_t outW = swap ? h : w, outH = swap ? w : h;
  if (d::outputFaults()) return image;
  if (image->isHalf()) {
    const auto* src = reinterpret_cast<const uint8_t*>(image->halfPixels().data());
    RasterRef out = Raster::makeHalfFilled(outW, outH, [&](uint16_t* pixels) {
      d::orientInto(src, w, h, 8, orientation, reinterpret_cast<uint8_t*>(pixels));
    });
    return out ? out : image;
  }
  const int32_t channels = image->channels();
  try {
    std::vector<float> px(size_t(w) * size_t(h) * size_t(channels));
    d::orientInto(reinterpret_cast<const uint8_t*>(image->floatPixels().data()), w, h,
                  int32_t(sizeof(float)) * channels, orientation, reinterpret_cast<uint8_t*>(px.data()));
    RasterRef out = Raster::makeFloat(image->format(), outW, outH, std::move(px));
    return out ? out : image;
  } catch (const std::bad_alloc&) {
    return image;
  }
}

} // namespace pm::develop
