// SPDX-License-Identifier: GPL-3.0-or-later
// What a render job makes of an image: RGBA pixels (8-bit sRGB, or half-float extended sRGB) and
// the editor's histogram of seven 256-bin blocks (luma, R, G, B, L*, a*, b*, each normalised to
// 0..1). Pure functions; any thread.
#pragma once

#include "foundation/compat/cg_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pm::editor {

inline constexpr size_t kHistogramBins = 256;
inline constexpr size_t kHistogramValues = 7 * kHistogramBins;

struct RasterPixels {
  std::vector<uint8_t> bytes; // width × height × 4 (8 when extended), rows top first, premultiplied
  int64_t width = 0, height = 0;
};

// The image drawn into RGBA pixels; none for a null or empty image or a context that cannot be made.
std::optional<RasterPixels> rasterize(CGImageRef image, bool extended);

// True when the image's own bytes are already its 8-bit frame, byte for byte what rasterize gives
// (sRGB, packed rows, RGBA premultiplied or with a filler byte that is 255 throughout), so a job
// may hand them on without making a copy.
bool imageBytesAreFrame(CGImageRef image);

// The histogram of every D-th row and column (D = longer side / 512, at least 1); none unless
// width and height exceed 1 and count holds width × height × 4 (× 2 for half floats) bytes.
std::optional<std::array<float, kHistogramValues>> histogramOf(const uint8_t* bytes, size_t count,
                                                               int64_t width, int64_t height, bool half);

} // namespace pm::editor
