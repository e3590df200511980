// SPDX-License-Identifier: GPL-3.0-or-later
// HEIC encoding through libheif (loaded at run time); callable from any thread.
#pragma once

#include "foundation/imageio/image_encoder.h"

#include <string>

namespace pm::heif {

// Encodes an 8-bit HEIC with libheif's HEVC encoder; false with error set when libheif or its
// encoder is missing or the encode fails. Reads quality, heifColorKind, iccProfile, dpi and xmp.
bool encode(const vxlib::imageio::PixelView& view, const vxlib::imageio::EncodeOptions& options,
            std::string& bytes, std::string& error);

// The 66-byte big-endian TIFF structure with XResolution and YResolution (dpi × 100 over 100,
// clamped to 1..6553500) and ResolutionUnit inches, written as the HEIC file's Exif item.
std::string exifResolutionBlock(double dpi);

} // namespace pm::heif
