// SPDX-License-Identifier: GPL-3.0-or-later
// Mask values computed in eight bands at once equal one band over all rows, for layers of every
// kind that needs no AI raster.
#include "develop/mask_evaluation.h"
#include "editor/panels/mask_images.h"

#include <gtest/gtest.h>

using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;

TEST(MaskImagesConcurrency, EightBandsEqualOneBand) {
  JWMaskComponent radial, linear, brush, lum, colour, poly;
  radial.feather = 70;
  linear.kind = pm::develop::kMaskLinear;
  linear.subtract = true;
  brush.kind = pm::develop::kMaskBrush;
  pm::develop::JWMaskStroke s;
  s.radius = 0.06f;
  s.flow = 70;
  // Points are flat x, y pairs: x runs from 0.1 to 0.825 while y repeats a small sawtooth every
  // seven points.
  for (int i = 0; i < 30; ++i) s.points.insert(s.points.end(), {0.1f + 0.025f * i, 0.3f + 0.01f * (i % 7)});
  brush.strokes = {s, s};
  brush.strokes[1].erase = true;
  // Ten floats are five points, so the erasing stroke covers only the start of the painting one.
  brush.strokes[1].points.resize(10);
  lum.kind = pm::develop::kMaskLuminance;
  lum.lo = 20;
  lum.hi = 70;
  colour.kind = pm::develop::kMaskColor;
  colour.samples = {0.4f, 0.2f, 0.1f, 0.5f, 0.5f};
  poly.kind = pm::develop::kMaskPolygon;
  poly.points = {0.1f, 0.1f, 0.9f, 0.2f, 0.6f, 0.9f, 0.2f, 0.7f};
  poly.feather = 30;
  poly.offset = -20;
  JWMaskLayer a, b;
  a.components = {radial, linear, brush};
  b.components = {poly, lum, colour};
  b.amount = 70;
  const std::vector<JWMaskLayer> layers = {a, b};
  pm::develop::JWMaskPixelSource source;
  source.width = 40;
  source.height = 27;
  // Three floats per pixel, with the first rising from 0 to 0.975 across each row.
  for (int p = 0; p < 40 * 27; ++p) source.lab.insert(source.lab.end(), {float(p % 40) / 40, 0.02f, -0.01f});
  const auto g = pm::develop::JWMaskGeometryFor(0.05f, 0, 1, 0.9f, 1.5f, 500);
  // Repeated because a race between bands need not show in a single run.
  for (int round = 0; round < 4; ++round) {
    const std::vector<float> one = pme::maskValues(layers, g, &source, 1);
    const std::vector<float> eight = pme::maskValues(layers, g, &source, 8);
    // Without this, two empty results would compare equal and pass.
    ASSERT_EQ(one.size(), size_t(g.width) * g.height);
    // Compares floats exactly, with no tolerance: splitting the rows must not change the
    // arithmetic of any value.
    EXPECT_EQ(one, eight) << round;
  }
}
