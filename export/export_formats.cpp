// SPDX-License-Identifier: GPL-3.0-or-later
// The export's format, colour-space, size and quality tables and the questions asked of a format.
#include "export/export_formats.h"

#include <algorithm>
#include <initializer_list>

namespace pm::exportsvc {

namespace {

// The photo formats a library linked into the program writes (HEIC goes by the HEIF summary).
constexpr FormatId kLinkedEncoders[] = {FormatId::jpeg, FormatId::png,      FormatId::tiff,
                                        FormatId::avif, FormatId::jpeg2000, FormatId::gif,
                                        FormatId::bmp,  FormatId::tga,      FormatId::psd};

constexpr const char* kNoProfileProblem = "This format cannot carry a colour profile";
constexpr const char* kHdrProblem =
    "HDR export needs 10-bit HEIC or AVIF, which Plovermark for Linux does not write (its HEVC encoder is "
    "8-bit): an HDR photo is exported tone-mapped to SDR";

struct ColorSpaceRow {
  const char* key;
  const char* label;
};
constexpr ColorSpaceRow kColorSpaces[] = {
    {"own", "Photo's own"},       {"srgb", "sRGB"}, {"displayP3", "Display P3"}, {"rec2020", "Rec.2020"},
    {"hdr", "HDR (Rec.2100 PQ)"},
};
constexpr int32_t kColorSpaceCount = int32_t(std::size(kColorSpaces));

bool oneOf(FormatId id, std::initializer_list<FormatId> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The HEIF summary's sentence on why HEIC cannot be written: its notice without the closing
// sentence on 10-bit output, which concerns HDR only.
std::string heicReason(const vxlib::imageio::HeifSupport& heif) {
  const size_t end = heif.notice.rfind(". ");
  return end == std::string::npos ? heif.notice : heif.notice.substr(0, end);
}

ExportFormatRow row(FormatId id, const char* uti, const char* name, const char* extension, bool lossy) {
  return ExportFormatRow{int32_t(id), uti, name, extension, lossy, std::nullopt};
}

} // namespace

std::vector<ExportFormatRow> buildPhotoFormats(const vxlib::imageio::HeifSupport& heif,
                                               const std::function<bool(FormatId)>& linkedEncoder) {
  std::vector<ExportFormatRow> rows = {
      row(FormatId::jpeg, "public.jpeg", "JPEG", "jpg", true),
      row(FormatId::png, "public.png", "PNG", "png", false),
      row(FormatId::tiff, "public.tiff", "TIFF", "tif", false),
      row(FormatId::heic, "public.heic", "HEIC", "heic", true),
      row(FormatId::avif, "public.avif", "AVIF", "avif", true),
      row(FormatId::jpeg2000, "public.jpeg-2000", "JPEG 2000", "jp2", true),
      row(FormatId::gif, "com.compuserve.gif", "GIF", "gif", false),
      row(FormatId::bmp, "com.microsoft.bmp", "BMP", "bmp", false),
      row(FormatId::tga, "com.truevision.tga-image", "Targa (TGA)", "tga", false),
      row(FormatId::psd, "com.adobe.photoshop-image", "Photoshop (PSD)", "psd", false),
  };
  for (ExportFormatRow& r : rows) {
    if (formatIdOf(r) == FormatId::heic) {
      if (!heif.canEncode) r.unwritableReason = heicReason(heif);
    } else if (!linkedEncoder(formatIdOf(r))) {
      r.unwritableReason = kNoEncoderReason;
    }
  }
  return rows;
}

const std::vector<ExportFormatRow>& photoFormats() {
  // A function-local constant: concurrent first callers wait for the one build.
  static const std::vector<ExportFormatRow> rows =
      buildPhotoFormats(vxlib::imageio::heifSupport(), wicCanWrite);
  return rows;
}

const std::vector<ExportFormatRow>& vectorFormats() {
  static const std::vector<ExportFormatRow> rows = {row(FormatId::pdf, "com.adobe.pdf", "PDF", "pdf", false)};
  return rows;
}

bool wicCanWrite(FormatId id) {
  return std::find(std::begin(kLinkedEncoders), std::end(kLinkedEncoders), id) != std::end(kLinkedEncoders);
}

const std::vector<int32_t>& colorSpaceChoices() {
  static const std::vector<int32_t> choices = {0, 1, 2, 3, 4};
  return choices;
}

const char* colorSpaceKey(int32_t colorSpace) {
  return colorSpace >= 1 && colorSpace < kColorSpaceCount ? kColorSpaces[colorSpace].key
                                                          : kColorSpaces[0].key;
}

const char* colorSpaceLabel(int32_t colorSpace) {
  return colorSpace >= 0 && colorSpace < kColorSpaceCount ? kColorSpaces[colorSpace].label : "";
}

std::optional<int32_t> colorSpaceFromKey(const std::string& key) {
  for (int32_t choice : colorSpaceChoices())
    if (key == kColorSpaces[choice].key) return choice;
  return std::nullopt;
}

const char* colorSpaceProblem(int32_t colorSpace, const ExportFormatRow& format) {
  switch (ColorSpace(colorSpace)) {
  case ColorSpace::displayP3:
  case ColorSpace::rec2020:
    return carriesColorProfile(formatIdOf(format)) ? nullptr : kNoProfileProblem;
  case ColorSpace::hdr:
    return kHdrProblem;
  default:
    return nullptr;
  }
}

const std::vector<LongEdgeChoice>& longEdgeChoices() {
  static const std::vector<LongEdgeChoice> choices = {{"Full size", 0},
                                                      {"Long edge 4096 px", 4096},
                                                      {"Long edge 2048 px", 2048},
                                                      {"Long edge 1024 px", 1024}};
  return choices;
}

const std::vector<QualityChoice>& qualityChoices() {
  static const std::vector<QualityChoice> choices = {
      {"Maximum", 1.0}, {"High", 0.85}, {"Medium", 0.6}, {"Low", 0.4}};
  return choices;
}

bool holds16Bit(FormatId id) {
  return oneOf(id, {FormatId::png, FormatId::tiff, FormatId::avif});
}

bool keepsTransparency(FormatId id) {
  return oneOf(id, {FormatId::png, FormatId::tiff});
}

bool carriesColorProfile(FormatId id) {
  return oneOf(id, {FormatId::jpeg, FormatId::png, FormatId::tiff, FormatId::heic, FormatId::avif,
                    FormatId::jpeg2000, FormatId::psd});
}

bool carriesMetadata(FormatId id) {
  return !oneOf(id, {FormatId::gif, FormatId::bmp, FormatId::tga});
}

bool wicWritesMetadata(FormatId id) {
  // Exiv2 writes into JPEG, TIFF, PNG, JPEG 2000 and PSD; libavif carries its own Exif and XMP.
  return oneOf(
      id, {FormatId::jpeg, FormatId::tiff, FormatId::png, FormatId::jpeg2000, FormatId::psd, FormatId::avif});
}

} // namespace pm::exportsvc
