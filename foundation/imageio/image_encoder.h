// SPDX-License-Identifier: GPL-3.0-or-later
// Image encoding: RGBA pixels in memory into the bytes of a JPEG, PNG, TIFF or HEIC file.
//
// Every function is callable from any thread, concurrently; nothing is shared between calls.
// The whole file is built in memory first and replaced atomically on disk, so a failed encode
// or write never leaves a partial file or destroys the file it was to replace.
#pragma once

#include "foundation/imageio/pixel_conversion.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pm::model {
struct ImageMetadataRecord;
}

namespace vxlib::imageio {

enum class EncodeFormat : int32_t { jpeg = 0, png = 1, tiff = 2, heic = 3 };

// A plain record; a new one holds the defaults.
struct EncodeOptions {
  EncodeFormat format = EncodeFormat::jpeg;
  double quality = 0.85;       // 0 to 1 for JPEG and HEIC, clamped
  int32_t orientation = 1;     // EXIF orientation written into the file's metadata
  int32_t tiffCompression = 0; // 0 none, 1 LZW, 2 Deflate
  std::string iccProfile;      // embedded as the colour profile when not empty
  int32_t heifColorKind = 1;   // colour-space code of the pixels, read by the HEIC encoder only
  int32_t bitDepth = 8;        // HEIC accepts only 8; the other formats follow the pixels
  const pm::model::ImageMetadataRecord* metadata = nullptr; // EXIF, TIFF and GPS facts to write
  double dpi = 0;                                           // both axes; 0 or less means 72
  std::string xmp;                                          // XMP packet, embedded by the HEIC encoder only
};

// Encodes the view; bytes is emptied first and receives the whole file. False with *error set.
bool encode(const PixelView& view, const EncodeOptions& options, std::string& bytes,
            std::string* error = nullptr);

// encode, then writeFileBytes.
bool encodeToFile(const std::string& path, const PixelView& view, const EncodeOptions& options,
                  std::string* error = nullptr);

// Replaces the file at path with bytes through the atomic-write helper: a failed or short
// write leaves the old file and no temporary behind.
bool writeFileBytes(const std::string& path, std::string_view bytes, std::string* error = nullptr);

} // namespace vxlib::imageio
