// SPDX-License-Identifier: GPL-3.0-or-later
// Rasterising a rendered image and the editor's histogram.
#include "editor/render_pixels.h"

#include "develop/float_half.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_color_profile.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/compat/cg_context.h"
#include "foundation/dispatch.h"
#include "foundation/imageio/memory_limit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace pm::editor {

namespace {

// Both layouts put the channels in memory as R, G, B, A. The half-float one stores the low byte
// first, which is how halfChannel reads it.
constexpr uint32_t kEightBitInfo = kBitmapByteOrder32Big | kBitmapAlphaPremultipliedLast;
constexpr uint32_t kHalfInfo =
    kBitmapByteOrder16Little | kBitmapFloatComponents | kBitmapAlphaPremultipliedLast;

// The histogram samples about this many pixels along the longer side.
constexpr int64_t kHistogramSamples = 512;

// Undoes the sRGB transfer curve for each byte value, so the histogram needs no pow per pixel.
// Bytes 0 to 10 fall on the straight segment, as 10/255 is about 0.039.
const std::array<double, 256>& linearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[size_t(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table;
}

// The CIE Lab curve: a cube root, with a straight line near zero where the root would be too
// steep. An input of 1 gives 1, hence L* = 100.
double labF(double t) {
  return t > 0.008856452 ? std::cbrt(t) : 7.787037 * t + 0.13793103;
}

int clampByte(double v) {
  const double r = std::round(v); // half away from zero
  // Written as a negated comparison so that NaN also lands on 0.
  if (!(r >= 0)) return 0;
  return r > 255 ? 255 : int(r);
}

// Extended values outside 0..1 are clamped into the end bins, so 1.5 counts as 255; infinities and
// NaN count as 0.
int halfChannel(const uint8_t* p) {
  const uint16_t h = uint16_t(p[0] | (p[1] << 8));
  float v = pm::develop::halfToFloat(h);
  if (!std::isfinite(v)) v = 0;
  v = std::min(1.0f, std::max(0.0f, v));
  return int(std::round(v * 255.0f));
}

// A 16-bit channel as the bitmap draw stores it in a byte: scaled to 0..1 in single precision,
// then rounded to the nearest of 255 steps.
const std::array<uint8_t, 65536>& byteOfSixteen() {
  // Built once, then one lookup per channel. The step from 0 to 1 lies between 128 and 129: 128
  // scales to about 0.498 and rounds down, 129 to about 0.502 and rounds up.
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      const float v = float(i) * (1.0f / 65535.0f);
      t[i] = !(v > 0.0f) ? 0 : v >= 1.0f ? 255 : uint8_t(v * 255.0f + 0.5f);
    }
    return t;
  }();
  return table;
}

// The renderer delivers sRGB images of 8-bit or 16-bit integer RGBA (premultiplied or with a
// filler byte). Drawn at their own size into the 8-bit sRGB frame nothing is resampled and no
// colour changes, so the frame is made straight from the image's bytes: the same bytes the
// bitmap draw gives, without its float pass and the full copy of the image it reads from.
// Nothing when the image is of another kind; the bitmap draw handles those.
std::optional<RasterPixels> rasterizeSrgbDirect(CGImageRef image) {
  if (!image->provider || !image->provider->data) return std::nullopt;
  const std::optional<RasterInfo> info =
      rasterInfoFor(image->width, image->height, image->bitsPerComponent, image->bitsPerPixel,
                    image->bitmapInfo, image->colorSpace);
  // Unpremultiplied colours would have to be multiplied by their alpha first, so they are left to
  // the bitmap draw.
  if (!info || info->alpha == RasterAlpha::unpremultiplied) return std::nullopt;
  const bool sixteen = info->layout == RasterLayout::rgba16;
  if (info->layout != RasterLayout::rgba8 && info->layout != RasterLayout::rgbx8 && !sixteen)
    return std::nullopt;
  if (!pm::cg::sameProfile(info->colorProfile, pm::cg::namedProfile(kCGColorSpaceSRGB->text)))
    return std::nullopt;
  const uint64_t w = image->width, h = image->height;
  const uint64_t sourceRow = w * (sixteen ? 8 : 4);
  if (image->bytesPerRow < sourceRow) return std::nullopt;
  const uint64_t length = uint64_t(std::max<int64_t>(0, CFDataGetLength(image->provider->data)));
  // Dividing first avoids an overflowing product and ensures the subtraction cannot wrap. The last
  // row needs its pixels but not its padding: 100 RGBA8 pixels by 10 rows at 512 bytes per row
  // need 9 × 512 + 400 = 5008 bytes. The caller has already ruled out a height of 0.
  if (length / image->bytesPerRow < h - 1 || length - image->bytesPerRow * (h - 1) < sourceRow)
    return std::nullopt;
  // Asked before the output is allocated, so a refused size costs nothing here.
  if (!vxlib::imageio::pixelBufferAllowed(int64_t(w), int64_t(h), sixteen ? 8 : 4, nullptr))
    return std::nullopt;
  const uint8_t* data = CFDataGetBytePtr(image->provider->data);
  const bool opaque = info->alpha == RasterAlpha::opaque;
  RasterPixels out;
  out.bytes.resize(size_t(w * h * 4));
  const std::array<uint8_t, 65536>& byteOf = byteOfSixteen();
  // Rows in blocks over the cores: a live picture's frame is made while the slider moves.
  constexpr uint64_t kBlockRows = 32;
  // dispatch_apply returns when all blocks have run, so the lambda may refer to locals. Each block
  // writes only its own rows and needs no lock; 65 rows make three blocks, the last with one row.
  vxdispatch::dispatch_apply(
      size_t((h + kBlockRows - 1) / kBlockRows), vxdispatch::dispatch_get_global_queue(), [&](size_t block) {
        const uint64_t y1 = std::min<uint64_t>(h, (block + 1) * kBlockRows);
        for (uint64_t y = block * kBlockRows; y < y1; ++y) {
          const uint8_t* src = data + y * image->bytesPerRow;
          uint8_t* dst = out.bytes.data() + y * w * 4;
          if (!sixteen) {
            // Copies the pixels without the source row's padding, since the output rows are
            // packed.
            std::memcpy(dst, src, size_t(w * 4));
            if (opaque)
              for (uint64_t x = 0; x < w; ++x) dst[x * 4 + 3] = 255;
            continue;
          }
          for (uint64_t x = 0; x < w; ++x) {
            const uint8_t* p = src + x * 8;
            for (int c = 0; c < 3; ++c)
              dst[x * 4 + uint64_t(c)] = byteOf[size_t(p[c * 2] | (p[c * 2 + 1] << 8))];
            dst[x * 4 + 3] = opaque ? 255 : byteOf[size_t(p[6] | (p[7] << 8))];
          }
        }
      });
  out.width = int64_t(w);
  out.height = int64_t(h);
  return out;
}

} // namespace

bool imageBytesAreFrame(CGImageRef image) {
  if (!image || image->width == 0 || image->height == 0 || !image->provider || !image->provider->data)
    return false;
  const std::optional<RasterInfo> info =
      rasterInfoFor(image->width, image->height, image->bitsPerComponent, image->bitsPerPixel,
                    image->bitmapInfo, image->colorSpace);
  if (!info || (info->layout != RasterLayout::rgba8 && info->layout != RasterLayout::rgbx8) ||
      info->alpha == RasterAlpha::unpremultiplied)
    return false;
  if (!pm::cg::sameProfile(info->colorProfile, pm::cg::namedProfile(kCGColorSpaceSRGB->text))) return false;
  const uint64_t w = image->width, h = image->height;
  // Padding between rows would make the bytes differ from a packed frame. The division keeps the
  // product below from overflowing.
  if (image->bytesPerRow != w * 4 || h > uint64_t(std::numeric_limits<int64_t>::max()) / 4 / w) return false;
  const uint64_t bytes = w * h * 4;
  if (uint64_t(std::max<int64_t>(0, CFDataGetLength(image->provider->data))) < bytes) return false;
  // Premultiplied alpha is passed on as it is. A filler byte must read as alpha 255, so it is
  // scanned unless the image already carries that mark.
  if (info->alpha != RasterAlpha::opaque || image->fourthBytesOpaque) return true;
  // The pixels ANDed a word at a time, in the compiler's vectors: the fourth byte of the result
  // is every pixel's fourth byte ANDed.
  const uint8_t* data = CFDataGetBytePtr(image->provider->data);
  uint32_t all = ~uint32_t(0);
  for (uint64_t at = 0; at < bytes; at += 4) {
    uint32_t word;
    std::memcpy(&word, data + at, sizeof word);
    all &= word;
  }
  // Copying back to bytes makes index 3 the fourth byte in memory on either byte order. One pixel
  // with a filler other than 255 clears a bit there and fails the test.
  uint8_t lanes[4];
  std::memcpy(lanes, &all, sizeof lanes);
  return lanes[3] == 255;
}

// The 8-bit case first tries the direct copy; extended output and images it declines go through a
// bitmap context. Either way the result is packed and premultiplied.
std::optional<RasterPixels> rasterize(CGImageRef image, bool extended) {
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  if (!extended)
    if (std::optional<RasterPixels> direct = rasterizeSrgbDirect(image)) return direct;
  const uint64_t w = image->width, h = image->height;
  const uint64_t bytesPerPixel = extended ? 8 : 4;
  // Dividing the limit by height and pixel size rejects dimensions whose byte count would
  // overflow.
  if (w > uint64_t(std::numeric_limits<int64_t>::max()) / h / bytesPerPixel) return std::nullopt;
  RasterPixels out;
  out.bytes.assign(size_t(w * h * bytesPerPixel), 0);
  CFRef<const __CGColorSpace> space(
      CGColorSpaceCreateWithName(extended ? kCGColorSpaceExtendedSRGB : kCGColorSpaceSRGB));
  // The context draws straight into the vector's memory, so the vector must not be resized until
  // the context is released.
  CGContextRef context = CGBitmapContextCreate(out.bytes.data(), w, h, extended ? 16 : 8, w * bytesPerPixel,
                                               space.get(), extended ? kHalfInfo : kEightBitInfo);
  if (!context) return std::nullopt;
  // Copy mode writes the image's pixels, alpha included, instead of blending them over the zeroed
  // buffer.
  context->blendMode = kBlendModeCopy;
  CGContextDrawImage(context, CGRect{0, 0, double(w), double(h)}, image);
  CFRelease(context);
  out.width = int64_t(w);
  out.height = int64_t(h);
  return out;
}

// Alpha is not read: premultiplied colours are counted as they stand. Pixel rows are taken as
// packed.
std::optional<std::array<float, kHistogramValues>> histogramOf(const uint8_t* bytes, size_t count,
                                                               int64_t width, int64_t height, bool half) {
  if (!bytes || width <= 1 || height <= 1) return std::nullopt;
  const uint64_t bpp = half ? 8 : 4;
  if (uint64_t(width) > std::numeric_limits<uint64_t>::max() / uint64_t(height) / bpp) return std::nullopt;
  if (uint64_t(count) < uint64_t(width) * uint64_t(height) * bpp) return std::nullopt;
  // A longer side of 6000 gives step 11 and about 546 samples along it; anything under 1024 is
  // read in full. That leaves the 32-bit counters far from overflowing.
  const int64_t step = std::max<int64_t>(1, std::max(width, height) / kHistogramSamples);
  std::array<uint32_t, kHistogramValues> counts{};
  const std::array<double, 256>& lin = linearTable();
  for (int64_t y = 0; y < height; y += step) {
    const uint8_t* row = bytes + size_t(y) * size_t(width) * bpp;
    for (int64_t x = 0; x < width; x += step) {
      const uint8_t* p = row + size_t(x) * bpp;
      int r, g, b;
      if (half) {
        r = halfChannel(p);
        g = halfChannel(p + 2);
        b = halfChannel(p + 4);
      } else {
        r = p[0];
        g = p[1];
        b = p[2];
      }
      // Luma in integers on the encoded bytes. The weights add up to 4096 and 2048 rounds to
      // nearest, so white lands exactly in bin 255.
      counts[size_t((871 * r + 2929 * g + 296 * b + 2048) / 4096)]++;
      counts[256 + size_t(r)]++;
      counts[512 + size_t(g)]++;
      counts[768 + size_t(b)]++;
      const double lr = lin[size_t(r)], lg = lin[size_t(g)], lb = lin[size_t(b)];
      // Each row of weights sums to about 1, so a neutral grey has X, Y and Z nearly equal and its
      // a* and b* fall in the middle of their blocks.
      const double X = 0.45221165 * lr + 0.39941224 * lg + 0.14837609 * lb;
      const double Y = 0.22249317 * lr + 0.716887 * lg + 0.06061981 * lb;
      const double Z = 0.016875342 * lr + 0.11765941 * lg + 0.8654652 * lb;
      const double fx = labF(X), fy = labF(Y), fz = labF(Z);
      // L* 0..100 is spread over the 256 bins. For a* and b*, -128..128 is mapped the same way: a*
      // = 64 gives 0.75 × 255, bin 191. Values outside go to the end bins.
      counts[1024 + size_t(clampByte(((116 * fy - 16) / 100) * 255))]++;
      counts[1280 + size_t(clampByte(((500 * (fx - fy)) / 256 + 0.5) * 255))]++;
      counts[1536 + size_t(clampByte(((200 * (fy - fz)) / 256 + 0.5) * 255))]++;
    }
  }
  std::array<float, kHistogramValues> out{};
  for (size_t block = 0; block < 7; ++block) {
    uint32_t scale = 1;
    // Each block is scaled by its own peak among bins 1 to 254, so a mass of clipped pixels cannot
    // flatten the rest. If bin 0 holds 9000 and the inner peak is 300, a bin of 150 shows as 0.5
    // and bin 0 is capped at 1. Starting at 1 avoids dividing by zero.
    for (size_t i = 1; i < 255; ++i) scale = std::max(scale, counts[block * 256 + i]);
    for (size_t i = 0; i < 256; ++i)
      out[block * 256 + i] = std::min(1.0f, float(counts[block * 256 + i]) / float(scale));
  }
  return out;
}

} // namespace pm::editor
