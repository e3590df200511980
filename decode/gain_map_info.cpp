// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a photo's gain map: the container kind, the JPEG header walk with its MPF list, the TIFF
// reading the MPF and EXIF blocks share, and the HEIF auxiliary image through the HEIF reader.
#include "decode/gain_map_info.h"

#include "foundation/compat/ns_strings.h"
#include "foundation/imageio/gain_map.h"
#include "foundation/input_file.h"
#include "xmp/namespaces.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pm::decode {

namespace gain_map_info_detail {

// The APP2 signature of ISO 21496-1 metadata: the URN and a NUL (28 bytes).
constexpr std::string_view kIsoSignature{"urn:iso:std:iso:ts:21496:-1\0", 28};
// The APP1 signature of EXIF: "Exif" and two NULs.
constexpr std::string_view kExifSignature{"Exif\0\0", 6};
// The APP2 signature of the MPF list: "MPF" and a NUL.
constexpr std::string_view kMpfSignature{"MPF\0", 4};
// Within an MPF block: the MP Entry tag of IFD0, and the size of one MP entry.
constexpr uint16_t kMpEntryTag = 0xB002;
constexpr uint64_t kMpEntryBytes = 16;

bool startsWith(const uint8_t* data, size_t size, std::string_view prefix) {
  return size >= prefix.size() && std::memcmp(data, prefix.data(), prefix.size()) == 0;
}

// Reads up to count bytes at offset into bytes, which is cut to what was read. True when at least
// one byte came.
bool readFileRange(const pm::InputFile& file, uint64_t offset, uint64_t count, std::vector<uint8_t>& bytes) {
  // No buffer beyond the file's size at the open: a small file gets a small one.
  count = offset < file.size() ? std::min(count, file.size() - offset) : 0;
  bytes.resize(size_t(count));
  const ssize_t got = count == 0 ? 0 : file.readAt(offset, bytes.data(), bytes.size());
  bytes.resize(got > 0 ? size_t(got) : 0);
  return !bytes.empty();
}

// A 16- or 32-bit word of a TIFF block in its byte order; 0 when it does not lie inside.
uint32_t tiffWord(const TiffView& view, uint64_t offset, int bytes) {
  if (offset > view.size || uint64_t(bytes) > view.size - offset) return 0;
  const uint8_t* p = view.data + offset;
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const int shift = view.bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
    value |= uint32_t(p[i]) << shift;
  }
  return value;
}

bool readJpegGainMapInfo(const std::string& path, GainMapInfo* out) {
  pm::InputFile file = pm::InputFile::open(path);
  if (!file) return false;
  std::vector<uint8_t> head;
  if (!readFileRange(file, 0, kGainMapPrimaryScanBytes, head)) return false;
  const JpegSegments primary = scanJpegSegments(head.data(), head.size());
  if (!primary.isJpeg || primary.mpf.empty()) return false;

  std::vector<uint8_t> bytes;
  for (const auto& [offset, size] : listMpfImages(primary)) {
    if (size > kGainMapMaxPictureBytes) continue;
    if (!readFileRange(file, offset, std::min(size, kGainMapSecondaryScanBytes), bytes)) continue;
    const JpegSegments secondary = scanJpegSegments(bytes.data(), bytes.size());
    if (!secondary.isJpeg) continue;
    GainMapInfo info;
    bool found = parseHdrgmXmp(secondary.xmp, info);
    if (!found && !secondary.iso21496.empty()) found = parseIso21496Metadata(secondary.iso21496, info);
    if (!found && secondary.xmp.size() > 27 &&
        secondary.xmp.find("HDRGainMap:HDRGainMapVersion") != std::string::npos)
      found = parseAppleGainMapXmp(secondary.xmp, primary.exif, info);
    if (!found || info.baseRenditionIsHdr || !(info.hdrCapacity > 1)) continue;
    info.gainMapOffset = offset;
    info.gainMapSize = size;
    if (out) *out = info;
    return true;
  }
  return false;
}

} // namespace gain_map_info_detail

std::string lowerExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  return pm::text::asciiLowercase(std::string_view(path).substr(dot + 1));
}

bool isHeifPath(const std::string& path) {
  const std::string e = lowerExtension(path);
  return e == "heic" || e == "heif" || e == "hif";
}

bool isJpegPath(const std::string& path) {
  const std::string e = lowerExtension(path);
  return e == "jpg" || e == "jpeg" || e == "jpe" || e == "jfif";
}

bool gainMapInfoFromHeifMetadata(const std::string& xmp, const std::vector<uint8_t>& exif,
                                 GainMapInfo& info) {
  GainMapInfo read;
  if (!parseAppleGainMapXmp(xmp, exif, read) || !(read.hdrCapacity > 1)) return false;
  info = read;
  return true;
}

bool readHeifGainMapInfo(const std::string& path, GainMapInfo& info) {
  pm::heif::GainMap record;
  if (!pm::heif::readGainMap(path, 0, true, record, nullptr)) return false;
  return gainMapInfoFromHeifMetadata(record.xmp, record.exif, info);
}

bool readGainMapInfo(const std::string& path, GainMapInfo* out) {
  if (isHeifPath(path)) {
    GainMapInfo info;
    if (!readHeifGainMapInfo(path, info)) return false;
    if (out) *out = info;
    return true;
  }
  if (isJpegPath(path)) return gain_map_info_detail::readJpegGainMapInfo(path, out);
  return false;
}

JpegSegments scanJpegSegments(const uint8_t* bytes, size_t n) {
  using gain_map_info_detail::startsWith;
  JpegSegments s;
  if (bytes == nullptr || n <= 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) return s;
  s.isJpeg = true;
  size_t pos = 2;
  while (pos + 4 <= n) {
    if (bytes[pos] != 0xFF) break;
    const uint8_t marker = bytes[pos + 1];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) break;
    if (marker == 0xFF) {
      pos += 1;
      continue;
    }
    const size_t length = size_t(bytes[pos + 2]) << 8 | bytes[pos + 3];
    if (length < 2 || pos + 2 + length > n) break;
    const uint8_t* payload = bytes + pos + 4;
    const size_t size = length - 2;
    if (marker == 0xE1) {
      const std::string_view xmpSignature = pm::xmp::ns::kJpegXmpSignature;
      if (size > 6 && startsWith(payload, size, gain_map_info_detail::kExifSignature)) {
        if (s.exif.empty()) s.exif.assign(payload + 6, payload + size);
      } else if (size >= 30 && startsWith(payload, size, xmpSignature)) {
        if (s.xmp.empty())
          s.xmp.assign(reinterpret_cast<const char*>(payload) + xmpSignature.size(),
                       size - xmpSignature.size());
      }
    } else if (marker == 0xE2) {
      const std::string_view iso = gain_map_info_detail::kIsoSignature;
      if (size > 4 && startsWith(payload, size, gain_map_info_detail::kMpfSignature)) {
        if (s.mpf.empty()) {
          s.mpf.assign(payload + 4, payload + size);
          s.mpfOffset = pos + 8;
        }
      } else if (size > 27 && startsWith(payload, size, iso)) {
        if (s.iso21496.empty())
          s.iso21496.assign(reinterpret_cast<const char*>(payload) + iso.size(), size - iso.size());
      }
    }
    pos += 2 + length;
  }
  return s;
}

bool readTiffHeader(const uint8_t* data, size_t size, TiffView& view, uint32_t& ifd0Offset) {
  if (data == nullptr || size < 8) return false;
  TiffView v{data, size, false};
  if (data[0] == 'M' && data[1] == 'M') {
    v.bigEndian = true;
  } else if (!(data[0] == 'I' && data[1] == 'I')) {
    return false;
  }
  if (gain_map_info_detail::tiffWord(v, 2, 2) != 42) return false;
  const uint32_t offset = gain_map_info_detail::tiffWord(v, 4, 4);
  if (uint64_t(offset) + 2 > size) return false;
  view = v;
  ifd0Offset = offset;
  return true;
}

bool findIfdEntry(const TiffView& view, uint32_t ifdOffset, uint16_t tag, uint32_t& count, uint32_t& value) {
  using gain_map_info_detail::tiffWord;
  const uint32_t entries = tiffWord(view, ifdOffset, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = uint64_t(ifdOffset) + 2 + 12 * uint64_t(i);
    if (entry + 12 > view.size) break;
    if (tiffWord(view, entry, 2) != tag) continue;
    count = tiffWord(view, entry + 4, 4);
    value = tiffWord(view, entry + 8, 4);
    return true;
  }
  return false;
}

std::vector<std::pair<uint64_t, uint64_t>> listMpfImages(const JpegSegments& segments) {
  using gain_map_info_detail::tiffWord;
  std::vector<std::pair<uint64_t, uint64_t>> images;
  TiffView view;
  uint32_t ifd0 = 0;
  if (!readTiffHeader(segments.mpf.data(), segments.mpf.size(), view, ifd0)) return images;
  // Every MP Entry tag of IFD0 counts, not only the first.
  const uint32_t entries = tiffWord(view, ifd0, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = uint64_t(ifd0) + 2 + 12 * uint64_t(i);
    if (entry + 12 > view.size) break;
    if (tiffWord(view, entry, 2) != gain_map_info_detail::kMpEntryTag) continue;
    const uint64_t byteCount = tiffWord(view, entry + 4, 4);
    const uint64_t dataOffset = tiffWord(view, entry + 8, 4);
    // Entry 0 is the primary picture itself.
    for (uint64_t h = 1; gain_map_info_detail::kMpEntryBytes * h + 16 <= byteCount; ++h) {
      const uint64_t at = dataOffset + gain_map_info_detail::kMpEntryBytes * h;
      if (at + gain_map_info_detail::kMpEntryBytes > view.size) break;
      const uint64_t size = tiffWord(view, at + 4, 4);
      const uint64_t offset = tiffWord(view, at + 8, 4);
      if (size != 0 && offset != 0) images.emplace_back(segments.mpfOffset + offset, size);
    }
  }
  return images;
}

} // namespace pm::decode
