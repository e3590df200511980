// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds-checked access to TIFF structures: the header, image file directories and their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vxlib::imageio {

// Directories claiming more entries than this are treated as garbage and yield none.
inline constexpr uint32_t kMaxIfdEntries = 1000;
// An entry's value count above this is not a real tag; it is dropped (also bounds count * size).
inline constexpr uint32_t kMaxIfdValueCount = 16777216;
// Integer and number lists keep at most this many values (no EXIF list tag needs more).
inline constexpr uint32_t kMaxIfdListValues = 64;

// A TIFF structure in memory (not owned). Offsets count from the start of the TIFF header.
struct TiffBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool littleEndian = true; // "II"; false for "MM"
};

// One accepted directory entry.
struct IfdEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t valueOffset = 0; // offset of the first value in the block
  bool valid = false;
};

// Bytes of one value of a TIFF field type; 0 for unknown types.
uint32_t ifdTypeSize(uint16_t type);

// A 16- or 32-bit value at an offset in the block's byte order; 0 when it does not fit.
uint16_t u16At(const TiffBytes& tiff, uint64_t offset);
uint32_t u32At(const TiffBytes& tiff, uint64_t offset);

// A TIFF header at the very start of the bytes ("II*\0" or "MM\0*"), or nothing.
std::optional<TiffBytes> tiffAt(const uint8_t* data, size_t size);

// Locates the TIFF header of an EXIF block: bare, after "Exif\0\0", or after a HEIF item's
// 32-bit big-endian offset prefix. Nothing when there is none.
std::optional<TiffBytes> findTiffHeader(const uint8_t* data, size_t size);

// The entries of the directory at `offset` that fit in the block, in file order. A directory that
// claims more than kMaxIfdEntries yields none; the first entry not wholly inside ends the list;
// entries of unknown types, of count 0 or above kMaxIfdValueCount, or whose values do not fit
// are dropped.
std::vector<IfdEntry> readIfdEntries(const TiffBytes& tiff, uint64_t offset);

// Offset of the directory after the one at `offset` (0 when none or when it does not fit).
uint32_t nextIfdOffset(const TiffBytes& tiff, uint64_t offset);

// The first entry with this tag, or null.
const IfdEntry* findIfdEntry(const std::vector<IfdEntry>& entries, uint16_t tag);

// Value i of an entry as a number by its type; 0 for ASCII, out-of-range indices and rationals
// with a zero denominator.
double ifdNumber(const TiffBytes& tiff, const IfdEntry& entry, uint32_t i);

// BYTE, ASCII or UNDEFINED values as text, cut at the first NUL, trailing blanks and tabs removed.
std::string ifdString(const TiffBytes& tiff, const IfdEntry& entry);

// Value 0 as a number: absent for ASCII entries and non-finite values.
std::optional<double> ifdOptionalNumber(const TiffBytes& tiff, const IfdEntry& entry);

// Value 0 rounded half away from zero: absent for ASCII entries and non-finite values, 0 outside
// the 32-bit range.
std::optional<int32_t> ifdOptionalInt(const TiffBytes& tiff, const IfdEntry& entry);

// The first min(count, kMaxIfdListValues) values, rounded as ifdOptionalInt (non-finite values 0);
// empty for ASCII entries.
std::vector<int32_t> ifdIntList(const TiffBytes& tiff, const IfdEntry& entry);

// The first min(count, kMaxIfdListValues) values as numbers; empty for ASCII entries.
std::vector<double> ifdNumberList(const TiffBytes& tiff, const IfdEntry& entry);

// Degrees of a RATIONAL d, m, s entry (as many of the three as there are); absent for other types.
std::optional<double> gpsCoordinate(const TiffBytes& tiff, const IfdEntry& entry);

// A number rounded half away from zero; 0 when not finite or outside the 32-bit range.
int32_t roundToInt32(double value);

} // namespace vxlib::imageio
