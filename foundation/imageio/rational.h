// SPDX-License-Identifier: GPL-3.0-or-later
// EXIF unsigned rationals made from doubles, packed the way metadata writers pass them on.
#pragma once

#include <cmath>
#include <cstdint>

namespace pm {

// Numerators never exceed what an EXIF RATIONAL's 32-bit field holds.
constexpr double kMaxRationalNumerator = 4294967295.0;
// Values this close to a whole number are written over 1.
constexpr double kWholeNumberTolerance = 1e-9;

// A double as an EXIF unsigned rational: denominator in the high 32 bits, numerator in the low
// 32 bits. NaN, infinities and negative values count as 0. Whole numbers go over 1, values below
// 1 over 1000000 and the rest over 10000; the numerator is rounded half away from zero and capped.
inline uint64_t unsignedRationalOf(double value) {
  if (!std::isfinite(value) || value < 0) value = 0;
  uint32_t denominator = 10000;
  if (std::fabs(value - std::round(value)) <= kWholeNumberTolerance)
    denominator = 1;
  else if (value < 1)
    denominator = 1000000;
  double numerator = std::round(value * denominator); // std::round rounds half away from zero
  if (numerator > kMaxRationalNumerator) numerator = kMaxRationalNumerator;
  return (uint64_t(denominator) << 32) | uint64_t(uint32_t(numerator));
}

} // namespace pm
