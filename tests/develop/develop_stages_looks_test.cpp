// SPDX-License-Identifier: GPL-3.0-or-later
// The display-referred looks against their formulas in double precision, the pass-through at 1.0
// and 1.0001, the LUT's tetrahedra and domains, and the skip thresholds of the looks.
#include "develop/develop_stages_looks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "develop/develop_kernel.h"
#include "develop/develop_output_encoding.h"
#include "develop/float_half.h"
#include "develop_reference.h"

namespace {

using develop_ref::D3;
using develop_ref::dotd;
using develop_ref::expectWithinHalfStep;
using develop_ref::kRec709;
using develop_ref::smooth;
using develop_ref::toD;
using pm::develop::DevelopChild;
using pm::develop::DevelopUniforms;
using pm::develop::PassMarkers;
using pm::develop::Raster;
using pm::develop::RasterRef;
using pm::develop::Vec2f;
using pm::develop::Vec3f;

// Recomputes the develop looks in double precision and compares them with the float results,
// mostly through expectWithinHalfStep. The colours below are the common input; none reaches 1.0,
// so no channel is passed through and the formulas apply to all three. strip() turns float tables
// into the half-float images that serve as curves and LUT atlases, while makeLut() and
// tetraReference() share one set of nodes so that atlas and reference agree. Pass markers are
// taken from the colour as it enters, before a look changes it. The tests near the end run whole
// rows through developRowsScalar, where skip thresholds and the mapping to source pixels come into
// play.
const std::vector<Vec3f> kEncoded = {{0, 0, 0},          {0.02f, 0.05f, 0.01f}, {0.2f, 0.3f, 0.6f},
                                     {0.5f, 0.5f, 0.5f}, {0.8f, 0.3f, 0.1f},    {0.95f, 0.9f, 0.85f},
                                     {0.7f, 0.9f, 0.99f}};

std::string label(const char* what, Vec3f c) {
  char text[128];
  std::snprintf(text, sizeof text, "%s on (%g, %g, %g)", what, double(c.r), double(c.g), double(c.b));
  return text;
}

// The width follows from the data: 1024 * 6 * 4 floats in 6 rows give an image 1024 wide. The size
// must be a multiple of 4 * rows, and rows must not be zero. Values are rounded to half floats
// here, so a reference that needs exact table values has to round them the same way.
DevelopChild strip(int rows, const std::vector<float>& rgba) {
  std::vector<uint16_t> bits(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); ++i) bits[i] = pm::develop::floatToHalfSigned(rgba[i]);
  DevelopChild c;
  c.image = Raster::makeHalf(int(rgba.size() / 4 / std::size_t(rows)), rows, std::move(bits));
  c.tiling = pm::develop::ChildTiling::clamp;
  return c;
}

// t is not clamped, so a factor above 1 extrapolates: mixd(L, v, 1.2) moves v further away from L,
// which is how the saturation boost below is written.
double mixd(double a, double b, double t) {
  return a + (b - a) * t;
}

TEST(DevelopLooks, ColourWheelWeightsWorkedValues) {
  struct Case {
    float v;
    Vec3f want;
  };
  // The half-way points in the cases fit these widths: 0.24 is 2 * 0.12 and 0.56 is 1 - 2 * 0.22.
  // Each crossing spans 0.06 to either side, so 0.3 and 0.5 are the edges of the range where the
  // middle weight is fully 1.
  const Vec3f rest(0.12f, 0.22f, 0.22f);
  for (Case k : {Case{0.1f, {1, 0, 0}}, Case{0.24f, {0.5f, 0.5f, 0}}, Case{0.3f, {0, 1, 0}},
                 Case{0.5f, {0, 1, 0}}, Case{0.56f, {0, 0.5f, 0.5f}}, Case{0.7f, {0, 0, 1}}}) {
    Vec3f w = pm::develop::cwWeights(k.v, rest);
    EXPECT_NEAR(w.r, k.want.r, 1e-6) << k.v;
    EXPECT_NEAR(w.g, k.want.g, 1e-6) << k.v;
    EXPECT_NEAR(w.b, k.want.b, 1e-6) << k.v;
  }
  Vec3f o = pm::develop::cwOffset(1.0f, 0.0f, 0.0f); // puck toward 90°: red rises... along (0, −√3/2, √3/2)
  EXPECT_NEAR(o.r, 0.0, 1e-7);
  EXPECT_NEAR(o.b, 0.25 * 0.8660254, 1e-6);
  // The puck's 5 counts as 1 and the luma's 3 as 2, so red is 0.25 * 2 + 0.25 = 0.75 and green 0.5
  // - 0.125 = 0.375.
  o = pm::develop::cwOffset(0.0f, 5.0f, 3.0f); // both clamped
  EXPECT_NEAR(o.r, 0.25 * 2 + 0.25, 1e-6);
  EXPECT_NEAR(o.g, 0.25 * 2 - 0.125, 1e-6);
}

// Every look that honours the pass keeps a channel that entered at or above 1.0; the curves let
// exactly 1.0 through and pass 1.0001.
TEST(DevelopLooks, PassThroughAtOneAndJustAbove) {
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uLookContrast = 0.5f, u.uLookLift = 0.1f, u.uLookGain = 0.8f;
  // At -1 the top of the desaturation ramp removes all colour. For (1, 0.4, 0.2) the linear
  // luminance is about 0.31, and 0.31 / 0.3 lies above the ramp's end at 0.8, so green must move
  // to the grey of that luminance.
  u.uVibrance = -1.0f;
  u.uDesatWhiteMax = 0.3f; // so the test colour sits at the top of the ramp
  u.uCWLuma = {0.5f, 0.5f, -0.5f, 0.3f};
  u.uCWSat = {2, 2, 2, 0.5f};
  // An inverting tone curve, and channel curves at half.
  std::vector<float> curve(1024 * 2 * 4);
  // The table is two rows of 1024 texels. Row 0 carries the tone curve in its red channel; row 1,
  // starting at texel 1024, carries one curve per colour channel.
  for (int i = 0; i < 1024; ++i) {
    float x = float(i) / 1023.0f;
    float* a = &curve[i * 4];
    a[0] = 1.0f - x, a[3] = 1;
    float* b = &curve[(1024 + i) * 4];
    b[0] = b[1] = b[2] = 0.5f * x, b[3] = 1;
  }
  DevelopChild curveTex = strip(2, curve);
  // Neutral for these curves is 0.5, so 0.9 throughout makes the HSL look act on the colour.
  std::vector<float> hsl(1024 * 6 * 4, 0.9f);
  DevelopChild hslTex = strip(6, hsl);
  // Exactly 1.0, the smallest step above it that matters here, and a value far above: the first
  // separates the curves from the other looks, the other two must pass everywhere.
  for (float top : {1.0f, 1.0001f, 1.5f}) {
    Vec3f e(top, 0.4f, 0.2f);
    // One set of markers, taken from the entering colour, serves all the looks, since they are run
    // side by side on e and not chained.
    PassMarkers m = pm::develop::passMarkers(e);
    struct Named {
      const char* name;
      Vec3f out;
    };
    const Named looks[] = {{"look", pm::develop::applyLook(u, e, m)},
                           {"desaturate white", pm::develop::applyDesaturateWhite(u, e, m)},
                           {"wheels", pm::develop::applyColorWheels(u, e, m)},
                           {"hsl", pm::develop::applyHSLCurves(u, hslTex, e, m)},
                           {"sharpening", pm::develop::applySharpening(u, e, Vec2f{0.2f, 0.5f}, m)},
                           {"print blend", pm::develop::applyPrintBlend(u, e, 0.9f, m)}};
    for (const Named& n : looks) {
      // Exact equality is meant: the marked channel has to be carried over, and a value recomputed
      // through a transfer curve and back could differ in its last bits.
      EXPECT_EQ(n.out.r, top) << n.name << " at " << top;
      // Without this check a look that did nothing at all would also keep red and pass.
      EXPECT_NE(n.out.g, 0.4f) << n.name << " acts on the other channels";
    }
    Vec3f tone = pm::develop::applyToneCurve(u, curveTex, e, m);
    Vec3f chan = pm::develop::applyChannelCurves(curveTex, e, m);
    // The curves draw their line above 1.0, not at it. An input of 1.0 reads the last texel, 1 - 1
    // = 0 for the tone curve and 0.5 * 1 for the channel curve, while 1.0001 comes out untouched.
    if (top == 1.0f) {
      EXPECT_NEAR(tone.r, 0.0f, 1e-3) << "exactly 1.0 goes through the inverting curve";
      EXPECT_NEAR(chan.r, 0.5f, 1e-3);
    } else {
      EXPECT_EQ(tone.r, top);
      EXPECT_EQ(chan.r, top);
    }
  }
}

TEST(DevelopLooks, LookDesaturateWhiteAndSharpeningFormulas) {
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  // The weights in each of the three rows add up to 1, so the matrix leaves a grey input grey and
  // does not change its level.
  u.uLookR = {0.9f, 0.1f, 0.0f};
  u.uLookG = {0.05f, 0.9f, 0.05f};
  u.uLookB = {0.0f, 0.2f, 0.8f};
  u.uLookSat = 1.2f, u.uLookMono = 0.3f, u.uLookContrast = 0.4f, u.uLookLift = 0.05f, u.uLookGain = 0.95f;
  u.uLookShadow = {0.02f, 0, -0.02f};
  u.uLookHigh = {-0.01f, 0, 0.03f};
  u.uVibrance = -0.6f;
  u.uDesatWhiteMax = 0.5f;
  for (Vec3f c : kEncoded) {
    PassMarkers m = pm::develop::passMarkers(c);
    D3 x = toD(c);
    // The order of the steps below is part of the formula: matrix, saturation, mono mix, clamp,
    // contrast, lift and gain, then the tints. Since a clamp sits in the middle, swapping steps
    // changes the result.
    D3 y{dotd(toD(u.uLookR), x), dotd(toD(u.uLookG), x), dotd(toD(u.uLookB), x)};
    double L = dotd(y, kRec709);
    for (double& v : y) v = mixd(L, v, 1.2);
    double mono = dotd(y, toD(u.uLookMonoW));
    for (double& v : y) {
      // The clamp has to come before the contrast, whose cubic is an S-curve only on 0..1; a
      // saturation of 1.2 can push a channel outside that.
      v = std::clamp(mixd(v, mono, 0.3), 0.0, 1.0);
      // Contrast blends 40% of the way to the S-curve: 0.25 has the cubic value 0.15625 and
      // becomes 0.25 - 0.4 * 0.09375 = 0.2125, while 0, 0.5 and 1 stay where they are.
      v = v + 0.4 * (v * v * (3 - 2 * v) - v);
      // Lift is the new black and gain the new white, so the factor is 0.95 - 0.05 = 0.9 and the
      // range 0..1 becomes 0.05..0.95.
      v = 0.05 + 0.9 * v;
    }
    // The tint weights use the luma after lift and gain. Between 0.45 and 0.55 both the shadow and
    // the highlight tint are partly on.
    double l = std::clamp(dotd(y, kRec709), 0.0, 1.0);
    D3 want;
    for (int i = 0; i < 3; ++i) {
      want[i] = std::clamp(
          y[i] + u.uLookShadow[i] * (1 - smooth(0, 0.55, l)) + u.uLookHigh[i] * smooth(0.45, 1, l), 0.0, 1.0);
    }
    expectWithinHalfStep(pm::develop::applyLook(u, c, m), want, label("look", c));

    // This pair of transfers clamps to 0..1 at both ends. The vignette and wheels references have
    // their own versions without the upper clamp, so they are not interchangeable.
    auto dec = [](double v) {
      v = std::clamp(v, 0.0, 1.0);
      return v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    auto enc = [](double v) {
      v = std::max(v, 0.0);
      return std::clamp(v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055, 0.0, 1.0);
    };
    D3 lin{dec(x[0]), dec(x[1]), dec(x[2])};
    double lumL = dotd(lin, kRec709);
    // Dividing by uDesatWhiteMax = 0.5 puts the ramp between linear luminance 0.2 and 0.4.
    double w = smooth(0.40, 0.80, lumL / 0.5);
    // At full weight 1 - 0.6 = 0.4 of the distance from the luminance remains. The mix is done on
    // linear values, so luminance holds before encoding and clamping.
    for (int i = 0; i < 3; ++i) want[i] = enc(std::max(mixd(lumL, lin[i], 1 - 0.6 * w), 0.0));
    expectWithinHalfStep(pm::develop::applyDesaturateWhite(u, c, m), want, label("desaturate white", c));

    // The second pair has a negative detail and a local mean of 0.01, which lies under the 0.02
    // floor, so it exercises the floor and the gain limits.
    for (Vec2f sharp : {Vec2f{0.03f, 0.4f}, Vec2f{-0.05f, 0.01f}}) {
      // The gain scales the detail by how bright the pixel is against sharp.y. For grey 0.5 and
      // the second pair it is 0.5 / 0.02 = 25, limited to 4, so the result is 0.5 - 0.05 * 4 =
      // 0.3. For black it is 0, raised to 0.25, and the negative sum is then cut to 0.
      double gain = std::clamp(dotd(x, kRec709) / std::max(double(sharp.y), 0.02), 0.25, 4.0);
      for (int i = 0; i < 3; ++i) want[i] = std::max(x[i] + sharp.x * gain, 0.0);
      expectWithinHalfStep(pm::develop::applySharpening(u, c, sharp, m), want, label("sharpening", c));
    }
  }
}

TEST(DevelopLooks, PrintBlendAndCmykPlates) {
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uFilmSimAmount = 0.7f;
  // Soft light of layer b over a. At b = 0.5 the colour is unchanged from either branch. The two
  // forms of d meet at a = 0.25, where the root and the cubic both give 0.5, so there is no jump.
  auto soft = [](double a, double b) {
    if (b <= 0.5) return a - (1 - 2 * b) * a * (1 - a);
    double d = a >= 0.25 ? std::sqrt(a) : ((16 * a - 12) * a + 4) * a;
    return a + (2 * b - 1) * (d - a);
  };
  // The layers cover both branches, their meeting point at 0.5 and both ends. With a = 0.5 and
  // layer 0.8 soft light gives about 0.624, and the amount of 0.7 brings that back to about 0.587.
  for (float layer : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
    for (Vec3f c : kEncoded) {
      D3 want;
      for (int i = 0; i < 3; ++i) want[i] = mixd(c[i], soft(c[i], layer), 0.7);
      expectWithinHalfStep(pm::develop::applyPrintBlend(u, c, layer, pm::develop::passMarkers(c)), want,
                           label("print", c));
    }
  }
  // Plates on white paper; the cyan plate alone at debug 1; ink densities as powers.
  u.uKStart = 0.2f, u.uKGamma = 1.5f, u.uKMax = 0.8f;
  for (float debug : {0.0f, 1.0f, 4.0f, 6.0f}) {
    for (float ink : {1.0f, 0.5f, 2.0f}) {
      u.uCMYKDebug = debug;
      // Only the cyan and black densities are varied, so the power appears on tC and tK below
      // while magenta and yellow stay linear in coverage.
      u.uInkC = u.uInkK = ink;
      for (Vec3f c : kEncoded) {
        double c0 = 1 - c.r, m0 = 1 - c.g, y0 = 1 - c.b;
        // The first 0.8 is uKMax, the second is 1 - uKStart, which stretches what lies above the
        // start to 0..1. For (0.2, 0.3, 0.6) the smallest ink is 0.4, so (0.4 - 0.2) / 0.8 = 0.25,
        // to the power 1.5 that is 0.125, and k = 0.1. Under the start the clamp also keeps pow
        // away from a negative base.
        double k = 0.8 * std::pow(std::clamp((std::min({c0, m0, y0}) - 0.2) / 0.8, 0.0, 1.0), 1.5);
        D3 tC, tM, tY, tK;
        const D3 cyan{0.004, 0.620, 0.859}, magenta{0.925, 0.060, 0.549}, yellow{1.0, 0.929, 0.004},
            black{0.5, 0.5, 0.505};
        for (int i = 0; i < 3; ++i) {
          tC[i] = std::pow(mixd(1, cyan[i], c0), ink);
          tM[i] = mixd(1, magenta[i], m0);
          // Yellow is laid down at 0.9 of its amount, unlike cyan and magenta.
          tY[i] = mixd(1, yellow[i], 0.9 * y0);
          tK[i] = std::pow(mixd(1, black[i], k), ink);
        }
        D3 want;
        // Plates multiply because each one filters what the others leave of the white paper. Modes
        // 1 and 4 show a single plate, and 6 shows the colour plates without black.
        for (int i = 0; i < 3; ++i) {
          want[i] = debug == 1.0f   ? tC[i]
                    : debug == 4.0f ? tK[i]
                    : debug == 6.0f ? tC[i] * tM[i] * tY[i]
                                    : tC[i] * tM[i] * tY[i] * tK[i];
        }
        expectWithinHalfStep(pm::develop::cmykCompose(u, c), want, label("cmyk", c));
      }
    }
  }
}

// A LUT atlas of N³ nodes from a function, and the tetrahedral reference over the same nodes.
struct Lut {
  // Nodes along each axis. It has to be at least 2, as makeLut divides by n - 1, and must match
  // uLUTSize when the atlas is applied.
  int n;
  std::vector<float> nodes; // (r, g, b) node → rgb, index ((b·N + g)·N + r)·3
  DevelopChild atlas;
};

// The fixed seed makes the jitter repeatable. Jitter breaks the straight lines between nodes, so
// choosing a wrong tetrahedron changes the answer; on a purely linear table all tetrahedra would
// agree.
Lut makeLut(int n, unsigned seed) {
  Lut lut{n, std::vector<float>(std::size_t(n) * n * n * 3), {}};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> jitter(-0.15f, 0.15f);
  std::vector<float> rgba(std::size_t(n) * n * n * 4);
  for (int b = 0; b < n; ++b) {
    for (int g = 0; g < n; ++g) {
      for (int r = 0; r < n; ++r) {
        float v[3] = {float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1)};
        float* node = &lut.nodes[((std::size_t(b) * n + g) * n + r) * 3];
        for (int i = 0; i < 3; ++i) {
          // Output channel i follows input axis i + 1, so swapped axes are noticed. Values run
          // from about -0.05 to 1.05, which needs the signed conversion, and the trip through half
          // floats gives the reference the very values the atlas holds.
          node[i] = pm::develop::halfToFloat(
              pm::develop::floatToHalfSigned(v[(i + 1) % 3] * 0.8f + 0.1f + jitter(rng)));
        }
        // The blue slices lie side by side: the row is g and the column b * n + r, in an image n *
        // n wide and n high. With n = 5, node r 1, g 2, b 3 sits in row 2, column 16. The nodes
        // array is ordered differently, blue outermost.
        float* px = &rgba[(std::size_t(g) * n * n + std::size_t(b) * n + r) * 4];
        px[0] = node[0], px[1] = node[1], px[2] = node[2], px[3] = 1;
      }
    }
  }
  lut.atlas = strip(n, rgba);
  // strip() sets clamp, and this replaces it for the LUT atlas. The small atlases built directly
  // with strip() in the test below keep clamp.
  lut.atlas.tiling = pm::develop::ChildTiling::decal;
  return lut;
}

// Expects x in 0..1, because a negative value would index before the first node.
D3 tetraReference(const Lut& lut, D3 x) {
  int n = lut.n;
  int i0[3], i1[3];
  double f[3];
  for (int i = 0; i < 3; ++i) {
    double p = x[i] * (n - 1);
    i0[i] = int(std::floor(p));
    // At x = 1 the lower node is already the last one; the cap keeps the upper index in the table,
    // and the fraction of 0 makes its weight vanish. For x = 0.3 and n = 5, p is 1.2, so the nodes
    // are 1 and 2 with fraction 0.2.
    i1[i] = std::min(i0[i] + 1, n - 1);
    f[i] = p - i0[i];
  }
  auto node = [&](int rh, int gh, int bh) {
    int r = rh ? i1[0] : i0[0], g = gh ? i1[1] : i0[1], b = bh ? i1[2] : i0[2];
    const float* p = &lut.nodes[((std::size_t(b) * n + g) * n + r) * 3];
    return D3{p[0], p[1], p[2]};
  };
  // Corners named by the axes already high, in the order of decreasing fraction (ties as the
  // kernel breaks them: strict comparisons).
  int order[3];
  // Sorts the axes by falling fraction. With all three equal no strict comparison holds and the
  // order ends as green, red, blue.
  if (f[0] > f[1]) {
    if (f[1] > f[2])
      order[0] = 0, order[1] = 1, order[2] = 2;
    else if (f[0] > f[2])
      order[0] = 0, order[1] = 2, order[2] = 1;
    else
      order[0] = 2, order[1] = 0, order[2] = 1;
  } else {
    if (f[2] > f[1])
      order[0] = 2, order[1] = 1, order[2] = 0;
    else if (f[2] > f[0])
      order[0] = 1, order[1] = 2, order[2] = 0;
    else
      order[0] = 1, order[1] = 0, order[2] = 2;
  }
  int high[3] = {0, 0, 0};
  D3 prev = node(0, 0, 0), y = prev;
  // Walks from the low corner to the high one along cell edges, raising the axis with the largest
  // fraction first. Fractions 0.6, 0.2, 0.4 raise red, blue, green; the four corners passed then
  // weigh 0.4, 0.2, 0.2 and 0.2, which add up to 1.
  for (int step = 0; step < 3; ++step) {
    high[order[step]] = 1;
    D3 next = node(high[0], high[1], high[2]);
    for (int i = 0; i < 3; ++i) y[i] += (next[i] - prev[i]) * f[order[step]];
    prev = next;
  }
  return y;
}

TEST(DevelopLooks, LutTetrahedraAndDomains) {
  Lut lut = makeLut(5, 7);
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uLUTSize = 5;
  std::vector<Vec3f> inputs = kEncoded;
  // Ties: equal fractions take the last tetrahedron; the grey diagonal gives node values.
  inputs.insert(inputs.end(), {Vec3f(0.1f, 0.1f, 0.1f), Vec3f(0.3f, 0.3f, 0.2f), Vec3f(0.2f, 0.3f, 0.3f),
                               Vec3f(0.3f, 0.2f, 0.3f), Vec3f(0.6f, 0.2f, 0.9f), Vec3f(0.2f, 0.9f, 0.6f),
                               Vec3f(0.9f, 0.6f, 0.2f), Vec3f(1.0f, 1.0f, 1.0f), Vec3f(0.5f, 0.75f, 0.25f)});
  for (Vec3f c : inputs) {
    expectWithinHalfStep(pm::develop::applyLUT(u, lut.atlas, c), tetraReference(lut, toD(c)),
                         label("lut", c));
  }
  // On nodes of the grey diagonal the result is the node itself.
  Vec3f onNode = pm::develop::applyLUT(u, lut.atlas, Vec3f(0.5f, 0.5f, 0.5f));
  // 0.5 * (5 - 1) = 2 on every axis, so the fractions are 0 and the middle node comes back without
  // blending.
  const float* node = &lut.nodes[((std::size_t(2) * 5 + 2) * 5 + 2) * 3];
  EXPECT_FLOAT_EQ(onNode.r, node[0]);
  EXPECT_FLOAT_EQ(onNode.b, node[2]);

  // Domains 1..3 always give 0..1; domain 0 may leave it.
  Lut wide = makeLut(3, 11);
  // Neighbouring texels alternate between 1.4 and -0.3, which puts table values beyond both ends
  // of 0..1.
  std::vector<float> rgba(27 * 4);
  for (int i = 0; i < 27; ++i)
    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = (i % 2) ? 1.4f : -0.3f, rgba[i * 4 + 3] = 1;
  DevelopChild outOfRange = strip(3, rgba);
  u.uLUTSize = 3;
  for (float domain : {0.0f, 1.0f, 2.0f, 3.0f}) {
    u.uLUTDomain = domain;
    bool left = false;
    for (Vec3f c : inputs) {
      // The factor 1.3 also sends some inputs above 1, so the lookup is tried with coordinates
      // past the table's end.
      Vec3f y = pm::develop::applyLUT(u, outOfRange, c * 1.3f);
      for (int i = 0; i < 3; ++i) {
        if (domain > 0.5f) {
          EXPECT_GE(y[i], 0.0f);
          EXPECT_LE(y[i], 1.0f);
        }
        left = left || y[i] < 0.0f || y[i] > 1.0f;
      }
    }
    // Shows that this table and these inputs really leave 0..1 when nothing limits them; otherwise
    // the bounds checked for the other domains would prove little.
    if (domain < 0.5f) {
      EXPECT_TRUE(left);
    }
  }
  // Domain 1 reads the lattice at x^2.2: a LUT that holds its node positions gives back the input.
  std::vector<float> identity(27 * 4);
  for (int g = 0; g < 3; ++g)
    for (int b = 0; b < 3; ++b)
      for (int r = 0; r < 3; ++r) {
        float* px = &identity[(std::size_t(g) * 9 + b * 3 + r) * 4];
        px[0] = r * 0.5f, px[1] = g * 0.5f, px[2] = b * 0.5f, px[3] = 1;
      }
  u.uLUTDomain = 1;
  // The input 0.3 is looked up at 0.3^2.2, about 0.071. Interpolation in a table of its own
  // positions is exact, so 0.071 is read and raising it to 1/2.2 returns 0.3.
  Vec3f back = pm::develop::applyLUT(u, strip(3, identity), Vec3f(0.3f, 0.6f, 0.9f));
  EXPECT_NEAR(back.r, 0.3f, 1e-3);
  EXPECT_NEAR(back.b, 0.9f, 1e-3);
}

TEST(DevelopLooks, VignetteAndGrainFormulas) {
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uSrcSize = {400, 300};
  u.uVigMidpoint = 0.4f, u.uVigFeather = 0.3f, u.uVigHighlights = 0.5f;
  // Neither transfer is limited at the top here, because a brightening vignette may take a channel
  // above 1 and the reference must follow it.
  auto dec = [](double v) {
    v = std::max(v, 0.0);
    return v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  auto enc = [](double v) {
    v = std::max(v, 0.0);
    return v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  };
  struct Case {
    float amount, roundness, style;
  };
  // Styles 1, 2 and 3 are each run with a negative and a positive amount, and the roundness values
  // cover both signs as well as 0.
  for (Case k : {Case{-0.8f, 0, 1}, Case{-0.5f, 0.7f, 2}, Case{0.6f, -0.5f, 1}, Case{0.6f, 0, 2},
                 Case{-0.4f, 0, 3}, Case{0.4f, 1, 3}}) {
    u.uVigAmount = k.amount, u.uVigRoundness = k.roundness, u.uVigStyle = k.style;
    for (Vec2f ip : {Vec2f{200, 150}, Vec2f{20, 20}, Vec2f{390, 150}, Vec2f{300, 40}}) {
      // Source pixels become -1..1 from the centre: 20 of 400 gives (0.05 - 0.5) / 0.5 = -0.9.
      double u0 = (ip.x / 400.0 - 0.5) / 0.5, v0 = (ip.y / 300.0 - 0.5) / 0.5;
      double rnd = std::clamp(double(k.roundness), 0.0, 1.0);
      // Positive roundness shrinks the vertical distance toward 300 / 400 = 0.75, which turns an
      // ellipse fitted to the frame into a circle in source pixels.
      double sx = mixd(1, 1.0, rnd), sy = mixd(1, 0.75, rnd);
      // Negative roundness raises the exponent from 2 toward 8 and squares the shape off; -0.5
      // gives 5.
      double n = mixd(2, 8, std::clamp(-double(k.roundness), 0.0, 1.0));
      double d = std::pow(std::pow(std::fabs(u0 * sx), n) + std::pow(std::fabs(v0 * sy), n), 1 / n);
      // The same distance for a frame corner. Dividing by it puts the corners at 1 whatever the
      // shape.
      double dC = std::pow(std::pow(sx, n) + std::pow(sy, n), 1 / n);
      // Midpoint 0.4 gives a radius of 0.55 and feather 0.3 a half width of 0.291, so the ramp
      // runs from 0.259 to 0.841 and the centre point stays unchanged.
      double r0 = mixd(0.25, 1, 0.4), hw = mixd(0.03, 0.9, 0.3);
      double m = smooth(r0 - hw, r0 + hw, d / dC);
      for (Vec3f c : kEncoded) {
        D3 want;
        if (k.style > 2.5f) {
          // Style 3 blends the encoded values straight toward black or white, with no decoding and
          // no highlight protection.
          for (int i = 0; i < 3; ++i) want[i] = mixd(c[i], k.amount < 0 ? 0 : 1, std::fabs(k.amount) * m);
        } else {
          D3 lin{dec(c.r), dec(c.g), dec(c.b)};
          // Highlight protection counts only for style 1, and only when darkening. With amount
          // -0.8, m = 1 and a keep of 0.5 the factor is 1 - 0.8 * 0.5 = 0.6 instead of 0.2.
          double keep = k.style > 1.5f ? 0 : 0.5 * smooth(0.35, 1, std::clamp(dotd(lin, kRec709), 0.0, 4.0));
          for (int i = 0; i < 3; ++i) {
            double l = lin[i];
            if (k.amount < 0)
              l *= 1 + k.amount * m * (1 - keep);
            else if (k.style > 1.5f)
              l *= 1 + k.amount * m;
            else
              l = mixd(l, std::max(l, 1.0), k.amount * m);
            want[i] = enc(std::max(l, 0.0));
          }
        }
        expectWithinHalfStep(pm::develop::applyVignette(u, c, ip), want, label("vignette", c));
      }
    }
  }

  // Grain lives on source cells; rough −1 makes every cell ±0.25.
  u.uGrain = 0.5f;
  u.uGrainCell = 1.5f;
  for (float rough : {0.0f, 0.6f, -1.0f}) {
    u.uGrainRough = rough;
    for (Vec2f ip : {Vec2f{0.2f, 0.2f}, Vec2f{1.4f, 0.3f}, Vec2f{17.9f, 33.1f}, Vec2f{250.5f, 99.0f}}) {
      Vec3f c(0.4f, 0.5f, 0.6f);
      Vec3f out = pm::develop::applyGrain(u, c, ip);
      // Points share grain when they fall in the same 1.5-pixel cell: (17.9, 33.1) belongs to cell
      // (11, 22).
      float cx = std::floor(ip.x / 1.5f), cy = std::floor(ip.y / 1.5f);
      auto fract = [](float v) { return v - std::floor(v); };
      // Float on purpose. The large multiplier lifts the last bits of the sine into the fraction
      // that is kept, so the same hash in double would give other noise than the kernel.
      float n0 = fract(std::sin(cx * 12.9898f + cy * 78.233f) * 43758.5453f) - 0.5f;
      float h2 = fract(std::sin(cx * 39.3467f + cy * 11.135f) * 24634.6345f);
      // Positive roughness scales the noise by a second hash, by 0.4 to 1.6 at 0.6. Negative
      // roughness pulls it toward a fixed size and keeps only its sign.
      double n = rough >= 0 ? n0 * (1 + rough * (2 * h2 - 1)) : mixd(n0, (n0 > 0 ? 0.25 : -0.25), -rough);
      if (rough == -1.0f) {
        EXPECT_NEAR(std::fabs(n), 0.25, 1e-6);
      }
      double lg = std::clamp(dotd(toD(c), kRec709), 0.0, 1.0);
      // Grain is strongest at luma 0.5, where the weight is 1, and falls to 0.15 at black and
      // white. One offset goes to all three channels, so it adds no colour of its own.
      double w = 4 * lg * (1 - lg) * 0.85 + 0.15;
      D3 want{c.r + n * 0.5 * 0.22 * w, c.g + n * 0.5 * 0.22 * w, c.b + n * 0.5 * 0.22 * w};
      expectWithinHalfStep(out, want, label("grain", c));
      // Same cell, same grain: another point inside the cell.
      Vec2f same{cx * 1.5f + 0.01f, cy * 1.5f + 0.01f};
      EXPECT_EQ(pm::develop::applyGrain(u, c, same).g, out.g);
    }
  }
}

TEST(DevelopLooks, WheelsHslAndCurvesFormulas) {
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uCWX = {0.3f, -0.2f, 0.5f, 0.1f};
  u.uCWY = {-0.4f, 0.6f, 0.2f, -0.1f};
  u.uCWLuma = {0.2f, -0.3f, 0.4f, 0.05f};
  u.uCWSat = {1.5f, 0.5f, 2.0f, 1.2f};
  auto decO = [](double v) {
    v = std::max(v, 0.0);
    return v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  auto encO = [](double v) {
    v = std::max(v, 0.0);
    return v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  };
  // The three weights add up to 1 at any level. The ramps, 0.18 to 0.30 and 0.50 to 0.62, do not
  // overlap, so at most two bands act at once.
  auto weights = [](double v) {
    double wD = 1 - smooth(0.24 - 0.06, 0.24 + 0.06, v), wL = smooth(1 - 0.44 - 0.06, 1 - 0.44 + 0.06, v);
    return D3{wD, std::max(0.0, 1 - wD - wL), wL};
  };
  // The puck's part sums to zero over the channels, since py - 0.5 py - 0.5 py cancels as does px;
  // only the luma part raises or lowers all three together.
  auto offset = [](double px, double py, double lm) {
    return D3{0.25 * lm + 0.25 * py, 0.25 * lm + 0.25 * (-0.8660254037844387 * px - 0.5 * py),
              0.25 * lm + 0.25 * (0.8660254037844387 * px - 0.5 * py)};
  };
  D3 o[4];
  const float px[4] = {0.3f, -0.2f, 0.5f, 0.1f}, py[4] = {-0.4f, 0.6f, 0.2f, -0.1f},
              lm[4] = {0.2f, -0.3f, 0.4f, 0.05f};
  for (int w = 0; w < 4; ++w) o[w] = offset(px[w], py[w], lm[w]);
  // These luma weights drive the bands and saturation, while the luminance restored at the end
  // uses kRec709. Mixing the two up would shift the result.
  const D3 wl{0.30, 0.59, 0.11};
  for (Vec3f c : kEncoded) {
    D3 t;
    for (int i = 0; i < 3; ++i) {
      // Offsets weigh each channel by its own level, whereas the saturation further down takes one
      // set of weights from the pixel's luma. Entry 3 is the global wheel and has no weight.
      D3 w = weights(c[i]);
      t[i] = std::max(c[i] + o[3][i] + o[0][i] * w[0] + o[1][i] * w[1] + o[2][i] * w[2], 0.0);
    }
    double Lg = dotd(t, wl);
    D3 w = weights(std::clamp(Lg, 0.0, 1.0));
    // The factors are the band saturations less one: 1.5, 0.5 and 2.0 give +0.5, -0.5 and +1.0.
    // The global 1.2 follows as a separate step.
    double s = 1 + 0.5 * w[0] - 0.5 * w[1] + 1.0 * w[2];
    D3 oo, m;
    for (int i = 0; i < 3; ++i) oo[i] = std::max(Lg + (t[i] - Lg) * std::max(0.0, s), 0.0);
    double Lm = dotd(oo, wl);
    for (int i = 0; i < 3; ++i) m[i] = std::max(Lm + (oo[i] - Lm) * 1.2, 0.0);
    double Y0 = dotd({decO(t[0]), decO(t[1]), decO(t[2])}, kRec709);
    double Y1 = dotd({decO(m[0]), decO(m[1]), decO(m[2])}, kRec709);
    // Saturation shifts luminance, so the linear values are scaled back to what they had after the
    // offsets. A nearly black result is left alone, which avoids dividing by zero.
    if (Y1 > 1e-6) {
      for (double& v : m) v = encO(decO(v) * Y0 / Y1);
    }
    Vec3f got = pm::develop::applyColorWheels(u, c, pm::develop::passMarkers(c));
    for (int i = 0; i < 3; ++i) {
      // Two transfers in a row: a float step of the encoded value on top of the half step.
      EXPECT_LE(std::fabs(got[i] - m[i]), develop_ref::halfStep(m[i]) + 2e-6)
          << label("wheels", c) << " " << i;
    }
  }

  // HSL curves at neutral are the identity; a hue row at 0.75 turns every hue by 45°.
  std::vector<float> neutral(1024 * 6 * 4, 0.5f);
  std::vector<float> turned = neutral;
  // Red of row 0 is the hue curve. It sits 0.25 above neutral, and half of that, 0.125 of a turn,
  // is the 45°.
  for (int i = 0; i < 1024; ++i) turned[i * 4] = 0.75f;
  for (Vec3f c : kEncoded) {
    PassMarkers m = pm::develop::passMarkers(c);
    expectWithinHalfStep(pm::develop::applyHSLCurves(u, strip(6, neutral), c, m), toD(c),
                         label("hsl neutral", c));
    Vec3f hsl = pm::develop::rgb2hsl(c);
    // The remainder wraps the hue: 0.95 becomes 1.075 and then 0.075. The conversions are those of
    // pm::develop, so this comparison tests the shift and not the conversions.
    Vec3f want = pm::develop::hsl2rgb(Vec3f(std::fmod(hsl.r + 0.125f + 1.0f, 1.0f), hsl.g, hsl.b));
    Vec3f got = pm::develop::applyHSLCurves(u, strip(6, turned), c, m);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(got[i], want[i], 1e-5) << label("hsl turned", c);
    }
  }

  // A shoulder tone curve pulls a carried excess back along its terminal slope.
  std::vector<float> shoulder(1024 * 4);
  auto curve = [](double x) { return 1 - (1 - x) * (1 - x) * 0.5 - 0.5 * (1 - x); }; // slope 0.5 at the top
  for (int i = 0; i < 1024; ++i) shoulder[i * 4] = float(curve(i / 1023.0)), shoulder[i * 4 + 3] = 1;
  DevelopChild toneTex = strip(1, shoulder);
  Vec3f e(0.9f, 0.5f, 0.2f);
  // The markers come from e, whose red entered at 0.9. Taken from lifted they would mark red as
  // passed, and the curve would leave 1.2 as it is.
  PassMarkers m = pm::develop::passMarkers(e);
  Vec3f lifted(1.2f, 0.5f, 0.2f); // as if an earlier look lifted red above 1
  Vec3f got = pm::develop::applyToneCurve(u, toneTex, lifted, m);
  double yTop = pm::develop::halfToFloat(pm::develop::floatToHalf(float(curve(1.0))));
  // The end slope is measured over the last 1/64 of the curve. That point falls at 1007.016,
  // between entries 1007 and 1008, so it is interpolated from their half-float values as a texture
  // read would.
  double xPrev = (1.0 - 1.0 / 64) * 1023.0;
  int i0 = int(std::floor(xPrev));
  double a = pm::develop::halfToFloat(pm::develop::floatToHalf(float(curve(i0 / 1023.0))));
  double b = pm::develop::halfToFloat(pm::develop::floatToHalf(float(curve((i0 + 1) / 1023.0))));
  double yPrev = a + (b - a) * (xPrev - i0);
  // The excess of 0.2 continues along a slope of about 0.508, which lands near 1.10 instead of at
  // 1.2.
  EXPECT_NEAR(got.r, yTop + 0.2 * (yTop - yPrev) * 64, 1e-3);
  EXPECT_LT(got.r, 1.2f);
}

// Looks at rest, or just inside their thresholds, change nothing bit for bit.
TEST(DevelopLooks, SkipThresholdsInTheKernel) {
  std::vector<float> card;
  // The factor 1.5 puts some channels above 1.0, so the rows hold passed values as well as
  // ordinary ones.
  for (Vec3f c : kEncoded) card.insert(card.end(), {c.r * 1.5f, c.g * 1.5f, c.b * 1.5f, 1.0f});
  std::vector<uint16_t> bits(card.size());
  for (std::size_t i = 0; i < card.size(); ++i) bits[i] = pm::develop::floatToHalf(card[i]);
  int width = int(kEncoded.size());
  pm::develop::DevelopEffectBuilder rest;
  rest.inputs().u = pm::develop::restDevelopUniforms();
  DevelopChild src;
  src.image = Raster::makeHalf(width, 1, bits);
  rest.setChild("src", src);
  float size[2] = {float(width), 1};
  rest.setUniform("uSrcSize", size);
  auto run = [&](const pm::develop::DevelopInputs& in) {
    std::vector<float> out(std::size_t(width) * 4);
    pm::develop::developRowsScalar(in, width, 0, 1, out.data());
    return out;
  };
  const std::vector<float> atRest = run(rest.inputs());
  struct Case {
    const char* name;
    float inside, outside;
  };
  // The inside value must leave the output as it was at rest, the outside value must change it.
  // Switches still count as off at 0.5, and a positive vibrance of 1.0 has no effect here.
  for (Case k :
       {Case{"uVibrance", -0.001f, -0.5f}, Case{"uVibrance", 1.0f, -0.5f}, Case{"uVigAmount", 0.0005f, 0.5f},
        Case{"uVigAmount", -0.0005f, -0.5f}, Case{"uGrain", 0.001f, 0.5f}, Case{"uLookOn", 0.5f, 1.0f},
        Case{"uCMYK", 0.5f, 1.0f}, Case{"uPrintSim", 0.5f, 1.0f}, Case{"uTexture", 0.001f, 0.5f}}) {
    // A fresh copy for each case, so that the outside value of one does not carry over to the
    // next.
    pm::develop::DevelopEffectBuilder b = rest;
    // Switching the look on with resting parameters could change nothing, so a saturation of 0.5
    // gives it something to do. It also shows that the parameter has no effect while the switch is
    // off.
    if (std::string_view(k.name) == "uLookOn") {
      float sat = 0.5f;
      b.setUniform("uLookSat", sat);
    }
    ASSERT_TRUE(b.setUniform(k.name, k.inside));
    EXPECT_EQ(run(b.inputs()), atRest) << k.name << " at " << k.inside;
    ASSERT_TRUE(b.setUniform(k.name, k.outside));
    EXPECT_NE(run(b.inputs()), atRest) << k.name << " at " << k.outside;
  }
}

} // namespace

namespace {

// Grain is fixed to source pixels: a destination drawn at local scale 0.5 (two destination pixels
// per source pixel) or 1 shows the same grain at the same source point.
TEST(DevelopLooks, GrainStaysOnSourcePixelsAtAnyScale) {
  const int w = 12, h = 9;
  std::vector<uint16_t> bits(std::size_t(w) * h * 4);
  // A flat grey with opaque alpha: any difference between pixels of the output has to come from
  // the grain.
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = pm::develop::floatToHalf(i % 4 == 3 ? 1.0f : 0.2f);
  RasterRef image = Raster::makeHalf(w, h, bits);
  auto developAt = [&](float scale) {
    pm::develop::DevelopEffectBuilder b;
    b.inputs().u = pm::develop::restDevelopUniforms();
    DevelopChild src;
    src.image = image;
    src.sampling = pm::develop::ChildSampling::nearest;
    src.toImage[0] = src.toImage[4] = scale; // destination → source pixels
    b.setChild("src", src);
    // The grain has its own destination-to-source mapping, and it must use the same scale as
    // toImage, or picture and grain would drift apart.
    float ix[3] = {scale, 0, 0}, iy[3] = {0, scale, 0}, size[2] = {float(w), float(h)};
    b.setUniform("uGrainIX", ix);
    b.setUniform("uGrainIY", iy);
    b.setUniform("uSrcSize", size);
    b.setUniform("uGrain", 0.8f);
    b.setUniform("uGrainCell", 1.5f);
    int dw = int(float(w) / scale), dh = int(float(h) / scale);
    std::vector<float> out(std::size_t(dw) * dh * 4);
    pm::develop::developRowsScalar(b.inputs(), dw, 0, dh, out.data());
    return std::make_pair(dw, out);
  };
  auto [w1, one] = developAt(1.0f);
  auto [w2, half] = developAt(0.5f);
  bool varies = false;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Source pixel centre (x + 0.5, y + 0.5) is destination point (2x + 1, 2y + 1) at scale 0.5:
      // the pixel whose centre is (2x + 0.5, …) lands in the same cells except on cell borders,
      // so compare the destination pixel whose source point is the same cell's interior.
      float a = one[(std::size_t(y) * w1 + x) * 4 + 1];
      float b = half[(std::size_t(2 * y) * w2 + 2 * x) * 4 + 1];
      // Destination pixel 2x has its centre at source x + 0.25, against x + 0.5 at scale 1. For x
      // = 1 these are 1.25 and 1.5, in cells 0 and 1, so that pixel is skipped; for x = 2 both lie
      // in cell 1.
      float sourceX = (float(2 * x) + 0.5f) * 0.5f, sourceY = (float(2 * y) + 0.5f) * 0.5f;
      bool sameCell = std::floor(sourceX / 1.5f) == std::floor((float(x) + 0.5f) / 1.5f) &&
                      std::floor(sourceY / 1.5f) == std::floor((float(y) + 0.5f) / 1.5f);
      if (sameCell) {
        EXPECT_EQ(a, b) << x << "," << y;
      }
      // Guards against an output without grain, in which all the comparisons above would hold
      // trivially.
      varies = varies || a != one[1];
    }
  }
  EXPECT_TRUE(varies) << "the grain shows";
}

} // namespace
