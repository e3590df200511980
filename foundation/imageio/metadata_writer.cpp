// SPDX-License-Identifier: GPL-3.0-or-later
// Metadata writing: the EXIF, TIFF and GPS fields of an encode and their little-endian TIFF layout.
#include "foundation/imageio/metadata_writer.h"

#include "foundation/imageio/exif_ifd.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/rational.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pm::wic {

namespace {

// Tags of the pointers from IFD0 to the EXIF and GPS IFDs, and of those to sub-IFDs and from the
// EXIF IFD to the interoperability IFD.
constexpr uint16_t kExifIfdTag = 34665;
constexpr uint16_t kGpsIfdTag = 34853;
constexpr uint16_t kSubIfdsTag = 330;
constexpr uint16_t kInteroperabilityIfdTag = 40965;
// The largest magnitude an EXIF SRATIONAL numerator takes here (symmetric around 0).
constexpr double kMaxSignedNumerator = 2147483647.0;

void putU16(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}

void putU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

void setText(std::vector<ExifField>& ifd, uint16_t tag, const std::string& text) {
  if (text.empty()) return;
  ExifField f{tag, ExifType::ascii, uint32_t(text.size() + 1), text};
  f.value.push_back('\0');
  ifd.push_back(std::move(f));
}

void putRational(std::string& s, double value) {
  uint64_t packed = unsignedRationalOf(value);
  putU32(s, uint32_t(packed & 0xFFFFFFFFu));
  putU32(s, uint32_t(packed >> 32));
}

void setRational(std::vector<ExifField>& ifd, uint16_t tag, const std::optional<double>& value) {
  if (!value) return;
  ExifField f{tag, ExifType::rational, 1, {}};
  putRational(f.value, *value);
  ifd.push_back(std::move(f));
}

void setUShort(std::vector<ExifField>& ifd, uint16_t tag, const std::optional<int32_t>& value) {
  if (!value) return;
  ExifField f{tag, ExifType::shortType, 1, {}};
  putU16(f.value, uint16_t(std::clamp<int32_t>(*value, 0, 65535)));
  ifd.push_back(std::move(f));
}

void setDegrees(std::vector<ExifField>& ifd, uint16_t tag, double degrees) {
  if (!std::isfinite(degrees)) return;
  double a = std::fabs(degrees);
  double whole = std::floor(a);
  double minutes = (a - whole) * 60;
  double wholeMinutes = std::floor(minutes);
  double seconds = (minutes - wholeMinutes) * 60;
  // 151.2° gives 11' 59.99999999996": carry what the rational would write as 60" (or 60') up.
  if (std::fabs(seconds - 60) <= kWholeNumberTolerance) seconds = 0, wholeMinutes += 1;
  if (wholeMinutes >= 60) wholeMinutes -= 60, whole += 1;
  ExifField f{tag, ExifType::rational, 3, {}};
  putRational(f.value, whole);
  putRational(f.value, wholeMinutes);
  putRational(f.value, seconds);
  ifd.push_back(std::move(f));
}

void writeRecord(const model::ImageMetadataRecord& r, ExifFields& out) {
  setText(out.ifd0, 271, r.tiff.make);
  setText(out.ifd0, 272, r.tiff.model);
  const model::ExifBlock& e = r.exif;
  setText(out.exif, 42036, e.lensModel);
  setText(out.exif, 42035, e.lensMake);
  setRational(out.exif, 37386, e.focalLength);
  setRational(out.exif, 33437, e.fNumber);
  setRational(out.exif, 37378, e.apertureValue);
  setUShort(out.exif, 41989, e.focalLenIn35mmFilm);
  if (e.lensSpecification.size() == 4) {
    ExifField f{42034, ExifType::rational, 4, {}};
    for (double v : e.lensSpecification) putRational(f.value, v);
    out.exif.push_back(std::move(f));
  }
  setRational(out.exif, 33434, e.exposureTime);
  if (!e.isoSpeedRatings.empty()) setUShort(out.exif, 34855, e.isoSpeedRatings.front());
  setText(out.exif, 36867, e.dateTimeOriginal);
  setText(out.exif, 36868, e.dateTimeDigitized);
  setText(out.exif, 37521, e.subsecTimeOriginal);
  setText(out.exif, 36881, e.offsetTimeOriginal);
  if (e.exposureBiasValue && std::isfinite(*e.exposureBiasValue)) {
    double n = std::clamp(std::round(*e.exposureBiasValue * 100), -kMaxSignedNumerator, kMaxSignedNumerator);
    ExifField f{37380, ExifType::srational, 1, {}};
    putU32(f.value, uint32_t(int32_t(n)));
    putU32(f.value, 100);
    out.exif.push_back(std::move(f));
  }
  setUShort(out.exif, 34850, e.exposureProgram);
  setUShort(out.exif, 37383, e.meteringMode);
  setUShort(out.exif, 37385, e.flash);
  setText(out.exif, 42033, e.bodySerialNumber);
  setText(out.ifd0, 306, r.tiff.dateTime);
  setText(out.ifd0, 315, r.tiff.artist);
  setText(out.ifd0, 33432, r.tiff.copyright);

  const model::GpsBlock& g = r.gps;
  if (g.latitude && g.longitude) {
    setText(out.gps, 1, !g.latitudeRef.empty() ? g.latitudeRef : (*g.latitude < 0 ? "S" : "N"));
    setDegrees(out.gps, 2, *g.latitude);
    setText(out.gps, 3, !g.longitudeRef.empty() ? g.longitudeRef : (*g.longitude < 0 ? "W" : "E"));
    setDegrees(out.gps, 4, *g.longitude);
    if (g.altitude) {
      int32_t ref = g.altitudeRef ? *g.altitudeRef : (*g.altitude < 0 ? 1 : 0);
      ExifField f{5, ExifType::byte, 1, std::string(1, char(std::clamp<int32_t>(ref, 0, 255)))};
      out.gps.push_back(std::move(f));
      setRational(out.gps, 6, std::fabs(*g.altitude));
    }
    setText(out.gps, 29, g.dateStamp);
  }
}

uint32_t valueAreaSize(const ExifField& f) {
  uint32_t n = uint32_t(f.value.size());
  return n <= 4 ? 0 : n + (n & 1);
}

uint32_t ifdSize(const std::vector<ExifField>& ifd) {
  uint32_t size = 2 + 12 * uint32_t(ifd.size()) + 4;
  for (const ExifField& f : ifd) size += valueAreaSize(f);
  return size;
}

// Appends one IFD (its entries, no next IFD, then the values that do not fit in an entry); out
// begins at offset base of the file.
void appendIfd(std::string& out, const std::vector<ExifField>& ifd, uint32_t base = 0) {
  const uint32_t start = base + uint32_t(out.size());
  uint32_t data = start + 2 + 12 * uint32_t(ifd.size()) + 4;
  std::string values;
  putU16(out, uint16_t(ifd.size()));
  for (const ExifField& f : ifd) {
    putU16(out, f.tag);
    putU16(out, uint16_t(f.type));
    putU32(out, f.count);
    if (f.value.size() <= 4) {
      std::string inline4 = f.value;
      inline4.resize(4, '\0');
      out += inline4;
    } else {
      putU32(out, data + uint32_t(values.size()));
      values += f.value;
      if (f.value.size() & 1) values.push_back('\0');
    }
  }
  putU32(out, 0);
  out += values;
}

void sortByTag(std::vector<ExifField>& ifd) {
  std::stable_sort(ifd.begin(), ifd.end(),
                   [](const ExifField& a, const ExifField& b) { return a.tag < b.tag; });
}

bool pointsAtAnIfd(uint16_t tag) {
  return tag == kExifIfdTag || tag == kGpsIfdTag || tag == kSubIfdsTag || tag == kInteroperabilityIfdTag;
}

// The entries of the IFD at offset, values copied, pointers left out (the reader drops the
// IFD-typed ones, whose type it does not size).
std::vector<ExifField> fieldsAt(const vxlib::imageio::TiffBytes& tiff, uint64_t offset) {
  std::vector<ExifField> fields;
  for (const vxlib::imageio::IfdEntry& e : vxlib::imageio::readIfdEntries(tiff, offset)) {
    if (pointsAtAnIfd(e.tag)) continue;
    const uint64_t bytes = uint64_t(e.count) * vxlib::imageio::ifdTypeSize(e.type);
    fields.push_back({e.tag, ExifType(e.type), e.count,
                      std::string(reinterpret_cast<const char*>(tiff.data + e.valueOffset), size_t(bytes))});
  }
  sortByTag(fields);
  return fields;
}

void mergeInto(std::vector<ExifField>& fields, const std::vector<ExifField>& over) {
  for (const ExifField& f : over) {
    const auto same =
        std::find_if(fields.begin(), fields.end(), [&](const ExifField& g) { return g.tag == f.tag; });
    if (same != fields.end())
      *same = f;
    else
      fields.push_back(f);
  }
  sortByTag(fields);
}

} // namespace

ExifFields exifFieldsFor(const vxlib::imageio::EncodeOptions& options) {
  ExifFields out;
  setUShort(out.ifd0, 274, std::clamp<int32_t>(options.orientation, 1, 8));
  if (options.metadata) writeRecord(*options.metadata, out);
  sortByTag(out.ifd0);
  sortByTag(out.exif);
  sortByTag(out.gps);
  return out;
}

std::string buildExifTiff(const ExifFields& fields) {
  std::vector<ExifField> ifd0 = fields.ifd0;
  // Pointer entries are placeholders first, so that IFD0's size is known before the offsets.
  if (!fields.exif.empty()) ifd0.push_back({kExifIfdTag, ExifType::longType, 1, std::string(4, '\0')});
  if (!fields.gps.empty()) ifd0.push_back({kGpsIfdTag, ExifType::longType, 1, std::string(4, '\0')});
  sortByTag(ifd0);
  const uint32_t exifOffset = 8 + ifdSize(ifd0);
  const uint32_t gpsOffset = exifOffset + (fields.exif.empty() ? 0 : ifdSize(fields.exif));
  for (ExifField& f : ifd0) {
    if (f.tag == kExifIfdTag) f.value.clear(), putU32(f.value, exifOffset);
    if (f.tag == kGpsIfdTag) f.value.clear(), putU32(f.value, gpsOffset);
  }
  std::string out = "II";
  putU16(out, 42);
  putU32(out, 8);
  appendIfd(out, ifd0);
  if (!fields.exif.empty()) appendIfd(out, fields.exif);
  if (!fields.gps.empty()) appendIfd(out, fields.gps);
  return out;
}

bool exifFieldsOfTiff(std::string_view bytes, ExifFields& out) {
  out = ExifFields{};
  const std::optional<vxlib::imageio::TiffBytes> tiff =
      vxlib::imageio::tiffAt(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!tiff || !tiff->littleEndian) return false;
  const uint32_t ifd0 = vxlib::imageio::u32At(*tiff, 4);
  if (ifd0 < 8 || uint64_t(ifd0) + 2 > tiff->size) return false;
  out.ifd0 = fieldsAt(*tiff, ifd0);
  const std::vector<vxlib::imageio::IfdEntry> entries = vxlib::imageio::readIfdEntries(*tiff, ifd0);
  auto pointed = [&](uint16_t tag) {
    const vxlib::imageio::IfdEntry* e = vxlib::imageio::findIfdEntry(entries, tag);
    return e && e->type == 4 ? fieldsAt(*tiff, vxlib::imageio::u32At(*tiff, e->valueOffset))
                             : std::vector<ExifField>{};
  };
  out.exif = pointed(kExifIfdTag);
  out.gps = pointed(kGpsIfdTag);
  return true;
}

void mergeExifFields(ExifFields& fields, const ExifFields& over) {
  mergeInto(fields.ifd0, over.ifd0);
  mergeInto(fields.exif, over.exif);
  mergeInto(fields.gps, over.gps);
}

std::string exifIfdsAt(uint32_t offset, const ExifFields& fields, uint32_t* exifAt, uint32_t* gpsAt) {
  std::string out;
  *exifAt = *gpsAt = 0;
  if (!fields.exif.empty()) {
    *exifAt = offset;
    appendIfd(out, fields.exif, offset);
  }
  if (!fields.gps.empty()) {
    *gpsAt = offset + uint32_t(out.size());
    appendIfd(out, fields.gps, offset);
  }
  return out;
}

} // namespace pm::wic
