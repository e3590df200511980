// SPDX-License-Identifier: GPL-3.0-or-later
// Metadata writing for encoded files: orientation, camera, exposure, lens and GPS facts as EXIF,
// and the fields of a metadata library's TIFF structure for a TIFF's own directories.
//
// Pure functions, callable from any thread.
#pragma once

#include "foundation/imageio/image_encoder.h"

#include <cstdint>
#include <string>
#include <string_view>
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

// The fields of a little-endian TIFF structure that holds only metadata (a metadata library's
// TIFF encoding of it): its IFD0's entries, and those of the EXIF and GPS IFDs its pointers
// name, each value copied as it stands and sorted by tag. Entries that point at other IFDs (the
// EXIF, GPS and interoperability pointers, an IFD-typed or sub-IFD entry) are left out, since
// their IFDs do not move with them. False when the bytes are not such a structure.
bool exifFieldsOfTiff(std::string_view tiff, ExifFields& out);

// Adds the fields of over to fields, each replacing a field of its tag, sorted by tag.
void mergeExifFields(ExifFields& fields, const ExifFields& over);

// The EXIF and GPS IFDs of fields laid out (little-endian) to lie at offset of a file, which is
// even; *exifAt and *gpsAt get where each begins, 0 for one that holds no field. Empty when
// neither holds one.
std::string exifIfdsAt(uint32_t offset, const ExifFields& fields, uint32_t* exifAt, uint32_t* gpsAt);

} // namespace pm::wic
