// SPDX-License-Identifier: GPL-3.0-or-later
// Two analyses for the spot tool: dust detection (small, dark, roughly round blots that stand out
// from their neighbourhood, strongest first) and the spot visualisation (white where luminance
// departs from its local mean). Both work on 8-bit RGBA pixels and blur luminance with the
// develop's three-box Gaussian. No shared state; any thread.
#pragma once

#include "foundation/compat/cg_image.h"

#include <cstdint>
#include <vector>

namespace pm::editor {

// The detector answers at most this many spots.
inline constexpr size_t kDustSpotsMax = 60;
// Pictures below this on either side are too small to tell dust from detail.
inline constexpr int32_t kDustMinSide = 32;
// dustSpotsOfImage draws the picture at most this large.
inline constexpr int32_t kDustAnalysisSide = 2048;

struct JWDustSpot {
  double x = 0, y = 0; // the centre, fractions of the width and height
  double radius = 0;   // in units of the longer side
  float strength = 0;  // the largest darkness found in the spot
};

// The image drawn (never enlarged) into a new RGBX buffer whose longer side is at most the given
// size; empty with both sizes 0 without an image or when no context can be made.
std::vector<uint8_t> imagePixelsRGBX(CGImageRef image, int32_t largestSide, int32_t* outWidth,
                                     int32_t* outHeight);

// The dust spots of the pixels (4 bytes a pixel, R, G, B first), strongest first, ties in scan
// order; sensitivity 0..100 (beyond acts as the limit).
std::vector<JWDustSpot> detectDustSpots(const uint8_t* pixels, int32_t width, int32_t height,
                                        float sensitivity);

// [x, y, radius] of each dust spot of the image drawn at most 2048 pixels large.
std::vector<std::vector<double>> dustSpotsOfImage(CGImageRef image, double sensitivity);

// Rewrites the pixels in place: white where |luminance − its blur| passes the level of the
// threshold (0..100), black elsewhere, opaque. The reference length is the whole picture's longer
// side in this buffer's pixels; it scales the blur.
void renderSpotVisualization(uint8_t* pixels, int32_t width, int32_t height, int32_t threshold,
                             double referenceLength);

} // namespace pm::editor
