// SPDX-License-Identifier: GPL-3.0-or-later
// The decode pipeline: read the file, identify its kind, let the kind's back end decode the frame
// (or its embedded thumbnail), fit to the size limit, turn upright, convert to the asked layout.
#include "foundation/imageio/image_decoder.h"
#include "foundation/fail.h"

#include "foundation/imageio/heif_decoder.h"

#include "foundation/imageio/decode_backend.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/imageio/resample.h"
#include "foundation/imageio/type_identification.h"

#include "foundation/input_file.h"

#include <fcntl.h>

#include <algorithm>
#include <new>

namespace vxlib::imageio {
namespace {

// A file larger than this is not read into memory (2 GiB: the largest single read we allow).
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 31;
// Bytes handed in memory must stay below 4 GiB, the largest stream the image layer addresses.
constexpr uint64_t kMaxDataBytes = uint64_t{1} << 32;

backend::DecodeFunction backendFor(std::string_view type) {
  if (type == uti::jpeg) return backend::decodeJpeg;
  if (type == uti::png) return backend::decodePng;
  if (type == uti::tiff) return backend::decodeTiff;
  if (type == uti::gif) return backend::decodeGif;
  if (type == uti::bmp) return backend::decodeBmp;
  if (type == uti::ico) return backend::decodeIco;
  if (type == uti::webp) return backend::decodeWebp;
  if (type == uti::jpegXL) return backend::decodeJxl;
  if (type == uti::dng || type == uti::cameraRaw) return backend::decodeRawPreview;
  return nullptr;
}

// Decodes the frame's embedded JPEG thumbnail in place of the frame. False when there is none or
// it cannot be decoded (error keeps a frame-level failure only).
bool decodeThumbnail(const backend::Request& rq, backend::DecodeFunction fn, backend::Frame& frame,
                     bool& failed, std::string& error) {
  failed = false;
  if (fn == backend::decodeRawPreview) {
    // LibRaw's preview is the thumbnail; a file without one fails there with the thumbnail text.
    if (fn(rq, frame, error)) return true;
    failed = error != "the file has no embedded thumbnail";
    return false;
  }
  backend::Request probeRequest = rq;
  probeRequest.headerOnly = true;
  backend::Frame probe;
  if (!fn(probeRequest, probe, error)) {
    failed = true;
    return false;
  }
  if (probe.thumbnailLength == 0) return false;
  backend::Request thumb = rq;
  thumb.data = rq.data + probe.thumbnailOffset;
  thumb.size = probe.thumbnailLength;
  thumb.frameIndex = 0;
  thumb.typeIdentifier = std::string(uti::jpeg);
  backend::Frame pixels;
  std::string thumbError;
  if (thumb.size < 4 || thumb.data[0] != 0xFF || thumb.data[1] != 0xD8 ||
      !backend::decodeJpeg(thumb, pixels, thumbError)) {
    if (thumbError.rfind("not enough memory", 0) == 0) {
      error = thumbError;
      failed = true;
    }
    return false;
  }
  // The frame's facts describe the thumbnail too; only its pixels are the thumbnail's.
  probe.width = pixels.width;
  probe.height = pixels.height;
  probe.logicalWidth = pixels.logicalWidth;
  probe.logicalHeight = pixels.logicalHeight;
  probe.format = pixels.format;
  probe.pixels = std::move(pixels.pixels);
  probe.fromEmbeddedThumbnail = true;
  frame = std::move(probe);
  return true;
}

using pm::fail;

} // namespace

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string* error) {
  bytes.clear();
  pm::InputFile file = pm::InputFile::open(path, nullptr, kMaxFileBytes);
  switch (file.failure()) {
  case pm::InputFileFailure::None:
    break;
  case pm::InputFileFailure::NotRegular:
    return fail(error, std::string(kNotRegularText));
  case pm::InputFileFailure::TooLarge:
    return fail(error, "the file is too large to read into memory");
  default:
    return fail(error, std::string(kCannotOpenText));
  }
  ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  if (!file.readAll(bytes)) {
    const bool noMemory = file.failure() == pm::InputFileFailure::NoMemory;
    bytes.clear();
    return fail(error, noMemory ? "the file is too large to read into memory" : "the file could not be read");
  }
  return true;
}

bool decodeFile(const std::string& path, const DecodeOptions& options, Image& image, std::string* error) {
  return decode(&path, nullptr, 0, options, image, error);
}

bool decodeData(const uint8_t* bytes, size_t size, const DecodeOptions& options, Image& image,
                std::string* error) {
  if (!bytes || size == 0) return fail(error, "empty image");
  return decode(nullptr, bytes, size, options, image, error);
}

namespace {

bool decodeBody(const std::string* path, const uint8_t* bytes, size_t size, const DecodeOptions& options,
                Image& image, std::string* error) {
  std::vector<uint8_t> fileBytes;
  if (path) {
    if (!readFileBytes(*path, fileBytes, error)) return false;
    bytes = fileBytes.data();
    size = fileBytes.size();
  } else {
    if (!bytes || size == 0) return fail(error, "empty image");
    if (size >= kMaxDataBytes) return fail(error, "the image is larger than 4 GB");
  }
  std::string type = sniffTypeIdentifier(bytes, std::min(size, kSniffHeadBytes));
  if (path) type = typeIdentifierForFile(*path, type);
  // HEIF-family files are decoded whole by libheif, which also reduces and picks thumbnails.
  if (type == uti::heic || type == uti::heif || type == uti::avif)
    return pm::heif::decode(bytes, size, options, image, error);
  if (type == uti::jpegXR) return fail(error, std::string(kNoDecoderText));
  backend::DecodeFunction fn = backendFor(type);
  // Kinds no signature names (most camera RAW containers) are offered to LibRaw.
  if (!fn) fn = backend::decodeRawPreview;

  backend::Request rq;
  rq.data = bytes;
  rq.size = size;
  rq.frameIndex = options.frameIndex;
  rq.maxPixelSize = options.maxPixelSize;
  rq.typeIdentifier = type;
  backend::Frame frame;
  std::string text;
  bool have = false;
  if (options.thumbnail != ThumbnailMode::none) {
    bool failed = false;
    have = decodeThumbnail(rq, fn, frame, failed, text);
    if (failed) return fail(error, text);
    if (!have && options.thumbnail == ThumbnailMode::embeddedOnly)
      return fail(error, "the file has no embedded thumbnail");
  }
  if (!have) {
    frame = backend::Frame{};
    if (!fn(rq, frame, text)) {
      // Camera RAW pixels come only from the file's preview; say so when it has none.
      if (fn == backend::decodeRawPreview && text == "the file has no embedded thumbnail")
        return fail(error, "the camera raw file has no embedded preview");
      return fail(error, type.empty() ? std::string(kNotAnImageText) : text);
    }
  }
  if (frame.width <= 0 || frame.height <= 0) return fail(error, "the image has no size");
  if (frame.logicalWidth <= 0 || frame.logicalHeight <= 0) {
    frame.logicalWidth = frame.width;
    frame.logicalHeight = frame.height;
  }

  int w = frame.width;
  int h = frame.height;
  const int decodedBpp = static_cast<int>(bytesPerPixel(frame.format));
  if (options.maxPixelSize > 0 && std::max(frame.logicalWidth, frame.logicalHeight) > options.maxPixelSize) {
    int tw = 0;
    int th = 0;
    fitSize(frame.logicalWidth, frame.logicalHeight, options.maxPixelSize, tw, th);
    if (tw != w || th != h) {
      if (!pixelBufferAllowed(tw, th, decodedBpp, error)) return false;
      std::vector<uint8_t> scaled;
      if (!resampleMitchell(frame.pixels.data(), static_cast<size_t>(w) * decodedBpp, w, h, frame.format,
                            frame.hasAlpha, tw, th, scaled))
        return fail(error, "the image could not be scaled");
      frame.pixels.swap(scaled);
      w = tw;
      h = th;
    }
  }
  int orientation = frame.orientation;
  if (options.applyOrientation && orientation >= 2 && orientation <= 8) {
    std::vector<uint8_t> turned;
    int ow = 0;
    int oh = 0;
    pixel::orientPixels(frame.pixels.data(), w, h, decodedBpp, orientation, turned, ow, oh);
    frame.pixels.swap(turned);
    w = ow;
    h = oh;
  }
  if (options.applyOrientation) orientation = 1;

  const bool premultiplied = options.premultiplyAlpha && frame.hasAlpha;
  // A layout outside the four behaves as rgba8.
  PixelFormat format = options.pixelFormat;
  if (format != PixelFormat::rgba16 && format != PixelFormat::rgba16f && format != PixelFormat::rgba32f)
    format = PixelFormat::rgba8;
  const int bpp = static_cast<int>(bytesPerPixel(format));
  std::vector<uint8_t> pixels;
  if (format != frame.format || premultiplied) {
    if (!pixelBufferAllowed(w, h, bpp, error)) return false;
    convertPixels(frame.pixels.data(), static_cast<size_t>(w) * decodedBpp, frame.format, w, h, format,
                  premultiplied, pixels);
  } else {
    pixels = std::move(frame.pixels);
  }

  image = Image{};
  image.width = w;
  image.height = h;
  image.format = format;
  image.rowBytes = static_cast<uint64_t>(w) * bpp;
  image.pixels = std::move(pixels);
  image.hasAlpha = frame.hasAlpha;
  image.premultiplied = premultiplied;
  image.iccProfile.assign(frame.iccProfile.begin(), frame.iccProfile.end());
  image.colorSpace = static_cast<ColorSpaceKind>(frame.colorSpace);
  image.bitsPerComponent = static_cast<uint32_t>(std::max(8, frame.bitsPerSample));
  image.orientation = orientation;
  image.fromEmbeddedPreview = frame.fromEmbeddedThumbnail;
  image.sourceWidth = static_cast<uint32_t>(std::max(0, frame.sourceWidth));
  image.sourceHeight = static_cast<uint32_t>(std::max(0, frame.sourceHeight));
  image.reduced = frame.fromEmbeddedThumbnail ||
                  static_cast<uint32_t>(std::max(w, h)) < std::max(image.sourceWidth, image.sourceHeight);
  return true;
}

} // namespace

bool decode(const std::string* path, const uint8_t* bytes, size_t size, const DecodeOptions& options,
            Image& image, std::string* error) {
  // Buffers are checked against the pixel ceiling before they are made; an allocation that still
  // fails (memory taken by others meanwhile) is reported, never thrown to the caller. The buffers
  // count against the budget of all decodes together until this one returns.
  DecodeMemoryAccount account;
  try {
    return decodeBody(path, bytes, size, options, image, error);
  } catch (const std::bad_alloc&) {
    return fail(error, "not enough memory to decode the image");
  }
}

} // namespace vxlib::imageio
