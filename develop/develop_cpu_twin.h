// SPDX-License-Identifier: GPL-3.0-or-later
// The develop as a whole picture on the CPU: the kernel bound to one image (its "shader"), drawn
// over 64-row bands on oneTBB into RGBA half floats (sign kept, opaque), with the per-thread
// timings of the last develop. The GPU entry (develop_gpu.h) draws the same shader on a device.
#pragma once

#include "develop/adjust_values.h"
#include "develop/develop_effect_inputs.h"
#include "develop/raster.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pm::develop {

class DevelopLumaLevels;

// A built develop: the kernel's uniforms and children for one image. Immutable once made, so a
// device queue and the caller may share it.
using DevelopShader = std::shared_ptr<const DevelopInputs>;

// Milliseconds of the calling thread's last develop.
struct JWDevelopTimings {
  double prepareMs = 0;   // settings preparation, proxy measurements included
  double shaderMs = 0;    // building the shader
  double queueWaitMs = 0; // waiting for the GPU queue (0 on the CPU)
  double renderMs = 0;    // drawing and reading back
  double proxyMs = 0;     // the proxy measurements alone
};

// The calling thread's record (the preparation writes proxyMs into it).
JWDevelopTimings& JWDevelopThreadTimings();
// A copy of the calling thread's record.
JWDevelopTimings JWDevelopLastTimings();

// The two binders of the develop's uniforms. Unset, the uniforms are bound from the settings by
// JWBindDevelopUniforms (develop_uniforms.h), the scale being the display headroom, and the mask
// child by JWBindDevelopMaskChildToImage over `src`'s matrix.
struct DevelopBinders {
  // Every uniform and child except the image-space ones, from the settings, at that scale.
  std::function<void(DevelopEffectBuilder& builder, const JWAdjustValues& settings, float scale)> setUniforms;
  // `maskTex` (the highlight base or nothing) and the image-space uniforms; true when a real base
  // was bound.
  std::function<bool(DevelopEffectBuilder& builder, const RasterRef& base, int32_t width, int32_t height)>
      setMaskChild;
};
// Replaces the binders; an empty member restores its stand-in. Any thread.
void JWInstallDevelopBinders(DevelopBinders binders);
void JWSetDevelopUniforms(DevelopEffectBuilder& builder, const JWAdjustValues& settings, float scale);
bool JWSetDevelopMaskChild(DevelopEffectBuilder& builder, const RasterRef& base, int32_t width,
                           int32_t height);

// Whether the settings ask for the HDR-ceiling kernel: HDR on and a ceiling above 3.99 (NaN: no).
bool JWDevelopUsesCeilingVariant(const JWAdjustValues& settings);

// The develop bound to this image: `src` (decal; linear sampling while sharpening or noise
// reduction is active and the detail section is not bypassed, else nearest) through the spots and
// noise-reduction steps, the highlight base as `maskTex` when asked for, then the binders. Null
// without an image.
DevelopShader JWDevelopShaderFor(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase);

// Draws the rectangle (0, 0, width, height) with the shader into RGBA half floats (source mode:
// every pixel written, sign kept, alpha as the kernel gives it), 64-row bands in parallel.
// rowBytes ≥ width × 8.
void JWDrawDevelopShaderF16(const DevelopInputs& shader, int32_t width, int32_t height, uint16_t* pixels,
                            size_t rowBytes);

// The same drawing handed over row by row: each row of `width` RGBA half floats (sign kept, as
// JWDrawDevelopShaderF16 stores it) goes to `sink` once, on the thread that drew it, rows of
// different bands at once. For callers that turn the rows into something else at once, so that the
// whole half-float picture is never held.
void JWDrawDevelopShaderRows(const DevelopInputs& shader, int32_t width, int32_t height,
                             const std::function<void(int32_t y, const uint16_t* row)>& sink);
// The same for the rows [firstRow, endRow) of that drawing only, in the same bands: firstRow a
// multiple of 64, endRow too or the height. Nothing is drawn for a range that is not. `levels`:
// the wide rings' reduced levels made once for rows covering the range (developLumaLevels over
// the whole picture, say), so that a caller drawing many ranges does not make each range's own;
// null: the range's own are made here. The rows are the same either way.
void JWDrawDevelopShaderRowRange(const DevelopInputs& shader, int32_t width, int32_t height, int32_t firstRow,
                                 int32_t endRow,
                                 const std::function<void(int32_t y, const uint16_t* row)>& sink,
                                 const DevelopLumaLevels* levels = nullptr);

// The develop into `pixels` (height × width × 4 half floats, rows top to bottom). False clears the
// vector and both sizes: no image, an F16 row of 2^31 bytes or more, no memory or no shader.
bool JWDevelopToF16Raster(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                          std::vector<uint16_t>& pixels, int32_t* width, int32_t* height,
                          double* shaderMs = nullptr);
// The same after preparing the settings, recording the calling thread's timings.
bool JWDevelopToF16CPU(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                       std::vector<uint16_t>& pixels, int32_t* width, int32_t* height);
// JWDevelopToF16CPU into fresh pixel memory (allocatePixelMemory) that is never cleared first: each
// row is written once, by the band that develops it. False leaves `pixels` empty and both sizes 0.
bool JWDevelopToF16CPUMemory(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                             HalfPixelMemory& pixels, int32_t* width, int32_t* height);
// The same with the source handed over: the develop lets go of it once its inputs are bound, so a
// source nothing else holds ends before the draw and its noise-reduced copy does not live beside it
// and the output (a 24 MP picture: 183 MiB less at the peak). The output is asked for after that,
// in small pages when the source was held in small pages, so that it takes the pages just freed.
bool JWDevelopToF16CPUMemory(RasterRef&& image, const JWAdjustValues& settings, bool highlightBase,
                             HalfPixelMemory& pixels, int32_t* width, int32_t* height);
// JWDevelopToF16CPU handed over row by row as JWDrawDevelopShaderRows hands them (each row once, on
// the thread that drew it, rows of different bands at once), for a caller that turns the rows into
// its own output at once: `begin` is told the size first and stops the develop by answering false.
// False leaves both sizes 0.
bool JWDevelopToF16CPURows(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                           const std::function<bool(int32_t width, int32_t height)>& begin,
                           const std::function<void(int32_t y, const uint16_t* row)>& row, int32_t* width,
                           int32_t* height);
// The same with the source handed over, let go of once the develop's inputs are bound (as
// JWDevelopToF16CPUMemory's).
bool JWDevelopToF16CPURows(RasterRef&& image, const JWAdjustValues& settings, bool highlightBase,
                           const std::function<bool(int32_t width, int32_t height)>& begin,
                           const std::function<void(int32_t y, const uint16_t* row)>& row, int32_t* width,
                           int32_t* height);
// JWDevelopToF16CPU as a half raster (the shape of the preparation's develop slot); null on failure.
RasterRef JWDevelopToF16CPURaster(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase);

} // namespace pm::develop
