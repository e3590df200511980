// SPDX-License-Identifier: GPL-3.0-or-later
// The merged image properties of a photo and the rows and summaries made from them.
#include "browser/inspector/exif_metadata.h"

#include "foundation/imageio/image_properties.h"
#include "foundation/path.h"
#include "model/exposure_texts.h"
#include "model/image_metadata_slot.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>
#include <utility>

namespace pm::browser::inspector {

namespace {

// "{TIFF} · " and its kin: the block's name, a middle dot between spaces.
constexpr const char* kTiff = "{TIFF} \xC2\xB7 ";
constexpr const char* kExif = "{Exif} \xC2\xB7 ";
constexpr const char* kExifAux = "{ExifAux} \xC2\xB7 ";
constexpr const char* kGps = "{GPS} \xC2\xB7 ";

// Whole numbers keep one decimal ("250.0"); others show up to ten significant digits ("0.004").
std::string numberText(double v) {
  char text[64];
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(text, sizeof text, "%.1f", v);
  else
    std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

template <typename T, typename Format> std::string listText(const std::vector<T>& values, Format each) {
  std::string out = "(";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += each(values[i]);
  }
  return out + ")";
}

std::string integerText(int64_t v) {
  return std::to_string(v);
}

class Rows {
public:
  std::vector<MetadataRow> rows;
  void add(const std::string& prefix, const char* key, const std::string& value) {
    if (!value.empty()) rows.push_back({prefix + key, value});
  }
  void add(const std::string& prefix, const char* key, const std::optional<double>& value) {
    if (value) rows.push_back({prefix + key, numberText(*value)});
  }
  void add(const std::string& prefix, const char* key, const std::optional<int32_t>& value) {
    if (value) rows.push_back({prefix + key, integerText(*value)});
  }
  void add(const std::string& prefix, const char* key, const std::vector<int32_t>& values) {
    if (!values.empty()) rows.push_back({prefix + key, listText(values, integerText)});
  }
  void add(const std::string& prefix, const char* key, const std::vector<double>& values) {
    if (!values.empty()) rows.push_back({prefix + key, listText(values, numberText)});
  }
};

std::string trimSpacesAndTabs(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Make and model, the make left out when the model already begins with it ("Canon" and "Canon
// EOS R5" read "Canon EOS R5").
std::string cameraText(const pm::model::TiffBlock& tiff) {
  const std::string make = trimSpacesAndTabs(tiff.make), model = trimSpacesAndTabs(tiff.model);
  if (!make.empty() && model.size() >= make.size() &&
      strncasecmp(model.c_str(), make.c_str(), make.size()) == 0)
    return model;
  return trimSpacesAndTabs(make + " " + model);
}

std::string exifPrinted(const char* pattern, double v) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

const char* orientationName(int32_t orientation) {
  switch (orientation) {
  case 2:
    return "Mirrored";
  case 3:
    return "180\xC2\xB0";
  case 4:
    return "180\xC2\xB0 mirrored";
  case 5:
    return "90\xC2\xB0 CCW mirrored";
  case 6:
    return "90\xC2\xB0 CW";
  case 7:
    return "90\xC2\xB0 CW mirrored";
  case 8:
    return "90\xC2\xB0 CCW";
  default:
    return nullptr;
  }
}

void addRow(SummaryGroup& group, const char* label, std::string value) {
  group.rows.push_back({pm::l10n::tr(label), std::move(value)});
}

} // namespace

std::optional<ImageMetadataRecord> mergeMetadata(std::optional<ImageMetadataRecord> codec,
                                                 std::optional<ImageMetadataRecord> own) {
  if (!codec || codec->imageCount <= 0) return own;
  ImageMetadataRecord merged = std::move(*codec);
  if (own) {
    if (merged.pixelWidth <= 0 || merged.pixelHeight <= 0) {
      merged.pixelWidth = own->pixelWidth;
      merged.pixelHeight = own->pixelHeight;
      merged.orientation = own->orientation;
    }
    if (merged.tiff.make.empty() && merged.tiff.model.empty()) merged.tiff = own->tiff;
    if (merged.exif.empty()) merged.exif = own->exif;
    if (merged.exifAux.empty()) merged.exifAux = own->exifAux;
    if (merged.gpsIsEmpty()) merged.gps = own->gps;
  }
  return merged;
}

std::optional<ImageMetadataRecord> readMergedMetadata(const std::string& path) {
  const std::string normalized = pm::path::normalized(path);
  std::optional<ImageMetadataRecord> codec;
  ImageMetadataRecord record;
  if (vxlib::imageio::readProperties(normalized, record)) codec = std::move(record);
  return mergeMetadata(std::move(codec), pm::model::slotReadImageMetadata(normalized));
}

std::vector<MetadataRow> metadataRows(const ImageMetadataRecord& r) {
  Rows out;
  for (const auto& [key, v] :
       {std::pair{"PixelWidth", r.pixelWidth}, {"PixelHeight", r.pixelHeight}, {"Depth", r.depth}})
    if (v > 0) out.rows.push_back({key, integerText(v)});
  out.rows.push_back({"Orientation", integerText(r.orientation)});
  out.add("", "ColorModel", r.colorModel);
  out.add("", "ProfileName", r.profileName);
  if (r.hasAlpha) out.rows.push_back({"HasAlpha", "1"});
  if (r.isFloat) out.rows.push_back({"IsFloat", "1"});
  out.add("", "DPIWidth", r.dpiWidth);
  out.add("", "DPIHeight", r.dpiHeight);

  const auto addBlock = [&out](const char* prefix, const auto& block) {
    pm::model::forEachField(block, [&](const char* key, const auto& value) { out.add(prefix, key, value); });
  };
  addBlock(kTiff, r.tiff);
  addBlock(kExif, r.exif);
  addBlock(kExifAux, r.exifAux);
  addBlock(kGps, r.gps);

  std::stable_sort(out.rows.begin(), out.rows.end(),
                   [](const MetadataRow& a, const MetadataRow& b) { return a.key < b.key; });
  return std::move(out.rows);
}

std::vector<SummaryGroup> summaryGroups(const ImageMetadataRecord& r) {
  SummaryGroup camera{"Camera", "camera", {}};
  if (std::string text = cameraText(r.tiff); !text.empty()) addRow(camera, "Camera", std::move(text));
  if (!r.exif.lensModel.empty())
    addRow(camera, "Lens", r.exif.lensModel);
  else if (!r.exifAux.lensModel.empty())
    addRow(camera, "Lens", r.exifAux.lensModel);
  if (!r.exif.lensSerialNumber.empty()) addRow(camera, "Lens s/n", r.exif.lensSerialNumber);

  SummaryGroup exposure{"Exposure", "dial.high", {}};
  const pm::model::ExifBlock& e = r.exif;
  if (e.exposureTime)
    if (std::optional<std::string> shutter = pm::model::exposureTimeTextWithUnit(*e.exposureTime))
      addRow(exposure, "Shutter", *shutter);
  if (e.fNumber) addRow(exposure, "Aperture", exifPrinted("\xC6\x92/%.1f", *e.fNumber));
  if (!e.isoSpeedRatings.empty()) addRow(exposure, "ISO", integerText(e.isoSpeedRatings.front()));
  if (e.focalLength) {
    std::string text = exifPrinted("%.0f mm", *e.focalLength);
    // The 35 mm equivalent only when it says something the focal length does not.
    if (e.focalLenIn35mmFilm && std::isfinite(*e.focalLength) &&
        double(*e.focalLenIn35mmFilm) != std::trunc(*e.focalLength))
      text += " (" + integerText(*e.focalLenIn35mmFilm) + " mm eq.)";
    addRow(exposure, "Focal length", std::move(text));
  }
  if (e.exposureBiasValue && *e.exposureBiasValue != 0)
    addRow(exposure, "Exp. comp.", exifPrinted("%+.1f EV", *e.exposureBiasValue));

  SummaryGroup image{"Image", "photo", {}};
  if (r.depth > 0) addRow(image, "Depth", integerText(r.depth) + "-bit");
  if (!r.profileName.empty()) addRow(image, "Profile", r.profileName);
  if (r.orientation != 1) {
    const char* name = orientationName(r.orientation);
    addRow(image, "Orientation", name ? std::string(name) : integerText(r.orientation));
  }

  SummaryGroup date{"Date", "calendar", {}};
  if (!e.dateTimeOriginal.empty()) addRow(date, "Captured", e.dateTimeOriginal);

  SummaryGroup gps{"GPS", "location", {}};
  if (r.gps.latitude && r.gps.longitude) {
    const std::string latRef = r.gps.latitudeRef.empty() ? "N" : r.gps.latitudeRef;
    const std::string lonRef = r.gps.longitudeRef.empty() ? "E" : r.gps.longitudeRef;
    addRow(gps, "Position",
           exifPrinted("%.5f\xC2\xB0 ", *r.gps.latitude) + latRef + ", " +
               exifPrinted("%.5f\xC2\xB0 ", *r.gps.longitude) + lonRef);
  }
  return {std::move(camera), std::move(exposure), std::move(image), std::move(date), std::move(gps)};
}

std::string pixelSummary(const ImageMetadataRecord& r) {
  if (r.pixelWidth <= 0 || r.pixelHeight <= 0) return {};
  char text[96];
  std::snprintf(text, sizeof text, "%d \xC3\x97 %d \xC2\xB7 %.1f MP", int(r.pixelWidth), int(r.pixelHeight),
                double(r.pixelWidth) * double(r.pixelHeight) / 1000000.0);
  return text;
}

std::vector<MetadataRow> metadataSummaryRows(const std::string& path) {
  std::vector<MetadataRow> rows{{pm::l10n::tr("Name"), pm::path::lastComponent(path)}};
  const std::optional<ImageMetadataRecord> record = readMergedMetadata(path);
  if (!record) return rows;
  if (std::string size = pixelSummary(*record); !size.empty())
    rows.push_back({pm::l10n::tr("Dimensions"), size});
  for (SummaryGroup& group : summaryGroups(*record))
    for (MetadataRow& row : group.rows) rows.push_back(std::move(row));
  return rows;
}

bool cameraMakeAndModel(const std::string& path, std::string& make, std::string& model) {
  const std::optional<ImageMetadataRecord> record = readMergedMetadata(path);
  if (!record || record->tiff.model.empty()) return false;
  make = record->tiff.make;
  model = record->tiff.model;
  return true;
}

} // namespace pm::browser::inspector
