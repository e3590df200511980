// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG headers: frame size and components, JFIF density, EXIF, XMP and ICC segments.
#include "foundation/imageio/byte_stream.h"
#include "foundation/imageio/container_info.h"

#include <map>

namespace vxlib::imageio {

namespace {

constexpr std::string_view kExifId{"Exif\0\0", 6};
constexpr std::string_view kXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kIccId{"ICC_PROFILE\0", 12};

bool isStartOfFrame(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

} // namespace

void readJpegContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info) {
  ByteStream s(bytes, size);
  if (s.u8() != 0xFF || s.u8() != 0xD8) throw MalformedImage("not a JPEG");
  info.frameCount = 1;
  checkFrameIndex(frameIndex, 1);
  std::map<int, std::string_view> iccChunks; // by sequence number, 1-based
  int iccCount = 0;
  bool sawFrame = false;
  try {
    while (s.remaining() >= 2) {
      if (s.u8() != 0xFF) continue; // stray byte between segments: resynchronise on the next marker
      uint8_t marker = s.u8();
      while (marker == 0xFF) marker = s.u8(); // fill bytes
      if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
      if (marker == 0xD9 || marker == 0xDA) break; // the scan's entropy-coded data follows: no more headers
      const uint16_t length = s.u16be();
      if (length < 2) throw MalformedImage("bad JPEG segment length");
      ByteStream seg = s.sub(length - 2);
      if (isStartOfFrame(marker) && !sawFrame) {
        sawFrame = true;
        info.depth = seg.u8();
        info.height = seg.u16be();
        info.width = seg.u16be();
        const int components = seg.u8();
        info.colorModel = components == 1 ? "Gray" : components == 4 ? "CMYK" : "RGB";
      } else if (marker == 0xE0 && seg.startsWith(std::string_view("JFIF\0", 5)) && seg.has(12)) {
        seg.skip(7);
        const int units = seg.u8();
        const double x = seg.u16be(), y = seg.u16be();
        if (units == 1 || units == 2) {
          info.dpiX = dotsPerInch(x, units == 1 ? 2 : 3);
          info.dpiY = dotsPerInch(y, units == 1 ? 2 : 3);
        }
      } else if (marker == 0xE1 && info.exif.empty() && seg.startsWith(kExifId)) {
        info.exif = seg.bytes(seg.remaining());
      } else if (marker == 0xE1 && info.xmp.empty() && seg.startsWith(kXmpId)) {
        seg.skip(kXmpId.size());
        info.xmp = seg.bytes(seg.remaining());
      } else if (marker == 0xE2 && seg.startsWith(kIccId) && seg.has(kIccId.size() + 2)) {
        seg.skip(kIccId.size());
        const int sequence = seg.u8(), count = seg.u8();
        if (iccCount == 0) iccCount = count;
        if (sequence >= 1 && count == iccCount) iccChunks.emplace(sequence, seg.bytes(seg.remaining()));
      }
    }
  } catch (const MalformedImage&) {
    // A file cut short after its frame header still has a size; one cut before it has none.
    if (!sawFrame) throw;
  }
  // The profile counts only when every chunk 1..count arrived.
  if (iccCount > 0 && int(iccChunks.size()) == iccCount && iccChunks.rbegin()->first == iccCount) {
    for (const auto& [sequence, chunk] : iccChunks) info.icc.append(chunk);
  }
  findThumbnailInExif(bytes, info);
}

} // namespace vxlib::imageio
