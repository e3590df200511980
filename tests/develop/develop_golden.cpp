// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of the develop kernel: the test card (ramps to linear 8, colour patches, an edge,
// texture) developed per group of stages with their controls off rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "develop/develop_kernel.h"
#include "develop/develop_output_encoding.h"
#include "develop/float_half.h"
#include "tests/develop/develop_test_card.h"
#include "tests/support/png_io.h"

namespace {

using pm::develop::DevelopChild;
using pm::develop::DevelopEffectBuilder;
using pm::develop::Raster;
using pm::develop::RasterRef;
using pm::test::kCardH;
using pm::test::kCardW;
using pm::test::makeDevelopCard;

// One uniform by name, with one float for each of its components, so a scalar control has a single
// element.
struct Setting {
  const char* name;
  std::vector<float> value;
};

// The settings are applied to a fresh builder, and the result is compared with the image stored
// under `golden`.
struct Group {
  const char* golden;
  std::vector<Setting> settings;
};

TEST(DevelopGolden, CardPerGroupOfStages) {
  RasterRef card = makeDevelopCard();
  // A tone curve strip (a gentle S), neutral HSL rows but a hue turn, and a warm grading strip.
  std::vector<uint16_t> curve(1024 * 2 * 4), hsl(1024 * 6 * 4), cg(1024 * 2 * 4);
  // Each strip is 1024 texels wide with four half floats per texel, rows stored one after the
  // other. Channels not written here keep the zero from the vector's construction.
  for (int i = 0; i < 1024; ++i) {
    float x = float(i) / 1023.0f;
    // The sine is scaled by 0.15 * -0.5 = -0.075, so about 0.25 drops to 0.175 and 0.75 rises to
    // 0.825, while both ends and the middle stay put.
    float s = x + 0.15f * std::sin(6.2831853f * x) * -0.5f;
    uint16_t* a = &curve[i * 4];
    a[0] = pm::develop::floatToHalf(s), a[3] = pm::develop::floatToHalf(1);
    // The second row starts at texel 1024 and holds a different curve per channel: near x = 0.25
    // they give 0.25, 0.2375 and 0.5, so swapped channels would show.
    uint16_t* b = &curve[(1024 + i) * 4];
    b[0] = pm::develop::floatToHalf(x), b[1] = pm::develop::floatToHalf(x * 0.95f),
    b[2] = pm::develop::floatToHalf(std::sqrt(x)), b[3] = pm::develop::floatToHalf(1);
    for (int row = 0; row < 6; ++row) {
      uint16_t* h = &hsl[(std::size_t(row) * 1024 + i) * 4];
      // The value depends on the row and not on `i`, so a lookup gives the same result at any
      // position along the row. Rows 0 and 1 leave 0.5, the other four hold it.
      h[0] = pm::develop::floatToHalf(row == 0 ? 0.55f : (row == 1 ? 0.6f : 0.5f));
      h[3] = pm::develop::floatToHalf(1);
    }
    // The first row is 1 in all channels at x = 0 and reaches 1.2, 1.0 and 0.8 at x = 1, so the
    // tint grows along the strip.
    uint16_t* t = &cg[i * 4];
    t[0] = pm::develop::floatToHalf(1.0f + 0.2f * x), t[1] = pm::develop::floatToHalf(1.0f),
    t[2] = pm::develop::floatToHalf(1.0f - 0.2f * x), t[3] = pm::develop::floatToHalf(1);
    uint16_t* g = &cg[(1024 + i) * 4];
    g[0] = pm::develop::floatToHalf(1.05f), g[3] = pm::develop::floatToHalf(1);
  }
  // Takes the texels by value: each group passes a copy, which is then moved into the raster, and
  // the strips stay intact for the next group.
  auto stripChild = [](int rows, std::vector<uint16_t> bits) {
    DevelopChild c;
    c.image = Raster::makeHalf(1024, rows, std::move(bits));
    c.tiling = pm::develop::ChildTiling::clamp;
    return c;
  };

  const Group groups[] = {
      {"develop/tone",
       {{"uExposure", {0.4f}},
        {"uContrast", {0.3f}},
        {"uShadows", {0.5f}},
        {"uHighlights", {-0.6f}},
        {"uWhites", {0.3f}},
        {"uBlacks", {-0.4f}},
        {"uDehaze", {0.2f}}}},
      {"develop/colour",
       {{"uSaturation", {0.3f}},
        {"uSatSmart", {0.2f}},
        {"uSatLab", {-0.3f}},
        {"uDesatGray", {0.5f}},
        {"uDensity", {0.3f}},
        {"uDensitySmart", {0.4f}},
        {"uCGOn", {1}}}},
      {"develop/ceilings",
       {{"uExposure", {1.5f}},
        {"uPreserveHighlights", {1}},
        {"uPreserveColors", {1}},
        {"uEDRHeadroom", {2}}}},
      {"develop/looks",
       {{"uLookOn", {1}},
        {"uLookContrast", {0.3f}},
        {"uLookShadow", {0.02f, 0, -0.02f}},
        {"uVibrance", {-0.5f}},
        {"uCWOn", {1}},
        {"uCWX", {0.3f, 0, 0, 0}},
        {"uCWY", {0, 0.2f, 0, 0}},
        {"uHSLOn", {1}},
        {"uCurveOn", {1}},
        {"uCurveChanOn", {1}},
        {"uPrintSim", {1}},
        {"uFilmSimAmount", {0.5f}},
        {"uVigAmount", {-0.5f}}}},
      {"develop/detail",
       {{"uSharpAmount", {1.2f}},
        {"uSharpRadius", {1.0f}},
        {"uSharpDetail", {0.5f}},
        {"uTexture", {0.6f}},
        {"uClarity", {0.5f}}}},
      {"develop/encoded", {{"uWB", {1.4f, 1.0f, 1.2f}}, {"uExposure", {-0.5f}}}},
      {"develop/scene_linear", {{"uWB", {1.4f, 1.0f, 1.2f}}, {"uOutputLinear", {1}}, {"uContrast", {0.2f}}}},
  };
  for (const Group& group : groups) {
    // A new builder per group keeps one group's controls out of the next. The card's preparation
    // runs first, so the strips and settings are applied on top of it.
    DevelopEffectBuilder b;
    pm::test::prepareCardDevelop(b, card);
    b.setChild("curveTex", stripChild(2, curve));
    b.setChild("hslTex", stripChild(6, hsl));
    b.setChild("cgTex", stripChild(2, cg));
    for (const Setting& s : group.settings)
      ASSERT_TRUE(b.setUniform(s.name, s.value)) << group.golden << " " << s.name;

    std::vector<float> out(std::size_t(kCardW) * kCardH * 4);
    // Develops all rows, 0 to `kCardH`, in a single call, writing four floats per pixel.
    pm::develop::developRowsScalar(b.inputs(), kCardW, 0, kCardH, out.data());
    // Stored as the develop stores them (half floats), then 8-bit; scene-linear through the sRGB curve.
    bool linear = b.inputs().u.uOutputLinear > 0.5f;
    std::vector<unsigned char> rgba(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      float v = pm::develop::halfToFloat(pm::develop::floatToHalfSigned(out[i]));
      // Every fourth value is alpha, which takes no transfer curve: index 7, for example, is the
      // alpha of the second pixel.
      if (linear && i % 4 != 3) v = pm::develop::srgbEncodePlain(v);
      // The clamp has to come before the cast, as values above 1 or below 0 would not fit a byte.
      // 0.5 becomes 127.5 and rounds to 128.
      rgba[i] = (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f);
    }
    // A mismatch does not end the test, so the remaining groups are still developed and compared.
    EXPECT_TRUE(pm::test::matchesGolden(group.golden, kCardW, kCardH, rgba));
  }
}

} // namespace
