// SPDX-License-Identifier: GPL-3.0-or-later
// WebP RIFF chunks: canvas and frame sizes, alpha, animation frames, ICC, EXIF and XMP.
#include "foundation/imageio/byte_stream.h"
#include "foundation/imageio/container_info.h"

namespace vxlib::imageio {

namespace {

// Bits of the flags byte that opens a VP8X chunk.
constexpr uint8_t kVp8xAlpha = 0x10;
constexpr uint8_t kVp8xAnimation = 0x02;

} // namespace

// Makes one pass over the top-level chunks and needs a size from VP8X, VP8 or VP8L; everything
// else is optional. The frame count is settled only after the pass, when the animation flag and
// the number of ANMF chunks are both known.
void readWebpContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info) {
  ByteStream s(bytes, size);
  if (!s.startsWith("RIFF")) throw MalformedImage("not a WebP");
  s.skip(4);
  const uint32_t riffSize = s.u32le();
  if (!s.startsWith("WEBP")) throw MalformedImage("not a WebP");
  s.skip(4);
  // The RIFF size bounds the chunks; trailing bytes after it are not part of the image.
  ByteStream chunks = s.sub(std::min<size_t>(riffSize >= 4 ? riffSize - 4 : 0, s.remaining()));
  info.depth = 8;
  info.colorModel = "RGB";
  bool animated = false, sized = false;
  int32_t frames = 0;
  try {
    while (chunks.remaining() >= 8) {
      const std::string_view fourcc = chunks.bytes(4);
      const uint32_t length = chunks.u32le();
      ByteStream data = chunks.sub(length);
      // The padding byte is not part of `length`: a 5-byte chunk occupies 6. The last chunk may
      // lack it without being an error.
      if (length & 1 && chunks.remaining() > 0) chunks.skip(1); // chunks are padded to even sizes
      if (fourcc == "VP8X" && data.has(10)) {
        const uint8_t flags = data.u8();
        data.skip(3);
        // Canvas sides are stored less one in 24 bits, so a stored 1919 means 1920.
        info.width = int32_t(data.u24le() + 1);
        info.height = int32_t(data.u24le() + 1);
        info.hasAlpha = (flags & kVp8xAlpha) != 0;
        animated = (flags & kVp8xAnimation) != 0;
        // From here on a VP8 or VP8L chunk no longer sets the size, so the canvas size stands.
        sized = true;
      } else if (fourcc == "VP8 " && !sized && data.has(10)) {
        // Three bytes of frame tag precede the start code that is checked next.
        data.skip(3);
        if (!data.startsWith("\x9D\x01\x2A")) throw MalformedImage("bad VP8 frame");
        data.skip(3);
        // The low 14 bits are the side; the upper two are a scaling hint and must be masked off.
        info.width = data.u16le() & 0x3FFF;
        info.height = data.u16le() & 0x3FFF;
        sized = true;
      } else if (fourcc == "VP8L" && !sized && data.has(5)) {
        if (data.u8() != 0x2F) throw MalformedImage("bad VP8L frame");
        // One 32-bit word packs width less one (bits 0 to 13), height less one (14 to 27) and the
        // alpha flag (28).
        const uint32_t bits = data.u32le();
        info.width = int32_t((bits & 0x3FFF) + 1);
        info.height = int32_t(((bits >> 14) & 0x3FFF) + 1);
        info.hasAlpha = ((bits >> 28) & 1) != 0;
        sized = true;
      } else if (fourcc == "ALPH") {
        info.hasAlpha = true;
      } else if (fourcc == "ANMF") {
        // The chunk is counted but not entered, so the image data inside a frame does not affect
        // the size.
        ++frames;
      } else if (fourcc == "ICCP" && info.icc.empty()) {
        info.icc = data.bytes(data.remaining());
      } else if (fourcc == "EXIF" && info.exif.empty()) {
        info.exif = data.bytes(data.remaining());
      } else if (fourcc == "XMP " && info.xmp.empty()) {
        info.xmp = data.bytes(data.remaining());
      }
    }
  } catch (const MalformedImage&) {
    // Once the size is known, a broken later chunk only ends the scan and what was read so far is
    // kept.
    if (!sized) throw;
  }
  if (!sized) throw MalformedImage("WebP without a frame");
  info.frameCount = animated ? frames : 1;
  checkFrameIndex(frameIndex, info.frameCount);
  // Runs last because the EXIF chunk may come after the image data.
  findThumbnailInExif(bytes, info);
}

} // namespace vxlib::imageio
