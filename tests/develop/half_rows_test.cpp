// SPDX-License-Identifier: GPL-3.0-or-later
// RGB float rows to RGBA half rows: the conversion per value, alpha, and bands with padded rows.
#include "develop/half_rows.h"

#include "develop/float_half.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pm::develop::JWF16RowJob;

// Each pass converts one row of two pixels. 70000 lies above the largest finite half, 65504, so
// both give 0x7BFF. With keep set, -0.1 becomes 0xAE66; without it, negatives become 0x0000. Alpha
// is 1.0, or 0x3C00, in both passes.
TEST(HalfRows, ValuesAlphaAndSign) {
  const std::vector<float> src = {-0.1f, 0.5f, 70000.0f, -0.5f, 1.0f, 65504.0f};
  for (bool keep : {false, true}) {
    std::vector<uint16_t> dst(8, 0xFFFF);
    // The destination stride is in bytes: 2 pixels × 4 halves × 2 bytes = 16.
    JWF16RowJob job{1, src.data(), 2, dst.data(), 16, keep};
    pm::develop::JWRGBFloatToF16Rows(job, 0);
    const std::vector<uint16_t> want =
        keep ? std::vector<uint16_t>{0xAE66, 0x3800, 0x7BFF, 0x3C00, 0xB800, 0x3C00, 0x7BFF, 0x3C00}
             : std::vector<uint16_t>{0x0000, 0x3800, 0x7BFF, 0x3C00, 0x0000, 0x3C00, 0x7BFF, 0x3C00};
    EXPECT_EQ(dst, want) << "keep negative " << keep;
  }
}

TEST(HalfRows, BandsCoverEveryRowAndLeavePaddingAlone) {
  const int32_t w = 5, h = 150; // three bands, the last one short
  std::vector<float> src(size_t(w * h * 3));
  // Multiples of 0.25 up to 24 are exact in half. A row holds 15 values, so neighbouring rows
  // start at different points of the 97-value cycle and a misplaced row shows.
  for (size_t i = 0; i < src.size(); ++i) src[i] = float(i % 97) * 0.25f;
  const size_t stride = size_t(w) * 4 + 2; // padded rows
  std::vector<uint16_t> dst(stride * size_t(h), 0x1234);
  JWF16RowJob job{h, src.data(), w, dst.data(), stride * 2, false};
  // One band alone writes only its 64 rows.
  pm::develop::JWRGBFloatToF16Rows(job, 1);
  EXPECT_EQ(dst[0], 0x1234);
  // Row 64 opens band 1: source index 960 gives 960 % 97 = 87, so 21.75 is expected. Row 128
  // belongs to band 2 and still holds the fill.
  EXPECT_EQ(dst[stride * 64], pm::develop::floatToHalf(src[size_t(64 * w * 3)]));
  EXPECT_EQ(dst[stride * 128], 0x1234);
  pm::develop::JWRGBFloatToF16AllRows(job);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < 4; ++c) {
        const uint16_t want = c == 3 ? 0x3C00 : pm::develop::floatToHalf(src[size_t((y * w + x) * 3 + c)]);
        ASSERT_EQ(dst[size_t(y) * stride + size_t(x * 4 + c)], want) << y << " " << x << " " << c;
      }
    // A row is 22 halves with pixels in the first 20; this reads index 21.
    ASSERT_EQ(dst[size_t(y) * stride + stride - 1], 0x1234) << y;
  }
}

} // namespace
