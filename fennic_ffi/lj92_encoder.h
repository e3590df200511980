// SPDX-License-Identifier: GPL-3.0-or-later
// Lossless JPEG encoder (ITU T.81 lossless process, predictor 1) for DNG raw tiles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fennic {

// Frame limits of the lossless process.
constexpr uint32_t kLj92MinPrecision = 2;
constexpr uint32_t kLj92MaxPrecision = 16;
// An interleaved scan holds at most four components.
constexpr uint32_t kLj92MaxComponents = 4;

// Encodes `height` rows of `width` pixels with `components` interleaved samples each
// (row stride width * components) as one complete JPEG stream (SOI ... EOI) appended to `out`.
// Every sample must be below 2^precision. The Huffman table is fitted to the data. On
// failure returns false with a reason in `error` and leaves `out` as it was.
bool lj92Encode(const uint16_t* samples, uint32_t width, uint32_t height, uint32_t components,
                uint32_t precision, std::vector<uint8_t>& out, std::string* error);

} // namespace fennic
