// SPDX-License-Identifier: GPL-3.0-or-later
// Camera RAW files that are not TIFF structures: Fujifilm RAF and Canon CR3.
#include "foundation/imageio/byte_stream.h"
#include "foundation/imageio/container_info.h"

#include <optional>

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

namespace {

constexpr std::string_view kCanonMetadataUuid{
    "\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48", 16};

struct Box {
  std::string_view type;
  ByteStream body;
};

// The next box of a box list; false at the end. Sizes 1 (64-bit size) and 0 (to the end) are
// understood; a size that does not fit raises MalformedImage.
bool nextBox(ByteStream& s, Box& box) {
  if (s.remaining() < 8) return false;
  uint64_t size = s.u32be();
  box.type = s.bytes(4);
  uint64_t header = 8;
  if (size == 1) {
    size = uint64_t(s.u32be()) << 32;
    size |= s.u32be();
    header = 16;
  } else if (size == 0) {
    size = s.remaining() + header;
  }
  if (size < header || size - header > s.remaining()) throw MalformedImage("box beyond the file");
  box.body = s.sub(size_t(size - header));
  return true;
}

// The first child box of a type, or nothing.
std::optional<ByteStream> child(ByteStream list, std::string_view type) {
  for (Box box; nextBox(list, box);)
    if (box.type == type) return box.body;
  return std::nullopt;
}

} // namespace

bool isCr3File(const uint8_t* bytes, size_t size) {
  return size >= 12 && std::string_view(reinterpret_cast<const char*>(bytes) + 4, 8) == "ftypcrx ";
}

void readCr3Container(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info) {
  if (!isCr3File(bytes, size)) throw MalformedImage("not a CR3");
  info.frameCount = 1;
  checkFrameIndex(frameIndex, 1);
  info.depth = 16;
  info.colorModel = "RGB";
  ByteStream top(bytes, size);
  std::optional<ByteStream> moov;
  for (Box box; nextBox(top, box);)
    if (box.type == "moov") moov = box.body;
  if (!moov) throw MalformedImage("CR3 without a movie box");
  for (Box box; nextBox(*moov, box);) {
    if (box.type == "uuid" && box.body.startsWith(kCanonMetadataUuid)) {
      box.body.skip(kCanonMetadataUuid.size());
      for (Box meta; nextBox(box.body, meta);) {
        const std::string_view tiff = meta.body.bytes(meta.body.remaining());
        const auto* p = reinterpret_cast<const uint8_t*>(tiff.data());
        if (meta.type == "CMT1" && tiffAt(p, tiff.size())) {
          info.tiffFile = tiffAt(p, tiff.size());
          info.frameIfdOffset = u32At(*info.tiffFile, 4);
        } else if (meta.type == "CMT2") {
          info.exifIfdTiff = tiff;
        } else if (meta.type == "CMT4") {
          info.gpsIfdTiff = tiff;
        }
      }
    } else if (box.type == "trak") {
      // trak/mdia/minf/stbl/stsd: a CRAW sample entry gives the track's picture size.
      auto stsd = child(box.body, "mdia");
      if (stsd) stsd = child(*stsd, "minf");
      if (stsd) stsd = child(*stsd, "stbl");
      if (stsd) stsd = child(*stsd, "stsd");
      if (!stsd || !stsd->has(8)) continue;
      stsd->skip(8); // version, flags, entry count
      for (Box entry; nextBox(*stsd, entry);) {
        if (entry.type != "CRAW" || !entry.body.has(28)) continue;
        entry.body.skip(24);
        const int32_t w = entry.body.u16be(), h = entry.body.u16be();
        if (int64_t(w) * h > int64_t(info.width) * info.height) {
          info.width = w;
          info.height = h;
        }
      }
    }
  }
}

} // namespace vxlib::imageio
