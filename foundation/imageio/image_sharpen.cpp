// SPDX-License-Identifier: GPL-3.0-or-later
// The 3×3 sharpening kernel of reduced previews, one routine per pixel format; the 8-bit one
// stays in integers. Large pictures are sharpened in bands of rows on the loop pool.
#include "foundation/dispatch.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <cstring>

namespace vxlib::imageio {

namespace image_sharpen_detail {

// A picture of this many channel values or more is sharpened in bands of rows on the loop pool:
// below it the hand-over costs more than the rows.
constexpr size_t kBandedValues = size_t(1) << 18;
// Caps the band count at rows / 16, so a band gets at least 16 rows once there is more than one:
// 40 rows make at most 2 bands, and fewer than 32 rows stay in one band on the calling thread.
constexpr int32_t kMinRowsPerBand = 16;

// Calls visit(x, y, channel, centre, edges, corners) for every colour channel of every pixel, with
// neighbours clamped into the image so border pixels repeat. read(pixel, channel) gives a value.
// A large picture's rows go in bands on the loop pool; visit must only write its own pixel.
template <typename T, typename Read, typename Visit>
void forEachNeighbourhood(const Image& source, uint32_t bytesPerChannel, Read read, Visit visit) {
  // Pixels are always four channels wide here, so a 16-bit format steps 8 bytes per pixel.
  const size_t pixelBytes = size_t(bytesPerChannel) * 4;
  auto rowsFrom = [&](int32_t firstRow, int32_t endRow) {
    for (int32_t y = firstRow; y < endRow; ++y) {
      const uint8_t* rows[3];
      for (int d = -1; d <= 1; ++d) {
        // Row -1 becomes row 0 and the row past the bottom becomes the last one, so a one-row
        // picture reads the same row three times.
        const int32_t yy = std::clamp(y + d, 0, source.height - 1);
        rows[d + 1] = source.pixels.data() + source.rowBytes * uint64_t(yy);
      }
      for (int32_t x = 0; x < source.width; ++x) {
        // Byte offsets of the left, own and right columns, clamped like the rows. At x = 0 the
        // left offset equals the pixel's own.
        const size_t xs[3] = {size_t(std::max(x - 1, 0)) * pixelBytes, size_t(x) * pixelBytes,
                              size_t(std::min(x + 1, source.width - 1)) * pixelBytes};
        // Only the three colour channels are visited. Alpha never reaches visit as a channel to
        // write, so the output must already hold it.
        for (int c = 0; c < 3; ++c) {
          const T centre = read(rows[1] + xs[1], c);
          const T edges = read(rows[0] + xs[1], c) + read(rows[2] + xs[1], c) + read(rows[1] + xs[0], c) +
                          read(rows[1] + xs[2], c);
          const T corners = read(rows[0] + xs[0], c) + read(rows[0] + xs[2], c) + read(rows[2] + xs[0], c) +
                            read(rows[2] + xs[2], c);
          // The last argument is the pixel's own alpha, which the integer kernels use as an upper
          // limit for colour.
          visit(x, y, c, centre, edges, corners, read(rows[1] + xs[1], 3));
        }
      }
    }
  };
  const int32_t rows = source.height;
  int32_t bands = 1;
  // The threshold counts four values per pixel, so a 256 × 256 picture (262144 values) is the
  // smallest square one that may be split.
  if (rows > 0 && size_t(rows) * size_t(source.width) * 4 >= kBandedValues)
    bands =
        std::clamp<int32_t>(int32_t(vxdispatch::hardwareThreads()), 1, std::max(rows / kMinRowsPerBand, 1));
  if (bands <= 1) {
    rowsFrom(0, rows);
    return;
  }
  vxdispatch::dispatch_apply(size_t(bands), vxdispatch::dispatch_get_global_queue(), [&](size_t index) {
    // Each band ends where the next begins, so no row is skipped or done twice: 100 rows in 3
    // bands give 0–33, 33–66 and 66–100, ends excluded. The product is taken in 64 bits because
    // rows times index could overflow 32.
    rowsFrom(int32_t(int64_t(rows) * int64_t(index) / bands),
             int32_t(int64_t(rows) * int64_t(index + 1) / bands));
  });
}

// Low byte first whatever the host's byte order, and free of alignment demands on p.
uint16_t loadU16(const uint8_t* p) {
  return uint16_t(p[0] | (uint16_t(p[1]) << 8));
}

void storeU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v & 0xFF);
  p[1] = uint8_t(v >> 8);
}

// Goes through rowBytes, so padded rows work. With 2-byte channels, x = 2 and channel 1 lie (2 * 4
// + 1) * 2 = 18 bytes into the row.
uint8_t* channelAt(Image& output, int32_t x, int32_t y, int channel, uint32_t bytesPerChannel) {
  return output.pixels.data() + output.rowBytes * uint64_t(y) +
         (size_t(x) * 4 + size_t(channel)) * bytesPerChannel;
}

// The centre less four edges and four corners is 1.375 - 0.25 - 0.125 = 1, so flat areas keep
// their value. Changing one weight alone would brighten or darken the whole picture.
constexpr float kCentre = 1.375f;
constexpr float kEdge = 0.0625f;
constexpr float kCorner = 0.03125f;

} // namespace image_sharpen_detail

// Reads neighbours from source while writing output, so the two must be separate images of the
// same layout; otherwise later pixels would see sharpened neighbours.
void sharpen8(const Image& source, Image& output, uint32_t bytesPerChannel, bool clampToAlpha) {
  namespace d = image_sharpen_detail;
  d::forEachNeighbourhood<int32_t>(
      source, bytesPerChannel, [](const uint8_t* p, int c) { return int32_t(p[c]); },
      [&](int32_t x, int32_t y, int c, int32_t centre, int32_t edges, int32_t corners, int32_t alpha) {
        // 1.375, 0.0625 and 0.03125 in 32nds.
        const int32_t s = 44 * centre - 2 * edges - corners;
        // Adding 16 before dividing by 32 rounds to nearest; negative sums become 0 first. A
        // centre of 200 among neighbours of 100 gives 8800 - 800 - 400 = 7600, then 7616 / 32 =
        // 238.
        int32_t value = s > 0 ? (s + 16) / 32 : 0;
        // Premultiplied colour may not exceed its alpha, and sharpening can push it past.
        if (clampToAlpha && value > alpha) value = alpha;
        *d::channelAt(output, x, y, c, bytesPerChannel) = uint8_t(std::min(value, 255));
      });
}

void sharpen16(const Image& source, Image& output, uint32_t bytesPerChannel, bool clampToAlpha) {
  namespace d = image_sharpen_detail;
  d::forEachNeighbourhood<float>(
      source, bytesPerChannel, [](const uint8_t* p, int c) { return float(d::loadU16(p + 2 * c)); },
      [&](int32_t x, int32_t y, int c, float centre, float edges, float corners, float alpha) {
        // Exact in float: the weights are multiples of 1/32, and 44 * 65535 still fits in the
        // 24-bit significand.
        float value = d::kCentre * centre - d::kEdge * edges - d::kCorner * corners;
        if (clampToAlpha && value > alpha) value = alpha;
        // Must come before the conversion, as casting an out-of-range float to an integer is
        // undefined. At the top, 65535 + 0.5 truncates back to 65535.
        value = std::clamp(value, 0.0f, 65535.0f);
        d::storeU16(d::channelAt(output, x, y, c, bytesPerChannel), uint16_t(value + 0.5f));
      });
}

// Results are not clamped, so overshoot below 0 or above 1 is kept; floatToHalf turns magnitudes
// from 65520 up into infinity. The alpha flag is ignored.
void sharpenHalf(const Image& source, Image& output, uint32_t bytesPerChannel, bool) {
  namespace d = image_sharpen_detail;
  d::forEachNeighbourhood<float>(
      source, bytesPerChannel,
      [](const uint8_t* p, int c) { return pixel::floatFromHalf(d::loadU16(p + 2 * c)); },
      [&](int32_t x, int32_t y, int c, float centre, float edges, float corners, float) {
        const float value = d::kCentre * centre - d::kEdge * edges - d::kCorner * corners;
        d::storeU16(d::channelAt(output, x, y, c, bytesPerChannel), floatToHalf(value));
      });
}

void sharpenFloat(const Image& source, Image& output, uint32_t bytesPerChannel, bool) {
  namespace d = image_sharpen_detail;
  d::forEachNeighbourhood<float>(
      source, bytesPerChannel,
      [](const uint8_t* p, int c) {
        float v = 0;
        // The pixels are stored as bytes, so memcpy avoids an unaligned or wrongly typed access.
        std::memcpy(&v, p + 4 * c, 4);
        return v;
      },
      [&](int32_t x, int32_t y, int c, float centre, float edges, float corners, float) {
        const float value = d::kCentre * centre - d::kEdge * edges - d::kCorner * corners;
        std::memcpy(d::channelAt(output, x, y, c, bytesPerChannel), &value, 4);
      });
}

// Output is assigned only at the end: a refused image leaves it untouched, and it may be the same
// object as the input.
bool sharpen(const Image& image, Image& output, std::string* error) {
  if (!checkImage(image, error)) return false;
  // The copy supplies alpha, row layout and the descriptive fields; the kernels then overwrite
  // colour alone.
  Image result = image;
  // Straight colour may rightly exceed its alpha, so the limit applies to premultiplied images
  // only.
  const bool clampToAlpha = image.hasAlpha && image.premultiplied;
  switch (image.format) {
  case PixelFormat::rgba8:
    sharpen8(image, result, 1, clampToAlpha);
    break;
  case PixelFormat::rgba16:
    sharpen16(image, result, 2, clampToAlpha);
    break;
  case PixelFormat::rgba16f:
    sharpenHalf(image, result, 2, false);
    break;
  case PixelFormat::rgba32f:
    sharpenFloat(image, result, 4, false);
    break;
  default:
    break;
  }
  output = std::move(result);
  return true;
}

} // namespace vxlib::imageio
