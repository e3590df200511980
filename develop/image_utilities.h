// SPDX-License-Identifier: GPL-3.0-or-later
// Small raster operations the develop core and the renderer share: fitting a picture to a side,
// cropping by a normalised rectangle, half-float rasters from float buffers (pictures, 3D-table
// atlases, curve strips), conversions between half and float rows, and the FNV-1a hash of cache
// keys. Pure over their inputs; callable from any thread.
#pragma once

#include "develop/raster.h"
#include "foundation/picture_edge.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pm::develop {

// Largest side of a raster made from floats (the sampling limit of the textures it feeds).
inline constexpr int32_t kMaxRasterSide = 16384;

// The image itself (a new reference) when its longer side is at most `side`, else an RGBA half
// copy scaled by side / longer side (each new side lroundf'd, at least 1) with area averaging,
// which stays smooth however far it shrinks. Null gives null.
RasterRef JWImageFittingSide(const RasterRef& image, int32_t side);

// JWImageFittingSide of each side, in order, the source's rows read once for all of them.
std::vector<RasterRef> JWImageFittingSides(const RasterRef& image, const std::vector<int32_t>& sides);

class DevelopGPUDevice;

// The part of the picture inside the normalised rectangle, as a raster of the same format, at
// most `most` pixels each way when given (the right and bottom edges give way). The image itself
// when the rectangle covers it (within 0.0005), is empty or inverted, or maps onto the whole
// picture in pixels. Rasters serve the CPU and a device alike, so the subset is made in memory
// either way; when it cannot be made the answer is null for a caller on a GPU context (which must
// not go on with the whole picture) and the image itself otherwise.
RasterRef JWImageCroppedNormalized(const RasterRef& image, float left, float top, float right, float bottom,
                                   DevelopGPUDevice* context = nullptr, pm::PictureSize most = {});

// The pixels JWImageCroppedNormalized keeps of a width × height picture: x0, y0, x1, y1 (the end
// exclusive); the whole picture where it keeps the image itself.
std::array<int32_t, 4> JWCroppedPixels(int32_t width, int32_t height, float left, float top, float right,
                                       float bottom, pm::PictureSize most = {});

// The side to fit a width × height picture to (JWImageFittingSide) so that the part the normalised
// rectangle keeps of it (JWCroppedPixels) is at least `wanted` both ways: the smallest such side,
// found exactly (pm::sideCoveringCrop). The picture's own long side when even its whole-size crop
// is smaller, so that no crop is ever made larger than it is at full size.
int32_t JWSideForCroppedSize(int32_t width, int32_t height, float left, float top, float right, float bottom,
                             pm::PictureSize wanted);

// RGBA floats (exactly width × height × 4, each side 1..16384) to an RGBA half raster, alpha as
// given, signs kept; null otherwise.
RasterRef JWImageFromRGBAF32(const std::vector<float>& floats, int32_t width, int32_t height);

// The atlas of an N × N × N table of RGB triples (N ≥ 2, exactly 3·N³ floats): N² wide, N high,
// pixel (x, y) holding triple y·N² + x with alpha 1; null otherwise.
RasterRef JWCubeAtlasImage(const std::vector<float>& triples, int32_t n);

// The atlas of an N × N × N table in .cube order (triple r + g·N + b·N², red fastest; exactly
// 3·N³ floats, N ≥ 1): N² wide, N high, node (r, g, b) at x = b·N + r, y = g, each value through
// floatToHalf (negatives and NaN 0, above 65504 65504), alpha 1. Null otherwise or when the
// pixels cannot be allocated. The one atlas maker of loaded and rebased LUTs.
RasterRef JWLUTStripImage(const std::vector<float>& triples, int32_t n);

// The largest file JWReadWholeFile reads: 64 MiB, more than a 256-node .cube in text.
inline constexpr uint64_t kMaxWholeFileBytes = 67108864;

// Reads a file named from outside whole into bytes (cleared first) through the input-file helper:
// false for an empty path, a file that does not open, anything but a regular file (refused at
// once, so a FIFO never blocks), an empty file or one above 64 MiB, and any short read, with
// bytes then empty.
bool JWReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// A 1024 × 1 strip whose pixel i is (plane0[i], plane1[i], plane2[i], plane3[i]) from 4096 floats
// (four planes of 1024 one after the other); null for any other count.
RasterRef JWStripImageFromPlanes(const std::vector<float>& planes);

// An opaque RGBA half raster (alpha forced to 1) from at least width × height × 4 floats; null
// when a side is not positive (or above 16384) or the vector is too short.
RasterRef JWImageFromFloatRGBA(const std::vector<float>& floats, int32_t width, int32_t height);

// Each value to binary16: non-positive and NaN to 0 / signs kept.
void JWHalfFromFloats(const float* floats, uint16_t* halves, size_t count);
void JWSignedHalfFromFloats(const float* floats, uint16_t* halves, size_t count);

// `rows` rows of `width` RGBA pixels between a top-down half buffer and a bottom-up float buffer
// (the float buffer's first row is the picture's last). The second forces every alpha to 1.
void JWRowsF16ToF32BottomUp(const uint16_t* halves, int32_t width, int32_t rows, float* floats);
void JWRowsF32BottomUpToF16(const float* floats, int32_t width, int32_t rows, uint16_t* halves);

// Top-down counterparts between width × height RGBA halves and RGBA floats, rows packed in both
// (the OpenFX hand-over). Values convert exactly one way each: halves read exactly, floats written
// through floatToHalfSigned (signs kept, saturating at 65504); the second forces every alpha to 1.
void JWF16ToFloatRGBA(const uint16_t* halves, int32_t width, int32_t height, float* floats);
void JWFloatRGBAToF16(const float* floats, int32_t width, int32_t height, uint16_t* halves);

// 64-bit FNV-1a of the bytes starting from `seed`.
uint64_t JWHashFNV1a64(const void* bytes, size_t length, uint64_t seed);

} // namespace pm::develop
