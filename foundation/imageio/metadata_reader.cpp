// SPDX-License-Identifier: GPL-3.0-or-later
// Container metadata into the record: one EXIF/TIFF pass, XMP fall-backs and auxiliary lens facts.
#include "foundation/imageio/metadata_reader.h"

#include "foundation/imageio/exif_ifd.h"
#include "foundation/text.h"

#include <charconv>
#include <cstdlib>

namespace vxlib::imageio {

namespace {

using pm::model::ImageMetadataRecord;

// Whether a directory pass found facts that make it the record's source: the camera, the
// orientation, the software or the date, or anything of the EXIF or GPS parts.
bool counts(const ImageMetadataRecord& r) {
  return !r.tiff.make.empty() || !r.tiff.model.empty() || r.tiff.orientation || !r.tiff.software.empty() ||
         !r.tiff.dateTime.empty() || !r.exif.empty() || !r.gps.empty();
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
         c == '-' || c == '.';
}

std::string decodeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t end = text.find(';', i);
    if (end == std::string_view::npos || end - i > 10) {
      out += text[i];
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      uint32_t cp = 0;
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const char* first = name.data() + (hex ? 2 : 1);
      const auto [ptr, ec] = std::from_chars(first, name.data() + name.size(), cp, hex ? 16 : 10);
      if (ec != std::errc() || ptr != name.data() + name.size()) {
        out += text[i];
        continue;
      }
      pm::text::appendUtf8(out, cp == 0 ? char32_t(0xFFFD) : char32_t(cp)); // &#0; names no character
    } else {
      out += text[i];
      continue;
    }
    i = end;
  }
  return out;
}

} // namespace

std::string xmpSimpleValue(std::string_view xmp, std::string_view name) {
  for (size_t at = xmp.find(name); at != std::string_view::npos; at = xmp.find(name, at + 1)) {
    if (at == 0 || isNameChar(xmp[at - 1])) continue;
    const size_t after = at + name.size();
    if (after >= xmp.size()) break;
    if (xmp[at - 1] == '<' && xmp[after] == '>') { // element form
      const size_t end = xmp.find('<', after + 1);
      if (end == std::string_view::npos) break;
      return decodeXmlText(xmp.substr(after + 1, end - after - 1));
    }
    size_t p = after;
    while (p < xmp.size() && (xmp[p] == ' ' || xmp[p] == '\t' || xmp[p] == '\r' || xmp[p] == '\n')) ++p;
    if (p >= xmp.size() || xmp[p] != '=') continue;
    ++p;
    while (p < xmp.size() && (xmp[p] == ' ' || xmp[p] == '\t' || xmp[p] == '\r' || xmp[p] == '\n')) ++p;
    if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\'')) continue;
    const size_t end = xmp.find(xmp[p], p + 1);
    if (end == std::string_view::npos) break;
    return decodeXmlText(xmp.substr(p + 1, end - p - 1));
  }
  return {};
}

void readMetadata(const ContainerInfo& info, std::string_view typeIdentifier, ImageMetadataRecord& record) {
  (void)typeIdentifier; // every container has one EXIF source, so the kind no longer orders the search
  ImageMetadataRecord found;
  if (info.tiffFile)
    parseExifDirectories(*info.tiffFile, info.frameIfdOffset, found);
  else if (!info.exif.empty())
    parseExifBlock(reinterpret_cast<const uint8_t*>(info.exif.data()), info.exif.size(), found);
  // Containers that keep the EXIF and GPS sub-IFDs as TIFF structures of their own.
  if (auto tiff = tiffAt(reinterpret_cast<const uint8_t*>(info.exifIfdTiff.data()), info.exifIfdTiff.size()))
    parseExifSubIfd(*tiff, u32At(*tiff, 4), found.exif);
  if (auto tiff = tiffAt(reinterpret_cast<const uint8_t*>(info.gpsIfdTiff.data()), info.gpsIfdTiff.size()))
    parseGpsSubIfd(*tiff, u32At(*tiff, 4), found.gps);
  if (counts(found)) {
    record.tiff = std::move(found.tiff);
    record.exif = std::move(found.exif);
    record.gps = std::move(found.gps);
  }
  // Camera and orientation from the XMP packet when the directories lack them.
  if (!info.xmp.empty()) {
    if (record.tiff.make.empty()) record.tiff.make = xmpSimpleValue(info.xmp, "tiff:Make");
    if (record.tiff.model.empty()) record.tiff.model = xmpSimpleValue(info.xmp, "tiff:Model");
    if (!record.tiff.orientation) {
      const std::string text = xmpSimpleValue(info.xmp, "tiff:Orientation");
      double value = 0;
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (!text.empty() && ec == std::errc() && ptr == text.data() + text.size())
        record.tiff.orientation = roundToInt32(value);
    }
  }
  if (record.tiff.orientation && *record.tiff.orientation >= 1 && *record.tiff.orientation <= 8)
    record.orientation = *record.tiff.orientation;
  if (!info.xmp.empty()) {
    if (std::string lens = xmpSimpleValue(info.xmp, "aux:Lens"); !lens.empty())
      record.exifAux.lensModel = std::move(lens);
    if (std::string serial = xmpSimpleValue(info.xmp, "aux:SerialNumber"); !serial.empty())
      record.exifAux.serialNumber = std::move(serial);
  }
}

} // namespace vxlib::imageio
