// SPDX-License-Identifier: GPL-3.0-or-later
// The export's formats and choices: the photo and vector format tables with what this machine can
// write, the colour-space, size and quality choices, the questions every writer asks of a format,
// and the record that describes one conversion.
//
// Everything here may be called from any thread. The lists are built on first use (concurrent
// first callers wait for the one build) and never change afterwards, so they are read without locks.
#pragma once

#include "foundation/imageio/codec_probes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::exportsvc {

// The number of a format; the values are fixed and stored.
enum class FormatId : int32_t {
  jpeg = 0,
  png = 1,
  tiff = 2,
  heic = 3,
  avif = 4,
  jpeg2000 = 5,
  gif = 6,
  bmp = 7,
  tga = 8,
  psd = 9,
  pdf = 10, // vector documents only
};

// One row of a format table; rows are plain values, copied freely.
struct ExportFormatRow {
  int32_t kind = 0;           // a FormatId value
  std::string typeIdentifier; // what the Convert command remembers
  std::string name;           // shown in menus and result texts
  std::string extension;      // written without the dot, lower case; what quick export remembers
  bool lossy = false;         // the quality choice applies
  std::optional<std::string> unwritableReason; // absent when the format can be written
};

inline FormatId formatIdOf(const ExportFormatRow& row) {
  return FormatId(row.kind);
}

// The colour-space choices, stored as their keys.
enum class ColorSpace : int32_t { own = 0, srgb = 1, displayP3 = 2, rec2020 = 3, hdr = 4 };

struct LongEdgeChoice {
  const char* label;
  int32_t pixels; // 0: full size
};

struct QualityChoice {
  const char* label;
  double value; // 0 to 1
};

// What one conversion needs (only the format counts for a vector document).
struct ConvertSettings {
  ExportFormatRow format;
  double quality = 0.85;
  int32_t longEdge = 0;   // 0 or less: full size
  int32_t colorSpace = 0; // a ColorSpace value
  bool keepMetadata = true;
};

// What a conversion turns into; a run never mixes the two.
enum class ExportKind : int32_t { photo = 0, vector = 1 };

// The reason every photo row without a writer carries.
inline constexpr const char* kNoEncoderReason = "Plovermark for Linux has no encoder for this format";

// The ten photo rows in menu order, with what this machine can write fixed at the first call.
const std::vector<ExportFormatRow>& photoFormats();
// The one PDF row.
const std::vector<ExportFormatRow>& vectorFormats();
// The photo rows for given answers: the HEIF summary and whether a linked encoder writes a format
// (no side effects; photoFormats() is this with the process's own answers).
std::vector<ExportFormatRow> buildPhotoFormats(const vxlib::imageio::HeifSupport& heif,
                                               const std::function<bool(FormatId)>& linkedEncoder);

// Whether a library linked into the program writes the format (HEIC goes by the HEIF summary).
bool wicCanWrite(FormatId id);

// The colour-space numbers in menu order: 0 to 4.
const std::vector<int32_t>& colorSpaceChoices();
// The key of a colour space; a number outside 1 to 4 gives "own".
const char* colorSpaceKey(int32_t colorSpace);
// The menu label; a number outside 0 to 4 gives "".
const char* colorSpaceLabel(int32_t colorSpace);
// The number of a key, compared byte for byte; none for any other text.
std::optional<int32_t> colorSpaceFromKey(const std::string& key);
// Why the colour space cannot be used with the format, or null when it can.
const char* colorSpaceProblem(int32_t colorSpace, const ExportFormatRow& format);

const std::vector<LongEdgeChoice>& longEdgeChoices();
const std::vector<QualityChoice>& qualityChoices();

// Questions the writers ask of a format.
bool holds16Bit(FormatId id);          // 16 bits per channel kept (png, tiff, avif)
bool keepsTransparency(FormatId id);   // the alpha channel kept (png, tiff)
bool carriesColorProfile(FormatId id); // an ICC profile embedded
bool carriesMetadata(FormatId id);     // EXIF, IPTC and GPS worth carrying at all
bool wicWritesMetadata(FormatId id);   // the format's writer puts EXIF, IPTC and GPS into the file

} // namespace pm::exportsvc
