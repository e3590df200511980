// SPDX-License-Identifier: GPL-3.0-or-later
// Camera RAW files that are not TIFF structures: the Fujifilm RAF header with its embedded JPEG.
#include "foundation/imageio/byte_stream.h"
#include "foundation/imageio/container_info.h"

namespace vxlib::imageio {

namespace {

constexpr std::string_view kRafMagic = "FUJIFILMCCD-RAW ";
constexpr size_t kRafJpegOffsetAt = 84;     // big-endian offset and length of the embedded JPEG
constexpr size_t kRafDirectoryAt = 92;      // big-endian offset of the raw-info directory
constexpr uint16_t kRafFullSizeTag = 0x100; // height, width of the sensor image
// Raw-info records read; real files hold a few dozen.
constexpr uint32_t kMaxRafRecords = 256;

} // namespace

bool isRafFile(const uint8_t* bytes, size_t size) {
  return ByteStream(bytes, size).startsWith(kRafMagic);
}

void readRafContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info) {
  ByteStream s(bytes, size);
  if (!s.startsWith(kRafMagic)) throw MalformedImage("not a RAF");
  s.seek(kRafJpegOffsetAt);
  const uint32_t jpegOffset = s.u32be(), jpegLength = s.u32be();
  s.seek(kRafDirectoryAt);
  const uint32_t directoryOffset = s.u32be();
  // The embedded JPEG carries the EXIF block and gives the size when the directory does not.
  ByteStream jpeg(bytes, size);
  jpeg.seek(jpegOffset);
  ByteStream preview = jpeg.sub(std::min<size_t>(jpegLength, jpeg.remaining()));
  readJpegContainer(preview.data() + preview.position(), preview.remaining(), frameIndex, info);
  info.thumbnail.reset(); // offsets of the preview's own thumbnail count from the preview, not the file
  findThumbnailInExif(bytes, info);
  info.icc.clear();
  try {
    ByteStream dir(bytes, size);
    dir.seek(directoryOffset);
    const uint32_t records = std::min(dir.u32be(), kMaxRafRecords);
    for (uint32_t i = 0; i < records; ++i) {
      const uint16_t tag = dir.u16be(), length = dir.u16be();
      ByteStream value = dir.sub(length);
      if (tag == kRafFullSizeTag && length >= 4) {
        info.height = value.u16be();
        info.width = value.u16be();
        break;
      }
    }
  } catch (const MalformedImage&) {
    // without the directory the preview's size stands
  }
}

} // namespace vxlib::imageio
