// SPDX-License-Identifier: GPL-3.0-or-later
// The regional luminance base the highlight ceilings compress: the picture's luminance smoothed
// by a guided filter guided by itself, on a proxy of at most 256 pixels a side, so strong edges
// survive and flat regions take their mean. Pure; callable from any thread.
#pragma once

#include "develop/raster.h"

#include <cstdint>

namespace pm::develop {

inline constexpr int32_t kHighlightBaseSide = 256;

// In-place box blur of a width × height float plane with radius r (edge samples repeated):
// horizontal into `scratch` (same size), vertical back. Nothing when r, width or height is not
// positive.
void JWBoxBlurPlane(float* plane, float* scratch, int32_t width, int32_t height, int32_t radius);

// The guided filter's radius on a proxy of that size: max(4, lround(longer side / 16)).
int32_t JWHighlightBaseRadius(int32_t width, int32_t height);

// The base: an opaque RGBA half raster of the proxy's size with the smoothed luminance (not
// clamped) in R, G and B; null for a null picture or one whose proxy is not RGBA half.
RasterRef JWHighlightBase(const RasterRef& image);

// The same, made from `proxy` (JWImageFittingSide(image, kHighlightBaseSide), taken beside another
// proxy of the picture) unless the picture's base is remembered already.
RasterRef JWHighlightBaseFromProxy(const RasterRef& image, const RasterRef& proxy);

} // namespace pm::develop
