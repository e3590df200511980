// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the EXIF/TIFF reader, the image header readers, the ICC description reader and the
// metadata structure a TIFF writer takes its fields from: a rejected input is fine; a crash, a sanitizer
// report or a result pointing outside the input is a fault.
#include "foundation/imageio/exif_ifd.h"
#include "foundation/imageio/exif_reader.h"
#include "foundation/imageio/icc_profile.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/metadata_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::model::ImageMetadataRecord record;
  vxlib::imageio::parseExifBlock(data, size, record);
  if (record.orientation < 1 || record.orientation > 8) std::abort();
  if (auto thumb = vxlib::imageio::findExifThumbnail(data, size))
    if (thumb->offset > size || thumb->length > size - thumb->offset) std::abort();

  for (int32_t frame : {0, 1}) {
    pm::model::ImageMetadataRecord props;
    std::string error;
    if (vxlib::imageio::readPropertiesFromData(data, size, props, &error, frame)) {
      if (props.pixelWidth <= 0 || props.pixelHeight <= 0) std::abort();
      if (props.orientation < 1 || props.orientation > 8) std::abort();
    } else if (error.empty()) {
      std::abort();
    }
  }
  for (const char* path : {"x.raf", "x.nef", "x.cr3"}) {
    pm::model::ImageMetadataRecord raw;
    std::string error;
    if (vxlib::imageio::readPropertiesOfBytes(path, data, size, raw, &error, 0) && raw.pixelWidth <= 0)
      std::abort();
  }
  if (auto thumb = vxlib::imageio::embeddedThumbnail(data, size)) {
    const auto* begin = reinterpret_cast<const char*>(data);
    if (thumb->data() < begin || thumb->data() + thumb->size() > begin + size) std::abort();
  }
  vxlib::imageio::iccProfileDescription(std::string_view(reinterpret_cast<const char*>(data), size));
  pm::wic::ExifFields fields;
  if (pm::wic::exifFieldsOfTiff(std::string_view(reinterpret_cast<const char*>(data), size), fields)) {
    // Every value is its count's bytes, copied from the input.
    for (const auto* ifd : {&fields.ifd0, &fields.exif, &fields.gps})
      for (const pm::wic::ExifField& f : *ifd)
        if (f.value.size() != uint64_t(f.count) * vxlib::imageio::ifdTypeSize(uint16_t(f.type)) ||
            f.value.size() > size)
          std::abort();
    uint32_t exifAt = 0, gpsAt = 0;
    pm::wic::exifIfdsAt(8, fields, &exifAt, &gpsAt);
  }
  return 0;
}
