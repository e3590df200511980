// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF directories as the DNG writer builds them: one typed entry per tag, kept in tag order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fennic {

// TIFF field types used by the writer and the directory walker.
enum DngType : uint16_t {
  kTypeByte = 1,
  kTypeAscii = 2,
  kTypeShort = 3,
  kTypeLong = 4,
  kTypeRational = 5,
  kTypeSByte = 6,
  kTypeUndefined = 7,
  kTypeSShort = 8,
  kTypeSLong = 9,
  kTypeSRational = 10,
  kTypeFloat = 11,
  kTypeDouble = 12,
  kTypeIfd = 13,
};

// Bytes per element of a TIFF type; 0 for a type this code does not know.
uint32_t dngTypeSize(uint16_t type);

// One directory entry. `bytes` holds count elements in little-endian order, exactly
// count * dngTypeSize(type) bytes.
struct DngEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;

  // Element i read as an unsigned number (BYTE, SHORT, LONG and their signed kinds);
  // 0 when out of range or not an integer type.
  uint32_t uintAt(uint32_t i) const;
  // Element i as a real number (integers, rationals, floats); 0 when out of range.
  double realAt(uint32_t i) const;
  // ASCII value up to its first NUL.
  std::string text() const;
};

// A directory: at most one entry per tag, in ascending tag order; setting a tag replaces it.
class DngDirectory {
public:
  void set(DngEntry entry) { entries_[entry.tag] = std::move(entry); }
  void remove(uint16_t tag) { entries_.erase(tag); }
  const DngEntry* find(uint16_t tag) const;
  bool has(uint16_t tag) const { return entries_.count(tag) != 0; }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const std::map<uint16_t, DngEntry>& entries() const { return entries_; }

private:
  std::map<uint16_t, DngEntry> entries_;
};

// Adds one entry of `type` holding `values` (each narrowed to the type's width), replacing
// an entry the tag held before. Rational types take numerator/denominator pairs in turn.
void dng_set_tag(DngDirectory& dir, uint16_t tag, uint16_t type, const std::vector<int64_t>& values);
// Adds a BYTE / UNDEFINED / ASCII entry from raw bytes (ASCII gets its terminating NUL added).
void dng_set_bytes(DngDirectory& dir, uint16_t tag, uint16_t type, const std::vector<uint8_t>& bytes);

} // namespace fennic
