// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting, cropping and float/half conversions of develop rasters.
#include "develop/image_utilities.h"

#include "develop/bands.h"
#include "develop/float_half.h"
#include "develop/shrink_rows.h"
#include "foundation/fnv1a.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace pm::develop {

namespace image_utilities_detail {

// One output sample's share of the input: the inputs first..first+weights.size()-1.
struct Taps {
  int32_t first = 0;
  std::vector<float> weights;
};

// Area weights of shrinking n inputs to m outputs (m ≤ n): output i covers [i·n/m, (i+1)·n/m).
std::vector<Taps> areaTaps(int32_t n, int32_t m) {
  std::vector<Taps> taps(static_cast<size_t>(m));
  const double scale = double(n) / double(m);
  for (int32_t i = 0; i < m; ++i) {
    const double a = double(i) * scale;
    const double b = std::min(double(n), double(i + 1) * scale);
    Taps& t = taps[size_t(i)];
    t.first = std::min(int32_t(std::floor(a)), n - 1);
    const int32_t last = std::max(t.first, std::min(int32_t(std::ceil(b)) - 1, n - 1));
    for (int32_t k = t.first; k <= last; ++k) {
      const double lo = std::max(a, double(k));
      const double hi = std::min(b, double(k + 1));
      t.weights.push_back(float(std::max(0.0, hi - lo) / (b - a)));
    }
  }
  return taps;
}

// Pixel (x, y) of any raster as RGBA floats (grey repeated, alpha 1).
inline void readRGBA(const Raster& r, int32_t x, int32_t y, float out[4]) {
  if (r.isHalf()) {
    const uint16_t* p = r.halfRow(y) + size_t(x) * 4;
    for (int c = 0; c < 4; ++c) out[c] = halfToFloat(p[c]);
  } else if (r.format() == RasterFormat::kGrayFloat) {
    out[0] = out[1] = out[2] = r.floatRow(y)[x];
    out[3] = 1.0f;
  } else {
    const float* p = r.floatRow(y) + size_t(x) * 4;
    for (int c = 0; c < 4; ++c) out[c] = p[c];
  }
}

using Double2 = double __attribute__((vector_size(16)));

// The source shrunk to each of the sizes (nw ≤ width, nh ≤ height), from one pass over its rows:
// each row is read once and summed across for every size.
std::vector<RasterRef> shrinkAll(const Raster& src, const std::vector<std::array<int32_t, 2>>& sizes) {
  const int32_t w = src.width();
  const int32_t h = src.height();
  struct Target {
    int32_t nw = 0, nh = 0;
    std::vector<Taps> ty;
    // Every value of `across` and of the picture is written by the bands, so neither is cleared
    // first: a 24 MP source's 16 MB of columns would otherwise be faulted in on one thread. It is
    // pixel memory in huge pages: at a 2048 export of a 12 MP photo it is 98 MB, and its 4 KiB
    // faults, taken by every band at once, cost more than the sums written into them.
    std::unique_ptr<float, FreePixelMemory> across;
    // The taps across, flat: output o sums the inputs from first[o] on, with the weights
    // weights[begin[o]] … weights[begin[o + 1] − 1].
    std::vector<int32_t> first;
    std::vector<uint32_t> begin;
    std::vector<float> weights;
  };
  std::vector<Target> targets;
  for (const auto& [nw, nh] : sizes) {
    std::unique_ptr<float, FreePixelMemory> across(
        static_cast<float*>(allocatePixelMemory(size_t(nw) * size_t(h) * 4 * sizeof(float))));
    if (!across) throw std::bad_alloc();
    Target& target = targets.emplace_back(Target{nw, nh, areaTaps(h, nh), std::move(across)});
    target.begin.push_back(0);
    for (const Taps& t : areaTaps(w, nw)) {
      target.first.push_back(t.first);
      target.weights.insert(target.weights.end(), t.weights.begin(), t.weights.end());
      target.begin.push_back(uint32_t(target.weights.size()));
    }
  }
  runBands(bandCount(h), [&](int32_t band) {
    const int32_t y1 = std::min(h, (band + 1) * kBandRows);
    if (src.isHalf()) {
      // Half rows are read straight by the kernel, which sums as the loop below does.
      for (int32_t y = band * kBandRows; y < y1; ++y)
        for (Target& target : targets)
          JWShrinkRowAcross(src.halfRow(y),
                            {target.first.data(), target.begin.data(), target.weights.data(), target.nw},
                            target.across.get() + size_t(y) * size_t(target.nw) * 4);
      return;
    }
    // The row as RGBA floats, converted once (the same values readRGBA gives pixel by pixel).
    std::vector<float> floats;
    if (src.format() == RasterFormat::kGrayFloat) floats.resize(size_t(w) * 4);
    for (int32_t y = band * kBandRows; y < y1; ++y) {
      const float* row = nullptr;
      if (src.format() == RasterFormat::kGrayFloat) {
        for (int32_t x = 0; x < w; ++x) readRGBA(src, x, y, floats.data() + size_t(x) * 4);
        row = floats.data();
      } else {
        row = src.floatRow(y);
      }
      for (Target& target : targets) {
        float* out = target.across.get() + size_t(y) * size_t(target.nw) * 4;
        for (int32_t ox = 0; ox < target.nw; ++ox) {
          // The four channels' sums in two pairs side by side (the vector width every x86-64
          // has): each channel's own products and additions in the same order as one at a time,
          // so the same values.
          Double2 low = {0, 0}, high = {0, 0};
          const float* px = row + size_t(target.first[size_t(ox)]) * 4;
          for (uint32_t k = target.begin[size_t(ox)]; k < target.begin[size_t(ox) + 1]; ++k, px += 4) {
            const double weight = double(target.weights[k]);
            low += weight * Double2{double(px[0]), double(px[1])};
            high += weight * Double2{double(px[2]), double(px[3])};
          }
          const double sum[4] = {low[0], low[1], high[0], high[1]};
          for (int c = 0; c < 4; ++c) out[size_t(ox) * 4 + size_t(c)] = float(sum[c]);
        }
      }
    }
  });
  std::vector<RasterRef> shrunk;
  for (const Target& target : targets) {
    const int32_t nw = target.nw, nh = target.nh;
    const float* across = target.across.get();
    shrunk.push_back(Raster::makeHalfFilled(nw, nh, [&](uint16_t* pixels) {
      runBands(bandCount(nh), [&](int32_t band) {
        const int32_t y1 = std::min(nh, (band + 1) * kBandRows);
        // Each value's sum over the rows of its taps, a row at a time (each sum's terms in the
        // same order as one value at a time, so the same values).
        std::vector<double> sums(size_t(nw) * 4);
        for (int32_t oy = band * kBandRows; oy < y1; ++oy) {
          const Taps& t = target.ty[size_t(oy)];
          uint16_t* out = pixels + size_t(oy) * size_t(nw) * 4;
          std::fill(sums.begin(), sums.end(), 0.0);
          for (size_t k = 0; k < t.weights.size(); ++k) {
            const double weight = double(t.weights[k]);
            const float* in = across + (size_t(t.first) + k) * size_t(nw) * 4;
            for (size_t i = 0; i < sums.size(); ++i) sums[i] += weight * double(in[i]);
          }
          for (size_t i = 0; i < sums.size(); ++i) out[i] = floatToHalfSigned(float(sums[i]));
        }
      });
    }));
  }
  return shrunk;
}

RasterRef shrink(const Raster& src, int32_t nw, int32_t nh) {
  return std::move(shrinkAll(src, {{nw, nh}}).front());
}

// The size of an image w × h fitted within side (side below its long side).
std::array<int32_t, 2> fittedSize(int32_t w, int32_t h, int32_t side) {
  const int32_t m = std::max(w, h);
  if (side < 1) side = 1;
  const float s = float(side) / float(m);
  const int32_t nw = std::max<int32_t>(1, int32_t(std::lroundf(float(w) * s)));
  const int32_t nh = std::max<int32_t>(1, int32_t(std::lroundf(float(h) * s)));
  return {std::min(nw, w), std::min(nh, h)};
}

bool floatsFit(size_t count, int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kMaxRasterSide || height > kMaxRasterSide) return false;
  return count >= size_t(width) * size_t(height) * 4;
}

} // namespace image_utilities_detail

RasterRef JWImageFittingSide(const RasterRef& image, int32_t side) {
  return JWImageFittingSides(image, {side}).front();
}

std::vector<RasterRef> JWImageFittingSides(const RasterRef& image, const std::vector<int32_t>& sides) {
  namespace d = image_utilities_detail;
  std::vector<RasterRef> fitted(sides.size(), image);
  if (!image) return fitted;
  const int32_t w = image->width();
  const int32_t h = image->height();
  std::vector<std::array<int32_t, 2>> sizes;
  std::vector<size_t> shrunk; // the sides below the long side, in order
  for (size_t i = 0; i < sides.size(); ++i) {
    if (sides[i] >= std::max(w, h)) continue;
    sizes.push_back(d::fittedSize(w, h, sides[i]));
    shrunk.push_back(i);
  }
  if (sizes.empty()) return fitted;
  try {
    std::vector<RasterRef> out = d::shrinkAll(*image, sizes);
    for (size_t k = 0; k < shrunk.size(); ++k)
      if (out[k]) fitted[shrunk[k]] = std::move(out[k]);
  } catch (const std::bad_alloc&) {
    // as when no surface can be had: the picture itself
  }
  return fitted;
}

std::array<int32_t, 4> JWCroppedPixels(int32_t W, int32_t H, float left, float top, float right, float bottom,
                                       pm::PictureSize most) {
  // The whole frame, also cut to `most` (a develop fitted to a covering side may be a pixel over).
  const auto whole = [&] {
    return std::array<int32_t, 4>{0, 0, most.width > 0 ? std::min(W, most.width) : W,
                                  most.height > 0 ? std::min(H, most.height) : H};
  };
  if (left <= 0.0005f && top <= 0.0005f && right >= 0.9995f && bottom >= 0.9995f) return whole();
  if (!(left < right) || !(top < bottom) || W < 1 || H < 1) return whole();
  const int32_t x0 = std::clamp<int32_t>(int32_t(std::lround(double(std::max(left, 0.0f)) * W)), 0, W - 1);
  const int32_t y0 = std::clamp<int32_t>(int32_t(std::lround(double(std::max(top, 0.0f)) * H)), 0, H - 1);
  int32_t x1 =
      std::max(x0 + 1, std::min<int32_t>(int32_t(std::lround(double(std::min(right, 1.0f)) * W)), W));
  int32_t y1 =
      std::max(y0 + 1, std::min<int32_t>(int32_t(std::lround(double(std::min(bottom, 1.0f)) * H)), H));
  if (most.width > 0) x1 = std::min(x1, x0 + most.width);
  if (most.height > 0) y1 = std::min(y1, y0 + most.height);
  return {x0, y0, x1, y1};
}

int32_t JWSideForCroppedSize(int32_t width, int32_t height, float left, float top, float right, float bottom,
                             pm::PictureSize wanted) {
  const int32_t full = std::max(width, height);
  if (width < 1 || height < 1) return std::max(full, 1);
  const std::array<int32_t, 4> whole = JWCroppedPixels(width, height, left, top, right, bottom);
  const double share = double(std::max(whole[2] - whole[0], whole[3] - whole[1])) / double(full);
  const int32_t edge = std::max(wanted.width, wanted.height);
  return pm::sideCoveringCrop(full, wanted, int32_t(std::floor(double(edge) / share)), [&](int32_t side) {
    const std::array<int32_t, 2> fitted = side >= full
                                              ? std::array<int32_t, 2>{width, height}
                                              : image_utilities_detail::fittedSize(width, height, side);
    const std::array<int32_t, 4> kept = JWCroppedPixels(fitted[0], fitted[1], left, top, right, bottom);
    return pm::PictureSize{kept[2] - kept[0], kept[3] - kept[1]};
  });
}

RasterRef JWImageCroppedNormalized(const RasterRef& image, float left, float top, float right, float bottom,
                                   DevelopGPUDevice* context, pm::PictureSize most) {
  if (!image) return nullptr;
  const int32_t W = image->width();
  const int32_t H = image->height();
  const auto [x0, y0, x1, y1] = JWCroppedPixels(W, H, left, top, right, bottom, most);
  if (x0 == 0 && y0 == 0 && x1 == W && y1 == H) return image;
  const int32_t nw = x1 - x0;
  const int32_t nh = y1 - y0;
  const size_t n = size_t(image->channels());
  try {
    if (image->isHalf()) {
      std::vector<uint16_t> px(size_t(nw) * size_t(nh) * n);
      for (int32_t y = 0; y < nh; ++y) {
        const uint16_t* row = image->halfRow(y0 + y) + size_t(x0) * n;
        std::copy(row, row + size_t(nw) * n, px.begin() + ptrdiff_t(size_t(y) * size_t(nw) * n));
      }
      return Raster::makeHalf(nw, nh, std::move(px));
    }
    std::vector<float> px(size_t(nw) * size_t(nh) * n);
    for (int32_t y = 0; y < nh; ++y) {
      const float* row = image->floatRow(y0 + y) + size_t(x0) * n;
      std::copy(row, row + size_t(nw) * n, px.begin() + ptrdiff_t(size_t(y) * size_t(nw) * n));
    }
    return Raster::makeFloat(image->format(), nw, nh, std::move(px));
  } catch (const std::bad_alloc&) {
    return context ? nullptr : image;
  }
}

RasterRef JWImageFromRGBAF32(const std::vector<float>& floats, int32_t width, int32_t height) {
  if (!image_utilities_detail::floatsFit(floats.size(), width, height)) return nullptr;
  if (floats.size() != size_t(width) * size_t(height) * 4) return nullptr;
  try {
    std::vector<uint16_t> px(floats.size());
    JWSignedHalfFromFloats(floats.data(), px.data(), floats.size());
    return Raster::makeHalf(width, height, std::move(px));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

RasterRef JWCubeAtlasImage(const std::vector<float>& triples, int32_t n) {
  if (n < 2 || n > 128) return nullptr; // the atlas is n² wide
  const size_t nodes = size_t(n) * size_t(n) * size_t(n);
  if (triples.size() != nodes * 3) return nullptr;
  std::vector<float> rgba(nodes * 4);
  for (size_t i = 0; i < nodes; ++i) {
    rgba[i * 4 + 0] = triples[i * 3 + 0];
    rgba[i * 4 + 1] = triples[i * 3 + 1];
    rgba[i * 4 + 2] = triples[i * 3 + 2];
    rgba[i * 4 + 3] = 1.0f;
  }
  return JWImageFromRGBAF32(rgba, n * n, n);
}

RasterRef JWStripImageFromPlanes(const std::vector<float>& planes) {
  constexpr size_t kSamples = 1024;
  if (planes.size() != kSamples * 4) return nullptr;
  std::vector<float> rgba(kSamples * 4);
  for (size_t i = 0; i < kSamples; ++i)
    for (size_t c = 0; c < 4; ++c) rgba[i * 4 + c] = planes[c * kSamples + i];
  return JWImageFromRGBAF32(rgba, int32_t(kSamples), 1);
}

RasterRef JWImageFromFloatRGBA(const std::vector<float>& floats, int32_t width, int32_t height) {
  if (!image_utilities_detail::floatsFit(floats.size(), width, height)) return nullptr;
  try {
    const size_t count = size_t(width) * size_t(height) * 4;
    std::vector<uint16_t> px(count);
    JWSignedHalfFromFloats(floats.data(), px.data(), count);
    for (size_t i = 3; i < count; i += 4) px[i] = 0x3C00;
    return Raster::makeHalf(width, height, std::move(px));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void JWHalfFromFloats(const float* floats, uint16_t* halves, size_t count) {
  for (size_t i = 0; i < count; ++i) halves[i] = floatToHalf(floats[i]);
}

void JWSignedHalfFromFloats(const float* floats, uint16_t* halves, size_t count) {
  for (size_t i = 0; i < count; ++i) halves[i] = floatToHalfSigned(floats[i]);
}

void JWRowsF16ToF32BottomUp(const uint16_t* halves, int32_t width, int32_t rows, float* floats) {
  const size_t n = size_t(std::max(width, 0)) * 4;
  for (int32_t y = 0; y < rows; ++y) {
    const uint16_t* in = halves + size_t(y) * n;
    float* out = floats + size_t(rows - 1 - y) * n;
    for (size_t i = 0; i < n; ++i) out[i] = halfToFloat(in[i]);
  }
}

void JWRowsF32BottomUpToF16(const float* floats, int32_t width, int32_t rows, uint16_t* halves) {
  const size_t n = size_t(std::max(width, 0)) * 4;
  for (int32_t y = 0; y < rows; ++y) {
    const float* in = floats + size_t(rows - 1 - y) * n;
    uint16_t* out = halves + size_t(y) * n;
    JWSignedHalfFromFloats(in, out, n);
    for (size_t i = 3; i < n; i += 4) out[i] = 0x3C00;
  }
}

void JWF16ToFloatRGBA(const uint16_t* halves, int32_t width, int32_t height, float* floats) {
  if (!halves || !floats || width < 1 || height < 1) return;
  const size_t n = size_t(width) * size_t(height) * 4;
  for (size_t i = 0; i < n; ++i) floats[i] = halfToFloat(halves[i]);
}

void JWFloatRGBAToF16(const float* floats, int32_t width, int32_t height, uint16_t* halves) {
  if (!halves || !floats || width < 1 || height < 1) return;
  const size_t n = size_t(width) * size_t(height) * 4;
  JWSignedHalfFromFloats(floats, halves, n);
  for (size_t i = 3; i < n; i += 4) halves[i] = 0x3C00;
}

uint64_t JWHashFNV1a64(const void* bytes, size_t length, uint64_t seed) {
  if (length == 0) return seed;
  return pm::hash::fnv1a64(std::string_view(static_cast<const char*>(bytes), length), seed);
}

} // namespace pm::develop
