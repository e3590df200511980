// SPDX-License-Identifier: GPL-3.0-or-later
// Typed TIFF directory entries: element access and construction from plain numbers.
#include "fennic_ffi/dng_directory.h"
#include "fennic_ffi/internal.h"

#include <algorithm>
#include <cstring>

namespace fennic {

// Converts between plain numbers and the little-endian bytes a directory entry stores. The setters
// build an entry by appending the low bytes of each value, derive its count and hand it to the
// directory, which replaces what the tag held. The readers check an index against both the count
// and the bytes present, then assemble the element according to its type. The element size given
// here drives both directions, and a size of 0 makes the readers return 0.
uint32_t dngTypeSize(uint16_t type) {
  return uint32_t(tiffTypeSize(type));
}

namespace {

// The caller checks bounds beforehand. Width may be at most 4, since the result has 32 bits;
// 8-byte values are read as two halves.
uint32_t readLe(const std::vector<uint8_t>& b, size_t offset, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < width; ++k) v |= uint32_t(b[offset + k]) << (8 * k);
  return v;
}

void appendLe(std::vector<uint8_t>& out, uint64_t v, uint32_t width) {
  for (uint32_t k = 0; k < width; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

} // namespace

uint32_t DngEntry::uintAt(uint32_t i) const {
  const uint32_t size = dngTypeSize(type);
  if (i >= count || size == 0 || size_t(i + 1) * size > bytes.size()) return 0;
  switch (type) {
  case kTypeByte:
  case kTypeUndefined:
  case kTypeShort:
  case kTypeLong:
  case kTypeIfd:
    return readLe(bytes, size_t(i) * size, size);
  case kTypeSByte:
    // Sign-extended before the cast to unsigned: byte 0xFF becomes 0xFFFFFFFF, which realAt turns
    // back into -1.
    return uint32_t(int32_t(int8_t(bytes[i])));
  case kTypeSShort:
    return uint32_t(int32_t(int16_t(readLe(bytes, size_t(i) * 2, 2))));
  case kTypeSLong:
    return readLe(bytes, size_t(i) * 4, 4);
  default:
    return 0;
  }
}

double DngEntry::realAt(uint32_t i) const {
  const uint32_t size = dngTypeSize(type);
  if (i >= count || size == 0 || size_t(i + 1) * size > bytes.size()) return 0;
  const size_t at = size_t(i) * size;
  switch (type) {
  case kTypeRational: {
    const uint32_t n = readLe(bytes, at, 4), d = readLe(bytes, at + 4, 4);
    // A zero denominator reads as 0 instead of infinity or NaN, so a caller can't tell it from a
    // true zero.
    return d == 0 ? 0.0 : double(n) / double(d);
  }
  case kTypeSRational: {
    const int32_t n = int32_t(readLe(bytes, at, 4)), d = int32_t(readLe(bytes, at + 4, 4));
    return d == 0 ? 0.0 : double(n) / double(d);
  }
  case kTypeFloat: {
    const uint32_t bits = readLe(bytes, at, 4);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  case kTypeDouble: {
    // The low word comes first in the byte order, so the second word supplies the upper 32 bits.
    const uint64_t bits = uint64_t(readLe(bytes, at, 4)) | (uint64_t(readLe(bytes, at + 4, 4)) << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  case kTypeSByte:
  case kTypeSShort:
  case kTypeSLong:
    return double(int32_t(uintAt(i)));
  default:
    return double(uintAt(i));
  }
}

std::string DngEntry::text() const {
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
  return std::string(bytes.begin(), end);
}

// The pointer refers to the entry inside the map: it survives the setting of other tags but not
// the removal of this one.
const DngEntry* DngDirectory::find(uint16_t tag) const {
  const auto it = entries_.find(tag);
  return it == entries_.end() ? nullptr : &it->second;
}

void dng_set_tag(DngDirectory& dir, uint16_t tag, uint16_t type, const std::vector<int64_t>& values) {
  DngEntry e;
  e.tag = tag;
  e.type = type;
  const bool rational = type == kTypeRational || type == kTypeSRational;
  // Rationals count pairs, and an odd trailing value is dropped: five values give a count of 2
  // with four numbers written.
  e.count = uint32_t(rational ? values.size() / 2 : values.size());
  const uint32_t width = rational ? 4 : dngTypeSize(type);
  const size_t used = rational ? size_t(e.count) * 2 : values.size();
  e.bytes.reserve(used * width);
  // Only the low bytes are kept, with no range check: -1 as a SHORT is stored as FF FF, and 65536
  // as 00 00.
  for (size_t i = 0; i < used; ++i) appendLe(e.bytes, uint64_t(values[i]), width);
  dir.set(std::move(e));
}

void dng_set_bytes(DngDirectory& dir, uint16_t tag, uint16_t type, const std::vector<uint8_t>& bytes) {
  DngEntry e;
  e.tag = tag;
  e.type = type;
  e.bytes = bytes;
  if (type == kTypeAscii) e.bytes.push_back(0);
  // Counts bytes, which is right only for one-byte element types. The ASCII terminator is
  // included, so "abc" has a count of 4.
  e.count = uint32_t(e.bytes.size());
  dir.set(std::move(e));
}

} // namespace fennic
