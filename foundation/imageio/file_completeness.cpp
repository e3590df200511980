// SPDX-License-Identifier: GPL-3.0-or-later
// The cut-short test of JPEG, PNG and TIFF files: a walk of their segments, chunks or first IFD.
#include "foundation/imageio/file_completeness.h"

#include "foundation/imageio/mapped_file.h"

#include <algorithm>
#include <cstring>

namespace vxlib::imageio {

namespace file_completeness_detail {

uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Markers after the first scan: the end marker closes the picture; any other marker (a further
// scan of a progressive file, tables) continues the segment walk. Entropy-coded data never holds
// 0xFF followed by anything but 0x00 or a restart marker.
bool jpegCutShort(const uint8_t* b, size_t size) {
  size_t at = 2;
  bool scanned = false;
  while (at < size) {
    if (b[at] != 0xFF) {
      if (!scanned) return false; // not a segment: no structure to judge
      ++at;
      continue;
    }
    while (at < size && b[at] == 0xFF) ++at; // fill bytes
    if (at >= size) return true;
    const uint8_t marker = b[at++];
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) continue; // inside scan data
    if (marker == 0xD9) return false;                                   // the end marker
    if (marker == 0x01) continue;                                       // TEM: no length
    if (at + 2 > size) return true;
    const size_t length = (size_t(b[at]) << 8) | size_t(b[at + 1]);
    if (length < 2 || at + length > size) return true;
    at += length;
    if (marker == 0xDA) scanned = true; // scan data follows its header
  }
  return true;
}

bool pngCutShort(const uint8_t* b, size_t size) {
  size_t at = 8;
  while (at + 8 <= size) {
    const uint64_t length = be32(b + at);
    const bool end = std::memcmp(b + at + 4, "IEND", 4) == 0;
    if (uint64_t(at) + 12 + length > size) return true;
    if (end) return false;
    at += size_t(12 + length);
  }
  return true;
}

struct TiffReader {
  const uint8_t* b;
  size_t size;
  bool little;
  uint32_t u16(size_t at) const {
    return little ? uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8)
                  : (uint32_t(b[at]) << 8) | uint32_t(b[at + 1]);
  }
  uint32_t u32(size_t at) const {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  }
};

// The first IFD's strips or tiles: offsets and byte counts in SHORT or LONG arrays. Only a file
// whose directory can be read is judged, and only by where its picture data ends.
bool tiffCutShort(const uint8_t* b, size_t size) {
  const TiffReader r{b, size, b[0] == 'I'};
  if (r.u16(2) != 42) return false; // BigTIFF and others: not judged
  const size_t ifd = r.u32(4);
  if (ifd + 2 > size) return true;
  const size_t count = r.u16(ifd);
  if (ifd + 2 + count * 12 > size) return true;
  struct Array {
    uint32_t type = 0, count = 0;
    size_t at = 0; // where the values are
  };
  Array offsets, counts;
  for (size_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + i * 12;
    const uint32_t tag = r.u16(e);
    Array a{r.u16(e + 2), r.u32(e + 4), e + 8};
    const uint32_t width = a.type == 3 ? 2 : a.type == 4 ? 4 : 0;
    if (width == 0) continue;
    if (uint64_t(a.count) * width > 4) a.at = r.u32(e + 8);
    if (uint64_t(a.at) + uint64_t(a.count) * width > size) return true;
    if (tag == 273 || tag == 324) offsets = a;
    if (tag == 279 || tag == 325) counts = a;
  }
  if (offsets.count == 0 || offsets.count != counts.count) return false;
  auto value = [&](const Array& a, uint32_t i) -> uint64_t {
    return a.type == 3 ? r.u16(a.at + size_t(i) * 2) : r.u32(a.at + size_t(i) * 4);
  };
  for (uint32_t i = 0; i < offsets.count; ++i)
    if (value(offsets, i) + value(counts, i) > size) return true;
  return false;
}

} // namespace file_completeness_detail

bool isCutShort(const uint8_t* bytes, size_t size) {
  namespace d = file_completeness_detail;
  if (!bytes || size < 8) return false;
  if (bytes[0] == 0xFF && bytes[1] == 0xD8) return d::jpegCutShort(bytes, size);
  if (std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) return d::pngCutShort(bytes, size);
  if ((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))
    return d::tiffCutShort(bytes, size);
  return false;
}

bool isCutShort(const std::string& path) {
  // Mapped, not read: only the pages the structure walk touches come in (all of a JPEG's, a PNG's
  // chunk headers, a TIFF's directory).
  const MappedFile file(path);
  return file.opened() && isCutShort(file.data(), file.size());
}

} // namespace vxlib::imageio
