// SPDX-License-Identifier: GPL-3.0-or-later
// RGB float rows to RGBA half rows: the conversion per value, alpha, and bands with padded rows.
#include "develop/half_rows.h"

#include "develop/float_half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using pm::develop::JWF16RowJob;

TEST(HalfRows, ValuesAlphaAndSign) {
  const std::vector<float> src = {-0.1f, 0.5f, 70000.0f, -0.5f, 1.0f, 65504.0f};
  for (bool keep : {false, true}) {
    std::vector<uint16_t> dst(8, 0xFFFF);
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
  for (size_t i = 0; i < src.size(); ++i) src[i] = float(i % 97) * 0.25f;
  const size_t stride = size_t(w) * 4 + 2; // padded rows
  std::vector<uint16_t> dst(stride * size_t(h), 0x1234);
  JWF16RowJob job{h, src.data(), w, dst.data(), stride * 2, false};
  // One band alone writes only its 64 rows.
  pm::develop::JWRGBFloatToF16Rows(job, 1);
  EXPECT_EQ(dst[0], 0x1234);
  EXPECT_EQ(dst[stride * 64], pm::develop::floatToHalf(src[size_t(64 * w * 3)]));
  EXPECT_EQ(dst[stride * 128], 0x1234);
  pm::develop::JWRGBFloatToF16AllRows(job);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < 4; ++c) {
        const uint16_t want = c == 3 ? 0x3C00 : pm::develop::floatToHalf(src[size_t((y * w + x) * 3 + c)]);
        ASSERT_EQ(dst[size_t(y) * stride + size_t(x * 4 + c)], want) << y << " " << x << " " << c;
      }
    ASSERT_EQ(dst[size_t(y) * stride + stride - 1], 0x1234) << y;
  }
}

} // namespace

namespace {

// Awkward values first (ties, subnormals, limits, NaN, infinities, signed zeros), then the
// picture range -1..64 at random.
std::vector<float> simdInputs(size_t count) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f,
                          -0.0f,
                          1.0f + 0x1p-11f,
                          1.0f + 0x1p-12f,
                          2.0f - 0x1p-12f,
                          0x1p-24f,
                          0x1p-25f,
                          0x1.8p-25f,
                          0x1.fffffep-26f,
                          0x1p-14f,
                          0x1p-14f - 0x1p-26f,
                          0x1.7p-20f,
                          65504.0f,
                          65519.0f,
                          65520.0f,
                          70000.0f,
                          inf,
                          -inf,
                          std::nanf(""),
                          -std::nanf(""),
                          -0.1f,
                          -65519.0f,
                          -0x1p-25f,
                          0x1.0018p-15f,
                          64.0f,
                          -1.0f,
                          3.0e-39f,
                          1e-45f};
  uint32_t s = 2024;
  while (v.size() < count) {
    s = s * 1664525u + 1013904223u;
    const float u = float(s >> 8) / float(1 << 24);
    // Half of them over -1..64, half with random exponents across the half range.
    v.push_back((s & 1) ? u * 65.0f - 1.0f
                        : std::ldexp(u + 0.5f, int(s >> 27) - 20) * ((s & 2) ? -1.0f : 1.0f));
  }
  v.resize(count);
  return v;
}

TEST(HalfRows, VectorKernelEqualsScalarOnEveryTarget) {
  const std::vector<float> in = simdInputs(3 * 600);
  std::vector<std::string> targets = pm::develop::JWHalfRowTargetsForTest([&] {
    for (bool keep : {false, true})
      // Every width up to a few vectors of the widest target, then long rows: tails included.
      for (int32_t width : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 35, 64, 599, 600}) {
        std::vector<uint16_t> got(size_t(width) * 4, 0xFFFF), want(size_t(width) * 4, 0xFFFF);
        pm::develop::JWF16RowJob job{1, in.data(), width, got.data(), size_t(width) * 8, keep};
        pm::develop::JWRGBFloatToF16Rows(job, 0);
        pm::develop::JWRGBFloatToF16RowScalar(in.data(), want.data(), width, keep);
        ASSERT_EQ(got, want) << "width " << width << " keep " << keep;
        // The vector part alone matches too (the dispatcher may leave it all to the tail).
        std::vector<uint16_t> vec(size_t(width) * 4, 0xFFFF);
        const int32_t done = pm::develop::rgbFloatToHalfRowVectors(in.data(), vec.data(), width, keep);
        ASSERT_LE(done, width);
        for (size_t i = 0; i < size_t(done) * 4; ++i) ASSERT_EQ(vec[i], want[i]) << i;
      }
  });
  EXPECT_FALSE(targets.empty());
  std::string names;
  for (const std::string& t : targets) names += t + " ";
  RecordProperty("targets", names);
  std::printf("half rows checked on: %s\n", names.c_str());
}

} // namespace
