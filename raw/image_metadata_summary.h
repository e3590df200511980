// SPDX-License-Identifier: GPL-3.0-or-later
// A picture file's pixel size and orientation as the codec reader and the TIFF/EXIF reader agree.
#pragma once

#include "foundation/imageio/image_metadata_record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pm::model {

struct ImageMetadataSummary {
  int32_t pixelWidth = 0;  // 0 when no size is known
  int32_t pixelHeight = 0; // 0 when no size is known
  int32_t orientation = 1; // EXIF orientation 1..8
};

// Asks both readers, merges their records and reduces the result; nothing when neither read
// anything useful. Opens the file twice; any thread.
std::optional<ImageMetadataSummary> summarizeImageMetadata(const std::string& path);

// The size (the record's, else the EXIF pixel dimensions) and orientation of a record; nothing
// when it has no usable size and neither EXIF nor TIFF facts.
std::optional<ImageMetadataSummary> summaryFromRecord(const ImageMetadataRecord& record);

} // namespace pm::model
