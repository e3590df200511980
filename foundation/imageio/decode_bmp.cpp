// SPDX-License-Identifier: GPL-3.0-or-later
// Our own BMP reader: core, info and V4/V5 headers; 1/4/8-bit palettes, 16/24/32-bit with
// bit fields, RLE4 and RLE8; bottom-up and top-down rows; the AND mask of icon images.
#include "foundation/imageio/decode_backend.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/row_reducer.h"

#include <algorithm>
#include <cstring>

namespace vxlib::imageio::backend {
namespace {

// BMP compression codes.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr uint32_t kMaxPalette = 256; // the most entries a bitmap of 8 bits or fewer can index
// The header size doubles as the version mark: 12 is the core header, 40 the info header, and
// larger ones extend the latter.
constexpr uint32_t kInfoHeader = 40, kCoreHeader = 12, kMaxHeader = 4096; // larger is corrupt

// Bounds-checked little-endian reads over the file.
struct Bytes {
  const uint8_t* data;
  size_t size;
  // Compares by subtraction, since at + n could wrap round for a huge offset.
  bool has(size_t at, size_t n) const { return at <= size && n <= size - at; }
  // A read past the end gives 0 instead of failing, so callers test has() where a missing value
  // must be told from a stored zero.
  uint32_t u16(size_t at) const {
    return has(at, 2) ? uint32_t{data[at]} | (uint32_t{data[at + 1]} << 8) : 0;
  }
  uint32_t u32(size_t at) const { return has(at, 4) ? u16(at) | (u16(at + 2) << 16) : 0; }
};

// One colour channel of a packed pixel: `shift` is the position of the mask's lowest set bit and
// `max` the largest value the channel can hold.
struct Mask {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Mask(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1u)) ++shift;
    max = m >> shift;
  }
  // Scales the channel to 0..255 with rounding. With mask 0x7C00 the shift is 10 and max 31, so a
  // stored 16 becomes (16 × 255 + 15) / 31 = 132. The product is 64-bit because a mask may span
  // all 32 bits. A channel without a mask gives 0.
  uint8_t take(uint32_t v) const {
    if (!mask) return 0;
    const uint64_t x = (v & mask) >> shift;
    return static_cast<uint8_t>((x * 255 + max / 2) / max);
  }
};

bool truncated(std::string& error) {
  error = codecErrorText("BMP", "decode", "the file is truncated");
  return false;
}

// Expands RLE-compressed data into one palette index a pixel (rows bottom-up as stored).
bool expandRle(const Bytes& b, size_t at, uint32_t bpp, int width, int height,
               std::vector<uint8_t>& indices) {
  // Pixels that the codes skip or never reach keep index 0.
  indices.assign(static_cast<size_t>(width) * height, 0);
  int x = 0;
  int y = 0;
  // Data that runs out between codes ends the picture without an error; only a delta or an
  // absolute run that is cut short returns false.
  while (b.has(at, 2) && y < height) {
    const uint8_t count = b.data[at];
    const uint8_t value = b.data[at + 1];
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count && x < width; ++i, ++x) {
        // In RLE4 the two halves of the byte alternate, high half first: 0x3A repeated three times
        // gives 3, 10, 3.
        const uint8_t index = bpp == 8 ? value : (i & 1 ? value & 0x0F : value >> 4);
        indices[static_cast<size_t>(y) * width + x] = index;
      }
      continue;
    }
    if (value == 0) { // end of line
      x = 0;
      ++y;
    } else if (value == 1) { // end of bitmap
      return true;
    } else if (value == 2) { // delta
      // Moves the position right and on by whole rows. It may leave the picture: the loop test
      // then stops on `y`, and the writes are guarded against `x`.
      if (!b.has(at, 2)) return false;
      x += b.data[at];
      y += b.data[at + 1];
      at += 2;
    } else { // absolute run of `value` pixels, padded to 16 bits
      // For example, 5 pixels take 3 bytes in RLE4 and `at` moves on by 4; in RLE8 they take 5
      // bytes and it moves by 6.
      const size_t bytes = bpp == 8 ? value : (value + 1u) / 2u;
      if (!b.has(at, bytes)) return false;
      for (int i = 0; i < value; ++i, ++x) {
        const uint8_t byte = b.data[at + (bpp == 8 ? i : i / 2)];
        const uint8_t index = bpp == 8 ? byte : (i & 1 ? byte & 0x0F : byte >> 4);
        // Pixels beyond the row are dropped, but the loop still steps through them.
        if (x < width) indices[static_cast<size_t>(y) * width + x] = index;
      }
      at += (bytes + 1) & ~size_t{1};
    }
  }
  return true;
}

} // namespace

// Works in order through the header, the checks on size and layout, the palette, the pixel rows
// and, for icons, the AND mask. A headerOnly call returns after the checks, so it does not notice
// missing pixel data.
bool decodeDib(const DibSource& s, bool headerOnly, Frame& frame, std::string& error) {
  const Bytes b{s.data, s.size};
  const size_t h0 = s.headerAt;
  const uint32_t headerSize = b.u32(h0);
  if (headerSize < kCoreHeader || headerSize > kMaxHeader || !b.has(h0, headerSize)) return truncated(error);
  // 64-bit sides let the most negative 32-bit height be negated without overflow; the range check
  // below then rejects it.
  int64_t width = 0;
  int64_t height = 0;
  uint32_t bpp = 0;
  uint32_t compression = kRgb;
  uint32_t colours = 0;
  size_t paletteEntry = 4;
  Mask red, green, blue, alpha;
  size_t paletteAt = h0 + headerSize;
  if (headerSize == kCoreHeader) {
    width = b.u16(h0 + 4);
    // The core header has 16-bit sides, and its height is read as signed, so a negative one means
    // top-down here too.
    height = static_cast<int16_t>(b.u16(h0 + 6));
    bpp = b.u16(h0 + 10);
    paletteEntry = 3;
  } else {
    if (headerSize < kInfoHeader) return truncated(error);
    width = static_cast<int32_t>(b.u32(h0 + 4));
    height = static_cast<int32_t>(b.u32(h0 + 8));
    bpp = b.u16(h0 + 14);
    compression = b.u32(h0 + 16);
    colours = b.u32(h0 + 32);
    if (compression == kBitFields || compression == kAlphaBitFields) {
      // The masks start 40 bytes in either way. With a 40-byte header they follow it and push the
      // palette back; a longer header already contains them.
      size_t maskAt = h0 + 40;
      if (headerSize == kInfoHeader) {
        const size_t count = compression == kAlphaBitFields ? 4 : 3;
        if (!b.has(maskAt, count * 4)) return truncated(error);
        paletteAt += count * 4;
      }
      red = Mask(b.u32(maskAt));
      green = Mask(b.u32(maskAt + 4));
      blue = Mask(b.u32(maskAt + 8));
      if (compression == kAlphaBitFields || headerSize >= 56) alpha = Mask(b.u32(maskAt + 12));
    } else if (headerSize >= 56 && (bpp == 16 || bpp == 32)) {
      alpha = Mask(b.u32(h0 + 52)); // V4/V5 alpha mask applies to BI_RGB too
    }
  }
  if (s.icon) height /= 2; // the AND mask is counted in the height
  // A negative height marks rows stored from the top down; for icons the sign is ignored and rows
  // are taken as bottom-up.
  const bool topDown = height < 0 && !s.icon;
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
    error = "the image has no size";
    return false;
  }
  const bool rle = compression == kRle8 || compression == kRle4;
  if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32) ||
      !(compression == kRgb || compression == kBitFields || compression == kAlphaBitFields ||
        (compression == kRle8 && bpp == 8) || (compression == kRle4 && bpp == 4))) {
    error = codecErrorText("BMP", "decode", "unsupported bitmap layout");
    return false;
  }
  if (compression == kRgb) {
    // Plain RGB has fixed layouts: 5 bits a channel for 16-bit pixels, one byte each for 24 and
    // 32. Filling the masks here lets the row loop treat these bitmaps like those with bit fields.
    if (bpp == 16) red = Mask(0x7C00), green = Mask(0x03E0), blue = Mask(0x001F);
    if (bpp == 24 || bpp == 32) red = Mask(0xFF0000), green = Mask(0xFF00), blue = Mask(0xFF);
    if (bpp == 32 && s.icon) alpha = Mask(0xFF000000u);
  }
  frame.sourceWidth = static_cast<int>(width);
  frame.sourceHeight = static_cast<int>(height);
  frame.bitsPerSample = 8;
  // Only an estimate from the header. A full decode of a bitmap that is not an icon replaces it
  // once the alpha values have been seen.
  frame.hasAlpha = alpha.mask != 0 || s.icon;
  if (headerOnly) return true;

  std::vector<uint8_t> palette; // RGB triplets
  if (bpp <= 8) {
    // A count of 0 means the full palette for the depth, such as 16 entries at 4 bits.
    uint32_t count = colours ? colours : (1u << bpp);
    count = std::min(count, kMaxPalette);
    if (!b.has(paletteAt, count * paletteEntry)) return truncated(error);
    // All 256 entries exist even when fewer are stored, so an index beyond the stored ones reads
    // black rather than past the vector.
    palette.assign(size_t{kMaxPalette} * 3, 0);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = s.data + paletteAt + i * paletteEntry;
      // Entries are stored blue, green, red; the fourth byte, where there is one, is skipped.
      palette[i * 3] = e[2];
      palette[i * 3 + 1] = e[1];
      palette[i * 3 + 2] = e[0];
    }
    paletteAt += count * paletteEntry;
  }
  const size_t pixelAt = s.pixelAt ? s.pixelAt : paletteAt;
  const auto strideBits = checkedBufferBytes(width, bpp, 1);
  if (!strideBits) return truncated(error);
  // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which take 4 words or 16 bytes.
  const size_t stride = ((*strideBits + 31) / 32) * 4;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  // An icon's AND mask is applied over the whole picture afterwards (icons are small). Alpha that
  // turns out unused is written as 255, which weighs every pixel alike.
  RowReducer reducer;
  if (!reducer.begin(frame, w, h, PixelFormat::rgba8, alpha.mask != 0 || s.icon, s.icon ? 0 : s.maxPixelSize,
                     error))
    return false;
  std::vector<uint8_t> indices;
  if (rle) {
    // The run-length codes expand into one index a pixel at full size.
    if (!pixelBufferAllowed(w, h, 1, &error)) {
      frame.pixels.clear();
      return false;
    }
    if (!expandRle(b, pixelAt, bpp, w, h, indices)) {
      frame.pixels.clear();
      return truncated(error);
    }
  } else if (stride > 0 && (!b.has(pixelAt, 0) || (s.size - pixelAt) / stride < static_cast<size_t>(h))) {
    // The test divides the bytes left by the stride instead of multiplying stride by height, which
    // could overflow. From here on each stored row is known to lie within the data.
    frame.pixels.clear();
    return truncated(error);
  }
  // A 32-bit bitmap whose alpha is zero everywhere was written without alpha: known before the
  // rows are made, so they can be averaged down as they are made.
  bool anyAlpha = false;
  if (alpha.mask && !rle && bpp > 8)
    for (int row = 0; row < h && !anyAlpha; ++row) {
      const uint8_t* in = s.data + pixelAt + static_cast<size_t>(row) * stride;
      for (int x = 0; x < w && !anyAlpha; ++x) {
        uint32_t v = 0;
        if (bpp == 16) v = in[x * 2] | (uint32_t{in[x * 2 + 1]} << 8);
        if (bpp == 24) v = in[x * 3] | (uint32_t{in[x * 3 + 1]} << 8) | (uint32_t{in[x * 3 + 2]} << 16);
        if (bpp == 32) std::memcpy(&v, in + x * 4, 4);
        anyAlpha = alpha.take(v) != 0;
      }
    }
  const bool keepAlpha = alpha.mask && anyAlpha;
  // Rows are made in output order, top first, and each row() is paired with a commit().
  for (int y = 0; y < h; ++y) {
    const int row = topDown ? y : h - 1 - y; // stored row of output row `y`
    uint8_t* out = reducer.row();
    const uint8_t* in = rle ? nullptr : s.data + pixelAt + static_cast<size_t>(row) * stride;
    for (int x = 0; x < w; ++x) {
      uint8_t* p = out + x * 4;
      if (bpp <= 8) {
        uint32_t index = 0;
        if (rle) {
          index = indices[static_cast<size_t>(row) * w + x];
        } else if (bpp == 8) {
          index = in[x];
        } else {
          const uint32_t bit = static_cast<uint32_t>(x) * bpp;
          // Pixels fill each byte from the high bits down: at 4 bits, pixel 3 starts at bit 12, so
          // it is the low half of byte 1.
          index = (in[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1u);
        }
        std::memcpy(p, &palette[index * 3], 3);
        p[3] = 255;
        continue;
      }
      uint32_t v = 0;
      if (bpp == 16) v = in[x * 2] | (uint32_t{in[x * 2 + 1]} << 8);
      if (bpp == 24) v = in[x * 3] | (uint32_t{in[x * 3 + 1]} << 8) | (uint32_t{in[x * 3 + 2]} << 16);
      if (bpp == 32) std::memcpy(&v, in + x * 4, 4);
      p[0] = red.take(v);
      p[1] = green.take(v);
      p[2] = blue.take(v);
      p[3] = keepAlpha ? alpha.take(v) : 255;
    }
    reducer.commit();
  }
  // The mask is used only when the picture has no alpha of its own. It writes straight into
  // frame.pixels at full size, which is why icons are begun with a size limit of 0.
  if (s.icon && !(alpha.mask && anyAlpha)) {
    // The AND mask: 1 bit a pixel, rows padded to 32 bits, bottom-up; a set bit is transparent.
    const size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    const size_t maskAt = pixelAt + stride * static_cast<size_t>(h);
    // When the mask is missing or cut short the icon stays opaque, as the row loop left it.
    if (b.has(maskAt, maskStride * static_cast<size_t>(h))) {
      for (int row = 0; row < h; ++row) {
        const uint8_t* m = s.data + maskAt + static_cast<size_t>(row) * maskStride;
        uint8_t* out = frame.pixels.data() + static_cast<size_t>(h - 1 - row) * w * 4;
        // The leftmost pixel is the highest bit, so pixel 9 is bit 6 of byte 1.
        for (int x = 0; x < w; ++x) out[x * 4 + 3] = (m[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      }
    }
  }
  if (!s.icon) frame.hasAlpha = alpha.mask != 0 && anyAlpha;
  return true;
}

bool decodeBmp(const Request& rq, Frame& frame, std::string& error) {
  if (rq.frameIndex != 0) {
    error = noFrameText(rq.frameIndex, 1);
    return false;
  }
  const Bytes b{rq.data, rq.size};
  // 18 bytes cover the 14-byte file header and the size field of the bitmap header that follows
  // it.
  if (!b.has(0, 18) || rq.data[0] != 'B' || rq.data[1] != 'M') return truncated(error);
  const uint32_t pixelAt = b.u32(10);
  // An offset of 0 is refused here because decodeDib would take it to mean that the rows follow
  // the palette.
  if (pixelAt == 0 || pixelAt > rq.size) return truncated(error);
  return decodeDib({rq.data, rq.size, 14, pixelAt, false, rq.maxPixelSize}, rq.headerOnly, frame, error);
}

} // namespace vxlib::imageio::backend
