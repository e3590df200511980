// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds-checked TIFF directory walker: every read is checked, every value size is checked
// for overflow, and each directory is visited at most once so looping chains terminate.
#include "fennic_ffi/dng_tiff_reader.h"

#include "fennic_ffi/dng_entries.h"

#include <set>

namespace fennic {

namespace {

// The read methods do not check bounds: callers must ask has() first. Values are built byte by
// byte, so the file's byte order decides and not the machine's, and alignment does not matter.
class ByteReader {
public:
  ByteReader(const uint8_t* data, size_t size, bool little) : data_(data), size_(size), little_(little) {}
  // Compared by subtraction because at + n could wrap. In 100 bytes, at 96 with n 4 fits and at 97
  // does not.
  bool has(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }
  uint16_t u16(uint64_t at) const {
    const uint32_t b0 = data_[at], b1 = data_[at + 1];
    return uint16_t(little_ ? (b0 | b1 << 8) : (b0 << 8 | b1));
  }
  uint32_t u32(uint64_t at) const {
    const uint32_t b0 = data_[at], b1 = data_[at + 1], b2 = data_[at + 2], b3 = data_[at + 3];
    return little_ ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
  }
  const uint8_t* at(uint64_t pos) const { return data_ + pos; }
  bool little() const { return little_; }

private:
  const uint8_t* data_;
  size_t size_;
  bool little_;
};

// Width of the units that need swapping for a big-endian source.
uint32_t swapUnit(uint16_t type) {
  // Rationals count as 4 because their two halves are separate integers, each swapped alone.
  switch (type) {
  case kTypeShort:
  case kTypeSShort:
    return 2;
  case kTypeLong:
  case kTypeSLong:
  case kTypeFloat:
  case kTypeIfd:
  case kTypeRational:
  case kTypeSRational:
    return 4;
  case kTypeDouble:
    return 8;
  default:
    return 1;
  }
}

// visited and directories are shared by all read() calls on one walker, so the loop guard and the
// limit cover image, EXIF and GPS directories together.
struct Walker {
  const ByteReader& r;
  std::set<uint64_t> visited;
  size_t directories = 0;

  std::optional<DngDirectory> read(uint64_t offset) {
    if (offset == 0 || directories >= kTiffMaxDirectories || !visited.insert(offset).second)
      return std::nullopt;
    if (!r.has(offset, 2)) return std::nullopt;
    ++directories;
    const uint32_t n = r.u16(offset);
    DngDirectory dir;
    for (uint32_t i = 0; i < n && i < kTiffMaxEntries; ++i) {
      const uint64_t e = offset + 2 + 12 * uint64_t(i);
      // Later entries lie further on, so none of them can fit either; a bad type or value below
      // skips just its own entry.
      if (!r.has(e, 12)) break;
      DngEntry entry;
      entry.tag = r.u16(e);
      entry.type = r.u16(e + 2);
      entry.count = r.u32(e + 4);
      const uint32_t size = dngTypeSize(entry.type);
      if (size == 0) continue;
      const uint64_t bytes = uint64_t(entry.count) * size; // at most 2^32 * 8: no overflow
      // Values of up to 4 bytes sit in the entry itself: two SHORTs are inline, while one RATIONAL
      // (8 bytes) is reached through an offset.
      const uint64_t at = bytes <= 4 ? e + 8 : r.u32(e + 8);
      if (!r.has(at, bytes)) continue;
      const uint8_t* p = r.at(at);
      entry.bytes.assign(p, p + bytes);
      const uint32_t unit = swapUnit(entry.type);
      if (!r.little() && unit > 1)
        for (uint64_t k = 0; k + unit <= bytes; k += unit)
          for (uint32_t a = 0, b = unit - 1; a < b; ++a, --b)
            std::swap(entry.bytes[k + a], entry.bytes[k + b]);
      dir.set(std::move(entry));
    }
    return dir;
  }

  // The link follows the last entry: 10 entries at offset 8 put it at 130. The stored entry count
  // is used here, not the capped one, and 0 stands for no further directory.
  uint64_t next(uint64_t offset) const {
    if (!r.has(offset, 2)) return 0;
    const uint64_t link = offset + 2 + 12 * uint64_t(r.u16(offset));
    return r.has(link, 4) ? r.u32(link) : 0;
  }
};

} // namespace

std::optional<TiffDirectories> readTiffDirectories(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 8) return std::nullopt;
  bool little;
  if (data[0] == 'I' && data[1] == 'I')
    little = true;
  else if (data[0] == 'M' && data[1] == 'M')
    little = false;
  else
    return std::nullopt;
  const ByteReader r(data, size, little);
  const uint16_t magic = r.u16(2);
  // Plain TIFF, and the TIFF variants some cameras write with another magic number.
  if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55) return std::nullopt;

  TiffDirectories out;
  Walker w{r, {}, 0};
  // Handled first in, first out, so IFD0 comes first; if it cannot be read, nothing else is queued
  // and the result is empty.
  std::vector<uint64_t> pending{r.u32(4)};
  uint64_t exifAt = 0, gpsAt = 0;
  while (!pending.empty()) {
    const uint64_t offset = pending.front();
    pending.erase(pending.begin());
    auto dir = w.read(offset);
    if (!dir) continue;
    if (out.images.empty()) {
      if (const DngEntry* e = dir->find(tag::kExifIfd)) exifAt = e->uintAt(0);
      if (const DngEntry* e = dir->find(tag::kGpsIfd)) gpsAt = e->uintAt(0);
    }
    if (const DngEntry* e = dir->find(tag::kSubIfds))
      for (uint32_t i = 0; i < e->count && i < kTiffMaxDirectories; ++i) pending.push_back(e->uintAt(i));
    if (const uint64_t link = w.next(offset)) pending.push_back(link);
    out.images.push_back(std::move(*dir));
  }
  if (out.images.empty()) return std::nullopt;
  // Read last, so EXIF and GPS are refused if the walk has used up the directory limit or already
  // visited their offset.
  if (exifAt) out.exif = w.read(exifAt);
  if (gpsAt) out.gps = w.read(gpsAt);
  return out;
}

const DngDirectory* findRawDirectory(const TiffDirectories& dirs) {
  for (const DngDirectory& d : dirs.images) {
    const DngEntry* type = d.find(tag::kNewSubFileType);
    const DngEntry* photometric = d.find(tag::kPhotometric);
    // A missing photometric tag gives 0 and never matches, while a missing NewSubFileType is
    // accepted like a stored 0.
    const uint32_t p = photometric ? photometric->uintAt(0) : 0;
    if ((type == nullptr || type->uintAt(0) == 0) && (p == 32803 || p == 34892)) return &d;
  }
  return nullptr;
}

} // namespace fennic
