// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry of a picture before its develop: the perspective warp of the Transform sliders, the
// straighten rotation and the upright turn of an EXIF orientation. All three run on the CPU over
// half-float RGBA in 64-row bands (the resamplers vectorised with Highway), whatever context is
// given; pixel centres sit at +0.5. Re-entrant; callable from any thread.
#pragma once

#include "develop/raster.h"
#include "develop/transform_matrix.h"

#include <cstdint>
#include <functional>

namespace pm::develop {

class DevelopGPUDevice;

// The settings leave the picture as it is: |vertical|, |horizontal|, |aspect|, |x|, |y| below
// 0.01, |rotate| below 0.001 and |scale − 100| below 0.01.
bool JWTransformSettingsNeutral(const JWTransformSettings& settings);

struct JWRawDevelopArgs;
// The perspective transform of a develop's render arguments.
JWTransformSettings JWTransformSettingsFromArgs(const JWRawDevelopArgs& args);

// The picture redrawn through JWTransformMatrix at its own size: each output pixel samples the
// picture bilinearly at the inverse image of its centre, edge taps clamped; outside the picture
// transparent black. The input itself without change to make (neutral settings, a side below
// 2); null without an image. When the output cannot be made: null with a context, else the input.
RasterRef JWTransformWarp(const RasterRef& image, const JWTransformSettings& settings,
                          DevelopGPUDevice* context = nullptr);

// The smallest scale at which a w × h picture turned by the angle still covers its frame.
double JWStraightenScale(int32_t width, int32_t height, double angleDegrees);

// The picture turned by the angle (clockwise on screen for a positive angle) about its centre and
// scaled by JWStraightenScale, resampled with the Mitchell cubic (B = C = 1/3), edge taps clamped.
// The input itself for |angle| below 0.05 degrees, an angle that is not a number, or no image.
// When the output cannot be made: null with a context, else the input.
RasterRef JWStraightenImage(const RasterRef& image, double angleDegrees, DevelopGPUDevice* context = nullptr);

// The picture turned upright by an EXIF orientation (2 to 8; 5 to 8 exchange width and height),
// pixels moved exactly, any format. Any other orientation, or no image, gives the input; so does
// an output that cannot be made.
RasterRef JWOrientImage(const RasterRef& image, int32_t orientation, DevelopGPUDevice* context = nullptr);

// Tests only: a hook asked before each output raster is made; true makes that raster fail as if
// its memory could not be had. Empty removes it.
void JWSetGeometryOutputFaultHook(std::function<bool()> hook);

// One resampling job: the output pixel (x, y) samples the source at inverse · (x + 0.5, y + 0.5, 1).
struct JWGeometryResample {
  const uint16_t* source = nullptr; // RGBA halves, rows packed
  int32_t sourceWidth = 0, sourceHeight = 0;
  JWMatrix3 inverse{};
  bool cubic = false; // Mitchell 4 × 4, else bilinear 2 × 2
};

// Output row y, pixels 0..width−1, on the best Highway target of this CPU.
void JWGeometryResampleRow(const JWGeometryResample& job, int32_t y, int32_t width, uint16_t* out);
// The scalar reference of the same row (floats, the same taps and weights).
void JWGeometryResampleRowScalar(const JWGeometryResample& job, int32_t y, int32_t width, uint16_t* out);

} // namespace pm::develop
