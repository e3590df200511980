// SPDX-License-Identifier: GPL-3.0-or-later
// The row evaluators of a develop's masks: the raster geometry over the crop window, one layer's
// coverage from its components, the colour-range component, AI raster sampling, the union of the
// layers and the three local parameter maps. Pure functions of their inputs and buffers: they take
// no locks and may run at once on disjoint row bands of the same outputs.
#pragma once

#include "develop/adjust_values.h"
#include "develop/mask_records.h"
#include "develop/node_key_entry.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace pm::develop {

// Clamps each edge to 0..1; a window narrower than 0.001 either way becomes the whole picture.
void JWNormalizeCrop(float& left, float& top, float& right, float& bottom);

// The raster over a window: the aspect kept when finite and within (0.01, 100), else 1; the
// longer isotropic side gets max(maxSide, 8) pixels, the other in proportion (halves away from
// zero, at least 1).
JWMaskGeometry JWMaskGeometryFor(float left, float top, float right, float bottom, float aspect,
                                 int32_t maxSide);
// The raster over the develop's crop (maskFrame, maskFrameAspect); a crop aspect of 0.01 or less is
// derived from the developed size and the crop, else 1.
JWMaskGeometry JWMaskGeometryFor(const JWAdjustValues& adjust, int32_t developWidth, int32_t developHeight,
                                 int32_t maxSide);

using JWMaskScratch = std::pair<std::vector<float>, std::vector<float>>;

// Coverage of one layer for rows [row0, row1) into out ((row1 − row0) × width floats).
void JWMaskLayerCoverage(const JWMaskLayer& layer, const JWMaskGeometry& geometry, int32_t row0, int32_t row1,
                         float* out, JWMaskScratch& scratch, const JWMaskPixelSource* pixelSource);

// Coverage of a colour-range component; false when it cannot be computed (no samples, no usable
// pixel source, an empty raster).
bool JWColorRangeCoverage(const float* samples, size_t sampleFloats, float range, float feather,
                          const JWMaskPixelSource* pixelSource, int32_t width, int32_t height, int32_t row0,
                          int32_t row1, float* out);

// The raster's bilinear value at a picture point (x, y in 0..1); 0 for an empty map.
float JWMaskRasterSample(const JWMaskRasterMap& map, float x, float y);

// The union coverage of the layers (each clamped and scaled by its amount, at most 1).
void JWMaskUnionRows(const std::vector<JWMaskLayer>& layers, const JWMaskGeometry& geometry, int32_t row0,
                     int32_t row1, float* out, const JWMaskPixelSource* pixelSource);

// Adds the band's contributions to the three whole-raster RGBA float maps; A is never written.
void JWLocalMapRows(const std::vector<JWMaskLayer>& layers, const JWMaskGeometry& geometry, int32_t row0,
                    int32_t row1, float* mapA, float* mapB, float* mapC,
                    const JWMaskPixelSource* pixelSource);

// Whether a layer adds to the parameter maps: on, amount above 0.001, a component, a slider beyond 1e-4.
bool JWMaskLayerPushes(const JWMaskLayer& layer);

} // namespace pm::develop
