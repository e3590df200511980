// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a JPEG, PNG or TIFF file was cut short: its structure ends before its picture data does
// (a copy or a download that stopped part way). The decoders still show the rows they read; this
// says that the rest is missing. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxlib::imageio {

// True when the file is a JPEG whose last scan has no end marker, a PNG that ends before its IEND
// chunk, or a TIFF whose first image's strips or tiles reach past the end of the file. False for
// a whole file, a file of another kind, or one that cannot be read.
bool isCutShort(const std::string& path);
// The same over the file's bytes.
bool isCutShort(const uint8_t* bytes, size_t size);

} // namespace vxlib::imageio
