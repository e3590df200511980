// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a source file's TIFF directories (image directories, EXIF, GPS) into DNG entries.
#pragma once

#include "fennic_ffi/dng_directory.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fennic {

// Most directories read from one file: bounds the work on hostile or looping chains.
constexpr size_t kTiffMaxDirectories = 64;
// Most entries read from one directory (a TIFF directory holds at most 65535; real ones < 500).
constexpr size_t kTiffMaxEntries = 4096;

struct TiffDirectories {
  // Image directories: IFD0 first, then the ones reached through SubIFDs and next links,
  // each at most once.
  std::vector<DngDirectory> images;
  std::optional<DngDirectory> exif;
  std::optional<DngDirectory> gps;
};

// Walks a TIFF-structured file (either byte order). Entries come back little-endian; an
// entry whose value lies outside the file is skipped. Nothing for bytes that are not TIFF.
std::optional<TiffDirectories> readTiffDirectories(const uint8_t* data, size_t size);

// The directory holding the raw image of a DNG: NewSubFileType 0 with a colour-filter or
// linear-raw photometric interpretation; null when there is none.
const DngDirectory* findRawDirectory(const TiffDirectories& dirs);

} // namespace fennic
