// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's image properties as the EXIF tab and the editor's Metadata tab show them: both
// readers' records merged, every property as a key row, the five summary groups, the pixel-size
// text, and the camera's make and model.
//
// The readers block on file reads: call readMergedMetadata (and what calls it) off the UI thread.
// Everything here may run on any thread.
#pragma once

#include "foundation/imageio/image_metadata_record.h"

#include <optional>
#include <string>
#include <vector>

namespace pm::browser::inspector {

using pm::model::ImageMetadataRecord;

struct MetadataRow {
  std::string key;
  std::string value;
  bool operator==(const MetadataRow&) const = default;
};

struct SummaryGroup {
  const char* title = ""; // English, translated when shown
  const char* icon = "";
  std::vector<MetadataRow> rows; // labels already translated
};

// The codec layer's record (counted only when it read frames) filled block by block from the TIFF/
// EXIF reader's where it left a block out: size and orientation when it has no size, the TIFF
// block without make and model, the EXIF block when all of it is absent, the ExifAux block, the
// GPS block. Without a counting codec record, the TIFF/EXIF reader's record.
std::optional<ImageMetadataRecord> mergeMetadata(std::optional<ImageMetadataRecord> codec,
                                                 std::optional<ImageMetadataRecord> own);
// Both readers on the normalised path, merged; none when neither reads the file.
std::optional<ImageMetadataRecord> readMergedMetadata(const std::string& path);

// Every present property as key and value, in byte order of the keys ("{TIFF} · Make", ...).
// Keys and values are not translated; numbers print with ".".
std::vector<MetadataRow> metadataRows(const ImageMetadataRecord& record);
// Camera, Exposure, Image, Date and GPS, each with the rows that could be made (possibly none).
std::vector<SummaryGroup> summaryGroups(const ImageMetadataRecord& record);
// "6000 × 4000 · 24.0 MP", or empty without a size.
std::string pixelSummary(const ImageMetadataRecord& record);
// The editor's Metadata rows: the name, then with a record the dimensions and every summary row.
std::vector<MetadataRow> metadataSummaryRows(const std::string& path);
// The TIFF make and model when the merged record has a model; else false, make and model untouched.
bool cameraMakeAndModel(const std::string& path, std::string& make, std::string& model);

} // namespace pm::browser::inspector
