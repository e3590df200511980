// SPDX-License-Identifier: GPL-3.0-or-later
// The vector rows' detail signals (a perceptual luma plane, reduced levels for the wide rings)
// against the scalar rows' full-resolution taps on real-looking pictures: a resolution chart and
// a noisy plasma drawn by ImageMagick and a mkrawfixture DNG, sharpening, texture and clarity
// each at their extreme slider values. Bound: every channel within 2/255 at 99.9 % of the
// pixels, within 8/255 everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "develop/decoded_records.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_effect_inputs.h"
#include "develop/develop_kernel.h"
#include "develop/develop_uniforms.h"
#include "develop/float_half.h"
#include "develop/node_spaces.h"
#include "develop/raw_decode.h"
#include "tests/support/test_support.h"

namespace detail_form_test {

using pm::develop::ChildSampling;
using pm::develop::ChildTiling;
using pm::develop::DevelopChild;
using pm::develop::DevelopInputs;
using pm::develop::Raster;
using pm::develop::RasterRef;

// Wide enough that clarity's rings (1.2 % of the long side) read a reduced level.
constexpr int kW = 1400, kH = 940;

float srgbToLinear(unsigned char v) {
  const float x = float(v) / 255.0f;
  return x < 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

// An 8-bit picture that ImageMagick drew (its raw RGB bytes), as a linear half-float picture.
RasterRef pictureFromMagick(const std::string& dir, const std::string& name, std::vector<std::string> draw) {
  const std::string raw = dir + "/" + name + ".rgb";
  std::vector<std::string> argv = {"convert"};
  argv.insert(argv.end(), draw.begin(), draw.end());
  argv.insert(argv.end(), {"-depth", "8", "RGB:" + raw});
  if (pm::test::run(argv) != 0) return nullptr;
  std::ifstream in(raw, std::ios::binary);
  std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (rgb.size() != std::size_t(kW) * kH * 3) return nullptr;
  std::vector<uint16_t> bits(std::size_t(kW) * kH * 4);
  for (std::size_t p = 0; p < std::size_t(kW) * kH; ++p) {
    for (int c = 0; c < 3; ++c) bits[p * 4 + c] = pm::develop::floatToHalf(srgbToLinear(rgb[p * 3 + c]));
    bits[p * 4 + 3] = pm::develop::floatToHalf(1.0f);
  }
  return Raster::makeHalf(kW, kH, std::move(bits));
}

// Line pairs from 1 to 6 pixels wide both ways, a fan of thin wedges, circles and grey steps.
std::vector<std::string> chartDrawing() {
  std::vector<std::string> a = {
      "-size", std::to_string(kW) + "x" + std::to_string(kH), "xc:white", "-fill", "black", "-stroke",
      "none"};
  std::string lines;
  int x = 20;
  for (int width = 1; width <= 6; ++width) {
    for (int k = 0; k < 8; ++k, x += 2 * width) {
      lines += "rectangle " + std::to_string(x) + ",20 " + std::to_string(x + width - 1) + ",300 ";
    }
    x += 20;
  }
  int y = 320;
  for (int width = 1; width <= 5; ++width) {
    for (int k = 0; k < 6; ++k, y += 2 * width) {
      lines += "rectangle 20," + std::to_string(y) + " 500," + std::to_string(y + width - 1) + " ";
    }
    y += 12;
  }
  // A fan of 36 thin wedges about (1000, 470).
  for (int k = 0; k < 36; ++k) {
    const double a0 = k * 2 * M_PI / 36, a1 = a0 + M_PI / 36;
    auto pt = [](double ang) {
      return std::to_string(int(1000 + 300 * std::cos(ang))) + "," +
             std::to_string(int(470 + 300 * std::sin(ang)));
    };
    lines += "polygon 1000,470 " + pt(a0) + " " + pt(a1) + " ";
  }
  a.insert(a.end(), {"-draw", lines});
  a.insert(a.end(), {"-fill", "none", "-stroke", "gray30", "-strokewidth", "3", "-draw",
                     "circle 300,760 300,900 circle 300,760 300,820 circle 600,760 600,860"});
  for (int k = 0; k < 8; ++k) {
    const int g = 255 * k / 7;
    const std::string colour =
        "rgb(" + std::to_string(g) + "," + std::to_string(g) + "," + std::to_string(g) + ")";
    a.insert(a.end(),
             {"-stroke", "none", "-fill", colour, "-draw",
              "rectangle " + std::to_string(700 + 80 * k) + ",820 " + std::to_string(779 + 80 * k) + ",930"});
  }
  return a;
}

RasterRef dngPicture(const std::string& dir) {
  const std::string dng = dir + "/fixture.dng";
  const std::vector<std::string> argv = {pm::test::binPath("mkrawfixture"),
                                         "--out",
                                         dng,
                                         "--size",
                                         std::to_string(kW) + "x" + std::to_string(kH),
                                         "--black",
                                         "512",
                                         "--white",
                                         "16383",
                                         "--fill",
                                         "2000,4000,3000",
                                         "--noise",
                                         "300",
                                         "--neutral",
                                         "0.5,1,0.7",
                                         "--patch",
                                         "100,100,300,200,15000",
                                         "--patch",
                                         "700,500,200,300,600"};
  if (pm::test::run(argv) != 0) return nullptr;
  FennicImage* record = pm::develop::JWRawDecode(dng, false);
  if (!record) return nullptr;
  RasterRef picture = pm::develop::JWImageFromFennicReleasing(record);
  pm::develop::JWRawImageRelease(record);
  return picture;
}

DevelopInputs inputsFor(const RasterRef& image) {
  DevelopInputs in;
  in.u = pm::develop::restDevelopUniforms();
  for (DevelopChild& c : in.children) c.image = pm::develop::developPlaceholderRaster();
  DevelopChild& src = in.children[int(pm::develop::DevelopChildSlot::src)];
  src.image = image, src.tiling = ChildTiling::decal, src.sampling = ChildSampling::linear;
  in.children[int(pm::develop::DevelopChildSlot::srcRaw)] = src;
  in.u.uSrcSize = {float(image->width()), float(image->height())};
  return in;
}

struct Stage {
  const char* name;
  std::function<void(pm::develop::DevelopUniforms&)> set;
  bool wideRings = false; // read from a reduced level at this size
};

// The bound: the share of pixels past 2/255 and the largest difference.
struct Bound {
  double share = 0.001, worst = 8.0 / 255;
};

const std::vector<Stage>& stages() {
  static const std::vector<Stage> s = {
      {"sharpening 150, radius 3, detail 100",
       [](auto& u) { u.uSharpAmount = 1.5f, u.uSharpRadius = 3.0f, u.uSharpDetail = 1.0f; }},
      {"sharpening 150, radius 0.5, detail 0, masking 100",
       [](auto& u) {
         u.uSharpAmount = 1.5f, u.uSharpRadius = 0.5f, u.uSharpDetail = 0.0f, u.uSharpMasking = 1.0f;
       }},
      {"texture +100", [](auto& u) { u.uTexture = 1.0f, u.uTextureRadius = 2.5f; }},
      {"texture -100", [](auto& u) { u.uTexture = -1.0f, u.uTextureRadius = 2.5f; }},
      {"clarity +100", [](auto& u) { u.uClarity = 1.0f; }, true},
      {"clarity -100", [](auto& u) { u.uClarity = -1.0f; }, true},
  };
  return s;
}

// The top, a middle band and the bottom of the picture, where the rings leave it and where not
// (`rows` high at the edges, a few more in the middle); with a node set-up, each stage in that
// node's colour space.
void expectWithinBound(const RasterRef& image, const std::string& picture, Bound wide = {},
                       const std::function<void(pm::develop::DevelopUniforms&)>& node = {}, int rows = 40) {
  const int w = image->width(), h = image->height();
  const int half = rows * 3 / 5;
  const int bands[3][2] = {{0, rows}, {h / 2 - half, h / 2 + half}, {h - rows, h}};
  for (const Stage& stage : stages()) {
    DevelopInputs in = inputsFor(image);
    stage.set(in.u);
    if (node) node(in.u);
    long pixels = 0, over2 = 0;
    double worst = 0;
    int worstX = 0, worstY = 0;
    for (const auto& band : bands) {
      const int y0 = band[0], y1 = band[1];
      std::vector<float> fast(std::size_t(w) * (y1 - y0) * 4), full(fast.size());
      pm::develop::developRows(in, w, y0, y1, fast.data());
      pm::develop::developRowsScalar(in, w, y0, y1, full.data());
      for (std::size_t p = 0; p < fast.size() / 4; ++p) {
        double most = 0;
        for (int c = 0; c < 3; ++c)
          most = std::max(most, std::fabs(double(fast[p * 4 + c]) - full[p * 4 + c]));
        ++pixels;
        if (most > 2.0 / 255) ++over2;
        if (most > worst) worst = most, worstX = int(p % w), worstY = y0 + int(p / w);
      }
    }
    const Bound bound = stage.wideRings ? wide : Bound{};
    EXPECT_LE(double(over2), bound.share * double(pixels))
        << picture << ", " << stage.name << ": " << over2 << " of " << pixels << " pixels past 2/255";
    EXPECT_LE(worst, bound.worst) << picture << ", " << stage.name << ": " << worst * 255 << "/255 at ("
                                  << worstX << ", " << worstY << ")";
  }
}

TEST(DevelopDetailForm, ResolutionChartWithinTheBoundOfTheFullTaps) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const RasterRef chart = pictureFromMagick(pm::test::makeTempDir("chart"), "chart", chartDrawing());
  ASSERT_TRUE(chart);
  ASSERT_EQ(chart->width(), kW);
  // Near the fan's centre the wedges at clarity's ring radius are under two pixels wide: the
  // full-resolution point taps alias there (each lands on a wedge or a gap as it happens) while
  // a reduced level takes their mean. There, and only there, the difference reaches about 17/255
  // (the band through the centre: 0.8 % of the pixels tested past 2/255).
  expectWithinBound(chart, "resolution chart", Bound{0.01, 20.0 / 255});
}

// A seeded fractal plasma with Gaussian noise, made by ImageMagick.
RasterRef noisyPlasma() {
  return pictureFromMagick(pm::test::makeTempDir("plasma"), "plasma",
                           {"-seed", "7", "-size", std::to_string(kW) + "x" + std::to_string(kH),
                            "plasma:fractal", "-attenuate", "0.6", "+noise", "Gaussian"});
}

TEST(DevelopDetailForm, NoisyPlasmaWithinTheBoundOfTheFullTaps) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const RasterRef plasma = noisyPlasma();
  ASSERT_TRUE(plasma);
  expectWithinBound(plasma, "noisy plasma");
}

// In a node's space the luma plane holds each texel's node luma (a tap between texels converts its
// footprint's colour, as the full-resolution taps do) and the reduced levels the blocks' mean node
// luma: sharpening and texture keep the bound, in a log space over a matrix, in CIELAB and in a
// matrix space without a curve (there the taps between texels read the luminance plane of node
// channels, the picture having no negative ones). The node's curves bend the levels' means
// further from the full taps' ring means than the gamma alone does: clarity at ±100 on the noisy
// plasma reaches about 2.2 % of the pixels past 2/255 and 10.4/255 at worst, held here to 3 % and
// 12/255. A node space's luma shows in every pixel the stages read, so bands of 16 rows (about 1.9 %
// and the same worst) show it as well as the working-space tests' taller ones, at a third of the
// cost of the scalar taps.
TEST(DevelopDetailForm, NodeSpacesWithinTheBoundOfTheFullTaps) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const RasterRef plasma = noisyPlasma();
  ASSERT_TRUE(plasma);
  for (const auto& [space, gamma] :
       {std::pair{"rec2020", "sony-slog3"}, std::pair{"lab", "linear"}, std::pair{"prophoto", "linear"}}) {
    expectWithinBound(plasma, std::string("noisy plasma in ") + space + "/" + gamma, Bound{0.03, 12.0 / 255},
                      [space = space, gamma = gamma](pm::develop::DevelopUniforms& u) {
                        pm::develop::setNodeUniforms(
                            u, pm::develop::JWNodeSpaceFor(pm::develop::JWNodeColorSpaceIndex(space),
                                                           pm::develop::JWNodeGammaIndex(gamma)));
                      },
                      16);
  }
}

TEST(DevelopDetailForm, RawFixtureWithinTheBoundOfTheFullTaps) {
  const RasterRef raw = dngPicture(pm::test::makeTempDir("dng"));
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->width(), kW);
  expectWithinBound(raw, "mkrawfixture DNG");
}

// A smooth wave with a fine checker over it, with clarity and sharpening on.
DevelopInputs wavesWithClarity() {
  std::vector<uint16_t> bits(std::size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint16_t* p = &bits[(std::size_t(y) * kW + x) * 4];
      const float v =
          0.2f + 0.15f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.031f) + ((x ^ y) & 1) * 0.02f;
      p[0] = pm::develop::floatToHalf(v), p[1] = pm::develop::floatToHalf(v * 0.9f),
      p[2] = pm::develop::floatToHalf(v * 1.1f), p[3] = pm::develop::floatToHalf(1.0f);
    }
  }
  DevelopInputs in = inputsFor(Raster::makeHalf(kW, kH, std::move(bits)));
  in.u.uClarity = 0.7f, in.u.uSharpAmount = 0.5f;
  return in;
}

// The wide rings read a reduced level at this size, and the levels of a whole picture serve a
// band exactly as the band's own do.
TEST(DevelopDetailForm, SharedLevelsGiveTheBandsOwnResult) {
  const DevelopInputs in = wavesWithClarity();
  const auto whole = pm::develop::developLumaLevels(in, kW, 0, kH);
  ASSERT_TRUE(whole) << "clarity's rings at this size read a level";
  for (int y0 : {0, 448, kH - 44}) {
    const int y1 = std::min(y0 + 64, kH);
    std::vector<float> own(std::size_t(kW) * (y1 - y0) * 4), shared(own.size());
    pm::develop::developRows(in, kW, y0, y1, own.data());
    pm::develop::developRows(in, kW, y0, y1, shared.data(), whole.get());
    EXPECT_EQ(own, shared) << "band at " << y0;
  }
  // A translucent picture takes the full-resolution taps.
  std::vector<uint16_t> clear(std::size_t(64) * 40 * 4, pm::develop::floatToHalf(0.5f));
  DevelopInputs translucent = inputsFor(Raster::makeHalf(64, 40, std::move(clear)));
  translucent.u.uClarity = 1.0f, translucent.u.uSrcSize = {4000.0f, 40.0f};
  EXPECT_FALSE(pm::develop::developLumaLevels(translucent, 64, 0, 40));
}

// A row range drawn with the whole picture's levels handed in gives the rows it draws with its
// own, at the top, in the middle (the rings reaching past the range both ways) and at the end.
TEST(DevelopDetailForm, RowRangeWithThePicturesLevelsGivesItsOwnRows) {
  const DevelopInputs in = wavesWithClarity();
  const auto whole = pm::develop::developLumaLevels(in, kW, 0, kH);
  ASSERT_TRUE(whole);
  for (const auto& [y0, y1] : {std::pair{0, 128}, std::pair{448, 512}, std::pair{896, kH}}) {
    auto draw = [&](const pm::develop::DevelopLumaLevels* levels) {
      std::vector<uint16_t> rows(std::size_t(kW) * (y1 - y0) * 4, 0xFFFF);
      std::mutex mutex;
      pm::develop::JWDrawDevelopShaderRowRange(
          in, kW, kH, y0, y1,
          [&](int32_t y, const uint16_t* row) {
            std::lock_guard<std::mutex> lock(mutex);
            std::copy(row, row + std::size_t(kW) * 4, rows.begin() + std::ptrdiff_t(y - y0) * kW * 4);
          },
          levels);
      return rows;
    };
    const std::vector<uint16_t> own = draw(nullptr), shared = draw(whole.get());
    EXPECT_EQ(std::count(own.begin(), own.end(), uint16_t(0xFFFF)), 0) << "range at " << y0;
    EXPECT_EQ(own, shared) << "range at " << y0;
  }
}

} // namespace detail_form_test
