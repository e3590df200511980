// SPDX-License-Identifier: GPL-3.0-or-later
// The mask evaluators' fast forms (per-row bounds, nearest distances in vector loops, scanline
// polygons, colour weights a row at a time) against their plain per-pixel forms on a table of
// shapes, on every compiled vector target: the same values, over whole rasters and over bands
// that start mid-picture; and the row kernels against their scalar forms on extreme values.
#include "develop/colour_math.h"
#include "develop/mask_evaluation.h"
#include "develop/mask_rows.h"
#include "tests/develop/develop_simd_targets.h"
#include "tests/develop/mask_test_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace mask_test_records;

// ---- The plain forms: every pixel against every segment, edge and sample. ----

float clampf(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}
// Smoothstep with its argument limited to 0 … 1. It starts and ends with zero slope; 0.25 gives
// 0.0625 · 2.5 = 0.15625.
float smooth(float s) {
  s = clampf(s, 0.0f, 1.0f);
  return s * s * (3.0f - 2.0f * s);
}
// Together with vScale this turns picture fractions into lengths in units of the picture's longer
// side, so that distances are equal in both directions. An aspect of 1.5 gives 1 and 0.667, an
// aspect of 0.7 gives 0.7 and 1.
float hScale(float aspect) {
  return std::min(aspect, 1.0f);
}
float vScale(float aspect) {
  return aspect >= 1.0f ? 1.0f / aspect : 1.0f;
}
// Squared distance from p to the segment ab: p is projected on the line and the position limited
// to the ends. For a = (0, 0), b = (1, 0) and p = (2, 1), t is cut from 2 to 1 and the result is
// 2.
float segmentDistance2(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float len2 = dx * dx + dy * dy;
  float t = 0;
  // A segment this short counts as the point a: t stays 0 and the division by almost nothing is
  // avoided.
  if (len2 > 1e-12f) t = clampf(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f);
  const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return ex * ex + ey * ey;
}

// Coverage is built stroke by stroke. Within a stroke a pixel takes the largest value of the
// segments, so overlapping segments do not add up; the strokes are then painted or erased in list
// order, and that order matters.
std::vector<float> plainBrush(const JWMaskComponent& component, const JWMaskGeometry& g, int32_t row0,
                              int32_t row1) {
  const int32_t W = g.width, H = g.height;
  std::vector<float> band(size_t(row1 - row0) * W, 0.0f), cover(band.size());
  const float ax = hScale(g.aspect), ay = vScale(g.aspect);
  for (const JWMaskStroke& stroke : component.strokes) {
    const size_t n = stroke.points.size() / 2;
    if (n == 0) continue;
    // The lower limit keeps a stroke of zero or negative radius from having an empty or inverted
    // feather zone.
    const float radius = std::max(stroke.radius, 0.00001f);
    // The fully covered core: the whole radius at feather 0, nothing but the centre line at
    // feather 100.
    const float inner = (1.0f - clampf(stroke.feather / 100.0f, 0.0f, 1.0f)) * radius;
    const float flow = clampf(stroke.flow / 100.0f, 0.01f, 1.0f);
    std::fill(cover.begin(), cover.end(), 0.0f);
    for (int32_t r = row0; r < row1; ++r)
      for (int32_t c = 0; c < W; ++c) {
        // The pixel's centre is mapped through the crop window into coordinates of the whole
        // picture, in which the strokes are stored. The row is counted from the top of the raster,
        // not of the band, so bands agree with a full call.
        const float u = (float(c) + 0.5f) / float(W) * (g.right - g.left) + g.left;
        const float v = (float(r) + 0.5f) / float(H) * (g.bottom - g.top) + g.top;
        float& best = cover[size_t(r - row0) * W + c];
        // A stroke of one point is treated as one segment from the point to itself, which draws a
        // dot.
        const size_t segments = n == 1 ? 1 : n - 1;
        for (size_t k = 0; k < segments; ++k) {
          const size_t k1 = n == 1 ? k : k + 1;
          const float d2 =
              segmentDistance2(u * ax, v * ay, stroke.points[2 * k] * ax, stroke.points[2 * k + 1] * ay,
                               stroke.points[2 * k1] * ax, stroke.points[2 * k1 + 1] * ay);
          // This also protects the division below: at feather 0 inner equals radius, so whatever
          // passes this test is within inner and takes the value 1 directly.
          if (d2 >= radius * radius) continue;
          const float value =
              d2 <= inner * inner ? 1.0f : 1.0f - smooth((std::sqrt(d2) - inner) / (radius - inner));
          best = std::max(best, value);
        }
      }
    for (size_t p = 0; p < band.size(); ++p) {
      const float N = flow * cover[p];
      if (!(N > 0.0f)) continue;
      // Painting covers a share of what is still open and erasing removes a share of what is
      // there. Two strokes of 0.5 give 0.5, then 0.75; erasing with 0.5 leaves 0.375.
      band[p] = stroke.erase ? (1.0f - N) * band[p] : band[p] + (1.0f - band[p]) * N;
    }
  }
  return band;
}

// Tests the pixel centres against the polygon's edges by an even-odd crossing count and the
// nearest distance. A positive offset grows the shape, a negative one shrinks it, and the feather
// softens inwards from the moved edge.
std::vector<float> plainPolygon(const std::vector<float>& pts, float feather, float offset,
                                const JWMaskGeometry& g, int32_t row0, int32_t row1) {
  const int32_t W = g.width, H = g.height;
  std::vector<float> band(size_t(row1 - row0) * W, 0.0f);
  const size_t n = pts.size() / 2;
  // Fewer than three points enclose no area, and an empty list must not reach the bounds below,
  // which read the first point.
  if (n < 3) return band;
  const float ax = hScale(g.aspect), ay = vScale(g.aspect);
  // Both sliders reach at most 0.1 of the picture's longer side: a feather of 60 gives 0.06 and an
  // offset of −35 gives −0.035.
  const float B = clampf(feather / 100.0f, 0.0f, 1.0f) * 0.1f,
              O = clampf(offset / 100.0f, -1.0f, 1.0f) * 0.1f;
  float minX = pts[0], maxX = pts[0], minY = pts[1], maxY = pts[1];
  for (size_t k = 1; k < n; ++k) {
    minX = std::min(minX, pts[2 * k]);
    maxX = std::max(maxX, pts[2 * k]);
    minY = std::min(minY, pts[2 * k + 1]);
    maxY = std::max(maxY, pts[2 * k + 1]);
  }
  // Growing moves the edge past the points' bounds, so the bounds grow too. The points are
  // unscaled picture fractions, so the offset is divided by the axis scale. Shrinking needs no
  // change.
  if (O > 0) {
    minX -= O / ax;
    maxX += O / ax;
    minY -= O / ay;
    maxY += O / ay;
  }
  for (int32_t r = row0; r < row1; ++r)
    for (int32_t c = 0; c < W; ++c) {
      const float u = (float(c) + 0.5f) / float(W) * (g.right - g.left) + g.left;
      const float v = (float(r) + 0.5f) / float(H) * (g.bottom - g.top) + g.top;
      if (u < minX || u > maxX || v < minY || v > maxY) continue;
      bool inside = false;
      float d2 = 3.4e38f;
      // j trails i by one and starts at the last point, so the closing edge from last to first is
      // included.
      for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = pts[2 * i], yi = pts[2 * i + 1], xj = pts[2 * j], yj = pts[2 * j + 1];
        // Comparing both ends with the same strict test counts a vertex lying on the row once for
        // the edges that share it. It also means yi and yj differ whenever the division is
        // reached.
        if ((yi > v) != (yj > v) && u < (xj - xi) * (v - yi) / (yj - yi) + xi) inside = !inside;
        d2 = std::min(d2, segmentDistance2(u * ax, v * ay, xi * ax, yi * ay, xj * ax, yj * ay));
      }
      float value;
      if (O != 0) {
        const float D = std::sqrt(d2);
        // E is the depth inside the moved edge. With an offset of 0.04, a pixel 0.02 outside the
        // polygon has E = 0.02 and is covered, while one 0.05 outside has −0.01 and gets 0.
        const float E = inside ? D + O : -D + O;
        value = E <= 0 ? 0.0f : B <= 0 ? 1.0f : smooth(std::min(E / B, 1.0f));
      } else if (!inside) {
        value = 0.0f;
      } else {
        // Without an offset the coverage rises from 0 on the edge to 1 at depth B; without a
        // feather the inside is simply 1.
        value = B <= 0 ? 1.0f : smooth(std::min(std::sqrt(d2) / B, 1.0f));
      }
      band[size_t(r - row0) * W + c] = value;
    }
  return band;
}

// Compares the nearest source pixel of each raster pixel with up to five picked colours in Oklab
// and keeps the best weight.
std::vector<float> plainColour(const std::vector<float>& samples, float range, float feather,
                               const JWMaskPixelSource& source, int32_t width, int32_t height, int32_t row0,
                               int32_t row1) {
  std::vector<float> band(size_t(row1 - row0) * width, 0.0f);
  // A sample spans five floats, of which the first three are the linear colour. Integer division
  // drops an incomplete last sample, and samples past the fifth are ignored.
  const size_t k = std::min<size_t>(samples.size() / 5, 5);
  struct Sample {
    float l, a, b, chroma;
  };
  std::vector<Sample> picked;
  for (size_t s = 0; s < k; ++s) {
    const auto lab = JWOklabFromLinearSRGB(samples[s * 5], samples[s * 5 + 1], samples[s * 5 + 2]);
    picked.push_back({float(lab[0]), float(lab[1]), float(lab[2]), float(std::hypot(lab[1], lab[2]))});
  }
  const float m = clampf(range / 100.0f, 0.0f, 1.0f);
  // The radius grows from 0.015 at range 0 to 0.215 at range 100. The exponent makes the low end
  // finer: range 50 gives about 0.086 and not the middle of the two.
  const float t = 0.2f * std::pow(m, 1.5f) + 0.015f;
  const float s = clampf(feather / 100.0f, 0.0f, 1.0f);
  // Half the width of the soft edge, from 0.075 t at feather 0 to 0.75 t at feather 100. It stays
  // above zero, so outer exceeds inner and the division below is defined.
  const float half = (1.35f * s + 0.15f) * t * 0.5f;
  const float inner = std::max(t - half, 0.0f), outer = t + half;
  for (int32_t r = row0; r < row1; ++r)
    for (int32_t i = 0; i < width; ++i) {
      // Rows multiply before dividing, while columns divide first. The order matters because the
      // results are compared exactly: another rounding could choose the neighbouring source pixel.
      // The clamp keeps a rounded-up position inside the source.
      const int32_t sr =
          std::clamp(int32_t(float(source.height) * (float(r) + 0.5f) / float(height)), 0, source.height - 1);
      const int32_t sc =
          std::clamp(int32_t((float(i) + 0.5f) / float(width) * float(source.width)), 0, source.width - 1);
      const float* lab = source.lab.data() + (size_t(sr) * source.width + sc) * 3;
      const float C = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
      float best = 0.0f;
      for (const Sample& p : picked) {
        const float dc2 = (C - p.chroma) * (C - p.chroma);
        // The squared hue difference is what remains of the squared distance in the a, b plane
        // after the chroma part is taken away. Rounding can make it slightly negative, hence the
        // limit at 0 before the square root.
        const float dh2 =
            std::max((lab[1] - p.a) * (lab[1] - p.a) + (lab[2] - p.b) * (lab[2] - p.b) - dc2, 0.0f);
        const float dl = lab[0] - p.l;
        // The weights are 1.5 for hue, 1 for chroma and 0.4 for lightness, here squared, so a
        // shift in hue leaves the range sooner than an equal shift in lightness.
        const float e = std::sqrt(2.25f * dh2 + 0.16f * dl * dl + dc2);
        const float weight = e <= inner   ? 1.0f
                             : e >= outer ? 0.0f
                                          : 1.0f - smooth((e - inner) / (outer - inner));
        best = std::max(best, weight);
      }
      band[size_t(r - row0) * width + i] = best;
    }
  return band;
}

// Turns the pixel's offset from the centre into the ellipse's own axes and divides by the radii,
// so that d = 1 is the edge whatever the angle.
std::vector<float> plainRadial(const JWMaskComponent& c, const JWMaskGeometry& g, int32_t row0,
                               int32_t row1) {
  std::vector<float> band(size_t(row1 - row0) * g.width);
  const float h = hScale(g.aspect), vs = vScale(g.aspect);
  const float theta = c.angle * 3.1415927f / 180.0f;
  const float cs = std::cos(theta), sn = std::sin(theta);
  // A radius of zero is replaced by a tiny one: the division stays defined, and pixels off that
  // axis get a huge d and no coverage.
  const float du = std::max(1e-6f, vs * c.ry), dw = std::max(1e-6f, h * c.rx);
  const float f = clampf(c.feather / 100.0f, 0.0f, 1.0f), inner = 1.0f - f;
  for (int32_t r = row0; r < row1; ++r)
    for (int32_t i = 0; i < g.width; ++i) {
      const float dy = ((float(r) + 0.5f) / float(g.height) * (g.bottom - g.top) + g.top - c.cy) * vs;
      const float dx = ((float(i) + 0.5f) / float(g.width) * (g.right - g.left) + g.left - c.cx) * h;
      const float u = (dy * cs - dx * sn) / du, w = (dy * sn + dx * cs) / dw;
      const float d = std::sqrt(u * u + w * w);
      // Below half a percent of feather the edge is hard. This also keeps the other branch from
      // dividing by 1 − inner when that is 0.
      band[size_t(r - row0) * g.width + i] =
          f < 0.005f ? (d <= 1.0f ? 1.0f : 0.0f)
                     : 1.0f - smooth(clampf((d - inner) / (1.0f - inner), 0.0f, 1.0f));
    }
  return band;
}

// ---- Shapes and windows ----

struct Window {
  // The edges are fractions of the whole picture, aspect is the whole picture's, and longSide is
  // the longer raster side in pixels.
  float left, top, right, bottom, aspect;
  int32_t longSide;
};
// A wide whole picture, a tall crop, and a crop whose window leaves shapes half outside.
const Window kWindows[] = {
    {0, 0, 1, 1, 1.5f, 150}, {0.1f, 0.05f, 0.8f, 0.95f, 0.7f, 120}, {0.3f, 0.2f, 0.9f, 0.6f, 1.2f, 110}};

// The rows evaluated: the whole raster and a band that starts and ends mid-picture.
std::vector<std::pair<int32_t, int32_t>> rowRanges(const JWMaskGeometry& g) {
  // For the first window, 100 rows high, the band is rows 33 to 49. A raster needs at least 25
  // rows for the band to fit, which matters when a window is added.
  return {{0, g.height}, {g.height / 3, g.height / 3 + 17}};
}

// Points along a smooth curve kept within 0.1 … 0.9 of the picture. Stroke s goes on where stroke
// s − 1 stopped, so a series winds over the picture without random numbers.
std::vector<float> wiggle(int s, int count) {
  std::vector<float> pts;
  for (int i = 0; i < count; ++i) {
    const double t = double(s * count + i) * 0.01;
    pts.push_back(float(0.5 + 0.4 * std::sin(t * 1.7)));
    pts.push_back(float(0.5 + 0.4 * std::cos(t * 1.1)));
  }
  return pts;
}

TEST(MaskFastForms, BrushEqualsThePerPixelForm) {
  std::vector<std::vector<JWMaskStroke>> cases = {
      {stroke({0.4f, 0.5f}, 0.1f, 50, 100)},                          // a dot
      {stroke({0.05f, 0.1f, 0.95f, 0.85f}, 0.05f, 0, 100)},           // a hard diagonal line
      {stroke({0.2f, 0.3f, 0.2f, 0.3f, 0.7f, 0.4f}, 0.08f, 100, 70)}, // a repeated point, full feather
      {stroke({-0.2f, 0.5f, 1.3f, 0.45f}, 0.12f, 30, 100),            // beyond both sides
       stroke({0.5f, -0.1f, 0.55f, 1.2f}, 0.04f, 60, 80, true)},      // erased across it
      {stroke({0.5f, 0.5f, 0.5f, 0.5f + 1e-7f}, 0.05f, 40, 100)},     // a point-like segment
  };
  std::vector<JWMaskStroke> many;
  // The radii run through 0.02 … 0.032, and strokes 4 and 9 erase, so they act on paint that
  // earlier strokes have laid down.
  for (int s = 0; s < 12; ++s)
    many.push_back(stroke(wiggle(s, 25), 0.02f + 0.004f * (s % 4), 50, 60, s % 5 == 4));
  cases.push_back(many);
  // The callback runs once per vector target, and the returned count is checked at the end so that
  // the test cannot pass without comparing more than one.
  const int targets = develop_simd::forEachTarget([&](int64_t target) {
    for (const Window& w : kWindows) {
      const JWMaskGeometry g = JWMaskGeometryFor(w.left, w.top, w.right, w.bottom, w.aspect, w.longSide);
      for (size_t k = 0; k < cases.size(); ++k) {
        JWMaskComponent brush;
        brush.kind = kMaskBrush;
        brush.strokes = cases[k];
        for (const auto& [r0, r1] : rowRanges(g)) {
          const std::vector<float> want = plainBrush(brush, g, r0, r1);
          // The −1 fill exposes pixels that the fast form leaves unwritten where the shape does
          // not reach.
          std::vector<float> got(want.size(), -1.0f), scratch;
          JWMaskBrushRows(brush, g, r0, r1, got.data(), scratch);
          float worst = 0;
          for (size_t p = 0; p < want.size(); ++p) worst = std::max(worst, std::fabs(got[p] - want[p]));
          // The nearest segment's value, taken once, against the largest of the segments' values.
          EXPECT_LE(worst, 1e-6f) << hwy::TargetName(target) << " case " << k << " window " << w.aspect
                                  << " rows " << r0;
          // A shape may miss the middle band altogether, so this guard against an empty comparison
          // applies to the whole raster alone.
          if (r0 == 0) {
            EXPECT_GT(*std::max_element(want.begin(), want.end()), 0.0f) << "case " << k;
          }
        }
      }
    }
  });
  EXPECT_GE(targets, 2);
}

TEST(MaskFastForms, PolygonEqualsThePerPixelForm) {
  std::vector<float> star;
  for (int k = 0; k < 12; ++k) {
    // Twelve vertices alternate between the radii 0.32 and 0.18, which makes a star of six points
    // with concave corners between them.
    const double a = k * 2 * 3.14159265 / 12, r = k % 2 ? 0.18 : 0.32;
    star.push_back(float(0.55 + r * std::cos(a)));
    star.push_back(float(0.5 + r * std::sin(a)));
  }
  const std::vector<std::vector<float>> shapes = {
      star,
      {0.2f, 0.2f, 0.8f, 0.8f, 0.8f, 0.2f, 0.2f, 0.8f},             // a bow-tie that crosses itself
      {0.1f, 0.1f, 0.9f, 0.3f, 0.5f, 0.5f, 0.9f, 0.7f, 0.1f, 0.9f}, // concave, a vertex on a row
      {-0.2f, 0.3f, 1.2f, 0.35f, 0.6f, 1.3f},                       // reaching past the window
  };
  struct Edge {
    // The pairs cover both signs of the offset with and without feather. The 150 lies beyond the
    // slider's range and must act like 100.
    float feather, offset;
  } edges[] = {{0, 0}, {60, 0}, {0, 40}, {30, -35}, {0, -20}, {100, 150}};
  develop_simd::forEachTarget([&](int64_t target) {
    for (const Window& w : kWindows) {
      const JWMaskGeometry g = JWMaskGeometryFor(w.left, w.top, w.right, w.bottom, w.aspect, w.longSide);
      for (size_t s = 0; s < shapes.size(); ++s)
        for (const Edge& e : edges)
          for (const auto& [r0, r1] : rowRanges(g)) {
            const std::vector<float> want = plainPolygon(shapes[s], e.feather, e.offset, g, r0, r1);
            std::vector<float> got(want.size(), -1.0f);
            JWMaskPolygonRows(shapes[s], e.feather, e.offset, g.left, g.top, g.right, g.bottom,
                              hScale(g.aspect), vScale(g.aspect), g.width, g.height, r0, r1, got.data());
            // Unlike the brush, the polygon must match exactly, so the fast form has to keep the
            // rounding of the plain one.
            EXPECT_EQ(got, want) << hwy::TargetName(target) << " shape " << s << " feather " << e.feather
                                 << " offset " << e.offset << " window " << w.aspect << " rows " << r0;
          }
    }
  });
}

TEST(MaskFastForms, ColourRangeEqualsThePerPixelForm) {
  // A source of 37 × 23 colours sweeping lightness, hue and chroma, with the samples' own colours
  // among them (the full weight) and greys (no chroma).
  JWMaskPixelSource source;
  source.width = 37;
  source.height = 23;
  for (int32_t y = 0; y < source.height; ++y)
    for (int32_t x = 0; x < source.width; ++x) {
      // Every fourth source row has chroma 0 and is therefore grey, whatever its hue.
      const double hue = x * 0.17, chroma = (y % 4) * 0.05;
      source.lab.insert(source.lab.end(), {float(0.2 + 0.03 * y), float(chroma * std::cos(hue)),
                                           float(chroma * std::sin(hue))});
    }
  const std::vector<float> samples = {0.2f,  0.3f, 0.5f, 0, 0, 0.6f, 0.2f, 0.1f, 0, 0, 0.3f, 0.3f, 0.3f, 0, 0,
                                      0.05f, 0.4f, 0.1f, 0, 0, 0.9f, 0.8f, 0.1f, 0, 0};
  // Exactly the first sample's colour at one pixel.
  const auto lab = JWOklabFromLinearSRGB(0.2, 0.3, 0.5);
  // Pixel 40 is row 1, column 3 of the 37-wide source. Its distance to the first sample is
  // practically zero, so it takes the full weight.
  std::copy_n(std::array<float, 3>{float(lab[0]), float(lab[1]), float(lab[2])}.begin(), 3,
              source.lab.begin() + 3 * 40);
  struct Case {
    size_t sampleCount;
    float range, feather;
  } cases[] = {{1, 50, 50}, {5, 40, 0}, {3, 100, 100}, {5, 0, 30}, {2, 70, 80}};
  // 90 × 61 is no whole multiple of 37 × 23, so the choice of source pixel depends on rounding,
  // which the fast form must reproduce.
  const int32_t width = 90, height = 61;
  develop_simd::forEachTarget([&](int64_t target) {
    for (const Case& k : cases) {
      // The first sampleCount colours are used, at five floats each.
      const std::vector<float> picked(samples.begin(), samples.begin() + 5 * k.sampleCount);
      for (const auto& [r0, r1] : std::vector<std::pair<int32_t, int32_t>>{{0, height}, {20, 37}}) {
        const std::vector<float> want =
            plainColour(picked, k.range, k.feather, source, width, height, r0, r1);
        std::vector<float> got(want.size(), -1.0f);
        ASSERT_TRUE(JWColorRangeCoverage(picked.data(), picked.size(), k.range, k.feather, &source, width,
                                         height, r0, r1, got.data()));
        EXPECT_EQ(got, want) << hwy::TargetName(target) << " " << k.sampleCount << " samples, range "
                             << k.range << " rows " << r0;
        const float top = *std::max_element(want.begin(), want.end());
        if (r0 == 0) {
          EXPECT_GT(top, 0.0f) << k.sampleCount << " samples, range " << k.range;
        }
      }
    }
  });
}

TEST(MaskFastForms, RadialEqualsThePerPixelForm) {
  struct Case {
    // The second case, with a feather of 0.2 percent, takes the hard edge; the last has a zero
    // radius and relies on the lower limit of the axes.
    float cx, cy, rx, ry, angle, feather;
  } cases[] = {{0.4f, 0.5f, 0.2f, 0.3f, 25, 50},
               {0.5f, 0.5f, 0.3f, 0.1f, 0, 0.2f},
               {0.9f, 0.1f, 0.6f, 0.4f, -70, 100},
               {0.5f, 0.5f, 0, 0.2f, 10, 60}};
  for (const Window& w : kWindows) {
    const JWMaskGeometry g = JWMaskGeometryFor(w.left, w.top, w.right, w.bottom, w.aspect, w.longSide);
    for (const Case& k : cases) {
      JWMaskComponent c = radialComponent(k.cx, k.cy, k.rx, k.ry, k.feather);
      c.angle = k.angle;
      for (const auto& [r0, r1] : rowRanges(g)) {
        std::vector<float> got(size_t(r1 - r0) * g.width, -1.0f);
        JWMaskScratch scratch;
        // The shape is evaluated through a layer with this one adding component, so the coverage
        // must equal the bare shape, with nothing added by the combine rule.
        JWMaskLayerCoverage(layerOf({c}), g, r0, r1, got.data(), scratch, nullptr);
        EXPECT_EQ(got, plainRadial(c, g, r0, r1)) << k.angle << " " << k.feather << " rows " << r0;
      }
    }
  }
}

// Bit patterns compared, so that NaN equals NaN.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  // Comparing bytes is stricter than == in one respect: 0 and −0 count as different, so the
  // kernels must agree on the sign of zero as well.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Values a row kernel may meet: ordinary ones, zeros of both signs, tiny and huge ones,
// infinities and NaN.
std::vector<float> extremeValues(size_t count, uint32_t seed) {
  const float specials[] = {0.0f,
                            -0.0f,
                            1e-30f,
                            -1e-30f,
                            3e38f,
                            -3e38f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  std::vector<float> v(count);
  for (float& x : v) {
    // A xorshift step: the same seed repeats the same values, which both forms need. The seed must
    // not be 0, because the sequence would then stay at 0.
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    // The top four bits choose the kind: 13 of 16 values give an ordinary number from −1 to 1 in
    // steps of 0.0001, the other 3 one of the nine special values.
    x = (seed >> 28) < 13 ? float(int32_t(seed % 20001) - 10000) / 10000.0f : specials[(seed >> 8) % 9];
  }
  return v;
}

TEST(MaskFastForms, RowKernelsEqualTheirScalarFormsOnExtremeValues) {
  const int targets = develop_simd::forEachTarget([&](int64_t target) {
    // 37 columns: whole vectors and a tail on every target, from a start that is not a multiple.
    const std::vector<float> seg = extremeValues(7 * 40, 99), start = extremeValues(40 * 37, 7);
    for (size_t k = 0; k < 40; ++k) {
      JWMaskSegment s{seg[7 * k],
                      seg[7 * k + 1],
                      seg[7 * k + 2],
                      seg[7 * k + 3],
                      seg[7 * k + 2],
                      seg[7 * k + 3],
                      std::fabs(seg[7 * k + 4]) + 1e-3f};
      // With a zero direction the projection is 0, and a squared length of 1 makes the division
      // harmless, so the segment acts as its start point.
      if (k % 5 == 0) s.px = s.py = 0, s.len2 = 1; // point-like
      const JWMaskRowPoints row{seg[7 * k + 5], seg[7 * k + 6], 0.9f, 37.0f, k % 3 ? 1.0f : 0.6667f};
      // Both buffers begin with the same values. The kernels work from column 3 on, so the first
      // three must still match at the end, unwritten.
      std::vector<float> want(start.begin() + 37 * k, start.begin() + 37 * (k + 1)), got = want;
      maskNearestSquaredScalar(s, row, 3, 37, want.data());
      // The vector form handles whole vectors and returns the column where it stopped; the scalar
      // form then finishes the tail. Production code combining them must continue from that
      // column, or columns would be skipped.
      const int32_t done = maskNearestSquaredVectors(s, row, 3, 37, 37, got.data());
      ASSERT_GE(done, 3);
      ASSERT_LE(done, 37);
      maskNearestSquaredScalar(s, row, done, 37, got.data());
      EXPECT_TRUE(sameBits(got, want)) << hwy::TargetName(target) << " segment " << k;
    }
    // The colours lie in four planes of 37 floats, one after another: lightness, a, b and chroma.
    const std::vector<float> colours = extremeValues(4 * 37, 3), sampled = extremeValues(4 * 5, 5);
    std::vector<JWMaskColourSample> samples;
    for (int q = 0; q < 5; ++q)
      samples.push_back(
          {sampled[4 * q], sampled[4 * q + 1], sampled[4 * q + 2], std::fabs(sampled[4 * q + 3])});
    // Counts from one to five cover what a colour component can use, since plainColour takes at
    // most five samples.
    for (int32_t k = 1; k <= 5; ++k) {
      std::vector<float> want(37, -1.0f), got(37, -1.0f);
      const float *L = colours.data(), *A = L + 37, *B = A + 37, *C = B + 37;
      maskColourWeightScalar(L, A, B, C, 0, 37, samples.data(), k, 0.05f, 0.3f, want.data());
      // This kernel starts at column 0 and has no start argument; it too returns where the scalar
      // form has to take over.
      const int32_t done =
          maskColourWeightVectors(L, A, B, C, 37, samples.data(), k, 0.05f, 0.3f, got.data());
      maskColourWeightScalar(L, A, B, C, done, 37, samples.data(), k, 0.05f, 0.3f, got.data());
      EXPECT_TRUE(sameBits(got, want)) << hwy::TargetName(target) << " " << k << " samples";
    }
  });
  EXPECT_GE(targets, 2);
}

} // namespace
