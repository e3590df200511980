// SPDX-License-Identifier: GPL-3.0-or-later
// The brush, lightness-range and polygon evaluators: round dots on wide pictures, flow build-up
// and erasing, the soft and hard ends of a lightness range, the polygon's feather and offset
// against a double-precision reference, and the same coverage however the rows are banded.
#include "develop/mask_evaluation.h"
#include "tests/develop/mask_test_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace mask_test_records;

JWMaskComponent brushOf(std::vector<JWMaskStroke> strokes) {
  JWMaskComponent c;
  c.kind = kMaskBrush;
  c.strokes = std::move(strokes);
  return c;
}

std::vector<float> brushCoverage(const JWMaskComponent& c, const JWMaskGeometry& g) {
  std::vector<float> out(size_t(g.width) * g.height, -1.0f), scratch;
  JWMaskBrushRows(c, g, 0, g.height, out.data(), scratch);
  return out;
}

TEST(BrushStrokes, OnePointDotIsRoundOnAWidePicture) {
  const JWMaskGeometry g = JWMaskGeometryFor(0, 0, 1, 1, 1.5f, 300);
  ASSERT_EQ(g.width, 300);
  ASSERT_EQ(g.height, 200);
  const auto cov = brushCoverage(brushOf({stroke({0.5f, 0.5f}, 0.05f, 0, 100)}), g);
  int across = 0, down = 0, total = 0;
  for (int32_t c = 0; c < g.width; ++c) across += cov[size_t(100) * g.width + c] > 0.5f;
  for (int32_t r = 0; r < g.height; ++r) down += cov[size_t(r) * g.width + 150] > 0.5f;
  for (float v : cov) {
    total += v > 0.5f;
    EXPECT_TRUE(v == 0.0f || v == 1.0f) << v; // feather 0: a hard dot
  }
  // Radius 0.05 of the long side is 15 pixels either way on this raster.
  EXPECT_NEAR(across, 30, 1);
  EXPECT_NEAR(down, 30, 1);
  EXPECT_LE(std::abs(across - down), 1);
  EXPECT_NEAR(total, 3.14159 * 15 * 15, 40);
}

TEST(BrushStrokes, FlowBuildsUpAndErasingRemoves) {
  const JWMaskGeometry g = squareGeometry(40, 40);
  const JWMaskStroke add = stroke({0.2f, 0.5f, 0.8f, 0.5f}, 0.2f, 0, 50);
  struct Case {
    std::vector<JWMaskStroke> strokes;
    float centre;
  } cases[] = {
      {{add}, 0.5f},
      {{add, add}, 0.75f},
      {{add, add, stroke({0.5f, 0.5f}, 0.3f, 0, 100, true)}, 0.0f},
      {{add, add, stroke({0.5f, 0.5f}, 0.3f, 0, 50, true)}, 0.375f},
      {{stroke({0.5f, 0.5f}, 0.2f, 0, 0)}, 0.01f}, // flow has a floor of 1 %
      {{stroke({}, 0.2f, 0, 100)}, 0.0f},          // a stroke without points adds nothing
  };
  for (const Case& k : cases) {
    const auto cov = brushCoverage(brushOf(k.strokes), g);
    EXPECT_NEAR(cov[size_t(20) * 40 + 20], k.centre, 1e-5f) << k.strokes.size();
    EXPECT_EQ(cov[0], 0.0f); // the corner lies beyond every stroke
  }
}

TEST(BrushStrokes, SoftEdgeFollowsTheSmoothstepAlongASegment) {
  const JWMaskGeometry g = squareGeometry(100, 100);
  // A horizontal segment: the distance of a pixel is its vertical offset.
  const auto cov = brushCoverage(brushOf({stroke({0.1f, 0.5f, 0.9f, 0.5f}, 0.2f, 50, 100)}), g);
  for (int32_t r = 0; r < 100; ++r) {
    const float d = std::fabs((r + 0.5f) / 100 - 0.5f);
    float expect = d >= 0.2f ? 0 : d <= 0.1f ? 1 : 0;
    if (d > 0.1f && d < 0.2f) {
      const float s = (d - 0.1f) / 0.1f;
      expect = 1 - s * s * (3 - 2 * s);
    }
    EXPECT_NEAR(cov[size_t(r) * 100 + 50], expect, 1e-4f) << r;
  }
}

JWMaskPixelSource lightnessColumns(const std::vector<float>& ys) {
  JWMaskPixelSource s;
  s.width = int32_t(ys.size());
  s.height = 1;
  for (float y : ys) s.lab.insert(s.lab.end(), {y / 100.0f, 0, 0});
  return s;
}

TEST(LuminanceRange, SoftAboveAndBelowOnlyInsideTheScale) {
  const std::vector<float> ys = {0, 5, 7.5f, 20, 59.9f, 60, 60.25f, 60.5f, 61, 100};
  const JWMaskPixelSource source = lightnessColumns(ys);
  struct Case {
    float lo, hi, feather;
    std::vector<float> expect;
  } cases[] = {
      // Reaching 0: no soft edge below; a 0.5-wide one above 60 even at feather 0.
      {0, 60, 0, {1, 1, 1, 1, 1, 1, 0.5f, 0, 0, 0}},
      {60, 0, 0, {1, 1, 1, 1, 1, 1, 0.5f, 0, 0, 0}}, // the ends are ordered
      // Feather 100: 25 wide; 12.5 below 20 is half way (smoothstep 0.5); reaching 100 is hard.
      {20, 100, 100, {0.104f, 0.352f, 0.5f, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& k : cases) {
    std::vector<float> out(ys.size(), -1);
    ASSERT_TRUE(JWMaskLuminanceRows(k.lo, k.hi, k.feather, &source, int32_t(ys.size()), 1, 0, 1, out.data()));
    for (size_t i = 0; i < ys.size(); ++i) EXPECT_NEAR(out[i], k.expect[i], 2e-3f) << k.lo << " " << ys[i];
  }
  std::vector<float> out(4, 7);
  JWMaskPixelSource empty;
  EXPECT_FALSE(JWMaskLuminanceRows(0, 60, 0, nullptr, 4, 1, 0, 1, out.data()));
  EXPECT_FALSE(JWMaskLuminanceRows(0, 60, 0, &empty, 4, 1, 0, 1, out.data()));
  EXPECT_FALSE(JWMaskLuminanceRows(0, 60, 0, &source, 0, 1, 0, 1, out.data()));
  EXPECT_EQ(out, std::vector<float>(4, 7)); // nothing written when it cannot evaluate
}

TEST(LuminanceRange, SkippedInALayerWithoutAPixelSource) {
  const JWMaskGeometry g = squareGeometry(4, 3);
  JWMaskComponent lum;
  lum.kind = kMaskLuminance;
  lum.invert = true; // were it evaluated as nothing it would select everything
  std::vector<float> out(12, 5);
  JWMaskScratch scratch;
  JWMaskLayerCoverage(layerOf({rasterComponent(constantMap(0.25f)), lum}), g, 0, 3, out.data(), scratch,
                      nullptr);
  for (float v : out) EXPECT_FLOAT_EQ(v, 0.25f);
}

// The polygon's value at a point in double precision, straight from the rules.
double polygonReference(const std::vector<float>& pts, double feather, double offset, double ax, double ay,
                        double u, double v) {
  const size_t n = pts.size() / 2;
  if (n < 3) return 0;
  const double B = std::clamp(feather / 100, 0.0, 1.0) * 0.1, O = std::clamp(offset / 100, -1.0, 1.0) * 0.1;
  bool inside = false;
  double best = 1e300;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = pts[2 * i], yi = pts[2 * i + 1], xj = pts[2 * j], yj = pts[2 * j + 1];
    if ((yi > v) != (yj > v) && u < (xj - xi) * (v - yi) / (yj - yi) + xi) inside = !inside;
    const double px = u * ax, py = v * ay, x0 = xi * ax, y0 = yi * ay, dx = (xj - xi) * ax,
                 dy = (yj - yi) * ay;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 1e-12 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(px - (x0 + t * dx), py - (y0 + t * dy)));
  }
  auto S = [](double s) {
    s = std::clamp(s, 0.0, 1.0);
    return s * s * (3 - 2 * s);
  };
  if (O != 0) {
    const double E = inside ? best + O : -best + O;
    return E <= 0 ? 0 : B <= 0 ? 1 : S(std::min(E / B, 1.0));
  }
  if (!inside) return 0;
  return B <= 0 ? 1 : S(std::min(best / B, 1.0));
}

TEST(Polygon, FeatherAndOffsetMatchTheReference) {
  // A concave arrow on a 3:2 window of the picture (so the long-side scales differ).
  const std::vector<float> pts = {0.21f, 0.23f, 0.83f, 0.31f, 0.52f, 0.47f, 0.79f, 0.77f, 0.27f, 0.69f};
  const JWMaskGeometry g = JWMaskGeometryFor(0.1f, 0.05f, 0.95f, 0.9f, 1.5f, 90);
  const float ax = 1.0f, ay = 1 / 1.5f;
  struct Case {
    float feather, offset;
  } cases[] = {{0, 0}, {60, 0}, {0, 40}, {30, 40}, {50, -35}, {100, 150}};
  for (const Case& k : cases) {
    std::vector<float> out(size_t(g.width) * g.height, -1);
    JWMaskPolygonRows(pts, k.feather, k.offset, g.left, g.top, g.right, g.bottom, ax, ay, g.width, g.height,
                      0, g.height, out.data());
    int mismatches = 0;
    double inside = 0;
    for (int32_t r = 0; r < g.height; ++r)
      for (int32_t c = 0; c < g.width; ++c) {
        const double u = (c + 0.5) / g.width * (double(g.right) - g.left) + g.left;
        const double v = (r + 0.5) / g.height * (double(g.bottom) - g.top) + g.top;
        const double want = polygonReference(pts, k.feather, k.offset, ax, ay, u, v);
        inside += want;
        mismatches += std::fabs(out[size_t(r) * g.width + c] - want) > 1e-3;
      }
    EXPECT_EQ(mismatches, 0) << k.feather << " " << k.offset;
    EXPECT_GT(inside, 10) << k.feather << " " << k.offset; // the case selects something
  }
}

// A sidecar written elsewhere can hold any number: points that are not numbers or are infinite
// stay within the raster and give values in 0..1 (a stroke or outline through them adds nothing).
TEST(MaskShapes, PointsThatAreNotNumbersOrInfiniteStayInTheRaster) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const JWMaskGeometry g = squareGeometry(24, 16);
  const std::vector<std::vector<float>> pointSets = {{nan, nan},
                                                     {nan, 0.5f, 0.5f, 0.5f},
                                                     {0.5f, 0.5f, nan, nan},
                                                     {inf, 0.5f, -inf, 0.5f},
                                                     {nan, nan, 0.2f, 0.2f, 0.8f, 0.8f},
                                                     {0.2f, 0.2f, inf, inf, 0.8f, 0.1f}};
  for (const std::vector<float>& pts : pointSets) {
    for (float v : brushCoverage(brushOf({stroke(pts, 0.2f, 50, 100)}), g))
      EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    if (pts.size() < 6) continue;
    std::vector<float> out(size_t(g.width) * g.height, -1);
    JWMaskPolygonRows(pts, 20, 10, g.left, g.top, g.right, g.bottom, 1, 1, g.width, g.height, 0, g.height,
                      out.data());
    for (float v : out) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
  }
}

TEST(Polygon, FewerThanThreePointsIsNothingAndInvertedEverything) {
  const JWMaskGeometry g = squareGeometry(8, 6);
  JWMaskComponent two;
  two.kind = kMaskPolygon;
  two.points = {0.1f, 0.1f, 0.9f, 0.9f};
  JWMaskComponent inverted = two;
  inverted.invert = true;
  std::vector<float> out(48, 5);
  JWMaskScratch scratch;
  JWMaskLayerCoverage(layerOf({two}), g, 0, 6, out.data(), scratch, nullptr);
  EXPECT_EQ(out, std::vector<float>(48, 0.0f));
  JWMaskLayerCoverage(layerOf({inverted}), g, 0, 6, out.data(), scratch, nullptr);
  EXPECT_EQ(out, std::vector<float>(48, 1.0f));
}

// Layers of the three shapes, evaluated in the develop's 64-row bands and in eight bands of the
// picture, give the same raster.
TEST(MaskShapes, SameCoverageInAnyBands) {
  const JWMaskGeometry g = JWMaskGeometryFor(0, 0, 1, 1, 0.8f, 300);
  ASSERT_EQ(g.height, 300);
  JWMaskPixelSource source;
  source.width = 30;
  source.height = 37;
  for (int32_t p = 0; p < 30 * 37; ++p) source.lab.insert(source.lab.end(), {float(p % 37) / 37, 0.01f, 0});
  JWMaskComponent brush = brushOf({stroke({0.2f, 0.1f, 0.7f, 0.5f, 0.3f, 0.9f}, 0.08f, 70, 60),
                                   stroke({0.6f, 0.2f}, 0.1f, 30, 100, true)});
  JWMaskComponent lum;
  lum.kind = kMaskLuminance;
  lum.lo = 30;
  lum.hi = 70;
  lum.feather = 40;
  JWMaskComponent poly;
  poly.kind = kMaskPolygon;
  poly.points = {0.1f, 0.6f, 0.9f, 0.55f, 0.5f, 0.98f};
  poly.feather = 40;
  poly.offset = 20;
  poly.subtract = true;
  const std::vector<JWMaskLayer> layers = {layerOf({brush, poly}), layerOf({lum}, 60)};
  const size_t rowFloats = size_t(g.width);
  std::vector<float> whole(rowFloats * g.height), develop(whole.size()), eighths(whole.size());
  JWMaskUnionRows(layers, g, 0, g.height, whole.data(), &source);
  for (int32_t r = 0; r < g.height; r += 64)
    JWMaskUnionRows(layers, g, r, std::min(r + 64, g.height), develop.data() + r * rowFloats, &source);
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t r0 = i * g.height / 8, r1 = (i + 1) * g.height / 8;
    JWMaskUnionRows(layers, g, r0, r1, eighths.data() + r0 * rowFloats, &source);
  }
  EXPECT_EQ(whole, develop);
  EXPECT_EQ(whole, eighths);
  const float top = *std::max_element(whole.begin(), whole.end());
  EXPECT_GT(top, 0.5f);
}

} // namespace
