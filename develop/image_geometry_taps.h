// SPDX-License-Identifier: GPL-3.0-or-later
// Where one output pixel of a geometry resample reads: its source position through the inverse
// matrix, the tap columns and rows (clamped to the edges) and their weights. Shared by the scalar
// reference and the vector kernels so that both read the same taps.
#pragma once

#include "develop/image_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pm::develop::image_geometry_detail {

// Mitchell–Netravali with B = C = 1/3 at distances 1 + t, t, 1 − t, 2 − t.
inline void mitchellWeights(float t, float weights[4]) {
  auto inner = [](float d) { return ((7.0f / 6.0f) * d - 2.0f) * d * d + 8.0f / 9.0f; };
  auto outer = [](float d) { return ((-7.0f / 18.0f * d + 2.0f) * d - 10.0f / 3.0f) * d + 16.0f / 9.0f; };
  weights[0] = outer(1.0f + t);
  weights[1] = inner(t);
  weights[2] = inner(1.0f - t);
  weights[3] = outer(2.0f - t);
}

struct Taps {
  int32_t count = 0; // 2 (bilinear) or 4 (cubic); 0 when the pixel lies outside the picture
  int32_t xs[4] = {}, ys[4] = {};
  float wx[4] = {}, wy[4] = {};
};

inline Taps tapsAt(const JWGeometryResample& job, int32_t x, int32_t y) {
  Taps t;
  const JWMatrix3& m = job.inverse;
  const double ox = double(x) + 0.5, oy = double(y) + 0.5;
  const double w = m[6] * ox + m[7] * oy + m[8];
  if (!(w > 1e-9)) return t;
  const double sx = (m[0] * ox + m[1] * oy + m[2]) / w;
  const double sy = (m[3] * ox + m[4] * oy + m[5]) / w;
  if (!(sx >= 0 && sx < double(job.sourceWidth) && sy >= 0 && sy < double(job.sourceHeight))) return t;
  const double fx = sx - 0.5, fy = sy - 0.5;
  const double ix = std::floor(fx), iy = std::floor(fy);
  const float tx = float(fx - ix), ty = float(fy - iy);
  const int32_t x0 = int32_t(ix), y0 = int32_t(iy);
  const int32_t lastX = job.sourceWidth - 1, lastY = job.sourceHeight - 1;
  if (job.cubic) {
    t.count = 4;
    for (int32_t i = 0; i < 4; ++i) {
      t.xs[i] = std::clamp(x0 - 1 + i, 0, lastX);
      t.ys[i] = std::clamp(y0 - 1 + i, 0, lastY);
    }
    mitchellWeights(tx, t.wx);
    mitchellWeights(ty, t.wy);
  } else {
    t.count = 2;
    t.xs[0] = std::clamp(x0, 0, lastX), t.xs[1] = std::clamp(x0 + 1, 0, lastX);
    t.ys[0] = std::clamp(y0, 0, lastY), t.ys[1] = std::clamp(y0 + 1, 0, lastY);
    t.wx[0] = 1.0f - tx, t.wx[1] = tx;
    t.wy[0] = 1.0f - ty, t.wy[1] = ty;
  }
  return t;
}

} // namespace pm::develop::image_geometry_detail
