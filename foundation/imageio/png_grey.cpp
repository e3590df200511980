// SPDX-License-Identifier: GPL-3.0-or-later
// Grey PNG writing and reading over libpng.
#include "foundation/imageio/png_grey.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

namespace vxlib::imageio {

namespace {

// Everything a coder touches after setjmp lives here, reached through a pointer, so libpng's
// longjmp leaves it in a defined state.
struct GreyState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  std::string* out = nullptr;
  std::vector<png_bytep> rows;
  std::vector<uint8_t>* pixels = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
};

void onError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* st = static_cast<GreyState*>(png_get_io_ptr(png));
  st->out->append(reinterpret_cast<const char*>(data), length);
}
void flushNothing(png_structp) {}

void readBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* st = static_cast<GreyState*>(png_get_io_ptr(png));
  if (length > st->size - st->at) png_error(png, "unexpected end of file");
  std::memcpy(out, st->data + st->at, length);
  st->at += length;
}

bool runEncode(GreyState* st) {
  if (setjmp(png_jmpbuf(st->png))) return false;
  png_set_write_fn(st->png, st, appendBytes, flushNothing);
  png_set_IHDR(st->png, st->info, st->width, st->height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A mask is long runs of one level with soft edges between them. Each row as its difference
  // from the row above, in runs, codes a 2048-pixel mask in a fifth of the time libpng's choice
  // among all five filters at zlib's default level takes, for about a tenth more bytes.
  png_set_filter(st->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_strategy(st->png, Z_RLE);
  png_write_info(st->png, st->info);
  png_write_image(st->png, st->rows.data());
  png_write_end(st->png, st->info);
  return true;
}

bool runDecode(GreyState* st, uint32_t maxSide) {
  if (setjmp(png_jmpbuf(st->png))) return false;
  png_set_user_limits(st->png, maxSide, maxSide);
  png_set_read_fn(st->png, st, readBytes);
  png_read_info(st->png, st->info);
  int depth = 0, colorType = 0;
  png_get_IHDR(st->png, st->info, &st->width, &st->height, &depth, &colorType, nullptr, nullptr, nullptr);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(st->png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(st->png);
  if (depth == 16) png_set_strip_16(st->png);
  png_set_strip_alpha(st->png);
  png_set_interlace_handling(st->png);
  png_read_update_info(st->png, st->info);
  // Colour is made grey here, on the stored values: libpng's own conversion works in linear
  // light whenever the file names a gamma, which would move every mask value.
  const int channels = png_get_channels(st->png, st->info);
  if ((channels != 1 && channels != 3) ||
      png_get_rowbytes(st->png, st->info) != size_t(st->width) * size_t(channels))
    return false;
  st->pixels->resize(size_t(st->width) * size_t(st->height) * size_t(channels));
  st->rows.resize(st->height);
  for (png_uint_32 y = 0; y < st->height; ++y)
    st->rows[y] = st->pixels->data() + size_t(st->width) * size_t(channels) * y;
  png_read_image(st->png, st->rows.data());
  if (channels == 3) {
    std::vector<uint8_t>& px = *st->pixels;
    const size_t n = size_t(st->width) * size_t(st->height);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* rgb = px.data() + i * 3;
      px[i] = uint8_t(std::lround(0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]));
    }
    px.resize(n);
  }
  png_read_end(st->png, nullptr);
  return true;
}

} // namespace

bool encodeGreyPng(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, std::string& bytes) {
  if (width <= 0 || height <= 0 || uint64_t(pixels.size()) < uint64_t(width) * uint64_t(height)) return false;
  GreyState st;
  std::string out;
  st.out = &out;
  st.width = png_uint_32(width);
  st.height = png_uint_32(height);
  st.rows.resize(size_t(height));
  for (size_t y = 0; y < st.rows.size(); ++y)
    st.rows[y] = const_cast<png_bytep>(pixels.data() + size_t(width) * y);
  st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, onError, onWarning);
  if (st.png) st.info = png_create_info_struct(st.png);
  const bool ok = st.png && st.info && runEncode(&st);
  png_destroy_write_struct(&st.png, &st.info);
  if (ok) bytes = std::move(out);
  return ok;
}

bool decodeGreyPng(const void* data, size_t size, uint32_t maxSide, int32_t& width, int32_t& height,
                   std::vector<uint8_t>& pixels) {
  if (!data || size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0) return false;
  GreyState st;
  std::vector<uint8_t> got;
  st.data = static_cast<const uint8_t*>(data);
  st.size = size;
  st.pixels = &got;
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, onError, onWarning);
  if (st.png) st.info = png_create_info_struct(st.png);
  const bool ok = st.png && st.info && runDecode(&st, maxSide);
  png_destroy_read_struct(&st.png, st.info ? &st.info : nullptr, nullptr);
  if (!ok || st.width == 0 || st.height == 0 || st.width > 0x7FFFFFFFu || st.height > 0x7FFFFFFFu)
    return false;
  width = int32_t(st.width);
  height = int32_t(st.height);
  pixels = std::move(got);
  return true;
}

} // namespace vxlib::imageio
