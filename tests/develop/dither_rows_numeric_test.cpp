// SPDX-License-Identifier: GPL-3.0-or-later
// The dithered 8-bit conversion's vector rows on every compiled target against its scalar rows.
#include "develop/develop_mask_child.h"
#include "develop/dither_rows.h"

#include "develop/float_half.h"
#include "tests/develop/develop_simd_targets.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pm::develop::dither_rows_numeric_test {

TEST(DevelopDither, EveryTargetGivesTheBytesOfTheScalarConversion) {
  // 67 columns: vectors and a tail on every target; the last row is short. Every half pattern
  // appears (NaN, infinities, negatives, subnormals, values above 1), so the clamps are covered.
  const int32_t width = 67;
  const size_t count = size_t(width) * 70 + 11;
  std::vector<uint16_t> px(count * 4);
  uint32_t s = 12345;
  for (uint16_t& h : px) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    // Mostly values in 0..1, where the threshold decides; the rest any pattern at all.
    h = (s >> 28) < 12 ? floatToHalf(float(s & 0xFFFF) / 65535.0f) : uint16_t(s >> 7);
  }
  std::vector<uint8_t> expected(count * 4);
  for (size_t first = 0, y = 0; first < count; first += size_t(width), ++y)
    ditherRowScalar(px.data() + first * 4, 0, std::min(size_t(width), count - first), ditherCellRow(y),
                    expected.data() + first * 4);
  const int targets = develop_simd::forEachTarget([&](int64_t target) {
    std::vector<uint8_t> out(count * 4, 7);
    JWDitherF16ToRGBA8(px.data(), count, out.data(), width);
    EXPECT_EQ(out, expected) << hwy::TargetName(target);
  });
  EXPECT_GE(targets, 2);
}

} // namespace pm::develop::dither_rows_numeric_test
