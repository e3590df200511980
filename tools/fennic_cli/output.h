// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli's output helpers: JSON text pieces and float image files (PFM or TIFF).
#pragma once

#include <cstddef>
#include <string>

namespace fennic_cli {

// A JSON string literal for arbitrary bytes (invalid UTF-8 bytes become \u00XX escapes).
std::string jsonString(const std::string& text);
// A JSON number; non-finite values become null.
std::string jsonNumber(double value);

// Writes width x height pixels of `channels` floats (1 or 3), rows top to bottom, as PFM or as a
// 32-bit float TIFF, chosen by the file name's extension (.pfm, .tif, .tiff).
bool writeFloatImage(const std::string& path, const float* pixels, size_t width, size_t height, int channels);

bool writeBytes(const std::string& path, const unsigned char* bytes, size_t n);

} // namespace fennic_cli
