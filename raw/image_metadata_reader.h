// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF/EXIF metadata reader of picture files (TIFF, DNG, TIFF-based RAW, JPEG, RAF), EXIF
// date-time texts and the RAW and raster extension sets.
//
// The reader never loads a whole file: it reads the first bytes, then only the directories and
// values it needs, each through a bounded read. It never writes, logs or throws; whatever it
// cannot read is left unset. All functions may be called from any thread.
#pragma once

#include "foundation/imageio/image_metadata_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pm::model {

// Limits that bound the work on any file, hostile or not.
inline constexpr uint32_t kMetadataMaxDirectoryEntries = 4096; // more is not a real directory
inline constexpr uint32_t kMetadataMaxTextBytes = 4096;        // longer texts are cut
inline constexpr uint32_t kMetadataMaxSubIfds = 16;            // DNGs carry a handful
inline constexpr uint32_t kMetadataMaxChainedIfds = 8;         // also ends a self-looping chain
inline constexpr uint32_t kMetadataMaxJpegSegments = 256;      // metadata sits before the scan

// The record of a picture file (reader name "VXTIFFExifReader"), or nothing when the file cannot
// be opened or is none of TIFF, JPEG or RAF. Opens the file through pm::InputFile.
std::optional<ImageMetadataRecord> readImageMetadata(const std::string& path);

// The same over a whole file held in memory (the fuzz target and tests use it).
std::optional<ImageMetadataRecord> readImageMetadataFromBytes(const uint8_t* data, size_t size);

// "YYYY:MM:DD HH:MM:SS" (white space around it allowed) read as local time, in seconds since
// 1970-01-01 UTC; nothing for any other form or a date that does not exist.
std::optional<double> parseExifDateTime(std::string_view text);

enum class ImageFileKind { Raw = 0, RasterImage = 1 };

// The kind of a file by its extension without the dot (ASCII case ignored); nothing for others.
std::optional<ImageFileKind> fileKindForExtension(std::string_view extension);

// A fresh set of the 32 RAW extensions (lower case, without the dot).
std::set<std::string> allRawExtensions();

} // namespace pm::model
