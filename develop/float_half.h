// SPDX-License-Identifier: GPL-3.0-or-later
// Float to IEEE binary16 and back, with the rounding the develop output is stored with: nearest,
// a tie on the first dropped bit rounding up in magnitude, saturating at 65504 (never infinity).
// Pure functions; callable from any thread.
#pragma once

#include "foundation/imageio/pixel_conversion.h"

#include <cstdint>
#include <cstring>

namespace pm::develop {

inline constexpr uint16_t kHalfMax = 0x7BFF; // 65504, the largest finite half
inline constexpr float kHalfMaxValue = 65504.0f;

namespace float_half_detail {

// The half bits of a finite value above 0 (the sign bit is the caller's).
inline uint16_t magnitudeBits(float value) {
  if (!(value <= kHalfMaxValue)) return kHalfMax; // also +infinity
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const int32_t e = int32_t((bits >> 23) & 0xFFu) - 127;
  const uint32_t mantissa = bits & 0x7FFFFFu;
  if (e >= -14) {
    uint32_t half = (uint32_t(e + 15) << 10) | (mantissa >> 13);
    // Rounding up may carry into the exponent, which is the right neighbour; it never reaches
    // infinity since values above 65504 were clamped first.
    if (mantissa & 0x1000u) ++half;
    return uint16_t(half);
  }
  // Below 2^-25 nothing rounds up to the smallest subnormal, 2^-24; 2^-25 itself is a tie.
  if (e < -25) return 0;
  const uint32_t full = mantissa | 0x800000u;
  const int32_t shift = -e - 1; // 14..24: the value in units of 2^-24
  uint32_t half = full >> shift;
  if ((full >> (shift - 1)) & 1u) ++half;
  return uint16_t(half);
}

} // namespace float_half_detail

// Half bits of a non-negative pixel value: zero, negative values and NaN give 0, values above
// 65504 (and +infinity) give 65504, magnitudes below 2^-25 give 0 (subnormals round like the rest).
inline uint16_t floatToHalf(float value) {
  if (!(value > 0.0f)) return 0;
  return float_half_detail::magnitudeBits(value);
}

// The same rounding with the sign kept (wide and scene-linear output, intermediate rasters):
// the magnitude is converted as floatToHalf does and the sign put back; NaN and both zeros give 0,
// -infinity gives -65504.
inline uint16_t floatToHalfSigned(float value) {
  if (value > 0.0f) return float_half_detail::magnitudeBits(value);
  if (value < 0.0f) {
    const uint16_t m = float_half_detail::magnitudeBits(-value);
    return m == 0 ? uint16_t(0) : uint16_t(0x8000u | m);
  }
  return 0;
}

// The float value of half bits (exact; infinities and NaN come back as such).
inline float halfToFloat(uint16_t h) {
  return vxlib::imageio::pixel::floatFromHalf(h);
}

} // namespace pm::develop
