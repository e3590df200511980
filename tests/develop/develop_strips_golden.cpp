// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of the baked strips and .cube LUTs through the develop kernel: the test card with
// tone and channel curves, HSL curves and sliders, colour grading, the gray mixer, and a LUT file
// written here applied in each of its four domains; the tone curve inside S-Log3 and Lab nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "develop/cube_lut.h"
#include "develop/develop_kernel.h"
#include "develop/develop_strips.h"
#include "develop/float_half.h"
#include "develop/node_spaces.h"
#include "tests/develop/develop_test_card.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"

namespace {

using pm::develop::DevelopChild;
using pm::develop::DevelopEffectBuilder;
using pm::develop::RasterRef;
using pm::test::kCardH;
using pm::test::kCardW;

DevelopChild stripChild(RasterRef image) {
  DevelopChild c;
  c.image = std::move(image);
  c.tiling = pm::develop::ChildTiling::clamp;
  return c;
}

// The card developed with the given uniforms and children, as 8-bit RGBA of the stored halves.
std::vector<unsigned char> developCard(const std::function<void(DevelopEffectBuilder&)>& set) {
  DevelopEffectBuilder b;
  pm::test::prepareCardDevelop(b, pm::test::makeDevelopCard());
  set(b);
  std::vector<float> out(std::size_t(kCardW) * kCardH * 4);
  pm::develop::developRowsScalar(b.inputs(), kCardW, 0, kCardH, out.data());
  std::vector<unsigned char> rgba(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float v = pm::develop::halfToFloat(pm::develop::floatToHalfSigned(out[i]));
    rgba[i] = (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f);
  }
  return rgba;
}

// A 17-node creative LUT: warmer, a little more contrast, cross-talk between the channels.
std::string writeLutFile() {
  const int n = 17;
  std::string text = "TITLE \"golden warm\"\nLUT_3D_SIZE 17\n";
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const double x[3] = {double(r) / (n - 1), double(g) / (n - 1), double(b) / (n - 1)};
        double y[3];
        for (int c = 0; c < 3; ++c) {
          const double s = x[c] + 0.08 * std::sin(6.283185307 * x[c]) * -1.0;
          y[c] = std::clamp(s, 0.0, 1.0);
        }
        char line[96];
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", std::min(1.0, y[0] * 1.05 + 0.03 * x[1]),
                      0.9 * y[1] + 0.1 * x[0], y[2] * 0.9);
        text += line;
      }
  const std::string path = pm::test::makeTempDir("golden_lut") + "/warm.cube";
  EXPECT_TRUE(pm::test::writeFile(path, text));
  return path;
}

TEST(DevelopStripsGolden, CardThroughStripsAndLUTs) {
  // Tone curve: an S master; red lifted and blue lowered in the channel curves.
  const float mx[5] = {0, 0.2f, 0.5f, 0.8f, 1}, my[5] = {0, 0.14f, 0.5f, 0.88f, 1};
  const float cx[3] = {0, 0.5f, 1}, red[3] = {0, 0.56f, 1}, green[3] = {0, 0.5f, 1},
              blue[3] = {0.02f, 0.45f, 0.97f};
  std::array<pm::develop::JWCurvePoints, 3> channels = {{{cx, red, 3}, {cx, green, 3}, {cx, blue, 3}}};
  bool channelsOn = false;
  const RasterRef curve = pm::develop::JWCurveLUTImage(mx, my, 5, true, channels, &channelsOn);
  ASSERT_TRUE(curve);
  ASSERT_TRUE(channelsOn);

  // HSL: a hue curve pulling greens towards yellow, less saturated blues, brighter oranges, and
  // the per-colour sliders on top.
  const float hslArray[] = {3, 0.2f,  0.5f, 0.33f, 0.44f, 0.5f, 0.5f, 2,    0.5f,  0.5f, 0.66f, 0.3f,
                            2, 0.05f, 0.5f, 0.1f,  0.62f, 0,    2,    0.0f, 0.45f, 1.0f, 0.55f};
  pm::develop::JWHSLTable table{};
  ASSERT_TRUE(pm::develop::JWHSLCurveTablesFromArray(hslArray, int32_t(std::size(hslArray)), table));
  std::array<float, pm::develop::kAdjustSlotCount> slots{};
  slots[31] = 20;  // red hue
  slots[44] = -40; // blue saturation
  slots[49] = 30;  // yellow luminance
  pm::develop::JWHSLSlidersIntoTables(slots, table);
  const RasterRef hsl = pm::develop::JWHSLCurvesLUTImage(table);
  ASSERT_TRUE(hsl);

  // Colour grading: teal shadows, warm highlights, a global tint, balance towards highlights.
  const pm::develop::JWColorGradeRecord grade = {200, 40, -10, 0, 0, 0, 40, 35, 10, 300, 5, 0, 60, 20};
  const RasterRef cg = pm::develop::JWColorGradeLUTImage(&grade, 10);
  ASSERT_TRUE(cg);

  // Gray mixer: reds and oranges brighter, blues darker.
  const RasterRef bw = pm::develop::JWBWMixLUTImage({60, 30, 10, -20, -10, -60, 0, 20});
  ASSERT_TRUE(bw);

  int32_t lutSize = 0;
  const RasterRef lut = pm::develop::JWLoadCubeLUT(writeLutFile(), &lutSize);
  ASSERT_TRUE(lut);

  struct Case {
    std::string golden;
    std::function<void(DevelopEffectBuilder&)> set;
  };
  std::vector<Case> cases = {
      {"develop/strips_tone_curves",
       [&](DevelopEffectBuilder& b) {
         b.setChild("curveTex", stripChild(curve));
         b.setUniform("uCurveOn", 1.0f);
         b.setUniform("uCurveChanOn", 1.0f);
       }},
      {"develop/strips_hsl",
       [&](DevelopEffectBuilder& b) {
         b.setChild("hslTex", stripChild(hsl));
         b.setUniform("uHSLOn", 1.0f);
       }},
      {"develop/strips_colour_grading",
       [&](DevelopEffectBuilder& b) {
         b.setChild("cgTex", stripChild(cg));
         b.setUniform("uCGOn", 1.0f);
       }},
      {"develop/strips_bw_mix",
       [&](DevelopEffectBuilder& b) {
         b.setChild("bwTex", stripChild(bw));
         b.setUniform("uBWOn", 1.0f);
         b.setUniform("uSaturation", -1.0f);
       }},
  };
  // The S tone curve applied inside a node: in S-Log3 (S-Gamut3) and in Lab, where it acts on L
  // only.
  const struct {
    const char* golden;
    const char* space;
    const char* gamma;
  } nodes[] = {{"develop/node_slog3_tone_curve", "sony-s-gamut3", "sony-slog3"},
               {"develop/node_lab_tone_curve", "lab", "linear"}};
  for (const auto& n : nodes)
    cases.push_back({n.golden, [&, n](DevelopEffectBuilder& b) {
                       pm::develop::setNodeUniforms(
                           b.inputs().u,
                           pm::develop::JWNodeSpaceFor(pm::develop::JWNodeColorSpaceIndex(n.space),
                                                       pm::develop::JWNodeGammaIndex(n.gamma)));
                       b.setChild("curveTex", stripChild(curve));
                       b.setUniform("uCurveOn", 1.0f);
                     }});
  for (int domain = 0; domain < 4; ++domain)
    cases.push_back({"develop/lut_domain" + std::to_string(domain), [&, domain](DevelopEffectBuilder& b) {
                       DevelopChild c = stripChild(lut);
                       c.sampling = pm::develop::ChildSampling::nearest;
                       b.setChild("lutTex", c);
                       b.setUniform("uHasLUT", 1.0f);
                       b.setUniform("uLUTSize", float(lutSize));
                       b.setUniform("uLUTDomain", float(domain));
                     }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    EXPECT_TRUE(pm::test::matchesGolden(c.golden, kCardW, kCardH, developCard(c.set)));
  }
}

} // namespace
