// SPDX-License-Identifier: GPL-3.0-or-later
// Merges the codec reader's and the TIFF/EXIF reader's records into a size and an orientation.
#include "raw/image_metadata_summary.h"

#include "foundation/imageio/image_properties.h"
#include "raw/image_metadata_reader.h"

namespace pm::model {

// Reads the file with the codec reader first and the TIFF/EXIF reader second, then reduces what
// they found to one summary. A codec record counts only if the read succeeded and it holds at
// least one image. If it doesn't count, the TIFF/EXIF record is used alone; if both exist, the
// TIFF/EXIF record is handed to the codec record's fillMissingFrom. Either way summaryFromRecord
// makes the final choice.
std::optional<ImageMetadataSummary> summarizeImageMetadata(const std::string& path) {
  ImageMetadataRecord codec;
  const bool codecCounts = vxlib::imageio::readProperties(path, codec) && codec.imageCount > 0;
  std::optional<ImageMetadataRecord> tiff = readImageMetadata(path);
  if (!codecCounts && !tiff) return std::nullopt;
  if (!codecCounts) return summaryFromRecord(*tiff);
  if (tiff) codec.fillMissingFrom(*tiff);
  return summaryFromRecord(codec);
}

std::optional<ImageMetadataSummary> summaryFromRecord(const ImageMetadataRecord& record) {
  const bool exif = !record.exif.empty(), tiff = !record.tiff.empty();
  ImageMetadataSummary summary;
  // Width and height are taken as a pair from one source, so a record of 4000x0 falls through to
  // the EXIF dimensions rather than keeping its width.
  if (record.pixelWidth >= 1 && record.pixelHeight >= 1) {
    summary.pixelWidth = record.pixelWidth;
    summary.pixelHeight = record.pixelHeight;
  } else if (exif) {
    summary.pixelWidth = record.exif.pixelXDimension.value_or(0);
    summary.pixelHeight = record.exif.pixelYDimension.value_or(0);
  }
  if (summary.pixelWidth < 1 || summary.pixelHeight < 1) {
    // A record with EXIF or TIFF facts but no size still gives a summary, 0x0, so that its
    // orientation is not lost.
    if (!exif && !tiff) return std::nullopt;
    summary.pixelWidth = 0;
    summary.pixelHeight = 0;
  }
  summary.orientation = record.orientation >= 1 && record.orientation <= 8 ? record.orientation : 1;
  return summary;
}

} // namespace pm::model
