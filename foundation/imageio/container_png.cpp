// SPDX-License-Identifier: GPL-3.0-or-later
// PNG chunks: header, transparency, density, sRGB, ICC profile, EXIF and XMP.
#include "foundation/imageio/byte_stream.h"
#include "foundation/imageio/icc_profile.h"
#include "foundation/imageio/container_info.h"

namespace vxlib::imageio {

namespace {

// ICC profiles above this size are not real profiles (the same bound as other containers).
// An XMP packet above this size is refused rather than inflated.
constexpr size_t kMaxXmpBytes = 16 * 1024 * 1024;

// Text up to the next NUL (the NUL is consumed); throws when there is none.
std::string_view latin1Field(ByteStream& s) {
  const size_t start = s.position();
  while (s.u8() != 0) {
  }
  return std::string_view(reinterpret_cast<const char*>(s.data()) + start, s.position() - start - 1);
}

void readXmpChunk(ByteStream data, ContainerInfo& info) {
  if (latin1Field(data) != "XML:com.adobe.xmp") return;
  const int compressed = data.u8();
  data.u8();         // method: 0 (zlib) is the only one defined
  latin1Field(data); // language
  latin1Field(data); // translated keyword
  const std::string_view text = data.bytes(data.remaining());
  if (!compressed) {
    info.xmp = text;
  } else if (auto inflated = inflateZlib(text, kMaxXmpBytes)) {
    info.xmp = std::move(*inflated);
  }
}

} // namespace

void readPngContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info) {
  ByteStream s(bytes, size);
  if (!s.startsWith("\x89PNG\r\n\x1A\n")) throw MalformedImage("not a PNG");
  s.skip(8);
  if (s.u32be() != 13 || !s.startsWith("IHDR")) throw MalformedImage("PNG without a header");
  s.skip(4);
  info.width = int32_t(std::min<uint32_t>(s.u32be(), INT32_MAX));
  info.height = int32_t(std::min<uint32_t>(s.u32be(), INT32_MAX));
  const int bitDepth = s.u8(), colorType = s.u8();
  s.skip(3 + 4); // compression, filter, interlace; CRC
  info.frameCount = 1;
  checkFrameIndex(frameIndex, 1);
  info.depth = colorType == 3 ? 8 : bitDepth; // palette entries are 8-bit samples
  info.hasAlpha = colorType == 4 || colorType == 6;
  info.colorModel = colorType == 0 || colorType == 4 ? "Gray" : "RGB";
  try {
    while (s.remaining() >= 12) {
      const uint32_t length = s.u32be();
      const std::string_view type = s.bytes(4);
      ByteStream data = s.sub(length);
      s.skip(4); // CRC
      if (type == "IEND") break;
      if (type == "tRNS") {
        info.hasAlpha = true;
      } else if (type == "pHYs" && data.has(9)) {
        const double x = data.u32be(), y = data.u32be();
        if (data.u8() == 1) { // pixels per metre
          info.dpiX = x * 0.0254;
          info.dpiY = y * 0.0254;
        }
      } else if (type == "sRGB") {
        info.colorSpaceCode = 1;
      } else if (type == "iCCP" && info.icc.empty()) {
        latin1Field(data); // profile name
        data.u8();         // method
        if (auto profile = inflateZlib(data.bytes(data.remaining()), kMaxIccBytes))
          info.icc = std::move(*profile);
      } else if (type == "eXIf" && info.exif.empty()) {
        info.exif = data.bytes(data.remaining());
      } else if (type == "iTXt" && info.xmp.empty()) {
        try {
          readXmpChunk(data, info);
        } catch (const MalformedImage&) {
          // a broken text chunk only loses its own text
        }
      }
    }
  } catch (const MalformedImage&) {
    // A truncated chunk list keeps what was read before it: the header already gave the frame.
  }
  findThumbnailInExif(bytes, info);
}

} // namespace vxlib::imageio
