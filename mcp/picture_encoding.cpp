// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/picture_encoding.h"

#include "decode/preview_codec.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/path.h"

#include <algorithm>

namespace pm::mcp {

namespace {

using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// Carries pictures between files, decoded images, a BGRA buffer with straight alpha, and PNG or
// JPEG bytes. Both ways in check the size and row layout first, because the pixel copy they share
// does no bounds checks. Scaling and encoding turn the buffer back into RGBA, the order given to
// the image library. Decoding and encoding report failure through the return value and an error
// text, whereas scaling falls back to the picture it was given.
constexpr const char* kNotDecodedText = "the file could not be decoded";

// An 8-bit RGBA image as straight BGRA: a premultiplied image is divided by its alpha once.
void pictureFromImage(const Image& image, BgraPicture& picture) {
  picture.width = image.width;
  picture.height = image.height;
  picture.bgra.resize(size_t(image.width) * size_t(image.height) * 4);
  const bool divide = image.hasAlpha && image.premultiplied;
  for (int32_t y = 0; y < image.height; ++y) {
    // Source rows may carry padding and are stepped by rowBytes; the target rows are packed at
    // width * 4.
    const uint8_t* s = image.pixels.data() + size_t(y) * image.rowBytes;
    uint8_t* d = picture.bgra.data() + size_t(y) * size_t(image.width) * 4;
    for (int32_t x = 0; x < image.width; ++x, s += 4, d += 4) {
      uint8_t r = s[0], g = s[1], b = s[2];
      // Without an alpha channel the fourth byte is ignored and the pixel counts as opaque.
      const uint8_t a = image.hasAlpha ? s[3] : 255;
      if (divide && a < 255) {
        auto un = [a](uint8_t c) -> uint8_t {
          if (a == 0) return 0;
          // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 = 128.
          // The cap catches a colour larger than its alpha, such as c = 200 with a = 100, which
          // would give 510. Zero alpha has returned above, so there is no division by zero.
          return uint8_t(std::min(255, (int(c) * 255 + a / 2) / a));
        };
        r = un(r), g = un(g), b = un(b);
      }
      d[0] = b, d[1] = g, d[2] = r, d[3] = a;
    }
  }
}

bool pictureHasTransparency(const BgraPicture& picture) {
  // Starts at the first alpha byte and stops at the first one below 255; an opaque picture is
  // scanned to its end.
  for (size_t i = 3; i < picture.bgra.size(); i += 4)
    if (picture.bgra[i] != 255) return true;
  return false;
}

// The picture as tight straight RGBA rows.
std::vector<uint8_t> rgbaOfPicture(const BgraPicture& picture) {
  std::vector<uint8_t> rgba(picture.bgra.size());
  // Testing i + 3 keeps a buffer that is not a multiple of four from being read past its end.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgba[i] = picture.bgra[i + 2];
    rgba[i + 1] = picture.bgra[i + 1];
    rgba[i + 2] = picture.bgra[i];
    rgba[i + 3] = picture.bgra[i + 3];
  }
  return rgba;
}

} // namespace

bool BgraPicture::valid() const {
  // The sign tests come first because a negative side cast to size_t would become a huge number.
  return width > 0 && height > 0 && bgra.size() == size_t(width) * size_t(height) * 4;
}

bool pictureOptions(const Args& args, int32_t& width, bool& png, std::string& error) {
  width = 1024;
  png = false;
  if (args.has("width")) {
    // The value is compared as 64 bits before it is narrowed: 4294967360 would otherwise shrink to
    // 64 and pass. The fallback of -1 lies outside the range, so it is refused as well.
    const int64_t w = args.getInt("width", -1);
    if (w < 64 || w > 4096) {
      error = "width is 64…4096 pixels.";
      return false;
    }
    width = int32_t(w);
  }
  if (args.has("format")) {
    const std::string format = args.getString("format");
    // "jpg" is accepted as another spelling of jpeg. The match is case-sensitive.
    if (format != "jpeg" && format != "jpg" && format != "png") {
      error = "format is jpeg or png.";
      return false;
    }
    png = format == "png";
  }
  return true;
}

// The extension picks the decoder: a preview codec if one is registered for it, else the general
// image library. A codec that fails is final; the library is not tried afterwards.
bool decodePictureFile(const std::string& path, BgraPicture& picture, std::string& error) {
  Image image;
  const std::string extension = pm::path::lowercaseExtension(path);
  if (const pm::decode::PreviewCodec* codec = pm::decode::codecForExtension(extension)) {
    std::string codecError;
    const bool read = codec->readFile(path, image, &codecError);
    if (!read || image.width < 1 || image.height < 1 || image.pixels.empty() || image.format != PixelFormat::rgba8) {
      // The codec's own message is used only when the read itself failed and left one. A read that
      // succeeded but gave an unusable image gets the general text.
      error = read || codecError.empty() ? std::string(kNotDecodedText) : codecError;
      return false;
    }
    // Cache levels are written by this program; only other pictures are held to the side limit.
    if (extension != "jxl" && (image.width > kMaxPictureSide || image.height > kMaxPictureSide)) {
      error = "the picture has no usable size";
      return false;
    }
  } else {
    vxlib::imageio::DecodeOptions options;
    options.pixelFormat = PixelFormat::rgba8;
    std::string decoderError;
    if (!vxlib::imageio::decodeFile(path, options, image, &decoderError) || image.pixels.empty() ||
        image.format != PixelFormat::rgba8) {
      error = kNotDecodedText;
      return false;
    }
    if (image.width < 1 || image.height < 1 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
      error = "the picture has no usable size";
      return false;
    }
  }
  // Holds for both decoders. The last row needs no padding: 3 by 2 pixels with rowBytes 16 need 16
  // * 1 + 12 = 28 bytes, not 32. The height is known to be at least 1 here, so height - 1 cannot
  // go negative.
  if (image.rowBytes < uint64_t(image.width) * 4 ||
      image.pixels.size() < image.rowBytes * uint64_t(image.height - 1) + uint64_t(image.width) * 4) {
    error = kNotDecodedText;
    return false;
  }
  pictureFromImage(image, picture);
  return true;
}

// Applies the file path's size and layout limits to an image already in memory, with one error
// text for every failure. The sides are tested before the byte arithmetic that relies on them.
bool pictureFromDecodedImage(const Image& image, BgraPicture& picture, std::string& error) {
  if (image.format != PixelFormat::rgba8 || image.width < 1 || image.height < 1 ||
      image.width > kMaxPictureSide || image.height > kMaxPictureSide ||
      image.rowBytes < uint64_t(image.width) * 4 ||
      image.pixels.size() < image.rowBytes * uint64_t(image.height - 1) + uint64_t(image.width) * 4) {
    error = kNotDecodedText;
    return false;
  }
  pictureFromImage(image, picture);
  return true;
}

// Only ever makes a picture smaller. An invalid picture, a width that is not smaller, or a failed
// resize returns the input unchanged, so callers must read the width from the result.
BgraPicture shrinkPicture(const BgraPicture& picture, int32_t width) {
  if (!picture.valid() || width <= 0 || width >= picture.width) return picture;
  // Keeps the proportions, rounding down: 4000 by 3000 at width 1024 gives 768. A very flat
  // picture, 4000 by 2, would give 0 and is raised to 1. The product is formed in 64 bits so that
  // it cannot overflow.
  const int32_t height =
      int32_t(std::max<int64_t>(1, int64_t(width) * int64_t(picture.height) / int64_t(picture.width)));
  Image source;
  source.width = picture.width;
  source.height = picture.height;
  source.format = PixelFormat::rgba8;
  source.rowBytes = uint64_t(picture.width) * 4;
  const std::vector<uint8_t> rgba = rgbaOfPicture(picture);
  source.pixels = rgba;
  source.hasAlpha = pictureHasTransparency(picture);
  source.premultiplied = false;
  source.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  Image scaled;
  if (!vxlib::imageio::resize(source, width, height, scaled) || scaled.format != PixelFormat::rgba8 ||
      scaled.width != width || scaled.height != height)
    return picture;
  BgraPicture out;
  // Also divides out the alpha if the resized image comes back premultiplied, so the result is
  // straight like the input.
  pictureFromImage(scaled, out);
  return out;
}

std::string encodePicture(const BgraPicture& picture, bool png, std::string& error) {
  if (!picture.valid()) {
    error = "there is no picture to encode";
    return {};
  }
  // The view below only points into this buffer, so it has to live until encode has returned.
  const std::vector<uint8_t> rgba = rgbaOfPicture(picture);
  vxlib::imageio::PixelView view;
  view.data = rgba.data();
  view.rowBytes = int64_t(picture.width) * 4;
  view.width = picture.width;
  view.height = picture.height;
  view.pixelFormat = PixelFormat::rgba8;
  // JPEG has no alpha channel, so alpha is declared only for PNG, and there only when some pixel
  // needs it.
  view.hasAlpha = png && pictureHasTransparency(picture);
  view.premultiplied = false;
  vxlib::imageio::EncodeOptions options;
  options.format = png ? vxlib::imageio::EncodeFormat::png : vxlib::imageio::EncodeFormat::jpeg;
  options.quality = 0.85;
  std::string bytes, encoderError;
  // Empty output counts as failure even if encode reports success, because an empty string is how
  // this function signals an error.
  if (!vxlib::imageio::encode(view, options, bytes, &encoderError) || bytes.empty()) {
    error = encoderError.empty() ? std::string("the picture could not be encoded") : encoderError;
    return {};
  }
  return bytes;
}

// Replaces the alpha with 255 and leaves the colours as they are, without dividing. A buffer that
// is too short gives back a picture with nothing filled in; extra bytes at the end are ignored.
BgraPicture opaquePictureFromRgba(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
  BgraPicture picture;
  if (width < 1 || height < 1 || rgba.size() < size_t(width) * size_t(height) * 4) return picture;
  picture.width = width;
  picture.height = height;
  picture.bgra.resize(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < picture.bgra.size(); i += 4) {
    picture.bgra[i] = rgba[i + 2];
    picture.bgra[i + 1] = rgba[i + 1];
    picture.bgra[i + 2] = rgba[i];
    picture.bgra[i + 3] = 255;
  }
  return picture;
}

} // namespace pm::mcp
