// SPDX-License-Identifier: GPL-3.0-or-later
// The image data of a PNG (its filtered rows in one zlib stream) made in bands of rows on the
// global dispatch queue: each band filters its rows and deflates them as a raw stream primed with
// the 32 KiB before it, flushed to a byte boundary; the streams are joined behind one zlib header
// and closed by the Adler-32 of the whole, combined from the bands' own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vxlib::imageio::detail {

// The bytes of row y as the PNG stores them before filtering (rowBytes bytes).
using PngRowLayOut = std::function<void(int32_t y, uint8_t* out)>;

// The zlib stream of `height` rows of rowBytes bytes (pixelBytes a pixel, for the filters),
// each row filtered with the filter whose output has the smallest sum of magnitudes. Deflate
// level 6. False when zlib fails (out is then unspecified). With maxBytes above 0, bands not yet
// begun are left out once those made hold more than maxBytes, and the result is false with
// overLimit set: the stream (and so the file) would be larger than that.
bool pngImageData(int32_t height, size_t rowBytes, size_t pixelBytes, const PngRowLayOut& layOut,
                  std::string& out, uint64_t maxBytes = 0, bool* overLimit = nullptr);

// How many rows a band holds for rows of rowBytes bytes (at least 1).
int32_t pngBandRows(size_t rowBytes);

} // namespace vxlib::imageio::detail
