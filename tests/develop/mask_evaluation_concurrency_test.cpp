// SPDX-License-Identifier: GPL-3.0-or-later
// Mask rows evaluated by eight threads on disjoint bands equal one whole-raster call.
#include "develop/colour_math.h"
#include "develop/mask_evaluation.h"
#include "tests/develop/mask_test_records.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace mask_test_records;

TEST(MaskRowsConcurrency, EightBandsEqualOneCall) {
  // The raster is 40 wide and 64 high, so eight bands of eight rows cover it exactly. Changing the
  // height means changing the band arithmetic below.
  JWMaskGeometry g = squareGeometry(40, 64);
  g.aspect = 1.3f;
  JWMaskPixelSource source;
  source.width = 20;
  source.height = 16;
  for (int32_t p = 0; p < 20 * 16; ++p) {
    // The source is 20 × 16, so one source row serves four raster rows and a band must find its
    // source rows from the whole raster's height, not from its own.
    const auto lab = pm::develop::JWOklabFromLinearSRGB(0.01 * (p % 20), 0.3, 0.005 * (p / 20));
    source.lab.insert(source.lab.end(), {float(lab[0]), float(lab[1]), float(lab[2])});
  }
  JWMaskComponent colour;
  colour.kind = kMaskColor;
  colour.samples = {0.1f, 0.3f, 0.04f, 0.5f, 0.5f};
  colour.range = 60;
  JWMaskRasterMap ramp;
  ramp.width = 7;
  ramp.height = 5;
  for (int i = 0; i < 35; ++i) ramp.values.push_back(float(i) / 34);
  JWMaskLayer one =
      layerOf({radialComponent(0.4f, 0.5f, 0.3f, 0.2f, 60), linearComponent(0.2f, 0.1f, 0.8f, 0.9f, true)},
              120, 0.7f);
  one.components[1].subtract = true;
  one.saturation = 30;
  JWMaskLayer two = layerOf({colour, rasterComponent(std::make_shared<JWMaskRasterMap>(ramp))}, 80, -1);
  two.hue = 20;
  const std::vector<JWMaskLayer> layers = {one, two};

  const size_t floats = size_t(g.width) * g.height * 4;
  std::vector<float> a1(floats), b1(floats), c1(floats), u1(size_t(g.width) * g.height);
  JWLocalMapRows(layers, g, 0, g.height, a1.data(), b1.data(), c1.data(), &source);
  JWMaskUnionRows(layers, g, 0, g.height, u1.data(), &source);

  std::vector<float> a8(floats), b8(floats), c8(floats), u8(u1.size());
  std::vector<std::thread> threads;
  for (int32_t band = 0; band < 8; ++band) {
    threads.emplace_back([&, band] {
      const int32_t row0 = band * 8, row1 = row0 + 8;
      // JWLocalMapRows gets pointers to the start of the whole maps and finds row0 itself, while
      // JWMaskUnionRows expects a pointer to the first row of its band. Mixing up the two
      // conventions would write to the wrong rows.
      JWLocalMapRows(layers, g, row0, row1, a8.data(), b8.data(), c8.data(), &source);
      JWMaskUnionRows(layers, g, row0, row1, u8.data() + size_t(row0) * g.width, &source);
    });
  }
  // The maps may be read only after the joins, since the threads write to them until then.
  for (auto& t : threads) t.join();
  // The comparison is exact: a pixel's value must not depend on the row at which its band starts.
  EXPECT_EQ(a1, a8);
  EXPECT_EQ(b1, b8);
  EXPECT_EQ(c1, c8);
  EXPECT_EQ(u1, u8);
  float top = 0;
  for (float v : u1) top = std::max(top, v);
  // Without this check, maps that are zero everywhere would also compare equal.
  EXPECT_GT(top, 0.5f); // the fixture selects something
}

} // namespace
