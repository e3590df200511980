// SPDX-License-Identifier: GPL-3.0-or-later
// 8-bit greyscale PNG in memory through libpng: the writer of one-channel rasters (masks) and a
// reader that gives any PNG back as 8-bit grey (colour by its Rec. 709 luminance of the stored
// values, alpha dropped). Both are callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxlib::imageio {

// Encodes width × height grey bytes (rows of width bytes, top first) as a PNG with nothing but the
// image; false on a size of 0 or less, too few pixels, or a failure of libpng.
bool encodeGreyPng(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, std::string& bytes);

// Decodes the first image of a PNG as 8-bit grey; false for anything libpng refuses, a file that
// is not a PNG, or a side above maxSide (refused before any pixel memory is asked for).
bool decodeGreyPng(const void* data, size_t size, uint32_t maxSide, int32_t& width, int32_t& height,
                   std::vector<uint8_t>& pixels);

} // namespace vxlib::imageio
