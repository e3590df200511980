// SPDX-License-Identifier: GPL-3.0-or-later
// GIF encoding over giflib: one frame through a 256-colour palette that libimagequant makes for
// the picture, remapped with full error-diffusion dithering. No transparent colour is written.
#include "foundation/imageio/encode_backend.h"

#include <cstdio>
#include <memory>

#include <gif_lib.h>
#include <libimagequant.h>

namespace vxlib::imageio::detail {

namespace {

// A GIF's screen and image sizes are 16-bit fields.
constexpr int32_t kMaxGifSide = 65535;
constexpr int kPaletteColours = 256;
constexpr float kFullDithering = 1.0f;

// The picture's rows as the quantiser reads them, every pixel opaque (a GIF keeps no alpha here).
void opaqueRow(liq_color rowOut[], int row, int width, void* userInfo) {
  const auto* buffer = static_cast<const EncodeBuffer*>(userInfo);
  const uint8_t* src = buffer->bytes() + size_t(row) * size_t(buffer->width) * 4;
  for (int x = 0; x < width; ++x) rowOut[x] = liq_color{src[4 * x], src[4 * x + 1], src[4 * x + 2], 255};
}

int appendBytes(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
  return length;
}

struct LiqDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

std::string quantiserFailure(const char* step, liq_error code) {
  char text[96];
  std::snprintf(text, sizeof text, "gif encoding failed: the palette could not be made (%s, %d)", step,
                int(code));
  return text;
}

} // namespace

bool encodeGif(const EncodeBuffer& buffer, const EncodeOptions&, std::string& bytes, std::string& error) {
  if (buffer.width > kMaxGifSide || buffer.height > kMaxGifSide) {
    error = "the image is too large for a GIF file (65535 pixels a side at most)";
    return false;
  }
  std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
  if (!attr) {
    error = "gif encoding failed: not enough memory";
    return false;
  }
  liq_set_max_colors(attr.get(), kPaletteColours);
  std::unique_ptr<liq_image, LiqDeleter> image(liq_image_create_custom(
      attr.get(), opaqueRow, const_cast<EncodeBuffer*>(&buffer), buffer.width, buffer.height, 0));
  if (!image) {
    error = "gif encoding failed: the quantiser refused the picture";
    return false;
  }
  liq_result* quantised = nullptr;
  if (liq_error code = liq_image_quantize(image.get(), attr.get(), &quantised); code != LIQ_OK) {
    error = quantiserFailure("quantize", code);
    return false;
  }
  std::unique_ptr<liq_result, LiqDeleter> result(quantised);
  liq_set_dithering_level(result.get(), kFullDithering);
  std::vector<uint8_t> indices(size_t(buffer.width) * size_t(buffer.height));
  if (liq_error code = liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size());
      code != LIQ_OK) {
    error = quantiserFailure("remap", code);
    return false;
  }
  const liq_palette* palette = liq_get_palette(result.get());

  // The colour table of a GIF holds a power of two entries; unused ones stay black.
  int tableSize = 2;
  while (tableSize < int(palette->count)) tableSize *= 2;
  ColorMapObject* map = GifMakeMapObject(tableSize, nullptr);
  if (!map) {
    error = "gif encoding failed: not enough memory";
    return false;
  }
  for (unsigned i = 0; i < palette->count; ++i)
    map->Colors[i] = GifColorType{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};

  bytes.clear();
  int code = 0;
  GifFileType* gif = EGifOpen(&bytes, appendBytes, &code);
  bool ok = gif != nullptr;
  if (ok) {
    ok = EGifPutScreenDesc(gif, buffer.width, buffer.height, 8, 0, map) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, buffer.width, buffer.height, false, nullptr) == GIF_OK;
    for (int32_t y = 0; ok && y < buffer.height; ++y)
      ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(buffer.width), buffer.width) == GIF_OK;
    if (!ok) code = gif->Error;
    int closeCode = 0;
    if (EGifCloseFile(gif, &closeCode) != GIF_OK && ok) {
      ok = false;
      code = closeCode;
    }
  }
  GifFreeMapObject(map);
  if (!ok) {
    const char* text = GifErrorString(code);
    error = std::string("gif encoding failed: ") + (text ? text : "unknown error");
    bytes.clear();
  }
  return ok;
}

} // namespace vxlib::imageio::detail
