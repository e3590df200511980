// SPDX-License-Identifier: GPL-3.0-or-later
// The mapping between photo fractions (where spots are stored) and the pixels of a raster that
// shows a frame of the photo, and its form as the spot engine's geometry. No state; any thread.
#pragma once

#include "develop/mask_records.h"

#include <array>
#include <cstdint>

namespace pm::develop {

// Affine transforms of six doubles (a, b, c, d, tx, ty): x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct SpotFrameMapping {
  std::array<double, 6> toPixels = {1, 0, 0, 1, 0, 0}; // photo fractions to raster pixels
  std::array<double, 6> toPhoto = {1, 0, 0, 1, 0, 0};  // raster pixels to photo fractions
  double scale = 1;                                    // raster pixels per photo unit, larger axis
};

// The mapping of a width × height raster showing the frame (left, top, right, bottom) of the photo.
// Edges are limited to 0..1; a frame not more than 0.001 wide or high is the whole photo; sizes
// below 2 count as 1.
SpotFrameMapping makeSpotFrameMapping(int32_t width, int32_t height, float left, float top, float right,
                                      float bottom);

// The to-pixels transform and the scale as the spot engine takes them.
JWSpotGeometry JWSpotGeometryFromMapping(const SpotFrameMapping& mapping);

// Applies one of the transforms to a point.
inline void spotMapPoint(const std::array<double, 6>& t, double x, double y, double* outX, double* outY) {
  *outX = t[0] * x + t[2] * y + t[4];
  *outY = t[1] * x + t[3] * y + t[5];
}

} // namespace pm::develop
