// SPDX-License-Identifier: GPL-3.0-or-later
// Mask pictures: the overlay tint and the grey mask from the mask values, the inverted single
// mask tinted inside, empty masks, masks waiting for an AI raster, and the smallest long side.
#include "develop/mask_evaluation.h"
#include "editor/mask_list_json.h"
#include "editor/panels/mask_images.h"

#include <gtest/gtest.h>

#include <cmath>

using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;

namespace {

std::string listOf(std::vector<JWMaskComponent> components) {
  JWMaskLayer layer;
  layer.components = std::move(components);
  return pm::editor::writeMaskList({layer});
}

JWMaskComponent radial(float feather, bool invert = false) {
  JWMaskComponent c;
  c.cx = 0.5f;
  c.cy = 0.5f;
  c.rx = 0.2f;
  c.ry = 0.3f;
  c.feather = feather;
  c.invert = invert;
  return c;
}

const uint8_t* pixel(const pme::MaskPicture& p, int32_t x, int32_t y) {
  return p.rgba->data() + (size_t(y) * size_t(p.width) + size_t(x)) * 4;
}

} // namespace

TEST(MaskImages, PixelsFollowTheMaskValues) {
  const std::string json = listOf({radial(80)});
  std::vector<JWMaskLayer> layers;
  ASSERT_TRUE(pm::editor::readMaskList(json, layers));
  const auto g = pm::develop::JWMaskGeometryFor(0, 0, 1, 1, 1.5f, 96);
  const std::vector<float> values = pme::maskValues(layers, g, nullptr, 1);
  for (const bool overlay : {true, false}) {
    const pme::MaskPicture p = pme::computeMaskPicture(json, 0, 0, 1, 1, 1.5, 96, overlay);
    ASSERT_TRUE(p.rgba);
    ASSERT_EQ(p.width, 96);
    ASSERT_EQ(p.height, 64);
    int partial = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      const float v = values[i], a = 0.5f * v;
      const uint8_t* px = p.rgba->data() + i * 4;
      if (v > 0.05f && v < 0.95f) ++partial;
      if (overlay) {
        const uint8_t want[4] = {uint8_t(std::lround(240 * a)), uint8_t(std::lround(30 * a)),
                                 uint8_t(std::lround(30 * a)), uint8_t(std::lround(255 * a))};
        for (int k = 0; k < 4; ++k) ASSERT_EQ(px[k], a > 0 ? want[k] : 0) << i << " " << v;
      } else {
        for (int k = 0; k < 3; ++k) ASSERT_EQ(px[k], uint8_t(std::lround(255 * v))) << i;
        ASSERT_EQ(px[3], 255);
      }
    }
    EXPECT_GT(partial, 50); // the feather gives many values between 0 and 1
    if (overlay) {
      const uint8_t* centre = pixel(p, 48, 32);
      EXPECT_EQ(centre[0], 120); // full: a = 0.5
      EXPECT_EQ(centre[1], 15);
      EXPECT_EQ(centre[3], 128);
    }
  }
}

TEST(MaskImages, InvertedSingleMaskIsTintedInside) {
  const pme::MaskPicture p = pme::computeMaskPicture(listOf({radial(0, true)}), 0, 0, 1, 1, 1.5, 96, true);
  ASSERT_TRUE(p.rgba);
  EXPECT_EQ(pixel(p, 48, 32)[3], 128); // the inside of the ellipse
  EXPECT_EQ(pixel(p, 1, 1)[3], 0);
  // The grey picture shows the mask as it applies: the outside.
  const pme::MaskPicture g = pme::computeMaskPicture(listOf({radial(0, true)}), 0, 0, 1, 1, 1.5, 96, false);
  EXPECT_EQ(pixel(g, 48, 32)[0], 0);
  EXPECT_EQ(pixel(g, 1, 1)[0], 255);
}

TEST(MaskImages, EmptyMasksWaitingRastersAndSmallSides) {
  // A radial outside the window selects nothing there.
  JWMaskComponent far = radial(0);
  far.cx = 3;
  const std::string empty = listOf({far});
  EXPECT_FALSE(pme::computeMaskPicture(empty, 0, 0, 1, 1, 1.5, 64, true).rgba);
  const pme::MaskPicture grey = pme::computeMaskPicture(empty, 0, 0, 1, 1, 1.5, 64, false);
  ASSERT_TRUE(grey.rgba);
  for (size_t i = 0; i < grey.rgba->size(); i += 4) {
    ASSERT_EQ((*grey.rgba)[i], 0);
    ASSERT_EQ((*grey.rgba)[i + 3], 255); // opaque black
  }
  // A raster whose AI mask is not computed yet gives no picture in either style.
  JWMaskComponent ai;
  ai.kind = pm::develop::kMaskRaster;
  ai.rasterKind = "subject";
  ai.bitmapId = "not-computed-yet";
  for (const bool overlay : {true, false})
    EXPECT_FALSE(pme::computeMaskPicture(listOf({radial(50), ai}), 0, 0, 1, 1, 1.5, 64, overlay).rgba);
  // No layer that is on, and text that does not read, give nothing either.
  JWMaskLayer off;
  off.on = false;
  off.components = {radial(50)};
  EXPECT_FALSE(pme::computeMaskPicture(pm::editor::writeMaskList({off}), 0, 0, 1, 1, 1.5, 64, false).rgba);
  EXPECT_FALSE(pme::computeMaskPicture("not json", 0, 0, 1, 1, 1.5, 64, false).rgba);
  // A long side of 20 is raised to 64; a crop window keeps its own proportions.
  const pme::MaskPicture small = pme::computeMaskPicture(listOf({radial(50)}), 0, 0, 1, 1, 1.5, 20, false);
  EXPECT_EQ(small.width, 64);
  EXPECT_EQ(small.height, 43);
  const pme::MaskPicture crop =
      pme::computeMaskPicture(listOf({radial(50)}), 0.25, 0, 0.75, 1, 1.5, 100, false);
  EXPECT_EQ(crop.width, 75);
  EXPECT_EQ(crop.height, 100);
}
