// SPDX-License-Identifier: GPL-3.0-or-later
// What every AI mask kind shares once its model has answered: a float map made into an 8-bit
// mask at the frame's size, the content id a mask is stored under, and the refinement that snaps
// a coarse mask to the frame's edges with a guided filter in tiles of 2048 pixels on up to three
// threads.
//
// The raster is the develop side's JWMaskBitmap: one channel for a mask (v / 255 is the
// proportion inside), four (R, G, B, A; alpha never read) for a frame. Everything here builds
// new bitmaps and keeps no state between calls; any thread may call it.
#pragma once

#include "develop/mask_records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pm::ai {

using JWMaskBitmap = pm::develop::JWMaskBitmap;

// A rectangle in frame pixels, half-open: x0 <= x < x1, y0 <= y < y1.
struct VXAITileRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
};

// The side of a refinement tile's core.
inline constexpr int32_t kRefineTileSide = 2048;
// Tile memory accounted per halo pixel: four planes, four means, then a and b (40 bytes of floats).
inline constexpr uint64_t kRefineBytesPerPixel = 40;
// The threads one refinement adds to the calling one.
inline constexpr int kRefineMaxExtraThreads = 2;

// Resamples values (row-major, at least sourceWidth × sourceHeight floats) bilinearly with
// half-pixel centres to width × height bytes: clamped to [0, 1] (NaN is 0), × 255, rounded half
// away from zero. Null for a size of 0 or less or too few values.
std::shared_ptr<JWMaskBitmap> VXAIMaskFromFloats(const std::vector<float>& values, int32_t sourceWidth,
                                                 int32_t sourceHeight, int32_t width, int32_t height);

// The first 32 hex digits of SHA-256 over kind + "|" + modelTag + "|" + "WxH" + "|" + the pixel
// bytes; empty when hashing fails.
std::string VXAIMaskBitmapId(const std::string& kind, const std::string& modelTag,
                             const JWMaskBitmap& bitmap);

// 1 to 128 characters, each an ASCII letter, digit, "-" or "_" (ids are used as file names).
bool VXAIIsValidBitmapId(const std::string& id);

// The refinement's radius for a W × H mask: max(W, H) / 256 rounded half away from zero, at least 1.
int32_t VXAIRefineRadius(int32_t width, int32_t height);

// out = width × height box means of plane over windows of radius r clipped at the edges (a
// summed-area table of doubles, so constant cost per pixel whatever r).
void VXAIBoxMean(const std::vector<float>& plane, int32_t width, int32_t height, int32_t r,
                 std::vector<float>& out);

// Guided-filters the halo rectangle of mask (guide: the frame's luminance) at radius r and writes
// the core rectangle (inside the halo) of outPixels, which has the mask's width as row length.
void VXAIGuidedFilterTile(const JWMaskBitmap& mask, const JWMaskBitmap& frame, int32_t r,
                          const VXAITileRect& halo, const VXAITileRect& core, uint8_t* outPixels);

// Snaps mask (one channel) to the edges of frame (four channels, same size). Null for anything
// else, with the outputs left alone. elapsedMs receives the call's steady-clock time, peakBytes
// the most tile memory in use at once. Null as well when memory runs out. Never throws: a worker
// thread that cannot start leaves its tiles to the threads that did.
std::shared_ptr<JWMaskBitmap> VXAIMaskRefine(const JWMaskBitmap& mask, const JWMaskBitmap& frame,
                                             double* elapsedMs = nullptr, uint64_t* peakBytes = nullptr);

// Tests: called before each worker thread is started (attempt 0, 1); false makes that start fail
// as a refused thread would. Null removes it. Process-wide.
using RefineThreadStartHook = bool (*)(int attempt);
void setRefineThreadStartHookForTesting(RefineThreadStartHook hook);

} // namespace pm::ai
