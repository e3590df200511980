// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures and emoji of the viewer's HUD: decoded images fitted into square textures, and the
// emoji at the start of a notice turned into a symbol name.
#include "nui/viewer_hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace pmv {
namespace hud_pictures_detail {

// Fits decoded images of several pixel formats into square 8-bit RGBA textures and turns emoji
// text into symbol names. A request goes from picture to the image cache, whose fill callback runs
// fillPicture; that checks the image once, then reads source pixels through readPixelRGBA, which
// has no bounds checks of its own. Colours are premultiplied before they are averaged. The emoji
// path is separate: emojiImage asks for a symbol under the name that emojiSymbolName builds.
const NVGcolor kPictureTextColour = nvgRGB(218, 221, 226);

// Rebuilds the value from its bit fields: 0x3C00 has exponent 15 and mantissa 0, so 1024 *
// 2^(15-25) gives 1.
float halfToFloat(uint16_t h) {
  const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
  float v;
  if (exponent == 0)
    v = std::ldexp(float(mantissa), -24); // zero or subnormal
  else if (exponent == 31)
    v = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  else
    v = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
  return sign ? -v : v;
}

// NaN and both infinities become 0, so an infinite channel turns black, not white; finite values
// beyond 1 are cut to 1.
float sanitised(float v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, 0.0f, 1.0f);
}

// Keeps other format numbers from readPixelRGBA, whose default branch would read them as one byte
// per channel.
bool knownFormat(vxlib::imageio::PixelFormat f) {
  const int32_t v = int32_t(f);
  return v >= 0 && v <= 3;
}

} // namespace hud_pictures_detail

// The caller must keep x and y inside the image and have checked the buffer size, as fillPicture
// does.
std::array<float, 4> readPixelRGBA(const vxlib::imageio::Image& image, int x, int y) {
  namespace d = hud_pictures_detail;
  const uint32_t bpp = vxlib::imageio::bytesPerPixel(image.format);
  const uint8_t* p = image.pixels.data() + uint64_t(y) * image.rowBytes + uint64_t(x) * bpp;
  std::array<float, 4> v{};
  for (int c = 0; c < 4; c++) {
    switch (image.format) {
    case vxlib::imageio::PixelFormat::rgba16: {
      const uint16_t u = uint16_t(p[c * 2] | (p[c * 2 + 1] << 8));
      v[c] = float(u) / 65535.0f;
      break;
    }
    case vxlib::imageio::PixelFormat::rgba16f: {
      const uint16_t u = uint16_t(p[c * 2] | (p[c * 2 + 1] << 8));
      v[c] = d::halfToFloat(u);
      break;
    }
    case vxlib::imageio::PixelFormat::rgba32f: {
      float f;
      // Copied bytewise because a row may start at an address not aligned for a float.
      std::memcpy(&f, p + c * 4, 4);
      v[c] = f;
      break;
    }
    default:
      v[c] = float(p[c]) / 255.0f;
      break;
    }
    v[c] = d::sanitised(v[c]);
  }
  // Without alpha the stored fourth channel is ignored. Straight alpha is multiplied in after the
  // clean-up above, so red 0.8 at alpha 0.5 becomes 0.4.
  if (!image.hasAlpha) {
    v[3] = 1;
  } else if (!image.premultiplied) {
    for (int c = 0; c < 3; c++) v[c] *= v[3];
  }
  return v;
}

// Returns false before writing anything if the image fails a check. On success, output pixels
// wholly outside the fitted picture are not written and keep what the buffer held.
bool fillPicture(const vxlib::imageio::Image& image, unsigned char* out, int n) {
  const int64_t w = image.width, h = image.height;
  if (w <= 0 || h <= 0 || image.pixels.empty() || n < 1 || !hud_pictures_detail::knownFormat(image.format))
    return false;
  const uint64_t bpp = vxlib::imageio::bytesPerPixel(image.format);
  uint64_t rowUsed = 0, before = 0, needed = 0;
  if (__builtin_mul_overflow(uint64_t(w), bpp, &rowUsed) || image.rowBytes < rowUsed) return false;
  // The last row needs no padding: 3 rows of 12 used bytes with a stride of 16 need 16 * 2 + 12 =
  // 44 bytes.
  if (__builtin_mul_overflow(image.rowBytes, uint64_t(h - 1), &before) ||
      __builtin_add_overflow(before, rowUsed, &needed) || uint64_t(image.pixels.size()) < needed)
    return false;

  // The smaller scale fits both sides: 200x100 into 64 gives 0.32, a 64x32 picture with oy = 16.
  const double c = std::min(double(n) / double(h), double(n) / double(w));
  const double ox = (n - double(w) * c) / 2, oy = (n - double(h) * c) / 2;
  const double area = c * c; // dividing by (1/c)²
  for (int j = 0; j < n; j++) {
    const double y0 = std::max(0.0, (j - oy) / c), y1 = std::min(double(h), (j + 1 - oy) / c);
    if (!(y1 > y0)) continue;
    for (int i = 0; i < n; i++) {
      const double x0 = std::max(0.0, (i - ox) / c), x1 = std::min(double(w), (i + 1 - ox) / c);
      if (!(x1 > x0)) continue;
      double sum[4] = {0, 0, 0, 0};
      const int64_t sy1 = std::min<int64_t>(h, int64_t(std::ceil(y1)));
      const int64_t sx1 = std::min<int64_t>(w, int64_t(std::ceil(x1)));
      for (int64_t sy = int64_t(std::floor(y0)); sy < sy1; sy++) {
        // Weight by overlap: for y0 = 3.125 and y1 = 6.25, rows 3 to 6 count 0.875, 1, 1 and 0.25.
        const double oh = std::min(double(sy + 1), y1) - std::max(double(sy), y0);
        if (oh <= 0) continue;
        for (int64_t sx = int64_t(std::floor(x0)); sx < sx1; sx++) {
          const double ow = std::min(double(sx + 1), x1) - std::max(double(sx), x0);
          if (ow <= 0) continue;
          const std::array<float, 4> px = readPixelRGBA(image, int(sx), int(sy));
          for (int k = 0; k < 4; k++) sum[k] += double(px[k]) * ow * oh;
        }
      }
      unsigned char* o = out + (size_t(j) * size_t(n) + size_t(i)) * 4;
      for (int k = 0; k < 4; k++) {
        const double v = std::clamp(sum[k] * area, 0.0, 1.0);
        o[k] = (unsigned char)std::lround(v * 255.0);
      }
    }
  }
  return true;
}

const nui::ImageStore::Entry* picture(Ctx& ctx, const std::string& key, const vxlib::imageio::Image* image,
                                      int pixelSize) {
  if (!image) return nullptr;
  // The size is part of the key, so one image at two sizes has two entries. The callback holds the
  // bare image pointer, which must stay valid whenever it runs.
  return ctx.cachedImage(key + "|" + std::to_string(pixelSize), pixelSize,
                         [image](unsigned char* pixels, int size) { return fillPicture(*image, pixels, size); });
}

// Joins all code points of the text in lowercase hex: the bytes E2 9D A4 EF B8 8F give
// "emoji.2764-fe0f". Empty text, an impossible lead byte or a sequence cut short gives no name.
std::optional<std::string> emojiSymbolName(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::string name = "emoji.";
  size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    const unsigned char lead = (unsigned char)text[i];
    size_t length;
    uint32_t cp;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (size_t k = 1; k < length; k++) cp = (cp << 6) | ((unsigned char)text[i + k] & 0x3F);
    // Four-byte sequences carry at most 21 bits, so a dash, six hex digits and the terminator fit.
    char part[16];
    std::snprintf(part, sizeof part, "%s%x", first ? "" : "-", unsigned(cp));
    name += part;
    first = false;
    i += length;
  }
  return name;
}

const nui::ImageStore::Entry* Ctx::emojiImage(const std::string& text, int pixelSize) {
  const std::optional<std::string> name = emojiSymbolName(text);
  if (!name) return nullptr;
  return symbolImage(*name, hud_pictures_detail::kPictureTextColour, pixelSize);
}

} // namespace pmv
