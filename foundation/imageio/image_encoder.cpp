// SPDX-License-Identifier: GPL-3.0-or-later
// Image encoding entry points: view checks, the encoding class, format dispatch, file writing.
#include "foundation/imageio/image_encoder.h"
#include "foundation/fail.h"

#include "foundation/atomic_write.h"
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/heif_encoder.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace vxlib::imageio {

namespace {

// The encoders take one packed buffer; past this size the format libraries' 32-bit counts and
// strip sizes are no longer safe.
constexpr uint64_t kMaxEncodeBufferBytes = uint64_t(1) << 32;

using pm::fail;

bool validView(const PixelView& view) {
  if (!view.data || view.width <= 0 || view.height <= 0) return false;
  uint64_t minRow = uint64_t(view.width) * bytesPerPixel(view.pixelFormat);
  return view.rowBytes > 0 && uint64_t(view.rowBytes) >= minRow;
}

PixelFormat encodingClass(const PixelView& view, EncodeFormat format) {
  switch (format) {
  case EncodeFormat::png:
    return view.pixelFormat == PixelFormat::rgba8 ? PixelFormat::rgba8 : PixelFormat::rgba16;
  case EncodeFormat::tiff:
    return view.pixelFormat;
  default:
    return PixelFormat::rgba8;
  }
}

} // namespace

namespace detail {

double effectiveDpi(const EncodeOptions& options) {
  return options.dpi > 0 && std::isfinite(options.dpi) ? options.dpi : 72.0;
}

double clampedQuality(double quality) {
  if (!(quality > 0)) return 0;
  return quality > 1 ? 1 : quality;
}

} // namespace detail

bool encode(const PixelView& view, const EncodeOptions& options, std::string& bytes, std::string* error) {
  bytes.clear();
  if (!validView(view)) return fail(error, "empty image");
  if (options.format == EncodeFormat::heic && options.bitDepth != 8)
    return fail(error, "10-bit PQ HEIC is not available on Linux yet");
  if (options.format != EncodeFormat::jpeg && options.format != EncodeFormat::png &&
      options.format != EncodeFormat::tiff && options.format != EncodeFormat::heic)
    return fail(error, "unknown encode format");

  detail::EncodeBuffer buffer;
  buffer.format = encodingClass(view, options.format);
  buffer.width = view.width;
  buffer.height = view.height;
  buffer.hasAlpha = view.hasAlpha;
  // width and height are positive int32 and a pixel is at most 16 bytes: no 64-bit overflow.
  const uint64_t size = uint64_t(view.width) * uint64_t(view.height) * bytesPerPixel(buffer.format);
  if (size >= kMaxEncodeBufferBytes) return fail(error, "the image is larger than 4 GB");
  // JPEG keeps no alpha: packed 8-bit RGBA that is opaque or already straight is coded as it
  // stands, without a copy of the picture.
  if (options.format == EncodeFormat::jpeg && view.pixelFormat == PixelFormat::rgba8 &&
      buffer.format == PixelFormat::rgba8 && view.rowBytes == int64_t(view.width) * 4 &&
      !(view.hasAlpha && view.premultiplied))
    buffer.borrowed = view.data;
  else
    straightAlphaCopy(view, buffer.format, buffer.pixels);

  std::string text;
  bool ok = false;
  switch (options.format) {
  case EncodeFormat::jpeg:
    ok = detail::encodeJpeg(buffer, options, bytes, text);
    break;
  case EncodeFormat::png:
    ok = detail::encodePng(buffer, options, bytes, text);
    break;
  case EncodeFormat::tiff:
    ok = detail::encodeTiff(buffer, options, bytes, text);
    break;
  case EncodeFormat::heic:
    ok = pm::heif::encode(view, options, bytes, text);
    break;
  }
  if (!ok) {
    bytes.clear();
    return fail(error, text);
  }
  if (bytes.empty()) return fail(error, "the encoder wrote nothing");
  return true;
}

bool encodeToFile(const std::string& path, const PixelView& view, const EncodeOptions& options,
                  std::string* error) {
  std::string bytes;
  if (!encode(view, options, bytes, error)) return false;
  return writeFileBytes(path, bytes, error);
}

bool writeFileBytes(const std::string& path, std::string_view bytes, std::string* error) {
  pm::AtomicWriteResult result = pm::atomicWriteFile(path, bytes);
  if (result) return true;
  switch (result.failure) {
  case pm::AtomicWriteFailure::InvalidPath:
  case pm::AtomicWriteFailure::ReadOnly:
  case pm::AtomicWriteFailure::CreateTemp: {
    char text[96];
    int code = result.errorNumber;
    if (code == 0) code = result.failure == pm::AtomicWriteFailure::ReadOnly ? EACCES : EINVAL;
    std::snprintf(text, sizeof text, "the file cannot be created (error %d)", code);
    return fail(error, text);
  }
  default:
    return fail(error, "the file could not be written (disk full?)");
  }
}

} // namespace vxlib::imageio
