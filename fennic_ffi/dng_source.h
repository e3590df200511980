// SPDX-License-Identifier: GPL-3.0-or-later
// What the DNG writers read from the source RAW file: EXIF facts, DNG tag sets, XMP, and
// the full-size picture its embedded preview holds.
#pragma once

#include "fennic_ffi/dng_file.h"
#include "fennic_ffi/dng_tiff_reader.h"
#include "fennic_ffi/mapped_file.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fennic {

struct DngSource {
  MappedFile file;
  bool is_dng = false;
  std::optional<DngMetadata> metadata;     // absent when it cannot be read
  std::optional<DngDirectory> root_tags;   // DNG sources: the profile tags of IFD0
  std::optional<DngDirectory> raw_tags;    // DNG sources: the DNG tags of the raw directory
  std::optional<DngDirectory> root_dir;    // DNG sources: IFD0 as stored
  std::optional<DngDirectory> raw_dir;     // DNG sources: the raw directory as stored
  std::optional<std::vector<uint8_t>> xmp; // the source's XMP packet
};

// Maps the file, has the RAW decoder recognise it and reads what the writers copy. Null when
// the file cannot be mapped or no decoder accepts it. Never throws.
std::unique_ptr<DngSource> openDngSource(const std::string& path);

// The source's full-size picture (its largest embedded JPEG preview, decoded); nothing when
// it has none or it cannot be decoded.
std::optional<DngRgbImage> sourceFullImage(const DngSource& source);

// Decodes a JPEG to 8-bit RGB; nothing on any decoder error.
std::optional<DngRgbImage> decodeJpegRgb(const uint8_t* data, size_t size);

} // namespace fennic
