// SPDX-License-Identifier: GPL-3.0-or-later
// Small image services of the develop: the shared placeholder image, binding the develop's mask
// child with the image-space grain and source-size uniforms, and the dithered conversion of a
// half-float result to 8-bit RGBA. Re-entrant; the placeholder and the dither table are made once.
#pragma once

#include "develop/develop_effect_inputs.h"
#include "develop/raster.h"

#include <cstddef>
#include <cstdint>

namespace pm::develop {

// The process-wide opaque black 1 × 1 RGBA half image (0, 0, 0, 1), bound where a texture has
// nothing to show. Every call hands out a new reference to the same image.
RasterRef JWPlaceholderImage();

// Binds "maskTex" and the uniforms that keep the grain in image space. `srcLocal` is the local
// matrix of `src` (image pixels to canvas: x' = m[0]·x + m[1]·y + m[2], y' = m[3]·x + m[4]·y +
// m[5]); its inverse M (the identity when it has none) gives "uGrainIX" = M's first row,
// "uGrainIY" = its second, "uSrcPerCanvas" = the mean length of M's two columns (at least 1e-4)
// and "uSrcSize" = the source size (at least 1 × 1). A mask of positive size over a source of
// positive size is bound as "maskTex" (clamp tiling, linear sampling) stretched over exactly the
// rectangle `src` covers: true. Otherwise "maskTex" is the placeholder: false. Each uniform is
// written only where the effect declares it with that size.
bool JWBindDevelopMaskChild(DevelopEffectBuilder& builder, const RasterRef& mask, const float srcLocal[6],
                            int32_t width, int32_t height);

// The same with the canvas-to-image matrix of `src` as the builder holds it (DevelopChild::toImage):
// what the develop's own binding calls.
bool JWBindDevelopMaskChildToImage(DevelopEffectBuilder& builder, const RasterRef& mask,
                                   const float toImage[6], int32_t width, int32_t height);

// Dithers `count` RGBA half pixels to RGBA bytes. Pixel i sits at (i mod width, i div width);
// each of R, G, B, clamped to 0..1 (NaN as 0), becomes floor(t + 255 v) with t the blue-noise
// threshold of that position shifted by 0.618034 per channel; alpha is 255. A width below 1
// rounds 255 v to the nearest byte instead. Nothing happens without pixels or buffers.
void JWDitherF16ToRGBA8(const uint16_t* halves, size_t count, uint8_t* out, int32_t width);

} // namespace pm::develop
