// SPDX-License-Identifier: GPL-3.0-or-later
// Retouch spots on a half-float picture in memory: clone copies a source area into the spot, heal
// (and remove) also shifts it by the smoothed difference measured in a ring around the spot. The
// automatic source search compares rings of pixels around the spot with rings around candidates;
// it reads through a small RGB view so that half-float and float pictures share it. Pure over the
// buffers given; callable from any thread on distinct pictures.
#pragma once

#include "develop/mask_records.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pm::develop {

// The cost of a candidate that cannot be judged (the largest float).
inline constexpr float kSpotCostNone = 3.4028235e38f;

// RGB read access to a picture of halves or floats: `stride` elements a row, `pixelStride`
// elements a pixel (R, G, B first).
struct JWSpotRGBView {
  const uint16_t* halves = nullptr;
  const float* floats = nullptr;
  int32_t width = 0, height = 0;
  size_t stride = 0;
  int32_t pixelStride = 4;

  float at(int32_t x, int32_t y, int32_t c) const;
  // Bilinear sample at (x, y) in pixel-index units with the neighbours clamped into the picture.
  void sample(float x, float y, float rgb[3]) const;
};

// A half-float RGBA picture (stride in half elements). Alpha is never touched.
struct JWSpotPicture {
  uint16_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  size_t stride = 0;

  JWSpotRGBView view() const;
};

// Applies the spots in order, in place; each sees the result of the ones before it.
void JWHealSpots(JWSpotPicture picture, const std::vector<JWSpot>& spots, const JWSpotGeometry& geometry);

// Candidate source offsets in pixels for a spot at (x, y) of radius r, best first.
std::vector<std::pair<float, float>> JWFindSpotSource(const JWSpotRGBView& view, float x, float y, float r);

// 72 ring colours (24 angles × radii ri, mid, ro) as R, G, B into out; false when a point leaves
// the picture.
bool JWSampleRings(const JWSpotRGBView& view, float x, float y, float ri, float ro, std::vector<float>& out);

// The dissimilarity of a candidate centre (cx, cy) for a spot at (x, y); kSpotCostNone when a ring
// leaves the picture.
float JWSpotSourceCost(const JWSpotRGBView& view, float x, float y, float cx, float cy, float r);

} // namespace pm::develop
