// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one fuzz input goes through, shared by the libFuzzer target and the fixed-seed
// mutation test: the TIFF/EXIF metadata reader must read any bytes within its limits, and what it
// returns must keep the record's promises.
#pragma once

#include "raw/image_metadata_reader.h"

#include <cstdlib>
#include <string_view>

namespace pm::raw::fuzz {

inline void requireMetadata(bool condition) {
  if (!condition) std::abort();
}

inline void checkTiffExif(std::string_view data) {
  const auto record =
      pm::model::readImageMetadataFromBytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  if (!record) return;
  requireMetadata(record->readerName == "VXTIFFExifReader");
  requireMetadata(record->imageCount == 1);
  requireMetadata(record->orientation >= 1 && record->orientation <= 8);
  requireMetadata(record->pixelWidth >= 0 && record->pixelHeight >= 0);
  for (const std::string* s : {&record->tiff.make, &record->tiff.model, &record->exif.lensModel,
                               &record->exif.dateTimeOriginal, &record->gps.latitudeRef})
    requireMetadata(s->size() <= pm::model::kMetadataMaxTextBytes && s->find('\0') == std::string::npos);
  requireMetadata(record->exif.lensSpecification.size() <= 4);
  requireMetadata(record->typeIdentifier == "public.jpeg" || record->typeIdentifier == "public.tiff" ||
                  record->typeIdentifier == "com.adobe.raw-image" ||
                  record->typeIdentifier == "public.divaza-duz-image");
  if (record->typeIdentifier == "public.divaza-duz-image")
    requireMetadata(record->pixelWidth == 0 && record->pixelHeight == 0);
  if (record->exif.dateTimeOriginal.size() < 64)
    (void)pm::model::parseExifDateTime(record->exif.dateTimeOriginal);
}

} // namespace pm::raw::fuzz
