// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/image_metadata_slot.h"

namespace pm::model {
void setImageMetadataSlot(ImageMetadataSlot) {}
std::optional<ImageMetadataRecord> slotReadImageMetadata(const std::string&) { return std::nullopt; }
std::optional<double> slotParseExifDateTime(std::string_view) { return std::nullopt; }
} // namespace pm::model
