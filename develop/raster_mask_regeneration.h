// SPDX-License-Identifier: GPL-3.0-or-later
// Making missing AI mask rasters again before a develop, the 8-bit auto-exposed frame the mask
// models are given, the process-wide side of full-resolution frames, and the highlight level of a
// developed image.
#pragma once

#include "develop/mask_records.h"
#include "develop/raster.h"

#include <cstdint>
#include <string>

namespace pm::develop {

// Frames' sides: the limits of the setter and the side of a separate depth frame.
inline constexpr int32_t kGPUMaxDimensionMin = 256;
inline constexpr int32_t kGPUMaxDimensionMax = 16384;
inline constexpr int32_t kDepthFrameSide = 1024;

// True when nothing was missing or every missing raster was made again. Refuses the main thread
// (false), since the models block for as long as they run.
bool JWRegenerateRasterMasks(const std::string& masksText, const RasterRef& sourceImage,
                             const std::string& path);

// An RGBA 8-bit sRGB frame of the image fitted to maxSide, exposed so that its mean luminance lands
// at 18 % grey (gain 0.25..8; 1 for a black picture). NaN pixels count as 0. False (frame reset to
// 0 × 0, one channel) for a null image, maxSide below 16 or a failed read.
bool JWAIMaskFrame(const RasterRef& image, int32_t maxSide, JWMaskBitmap& frame);

// The full-resolution side (1024 at start); the setter clamps to 256..16384 and returns the old value.
int32_t JWDevelopGPUMaxDimension();
int32_t JWDevelopSetGPUMaxDimension(int32_t side);

// The 99.5th percentile of the Rec.709 luminance of an RGBA half image, clamped to 0.02..1. *level
// (may be null) is 1 on entry and on failure.
bool JWHighlightLevel(const RasterRef& image, float* level);

} // namespace pm::develop
