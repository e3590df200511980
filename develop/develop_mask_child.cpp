// SPDX-License-Identifier: GPL-3.0-or-later
// The placeholder image, the develop's mask child and the dithered 8-bit conversion (see the header).
#include "develop/develop_mask_child.h"

#include "develop/bands.h"
#include "develop/blue_noise.h"
#include "develop/dither_rows.h"
#include "develop/float_half.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pm::develop {

namespace develop_mask_child_detail {

constexpr float kIdentityMatrix[6] = {1, 0, 0, 0, 1, 0};

// The inverse of an affine matrix in double precision; false when it has none (or not a number).
bool maskChildInvertAffine(const float m[6], float out[6]) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
  const double det = a * e - b * d;
  if (!std::isfinite(det) || det == 0.0) return false;
  const double inv[6] = {e / det, -b / det, (b * f - c * e) / det, -d / det, a / det, (c * d - a * f) / det};
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(inv[i])) return false;
    out[i] = float(inv[i]);
  }
  return true;
}

bool maskChildFinite(const float m[6]) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(m[i])) return false;
  return true;
}

void setMaskUniform(DevelopEffectBuilder& builder, const char* name, std::initializer_list<float> values) {
  if (builder.declares(name)) builder.setUniform(name, std::span<const float>(values.begin(), values.size()));
}

// Binds everything from M, the canvas-to-image matrix of `src`.
bool bindMaskChildWith(DevelopEffectBuilder& builder, const RasterRef& mask, const float M[6], int32_t width,
                       int32_t height) {
  setMaskUniform(builder, "uGrainIX", {M[0], M[1], M[2]});
  setMaskUniform(builder, "uGrainIY", {M[3], M[4], M[5]});
  const double perCanvas =
      0.5 * (std::hypot(double(M[0]), double(M[3])) + std::hypot(double(M[1]), double(M[4])));
  setMaskUniform(builder, "uSrcPerCanvas", {perCanvas > 1e-4 ? float(perCanvas) : 1e-4f});
  setMaskUniform(builder, "uSrcSize", {float(std::max(width, 1)), float(std::max(height, 1))});

  DevelopChild child;
  if (mask && mask->width() > 0 && mask->height() > 0 && width > 0 && height > 0) {
    // The mask's local matrix is src's pre-scaled by (width / mask width, height / mask height);
    // its canvas-to-mask matrix is therefore M with its rows scaled back.
    const float sx = float(double(mask->width()) / double(width));
    const float sy = float(double(mask->height()) / double(height));
    child.image = mask;
    child.tiling = ChildTiling::clamp;
    child.sampling = ChildSampling::linear;
    const float toMask[6] = {M[0] * sx, M[1] * sx, M[2] * sx, M[3] * sy, M[4] * sy, M[5] * sy};
    std::copy(toMask, toMask + 6, child.toImage);
    builder.setChild("maskTex", child);
    return true;
  }
  child.image = JWPlaceholderImage();
  child.tiling = ChildTiling::clamp;
  child.sampling = ChildSampling::nearest;
  builder.setChild("maskTex", child);
  return false;
}

// A half value clamped to 0..1; NaN counts as 0, so it never reaches a conversion to an integer.
inline float unitValue(uint16_t h) {
  const float v = halfToFloat(h);
  return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// The dither's threshold cells: for each of the 64 × 64 cells of the blue-noise table T, four
// floats, fract(0.618034 × channel + T) for R, G and B and 255 for alpha; made once.
using DitherCells = std::array<float, 64 * 64 * 4>;

const DitherCells& ditherCells() {
  static const DitherCells* made = [] {
    auto* cells = new DitherCells();
    const BlueNoiseTable& table = JWBlueNoise64();
    for (size_t k = 0; k < table.size(); ++k) {
      for (size_t c = 0; c < 3; ++c) {
        const float shifted = 0.618034f * float(c) + table[k];
        (*cells)[k * 4 + c] = shifted - std::floor(shifted);
      }
      (*cells)[k * 4 + 3] = 255.0f;
    }
    return cells;
  }();
  return *made;
}

} // namespace develop_mask_child_detail

void ditherRowScalar(const uint16_t* halves, size_t from, size_t count, const float* cells, uint8_t* out) {
  for (size_t x = from; x < count; ++x) {
    const float* cell = cells + (x & 63) * 4;
    for (size_t c = 0; c < 3; ++c) {
      const float v = std::floor(cell[c] + 255.0f * develop_mask_child_detail::unitValue(halves[x * 4 + c]));
      out[x * 4 + c] = uint8_t(std::min(v, 255.0f));
    }
    out[x * 4 + 3] = 255;
  }
}

const float* ditherCellRow(size_t y) {
  return develop_mask_child_detail::ditherCells().data() + (y % 64) * 64 * 4;
}

RasterRef JWPlaceholderImage() {
  return developPlaceholderRaster();
}

bool JWBindDevelopMaskChild(DevelopEffectBuilder& builder, const RasterRef& mask, const float srcLocal[6],
                            int32_t width, int32_t height) {
  using namespace develop_mask_child_detail;
  float M[6];
  if (!srcLocal || !maskChildInvertAffine(srcLocal, M)) std::copy(kIdentityMatrix, kIdentityMatrix + 6, M);
  return bindMaskChildWith(builder, mask, M, width, height);
}

bool JWBindDevelopMaskChildToImage(DevelopEffectBuilder& builder, const RasterRef& mask,
                                   const float toImage[6], int32_t width, int32_t height) {
  using namespace develop_mask_child_detail;
  // A canvas-to-image matrix that is singular has no local matrix behind it: identity, as above.
  float local[6];
  const bool usable = toImage && maskChildFinite(toImage) && maskChildInvertAffine(toImage, local);
  return bindMaskChildWith(builder, mask, usable ? toImage : kIdentityMatrix, width, height);
}

void JWDitherF16ToRGBA8(const uint16_t* halves, size_t count, uint8_t* out, int32_t width) {
  if (!halves || !out || count == 0) return;
  using develop_mask_child_detail::unitValue;
  if (width < 1) {
    for (size_t i = 0; i < count; ++i) {
      for (size_t c = 0; c < 3; ++c)
        out[i * 4 + c] = uint8_t(std::lround(255.0f * unitValue(halves[i * 4 + c])));
      out[i * 4 + 3] = 255;
    }
    return;
  }
  const size_t w = size_t(width);
  const size_t rows = (count + w - 1) / w;
  // Runs of 8 rows, each writing its own: many more pieces of work than cores, so none waits long
  // for the last.
  constexpr size_t kRunRows = 8;
  const auto run = [&](size_t r) {
    const size_t y0 = r * kRunRows;
    const size_t y1 = std::min(rows, y0 + kRunRows);
    for (size_t y = y0; y < y1; ++y) {
      const size_t first = y * w;
      const size_t n = std::min(count, first + w) - first;
      const float* rowCells = ditherCellRow(y);
      const uint16_t* in = halves + first * 4;
      uint8_t* o = out + first * 4;
      const size_t done = size_t(ditherRowVectors(in, int32_t(n), rowCells, o));
      ditherRowScalar(in, done, n, rowCells, o);
    }
  };
  const size_t runs = (rows + kRunRows - 1) / kRunRows;
  if (runs == 1)
    run(0);
  else
    runParallel(runs, run);
}

} // namespace pm::develop
