// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG and PNG preview codecs (the image loaders and encoders), the singletons and the choice
// of codec by extension.
#include "decode/preview_codec.h"

#include "foundation/compat/cg_color_profile.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/fail.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/image_operations.h"

#include <algorithm>

namespace pm::decode {

// Defined in preview_codec_jxl.cpp.
const PreviewCodec* makeJxlPreviewCodec();

namespace preview_codec_detail {

using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// Both pixel preparations refuse these two formats, since their writers store 8-bit integers.
bool isFloat(PixelFormat format) {
  return format == PixelFormat::rgba16f || format == PixelFormat::rgba32f;
}

// The profile that declares a named colour space in a JPEG or PNG, which carry no colour-space
// field of their own: none for sRGB (their default), the named profile's bytes otherwise.
std::string profileForSpace(ColorSpaceKind space) {
  // A null name never reaches the look-up: every case that breaks out of the switch sets one, and
  // the default returns first.
  const char* name = nullptr;
  switch (space) {
  case ColorSpaceKind::displayP3:
    name = "kCGColorSpaceDisplayP3";
    break;
  case ColorSpaceKind::adobeRGB:
    name = "kCGColorSpaceAdobeRGB1998";
    break;
  case ColorSpaceKind::bt2020:
    name = "kCGColorSpaceITUR_2020";
    break;
  case ColorSpaceKind::linearSRGB:
    name = "kCGColorSpaceLinearSRGB";
    break;
  default:
    return {};
  }
  // A name for which no profile is found gives empty bytes, the same result as for sRGB.
  const auto profile = pm::cg::namedProfile(name);
  if (!profile) return {};
  return std::string(profile->icc.begin(), profile->icc.end());
}

// Shared by writeFile and encode, so a file and an in-memory result get the same settings.
vxlib::imageio::EncodeOptions encodeOptions(vxlib::imageio::EncodeFormat format,
                                            const PreviewCodecOptions& options) {
  vxlib::imageio::EncodeOptions encode;
  encode.format = format;
  encode.quality = options.quality;
  // A profile supplied by the caller wins. The named colour space is consulted when there is none,
  // so the two are not checked against each other.
  encode.iccProfile = options.iccProfile.empty() ? profileForSpace(options.colorSpace) : options.iccProfile;
  // This matches the pixels the prepare step hands over, which have been reduced to 8 bits.
  encode.bitDepth = 8;
  return encode;
}

// File and memory reads share these options, so the same bytes are decoded the same way on both
// paths. Orientation is not applied, so a caller has to deal with it.
vxlib::imageio::DecodeOptions readOptions() {
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = PixelFormat::rgba8;
  options.maxPixelSize = 0;
  options.applyOrientation = false;
  options.thumbnail = vxlib::imageio::ThumbnailMode::none;
  options.premultiplyAlpha = true;
  return options;
}

// What the JPEG and PNG codecs share: reading through the image loaders, writing through the
// image encoder after their own pixel preparation.
class LoaderCodec : public PreviewCodec {
public:
  // One answer serves both derived codecs, because their prepare steps refuse float views and
  // reduce 16-bit pixels.
  int32_t bitsPerChannel() const override { return 8; }
  bool supportsHDR() const override { return false; }

  // Preparation comes first, so a view that is refused returns before the encoder is called and
  // the path is touched.
  bool writeFile(const std::string& path, const PixelView& view, const PreviewCodecOptions& options,
                 std::string* error) const override {
    // The encoder gets a view without a copy of the pixels, so this image has to live until the
    // encoder returns.
    Image prepared;
    if (!prepare(view, options, prepared, error)) return false;
    return vxlib::imageio::encodeToFile(path, pixelViewOf(prepared), encodeOptions(encodeFormat(), options),
                                        error);
  }
  // Takes the same steps as writeFile but ends in memory. When preparation fails, bytes keeps its
  // old content.
  bool encode(const PixelView& view, const PreviewCodecOptions& options, std::string& bytes,
              std::string* error) const override {
    Image prepared;
    if (!prepare(view, options, prepared, error)) return false;
    return vxlib::imageio::encode(pixelViewOf(prepared), encodeOptions(encodeFormat(), options), bytes,
                                  error);
  }
  bool readFile(const std::string& path, Image& image, std::string* error) const override {
    // An empty path is refused here with a text of its own, before the loader is asked.
    if (path.empty()) return fail(error, "empty image");
    return vxlib::imageio::decodeFile(path, readOptions(), image, error);
  }
  bool decode(const uint8_t* bytes, size_t size, Image& image, std::string* error) const override {
    return vxlib::imageio::decodeData(bytes, size, readOptions(), image, error);
  }

protected:
  // A derived codec supplies its container format here and its pixel rules in prepare; reading and
  // writing stay in this class.
  virtual vxlib::imageio::EncodeFormat encodeFormat() const = 0;
  // On success output has to own its pixels, because the view passed in belongs to the caller. On
  // failure the writers return at once, so the error text has to be set here.
  virtual bool prepare(const PixelView& view, const PreviewCodecOptions& options, Image& output,
                       std::string* error) const = 0;
};

class JpegPreviewCodec final : public LoaderCodec {
public:
  int32_t formatId() const override { return 1; }
  const char* name() const override { return "jpeg"; }
  const char* extension() const override { return "jpg"; }
  // False because prepareJpegPixels flattens any alpha on the matte colour before encoding.
  bool supportsAlpha() const override { return false; }

protected:
  vxlib::imageio::EncodeFormat encodeFormat() const override { return vxlib::imageio::EncodeFormat::jpeg; }
  // The options are passed on because the matte colour comes from them.
  bool prepare(const PixelView& view, const PreviewCodecOptions& options, Image& output,
               std::string* error) const override {
    return prepareJpegPixels(view, options, output, error);
  }
};

class PngPreviewCodec final : public LoaderCodec {
public:
  int32_t formatId() const override { return 2; }
  const char* name() const override { return "png"; }
  const char* extension() const override { return "png"; }
  bool supportsAlpha() const override { return true; }

protected:
  vxlib::imageio::EncodeFormat encodeFormat() const override { return vxlib::imageio::EncodeFormat::png; }
  // The options go unused here: PNG keeps alpha, so no matte is needed. Quality and profile still
  // reach the encoder through encodeOptions.
  bool prepare(const PixelView& view, const PreviewCodecOptions&, Image& output,
               std::string* error) const override {
    return preparePngPixels(view, output, error);
  }
};

} // namespace preview_codec_detail

bool prepareJpegPixels(const PixelView& view, const PreviewCodecOptions& options,
                       vxlib::imageio::Image& output, std::string* error) {
  // The format is tested before the copy, so a refused view costs no allocation.
  if (preview_codec_detail::isFloat(view.pixelFormat))
    return fail(error,
                "the JPEG preview codec cannot hold HDR (float) pixels: an HDR level needs the 10-bit PQ "
                "codec, which is not part of this build");
  vxlib::imageio::Image copy;
  if (!copyPixelView(view, copy, error)) return false;
  // Flattening comes before the reduction to 8 bits, so a 16-bit view is handed to the blend at
  // its full depth. A view not marked as having alpha skips this step, whatever its fourth channel
  // holds.
  if (copy.hasAlpha) {
    // The result goes to a separate image and replaces the copy after success.
    vxlib::imageio::Image flat;
    if (!vxlib::imageio::flattenOnMatte(copy, options.matteRed, options.matteGreen, options.matteBlue, flat,
                                        error))
      return false;
    copy = std::move(flat);
  }
  // This changes rgba16 alone, so 8-bit pixels pass through with their values untouched.
  reduceTo8Bit(copy);
  output = std::move(copy);
  return true;
}

// The same steps as for JPEG without the flattening. The alpha and premultiplied flags are carried
// over from the view, so the encoder learns how the colours are stored.
bool preparePngPixels(const PixelView& view, vxlib::imageio::Image& output, std::string* error) {
  if (preview_codec_detail::isFloat(view.pixelFormat))
    return fail(error, "the PNG preview codec cannot hold HDR (float) pixels");
  vxlib::imageio::Image copy;
  if (!copyPixelView(view, copy, error)) return false;
  reduceTo8Bit(copy);
  output = std::move(copy);
  return true;
}

const PreviewCodec* jxlCodec() {
  // The language runs the initialiser of a local static once, even when several threads make the
  // first call together. The object is not deleted, so the pointer stays usable while the process
  // shuts down.
  static const PreviewCodec* codec = makeJxlPreviewCodec();
  return codec;
}

const PreviewCodec* jpegCodec() {
  static const PreviewCodec* codec = new preview_codec_detail::JpegPreviewCodec;
  return codec;
}

const PreviewCodec* pngCodec() {
  static const PreviewCodec* codec = new preview_codec_detail::PngPreviewCodec;
  return codec;
}

// The view is ignored, so its format, size and alpha have no influence on the choice.
const PreviewCodec* codecForWriting(const PixelView&) {
  return jxlCodec();
}

const PreviewCodec* codecForExtension(std::string_view extension) {
  // Lower-casing lets "JPG" match. A leading dot is not removed, so ".jpg" gives null.
  const std::string lower = pm::text::asciiLowercase(extension);
  if (lower == "jxl") return jxlCodec();
  if (lower == "jpg" || lower == "jpeg") return jpegCodec();
  if (lower == "png") return pngCodec();
  return nullptr;
}

bool readPreviewFile(const std::string& path, vxlib::imageio::Image& image, std::string* error) {
  // The file name is cut off before the dot is searched, so a dot in a folder name is not mistaken
  // for an extension: "/cache.v2/level" has none. The view refers to path's own characters and is
  // used within this call.
  const size_t slash = path.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  // The last dot counts, so "a.b.jxl" gives "jxl". A name that ends in a dot has an empty
  // extension, which no codec matches.
  const size_t dot = name.rfind('.');
  const PreviewCodec* codec =
      dot == std::string_view::npos ? nullptr : codecForExtension(name.substr(dot + 1));
  // The choice rests on the extension alone, and the file has not been opened yet. A name without
  // an extension and one with an unknown extension get the same text.
  if (codec == nullptr) return fail(error, "no preview codec of this build reads this cache file");
  return codec->readFile(path, image, error);
}

} // namespace pm::decode
