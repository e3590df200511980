// SPDX-License-Identifier: GPL-3.0-or-later
// The masks that limit where a develop applies, as the renderer sees them: whether a develop has
// any, and their blend on the linear buffer of an HDR develop (the display-encoded blend is
// JWBlendMaskedSource). Pure over their inputs; callable from any thread.
#pragma once

#include "develop/adjust_values.h"
#include "develop/raster.h"

#include <cstdint>

namespace pm::develop {

// The develop limits itself to its masks (maskLimitsNode), the mask section is not bypassed, and
// the mask list holds an active layer or the spot list is not empty.
bool JWHasNodeMasks(const JWAdjustValues& values);

// Blends the source back into width × height linear RGBA halves where the masks leave it
// unselected: the mix in linear light, no sRGB decode or encode and no clamp to 0..1, so values
// above 1 survive. True when blended or when there is nothing to blend; false without an output,
// for a source of another size or a failed read.
bool JWApplyNodeMasksBanded(const RasterRef& source, const JWAdjustValues& values, uint16_t* pixels,
                            int32_t width, int32_t height);

} // namespace pm::develop
