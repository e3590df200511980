// SPDX-License-Identifier: GPL-3.0-or-later
// AI raster components: their stored bitmap loaded through the mask store (never computed here),
// shaped by their settings (depth range, background inverse, feather blur) into a float raster,
// and both cached in the store under keys that hold every setting that changes the result. Any
// thread; the store's lock is never held while a bitmap loads or a raster is shaped.
#pragma once

#include "develop/mask_records.h"
#include "develop/mask_store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::editor {

using pm::develop::JWMaskBitmap;
using pm::develop::JWMaskBitmapRef;
using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;
using pm::develop::JWMaskRasterMap;
using pm::develop::JWMaskRasterMapRef;

// Shaping logs its time through the store's log function for rasters whose longer side passes this.
inline constexpr int32_t kMaskShapeLogSide = 1024;

// The component's stored bitmap: the store's cache, else the provider asked to load it (never to
// compute). Null for an empty id, an id that failed lately, no provider, or no one-channel mask;
// the id is then remembered as failed.
JWMaskBitmapRef fetchMaskBitmap(const JWMaskComponent& component);

// The raster key: the bitmap id and "|kind|feather|near|far|WxH" (near and far 0 unless depth),
// its numbers written as in the C locale.
std::string maskRasterKey(const JWMaskComponent& component, const JWMaskBitmap& bitmap);

// The shaped raster of the component over the bitmap (cached); null for a missing bitmap or one
// that is not a one-channel mask.
JWMaskRasterMapRef buildMaskRaster(const JWMaskComponent& component, const JWMaskBitmapRef& bitmap);

// Every raster component of every layer gets buildMaskRaster(its fetchMaskBitmap), or none.
void resolveRasterMasks(std::vector<JWMaskLayer>& layers);

// Three horizontal and vertical box passes of radius r (edges repeated, sums in doubles) in place;
// nothing for r ≤ 0, a side ≤ 0 or fewer than width × height values.
void blurMaskRaster(std::vector<float>& values, int32_t width, int32_t height, int32_t radius);

} // namespace pm::editor
