// SPDX-License-Identifier: GPL-3.0-or-later
// Mask evaluation: the component shapes, the combine rule, raster sampling, colour ranges, the
// union of layers, the parameter maps, and the raster geometry over a crop.
#include "develop/colour_math.h"
#include "develop/mask_evaluation.h"
#include "tests/develop/mask_test_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace mask_test_records;

// Evaluates one layer over the whole raster with a scratch of its own. The output starts at −1, a
// value outside the coverage range, so a pixel that was not written shows up in the comparisons.
std::vector<float> layerCoverage(const JWMaskLayer& layer, const JWMaskGeometry& g,
                                 const JWMaskPixelSource* source = nullptr) {
  std::vector<float> out(size_t(g.width) * g.height, -1.0f);
  JWMaskScratch scratch;
  JWMaskLayerCoverage(layer, g, 0, g.height, out.data(), scratch, source);
  return out;
}

TEST(MaskLayerCoverage, RadialHardEdgeBelowHalfAPercentOfFeather) {
  const JWMaskGeometry g = squareGeometry(64, 64);
  const auto cov = layerCoverage(layerOf({radialComponent(0.5f, 0.5f, 0.25f, 0.25f, 0.4f)}), g);
  for (int32_t r = 0; r < 64; ++r)
    for (int32_t i = 0; i < 64; ++i) {
      // Pixels are judged at their centres, in picture coordinates. The radius 0.25 spans 16 of
      // the 64 pixels, and d is the distance in radii: pixel (32, 32) has d of about 0.044 and is
      // fully selected.
      const float dx = (i + 0.5f) / 64 - 0.5f, dy = (r + 0.5f) / 64 - 0.5f;
      const float d = std::sqrt(dx * dx + dy * dy) / 0.25f;
      // Within a thousandth of a radius of the edge, rounding may put a pixel on either side, so
      // such pixels are left out.
      if (std::fabs(d - 1) < 1e-3f) continue;
      EXPECT_EQ(cov[r * 64 + i], d <= 1 ? 1.0f : 0.0f) << i << "," << r;
    }
}

TEST(MaskLayerCoverage, RadialFullFeatherFallsFromTheCentre) {
  const JWMaskGeometry g = squareGeometry(64, 64);
  const auto cov = layerCoverage(layerOf({radialComponent(0.5f, 0.5f, 0.25f, 0.25f, 100)}), g);
  const float* row = cov.data() + 32 * 64; // the row through the centre (just below it)
  // Columns 33 to 47 move away from the centre and stay within the radius: the last centre is at
  // 47.5/64, about 0.242 from the middle. Beyond it the coverage would be level at 0 and the
  // strict comparison would fail.
  for (int32_t i = 33; i < 48; ++i) EXPECT_LT(row[i], row[i - 1]) << i;
  EXPECT_GT(row[32], 0.99f);
  EXPECT_EQ(row[50], 0.0f); // outside the radius
  // Half way out: 1 − smoothstep(0.5) = 0.5.
  const float dx = 40.5f / 64 - 0.5f, dy = 32.5f / 64 - 0.5f;
  // The centre of column 40 lies slightly past half the radius: q is about 0.532, so the expected
  // coverage is about 0.452.
  const float q = std::sqrt(dx * dx + dy * dy) / 0.25f;
  EXPECT_NEAR(row[40], 1 - q * q * (3 - 2 * q), 1e-5f);
}

TEST(MaskLayerCoverage, LinearCoincidingPointsSelectNothingAndReflectMirrors) {
  const JWMaskGeometry g = squareGeometry(16, 32);
  // Start and end are the same point, which gives the gradient neither a direction nor a length to
  // divide by.
  const auto none = layerCoverage(layerOf({linearComponent(0.3f, 0.4f, 0.3f, 0.4f, false)}), g);
  for (float v : none) EXPECT_EQ(v, 0.0f);

  // The gradient starts at y = 0.5 and ends at y = 0.75. Rows 0 to 15 have their centres above the
  // start, and the last row, at 0.984, lies beyond the end.
  const auto plain = layerCoverage(layerOf({linearComponent(0.5f, 0.5f, 0.5f, 0.75f, false)}), g);
  const auto mirrored = layerCoverage(layerOf({linearComponent(0.5f, 0.5f, 0.5f, 0.75f, true)}), g);
  for (int32_t r = 0; r < 16; ++r) {
    EXPECT_EQ(plain[r * 16 + 3], 1.0f) << r; // above the start line: full effect
    // Rows r and 31 − r lie mirrored about y = 0.5.
    EXPECT_NEAR(mirrored[r * 16 + 3], mirrored[(31 - r) * 16 + 3], 1e-5f) << r;
    // On the side of the end point, reflecting changes nothing. It only replaces the full effect
    // above the start line with a mirror image of the falling side.
    EXPECT_NEAR(mirrored[(31 - r) * 16 + 3], plain[(31 - r) * 16 + 3], 1e-6f) << r;
  }
  EXPECT_EQ(plain[31 * 16], 0.0f); // beyond the end point
}

TEST(MaskLayerCoverage, CombineRuleSetsWidensCutsAndInvertsFirst) {
  // The components run in list order. An adding one keeps the larger coverage, as 0.3 and 0.6 give
  // 0.6, and a subtracting one multiplies by one minus its own, as 0.6 · (1 − 0.5) gives 0.3.
  struct Case {
    std::vector<JWMaskComponent> components;
    float expected;
  };
  const Case cases[] = {
      {{rasterComponent(constantMap(0.3f))}, 0.3f},
      {{rasterComponent(constantMap(0.3f)), rasterComponent(constantMap(0.6f))}, 0.6f},
      {{rasterComponent(constantMap(0.6f)), rasterComponent(constantMap(0.2f))}, 0.6f},
      {{rasterComponent(constantMap(0.6f)), rasterComponent(constantMap(0.5f), true)}, 0.3f},
      // Invert before the rule: an adding 0.9 becomes 0.1, a subtracting 0.75 cuts by 0.25.
      {{rasterComponent(constantMap(0.3f)), rasterComponent(constantMap(0.9f), false, true)}, 0.3f},
      {{rasterComponent(constantMap(0.4f)), rasterComponent(constantMap(0.75f), true, true)}, 0.3f},
      // A subtracting component first cuts nothing.
      {{rasterComponent(constantMap(0.5f), true), rasterComponent(constantMap(0.2f))}, 0.2f},
      // A raster without a map takes no part; alone it leaves zero coverage.
      {{rasterComponent(nullptr)}, 0.0f},
      {{rasterComponent(constantMap(0.4f)), rasterComponent(nullptr, true, true)}, 0.4f},
      {{rasterComponent(constantMap(0.4f)), rasterComponent(constantMap(0.4f, 0, 0), false, true)}, 0.4f},
  };
  // The maps are constant, so the raster's size does not affect the expected values.
  const JWMaskGeometry g = squareGeometry(5, 3);
  for (size_t k = 0; k < std::size(cases); ++k) {
    // The last two cases leave 0.4 because the component is skipped before its inversion. Treated
    // as zero coverage and inverted, the empty map would add 1 and raise the result to 1.
    const auto cov = layerCoverage(layerOf(cases[k].components), g);
    for (float v : cov) ASSERT_NEAR(v, cases[k].expected, 1e-6f) << "case " << k;
  }
}

TEST(MaskRasterSample, ExactAtTheCornersAndPixelCentres) {
  JWMaskRasterMap map;
  map.width = 3;
  map.height = 2;
  map.values = {1, 2, 3, 4, 5, 6};
  // The corners lie half a pixel outside the outermost centres; the sample there must be the
  // corner pixel's own value and not a blend or an extrapolation.
  EXPECT_EQ(JWMaskRasterSample(map, 0, 0), 1);
  EXPECT_EQ(JWMaskRasterSample(map, 1, 0), 3);
  EXPECT_EQ(JWMaskRasterSample(map, 0, 1), 4);
  EXPECT_EQ(JWMaskRasterSample(map, 1, 1), 6);
  // The second column's centre is at 1.5/3 and the first row's at 0.5/2 = 0.25, so this point
  // reads the value 2 unblended.
  EXPECT_FLOAT_EQ(JWMaskRasterSample(map, 1.5f / 3, 0.25f), 2);
  // Halfway down, the point lies on the second column, midway between 2 and 5, which gives 3.5.
  EXPECT_FLOAT_EQ(JWMaskRasterSample(map, 0.5f, 0.5f), 3.5f); // the middle of four
}

// A pixel source of n pixels in one row whose Oklab values lie at lightness distances from a colour.
JWMaskPixelSource sourceAround(const std::array<double, 3>& lab, const std::vector<float>& distances) {
  JWMaskPixelSource s;
  // One pixel per distance in a single row, so that evaluating at the same width reads them one to
  // one.
  s.width = int32_t(distances.size());
  s.height = 1;
  for (float e : distances) {
    // A pure lightness difference has e = 0.4 |dL|.
    s.lab.push_back(float(lab[0]) + e / 0.4f);
    s.lab.push_back(float(lab[1]));
    s.lab.push_back(float(lab[2]));
  }
  return s;
}

TEST(ColorRangeCoverage, RangeZeroSelectsWithinTheRadius) {
  const float sample[5] = {0.2f, 0.3f, 0.4f, 0.5f, 0.5f};
  const auto lab = pm::develop::JWOklabFromLinearSRGB(0.2, 0.3, 0.4);
  // At range 0 the radius is 0.015, and without feather the edge runs from 0.013875 to 0.016125,
  // by the formula also used in plainColour. The distances 0.0138 and 0.0163 lie just inside and
  // just outside it.
  const JWMaskPixelSource source = sourceAround(lab, {0.0f, 0.0138f, 0.0163f, 0.03f});
  std::vector<float> out(4, -1);
  ASSERT_TRUE(JWColorRangeCoverage(sample, 5, 0, 0, &source, 4, 1, 0, 1, out.data()));
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 0.0f);
  // With feather the edge softens: between inner and outer the weight lies strictly within 0..1.
  ASSERT_TRUE(JWColorRangeCoverage(sample, 5, 0, 100, &source, 4, 1, 0, 1, out.data()));
  EXPECT_GT(out[2], 0.0f);
  EXPECT_LT(out[2], 1.0f);
}

TEST(ColorRangeCoverage, SkippedWithoutSamplesOrPixelSource) {
  const float sample[5] = {0.2f, 0.3f, 0.4f, 0.5f, 0.5f};
  const JWMaskPixelSource source = sourceAround(pm::develop::JWOklabFromLinearSRGB(0.2, 0.3, 0.4), {0, 0});
  JWMaskPixelSource shortSource = source;
  // One float fewer than width · height · 3 makes the source too short for its stated size, and it
  // must be refused before it is read.
  shortSource.lab.pop_back();
  std::vector<float> out(2);
  // A sample takes five floats, so four do not make a sample.
  EXPECT_FALSE(JWColorRangeCoverage(sample, 4, 50, 50, &source, 2, 1, 0, 1, out.data()));
  EXPECT_FALSE(JWColorRangeCoverage(sample, 5, 50, 50, nullptr, 2, 1, 0, 1, out.data()));
  EXPECT_FALSE(JWColorRangeCoverage(sample, 5, 50, 50, &shortSource, 2, 1, 0, 1, out.data()));
  EXPECT_FALSE(JWColorRangeCoverage(sample, 5, 50, 50, &source, 0, 1, 0, 1, out.data()));

  // In a layer, a skipped inverted colour component leaves the coverage as it was (evaluated,
  // selecting nothing, its inversion would select everything).
  JWMaskComponent colour;
  colour.kind = kMaskColor;
  colour.invert = true;
  const JWMaskGeometry g = squareGeometry(2, 1);
  // The two passes reach the skip in different ways: first a pixel source but no samples, then
  // samples but no pixel source.
  for (const bool withSamples : {false, true}) {
    if (withSamples) colour.samples.assign(sample, sample + 5);
    const auto cov = layerCoverage(layerOf({rasterComponent(constantMap(0.4f)), colour}), g,
                                   withSamples ? nullptr : &source);
    for (float v : cov) EXPECT_NEAR(v, 0.4f, 1e-6f) << withSamples;
  }
}

TEST(MaskUnionRows, AmountClampedAndNonPositiveSkipped) {
  struct Case {
    // The amount is a percentage. In the union it is limited to 100, so 150 still gives 0.8, while
    // 50 gives 0.8 · 0.5 = 0.4.
    float amount;
    bool on;
    float expected;
  };
  const Case cases[] = {{100, true, 0.8f}, {150, true, 0.8f}, {50, true, 0.4f},
                        {0, true, 0.0f},   {-20, true, 0.0f}, {100, false, 0.0f}};
  const JWMaskGeometry g = squareGeometry(3, 2);
  for (const Case& c : cases) {
    JWMaskLayer layer = layerOf({rasterComponent(constantMap(0.8f))}, c.amount);
    layer.on = c.on;
    // The −1 fill shows that zeros are written even when the one layer is skipped.
    std::vector<float> out(6, -1);
    JWMaskUnionRows({layer}, g, 0, 2, out.data(), nullptr);
    for (float v : out) EXPECT_NEAR(v, c.expected, 1e-6f) << c.amount << " " << c.on;
  }
  // Layers with every slider at rest still count; the union is the largest.
  std::vector<float> out(6);
  // The amount is applied before the layers are compared: 0.3 · 1 against 0.9 · 0.5 gives 0.45,
  // although the second mask alone has the larger coverage.
  JWMaskUnionRows(
      {layerOf({rasterComponent(constantMap(0.3f))}, 100), layerOf({rasterComponent(constantMap(0.9f))}, 50)},
      g, 0, 2, out.data(), nullptr);
  for (float v : out) EXPECT_NEAR(v, 0.45f, 1e-6f);
}

TEST(LocalMapRows, AmountScalesSlidersAtRestAddNothingAndAlphaStays) {
  const JWMaskGeometry g = squareGeometry(2, 2);
  // Unlike the union, the maps do not limit the amount to 100: 200 doubles the push.
  JWMaskLayer full = layerOf({rasterComponent(constantMap(0.5f))}, 200, 1.0f);
  full.contrast = 40;
  full.shadows = -20;
  full.temperature = 10;
  full.tint = -5;
  full.hue = 30;
  full.saturation = -50;
  JWMaskLayer rest = layerOf({rasterComponent(constantMap(1.0f))}, 100);
  // Values this small count as a slider at rest. Added at full coverage, the exposure of 5e-5
  // would already be too much for the float comparison with 1 below.
  rest.exposure = 5e-5f;
  rest.saturation = -1e-4f;
  // The exposure is large but the amount is a thousandth of a percent. If the layer counted, it
  // would add 4 · 0.00001 = 4e-5 to the exposure.
  JWMaskLayer faint = layerOf({rasterComponent(constantMap(1.0f))}, 0.001f, 4.0f);
  std::vector<float> a(16, 0), b(16, 0), c(16, 0);
  // Each pixel has four floats and the evaluators own only the first three or fewer; the 7 in the
  // fourth must come through unchanged.
  for (size_t p = 3; p < 16; p += 4) a[p] = b[p] = c[p] = 7;
  JWLocalMapRows({full, rest, faint}, g, 0, 2, a.data(), b.data(), c.data(), nullptr);
  for (size_t p = 0; p < 4; ++p) {
    // Coverage 0.5 × amount 2 = a push of 1 × the slider.
    EXPECT_FLOAT_EQ(a[p * 4], 1.0f);
    // Contrast, shadows and saturation are stored divided by 100, so 40 becomes 0.4. Exposure,
    // temperature, tint and hue keep their slider units.
    EXPECT_FLOAT_EQ(a[p * 4 + 1], 0.4f);
    EXPECT_FLOAT_EQ(a[p * 4 + 2], -0.2f);
    EXPECT_FLOAT_EQ(b[p * 4], 10);
    EXPECT_FLOAT_EQ(b[p * 4 + 1], -5);
    EXPECT_FLOAT_EQ(b[p * 4 + 2], 30);
    EXPECT_FLOAT_EQ(c[p * 4], -0.5f);
    EXPECT_EQ(c[p * 4 + 1], 0.0f);
    EXPECT_EQ(a[p * 4 + 3], 7);
    EXPECT_EQ(b[p * 4 + 3], 7);
    EXPECT_EQ(c[p * 4 + 3], 7);
  }
}

TEST(MaskRows, BandOfZeroRowsWritesNothing) {
  const JWMaskGeometry g = squareGeometry(4, 4);
  const std::vector<JWMaskLayer> layers = {layerOf({radialComponent(0.5f, 0.5f, 0.3f, 0.3f, 50)}, 100, 1)};
  // The 9 marks floats that were not written; neither a coverage nor these layers' exposure of 1
  // could produce it.
  std::vector<float> out(16, 9), a(64, 9), b(64, 9), c(64, 9);
  JWMaskScratch scratch;
  JWMaskLayerCoverage(layers[0], g, 2, 2, out.data(), scratch, nullptr);
  // A band whose end lies before its start must count as empty too. Taken as a size, a negative
  // row count would turn into a huge one.
  JWMaskLayerCoverage(layers[0], g, 3, 1, out.data(), scratch, nullptr);
  JWMaskUnionRows(layers, g, 2, 2, out.data(), nullptr);
  // An empty band at the very end starts one row past the raster, so even its first row must not
  // be touched.
  JWLocalMapRows(layers, g, 4, 4, a.data(), b.data(), c.data(), nullptr);
  for (float v : out) EXPECT_EQ(v, 9);
  for (float v : a) EXPECT_EQ(v, 9);
}

TEST(MaskGeometry, FromValues) {
  struct Case {
    // The inputs are the crop's edges, the picture's aspect and the longer side asked for. The
    // expected size follows the crop's shape: 1024 / 1.5 = 682.67 gives a height of 683.
    float l, t, r, b, aspect;
    int32_t maxSide;
    int32_t w, h;
    float el, et, er, eb, easpect;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {0, 0, 1, 1, 1.5f, 1024, 1024, 683, 0, 0, 1, 1, 1.5f},
      {0, 0, 1, 1, 0.5f, 1024, 512, 1024, 0, 0, 1, 1, 0.5f},
      {0, 0, 1, 1, nan, 1024, 1024, 1024, 0, 0, 1, 1, 1},
      {0, 0, 1, 1, 100, 1024, 1024, 1024, 0, 0, 1, 1, 1},     // not strictly below 100
      {0, 0, 1, 1, 0.01f, 1024, 1024, 1024, 0, 0, 1, 1, 1},   // not strictly above 0.01
      {0, 0, 1, 1, 1, 3, 8, 8, 0, 0, 1, 1, 1},                // the longer side is at least 8
      {0, 0, 1, 0.5625f, 1, 8, 8, 5, 0, 0, 1, 0.5625f, 1},    // 4.5 rounds away from zero
      {0, 0, 1, 0.002f, 1, 8, 8, 1, 0, 0, 1, 0.002f, 1},      // no side below 1
      {0.5f, 0.5f, 0.5f, 0.9f, 1, 64, 64, 64, 0, 0, 1, 1, 1}, // degenerate: the whole picture
      {-0.5f, 0.25f, 1.5f, 0.75f, 2, 100, 100, 25, 0, 0.25f, 1, 0.75f, 2},
  };
  for (const Case& c : cases) {
    // In the last case the crop is first cut to the picture, 1 wide and 0.5 high. With a picture
    // aspect of 2 the raster's ratio is 2 · 1 / 0.5 = 4, hence 100 × 25.
    const JWMaskGeometry g = JWMaskGeometryFor(c.l, c.t, c.r, c.b, c.aspect, c.maxSide);
    EXPECT_EQ(g.width, c.w) << c.l << " " << c.b << " " << c.aspect;
    EXPECT_EQ(g.height, c.h) << c.l << " " << c.b << " " << c.aspect;
    EXPECT_EQ(g.left, c.el);
    EXPECT_EQ(g.top, c.et);
    EXPECT_EQ(g.right, c.er);
    EXPECT_EQ(g.bottom, c.eb);
    // The aspect kept in the geometry is the whole picture's and not the crop's; the shapes are
    // measured with it.
    EXPECT_EQ(g.aspect, c.easpect);
  }
}

TEST(MaskGeometry, FromTheDevelop) {
  struct Case {
    std::array<float, 4> frame;
    float aspect;
    // dw and dh are the size of the developed, already cropped image. Dividing them by the crop's
    // extent recovers the whole picture's proportions.
    int32_t dw, dh;
    int32_t w, h;
    float easpect;
  };
  const Case cases[] = {
      {{0, 0, 0.5f, 1}, 0, 600, 800, 768, 1024, 1.5f},  // (600 / 0.5) / (800 / 1)
      {{0, 0, 0.5f, 1}, 2, 600, 800, 1024, 1024, 2},    // the record's own aspect
      {{0, 0, 0.5f, 1}, 0, 0, 800, 512, 1024, 1},       // nothing to derive from: 1
      {{0.4f, 0, 0.4f, 1}, 0, 300, 300, 1024, 1024, 1}, // degenerate crop: whole picture
  };
  for (const Case& c : cases) {
    JWAdjustValues adjust;
    adjust.maskFrame = c.frame;
    adjust.maskFrameAspect = c.aspect;
    // For the first case 1200 by 800 gives an aspect of 1.5, and the half-wide crop then has the
    // ratio 0.75: 768 × 1024.
    const JWMaskGeometry g = JWMaskGeometryFor(adjust, c.dw, c.dh, 1024);
    EXPECT_EQ(g.width, c.w) << c.aspect << " " << c.dw;
    EXPECT_EQ(g.height, c.h) << c.aspect << " " << c.dw;
    EXPECT_FLOAT_EQ(g.aspect, c.easpect);
  }
}

TEST(MaskGeometry, NormalizeCrop) {
  struct Case {
    // One bad axis resets the whole crop: a width of 0.0005 is too thin even though the height is
    // usable, and one NaN edge discards the other three as well.
    std::array<float, 4> in, out;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {{-0.5f, 0.2f, 1.5f, 0.8f}, {0, 0.2f, 1, 0.8f}},
      {{0.3f, 0.3f, 0.3005f, 0.9f}, {0, 0, 1, 1}},
      {{0.9f, 0.1f, 0.2f, 0.8f}, {0, 0, 1, 1}},
      {{nan, 0, 1, 1}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    // JWNormalizeCrop changes its arguments in place, so it works on a copy and the table stays as
    // written.
    auto v = c.in;
    JWNormalizeCrop(v[0], v[1], v[2], v[3]);
    // A NaN left in the result would fail this comparison, since NaN equals nothing.
    EXPECT_EQ(v, c.out);
  }
}

} // namespace
