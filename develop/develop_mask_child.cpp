// SPDX-License-Identifier: GPL-3.0-or-later
// The placeholder image, the develop's mask child and the dithered 8-bit conversion (see the header).
#include "develop/develop_mask_child.h"

#include "develop/bands.h"
#include "develop/blue_noise.h"
#include "develop/float_half.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pm::develop {

namespace develop_mask_child_detail {

using DitherThresholds = std::array<BlueNoiseTable, 3>;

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

// The dither thresholds of each colour channel: fract(0.618034 × channel + T) for every cell of
// the blue-noise table T, made once.
const DitherThresholds& ditherThresholds() {
  static const DitherThresholds* made = [] {
    auto* t = new DitherThresholds();
    const BlueNoiseTable& table = JWBlueNoise64();
    for (size_t c = 0; c < 3; ++c)
      for (size_t k = 0; k < table.size(); ++k) {
        const float shifted = 0.618034f * float(c) + table[k];
        (*t)[c][k] = shifted - std::floor(shifted);
      }
    return t;
  }();
  return *made;
}

} // namespace develop_mask_child_detail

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
  const develop_mask_child_detail::DitherThresholds& thresholds =
      develop_mask_child_detail::ditherThresholds();
  const size_t w = size_t(width);
  const size_t rows = (count + w - 1) / w;
  // Bands of 64 rows: one period of the table, each band writing its own rows.
  const auto band = [&](size_t b) {
    const size_t y0 = b * size_t(kBandRows);
    const size_t y1 = std::min(rows, y0 + size_t(kBandRows));
    for (size_t y = y0; y < y1; ++y) {
      const size_t first = y * w;
      const size_t last = std::min(count, first + w);
      const size_t tableRow = (y % 64) * 64;
      for (size_t i = first, x = 0; i < last; ++i, x = (x + 1) & 63) {
        for (size_t c = 0; c < 3; ++c) {
          const float v = std::floor(thresholds[c][tableRow + x] +
                                     255.0f * develop_mask_child_detail::unitValue(halves[i * 4 + c]));
          out[i * 4 + c] = uint8_t(std::min(v, 255.0f));
        }
        out[i * 4 + 3] = 255;
      }
    }
  };
  const size_t bands = (rows + size_t(kBandRows) - 1) / size_t(kBandRows);
  if (bands == 1)
    band(0);
  else
    runParallel(bands, band);
}

} // namespace pm::develop
