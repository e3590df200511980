// SPDX-License-Identifier: GPL-3.0-or-later
// The one image record of the program: decoders fill it, caches store it, views and exports use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxlib::imageio {

// Layout of one pixel. Every format holds four channels in the order R, G, B, A, whether or not
// the image has alpha.
enum class PixelFormat : int32_t {
  rgba8 = 0,   // unsigned 8-bit channels, 4 bytes a pixel
  rgba16 = 1,  // unsigned 16-bit little-endian channels, 8 bytes a pixel
  rgba16f = 2, // IEEE 754 half floats, 8 bytes a pixel
  rgba32f = 3, // IEEE 754 single floats, 16 bytes a pixel
};

// Bytes of one pixel; a value outside the enumeration counts as 4.
constexpr uint32_t bytesPerPixel(PixelFormat format) {
  switch (format) {
  case PixelFormat::rgba16:
  case PixelFormat::rgba16f:
    return 8;
  case PixelFormat::rgba32f:
    return 16;
  default:
    return 4;
  }
}

// Named colour space of an image that carries no ICC profile (the same codes as the metadata
// record's colorSpaceCode).
enum class ColorSpaceKind : int32_t {
  unspecified = 0,
  sRGB = 1,
  displayP3 = 2,
  adobeRGB = 3,
  bt2020 = 4,
  bt2100PQ = 5,
  bt2100HLG = 6,
  linearSRGB = 7,
  gray = 8,
};

// How an image's colours relate to an sRGB display.
enum class ColorClass : int32_t {
  standard = 0,  // SDR in sRGB or a gamut no wider
  wideGamut = 1, // SDR in a gamut wider than sRGB
  hdr = 2,       // float pixels or a PQ / HLG transfer
};

// A decoded image. A plain value: copying copies the pixels and the profile, moving takes them.
// Valid when width and height are at least 1 and pixels is not empty.
struct Image {
  int32_t width = 0;                       // pixels per row
  int32_t height = 0;                      // rows
  PixelFormat format = PixelFormat::rgba8; // layout of one pixel
  uint64_t rowBytes = 0;                   // bytes from one row to the next, >= width * bytesPerPixel
  std::vector<uint8_t> pixels;             // the rows, top row first
  bool hasAlpha = false;                   // A carries transparency; else every A is the maximum
  bool premultiplied = false;              // R, G, B already multiplied by A (only with hasAlpha)
  std::string iccProfile;                  // embedded ICC profile bytes; decides the colour when present
  ColorSpaceKind colorSpace = ColorSpaceKind::unspecified; // used when there is no profile
  uint32_t bitsPerComponent = 0;    // source sample depth (>= 8 when known), 0 when not set
  int32_t orientation = 1;          // EXIF orientation still to apply; 1 is upright
  bool fromEmbeddedPreview = false; // pixels come from a thumbnail embedded in the file
  bool reduced = false;             // pixels are smaller than the source's full size
  uint32_t sourceWidth = 0;         // full width of the source, 0 when not set
  uint32_t sourceHeight = 0;        // full height of the source, 0 when not set
};

// An image without pixels that describes its pixels as `image` does: size, format and row length,
// alpha, colour, depth, orientation, provenance and source size. Operations that make new pixels
// start from it and change what they change.
inline Image describedLike(const Image& image) {
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.format = image.format;
  out.rowBytes = image.rowBytes;
  out.hasAlpha = image.hasAlpha;
  out.premultiplied = image.premultiplied;
  out.iccProfile = image.iccProfile;
  out.colorSpace = image.colorSpace;
  out.bitsPerComponent = image.bitsPerComponent;
  out.orientation = image.orientation;
  out.fromEmbeddedPreview = image.fromEmbeddedPreview;
  out.reduced = image.reduced;
  out.sourceWidth = image.sourceWidth;
  out.sourceHeight = image.sourceHeight;
  return out;
}

} // namespace vxlib::imageio
