// SPDX-License-Identifier: GPL-3.0-or-later
// Small TIFF, Exif-JPEG and RAF files built byte by byte for the metadata reader's tests, so
// each case can hold exactly the damage or the corner it is about.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pm::test::tiff {

enum Type : uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kUndefined = 7,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12
};

struct Entry {
  uint16_t tag = 0;
  uint16_t type = kShort;
  std::vector<double> numbers; // rationals as numerator, denominator pairs
  std::string text;            // ASCII/BYTE/UNDEFINED bytes, written as given (no NUL added)
  int ifdRef = -1;             // the value is the offset of directory ifdRef (type LONG)
  int64_t countOverride = -1;  // a count that lies about the values
};

struct Ifd {
  std::vector<Entry> entries;
  int next = -1; // index of the next directory in the chain
};

inline Entry num(uint16_t tag, uint16_t type, std::vector<double> values) {
  return Entry{tag, type, std::move(values), {}, -1, -1};
}
inline Entry text(uint16_t tag, std::string s, uint16_t type = kAscii) {
  return Entry{tag, type, {}, std::move(s), -1, -1};
}
inline Entry ref(uint16_t tag, int ifd) {
  return Entry{tag, kLong, {}, {}, ifd, -1};
}

class Writer {
public:
  explicit Writer(bool littleEndian) : le_(littleEndian) {}
  void put16(std::string& s, uint32_t v) const {
    const char b[2] = {char(le_ ? v : v >> 8), char(le_ ? v >> 8 : v)};
    s.append(b, 2);
  }
  void put32(std::string& s, uint32_t v) const {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (le_ ? 8 * i : 8 * (3 - i))));
  }
  void put64(std::string& s, uint64_t v) const {
    for (int i = 0; i < 8; ++i) s.push_back(char(v >> (le_ ? 8 * i : 8 * (7 - i))));
  }
  std::string values(const Entry& e) const {
    std::string s;
    if (e.ifdRef >= 0) return s; // filled later
    if (e.type == kAscii || e.type == kByte || e.type == kUndefined) {
      if (!e.text.empty() || e.numbers.empty()) return e.text;
    }
    for (size_t i = 0; i < e.numbers.size(); ++i) {
      const double v = e.numbers[i];
      switch (e.type) {
      case kByte:
      case kUndefined:
        s.push_back(char(int(v)));
        break;
      case kShort:
        put16(s, uint32_t(int64_t(v)));
        break;
      case kLong:
        put32(s, uint32_t(int64_t(v)));
        break;
      case kRational:
      case kSRational:
        put32(s, uint32_t(int64_t(v)));
        break;
      case kFloat: {
        const float f = float(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put32(s, bits);
        break;
      }
      case kDouble: {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        put64(s, bits);
        break;
      }
      default:
        break;
      }
    }
    return s;
  }
  static uint32_t count(const Entry& e) {
    if (e.countOverride >= 0) return uint32_t(e.countOverride);
    if (e.ifdRef >= 0) return 1;
    if (e.type == kAscii || e.type == kByte || e.type == kUndefined)
      return uint32_t(!e.text.empty() || e.numbers.empty() ? e.text.size() : e.numbers.size());
    if (e.type == kRational || e.type == kSRational) return uint32_t(e.numbers.size() / 2);
    return uint32_t(e.numbers.size());
  }

  // A whole TIFF: header, the directories one after another, then the out-of-line values.
  std::string build(const std::vector<Ifd>& ifds, uint16_t magic = 42) const {
    std::vector<uint32_t> at(ifds.size());
    uint32_t pos = 8;
    for (size_t i = 0; i < ifds.size(); ++i) {
      at[i] = pos;
      pos += 2 + 12 * uint32_t(ifds[i].entries.size()) + 4;
    }
    std::string head = le_ ? "II" : "MM";
    put16(head, magic);
    put32(head, ifds.empty() ? 0 : at[0]);
    std::string dirs, data;
    const uint32_t dataStart = pos;
    for (size_t i = 0; i < ifds.size(); ++i) {
      put16(dirs, uint32_t(ifds[i].entries.size()));
      for (const Entry& e : ifds[i].entries) {
        put16(dirs, e.tag);
        put16(dirs, e.type);
        put32(dirs, count(e));
        std::string v = values(e);
        if (e.ifdRef >= 0) put32(v, at[size_t(e.ifdRef)]);
        if (v.size() <= 4) {
          v.resize(4, '\0');
          dirs += v;
        } else {
          put32(dirs, dataStart + uint32_t(data.size()));
          data += v;
          if (data.size() % 2) data.push_back('\0');
        }
      }
      const bool chained = ifds[i].next >= 0 && size_t(ifds[i].next) < ifds.size(); // else the chain ends
      put32(dirs, chained ? at[size_t(ifds[i].next)] : 0);
    }
    return head + dirs + data;
  }

private:
  bool le_;
};

// A baseline JPEG skeleton: SOI, an optional APP1 "Exif" block holding tiffBytes, an optional
// other APP1 payload, a frame header, a scan header and EOI (no real entropy data).
inline std::string jpeg(const std::string& tiffBytes, uint16_t width, uint16_t height, uint8_t components,
                        const std::string& otherApp1 = {}, uint8_t frameMarker = 0xC0) {
  auto be16 = [](uint32_t v) { return std::string{char(v >> 8), char(v)}; };
  std::string s = "\xFF\xD8";
  if (!otherApp1.empty()) s += std::string("\xFF\xE1", 2) + be16(uint32_t(otherApp1.size() + 2)) + otherApp1;
  if (!tiffBytes.empty()) {
    const std::string payload = std::string("Exif\0\0", 6) + tiffBytes;
    s += std::string("\xFF\xE1", 2) + be16(uint32_t(payload.size() + 2)) + payload;
  }
  std::string frame;
  frame += char(8);
  frame += be16(height) + be16(width);
  frame += char(components);
  for (uint8_t c = 0; c < components; ++c) frame += std::string{char(c + 1), char(0x11), char(0)};
  s += std::string{char(0xFF), char(frameMarker)} + be16(uint32_t(frame.size() + 2)) + frame;
  s += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  s += "\xFF\xD9";
  return s;
}

// A RAF container: the magic, the camera model at 28, the embedded JPEG's offset at 84.
inline std::string raf(const std::string& model, const std::string& embeddedJpeg) {
  std::string s = "FUJIFILMCCD-RAW 0201FF383501";
  s.resize(28, '\0');
  s += model;
  s.resize(84, '\0');
  const uint32_t offset = 160;
  s += std::string{char(offset >> 24), char(offset >> 16), char(offset >> 8), char(offset)};
  s += std::string{char(embeddedJpeg.size() >> 24), char(embeddedJpeg.size() >> 16),
                   char(embeddedJpeg.size() >> 8), char(embeddedJpeg.size())};
  s.resize(offset, '\0');
  return s + embeddedJpeg;
}

} // namespace pm::test::tiff
