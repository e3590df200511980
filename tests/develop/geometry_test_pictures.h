// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry tests' hashed picture and the half-float step their resampled values are held to.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "develop/float_half.h"
#include "develop/raster.h"

namespace pm::develop::geometry_test {

// A w × h picture whose every channel differs from its neighbours (values from a hash, 0..2),
// opaque.
inline RasterRef hashedPicture(int32_t w, int32_t h) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  uint32_t s = 0x2545F491u;
  for (size_t i = 0; i < px.size(); ++i) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    px[i] = (i % 4 == 3) ? uint16_t(0x3C00) : floatToHalf(float(s % 20001) / 10000.0f);
  }
  return Raster::makeHalf(w, h, std::move(px));
}

// One step of the half grid at the magnitude of v (at least the smallest subnormal).
inline double geometryHalfStep(double v) {
  const double a = std::fabs(v);
  if (a < 0x1p-14) return 0x1p-24;
  return std::exp2(std::floor(std::log2(a)) - 10);
}

} // namespace pm::develop::geometry_test
