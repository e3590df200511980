// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF header location, directory walking and value conversion; every read is bounds-checked.
#include "foundation/imageio/exif_ifd.h"

#include <cmath>
#include <cstring>

namespace vxlib::imageio {

namespace {

// Turns the bytes of a TIFF block into directory entries, and those into numbers, lists and text.
// findTiffHeader or tiffAt first settles where offset 0 lies and which byte order holds; the
// TiffBytes they return goes into the later calls. readIfdEntries checks type, count and value
// range once, and the converters then take an accepted entry together with the same TiffBytes.
// TiffBytes only points into the caller's buffer, which must stay alive meanwhile. Input that
// cannot be read gives 0, an empty result or nullopt.
constexpr uint32_t kEntryBytes = 12;

bool fits(const TiffBytes& tiff, uint64_t offset, uint64_t length) {
  // Written as a subtraction because offset + length could wrap around in 64 bits. With size 100,
  // offset 96 and length 8, the test 8 <= 4 fails; the first half keeps the subtraction from going
  // below zero.
  return offset <= tiff.size && length <= tiff.size - offset;
}

uint64_t u64At(const TiffBytes& tiff, uint64_t offset) {
  if (!fits(tiff, offset, 8)) return 0;
  const uint64_t first = u32At(tiff, offset), second = u32At(tiff, offset + 4);
  // The byte order also decides which 32-bit half is the high one: the second in a little-endian
  // block, the first in a big-endian one.
  return tiff.littleEndian ? (second << 32) | first : (first << 32) | second;
}

bool isTiffHeader(const uint8_t* p, size_t size) {
  return size >= 8 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0);
}

// A rational, with a zero denominator giving 0 as the TIFF readers of cameras expect.
double ratio(double numerator, double denominator) {
  // Both parts arrive as doubles, so 1/3 keeps its fraction and -2147483648 / -1 cannot overflow.
  return denominator == 0 ? 0.0 : numerator / denominator;
}

} // namespace

uint32_t ifdTypeSize(uint16_t type) {
  switch (type) {
  case 1: // BYTE
  case 2: // ASCII
  case 6: // SBYTE
  case 7: // UNDEFINED
    return 1;
  case 3: // SHORT
  case 8: // SSHORT
    return 2;
  case 4:  // LONG
  case 9:  // SLONG
  case 11: // FLOAT
    return 4;
  case 5:  // RATIONAL
  case 10: // SRATIONAL
  case 12: // DOUBLE
    return 8;
  default:
    // Size 0 doubles as the mark of an unknown type: readIfdEntries drops such entries and
    // ifdNumber returns 0 for them.
    return 0;
  }
}

uint16_t u16At(const TiffBytes& tiff, uint64_t offset) {
  if (tiff.data == nullptr || !fits(tiff, offset, 2)) return 0;
  const uint8_t* p = tiff.data + offset;
  return tiff.littleEndian ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]);
}

uint32_t u32At(const TiffBytes& tiff, uint64_t offset) {
  if (tiff.data == nullptr || !fits(tiff, offset, 4)) return 0;
  const uint8_t* p = tiff.data + offset;
  if (tiff.littleEndian)
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::optional<TiffBytes> tiffAt(const uint8_t* data, size_t size) {
  // A header needs 8 bytes, so the first-directory offset at byte 4 can be read from any TiffBytes
  // returned here.
  if (data == nullptr || !isTiffHeader(data, size)) return std::nullopt;
  return TiffBytes{data, size, data[0] == 'I'};
}

std::optional<TiffBytes> findTiffHeader(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 8) return std::nullopt;
  if (!isTiffHeader(data, size) && std::memcmp(data, "Exif", 4) != 0) {
    // A HEIF "Exif" item: a 32-bit big-endian offset to the TIFF header, counted after itself.
    const uint64_t skip =
        uint64_t(data[0]) << 24 | uint64_t(data[1]) << 16 | uint64_t(data[2]) << 8 | data[3];
    // size is at least 8 here, so size - 4 cannot wrap. An offset of 6 in front of "Exif\0\0"
    // skips 4 + 6 = 10 bytes, straight to the TIFF header. An offset that is too large leaves data
    // as it was, and tiffAt then rejects it.
    if (skip <= size - 4) {
      data += skip + 4;
      size -= skip + 4;
    }
  }
  // Tested after the offset prefix is gone, because a HEIF offset of 0 can still leave "Exif\0\0"
  // ahead of the header.
  if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
    data += 6;
    size -= 6;
  }
  return tiffAt(data, size);
}

std::vector<IfdEntry> readIfdEntries(const TiffBytes& tiff, uint64_t offset) {
  std::vector<IfdEntry> entries;
  if (!fits(tiff, offset, 2)) return entries;
  const uint32_t count = u16At(tiff, offset);
  if (count > kMaxIfdEntries) return entries;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Two bytes of entry count come before the 12-byte entries: in a directory at 8, entry 0
    // starts at 10 and entry 1 at 22.
    const uint64_t at = offset + 2 + uint64_t(kEntryBytes) * i;
    if (!fits(tiff, at, kEntryBytes)) break;
    IfdEntry entry;
    entry.tag = u16At(tiff, at);
    entry.type = u16At(tiff, at + 2);
    entry.count = u32At(tiff, at + 4);
    const uint32_t size = ifdTypeSize(entry.type);
    if (size == 0 || entry.count == 0 || entry.count > kMaxIfdValueCount) continue;
    // count <= 2^24 and size <= 8: the product cannot overflow 64 bits.
    const uint64_t bytes = uint64_t(entry.count) * size;
    // Values of up to 4 bytes sit in the entry itself, larger ones at the offset stored there. Two
    // SHORTs (4 bytes) are read at at + 8; three (6 bytes) are looked up through the offset.
    entry.valueOffset = bytes <= 4 ? at + 8 : u32At(tiff, at + 8);
    // This check lets ifdString and userComment form pointers from valueOffset, so it has to cover
    // the whole value array and not just its first value.
    if (!fits(tiff, entry.valueOffset, bytes)) continue;
    entry.valid = true;
    entries.push_back(entry);
  }
  return entries;
}

uint32_t nextIfdOffset(const TiffBytes& tiff, uint64_t offset) {
  if (!fits(tiff, offset, 2)) return 0;
  // The link follows the last stored entry, so the count in the file is used and not the number of
  // entries readIfdEntries accepted. A directory at 8 with 3 entries has its link at 8 + 2 + 36 =
  // 46.
  return u32At(tiff, offset + 2 + uint64_t(kEntryBytes) * u16At(tiff, offset));
}

const IfdEntry* findIfdEntry(const std::vector<IfdEntry>& entries, uint16_t tag) {
  for (const IfdEntry& entry : entries)
    if (entry.tag == tag) return &entry;
  return nullptr;
}

double ifdNumber(const TiffBytes& tiff, const IfdEntry& entry, uint32_t i) {
  const uint32_t size = ifdTypeSize(entry.type);
  if (!entry.valid || size == 0 || i >= entry.count) return 0;
  const uint64_t at = entry.valueOffset + uint64_t(i) * size;
  // Checked again because tiff.data is indexed directly below and the entry might be paired with a
  // different block.
  if (!fits(tiff, at, size)) return 0;
  switch (entry.type) {
  case 1:
  case 7:
    return tiff.data[at];
  case 6:
    return int8_t(tiff.data[at]);
  case 3:
    return u16At(tiff, at);
  case 8:
    // The cast brings back the sign: 0xFFFE becomes -2.
    return int16_t(u16At(tiff, at));
  case 4:
    return u32At(tiff, at);
  case 9:
    return int32_t(u32At(tiff, at));
  case 5:
    return ratio(u32At(tiff, at), u32At(tiff, at + 4));
  case 10:
    return ratio(int32_t(u32At(tiff, at)), int32_t(u32At(tiff, at + 4)));
  case 11: {
    const uint32_t bits = u32At(tiff, at);
    float value;
    // Copies the bit pattern; a pointer cast to float would break the language's aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  case 12: {
    const uint64_t bits = u64At(tiff, at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  default:
    return 0; // ASCII
  }
}

std::string ifdString(const TiffBytes& tiff, const IfdEntry& entry) {
  if (!entry.valid || (entry.type != 1 && entry.type != 2 && entry.type != 7)) return {};
  if (!fits(tiff, entry.valueOffset, entry.count)) return {};
  const char* p = reinterpret_cast<const char*>(tiff.data + entry.valueOffset);
  // The count bounds the search because a NUL is not guaranteed. It equals the byte length here,
  // since the three accepted types are one byte wide.
  std::string text(p, strnlen(p, entry.count));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

int32_t roundToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  const double rounded = std::round(value); // halves away from zero
  // The range is tested after rounding and before the cast, which would be undefined outside it:
  // 2147483647.4 is kept, while 2147483647.5 rounds up to 2147483648 and gives 0.
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return 0;
  return int32_t(rounded);
}

std::optional<double> ifdOptionalNumber(const TiffBytes& tiff, const IfdEntry& entry) {
  if (entry.type == 2) return std::nullopt;
  const double value = ifdNumber(tiff, entry, 0);
  // Only FLOAT and DOUBLE can fail here. A rational with a zero denominator has already become 0
  // and counts as present.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int32_t> ifdOptionalInt(const TiffBytes& tiff, const IfdEntry& entry) {
  const auto value = ifdOptionalNumber(tiff, entry);
  if (!value) return std::nullopt;
  return roundToInt32(*value);
}

std::vector<int32_t> ifdIntList(const TiffBytes& tiff, const IfdEntry& entry) {
  std::vector<int32_t> values;
  if (entry.type == 2) return values;
  // The cap keeps a corrupt count, which may be as high as 16777216, from growing the list.
  const uint32_t n = std::min(entry.count, kMaxIfdListValues);
  for (uint32_t i = 0; i < n; ++i) values.push_back(roundToInt32(ifdNumber(tiff, entry, i)));
  return values;
}

std::vector<double> ifdNumberList(const TiffBytes& tiff, const IfdEntry& entry) {
  std::vector<double> values;
  if (entry.type == 2) return values;
  const uint32_t n = std::min(entry.count, kMaxIfdListValues);
  for (uint32_t i = 0; i < n; ++i) values.push_back(ifdNumber(tiff, entry, i));
  return values;
}

std::optional<double> gpsCoordinate(const TiffBytes& tiff, const IfdEntry& entry) {
  if (entry.type != 5 || entry.count < 1) return std::nullopt;
  double degrees = ifdNumber(tiff, entry, 0);
  if (entry.count >= 2) degrees += ifdNumber(tiff, entry, 1) / 60.0;
  // 48/1, 51/1, 30/1 gives 48 + 0.85 + 0.00833 = 48.85833. The result is never negative, since
  // RATIONAL is unsigned; the hemisphere is held in a separate tag.
  if (entry.count >= 3) degrees += ifdNumber(tiff, entry, 2) / 3600.0;
  return degrees;
}

} // namespace vxlib::imageio
