// SPDX-License-Identifier: GPL-3.0-or-later
// Writes gain-map JPEGs for the tests: a primary JPEG with an MPF list (APP2) naming a secondary
// JPEG that carries hdrgm XMP, an ISO 21496-1 payload or Apple's HDRGainMap XMP, plus the EXIF
// blocks with an Apple maker note. Pictures are encoded by the image layer's JPEG encoder.
#pragma once

#include "foundation/imageio/image_encoder.h"
#include "tests/support/test_support.h"
#include "xmp/namespaces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gain_map_fixture {

using pm::test::be16;
using pm::test::be32;

// Writes bytes to a file of that name in the test's own temporary folder; returns its path.
inline std::string writeTemp(const std::string& name, const std::string& bytes) {
  static const std::string dir = pm::test::makeTempDir("gainmap");
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(pm::test::writeFile(path, bytes));
  return path;
}

// Pixel (x, y) → R, G, B.
using PixelFn = std::function<void(int x, int y, uint8_t rgb[3])>;

inline std::string encodeJpeg(int width, int height, const PixelFn& pixel, int orientation = 1,
                              const std::string& icc = {}) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      pixel(x, y, p);
      p[3] = 255;
    }
  }
  vxlib::imageio::PixelView view{
      pixels.data(), int64_t(width) * 4, width, height, vxlib::imageio::PixelFormat::rgba8, false, false};
  vxlib::imageio::EncodeOptions options;
  options.quality = 0.95;
  options.orientation = orientation;
  options.iccProfile = icc;
  std::string bytes;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::encode(view, options, bytes, &error)) << error;
  return bytes;
}

// A smooth colour picture and a gain map with structure in every channel.
inline void basePixel(int x, int y, uint8_t rgb[3]) {
  rgb[0] = uint8_t(20 + x * 4 % 230);
  rgb[1] = uint8_t(10 + y * 5 % 240);
  rgb[2] = uint8_t((x * 3 + y * 2) % 256);
}
inline void gainPixel(int x, int y, uint8_t rgb[3]) {
  rgb[0] = uint8_t(x * 9 % 256);
  rgb[1] = uint8_t(y * 11 % 256);
  rgb[2] = uint8_t((x + y) * 7 % 256);
}

// One marker segment: FF, marker, big-endian length (payload + 2), payload.
inline std::string segment(uint8_t marker, const std::string& payload) {
  return std::string{char(0xFF), char(marker)} + be16(unsigned(payload.size() + 2)) + payload;
}

// The JPEG with `segments` placed right after its start-of-image marker.
inline std::string withSegments(const std::string& jpeg, const std::string& segments) {
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

inline std::string xmpSegment(const std::string& packet) {
  return segment(0xE1, std::string(pm::xmp::ns::kJpegXmpSignature) + packet);
}

inline std::string isoSegment(const std::string& payload) {
  return segment(0xE2, std::string("urn:iso:std:iso:ts:21496:-1\0", 28) + payload);
}

inline std::string exifSegment(const std::string& tiff) {
  return segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

// The APP2 MPF segment of a two-picture file: MPFVersion, NumberOfImages and the MP Entry list.
// Offsets count from the segment's TIFF header; entry 0 is the primary (offset 0).
inline std::string mpfSegment(uint32_t primarySize, uint32_t secondarySize, uint32_t secondaryOffset) {
  std::string t = std::string("MM\0*", 4) + be32(8);
  t += be16(3);
  t += be16(0xB000) + be16(7) + be32(4) + "0100";
  t += be16(0xB001) + be16(4) + be32(1) + be32(2);
  t += be16(0xB002) + be16(7) + be32(32) + be32(8 + 2 + 3 * 12 + 4);
  t += be32(0);
  t += be32(0x20030000) + be32(primarySize) + be32(0) + be16(0) + be16(0);
  t += be32(0x00000000) + be32(secondarySize) + be32(secondaryOffset) + be16(0) + be16(0);
  return segment(0xE2, std::string("MPF\0", 4) + t);
}
// The MPF segment's length, whatever its values.
inline size_t mpfSegmentSize() {
  return mpfSegment(0, 0, 0).size();
}

// primary (+ extra segments after the MPF one) followed by secondary, with the MPF list naming it.
inline std::string mpfFile(const std::string& primary, const std::string& secondary,
                           const std::string& extraSegments = {}) {
  const size_t total = primary.size() + mpfSegmentSize() + extraSegments.size();
  // The MPF TIFF header sits after SOI (2), the marker and length (4) and "MPF\0" (4).
  const uint32_t tiffHeader = 10;
  const std::string mpf =
      mpfSegment(uint32_t(total), uint32_t(secondary.size()), uint32_t(total - tiffHeader));
  return withSegments(primary, mpf + extraSegments) + secondary;
}

// hdrgm XMP of a gain-map picture. Each value is written as given: "2" as an attribute, or a
// list "a,b,c" as an rdf:Seq element. An empty value leaves the property out.
struct Hdrgm {
  std::string version = "1.0";
  std::string gainMapMin = "0";
  std::string gainMapMax = "2";
  std::string gamma = "1";
  std::string offsetSdr = "0.015625";
  std::string offsetHdr = "0.015625";
  std::string capacityMin = "0";
  std::string capacityMax = "2";
  std::string baseIsHdr = "False";
};

inline std::string hdrgmPacket(const Hdrgm& h) {
  std::string attributes;
  std::string elements;
  auto put = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    if (value.find(',') == std::string::npos) {
      attributes += std::string(" hdrgm:") + name + "=\"" + value + "\"";
      return;
    }
    elements += std::string("<hdrgm:") + name + "><rdf:Seq>";
    size_t start = 0;
    for (;;) {
      const size_t comma = value.find(',', start);
      elements += "<rdf:li>" + value.substr(start, comma - start) + "</rdf:li>";
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    elements += std::string("</rdf:Seq></hdrgm:") + name + ">";
  };
  put("Version", h.version);
  put("GainMapMin", h.gainMapMin);
  put("GainMapMax", h.gainMapMax);
  put("Gamma", h.gamma);
  put("OffsetSDR", h.offsetSdr);
  put("OffsetHDR", h.offsetHdr);
  put("HDRCapacityMin", h.capacityMin);
  put("HDRCapacityMax", h.capacityMax);
  put("BaseRenditionIsHDR", h.baseIsHdr);
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"" +
         attributes + ">" + elements + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Apple's gain-map XMP; an empty headroom leaves it out.
inline std::string applePacket(const std::string& headroom) {
  std::string p = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                  "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                  "<rdf:Description rdf:about=\"\" xmlns:HDRGainMap=\"http://ns.apple.com/HDRGainMap/1.0/\">"
                  "<HDRGainMap:HDRGainMapVersion>65536</HDRGainMap:HDRGainMapVersion>";
  if (!headroom.empty())
    p += "<HDRGainMap:HDRGainMapHeadroom>" + headroom + "</HDRGainMap:HDRGainMapHeadroom>";
  return p + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A fraction of an ISO 21496-1 payload: numerator and denominator, big-endian.
struct Fraction {
  int64_t numerator = 0;
  uint32_t denominator = 1;
};
inline std::string fraction(const Fraction& f) {
  return be32(uint32_t(f.numerator)) + be32(f.denominator);
}
struct IsoChannel {
  Fraction min{0, 1}, max{2, 1}, gamma{1, 1}, offsetSdr{1, 64}, offsetHdr{1, 64};
};
// Minimum version 0, writer version 0, flags, headrooms, then one or three channel blocks.
inline std::string isoPayload(uint8_t flags, Fraction base, Fraction alternate,
                              const std::vector<IsoChannel>& channels, uint16_t minimumVersion = 0) {
  std::string p =
      be16(minimumVersion) + be16(0) + std::string(1, char(flags)) + fraction(base) + fraction(alternate);
  for (const IsoChannel& c : channels)
    p +=
        fraction(c.min) + fraction(c.max) + fraction(c.gamma) + fraction(c.offsetSdr) + fraction(c.offsetHdr);
  return p;
}

// A 16- or 32-bit word in either byte order.
inline std::string word(uint32_t v, int bytes, bool bigEndian) {
  std::string s;
  for (int i = 0; i < bytes; ++i) {
    const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
    s += char((v >> shift) & 0xFF);
  }
  return s;
}

// An Apple maker-note entry: tag, type, the value's offset from the note's start, its rational.
struct NoteEntry {
  uint16_t tag = 33;
  uint16_t type = 10;
  int32_t numerator = 0;
  int32_t denominator = 1;
};

// An EXIF TIFF block: IFD0 with the EXIF IFD pointer, the EXIF IFD with the maker note, then
// "Apple iOS\0", version 1, "MM", the entries (big-endian always) and their rationals.
inline std::string appleExif(const std::vector<NoteEntry>& entries, bool bigEndian = false,
                             const std::string& signature = std::string("Apple iOS\0", 10)) {
  std::string note = signature + be16(1) + "MM" + be16(uint16_t(entries.size()));
  const size_t valuesAt = 16 + 12 * entries.size();
  std::string values;
  for (size_t i = 0; i < entries.size(); ++i) {
    note += be16(entries[i].tag) + be16(entries[i].type) + be32(1) + be32(uint32_t(valuesAt + 8 * i));
    values += be32(uint32_t(entries[i].numerator)) + be32(uint32_t(entries[i].denominator));
  }
  note += values;
  const auto w16 = [&](uint32_t v) { return word(v, 2, bigEndian); };
  const auto w32 = [&](uint32_t v) { return word(v, 4, bigEndian); };
  std::string t = std::string(bigEndian ? "MM" : "II") + w16(42) + w32(8);
  const uint32_t exifIfd = 8 + 2 + 12 + 4;
  t += w16(1) + w16(0x8769) + w16(4) + w32(1) + w32(exifIfd) + w32(0);
  const uint32_t noteAt = exifIfd + 2 + 12 + 4;
  t += w16(1) + w16(0x927C) + w16(7) + w32(uint32_t(note.size())) + w32(noteAt) + w32(0);
  return t + note;
}

} // namespace gain_map_fixture
