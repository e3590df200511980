// SPDX-License-Identifier: GPL-3.0-or-later
// Three-box Gaussian blurs: radii per sigma, copies where nothing blurs, and the blur against a
// direct double-precision reference of the same box passes.
#include "develop/float_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using pm::develop::JWGaussBoxRadii;
using pm::develop::JWGaussianBlur1;
using pm::develop::JWGaussianBlur3;

TEST(GaussBoxRadii, TableOfSigmas) {
  struct Case {
    float sigma;
    std::array<int32_t, 3> radii;
  };
  const Case cases[] = {
      {0.5f, {0, 0, 0}},
      {1.0f, {0, 0, 1}},
      {2.0f, {1, 1, 2}},
      {6.0f, {5, 5, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(JWGaussBoxRadii(c.sigma), c.radii) << "sigma " << c.sigma;
}

std::vector<float> pattern(int32_t count, uint32_t seed) {
  std::vector<float> v(static_cast<size_t>(count));
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = float(seed >> 8) / float(1 << 24) * 4.0f - 1.0f;
  }
  return v;
}

TEST(GaussianBlur, ReturnsCopiesWhereNothingBlurs) {
  const std::vector<float> in = pattern(5 * 4 * 3, 7);
  EXPECT_EQ(JWGaussianBlur3(in, 5, 4, 0.3f), in);
  EXPECT_EQ(JWGaussianBlur3(in, 5, 4, 0.5f), in); // radii (0, 0, 0)
  EXPECT_EQ(JWGaussianBlur3(in, 5, 4, std::nanf("")), in);
  EXPECT_EQ(JWGaussianBlur3(in, 0, 4, 3.0f), in);
  EXPECT_EQ(JWGaussianBlur1(in, 7, 7, 3.0f), in); // size does not match
  EXPECT_TRUE(JWGaussianBlur1({}, 0, 0, 3.0f).empty());
  // A one-pixel-wide picture: the horizontal windows hold one value, so only the vertical blur
  // acts and the result equals the horizontal blur of the same values laid out as one row.
  const std::vector<float> values = pattern(200, 9);
  const std::vector<float> blurredColumn = JWGaussianBlur1(values, 1, 200, 6.0f);
  const std::vector<float> blurredRow = JWGaussianBlur1(values, 200, 1, 6.0f);
  ASSERT_EQ(blurredColumn.size(), 200u);
  EXPECT_NE(blurredColumn, values);
  for (int i = 0; i < 200; ++i) EXPECT_FLOAT_EQ(blurredColumn[size_t(i)], blurredRow[size_t(i)]) << i;
  const std::vector<float> one = pattern(3, 11);
  EXPECT_EQ(JWGaussianBlur3(one, 1, 1, 6.0f), one);
}

// Reference: each box pass as a direct clamped window mean in double.
std::vector<double> referenceBlur(const std::vector<float>& in, int32_t w, int32_t h, int32_t ch,
                                  float sigma) {
  std::vector<double> a(in.begin(), in.end()), b(a.size());
  const auto radii = JWGaussBoxRadii(sigma);
  for (int32_t r : radii) {
    if (r <= 0) continue;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int32_t c = 0; c < ch; ++c) {
          double s = 0;
          for (int32_t i = -r; i <= r; ++i) s += a[size_t((y * w + std::clamp(x + i, 0, w - 1)) * ch + c)];
          b[size_t((y * w + x) * ch + c)] = s / (2 * r + 1);
        }
    a.swap(b);
  }
  for (int32_t r : radii) {
    if (r <= 0) continue;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int32_t c = 0; c < ch; ++c) {
          double s = 0;
          for (int32_t i = -r; i <= r; ++i) s += a[size_t((std::clamp(y + i, 0, h - 1) * w + x) * ch + c)];
          b[size_t((y * w + x) * ch + c)] = s / (2 * r + 1);
        }
    a.swap(b);
  }
  return a;
}

TEST(GaussianBlur, MatchesDirectBoxPassesAcrossBands) {
  struct Case {
    int32_t width, height, channels;
    float sigma;
  };
  // Heights across several 64-row bands, radii larger than the picture, odd widths.
  const Case cases[] = {{37, 150, 1, 2.0f}, {37, 150, 3, 6.0f}, {5, 130, 3, 20.0f}, {70, 3, 1, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " sigma "
                                    << c.sigma);
    const std::vector<float> in = pattern(c.width * c.height * c.channels, 3);
    const std::vector<float> got = c.channels == 1 ? JWGaussianBlur1(in, c.width, c.height, c.sigma)
                                                   : JWGaussianBlur3(in, c.width, c.height, c.sigma);
    const std::vector<double> want = referenceBlur(in, c.width, c.height, c.channels, c.sigma);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-6) << i;
  }
}

TEST(GaussianBlur, ChannelsStayApart) {
  // Three channels blurred together equal each channel blurred alone.
  const int32_t w = 23, h = 90;
  const std::vector<float> in = pattern(w * h * 3, 5);
  const std::vector<float> all = JWGaussianBlur3(in, w, h, 3.0f);
  for (int32_t c = 0; c < 3; ++c) {
    std::vector<float> plane(size_t(w * h));
    for (int32_t i = 0; i < w * h; ++i) plane[size_t(i)] = in[size_t(i * 3 + c)];
    const std::vector<float> alone = JWGaussianBlur1(plane, w, h, 3.0f);
    for (int32_t i = 0; i < w * h; ++i) ASSERT_EQ(all[size_t(i * 3 + c)], alone[size_t(i)]);
  }
}

} // namespace

namespace {

TEST(BoxBlurColumns, BandStartsRepeatTheLastRowAndSmallSigmasAnswerTheSource) {
  // Height 33, radius 1: row 32 is the last row, whose window repeats it: the mean of rows 31, 32, 32.
  const uint64_t w = 5, h = 33;
  const std::vector<float> src = pattern(int32_t(w * h), 21);
  std::vector<float> dst(w * h, -7.0f);
  pm::develop::boxBlurColumns(src, dst, w, h, 1);
  for (uint64_t x = 0; x < w; ++x) {
    EXPECT_FLOAT_EQ(dst[32 * w + x], (src[31 * w + x] + 2 * src[32 * w + x]) / 3) << x;
    EXPECT_FLOAT_EQ(dst[0 * w + x], (2 * src[0 * w + x] + src[1 * w + x]) / 3) << x;
    EXPECT_FLOAT_EQ(dst[16 * w + x], (src[15 * w + x] + src[16 * w + x] + src[17 * w + x]) / 3) << x;
  }
  // Across a band start (rows 63 and 64 of a taller plane) the means are the plain window means.
  const uint64_t tall = 130;
  const std::vector<float> big = pattern(int32_t(w * tall), 22);
  std::vector<float> out(w * tall);
  pm::develop::boxBlurColumns(big, out, w, tall, 2);
  for (const uint64_t y : {uint64_t(63), uint64_t(64), uint64_t(129)}) {
    double sum = 0;
    for (int64_t i = int64_t(y) - 2; i <= int64_t(y) + 2; ++i)
      sum += big[uint64_t(std::clamp<int64_t>(i, 0, int64_t(tall) - 1)) * w];
    EXPECT_NEAR(out[y * w], sum / 5, 1e-6) << y;
  }
  // Radius 0 copies; planes too small, or a negative radius, are left as they are.
  std::vector<float> same(w * h, 0.0f);
  pm::develop::boxBlurColumns(src, same, w, h, 0);
  EXPECT_EQ(same, src);
  std::vector<float> untouched(w * h - 1, 3.0f);
  pm::develop::boxBlurColumns(src, untouched, w, h, 1);
  EXPECT_EQ(untouched, std::vector<float>(w * h - 1, 3.0f));
  std::vector<float> negative(w * h, 3.0f);
  pm::develop::boxBlurColumns(src, negative, w, h, -1);
  EXPECT_EQ(negative, std::vector<float>(w * h, 3.0f));
  // The plane blur of the dust finder: sigma 0.31 runs with three zero radii and answers the source.
  EXPECT_EQ(JWGaussianBlur1(src, int32_t(w), int32_t(h), 0.31f), src);
  EXPECT_EQ(JWGaussBoxRadii(0.31f), (std::array<int32_t, 3>{0, 0, 0}));
}

} // namespace
