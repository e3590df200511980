// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the three gain-map metadata forms into one record: Adobe's hdrgm XMP properties, the
// ISO 21496-1 binary payload, and Apple's HDRGainMap XMP with the maker-note headroom.
#include "decode/gain_map_info.h"

#include "xmp/namespaces.h"
#include "xmp/xml_tokenizer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace pm::decode {

namespace gain_map_parsers_detail {

// Collects one property's values while the XMP tokenizer walks the packet: the first attribute
// of that name, and the first element of that name with its rdf:li items and its whole text.
class PropertyCollector final : public pm::xmp::xml::Handler {
public:
  explicit PropertyCollector(const std::string& name) : name_(name) {}

  void startElement(const std::string& localName, const std::optional<std::string>& namespaceURI,
                    const std::string& qualifiedName,
                    std::vector<pm::xmp::xml::Attribute>& attributes) override {
    if (!attribute_) {
      for (const auto& a : attributes) {
        if (a.name == name_) {
          attribute_ = a.value;
          break;
        }
      }
    }
    if (depth_ > 0) {
      ++depth_;
      if (liDepth_ == 0 && localName == "li" && namespaceURI && *namespaceURI == pm::xmp::ns::kRdf) {
        liDepth_ = depth_;
        item_.clear();
      }
    } else if (!elementDone_ && qualifiedName == name_) {
      depth_ = 1;
      text_.clear();
    }
  }

  void characters(std::string_view text) override {
    if (depth_ == 0) return;
    text_.append(text);
    if (liDepth_ > 0) item_.append(text);
  }

  void endElement(const std::string&, const std::optional<std::string>&, const std::string&) override {
    if (depth_ == 0) return;
    if (depth_ == liDepth_) {
      items_.push_back(item_);
      liDepth_ = 0;
    }
    if (--depth_ == 0) elementDone_ = true;
  }

  // The attribute's value, else the element's items, else its whole text; an element left open
  // by a damaged packet gives nothing.
  std::vector<std::string> values() const {
    if (attribute_) return {*attribute_};
    if (!elementDone_) return {};
    if (!items_.empty()) return items_;
    return {text_};
  }

private:
  const std::string& name_;
  std::optional<std::string> attribute_;
  int depth_ = 0;   // nesting inside the property's element; 0 outside it
  int liDepth_ = 0; // depth of the open rdf:li; 0 when none is open
  bool elementDone_ = false;
  std::string text_;
  std::string item_;
  std::vector<std::string> items_;
};

// A C-locale number at the start of text (after XML white space and an optional '+'); finite only.
bool leadingNumber(const std::string& text, double& value) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && pm::xmp::xml::isSpace(*p)) ++p;
  if (p < end && *p == '+') {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) return false;
  }
  double v = 0;
  const auto [next, ec] = std::from_chars(p, end, v, std::chars_format::general);
  if (ec != std::errc() || next == p || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool channelValues(const std::string& xmp, const char* name, double (&channels)[3]) {
  return parseXmpChannelValues(xmpPropertyValues(xmp, name), channels);
}

// Big-endian words of an ISO 21496-1 payload; the caller has checked the length.
uint32_t beWord(const std::string& payload, size_t offset) {
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data()) + offset;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// numerator ÷ denominator; a zero denominator reads as 0.
double unsignedFraction(const std::string& payload, size_t offset) {
  const uint32_t d = beWord(payload, offset + 4);
  return d == 0 ? 0.0 : double(beWord(payload, offset)) / double(d);
}

double signedFraction(const std::string& payload, size_t offset) {
  const uint32_t d = beWord(payload, offset + 4);
  return d == 0 ? 0.0 : double(int32_t(beWord(payload, offset))) / double(d);
}

// Big-endian words of the Apple maker note, which is big-endian whatever the EXIF's order.
uint32_t noteWord(const uint8_t* note, size_t size, uint64_t offset, int bytes) {
  if (offset > size || uint64_t(bytes) > size - offset) return 0;
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | note[offset + size_t(i)];
  return value;
}

// Headroom in stops from the maker note's two values (m33, m48).
double appleStops(double m33, double m48) {
  if (m33 < 1) return m48 <= 0.01 ? 1.8 - 20 * m48 : 1.601 - 0.101 * m48;
  return m48 <= 0.01 ? 3.0 - 70 * m48 : 2.303 - 0.303 * m48;
}

} // namespace gain_map_parsers_detail

std::vector<std::string> xmpPropertyValues(const std::string& xmp, const std::string& name) {
  gain_map_parsers_detail::PropertyCollector collector(name);
  // A packet damaged partway still gives what stood before the damage.
  pm::xmp::xml::parse(xmp, collector, nullptr);
  return collector.values();
}

bool parseXmpChannelValues(const std::vector<std::string>& values, double (&channels)[3]) {
  if (values.empty()) return false;
  double read[3] = {0, 0, 0};
  const size_t count = std::min<size_t>(values.size(), 3);
  for (size_t i = 0; i < count; ++i)
    if (!gain_map_parsers_detail::leadingNumber(values[i], read[i])) return false;
  channels[0] = read[0];
  channels[1] = count >= 2 ? read[1] : read[0];
  channels[2] = count >= 3 ? read[2] : read[0];
  return true;
}

bool parseHdrgmXmp(const std::string& xmp, GainMapInfo& info) {
  using gain_map_parsers_detail::channelValues;
  if (xmp.size() <= 12 || xmp.find("hdrgm:Version") == std::string::npos) return false;
  GainMapInfo read = info;
  double capacityMax[3];
  if (!channelValues(xmp, "hdrgm:GainMapMax", read.gainMapMax) ||
      !channelValues(xmp, "hdrgm:HDRCapacityMax", capacityMax))
    return false;
  channelValues(xmp, "hdrgm:GainMapMin", read.gainMapMin);
  channelValues(xmp, "hdrgm:Gamma", read.gamma);
  channelValues(xmp, "hdrgm:OffsetSDR", read.offsetSdr);
  channelValues(xmp, "hdrgm:OffsetHDR", read.offsetHdr);
  const std::vector<std::string> base = xmpPropertyValues(xmp, "hdrgm:BaseRenditionIsHDR");
  read.baseRenditionIsHdr = !base.empty() && (base[0] == "True" || base[0] == "true" || base[0] == "1");
  read.hdrCapacity = std::exp2(capacityMax[0]);
  read.kind = GainMapKind::hdrgmXmp;
  info = read;
  return true;
}

bool parseIso21496Metadata(const std::string& payload, GainMapInfo& info) {
  using gain_map_parsers_detail::signedFraction;
  using gain_map_parsers_detail::unsignedFraction;
  // Header: versions (2 + 2), flags (1), two headroom fractions (8 + 8); then 40 bytes a channel.
  constexpr size_t kHeaderBytes = 21;
  constexpr size_t kChannelBytes = 40;
  if (payload.size() < 5) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  if ((uint32_t(p[0]) << 8 | p[1]) != 0) return false;
  const size_t channels = (p[4] & 0x80) ? 3 : 1;
  if (payload.size() < kHeaderBytes + kChannelBytes * channels) return false;
  GainMapInfo read = info;
  const double baseHeadroom = unsignedFraction(payload, 5);
  const double alternateHeadroom = unsignedFraction(payload, 13);
  for (size_t c = 0; c < 3; ++c) {
    const size_t at = kHeaderBytes + kChannelBytes * (channels == 3 ? c : 0);
    read.gainMapMin[c] = signedFraction(payload, at);
    read.gainMapMax[c] = signedFraction(payload, at + 8);
    read.gamma[c] = unsignedFraction(payload, at + 16);
    read.offsetSdr[c] = signedFraction(payload, at + 24);
    read.offsetHdr[c] = signedFraction(payload, at + 32);
  }
  read.baseRenditionIsHdr = baseHeadroom > alternateHeadroom;
  read.hdrCapacity = std::exp2(std::max(baseHeadroom, alternateHeadroom));
  read.kind = GainMapKind::iso21496;
  info = read;
  return true;
}

bool parseAppleGainMapXmp(const std::string& xmp, const std::vector<uint8_t>& exif, GainMapInfo& info) {
  double headroom = 0;
  double fromXmp[3];
  if (gain_map_parsers_detail::channelValues(xmp, "HDRGainMap:HDRGainMapHeadroom", fromXmp) &&
      fromXmp[0] > 1) {
    headroom = fromXmp[0];
  } else if (!appleHeadroomFromMakerNote(exif, headroom)) {
    return false;
  }
  info.hdrCapacity = headroom;
  info.kind = GainMapKind::appleHdrGainMap;
  return true;
}

bool appleHeadroomFromMakerNote(const std::vector<uint8_t>& exif, double& headroom) {
  using gain_map_parsers_detail::noteWord;
  constexpr uint16_t kExifIfdTag = 0x8769;
  constexpr uint16_t kMakerNoteTag = 0x927C;
  constexpr std::string_view kAppleSignature{"Apple iOS\0", 10};
  constexpr size_t kNoteEntriesAt = 16; // after the signature, a version and "MM"
  constexpr uint16_t kSignedRational = 10;

  TiffView view;
  uint32_t ifd0 = 0;
  if (!readTiffHeader(exif.data(), exif.size(), view, ifd0)) return false;
  uint32_t count = 0;
  uint32_t exifIfd = 0;
  if (!findIfdEntry(view, ifd0, kExifIfdTag, count, exifIfd) || uint64_t(exifIfd) + 2 > view.size)
    return false;
  uint32_t noteLength = 0;
  uint32_t noteOffset = 0;
  if (!findIfdEntry(view, exifIfd, kMakerNoteTag, noteLength, noteOffset)) return false;
  if (uint64_t(noteOffset) + 14 > view.size || noteLength <= 13) return false;
  const uint8_t* note = view.data + noteOffset;
  const size_t size = std::min<size_t>(noteLength, view.size - noteOffset);
  if (size < kNoteEntriesAt || std::memcmp(note, kAppleSignature.data(), kAppleSignature.size()) != 0)
    return false;

  std::optional<double> m33;
  std::optional<double> m48;
  const uint32_t entries = noteWord(note, size, 14, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = kNoteEntriesAt + 12 * uint64_t(i);
    if (entry + 12 > size) break;
    const uint32_t tag = noteWord(note, size, entry, 2);
    if ((tag != 33 && tag != 48) || noteWord(note, size, entry + 2, 2) != kSignedRational) continue;
    const uint64_t at = noteWord(note, size, entry + 8, 4);
    if (at + 8 > size) continue;
    const int32_t numerator = int32_t(noteWord(note, size, at, 4));
    const int32_t denominator = int32_t(noteWord(note, size, at + 4, 4));
    if (denominator == 0) continue;
    (tag == 33 ? m33 : m48) = double(numerator) / double(denominator);
  }
  if (!m33 || !m48) return false;
  const double value = std::exp2(gain_map_parsers_detail::appleStops(*m33, *m48));
  if (!std::isfinite(value) || !(value > 1)) return false;
  headroom = value;
  return true;
}

} // namespace pm::decode
