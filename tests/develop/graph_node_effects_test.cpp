// SPDX-License-Identifier: GPL-3.0-or-later
// The graph's node effects: the twenty blend modes on one-pixel inputs against their formulas (in
// range and outside it, at several opacities), the layer and parallel mixers, the channel split and
// merge with and without a node colour space, stretching, the failed-effect and GPU seams.
#include "develop/graph_node_effects.h"

#include "develop/develop_effects.h"
#include "develop/develop_gpu.h"
#include "develop/develop_node_prelude.h"
#include "develop/develop_uniforms.h"
#include "develop/float_half.h"
#include "develop/node_spaces.h"
#include "tests/develop/develop_gpu_test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace graph_node_effects_test {
namespace {

namespace dv = pm::develop;
using pm::decode::JWChainNodeKind;
using pm::decode::JWRawDevelopChainStep;

// Expected colours are kept in doubles, so they carry more precision than the half-float pictures
// they are compared with. Index 0 reads red and 1 green; any other index reads blue, so callers
// keep to 0..2.
struct D3 {
  double r, g, b;
  double operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
};

// Fills a picture with one colour, opaque unless a is given. The signed half conversion matters
// here: tests feed colours such as (0.5, -0.25, 3) and expect the negative channel to come back
// negative.
dv::RasterRef solid(int w, int h, D3 c, double a = 1) {
  std::vector<uint16_t> px;
  for (int i = 0; i < w * h; ++i)
    for (double v : {c.r, c.g, c.b, a}) px.push_back(dv::floatToHalfSigned(float(v)));
  return dv::Raster::makeHalf(w, h, std::move(px));
}

// Alpha is left out, so a test that cares about it reads channel 3 through valueAt itself. The
// reference is dereferenced directly and must hold a picture.
D3 pixel(const dv::RasterRef& r, int x = 0, int y = 0) {
  return {r->valueAt(x, y, 0), r->valueAt(x, y, 1), r->valueAt(x, y, 2)};
}

// The tolerance has a fixed and a relative part because half-float steps grow with the value: a
// wanted 0 allows an error of 0.001, a wanted 1.75 allows 0.00275.
void expectNear(D3 got, D3 want, const std::string& what) {
  for (int k = 0; k < 3; ++k) {
    // One-pixel results pass through one half-float rounding.
    const double tol = 1e-3 + 1e-3 * std::fabs(want[k]);
    EXPECT_NEAR(got[k], want[k], tol) << what << " channel " << k;
  }
}

// ---- The formulas, in doubles, written from the mode table ----------------------------------

double lum(D3 c) {
  // The weights add up to 1, so a grey has its own value as luminance, and adding d to each
  // channel raises the luminance by exactly d. setLum relies on that.
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}
double mx(D3 c) {
  return std::max({c.r, c.g, c.b});
}
double mn(D3 c) {
  return std::min({c.r, c.g, c.b});
}
// Stretches the channels so that the smallest becomes 0 and the largest s, with the middle one
// kept in proportion: (0.25, 0.5, 0.75) with s = 0.5 gives (0, 0.25, 0.5). A grey has no spread to
// stretch and would divide by zero, so it becomes black.
D3 setSat(D3 c, double s) {
  const double n = mn(c), range = mx(c) - n;
  if (range <= 0.000001) return {0, 0, 0};
  return {(c.r - n) * s / range, (c.g - n) * s / range, (c.b - n) * s / range};
}
// Pulls a colour back into range by scaling its distance from its own luminance, which leaves the
// luminance unchanged. With l = 0.5 and a lowest channel of -0.5 the factor is 0.5 / 1, and that
// channel lands on 0. l, n and x are read once, before either scaling.
D3 clip(D3 c) {
  const double l = lum(c), n = mn(c), x = mx(c);
  // The lambda overwrites the parameter c through its reference capture. The braces build the
  // whole new colour before it is assigned, so each channel is computed from the old values.
  auto scale = [&](double f) { c = {l + (c.r - l) * f, l + (c.g - l) * f, l + (c.b - l) * f}; };
  if (n < 0) scale(l / std::max(l - n, 0.000001));
  if (x > 1) scale((1 - l) / std::max(x - l, 0.000001));
  return c;
}
// The shift alone reaches the wanted luminance but can push channels below 0 or above 1; clip then
// brings them back without moving the luminance.
D3 setLum(D3 c, double l) {
  const double d = l - lum(c);
  return clip({c.r + d, c.g + d, c.b + d});
}
double c01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// Reference result for mode number mode, with d as the base below and s as the source above. Modes
// 16 and up treat the colour as a whole and work on clamped values; the lower ones go channel by
// channel. The mode numbers are positions in JWBlendModeNames, so the cases must follow that
// order.
D3 blendFormula(int mode, D3 d, D3 s, double opacity) {
  const D3 dc{c01(d.r), c01(d.g), c01(d.b)}, sc{c01(s.r), c01(s.g), c01(s.b)};
  D3 b{};
  if (mode >= 16) {
    // The four whole-colour modes differ in what each side gives: 16 takes the source's hue with
    // the base's saturation and luminance, 17 the base with the source's saturation, 18 the source
    // with the base's luminance, 19 the base with the source's luminance.
    if (mode == 16) b = setLum(setSat(sc, mx(dc) - mn(dc)), lum(dc));
    if (mode == 17) b = setLum(setSat(dc, mx(sc) - mn(sc)), lum(dc));
    if (mode == 18) b = setLum(sc, lum(dc));
    if (mode == 19) b = setLum(dc, lum(sc));
  } else {
    double out[3];
    for (int k = 0; k < 3; ++k) {
      // Both readings are kept because the modes differ: x and y are the raw values, used by the
      // plain arithmetic modes, while xc and yc are clamped to 0..1 for overlay, hard light, soft
      // light, dodge and burn.
      const double x = d[k], y = s[k], xc = dc[k], yc = sc[k];
      double v = 0;
      switch (mode) {
      case 0:
        v = y;
        break;
      case 1:
        v = x + y;
        break;
      case 2:
        v = x - y;
        break;
      case 3:
        v = std::fabs(x - y);
        break;
      case 4:
        v = x * y;
        break;
      case 5:
        v = x + y - x * y;
        break;
      case 6:
        // Overlay picks its branch by the base, while case 7 uses the same two expressions but
        // picks by the source. For base 0.25 and source 0.625, overlay gives 2 * 0.25 * 0.625 =
        // 0.3125 and hard light 1 - 2 * 0.75 * 0.375 = 0.4375.
        v = xc < 0.5 ? 2 * xc * yc : 1 - 2 * (1 - xc) * (1 - yc);
        break;
      case 7:
        v = yc < 0.5 ? 2 * xc * yc : 1 - 2 * (1 - xc) * (1 - yc);
        break;
      case 8: {
        // The square root and the polynomial meet at 0.25, where both give 0.5, so the curve has
        // no jump there: ((16 * 0.25 - 12) * 0.25 + 4) * 0.25 = 0.5.
        const double D = xc >= 0.25 ? std::sqrt(xc) : ((16 * xc - 12) * xc + 4) * xc;
        v = yc < 0.5 ? xc - (1 - 2 * yc) * xc * (1 - xc) : xc + (2 * yc - 1) * (D - xc);
        break;
      }
      case 9:
        v = std::min(x, y);
        break;
      case 10:
        v = std::max(x, y);
        break;
      case 11:
        // A full source gives 1 even over a black base, where the division alone would give 0.
        // Below 1, the floor on the divisor keeps the quotient finite.
        v = yc >= 1 ? 1 : std::min(1.0, xc / std::max(1 - yc, 0.00001));
        break;
      case 12:
        // The zero case has to come first: over a base of 1 the division would give 1 - 0 /
        // 0.00001 = 1, but a black source must burn to 0.
        v = yc <= 0 ? 0 : 1 - std::min(1.0, (1 - xc) / std::max(yc, 0.00001));
        break;
      case 13:
        v = x + y - 2 * x * y;
        break;
      case 14:
        v = x + y - 1;
        break;
      case 15:
        v = x + 2 * y - 1;
        break;
      }
      out[k] = v;
    }
    b = {out[0], out[1], out[2]};
  }
  // Opacity mixes from the raw base d, not the clamped one, so opacity 0 returns an out-of-range
  // base untouched even in the clamped modes.
  const double t = c01(opacity);
  return {d.r + (b.r - d.r) * t, d.g + (b.g - d.g) * t, d.b + (b.b - d.b) * t};
}

// Entry i of blend and of opacity belongs to input i of the node. Either list may be shorter than
// the inputs; the missing entries then act as normal and full opacity.
JWRawDevelopChainStep layerStep(std::vector<std::string> blend, std::vector<ns::Any> opacity) {
  JWRawDevelopChainStep s;
  s.kind = JWChainNodeKind::layerMixer;
  s.blend = std::move(blend);
  s.opacity = std::move(opacity);
  return s;
}

// Renders one blend of s over d on a single pixel. The base is input 0, whose own entry has no
// effect, so the mode and opacity under test sit at index 1. Device 1 stays on the CPU.
dv::RasterRef layer(D3 d, D3 s, const std::string& mode, ns::Any opacity, int device = 1) {
  return dv::JWGraphEvaluateNode(layerStep({"normal", mode}, {ns::Any(1), opacity}),
                                 {solid(1, 1, d), solid(1, 1, s)}, nullptr, 0, device, 0, 0);
}

// The order is part of the contract: a name's position is the mode number that blendFormula
// switches on, so a moved name would pair a mode with the wrong formula.
TEST(GraphBlendModes, NamesInOrder) {
  const auto& names = dv::JWBlendModeNames();
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names[0], "normal");
  EXPECT_EQ(names[8], "softLight");
  EXPECT_EQ(names[15], "linearLight");
  EXPECT_EQ(names[19], "luminosity");
  EXPECT_EQ(dv::JWBlendModeForName("colorBurn"), 12);
  // The lookup is case-sensitive and gives an empty result for unknown names, rather than falling
  // back to mode 0.
  EXPECT_FALSE(dv::JWBlendModeForName("ColorBurn"));
  EXPECT_FALSE(dv::JWBlendModeForName(""));
}

// Values worked out by hand for d = (0.25, 0.5, 0.75), s = (0.125, 0.625, 1), opacity 1.
TEST(GraphBlendModes, SeparableModesByHand) {
  const D3 d{0.25, 0.5, 0.75}, s{0.125, 0.625, 1};
  struct Case {
    const char* mode;
    D3 want;
  };
  // The colorBurn row shows the three ways it can go: red is 1 - min(1, 0.75 / 0.125) = 0, green 1
  // - 0.5 / 0.625 = 0.2, and blue, with a source of 1, stays at 0.75. Rows such as add and
  // subtract leave 0..1 on purpose, as those modes do not clamp.
  const Case cases[] = {
      {"normal", {0.125, 0.625, 1}},
      {"add", {0.375, 1.125, 1.75}},
      {"subtract", {0.125, -0.125, -0.25}},
      {"difference", {0.125, 0.125, 0.25}},
      {"multiply", {0.03125, 0.3125, 0.75}},
      {"screen", {0.34375, 0.8125, 1}},
      {"overlay", {0.0625, 0.625, 1}},
      {"hardLight", {0.0625, 0.625, 1}},
      {"softLight", {0.109375, 0.5 + 0.25 * (std::sqrt(0.5) - 0.5), std::sqrt(0.75)}},
      {"darken", {0.125, 0.5, 0.75}},
      {"lighten", {0.25, 0.625, 1}},
      {"colorDodge", {0.25 / 0.875, 1, 1}},
      {"colorBurn", {0, 0.2, 0.75}},
      {"exclusion", {0.3125, 0.5, 0.25}},
      {"linearBurn", {-0.625, 0.125, 0.75}},
      {"linearLight", {-0.5, 0.75, 1.75}},
  };
  for (const Case& c : cases) {
    const dv::RasterRef out = layer(d, s, c.mode, ns::Any(1.0));
    ASSERT_TRUE(out) << c.mode;
    expectNear(pixel(out), c.want, c.mode);
    EXPECT_EQ(out->valueAt(0, 0, 3), 1.f) << c.mode;
  }
  // A source of exactly 0 burns to 0, whatever the base; unknown and empty names blend as normal.
  expectNear(pixel(layer({0.25, 0.5, 1}, {0, 0, 0}, "colorBurn", ns::Any(1.0))), {0, 0, 0}, "burn by 0");
  for (const char* name : {"nonsense", "", "Multiply"})
    expectNear(pixel(layer(d, s, name, ns::Any(1.0))), s, name);
}

// Every mode against the formulas: inputs inside 0..1 and outside it (where the clamped modes and
// the unclamped ones part), at full, half and out-of-range opacities.
TEST(GraphBlendModes, AllModesMatchTheFormulasClampedAndNot) {
  struct Pair {
    const char* name;
    D3 d, s;
  };
  const Pair pairs[] = {
      {"in range", {0.25, 0.5, 0.75}, {0.125, 0.625, 1}},
      {"in range, dark source", {0.625, 0.125, 0.875}, {0.375, 0.25, 0.0625}},
      {"outside", {1.5, -0.25, 0.5}, {2, 0.5, -0.5}},
      {"outside, bright base", {3, 0.75, 1.25}, {-1, 0.25, 0.5}},
  };
  struct Opacity {
    ns::Any value;
    double acts;
  };
  // acts is the opacity the formula is given for each stored value. Numbers are clamped to 0..1, a
  // bool and an integer count as numbers, and a string is not parsed: "0.5" acts as 1.
  const Opacity opacities[] = {{ns::Any(1.0), 1},  {ns::Any(0.5), 0.5}, {ns::Any(1.7), 1},
                               {ns::Any(-0.2), 0}, {ns::Any(true), 1},  {ns::Any(int64_t(0)), 0},
                               {ns::Any("0.5"), 1}};
  const auto& names = dv::JWBlendModeNames();
  for (const Pair& p : pairs) {
    for (int mode = 0; mode < 20; ++mode) {
      for (const Opacity& o : opacities) {
        const std::string what =
            std::string(p.name) + " " + names[size_t(mode)] + " opacity " + o.value.description();
        const dv::RasterRef out = layer(p.d, p.s, names[size_t(mode)], o.value);
        ASSERT_TRUE(out) << what;
        expectNear(pixel(out), blendFormula(mode, p.d, p.s, o.acts), what);
      }
    }
  }
  // A clamped mode differs from its unclamped reading where the values are outside 0..1.
  const D3 over = pixel(layer({1.5, -0.25, 0.5}, {2, 0.5, -0.5}, "overlay", ns::Any(1.0)));
  // Unclamped values would give 1 - 2 * (-0.5) * (-1) = 0 for red and 2 * (-0.25) * 0.5 = -0.25
  // for green, so these two checks tell the two readings apart.
  EXPECT_NEAR(over.r, 1, 1e-3); // dc = 1, sc = 1
  EXPECT_NEAR(over.g, 0, 1e-3); // dc = 0
}

// The mode reaches the pixel function as a float, so it is matched by ranges around whole numbers.
// Values below the first range act as normal and values beyond the last as luminosity, as -3 and
// 40 show.
TEST(GraphBlendModes, PixelFunctionReadsTheModeByHalfIntegers) {
  const dv::Vec3f d{0.25f, 0.5f, 0.75f}, s{0.125f, 0.625f, 1};
  // 0.49 is normal, 0.5 add; 18.5 and above luminosity.
  EXPECT_FLOAT_EQ(dv::JWBlendPixel(d, s, 0.49f, 1).r, 0.125f);
  EXPECT_FLOAT_EQ(dv::JWBlendPixel(d, s, 0.5f, 1).r, 0.375f);
  EXPECT_FLOAT_EQ(dv::JWBlendPixel(d, s, -3, 1).r, 0.125f);
  const dv::Vec3f lumA = dv::JWBlendPixel(d, s, 18.5f, 1), lumB = dv::JWBlendPixel(d, s, 40, 1);
  const D3 want = blendFormula(19, {0.25, 0.5, 0.75}, {0.125, 0.625, 1}, 1);
  // Shifting the base by the luminance difference, 0.545775 - 0.4649 = 0.080875, gives green
  // 0.580875. The pixel is read directly, without going through a half-float picture, so the
  // tolerance can be tight.
  EXPECT_NEAR(lumA.g, want.g, 1e-6);
  EXPECT_NEAR(lumB.g, want.g, 1e-6);
}

TEST(GraphLayerMixer, ModesAndOpacitiesPerInput) {
  JWRawDevelopChainStep s =
      layerStep({"normal", "multiply", "", "nonsense", "screen"},
                {ns::Any(0.3), ns::Any(1.7), ns::Any(-0.2), ns::Any("x"), ns::Any(false)});
  std::vector<int> modes;
  std::vector<float> opacities;
  // Asking for seven inputs with only five entries shows the padding: the last two become mode 0
  // and opacity 1. Empty and unknown names also give mode 0, and the string "x" gives opacity 1.
  dv::JWGraphLayerModes(s, 7, modes, opacities);
  EXPECT_EQ(modes, (std::vector<int>{0, 4, 0, 0, 5, 0, 0}));
  EXPECT_EQ(opacities, (std::vector<float>{0.3f, 1, 0, 1, 0, 1, 1}));
  JWRawDevelopChainStep bare;
  bare.kind = JWChainNodeKind::layerMixer;
  // The vectors still hold seven entries from the call above, so this also shows that old contents
  // are replaced and not appended to.
  dv::JWGraphLayerModes(bare, 2, modes, opacities);
  EXPECT_EQ(modes, (std::vector<int>{0, 0}));
  EXPECT_EQ(opacities, (std::vector<float>{1, 1}));
}

TEST(GraphLayerMixer, StacksInOrderSkippingMissingImages) {
  const D3 a{0.5, 0.5, 0.5}, b{0.25, 0.125, 1}, c{0.75, 0.25, 0.5};
  // (a multiply b) add c at half opacity; the null entries play no part, the first image is the base.
  const JWRawDevelopChainStep s = layerStep({"screen", "normal", "multiply", "add"},
                                            {ns::Any(0.1), ns::Any(0.2), ns::Any(1.0), ns::Any(0.5)});
  const dv::RasterRef out = dv::JWGraphEvaluateNode(
      s, {nullptr, solid(1, 1, a), solid(1, 1, b), solid(1, 1, c)}, nullptr, 0, 1, 0, 0);
  ASSERT_TRUE(out);
  const D3 ab = blendFormula(4, a, b, 1);
  expectNear(pixel(out), blendFormula(1, ab, c, 0.5), "stack");

  // One image: itself re-rendered, opaque; its own mode and opacity play no part.
  const dv::RasterRef one = dv::JWGraphEvaluateNode(layerStep({"subtract"}, {ns::Any(0.0)}),
                                                    {solid(2, 2, {0.5, -0.25, 3}, 0.5)}, nullptr, 0, 1, 0, 0);
  ASSERT_TRUE(one);
  expectNear(pixel(one, 1, 1), {0.5, -0.25, 3}, "single");
  EXPECT_EQ(one->valueAt(1, 1, 3), 1.f);

  EXPECT_FALSE(dv::JWGraphEvaluateNode(s, {nullptr, nullptr}, nullptr, 0, 1, 0, 0));
  EXPECT_FALSE(dv::JWGraphEvaluateNode(s, {}, nullptr, 0, 1, 0, 0));

  // A deep stack over a picture of several bands: 24 layers added one after another.
  std::vector<dv::RasterRef> many = {solid(70, 130, {0, 0, 0})};
  // 24 additions of 0.03125 and 0.0625 give 0.75 and 1.5. These sums are exact in half floats, so
  // a larger error would come from the stacking and not from rounding. The rows read are the
  // first, one inside and the last.
  std::vector<std::string> adds = {"normal"};
  for (int i = 0; i < 24; ++i) {
    many.push_back(solid(70, 130, {0.03125, 0.0625, -0.03125}));
    adds.push_back("add");
  }
  const dv::RasterRef deep = dv::JWGraphEvaluateNode(layerStep(adds, {}), many, nullptr, 0, 1, 0, 0);
  ASSERT_TRUE(deep);
  for (int y : {0, 64, 129}) expectNear(pixel(deep, 69, y), {0.75, 1.5, -0.75}, "deep stack");
}

TEST(GraphLayerMixer, StretchesOtherSizesToTheBottomLayer) {
  // Top 2 × 1: 0 on the left, 1 on the right, stretched over 4 × 2 with bilinear taps.
  std::vector<uint16_t> px;
  for (float v : {0.f, 1.f})
    for (float c : {v, v, v, 1.f}) px.push_back(dv::floatToHalf(c));
  const dv::RasterRef top = dv::Raster::makeHalf(2, 1, std::move(px));
  const dv::RasterRef out = dv::JWGraphEvaluateNode(layerStep({"normal", "normal"}, {}),
                                                    {solid(4, 2, {0.5, 0.5, 0.5}), top}, nullptr, 0, 1, 0, 0);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width(), 4);
  ASSERT_EQ(out->height(), 2);
  // Pixel centres 0.5 .. 3.5 map to 0.25 .. 1.75 in the top image: clamped, 0.25, 0.75, clamped.
  const double want[4] = {0, 0.25, 0.75, 1};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(out->valueAt(x, y, 0), want[x], 1e-3) << x << "," << y;
}

TEST(GraphParallelMixer, AddsEachBranchsDifferenceToTheFork) {
  // The null branch in the middle adds nothing. Green, for example, is 0.5 + (0.25 - 0.5) + (1.5 -
  // 0.5) = 1.25, above 1 and not clamped.
  const D3 f{0.5, 0.5, 0.5}, b1{0.75, 0.25, 0.5}, b2{0.5, 1.5, -0.25};
  JWRawDevelopChainStep s;
  s.kind = JWChainNodeKind::parallelMixer;
  const dv::RasterRef out =
      dv::JWGraphEvaluateNode(s, {solid(1, 1, b1), nullptr, solid(1, 1, b2)}, solid(1, 1, f), 0, 1, 0, 0);
  ASSERT_TRUE(out);
  expectNear(pixel(out),
             {f.r + (b1.r - f.r) + (b2.r - f.r), f.g + (b1.g - f.g) + (b2.g - f.g),
              f.b + (b1.b - f.b) + (b2.b - f.b)},
             "fork and two branches");
  // No fork: the first branch serves as the fork, so B1 + 0 + (B2 - B1) = B2.
  const dv::RasterRef noFork =
      dv::JWGraphEvaluateNode(s, {solid(1, 1, b1), solid(1, 1, b2)}, nullptr, 0, 1, 0, 0);
  ASSERT_TRUE(noFork);
  expectNear(pixel(noFork), b2, "no fork");
  EXPECT_FALSE(dv::JWGraphEvaluateNode(s, {nullptr}, nullptr, 0, 1, 0, 0));
  // The size is the fork's; a branch of another size is stretched.
  const dv::RasterRef sized = dv::JWGraphEvaluateNode(s, {solid(1, 1, b1)}, solid(3, 2, f), 0, 1, 0, 0);
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->width(), 3);
  expectNear(pixel(sized, 2, 1), b1, "stretched branch");
}

TEST(GraphSplitAndMerge, ChannelsInWorkingLinear) {
  const D3 c{0.25, -0.5, 2};
  JWRawDevelopChainStep split;
  split.kind = JWChainNodeKind::splitter;
  struct Case {
    int channel;
    double v;
  };
  // Channel numbers outside 0..2 go to the nearest valid one, so 5 reads blue and -3 reads red.
  // The chosen value fills all three colour channels.
  for (const Case& k : {Case{0, 0.25}, Case{1, -0.5}, Case{2, 2}, Case{5, 2}, Case{-3, 0.25}}) {
    const dv::RasterRef out = dv::JWGraphEvaluateNode(split, {solid(1, 1, c)}, nullptr, k.channel, 1, 0, 0);
    ASSERT_TRUE(out) << k.channel;
    expectNear(pixel(out), {k.v, k.v, k.v}, "channel " + std::to_string(k.channel));
  }
  EXPECT_FALSE(dv::JWGraphEvaluateNode(split, {nullptr}, nullptr, 0, 1, 0, 0));

  JWRawDevelopChainStep merge;
  merge.kind = JWChainNodeKind::combiner;
  // Input i supplies only its own channel i. The 9s fill the channels that must not be read, so a
  // wrong pick would show up at once.
  const dv::RasterRef rgb = dv::JWGraphEvaluateNode(
      merge, {solid(1, 1, {0.25, 9, 9}), solid(1, 1, {9, 0.5, 9}), solid(1, 1, {9, 9, -0.75})}, nullptr, 0, 1,
      0, 0);
  ASSERT_TRUE(rgb);
  expectNear(pixel(rgb), {0.25, 0.5, -0.75}, "merge"); // unchanged without a node space: negatives kept
  // Only the green input: black red and blue, the size of the green one.
  const dv::RasterRef green =
      dv::JWGraphEvaluateNode(merge, {nullptr, solid(2, 1, {9, 0.5, 9})}, nullptr, 0, 1, 0, 0);
  ASSERT_TRUE(green);
  EXPECT_EQ(green->width(), 2);
  expectNear(pixel(green, 1, 0), {0, 0.5, 0}, "green only");
  EXPECT_FALSE(dv::JWGraphEvaluateNode(merge, {nullptr, nullptr, nullptr}, nullptr, 0, 1, 0, 0));
}

TEST(GraphSplitAndMerge, NodeColourSpaceRoundTrips) {
  // Index 0 is what the other calls pass for no node colour space, so hsv must have a higher index
  // for this test to exercise the conversion.
  const int hsv = dv::JWNodeColorSpaceIndex("hsv");
  ASSERT_GT(hsv, 0);
  // What the develop binder writes for the pair, as the effects must read it.
  dv::DevelopEffectBuilder binder;
  ASSERT_TRUE(dv::JWSetNodeUniforms(binder, hsv, 0));
  const dv::DevelopUniforms& u = binder.inputs().u;

  const D3 c{0.75, 0.25, 0.5};
  const dv::RasterRef source = solid(1, 1, c);
  const dv::Vec3f want = dv::nodeIn(u, dv::Vec3f(float(c.r), float(c.g), float(c.b)));
  JWRawDevelopChainStep split;
  split.kind = JWChainNodeKind::splitter;
  std::vector<dv::RasterRef> channels;
  for (int j = 0; j < 3; ++j) {
    // Each split converts the source into hsv and delivers one component as a grey picture. The
    // merge below gets the same index, since it has to undo the same conversion.
    channels.push_back(dv::JWGraphEvaluateNode(split, {source}, nullptr, j, 1, hsv, 0));
    ASSERT_TRUE(channels.back());
    EXPECT_NEAR(channels.back()->valueAt(0, 0, 0), want[j], 2e-3) << j;
  }
  JWRawDevelopChainStep merge;
  merge.kind = JWChainNodeKind::combiner;
  const dv::RasterRef back = dv::JWGraphEvaluateNode(merge, channels, nullptr, 0, 1, hsv, 0);
  ASSERT_TRUE(back);
  expectNear(pixel(back), c, "hsv round trip");
  // Negatives are cut on the way back.
  const dv::RasterRef cut = dv::JWGraphEvaluateNode(
      merge, {solid(1, 1, {-0.25, 0, 0}), solid(1, 1, {0, 1, 0}), solid(1, 1, {0, 0, 0.5})}, nullptr, 0, 1,
      hsv, 0);
  ASSERT_TRUE(cut);
  const D3 v = pixel(cut);
  EXPECT_GE(v.r, 0);
  EXPECT_GE(v.g, 0);
  EXPECT_GE(v.b, 0);
}

TEST(GraphNodeEffects, OtherKindsGiveNothing) {
  // Develop and image file steps are not drawn by this function, and 9 is a kind it does not know;
  // each gives a null picture even with a valid input.
  for (JWChainNodeKind kind : {JWChainNodeKind::develop, JWChainNodeKind::imageFile, JWChainNodeKind(9)}) {
    JWRawDevelopChainStep s;
    s.kind = kind;
    EXPECT_FALSE(dv::JWGraphEvaluateNode(s, {solid(1, 1, {1, 1, 1})}, nullptr, 0, 1, 0, 0));
  }
}

TEST(GraphNodeEffects, ImageShaderSizesAndBlack) {
  // A null image still makes a shader, one that draws opaque black at the given size. A null
  // shader or a zero width, tested below, gives no picture at all.
  const dv::RasterRef black = dv::JWGraphRasterizeShader(dv::JWGraphImageShader(nullptr, 3, 2), 3, 2, false);
  ASSERT_TRUE(black);
  for (int x = 0; x < 3; ++x) {
    expectNear(pixel(black, x, 1), {0, 0, 0}, "black");
    EXPECT_EQ(black->valueAt(x, 1, 3), 1.f);
  }
  EXPECT_FALSE(dv::JWGraphRasterizeShader(nullptr, 3, 2, false));
  EXPECT_FALSE(dv::JWGraphRasterizeShader(dv::JWGraphImageShader(nullptr, 3, 2), 0, 2, false));
  // The same size reads each texel as it is (nearest).
  std::vector<uint16_t> px;
  for (float v : {0.f, 0.25f, 0.5f, 0.75f})
    for (float c : {v, v, v, 1.f}) px.push_back(dv::floatToHalf(c));
  const dv::RasterRef ramp = dv::Raster::makeHalf(4, 1, std::move(px));
  const dv::RasterRef same = dv::JWGraphRasterizeShader(dv::JWGraphImageShader(ramp, 4, 1), 4, 1, false);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(same->valueAt(x, 0, 0), 0.25f * float(x));
}

// A device draws a node effect over image children through the framework's helper kernel; that road
// gives what the tree gives.
TEST(GraphNodeEffects, HelperKernelOverImagesEqualsTheTree) {
  const dv::HelperEffectRef blend = dv::JWRawMix().effects[int(dv::JWRawMixEffect::layerBlend)];
  ASSERT_TRUE(blend);
  dv::HelperEffectBuilder b(blend);
  // 8 is the position of softLight in the mode names, the mode that the tree below is given by
  // name. Mode, opacity and inputs must match on both roads, as the results are compared without
  // tolerance.
  b.setUniform("uMode", 8.f);
  b.setUniform("uOpacity", 0.75f);
  const dv::RasterRef d = solid(3, 2, {0.25, 0.5, 0.75}), s = solid(3, 2, {0.125, 0.625, 1});
  dv::DevelopChild dc, sc;
  dc.image = d, sc.image = s;
  dc.tiling = sc.tiling = dv::ChildTiling::clamp;
  EXPECT_TRUE(b.setChild("dstImg", dc));
  EXPECT_TRUE(b.setChild("srcImg", sc));
  const dv::RasterRef viaKernel = dv::JWRenderHelperShaderF16(*b.makeShader(), 3, 2);
  const dv::RasterRef viaTree = dv::JWGraphEvaluateNode(
      layerStep({"normal", "softLight"}, {ns::Any(1), ns::Any(0.75)}), {d, s}, nullptr, 0, 1, 0, 0);
  ASSERT_TRUE(viaKernel && viaTree);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(viaKernel->valueAt(2, 1, k), viaTree->valueAt(2, 1, k)) << k;
}

TEST(GraphNodeEffects, EffectThatFailsToBuildFailsOnlyItsNodes) {
  // Returning a message makes the build of that effect fail with it; an empty optional lets the
  // build go on. Only the layer blend is refused here.
  dv::setDevelopEffectBuildHook([](dv::DevelopEffectKind kind) -> std::optional<std::string> {
    if (kind == dv::DevelopEffectKind::graphLayerBlend) return std::string("no blend today");
    return std::nullopt;
  });
  testing::internal::CaptureStderr();
  const dv::JWRawMixTable table = dv::JWBuildRawMix();
  const std::string err = testing::internal::GetCapturedStderr();
  // The hook is taken out as soon as the table is built, so that it cannot affect effects built
  // later in the process.
  dv::setDevelopEffectBuildHook(nullptr);
  EXPECT_NE(err.find("[JWRawMix] SkSL error (effect 1): no blend today\n"), std::string::npos) << err;
  EXPECT_FALSE(table.effects[1]);
  EXPECT_TRUE(table.effects[0] && table.effects[2] && table.effects[3]);

  // The table built above takes effect only from this call. Layer nodes then fail for want of
  // their blend effect, while a parallel mixer, which uses another effect, still renders.
  dv::JWUseRawMixForTest(table);
  EXPECT_FALSE(layer({0.5, 0.5, 0.5}, {0.25, 0.25, 0.25}, "normal", ns::Any(1.0)));
  JWRawDevelopChainStep parallel;
  parallel.kind = JWChainNodeKind::parallelMixer;
  EXPECT_TRUE(dv::JWGraphEvaluateNode(parallel, {solid(1, 1, {1, 1, 1})}, nullptr, 0, 1, 0, 0));
  // An empty optional puts the regular table back; otherwise later tests in this process would
  // find no layer blend.
  dv::JWUseRawMixForTest(std::nullopt);
  EXPECT_TRUE(layer({0.5, 0.5, 0.5}, {0.25, 0.25, 0.25}, "normal", ns::Any(1.0)));
}

TEST(GraphNodeEffects, GPUShadingOnlyForDeviceTwoAndFallsBackToTheCPU) {
  int asked = 0;
  bool succeed = true;
  // Stands in for the GPU by counting requests and, on success, filling the picture with 0.75. It
  // captures locals by reference, so it must be removed before the test returns.
  dv::setGraphGPUShader([&](const dv::GraphShader&, int32_t w, int32_t h, std::vector<uint16_t>& pixels) {
    ++asked;
    if (!succeed) return false;
    pixels.assign(size_t(w) * size_t(h) * 4, dv::floatToHalf(0.75f));
    return true;
  });
  const D3 d{0.5, 0.5, 0.5}, s{0.25, 0.25, 0.25};
  EXPECT_NEAR(pixel(layer(d, s, "add", ns::Any(1.0), 2)).r, 0.75, 1e-6); // the GPU's pixels
  // Adding 0.5 and 0.25 gives 0.75 on the CPU as well, so it is the counter that tells which road
  // was taken.
  EXPECT_EQ(asked, 1);
  for (int device : {0, 1})
    expectNear(pixel(layer(d, s, "multiply", ns::Any(1.0), device)), {0.125, 0.125, 0.125}, "cpu");
  EXPECT_EQ(asked, 1);
  succeed = false;
  expectNear(pixel(layer(d, s, "multiply", ns::Any(1.0), 2)), {0.125, 0.125, 0.125}, "fallback");
  // The failed attempt still counts as a request, and the multiply result of 0.125 instead of 0.75
  // shows that the CPU drew the pixel.
  EXPECT_EQ(asked, 2);
  dv::setGraphGPUShader(nullptr);
  expectNear(pixel(layer(d, s, "multiply", ns::Any(1.0), 2)), {0.125, 0.125, 0.125}, "no gpu");
}

// The default GPU road on the develop's test device: every effect of the tree drawn there, the
// result the CPU's within the half-float steps of the inner images; a device that cannot draw
// leaves the node to the CPU.
TEST(GraphNodeEffects, DefaultGPURoadDrawsTheTreeOnTheDevice) {
  namespace td = dv::gpu_test_device;
  const D3 a{0.5, 0.25, 0.75}, b{0.125, 0.5, 0.25}, c{0.75, 0.75, 0.125};
  const JWRawDevelopChainStep s =
      layerStep({"normal", "softLight", "difference"}, {ns::Any(1), ns::Any(0.75), ns::Any(0.5)});
  // The second input is smaller than the base, so the tree also has to stretch an image on the
  // device. It is a solid colour, so stretching does not alter its value.
  const std::vector<dv::RasterRef> inputs = {solid(5, 3, a), solid(2, 2, b), solid(5, 3, c)};
  const dv::RasterRef cpu = dv::JWGraphEvaluateNode(s, inputs, nullptr, 0, 1, 0, 0);
  ASSERT_TRUE(cpu);
  for (bool failDraw : {false, true}) {
    SCOPED_TRACE(failDraw ? "device fails" : "device draws");
    td::TestDevice::Counters counters;
    td::TestDeviceOptions options;
    options.failHelperDraw = failDraw;
    // Each pass starts from a reset state with fresh counters, which is why the provider is
    // expected to be asked exactly once in each.
    dv::JWDevelopGPUResetForTest();
    dv::JWInstallDevelopGPUContextProvider(td::provider(options, &counters));
    const int before = counters.budgetedSurfaces;
    const dv::RasterRef gpu = dv::JWGraphEvaluateNode(s, inputs, nullptr, 0, 2, 0, 0);
    const int surfaces = counters.budgetedSurfaces - before;
    ASSERT_TRUE(gpu);
    EXPECT_EQ(counters.provided.load(), 1);
    // Two blends need at least two render targets. When drawing fails, one may be all there is,
    // because the target is made before the draw is tried.
    EXPECT_GE(surfaces, failDraw ? 1 : 2); // one render target per effect drawn
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) expectNear(pixel(gpu, x, y), pixel(cpu, x, y), "gpu against cpu");
    // Device 1 never touches the device.
    const int afterGpu = counters.budgetedSurfaces;
    ASSERT_TRUE(dv::JWGraphEvaluateNode(s, inputs, nullptr, 0, 1, 0, 0));
    EXPECT_EQ(counters.budgetedSurfaces.load(), afterGpu);
  }
  // Puts the default state back, so later tests do not reach the test device.
  dv::JWInstallDevelopGPUContextProvider({});
  dv::JWDevelopGPUResetForTest();
}

} // namespace
} // namespace graph_node_effects_test
