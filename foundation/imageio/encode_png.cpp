// SPDX-License-Identifier: GPL-3.0-or-later
// PNG encoding over libpng: 8 or 16 bits a sample, RGB or RGBA, pHYs resolution and iCCP profile.
// libpng writes the header chunks; the image data is filtered and deflated in bands in parallel
// (png_bands.h) and handed to libpng as IDAT chunks. libpng's own row writer, on one thread,
// stays as the reference the banded data is held to.
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/png_bands.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include <png.h>

namespace vxlib::imageio::detail {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// IDAT chunks of at most this many bytes of the zlib stream.
constexpr size_t kIdatBytes = size_t(1) << 20;

// libpng reports failures by longjmp: this frame holds nothing with a destructor, and rows and
// data are owned by the caller. With data, its bytes are the image data's zlib stream, written
// as IDAT chunks in place of libpng's row writer.
bool runPngEncoder(const EncodeBuffer& buffer, double dpi, const std::string& icc, std::string* out,
                   png_bytep* rows, const std::string* data) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const bool sixteen = buffer.format == PixelFormat::rgba16;
  png_set_write_fn(png, out, appendBytes, flushNothing);
  png_set_IHDR(png, info, png_uint_32(buffer.width), png_uint_32(buffer.height), sixteen ? 16 : 8,
               buffer.hasAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const png_uint_32 ppm = png_uint_32(std::lround(dpi / kMetresPerInch));
  png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  if (!icc.empty())
    png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                 reinterpret_cast<png_const_bytep>(icc.data()), png_uint_32(icc.size()));
  png_write_info(png, info);
  if (data) {
    for (size_t at = 0; at < data->size(); at += kIdatBytes)
      png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"),
                      reinterpret_cast<png_const_bytep>(data->data() + at),
                      std::min(kIdatBytes, data->size() - at));
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return true;
  }
  if (sixteen) png_set_swap(png);                                 // our samples are little-endian
  if (!buffer.hasAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER); // drop the fourth channel
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

bool encodePngOneThread(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                        std::string& error) {
  const size_t row = size_t(buffer.width) * bytesPerPixel(buffer.format);
  std::vector<png_bytep> rows(size_t(buffer.height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(buffer.bytes() + row * y);
  if (!runPngEncoder(buffer, effectiveDpi(options), options.iccProfile, &bytes, rows.data(), nullptr)) {
    error = "png encoding failed";
    return false;
  }
  return true;
}

bool encodePng(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
               std::string& error) {
  if (buffer.width < 1 || buffer.height < 1) return encodePngOneThread(buffer, options, bytes, error);
  const bool sixteen = buffer.format == PixelFormat::rgba16;
  const size_t channels = buffer.hasAlpha ? 4 : 3, sample = sixteen ? 2 : 1;
  const size_t pixel = channels * sample, stride = size_t(buffer.width) * bytesPerPixel(buffer.format);
  const uint8_t* pixels = buffer.bytes();
  const int32_t width = buffer.width;
  // Our rows as the file stores them: the fourth channel dropped without alpha, samples big-endian.
  auto layOut = [&](int32_t y, uint8_t* out) {
    const uint8_t* in = pixels + stride * size_t(y);
    if (!sixteen && buffer.hasAlpha) {
      std::memcpy(out, in, stride);
      return;
    }
    for (int32_t x = 0; x < width; ++x, in += 4 * sample) {
      for (size_t c = 0; c < channels; ++c) {
        if (sixteen) {
          *out++ = in[2 * c + 1];
          *out++ = in[2 * c];
        } else {
          *out++ = in[c];
        }
      }
    }
  };
  std::string data;
  bool overLimit = false;
  if (!pngImageData(buffer.height, size_t(width) * pixel, pixel, layOut, data, options.maxBytes,
                    &overLimit) ||
      !runPngEncoder(buffer, effectiveDpi(options), options.iccProfile, &bytes, nullptr, &data)) {
    error = overLimit ? kPngOverLimitText : "png encoding failed";
    return false;
  }
  if (options.maxBytes > 0 && bytes.size() > options.maxBytes) {
    error = kPngOverLimitText;
    return false;
  }
  return true;
}

} // namespace vxlib::imageio::detail
