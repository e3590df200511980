// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF/EXIF reader and EXIF date parser as the folder model reaches them.
//
// The reader lives in a layer the model does not link; the application installs it here at start
// (tests install fakes). Until then a stand-in answers: it logs "stand-in: pm::model::readImageMetadata"
// (or parseExifDateTime) and answers from the image-properties reader.
#pragma once

#include "foundation/imageio/image_metadata_record.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pm::model {

struct ImageMetadataSlot {
  // The record of a picture file, or none when it cannot be read.
  std::function<std::optional<ImageMetadataRecord>(const std::string& path)> readImageMetadata;
  // "YYYY:MM:DD HH:MM:SS" as local time in seconds since 1970; none for anything else.
  std::function<std::optional<double>(std::string_view text)> parseExifDateTime;
};

// Installs the functions; an empty member restores that member's stand-in. Any thread.
void setImageMetadataSlot(ImageMetadataSlot slot);

// Calls through the slot. Any thread.
std::optional<ImageMetadataRecord> slotReadImageMetadata(const std::string& path);
std::optional<double> slotParseExifDateTime(std::string_view text);

} // namespace pm::model
