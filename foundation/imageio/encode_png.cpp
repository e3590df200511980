// SPDX-License-Identifier: GPL-3.0-or-later
// PNG encoding over libpng: 8 or 16 bits a sample, RGB or RGBA, pHYs resolution and iCCP profile.
#include "foundation/imageio/encode_backend.h"

#include <cmath>
#include <csetjmp>

#include <png.h>

namespace vxlib::imageio::detail {

namespace {

// pHYs stores pixels per metre.
constexpr double kMetresPerInch = 0.0254;

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// libpng reports failures by longjmp: this frame holds nothing with a destructor, and rows
// is owned by the caller.
bool runPngEncoder(const EncodeBuffer& buffer, double dpi, const std::string& icc, std::string* out,
                   png_bytep* rows) {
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
  if (sixteen) png_set_swap(png);                                 // our samples are little-endian
  if (!buffer.hasAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER); // drop the fourth channel
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

bool encodePng(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
               std::string& error) {
  const size_t row = size_t(buffer.width) * bytesPerPixel(buffer.format);
  std::vector<png_bytep> rows(size_t(buffer.height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(buffer.bytes() + row * y);
  if (!runPngEncoder(buffer, effectiveDpi(options), options.iccProfile, &bytes, rows.data())) {
    error = "png encoding failed";
    return false;
  }
  return true;
}

} // namespace vxlib::imageio::detail
