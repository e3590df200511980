// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the TIFF, EXIF and GPS facts of an EXIF block or a TIFF file into the metadata record.
#pragma once

#include "foundation/imageio/exif_ifd.h"
#include "foundation/imageio/image_metadata_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vxlib::imageio {

// Parses an EXIF block (a bare TIFF structure, one after "Exif\0\0", or a HEIF "Exif" item with
// its offset prefix): IFD0, the EXIF and the GPS sub-IFDs. True when a TIFF header was found,
// whatever the directories held. Tags that are absent leave their fields as they were.
bool parseExifBlock(const uint8_t* bytes, size_t size, pm::model::ImageMetadataRecord& record);

// The same over a TIFF structure whose first directory (IFD0 of an EXIF block, or one page of a
// TIFF file) lies at `ifdOffset`.
void parseExifDirectories(const TiffBytes& tiff, uint64_t ifdOffset, pm::model::ImageMetadataRecord& record);

// Reads one EXIF or GPS sub-IFD at `offset` into its block (for containers that store the
// sub-IFDs as separate TIFF structures).
void parseExifSubIfd(const TiffBytes& tiff, uint64_t offset, pm::model::ExifBlock& exif);
void parseGpsSubIfd(const TiffBytes& tiff, uint64_t offset, pm::model::GpsBlock& gps);

// Where a JPEG thumbnail lies inside the bytes given: offset from the first byte passed, length.
struct ByteRange {
  size_t offset = 0;
  size_t length = 0;
};

// The JPEG thumbnail that IFD1 of an EXIF block points to (JPEGInterchangeFormat and its
// length), when it lies wholly inside the block and starts with a JPEG marker.
std::optional<ByteRange> findExifThumbnail(const uint8_t* bytes, size_t size);

} // namespace vxlib::imageio
