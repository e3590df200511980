// SPDX-License-Identifier: GPL-3.0-or-later
// Metadata writing for encoded files: orientation, camera, exposure, lens and GPS facts as EXIF.
//
// Pure functions, callable from any thread.
#pragma once

#include "foundation/imageio/image_encoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::wic {

// TIFF field types used by the writer.
enum class ExifType : uint16_t {
  byte = 1,
  ascii = 2,
  shortType = 3,
  longType = 4,
  rational = 5,
  srational = 10
};

// One field of an IFD with its value bytes in little-endian order.
struct ExifField {
  uint16_t tag = 0;
  ExifType type = ExifType::byte;
  uint32_t count = 0;
  std::string value;
};

// The fields the writer puts into IFD0, the EXIF IFD and the GPS IFD for these options (the
// orientation always; the record's facts when options.metadata is set). Sorted by tag.
struct ExifFields {
  std::vector<ExifField> ifd0;
  std::vector<ExifField> exif;
  std::vector<ExifField> gps;
};
ExifFields exifFieldsFor(const vxlib::imageio::EncodeOptions& options);

// A little-endian TIFF structure ("II*\0", IFD0 with pointers to the EXIF and GPS IFDs when they
// hold fields) as a JPEG APP1 "Exif\0\0" block or a HEIF Exif item carries it.
std::string buildExifTiff(const ExifFields& fields);

// Appends the EXIF and GPS IFDs of fields to a little-endian classic TIFF file whose IFD0 already
// holds the ExifIFD and GPSInfo pointer entries (written as 0 by the TIFF library), and points
// those entries at them. False when the file is not such a TIFF or would pass 4 GiB.
bool appendExifToTiff(std::string& file, const ExifFields& fields);

} // namespace pm::wic
