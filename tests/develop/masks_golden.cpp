// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of local adjustments and spots on the develop test card: the maps of a radial
// layer (exposure +1) and a linear layer (saturation −50) bound to the develop, and heal, clone
// and remove spots applied to the card before a develop at rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "develop/develop_kernel.h"
#include "develop/develop_output_encoding.h"
#include "develop/float_half.h"
#include "develop/local_maps.h"
#include "develop/spot_healing.h"
#include "tests/develop/develop_test_card.h"
#include "tests/develop/mask_test_records.h"
#include "tests/support/png_io.h"

namespace {

using namespace mask_test_records;
using pm::develop::DevelopChild;
using pm::develop::DevelopEffectBuilder;
using pm::test::kCardH;
using pm::test::kCardW;

// The card (or a spotted copy) developed at rest, with the maps bound when given, as 8-bit sRGB.
std::vector<unsigned char> developCard(const RasterRef& card, const RasterRef* maps) {
  DevelopEffectBuilder b;
  pm::test::prepareCardDevelop(b, card);
  if (maps) {
    const char* names[3] = {"locA", "locB", "locC"};
    for (int k = 0; k < 3; ++k) {
      DevelopChild child;
      child.image = maps[k];
      child.tiling = pm::develop::ChildTiling::clamp;
      // The maps lie over the unit square of the source.
      child.toImage[0] = float(maps[k]->width());
      child.toImage[4] = float(maps[k]->height());
      b.setChild(names[k], child);
    }
    EXPECT_TRUE(b.setUniform("uLocOn", std::vector<float>{1}));
  }
  std::vector<float> out(size_t(kCardW) * kCardH * 4);
  pm::develop::developRowsScalar(b.inputs(), kCardW, 0, kCardH, out.data());
  std::vector<unsigned char> rgba(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const float v = pm::develop::halfToFloat(pm::develop::floatToHalfSigned(out[i]));
    rgba[i] = (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f);
  }
  return rgba;
}

TEST(MasksGolden, LocalMapsThroughTheDevelop) {
  FakeMaskModel model;
  model.install();
  const std::string radial = "[{\"c\":[{\"t\":\"radial\",\"cx\":0.4,\"cy\":0.5}],\"exp\":1}]";
  const std::string linear =
      "[{\"c\":[{\"t\":\"linear\",\"x0\":0.2,\"y0\":0.5,\"x1\":0.8,\"y1\":0.5}],\"sat\":-50}]";
  model.add(radial, {layerOf({radialComponent(0.4f, 0.5f, 0.3f, 0.35f, 60)}, 100, 1.0f)});
  JWMaskLayer sat = layerOf({linearComponent(0.2f, 0.5f, 0.8f, 0.5f, false)});
  sat.saturation = -50;
  model.add(linear, {sat});
  const RasterRef card = pm::test::makeDevelopCard();
  for (const auto& [text, golden] : {std::pair{radial, "develop/masks_radial_exposure"},
                                     std::pair{linear, "develop/masks_linear_saturation"}}) {
    JWAdjustValues adjust;
    adjust.masksJson = text;
    RasterRef maps[3];
    ASSERT_TRUE(JWLocalMapsFor(adjust, kCardW, kCardH, maps)) << golden;
    EXPECT_TRUE(pm::test::matchesGolden(golden, kCardW, kCardH, developCard(card, maps)));
  }
}

// The brush, lightness-range and polygon shapes bound to the develop: a brush stroke brightening
// a band, the card's light parts darkened by a lightness range (read from the card itself), and
// a feathered, grown polygon desaturating a corner.
TEST(MasksGolden, ShapeLayersThroughTheDevelop) {
  FakeMaskModel model;
  model.install();
  JWMaskComponent brush;
  brush.kind = kMaskBrush;
  JWMaskStroke stroke;
  stroke.radius = 0.06f;
  stroke.feather = 60;
  stroke.flow = 80;
  stroke.points = {0.1f, 0.2f, 0.5f, 0.35f, 0.9f, 0.25f};
  brush.strokes = {stroke};
  JWMaskComponent lum;
  lum.kind = kMaskLuminance;
  lum.lo = 60;
  lum.hi = 100;
  lum.feather = 40;
  JWMaskComponent poly;
  poly.kind = kMaskPolygon;
  poly.points = {0.55f, 0.55f, 0.95f, 0.6f, 0.85f, 0.95f, 0.6f, 0.85f};
  poly.feather = 50;
  poly.offset = 30;
  JWMaskLayer light = layerOf({lum}, 100, -1.0f);
  JWMaskLayer grey = layerOf({poly});
  grey.saturation = -80;
  const std::string text = "[{\"c\":[{\"t\":\"lum\"}]}]"; // names a lightness range: the source is read
  model.add(text, {layerOf({brush}, 100, 1.0f), light, grey});
  const RasterRef card = pm::test::makeDevelopCard();
  JWAdjustValues adjust;
  adjust.masksJson = text;
  adjust.maskPixelSource = card;
  RasterRef maps[3];
  ASSERT_TRUE(JWLocalMapsFor(adjust, kCardW, kCardH, maps));
  EXPECT_TRUE(pm::test::matchesGolden("develop/masks_shapes", kCardW, kCardH, developCard(card, maps)));
}

TEST(MasksGolden, SpotsOnTheCard) {
  const RasterRef card = pm::test::makeDevelopCard();
  std::vector<uint16_t> px(card->halfPixels().begin(), card->halfPixels().end());
  JWSpotGeometry g;
  g.a = kCardW;
  g.d = kCardH;
  g.scale = kCardW;
  auto spot = [](int32_t mode, double x, double y, double size, bool src, double dx, double dy) {
    JWSpot s;
    s.mode = mode;
    s.points = {x, y};
    s.size = size;
    s.hasSource = src;
    s.sourceX = dx;
    s.sourceY = dy;
    return s;
  };
  // Heal over the texture (automatic source), clone a patch onto its neighbour, remove on the edge.
  const std::vector<JWSpot> spots = {spot(1, 0.3, 0.87, 0.05, false, 0, 0),
                                     spot(2, 0.2, 0.375, 0.04, true, 0.25, 0),
                                     spot(0, 0.5, 0.625, 0.045, true, 0, 0.25)};
  JWHealSpots({px.data(), kCardW, kCardH, size_t(kCardW) * 4}, spots, g);
  const RasterRef spotted = Raster::makeHalf(kCardW, kCardH, std::move(px));
  EXPECT_TRUE(pm::test::matchesGolden("develop/masks_spots", kCardW, kCardH, developCard(spotted, nullptr)));
}

} // namespace
