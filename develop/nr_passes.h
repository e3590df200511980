// SPDX-License-Identifier: GPL-3.0-or-later
// The multi-pass wavelet noise reduction: the level-blur and level-step effects, the three pass
// effects held for the process, the driver on a GPU device (luma split, then five levels of blur
// and step) and the driver on the CPU in 512-pixel tiles whose arithmetic mirrors the device's
// half-float surfaces, and the region read both use.
//
// Both drivers report failure only by returning null; nothing is logged here.
#pragma once

#include "develop/develop_gpu.h"
#include "develop/helper_effects.h"
#include "develop/nr_tiles.h"
#include "develop/raster.h"

#include <cstdint>
#include <vector>

namespace pm::develop {

// The pass kernels. Blur: children `curImg`; uniforms `uStep`, `uOn` (float3): each channel whose
// `uOn` exceeds 0.5 becomes the separable 5 × 5 B3 blur with taps `uStep` pixels apart, the others
// keep `curImg`; alpha 1. Step: children `curImg`, `nxtImg`, `accImg`, `yccImg`; uniforms `uHasAcc`,
// `uLast`, `uA`, `uB`, `uK`, `uShape`, `uPass` (float3): the level's detail shrunk against
// uK·√(uA·max(next.Y, 0) + uB) and added to the accumulator; at the last level the coarse residual
// is added, the passed channels taken from `yccImg` and the result turned back into RGB.
bool JWNRBlurKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out);
bool JWNRStepKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out);

// Build the level-blur and level-step effects now (no slot). A failed build writes one line to
// standard error, "[VX-MAC-171] NR SkSL (blur): <error>" or "[VX-MAC-171] NR SkSL (step): <error>",
// and gives null.
HelperEffectRef JWNRBlurEffect();
HelperEffectRef JWNRStepEffect();

// The pass effects, each built once for the process: 0 the luma split (JWBuildNRYccEffect), 1 the
// level blur, 2 the level step. Null for another index or when that build failed.
HelperEffectRef JWNREffect(int index);

// The wavelet noise reduction on the device: null (nothing done) without a context or an image, for
// a side below 1 or above the device's texture and render-target limits, when a pass effect is
// missing, or when a surface, draw or read-back fails. The last surface has mipmaps when asked.
// Call where the context may be touched (the GPU queue).
RasterRef JWDenoiseGPU(DevelopGPUDevice* context, const RasterRef& image, const JWNoiseProfile& profile,
                       const JWNRParams& params, bool mipmapLast);

// The same on the CPU in tiles on the parallel loop; the context (may be null) only reads the
// picture back. Null without an image, for a side below 1, when the picture cannot be read or a
// tile fails. The result is RGBA half float with alpha 1.
RasterRef JWDenoiseCPU(const RasterRef& image, DevelopGPUDevice* context, const JWNoiseProfile& profile,
                       const JWNRParams& params);

// The w × h region at (x, y) of the image as RGBA half floats (rows of w pixels; a grey raster
// reads as (v, 0, 0, 1)). False without an image, for an empty region or one not inside the image,
// or without memory. Our rasters are read directly, so the context is not needed.
bool JWReadRegionF16(const RasterRef& image, DevelopGPUDevice* context, int32_t x, int32_t y, int32_t w,
                     int32_t h, std::vector<uint16_t>& out);

} // namespace pm::develop
