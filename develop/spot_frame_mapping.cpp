// SPDX-License-Identifier: GPL-3.0-or-later
// Photo fractions to raster pixels for the spots (see the header).
#include "develop/spot_frame_mapping.h"

#include <algorithm>
#include <cmath>

namespace pm::develop {

namespace spot_frame_mapping_detail {

// Below this |sx · sy| the frame cannot be inverted: the pixels are taken as photo units.
constexpr double kSingularArea = 1e-300;
// A frame must be wider and higher than this to be a frame at all.
constexpr float kMinFrame = 0.001f;

float clampEdge(float v) {
  // At most 1, then at least 0; NaN ends as 0 through the second test's failure to hold.
  if (v > 1.0f) v = 1.0f;
  return v >= 0.0f ? v : 0.0f;
}

} // namespace spot_frame_mapping_detail

SpotFrameMapping makeSpotFrameMapping(int32_t width, int32_t height, float left, float top, float right,
                                      float bottom) {
  namespace d = spot_frame_mapping_detail;
  left = d::clampEdge(left);
  top = d::clampEdge(top);
  right = d::clampEdge(right);
  bottom = d::clampEdge(bottom);
  if (!(right > left + d::kMinFrame) || !(bottom > top + d::kMinFrame)) {
    left = top = 0.0f;
    right = bottom = 1.0f;
  }
  const double w = width < 2 ? 1.0 : double(width);
  const double h = height < 2 ? 1.0 : double(height);
  const double fw = double(right) - double(left), fh = double(bottom) - double(top);
  const double sx = fw / w, sy = fh / h;
  SpotFrameMapping m;
  m.toPhoto = {sx, 0, 0, sy, double(left), double(top)};
  m.scale = std::max(h / fh, w / fw);
  if (std::fabs(sx * sy) < d::kSingularArea) {
    m.toPixels = {1, 0, 0, 1, 0, 0};
  } else {
    m.toPixels = {1.0 / sx, 0, 0, 1.0 / sy, -double(left) / sx, -double(top) / sy};
  }
  return m;
}

JWSpotGeometry JWSpotGeometryFromMapping(const SpotFrameMapping& mapping) {
  JWSpotGeometry g;
  g.a = mapping.toPixels[0];
  g.b = mapping.toPixels[1];
  g.c = mapping.toPixels[2];
  g.d = mapping.toPixels[3];
  g.tx = mapping.toPixels[4];
  g.ty = mapping.toPixels[5];
  g.scale = mapping.scale;
  return g;
}

} // namespace pm::develop
