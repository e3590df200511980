// SPDX-License-Identifier: GPL-3.0-or-later
// The single-pass noise-reduction kernel and the luma/colour-difference split.
#include "develop/float_half.h"
#include "develop/helper_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

namespace dv = pm::develop;

// The tests fill this by position, so the field order is part of its use: {1, 0.5f, 0, 0, 0.5f} is
// full luminance with the colour amount at zero. Reordering the fields would still compile and
// silently change what each test runs.
struct SinglePassSettings {
  float lum = 0, lumDetail = 0.5f, lumContrast = 0, col = 0, colDetail = 0.5f;
};

// The vector holds interleaved RGBA and needs w * h * 4 values. The values are rounded to half
// precision here, so tests compare against what the raster holds and not against the floats passed
// in.
dv::RasterRef halfPicture(int w, int h, const std::vector<float>& rgba) {
  std::vector<uint16_t> bits(rgba.size());
  for (size_t i = 0; i < rgba.size(); ++i) bits[i] = dv::floatToHalfSigned(rgba[i]);
  return dv::Raster::makeHalf(w, h, std::move(bits));
}

// Draws the effect once over the whole source at its own size, with unit scales and a neutral
// white balance, so output pixel (x, y) lines up with source pixel (x, y).
dv::RasterRef singlePass(const dv::RasterRef& src, const SinglePassSettings& s) {
  const dv::HelperEffectRef effect = dv::JWBuildNoiseReductionEffect();
  // An EXPECT, because ASSERT returns without a value and does not compile in a function that
  // returns a raster.
  EXPECT_TRUE(effect);
  dv::HelperEffectBuilder b(effect);
  dv::DevelopChild child;
  child.image = src;
  // Decal makes reads outside the picture transparent instead of repeating the edge, which is what
  // the border test relies on.
  child.tiling = dv::ChildTiling::decal;
  child.sampling = dv::ChildSampling::linear;
  b.setChild("src", child);
  const float wb[3] = {1, 1, 1};
  b.setUniform("uWB", wb);
  b.setUniform("uSrcPerCanvas", 1.0f);
  b.setUniform("uNRScale", 1.0f);
  b.setUniform("uNRLum", s.lum);
  b.setUniform("uNRLumDetail", s.lumDetail);
  b.setUniform("uNRLumContrast", s.lumContrast);
  b.setUniform("uNRCol", s.col);
  b.setUniform("uNRColDetail", s.colDetail);
  return dv::JWRenderHelperShaderF16(*b.makeShader(), src->width(), src->height());
}

// Fills R, G and B from the seeded generator and sets each fourth value, the alpha, to 1. The
// alpha takes no draw from the generator.
std::vector<float> randomPicture(int w, int h, unsigned seed, float lo, float hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 1.0f : d(rng);
  return px;
}

TEST(NoiseReductionEffect, AmountsZeroGiveThePixelRaisedToZero) {
  const int w = 12, h = 9;
  const std::vector<float> px = randomPicture(w, h, 1, -0.3f, 1.5f);
  const dv::RasterRef src = halfPicture(w, h, px);
  // Contrast is 0.7 while both amounts are 0, so this also shows that contrast does nothing on its
  // own.
  const dv::RasterRef out = singlePass(src, {0, 0.5f, 0.7f, 0, 0.5f});
  ASSERT_TRUE(out);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        // Read back from the raster, so the half rounding is already in it and exact equality can
        // be asked for. A red of -0.2 must come out as 0, while alpha is compared unchanged.
        const float in = src->valueAt(x, y, c);
        ASSERT_EQ(out->valueAt(x, y, c), c == 3 ? in : std::max(in, 0.0f)) << x << "," << y << " " << c;
      }
}

TEST(NoiseReductionEffect, EdgePixelsPassAndBlackStaysFinite) {
  // Alpha below 0.999 passes unchanged, negative channels and all.
  std::vector<float> px = randomPicture(8, 8, 2, -0.2f, 1.0f);
  for (int i = 0; i < 8; ++i) px[size_t(i) * 4 + 3] = 0.5f; // the first row is outside the picture
  const dv::RasterRef src = halfPicture(8, 8, px);
  const dv::RasterRef out = singlePass(src, {1, 0.5f, 0.5f, 1, 0.5f});
  ASSERT_TRUE(out);
  for (int x = 0; x < 8; ++x)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out->valueAt(x, 0, c), src->valueAt(x, 0, c));

  // Black: the luminance floor keeps the colour ratio finite.
  const dv::RasterRef black = halfPicture(8, 8, std::vector<float>(256, 0.0f));
  std::vector<float> opaqueBlack(256, 0.0f);
  // Alpha has to be 1 here: at 0 the pixels would take the pass-through path tested above, and the
  // luminance floor would not be reached.
  for (size_t i = 3; i < opaqueBlack.size(); i += 4) opaqueBlack[i] = 1.0f;
  const dv::RasterRef dark = singlePass(halfPicture(8, 8, opaqueBlack), {1, 0.3f, 0.5f, 1, 0.2f});
  ASSERT_TRUE(dark);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(std::isfinite(dark->valueAt(x, y, c)));
        EXPECT_EQ(dark->valueAt(x, y, c), 0.0f);
      }
  // Transparent black passes as it is.
  const dv::RasterRef clear = singlePass(black, {1, 0.5f, 0.5f, 1, 0.5f});
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->valueAt(3, 3, 3), 0.0f);
}

TEST(NoiseReductionEffect, TapsPastTheBorderNeverDarkenTheEdge) {
  // A flat field read through a decal child: every tap outside counts as the centre.
  std::vector<float> px(10 * 10 * 4);
  for (size_t i = 0; i < px.size(); i += 4)
    px[i] = 0.3f, px[i + 1] = 0.25f, px[i + 2] = 0.2f, px[i + 3] = 1.0f;
  const dv::RasterRef src = halfPicture(10, 10, px);
  const dv::RasterRef out = singlePass(src, {1, 0.2f, 0.5f, 1, 0.3f});
  ASSERT_TRUE(out);
  // Near 0.3 neighbouring halves lie 2^-12, about 0.00024, apart, so the tolerance of 1e-3 allows
  // about four steps of rounding but not a visible dark rim.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out->valueAt(x, y, c), src->valueAt(x, y, c), 1e-3f) << x << "," << y;
}

TEST(NoiseReductionEffect, ContrastWithoutLuminanceChangesNothing) {
  const dv::RasterRef src = halfPicture(16, 12, randomPicture(16, 12, 3, 0.0f, 1.0f));
  // The colour amount is 0.6 in both runs, so the kernel has real work to do and the contrast
  // setting is the one difference between them.
  const dv::RasterRef a = singlePass(src, {0, 0.5f, 0.0f, 0.6f, 0.4f});
  const dv::RasterRef b = singlePass(src, {0, 0.5f, 1.0f, 0.6f, 0.4f});
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::equal(a->halfPixels().begin(), a->halfPixels().end(), b->halfPixels().begin()));
}

TEST(NoiseReductionEffect, LuminanceHalvesNoiseAndKeepsTheMean) {
  const int w = 64, h = 64;
  std::mt19937 rng(45);
  std::normal_distribution<float> noise(0.18f, 0.02f);
  std::vector<float> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    // One draw goes to all three channels, so the picture is grey and its noise is purely
    // luminance. That is why the statistics can read green alone.
    px[i] = px[i + 1] = px[i + 2] = noise(rng);
    px[i + 3] = 1.0f;
  }
  const dv::RasterRef src = halfPicture(w, h, px);
  const dv::RasterRef out = singlePass(src, {1, 0.5f, 0, 0, 0.5f});
  ASSERT_TRUE(out);
  // Leaves out a border of 4 pixels, where taps fall outside the picture, so 56 × 56 = 3136
  // samples count. The variance is the mean square less the squared mean, and rounding can push
  // that just below zero, hence the max before the root.
  auto stats = [&](const dv::RasterRef& r, double* mean, double* sd) {
    double s = 0, s2 = 0;
    int n = 0;
    for (int y = 4; y < h - 4; ++y)
      for (int x = 4; x < w - 4; ++x) {
        const double v = r->valueAt(x, y, 1);
        s += v, s2 += v * v, ++n;
      }
    *mean = s / n;
    *sd = std::sqrt(std::max(s2 / n - *mean * *mean, 0.0));
  };
  double m0, s0, m1, s1;
  stats(src, &m0, &s0);
  stats(out, &m1, &s1);
  EXPECT_LT(s1, 0.5 * s0) << s0 << " -> " << s1;
  EXPECT_NEAR(m1, m0, 1e-3);
}

// The half-float spacing at v (the step between neighbouring halves).
float halfStep(float v) {
  v = std::fabs(v);
  // Halves below 2^-14 are subnormal and evenly spaced by 2^-24. The branch also catches 0, whose
  // logarithm is not finite.
  if (v < 0x1p-14f) return 0x1p-24f;
  // Each power-of-two range is cut into 1024 steps. For v = 3 the floor of the logarithm is 1, so
  // the step is 2^-9, about 0.00195.
  return std::exp2(std::floor(std::log2(v)) - 10.0f);
}

TEST(NRYccEffect, SplitAndInverseRoundTripWithinOneHalfStep) {
  const int w = 24, h = 16;
  const dv::RasterRef src = halfPicture(w, h, randomPicture(w, h, 4, 0.0f, 4.0f));
  const dv::HelperEffectRef effect = dv::JWBuildNRYccEffect();
  ASSERT_TRUE(effect);
  dv::HelperEffectBuilder b(effect);
  dv::DevelopChild child;
  child.image = src;
  child.tiling = dv::ChildTiling::clamp;
  // At one output pixel per source pixel, nearest reads each value unmixed, so the difference
  // measured below comes from the split and its rounding.
  child.sampling = dv::ChildSampling::nearest;
  b.setChild("srcImg", child);
  const dv::RasterRef ycc = dv::JWRenderHelperShaderF16(*b.makeShader(), w, h);
  ASSERT_TRUE(ycc);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float Y = ycc->valueAt(x, y, 0), cb = ycc->valueAt(x, y, 1), cr = ycc->valueAt(x, y, 2);
      EXPECT_EQ(ycc->valueAt(x, y, 3), 1.0f);
      // The second and third planes hold B - Y and R - Y, so adding Y gives back blue and red.
      // Green follows from solving Y = 0.2126 R + 0.7152 G + 0.0722 B.
      const float r = Y + cr, bl = Y + cb, g = (Y - 0.2126f * r - 0.0722f * bl) / 0.7152f;
      const float in[3] = {src->valueAt(x, y, 0), src->valueAt(x, y, 1), src->valueAt(x, y, 2)};
      // The step comes from the brightest channel because the rounding of Y enters all three. With
      // red at 3 and blue at 0.1, blue too may be off by 2^-9, far more than its own spacing.
      const float step = halfStep(std::max({in[0], in[1], in[2]}));
      EXPECT_NEAR(r, in[0], step);
      EXPECT_NEAR(g, in[1], step);
      EXPECT_NEAR(bl, in[2], step);
    }
}

} // namespace
