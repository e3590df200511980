// SPDX-License-Identifier: GPL-3.0-or-later
// HEIC encoding through libheif: 8-bit RGB(A) planes, nclx colour, ICC, resolution EXIF and XMP.
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/heif_encoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace pm::heif {

namespace {

// Resolution numerators are hundredths of a dot per inch, kept within a 16-bit-dpi range.
constexpr double kMaxResolutionNumerator = 6553500;
// H.273 colour descriptions libheif writes.
constexpr int kPrimariesBt709 = 1;
constexpr int kPrimariesBt2020 = 9;
constexpr int kPrimariesP3D65 = 12;
constexpr int kTransferBt709 = 1;
constexpr int kTransferSrgb = 13;
constexpr int kMatrixBt601 = 6;

Error appendToString(Context*, const void* data, size_t size, void* userData) {
  static_cast<std::string*>(userData)->append(static_cast<const char*>(data), size);
  return Error{0, 0, "Success"};
}

void appendBigEndian32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}

} // namespace

// A big-endian TIFF structure holding XResolution, YResolution (N/100) and ResolutionUnit inches.
std::string exifResolutionBlock(double dpi) {
  const uint32_t n = uint32_t(std::clamp(std::round(dpi * 100), 1.0, kMaxResolutionNumerator));
  std::string b = "MM";
  b += std::string("\x00\x2A", 2);
  appendBigEndian32(b, 8);
  b += std::string("\x00\x03", 2);
  b += std::string("\x01\x1A\x00\x05", 4);
  appendBigEndian32(b, 1);
  appendBigEndian32(b, 50);
  b += std::string("\x01\x1B\x00\x05", 4);
  appendBigEndian32(b, 1);
  appendBigEndian32(b, 58);
  b += std::string("\x01\x28\x00\x03", 4);
  appendBigEndian32(b, 1);
  b += std::string("\x00\x02\x00\x00", 4);
  appendBigEndian32(b, 0);
  appendBigEndian32(b, n);
  appendBigEndian32(b, 100);
  appendBigEndian32(b, n);
  appendBigEndian32(b, 100);
  return b;
}

bool encode(const vxlib::imageio::PixelView& view, const vxlib::imageio::EncodeOptions& options,
            std::string& bytes, std::string& error) {
  using vxlib::imageio::PixelFormat;
  if (!isAvailable(&error)) return false;
  if (!hasHevcEncoder(&error)) return false;
  if (options.bitDepth != 8) {
    error = "10-bit PQ HEIC is not available on Linux yet (the Plovermark HEIF codec encodes 8-bit only)";
    return false;
  }
  if (view.width < 1 || view.height < 1 || !view.data) {
    error = "empty image";
    return false;
  }
  const Api& a = api();
  std::vector<uint8_t> rgba;
  vxlib::imageio::straightAlphaCopy(view, PixelFormat::rgba8, rgba);

  ContextHolder ctx(a);
  ctx.ptr = a.context_alloc();
  if (!ctx.ptr) {
    error = "libheif could not allocate a context";
    return false;
  }
  ImageHolder image(a);
  Error e = a.image_create(view.width, view.height, kColorspaceRgb,
                           view.hasAlpha ? kChromaInterleavedRgba : kChromaInterleavedRgb, &image.ptr);
  if (e.code || !image.ptr) {
    error = failureText("image create", e);
    return false;
  }
  e = a.image_add_plane(image.ptr, kChannelInterleaved, view.width, view.height, 8);
  if (e.code) {
    error = failureText("add plane", e);
    return false;
  }
  int stride = 0;
  uint8_t* plane = a.image_get_plane(image.ptr, kChannelInterleaved, &stride);
  if (!plane || stride <= 0) {
    error = "libheif returned no plane";
    return false;
  }
  const size_t channels = view.hasAlpha ? 4 : 3;
  for (int32_t y = 0; y < view.height; ++y) {
    const uint8_t* src = rgba.data() + size_t(y) * size_t(view.width) * 4;
    uint8_t* dst = plane + size_t(y) * size_t(stride);
    for (int32_t x = 0; x < view.width; ++x)
      std::memcpy(dst + size_t(x) * channels, src + size_t(x) * 4, channels);
  }

  if (NclxProfile* nclx = a.nclx_color_profile_alloc()) {
    nclx->colorPrimaries = options.heifColorKind == 2   ? kPrimariesP3D65
                           : options.heifColorKind == 4 ? kPrimariesBt2020
                                                        : kPrimariesBt709;
    nclx->transferCharacteristics = options.heifColorKind == 4 ? kTransferBt709 : kTransferSrgb;
    nclx->matrixCoefficients = kMatrixBt601;
    nclx->fullRangeFlag = 1;
    e = a.image_set_nclx_color_profile(image.ptr, nclx);
    a.nclx_color_profile_free(nclx);
    if (e.code) {
      error = failureText("colour profile", e);
      return false;
    }
  }
  if (!options.iccProfile.empty()) {
    e = a.image_set_raw_color_profile(image.ptr, "prof", options.iccProfile.data(),
                                      options.iccProfile.size());
    if (e.code) {
      error = failureText("ICC profile", e);
      return false;
    }
  }
  Encoder* encoder = nullptr;
  e = a.context_get_encoder_for_format(ctx.ptr, kCompressionHevc, &encoder);
  if (e.code || !encoder) {
    error = failureText("HEVC encoder", e);
    return false;
  }
  const double q = vxlib::imageio::detail::clampedQuality(options.quality);
  HandleHolder handle(a);
  e = a.encoder_set_lossy_quality(encoder, int(std::clamp(std::round(q * 100), 0.0, 100.0)));
  if (!e.code) e = a.context_encode_image(ctx.ptr, image.ptr, encoder, nullptr, &handle.ptr);
  a.encoder_release(encoder);
  if (e.code) {
    error = failureText("encode", e);
    return false;
  }
  if (handle.ptr && options.dpi > 0 && a.context_add_exif_metadata) {
    const std::string block = exifResolutionBlock(options.dpi);
    e = a.context_add_exif_metadata(ctx.ptr, handle.ptr, block.data(), int(block.size()));
    if (e.code) {
      error = failureText("Exif resolution", e);
      return false;
    }
  }
  if (handle.ptr && !options.xmp.empty() && a.context_add_XMP_metadata) {
    if (options.xmp.size() > size_t(INT_MAX)) {
      error = "libheif XMP failed: the packet is too large";
      return false;
    }
    e = a.context_add_XMP_metadata(ctx.ptr, handle.ptr, options.xmp.data(), int(options.xmp.size()));
    if (e.code) {
      error = failureText("XMP", e);
      return false;
    }
  }
  bytes.clear();
  Writer writer{1, appendToString};
  e = a.context_write(ctx.ptr, &writer, &bytes);
  if (e.code || bytes.empty()) {
    error = failureText("write", e);
    return false;
  }
  return true;
}

} // namespace pm::heif
