// SPDX-License-Identifier: GPL-3.0-or-later
// Image encoding entry points: view checks, the encoding class, format dispatch, file writing.
#include "foundation/imageio/image_encoder.h"
#include "foundation/fail.h"

#include "foundation/atomic_write.h"
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/heif_encoder.h"

#include <algorithm>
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
  case EncodeFormat::avif:
    return view.pixelFormat == PixelFormat::rgba8 ? PixelFormat::rgba8 : PixelFormat::rgba16;
  case EncodeFormat::tiff:
    return view.pixelFormat;
  default:
    return PixelFormat::rgba8;
  }
}

bool knownFormat(EncodeFormat format) {
  return int32_t(format) >= int32_t(EncodeFormat::jpeg) && int32_t(format) <= int32_t(EncodeFormat::psd);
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

namespace {

// The checks every encode makes, and the view as its encoder takes it; false with *error set.
bool bufferFor(const PixelView& view, const EncodeOptions& options, detail::EncodeBuffer& buffer,
               std::string* error) {
  if (!validView(view)) return fail(error, "empty image");
  if (options.format == EncodeFormat::heic && options.bitDepth != 8)
    return fail(error, "10-bit PQ HEIC is not available on Linux yet");
  if (!knownFormat(options.format)) return fail(error, "unknown encode format");

  buffer.format = encodingClass(view, options.format);
  buffer.width = view.width;
  buffer.height = view.height;
  buffer.hasAlpha = view.hasAlpha;
  // width and height are positive int32 and a pixel is at most 16 bytes: no 64-bit overflow.
  const uint64_t size = uint64_t(view.width) * uint64_t(view.height) * bytesPerPixel(buffer.format);
  if (size >= kMaxEncodeBufferBytes) return fail(error, "the image is larger than 4 GB");
  // Packed pixels already in the encoding class with straight alpha, or opaque (whose alpha no
  // encoder reads), are coded as they stand, without a copy of the picture.
  if (view.pixelFormat == buffer.format &&
      view.rowBytes == int64_t(view.width) * int64_t(bytesPerPixel(buffer.format)) &&
      !(view.hasAlpha && view.premultiplied))
    buffer.borrowed = view.data;
  else
    straightAlphaCopy(view, buffer.format, buffer.pixels);
  return true;
}

} // namespace

bool encode(const PixelView& view, const EncodeOptions& options, std::string& bytes, std::string* error) {
  bytes.clear();
  detail::EncodeBuffer buffer;
  if (!bufferFor(view, options, buffer, error)) return false;

  std::string text;
  bool ok = false;
  switch (options.format) {
  case EncodeFormat::jpeg:
    ok = detail::encodeJpeg(buffer, options, bytes, text);
    break;
  case EncodeFormat::png:
    ok = detail::encodePng(buffer, options, bytes, text);
    break;
  case EncodeFormat::tiff: {
    StringSink sink(bytes);
    ok = detail::encodeTiff(buffer, options, sink, text);
    break;
  }
  case EncodeFormat::heic:
    ok = pm::heif::encode(view, options, bytes, text);
    break;
  case EncodeFormat::gif:
    ok = detail::encodeGif(buffer, options, bytes, text);
    break;
  case EncodeFormat::bmp:
    ok = detail::encodeBmp(buffer, options, bytes, text);
    break;
  case EncodeFormat::avif:
    ok = detail::encodeAvif(buffer, options, bytes, text);
    break;
  case EncodeFormat::jpeg2000:
    ok = detail::encodeJpeg2000(buffer, options, bytes, text);
    break;
  case EncodeFormat::tga:
    ok = detail::encodeTga(buffer, options, bytes, text);
    break;
  case EncodeFormat::psd:
    ok = detail::encodePsd(buffer, options, bytes, text);
    break;
  }
  if (!ok) {
    bytes.clear();
    return fail(error, text);
  }
  if (bytes.empty()) return fail(error, "the encoder wrote nothing");
  return true;
}

bool encode(const PixelView& view, const EncodeOptions& options, EncodeSink& sink, std::string* error) {
  if (options.format != EncodeFormat::tiff) {
    std::string bytes;
    if (!encode(view, options, bytes, error)) return false;
    return sink.writeAt(0, bytes) || fail(error, "the file could not be written");
  }
  detail::EncodeBuffer buffer;
  if (!bufferFor(view, options, buffer, error)) return false;
  std::string text;
  if (!detail::encodeTiff(buffer, options, sink, text)) return fail(error, text);
  if (sink.size() == 0) return fail(error, "the encoder wrote nothing");
  return true;
}

bool StringSink::writeAt(uint64_t offset, std::string_view bytes) {
  if (offset == bytes_.size()) {
    // Written in order, as a TIFF's strips are: appended, without first clearing room for them.
    bytes_.append(bytes);
    return true;
  }
  if (offset + bytes.size() > bytes_.size()) bytes_.resize(size_t(offset + bytes.size()), '\0');
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + std::string::difference_type(offset));
  return true;
}

void StringSink::expect(uint64_t bytes) {
  bytes_.reserve(size_t(bytes));
}

int32_t stripRowsFor(uint64_t rowBytes) {
  if (rowBytes == 0) return kMaxStripRows;
  return int32_t(std::clamp<uint64_t>(kStripBytes / rowBytes, 1, uint64_t(kMaxStripRows)));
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
