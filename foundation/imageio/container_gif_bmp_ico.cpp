// SPDX-License-Identifier: GPL-3.0-or-later
// Headers of the small palette formats: GIF frames, BMP info headers and ICO directories.
#include "foundation/imageio/byte_stream.h"
#include "foundation/imageio/container_info.h"

#include <cstdlib>

namespace vxlib::imageio {

namespace {

// Frames counted in a GIF; the walk stops beyond this (each frame costs at least 10 bytes anyway).
constexpr int32_t kMaxGifFrames = 100000;

void skipSubBlocks(ByteStream& s) {
  for (uint8_t n = s.u8(); n != 0; n = s.u8()) s.skip(n);
}

} // namespace

void readGifContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info) {
  ByteStream s(bytes, size);
  if (!s.startsWith("GIF8")) throw MalformedImage("not a GIF");
  s.skip(6);
  info.width = s.u16le();
  info.height = s.u16le();
  const uint8_t packed = s.u8();
  s.skip(2);
  if (packed & 0x80) s.skip(3u << ((packed & 7) + 1));
  info.depth = 8;
  info.colorModel = "RGB";
  int32_t frames = 0;
  bool transparentNext = false;
  try {
    while (frames < kMaxGifFrames) {
      const uint8_t block = s.u8();
      if (block == 0x3B) break; // trailer
      if (block == 0x21) {
        const uint8_t label = s.u8();
        if (label == 0xF9) {
          ByteStream g = s;
          if (g.u8() >= 1) transparentNext = (g.u8() & 1) != 0;
        }
        skipSubBlocks(s);
      } else if (block == 0x2C) {
        s.skip(8);
        const uint8_t local = s.u8();
        if (frames == frameIndex) info.hasAlpha = transparentNext;
        if (local & 0x80) s.skip(3u << ((local & 7) + 1));
        s.u8(); // LZW minimum code size
        skipSubBlocks(s);
        ++frames;
        transparentNext = false;
      } else {
        break; // unknown block: the rest is not readable
      }
    }
  } catch (const MalformedImage&) {
    // A truncated file keeps the frames that were whole.
  }
  info.frameCount = frames;
  checkFrameIndex(frameIndex, frames);
}

void readBmpContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info) {
  ByteStream s(bytes, size);
  if (!s.startsWith("BM")) throw MalformedImage("not a BMP");
  s.skip(14);
  const uint32_t headerSize = s.u32le();
  info.frameCount = 1;
  checkFrameIndex(frameIndex, 1);
  int bitCount = 0;
  if (headerSize == 12) { // OS/2 core header
    info.width = s.u16le();
    info.height = s.u16le();
    s.skip(2);
    bitCount = s.u16le();
  } else if (headerSize >= 40) {
    const int32_t width = int32_t(s.u32le()), height = int32_t(s.u32le());
    // Negative heights mark top-down rows; INT32_MIN has no positive twin and means no image.
    info.width = width > 0 ? width : 0;
    info.height = height == INT32_MIN ? 0 : std::abs(height);
    s.skip(2);
    bitCount = s.u16le();
    const uint32_t compression = s.u32le();
    s.skip(4);
    const double xPerMetre = int32_t(s.u32le()), yPerMetre = int32_t(s.u32le());
    if (xPerMetre > 0 && yPerMetre > 0) {
      info.dpiX = xPerMetre * 0.0254;
      info.dpiY = yPerMetre * 0.0254;
    }
    // An alpha mask exists in V4/V5 headers (and with BI_ALPHABITFIELDS) for 16/32-bit pixels.
    if ((bitCount == 32 || bitCount == 16) && (headerSize >= 56 || compression == 6)) {
      ByteStream masks(bytes, size);
      masks.seek(14 + 40 + 12);
      info.hasAlpha = masks.u32le() != 0;
    }
  } else {
    throw MalformedImage("unknown BMP header");
  }
  info.depth = bitCount == 16 ? 5 : 8;
  info.colorModel = "RGB";
}

void readIcoContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info) {
  ByteStream s(bytes, size);
  if (s.u16le() != 0 || s.u16le() != 1) throw MalformedImage("not an ICO");
  const int32_t count = s.u16le();
  info.frameCount = count;
  checkFrameIndex(frameIndex, count);
  s.skip(size_t(frameIndex) * 16);
  const int width = s.u8(), height = s.u8();
  s.skip(2 + 2);
  const int bitCount = s.u16le();
  const uint32_t length = s.u32le(), offset = s.u32le();
  info.width = width == 0 ? 256 : width;
  info.height = height == 0 ? 256 : height;
  info.depth = 8;
  info.colorModel = "RGB";
  info.hasAlpha = bitCount == 32;
  ByteStream image(bytes, size);
  image.seek(offset);
  ByteStream data = image.sub(std::min<size_t>(length, image.remaining()));
  if (data.startsWith("\x89PNG\r\n\x1A\n")) {
    ContainerInfo png;
    readPngContainer(data.data() + data.position(), data.remaining(), 0, png);
    info.width = png.width;
    info.height = png.height;
    info.hasAlpha = png.hasAlpha;
    info.depth = png.depth;
  } else if (data.has(16)) {
    data.skip(14);
    info.hasAlpha = data.u16le() == 32; // the bitmap's own bit count beats the directory's
  }
}

} // namespace vxlib::imageio
