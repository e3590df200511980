// SPDX-License-Identifier: GPL-3.0-or-later
// The codecs of preview level files: JPEG XL (written by the cache), JPEG and PNG (read when an
// entry holds them; PNG also written for folder previews). Three stateless process-wide singletons,
// usable from any number of threads at once; each JPEG XL call makes and ends its own libjxl coder.
#pragma once

#include "decode/pixel_view.h"
#include "foundation/imageio/image.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pm::decode {

// Options of writeFile and encode; writers fill every field.
struct PreviewCodecOptions {
  double quality = 0.85;  // 0 to 1; JPEG XL clamps to 0.05 to 1
  std::string iccProfile; // embedded; empty for none
  vxlib::imageio::ColorSpaceKind colorSpace = vxlib::imageio::ColorSpaceKind::sRGB; // when no profile
  uint8_t matteRed = 36; // JPEG flattens transparent pixels on this colour
  uint8_t matteGreen = 36;
  uint8_t matteBlue = 36;
};

class PreviewCodec {
public:
  virtual ~PreviewCodec() = default;
  virtual int32_t formatId() const = 0;      // 0 JPEG XL, 1 JPEG, 2 PNG
  virtual const char* name() const = 0;      // "jxl", "jpeg", "png"
  virtual const char* extension() const = 0; // without the dot: "jxl", "jpg", "png"
  virtual bool supportsAlpha() const = 0;
  virtual int32_t bitsPerChannel() const = 0; // 8
  virtual bool supportsHDR() const = 0;       // false
  // Encodes the view and replaces the file at path with it (atomically: a failure leaves the old file).
  virtual bool writeFile(const std::string& path, const PixelView& view, const PreviewCodecOptions& options,
                         std::string* error = nullptr) const = 0;
  // The encoded file in memory (bytes is replaced).
  virtual bool encode(const PixelView& view, const PreviewCodecOptions& options, std::string& bytes,
                      std::string* error = nullptr) const = 0;
  // Reads and decodes a whole file into rgba8 with premultiplied alpha, orientation as stored.
  virtual bool readFile(const std::string& path, vxlib::imageio::Image& image,
                        std::string* error = nullptr) const = 0;
  virtual bool decode(const uint8_t* bytes, size_t size, vxlib::imageio::Image& image,
                      std::string* error = nullptr) const = 0;
};

// The singletons, made on first use and never destroyed.
const PreviewCodec* jxlCodec();
const PreviewCodec* jpegCodec();
const PreviewCodec* pngCodec();

// Always the JPEG XL codec.
const PreviewCodec* codecForWriting(const PixelView& view);

// By extension without the dot, ASCII case ignored: "jxl", "jpg"/"jpeg", "png"; else null.
const PreviewCodec* codecForExtension(std::string_view extension);

// Decodes a level file with the codec of its extension; without one: "no preview codec of this
// build reads this cache file".
bool readPreviewFile(const std::string& path, vxlib::imageio::Image& image, std::string* error = nullptr);

// JPEG XL levels of this many pixels and more are large: encoded and decoded by tasks of the
// shared loop pool, and at most two encoded at once in the process. A level taller than a band of
// half a megapixel is written as bands of rows, layers of the one picture (libjxl's encoder
// holds some 66 bytes a pixel of the frame it encodes, however many tasks run it).
inline constexpr uint64_t kJxlLargeLevelPixels = 1000 * 1000;
// The most large levels this process has been encoding at the same moment: at most two; 0 before
// the first.
int32_t jxlLargeEncodesAtOnce();

// The JPEG XL distance for a quality of 0 to 100, as later libjxl computes it (0 at 100).
float jxlDistanceFromQuality(float quality);

// The pixels the JPEG and PNG writers encode: a tight 8-bit copy of the view; JPEG's flattened on
// the matte when the view has alpha. Refuse float views with the codec's text.
bool prepareJpegPixels(const PixelView& view, const PreviewCodecOptions& options,
                       vxlib::imageio::Image& output, std::string* error = nullptr);
bool preparePngPixels(const PixelView& view, vxlib::imageio::Image& output, std::string* error = nullptr);

} // namespace pm::decode
