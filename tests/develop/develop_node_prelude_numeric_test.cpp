// SPDX-License-Identifier: GPL-3.0-or-later
// The node prelude in floats: its curves and models against the doubles on every compiled SIMD
// target and in the scalar reference, and through the develop kernel, where a node at rest
// develops as no node does and the output modes follow a double reference.
#include "develop/develop_node_prelude.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "develop/develop_kernel.h"
#include "develop/develop_output_encoding.h"
#include "develop/float_half.h"
#include "develop/node_spaces.h"
#include "develop_reference.h"
#include "develop_test_card.h"

namespace node_prelude_test {

using develop_ref::D3;
using pm::develop::DevelopEffectBuilder;
using pm::develop::DevelopUniforms;
using pm::develop::JWNodeSpace;
using pm::develop::Vec3f;
using pm::develop::Vec4f;

// Runs fn once per compiled target this CPU has (the scalar reference counting as one).
void forEachTarget(const std::function<void(const std::string&)>& fn) {
  int targets = 0;
  for (int64_t target :
       {int64_t(HWY_AVX3), int64_t(HWY_AVX2), int64_t(HWY_SSE4), int64_t(HWY_BASELINE_SCALAR)}) {
    // The scalar target is tried without asking the CPU; a vector target the CPU lacks is skipped,
    // as running it would stop the program on an illegal instruction.
    if (target != HWY_BASELINE_SCALAR && (hwy::SupportedTargets() & target) == 0) continue;
    hwy::SetSupportedTargetsForTest(target);
    // Confirms that the prelude really dispatched to the forced target. Otherwise the loop could
    // test one implementation several times under different names.
    EXPECT_EQ(pm::develop::nodePreludeTarget(), target) << hwy::TargetName(target);
    ++targets;
    fn(hwy::TargetName(target));
  }
  // Zero lifts the restriction, so tests that run later in the same process again choose their
  // target from the CPU.
  hwy::SetSupportedTargetsForTest(0);
  // The scalar reference and at least one vector target must have run, so a machine with none of
  // the listed vector targets fails here.
  EXPECT_GE(targets, 2);
}

bool closeTo(double got, double want, double relative = 1e-4, double absolute = 1e-6) {
  // The wider of the two tolerances applies: for a wanted 100 it is 0.01, for a wanted 0.001 it is
  // the absolute 1e-6. A NaN on either side makes the comparison false and so counts as a
  // mismatch.
  return std::fabs(got - want) <= std::max(relative * std::fabs(want), absolute);
}

// Clamped rows read negatives as 0: their tests start a little below it.
double lowestLinear(int code) {
  return develop_ref::transferExtendsBelowZero(code) ? -0.5 : -0.25;
}

TEST(NodePrelude, FloatCurvesFollowTheDoublesOnEveryTarget) {
  // Lengths with tails on every vector width.
  const std::size_t n = 4099;
  forEachTarget([&](const std::string& target) {
    for (int code = 0; code < 18; ++code) {
      std::vector<float> x(n), v(n);
      const double lo = lowestLinear(code);
      for (std::size_t i = 0; i < n; ++i) {
        // The linear inputs run from lo to exactly 4 and the encoded ones from -0.2 to 1, so both
        // the values below zero and the linear ones above 1 are covered.
        x[i] = float(lo + (4.0 - lo) * double(i) / double(n - 1));
        v[i] = float(-0.2 + 1.2 * double(i) / double(n - 1));
      }
      std::vector<float> enc = x, dec = v;
      // A code given off its integer reads as the nearest one.
      pm::develop::nodeTFEncRow(enc.data(), n, float(code) + 0.3f);
      pm::develop::nodeTFDecRow(dec.data(), n, float(code) - 0.3f);
      int bad = 0;
      // No further samples of a code are tried once five mismatches are counted, which keeps a
      // broken curve from flooding the log.
      for (std::size_t i = 0; i < n && bad < 5; ++i) {
        // The double curve gets the float sample widened, not the position it was computed from,
        // so rounding of the input isn't counted as an error of the curve.
        const double we = pm::develop::JWNodeTransferEncode(double(x[i]), code);
        const double wd = pm::develop::JWNodeTransferDecode(double(v[i]), code);
        for (auto [got, want, what] :
             {std::tuple{double(enc[i]), we, "encode"},
              std::tuple{double(pm::develop::nodeTFEnc(x[i], float(code))), we, "scalar encode"},
              std::tuple{double(dec[i]), wd, "decode"},
              std::tuple{double(pm::develop::nodeTFDec(v[i], float(code))), wd, "scalar decode"}}) {
          if (!closeTo(got, want)) {
            ++bad;
            ADD_FAILURE() << target << " code " << code << " " << what << " of "
                          << (what[0] == 'e' || what[7] == 'e' ? x[i] : v[i]) << ": " << got << " want "
                          << want;
          }
        }
      }
    }
  });
}

TEST(NodePrelude, CurveConstantsEqualTheirFormulas) {
  // The constants are literals; computed here at run time by the C library's functions.
  namespace k = pm::develop::node_curve;
  // Volatile makes the compiler read these at run time, so the exponentials below are really
  // called and not folded at compile time.
  volatile float a = k::kLogC4A, b = k::kLogC4B, c = k::kLogC4C;
  // The curve's linear part meets its exponential at code value 0. The slope is the derivative of
  // (2^(14(v - c)/b + 6) - 64) / a at v = 0, where 0.693 is the ln 2 that differentiating a power
  // of two brings in, and the toe is the same expression's value there.
  const float slope = 7.0f * 0.69314718055994531f * std::exp2f(7.0f - 14.0f * c / b) / (a * b);
  const float toe = (std::exp2f(6.0f - 14.0f * c / b) - 64.0f) / a;
  volatile float hlgArgument = (0.75f - 0.55991073f) / 0.17883277f;
  // This is the scene level that the HLG curve encodes to 0.75, which is why a linear 1 is
  // expected to encode to 0.75 under code 16 in the next test.
  const float hlgRef = (::expf(hlgArgument) + 0.28466892f) / 12.0f;
  EXPECT_FLOAT_EQ(k::kLogC4S, slope);
  EXPECT_FLOAT_EQ(k::kLogC4T, toe);
  EXPECT_FLOAT_EQ(k::kHlgRef, hlgRef);
}

TEST(NodePrelude, CodesOutsideTheTableAndTheKnownValues) {
  // Below 0.5 linear, above 16.5 ROMM (the doubles read such a code as HLG; no record passes one).
  EXPECT_EQ(pm::develop::nodeTFEnc(0.3f, -2.0f), 0.3f);
  EXPECT_EQ(pm::develop::nodeTFEnc(0.3f, 40.0f), pm::develop::nodeTFEnc(0.3f, 17.0f));
  EXPECT_EQ(pm::develop::nodeTFDec(0.3f, 40.0f), pm::develop::nodeTFDec(0.3f, 17.0f));
  EXPECT_NEAR(pm::develop::nodeTFEnc(1.0f, 15.0f), 0.580689f, 2e-6f);
  EXPECT_NEAR(pm::develop::nodeTFEnc(1.0f, 16.0f), 0.75f, 1e-6f);
  // 65504 is the largest finite half float. Decoding under code 13 stops there, so inputs above 1
  // give a value that a half-float raster can still hold.
  EXPECT_EQ(pm::develop::nodeTFDec(2.0f, 13.0f), 65504.0f);
  forEachTarget([](const std::string& target) {
    // Three values are fewer than the four lanes of the narrowest vector target, so the cap is
    // tested in the handling of short rows.
    float v[3] = {2.0f, 1.5f, 5.0f};
    pm::develop::nodeTFDecRow(v, 3, 13.0f);
    for (float f : v) EXPECT_EQ(f, 65504.0f) << target;
    float pq[3] = {-1.0f, 0.0f, -0.1f};
    pm::develop::nodeTFEncRow(pq, 3, 15.0f);
    // Negatives are read as 0 before encoding, so -1 and 0 must give the very same bits and not
    // merely close values.
    EXPECT_EQ(pq[0], pq[1]) << target;
  });
}

// ---- Double references of the models, written from their definitions.

double labFD(double t) {
  // The two branches meet at 216/24389, about 0.008856, where both give 6/29, about 0.2069.
  return t > 216.0 / 24389.0 ? std::cbrt(t) : 7.787037037037037 * t + 16.0 / 116.0;
}
double labFInvD(double f) {
  // The branch is chosen on the cube, which is the value being recovered, so the split falls at
  // the same threshold as in labFD. In the linear branch 903.296 is 116 × 7.787037, which makes it
  // the exact inverse.
  const double f3 = f * f * f;
  return f3 > 216.0 / 24389.0 ? f3 : (116.0 * f - 16.0) / 903.2962962962963;
}
// Hue as a fraction of a turn. The caller passes the largest channel and the chroma it has already
// worked out, and mx must be one of the three channels, because it is matched by equality.
double hueD(D3 c, double mx, double chroma) {
  // A grey has no hue, and dividing by its chroma would give NaN or noise, so it is fixed at 0.
  if (chroma <= 1e-7) return 0.0;
  double h = mx == c[0]   ? (c[1] - c[2]) / chroma
             : mx == c[1] ? (c[2] - c[0]) / chroma + 2
                          : (c[0] - c[1]) / chroma + 4;
  // Adding a whole turn before taking the fraction brings negative hues into range: for (1, 0,
  // 0.5) h is -0.5, which becomes -0.083 + 1 = 0.917.
  h = h / 6 + 1;
  return h - std::floor(h);
}
// The fully saturated colour of a hue, from three copies of one trapezoid shifted by a third of a
// turn. At h = 0 the red fraction is 0, giving |-3| - 1 = 2, clamped to 1, while green and blue
// both come to 0, so the result is pure red.
D3 hueRGBD(double h) {
  D3 out;
  const double offsets[3] = {1.0, 2.0 / 3.0, 1.0 / 3.0};
  for (int i = 0; i < 3; ++i) {
    const double f = h + offsets[i] - std::floor(h + offsets[i]);
    out[i] = std::clamp(std::fabs(f * 6 - 3) - 1, 0.0, 1.0);
  }
  return out;
}
// The matrix is stored row by row, so m[0] to m[2] produce the first output channel.
D3 mulD(const pm::develop::Matrix3d& m, D3 x) {
  return {m[0] * x[0] + m[1] * x[1] + m[2] * x[2], m[3] * x[0] + m[4] * x[1] + m[5] * x[2],
          m[6] * x[0] + m[7] * x[1] + m[8] * x[2]};
}

D3 nodeInD(const JWNodeSpace& s, D3 x) {
  const D3 m = mulD(s.to, x);
  if (s.model == 3) {
    const double fx = labFD(m[0]), fy = labFD(m[1]), fz = labFD(m[2]);
    // Scaled to sit around 0 to 1: lightness is divided by 100, and the two colour axes are
    // divided by 256 and moved by 0.5. Where m is (1, 1, 1) the result is (1, 0.5, 0.5).
    return {(116 * fy - 16) / 100, 500 * (fx - fy) / 256 + 0.5, 200 * (fy - fz) / 256 + 0.5};
  }
  D3 e;
  for (int i = 0; i < 3; ++i) e[i] = pm::develop::JWNodeTransferEncode(m[i], s.transfer);
  if (s.model == 0) return e;
  if (s.model == 1) {
    // HSL is defined only for 0 to 1, so brighter values are lost here. HSV below removes just the
    // negatives and keeps values above 1 in its third channel.
    for (double& c : e) c = std::clamp(c, 0.0, 1.0);
    const double mx = std::max({e[0], e[1], e[2]}), mn = std::min({e[0], e[1], e[2]});
    const double chroma = mx - mn, L = (mx + mn) / 2;
    // With a maximum of 0.8 and a minimum of 0.4 the chroma is 0.4 and L 0.6, so S is 0.4 / (1 -
    // 0.2) = 0.5. The lower limit on the divisor matters near L = 0 and L = 1, where it shrinks to
    // zero.
    const double S = chroma > 1e-7 ? chroma / std::max(1 - std::fabs(2 * L - 1), 1e-7) : 0.0;
    return {hueD(e, mx, chroma), std::clamp(S, 0.0, 1.0), L};
  }
  for (double& c : e) c = std::max(c, 0.0);
  const double mx = std::max({e[0], e[1], e[2]}), mn = std::min({e[0], e[1], e[2]});
  return {hueD(e, mx, mx - mn), mx > 1e-7 ? (mx - mn) / mx : 0.0, mx};
}

// The inverse of nodeInD in reverse order: model, decoding curve, matrix. Values that went in
// unclipped come back to within 1e-9, which the model test checks before relying on this function
// for the kernel.
D3 nodeOutD(const JWNodeSpace& s, D3 v) {
  D3 m;
  if (s.model == 3) {
    const double fy = (100 * v[0] + 16) / 116;
    m = {labFInvD(fy + (v[1] - 0.5) * 256 / 500), labFInvD(fy), labFInvD(fy - (v[2] - 0.5) * 256 / 200)};
  } else {
    D3 e = v;
    // Only the fraction of the hue counts, so 1.3 and -0.7 both read as 0.3. Model 0 uses neither
    // h nor S and passes v straight to the curve.
    const double h = v[0] - std::floor(v[0]), S = std::clamp(v[1], 0.0, 1.0);
    if (s.model == 1) {
      const double L = std::clamp(v[2], 0.0, 1.0);
      const D3 hue = hueRGBD(h);
      // Continuing the example of L 0.6 and S 0.5: a hue channel of 1 gives 0.6 + 0.5 × 0.5 × 0.8
      // = 0.8 and one of 0 gives 0.4, the maximum and minimum it started from.
      for (int i = 0; i < 3; ++i) e[i] = L + S * (hue[i] - 0.5) * (1 - std::fabs(2 * L - 1));
    } else if (s.model == 2) {
      const double V = std::max(v[2], 0.0);
      const D3 hue = hueRGBD(h);
      // A hue channel of 1 gives V and one of 0 gives V × (1 - S), so V remains the largest
      // channel.
      for (int i = 0; i < 3; ++i) e[i] = V * (1 - S + hue[i] * S);
    }
    for (int i = 0; i < 3; ++i) m[i] = pm::develop::JWNodeTransferDecode(e[i], s.transfer);
  }
  return mulD(s.from, m);
}

struct SpaceCase {
  const char* space;
  const char* gamma;
};
// Each of the four models appears at least once, the clamping ones with more than one curve, so a
// curve error and a model error can be told apart by which pairs fail.
const SpaceCase kModelCases[] = {{"working", "linear"},     {"hsl", "srgb"},        {"hsl", "linear"},
                                 {"hsv", "sony-slog3"},     {"hsv", "st2084"},      {"lab", "linear"},
                                 {"prophoto", "st2084"},    {"aces-ap0", "acescc"}, {"xyz", "linear"},
                                 {"rec2020", "arri-logc4"}, {"dcdm", "gamma26"}};

DevelopUniforms uniformsFor(const char* space, const char* gamma) {
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  pm::develop::setNodeUniforms(u, pm::develop::JWNodeSpaceFor(pm::develop::JWNodeColorSpaceIndex(space),
                                                              pm::develop::JWNodeGammaIndex(gamma)));
  return u;
}

TEST(NodePrelude, ModelsFollowTheDoublesOnEveryTarget) {
  // Coloured pixels (chroma well above the grey threshold), 37 of them for the tails.
  std::vector<D3> px;
  // Multiples of three unrelated fractions, taken modulo 1, scatter the colours between 0.03 and
  // 0.93 and give the same set on each run.
  for (int i = 0; px.size() < 37; ++i) {
    D3 c{0.03 + 0.9 * std::fmod(i * 0.618034, 1.0), 0.03 + 0.9 * std::fmod(i * 0.414214 + 0.2, 1.0),
         0.03 + 0.9 * std::fmod(i * 0.732051 + 0.5, 1.0)};
    // Near-greys are left out because hue and saturation divide by a quantity that shrinks with
    // chroma, so a float rounding error would grow beyond the tolerance. The loop goes on until 37
    // colours have passed.
    if (std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 0.05) px.push_back(c);
  }
  forEachTarget([&](const std::string& target) {
    for (const SpaceCase& sc : kModelCases) {
      const DevelopUniforms u = uniformsFor(sc.space, sc.gamma);
      const JWNodeSpace rec = pm::develop::JWNodeSpaceFor(pm::develop::JWNodeColorSpaceIndex(sc.space),
                                                          pm::develop::JWNodeGammaIndex(sc.gamma));
      std::vector<float> r, g, b;
      for (const D3& c : px) {
        r.push_back(float(c[0]));
        g.push_back(float(c[1]));
        b.push_back(float(c[2]));
      }
      // The conversion is done in place. From here the three rows hold node values, and
      // nodeOutRows later reads them as its input, so the order of the two calls matters.
      pm::develop::nodeInRows(u, r.data(), g.data(), b.data(), px.size());
      for (std::size_t i = 0; i < px.size(); ++i) {
        const D3 x{double(float(px[i][0])), double(float(px[i][1])), double(float(px[i][2]))};
        const D3 want = nodeInD(rec, x);
        const Vec3f scalar = pm::develop::nodeIn(u, {float(x[0]), float(x[1]), float(x[2])});
        const double got[3] = {r[i], g[i], b[i]};
        for (int k = 0; k < 3; ++k) {
          EXPECT_TRUE(closeTo(got[k], want[k])) << got[k] << " want " << want[k] << " " << target << " in "
                                                << sc.space << "/" << sc.gamma << " px " << i;
          EXPECT_TRUE(closeTo(scalar[k], want[k])) << scalar[k] << " want " << want[k] << " "
                                                   << "scalar in " << sc.space << "/" << sc.gamma;
        }
        // Out from the double node values, and back to the start.
        const D3 back = nodeOutD(rec, want);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], x[k], 1e-9) << sc.space << "/" << sc.gamma;
      }
      // nodeOut on the rows' own node values returns the input.
      pm::develop::nodeOutRows(u, r.data(), g.data(), b.data(), px.size());
      for (std::size_t i = 0; i < px.size(); ++i) {
        const double got[3] = {r[i], g[i], b[i]};
        for (int k = 0; k < 3; ++k)
          EXPECT_TRUE(closeTo(got[k], double(float(px[i][k]))))
              << got[k] << " want " << double(float(px[i][k])) << " " << target << " round trip " << sc.space
              << "/" << sc.gamma << " px " << i;
      }
    }
  });
}

TEST(NodePrelude, GreysBlackAndWrappingHues) {
  forEachTarget([](const std::string& target) {
    for (const char* gamma : {"linear", "srgb", "sony-slog3"}) {
      // HSL of greys: hue 0, saturation 0; HSV of black: saturation 0.
      DevelopUniforms hsl = uniformsFor("hsl", gamma), hsv = uniformsFor("hsv", gamma);
      float r[5] = {0.0f, 0.01f, 0.18f, 0.5f, 0.9f}, g[5], b[5];
      std::copy(r, r + 5, g);
      std::copy(r, r + 5, b);
      pm::develop::nodeInRows(hsl, r, g, b, 5);
      for (int i = 0; i < 5; ++i) {
        // Equality is exact on purpose: a small leftover chroma from the matrix must be treated as
        // grey and not turned into an arbitrary hue.
        EXPECT_EQ(r[i], 0.0f) << target << " hue of grey " << i;
        EXPECT_EQ(g[i], 0.0f) << target << " saturation of grey " << i;
      }
      float kr[1] = {0}, kg[1] = {0}, kb[1] = {0};
      pm::develop::nodeInRows(hsv, kr, kg, kb, 1);
      EXPECT_EQ(kg[0], 0.0f) << target << " saturation of black";
      EXPECT_EQ(pm::develop::nodeIn(hsl, Vec3f(0.3f)).g, 0.0f);
      EXPECT_EQ(pm::develop::nodeIn(hsv, Vec3f(0.0f)).g, 0.0f);
      // Hues outside 0..1 wrap.
      for (const DevelopUniforms* u : {&hsl, &hsv}) {
        // All four hues have the fraction 0.3, so after wrapping each pixel must match the first
        // one.
        float hr[4] = {0.3f, 1.3f, -0.7f, 2.3f}, hg[4] = {0.6f, 0.6f, 0.6f, 0.6f},
              hb[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        pm::develop::nodeOutRows(*u, hr, hg, hb, 4);
        const Vec3f s = pm::develop::nodeOut(*u, {1.3f, 0.6f, 0.5f});
        for (int i = 1; i < 4; ++i) {
          EXPECT_NEAR(hr[i], hr[0], 1e-5f) << target << " hue " << i;
          EXPECT_NEAR(hg[i], hg[0], 1e-5f) << target;
          EXPECT_NEAR(hb[i], hb[0], 1e-5f) << target;
        }
        EXPECT_NEAR(s.r, hr[0], 1e-5f);
        EXPECT_NEAR(s.b, hb[0], 1e-5f);
      }
    }
  });
}

// ---- Through the develop kernel.

// The test card's greys and pastels, gathered into one row as the half-float source holds them.
struct PastelCard {
  // The floats in rgba are decoded from the same half-float bits as the raster, so the double
  // reference starts from exactly what the kernel reads.
  int width = 0;
  std::vector<float> rgba;
  pm::develop::RasterRef raster;
};

PastelCard makePastelCard() {
  const pm::develop::RasterRef card = pm::test::makeDevelopCard();
  const std::span<const uint16_t> src = card->halfPixels();
  std::vector<uint16_t> bits;
  // Appends one card pixel with its alpha, four half floats, to the row being gathered.
  auto take = [&](int x, int y) {
    const uint16_t* p = &src[(std::size_t(y) * pm::test::kCardW + std::size_t(x)) * 4];
    bits.insert(bits.end(), p, p + 4);
  };
  // The grey ramp up to linear 8. Black is left out: the linear stages' floor of 1.8e-6 acts on
  // whatever the kernel carries, node values included, so black comes out 2.3e-5 lower
  // (encoded) under a node.
  for (int x = 1; x < pm::test::kCardW; ++x) take(x, 0);
  // The pale patches (warm grey, skin, cool white), both sides of the edge and the texture.
  for (int patch : {6, 7, 10}) take(patch * 8, 16);
  take(0, 32);
  take(pm::test::kCardW - 1, 32);
  for (int x = 0; x < 24; ++x) take(x, 48);
  PastelCard out;
  out.width = int(bits.size() / 4);
  for (uint16_t h : bits) out.rgba.push_back(pm::develop::halfToFloat(h));
  // The bits are moved away here, so the width and the float copy have to be taken from them
  // first.
  out.raster = pm::develop::Raster::makeHalf(out.width, 1, std::move(bits));
  return out;
}

DevelopEffectBuilder restBuilderFor(const PastelCard& card) {
  DevelopEffectBuilder b(false);
  const DevelopUniforms rest = pm::develop::restDevelopUniforms();
  for (const auto& d : pm::develop::developUniformDecls()) {
    // Each declaration gives a byte offset and a float count, so the rest values are read straight
    // out of the struct. A uniform added to the declarations is then set here without a change to
    // this loop.
    const float* v = reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(&rest) + d.offset);
    b.setUniform(d.name, std::span<const float>(v, std::size_t(d.floats)));
  }
  for (std::string_view name : pm::develop::developChildNames()) {
    pm::develop::DevelopChild child;
    // Each declared child gets a placeholder image first, so the kernel has something to sample
    // for those a test doesn't set.
    child.image = pm::develop::developPlaceholderRaster();
    b.setChild(name, child);
  }
  pm::develop::DevelopChild src;
  // The real source and its size are set after the two loops, so a placeholder or rest value of
  // the same name can't replace them.
  src.image = card.raster;
  b.setChild("src", src);
  float size[2] = {float(card.width), 1.0f};
  b.setUniform("uSrcSize", size);
  return b;
}

void setNodeUniformsOn(DevelopEffectBuilder& b, int space, int gamma) {
  // Serves only to carry the node's values: just the node fields are read from it and copied by
  // name, so other settings already on the builder stay as they are.
  DevelopUniforms u;
  pm::develop::setNodeUniforms(u, pm::develop::JWNodeSpaceFor(space, gamma));
  b.setUniform("uNodeOn", u.uNodeOn);
  b.setUniform("uNodeModel", u.uNodeModel);
  b.setUniform("uNodeTF", u.uNodeTF);
  const std::pair<const char*, Vec3f> rows[] = {{"uNodeToR", u.uNodeToR},
                                                {"uNodeToG", u.uNodeToG},
                                                {"uNodeToB", u.uNodeToB},
                                                {"uNodeFromR", u.uNodeFromR},
                                                {"uNodeFromG", u.uNodeFromG},
                                                {"uNodeFromB", u.uNodeFromB},
                                                {"uNodeCurveMask", u.uNodeCurveMask}};
  for (const auto& [name, v] : rows) {
    const float f[3] = {v.r, v.g, v.b};
    // A name the builder refuses fails the test. Otherwise the node would run with rest values and
    // the comparison would mean little.
    EXPECT_TRUE(b.setUniform(name, f)) << name;
  }
}

std::vector<Vec4f> developRow(const DevelopEffectBuilder& b, int width) {
  std::vector<float> out(std::size_t(width) * 4);
  // The scalar kernel is called directly for row 0, so the kernel tests don't depend on the CPU's
  // vector target.
  pm::develop::developRowsScalar(b.inputs(), width, 0, 1, out.data());
  std::vector<Vec4f> px;
  for (int x = 0; x < width; ++x) px.push_back({out[x * 4], out[x * 4 + 1], out[x * 4 + 2], out[x * 4 + 3]});
  return px;
}

const char* const kKernelGammas[] = {"linear", "srgb", "sony-slog3", "st2084"};

TEST(NodePrelude, AtRestEverySpaceDevelopsAsNoNode) {
  const PastelCard card = makePastelCard();
  for (float linearOut : {0.0f, 1.0f}) {
    // The baseline is developed once for each output mode by the same kernel, so the test compares
    // two develops and needs no formula for the develop at rest.
    DevelopEffectBuilder plain = restBuilderFor(card);
    plain.setUniform("uOutputLinear", linearOut);
    const std::vector<Vec4f> want = developRow(plain, card.width);
    for (int space = 0; space < pm::develop::kJWNodeColorSpaceCount; ++space) {
      for (const char* gamma : kKernelGammas) {
        DevelopEffectBuilder b = restBuilderFor(card);
        b.setUniform("uOutputLinear", linearOut);
        setNodeUniformsOn(b, space, pm::develop::JWNodeGammaIndex(gamma));
        const std::vector<Vec4f> got = developRow(b, card.width);
        for (int x = 0; x < card.width; ++x) {
          // HSL lives on encoded 0..1 and clips what its transfer function puts above 1.
          const float top = std::max({card.rgba[x * 4], card.rgba[x * 4 + 1], card.rgba[x * 4 + 2]});
          if (pm::develop::kJWNodeColorSpaces[size_t(space)].model == pm::develop::kJWNodeModelHSL &&
              pm::develop::JWNodeTransferEncode(top, pm::develop::JWNodeGammaIndex(gamma)) > 1.0)
            continue;
          char what[128];
          std::snprintf(what, sizeof what, "%s/%s linear %g pixel %d",
                        pm::develop::kJWNodeColorSpaces[size_t(space)].id, gamma, double(linearOut), x);
          develop_ref::expectWithinHalfStep(got[size_t(x)].rgb(), develop_ref::toD(want[size_t(x)].rgb()),
                                            what);
        }
      }
    }
  }
}

// White balance and exposure act on the node's channels; the result goes back through the
// node and out in each mode. The reference: the at-rest formula of the linear stages on the
// double node values.
TEST(NodePrelude, OutputModesFollowADoubleReference) {
  const PastelCard card = makePastelCard();
  const Vec3f wb(1.08f, 1.0f, 0.93f);
  const float exposure = 0.3f, key = 0.5f;
  enum Mode { kEncoded, kLinear, kKeyMix };
  for (int space = 0; space < pm::develop::kJWNodeColorSpaceCount; ++space) {
    for (const char* gamma : kKernelGammas) {
      const int g = pm::develop::JWNodeGammaIndex(gamma);
      const JWNodeSpace rec = pm::develop::JWNodeSpaceFor(space, g);
      for (Mode mode : {kEncoded, kLinear, kKeyMix}) {
        DevelopEffectBuilder b = restBuilderFor(card);
        setNodeUniformsOn(b, space, g);
        const float wbv[3] = {wb.r, wb.g, wb.b};
        b.setUniform("uWB", wbv);
        b.setUniform("uExposure", exposure);
        b.setUniform("uOutputLinear", mode == kLinear ? 1.0f : 0.0f);
        if (mode == kKeyMix) {
          b.setUniform("uKeyOn", 1.0f);
          pm::develop::DevelopChild k;
          // A single-pixel key with clamped tiling reads as 0.5 all along the row.
          k.image = pm::develop::Raster::makeFloat(pm::develop::RasterFormat::kGrayFloat, 1, 1, {key});
          k.tiling = pm::develop::ChildTiling::clamp;
          b.setChild("keyTex", k);
        }
        const std::vector<Vec4f> got = developRow(b, card.width);
        for (int x = 0; x < card.width; ++x) {
          const D3 in{card.rgba[x * 4], card.rgba[x * 4 + 1], card.rgba[x * 4 + 2]};
          D3 n = nodeInD(rec, in);
          // The reference drops negative node values before the gains, which matters for spaces
          // whose matrix or curve can take a colour below zero.
          for (double& c : n) c = std::max(c, 0.0);
          // An exposure of 0.3 multiplies by 2^0.3, about 1.231; with the white balance, the first
          // channel is scaled by about 1.33.
          const D3 c{n[0] * wb.r * std::exp2(double(exposure)), n[1] * wb.g * std::exp2(double(exposure)),
                     n[2] * wb.b * std::exp2(double(exposure))};
          // The weight comes from the node's own three channels, whatever they stand for in that
          // space, so hue or Lab values enter the sum just as red, green and blue would.
          const double w = develop_ref::smooth(0.45, 1.0, develop_ref::dotd(c, develop_ref::kRec709));
          D3 v;
          for (int i = 0; i < 3; ++i) {
            const double floored = std::max(c[i], 1.8e-6);
            // Blends from the floored value to the plain one as w rises: a channel of 0 becomes
            // 1.8e-6 at w = 0 and stays 0 at w = 1.
            v[i] = std::max(floored + (c[i] - floored) * w, 0.0);
          }
          D3 wl = nodeOutD(rec, v);
          // The way back through the matrix can leave a channel negative, so it is cut at 0 before
          // encoding and in the linear output too.
          for (double& ch : wl) ch = std::max(ch, 0.0);
          D3 want;
          for (int i = 0; i < 3; ++i) {
            const double we = develop_ref::srgbEncodeD(wl[i], 1.0);
            if (mode == kLinear) {
              want[i] = wl[i];
            } else if (mode == kEncoded) {
              want[i] = we;
            } else {
              // The key mixes in linear light between the input and the result, both encoded
              // without the shoulder and clamped.
              auto enc = [](double c) {
                return c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
              };
              auto dec = [](double e) {
                return e < 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
              };
              const double ie = std::clamp(enc(std::max(in[i], 0.0)), 0.0, 1.0);
              // The key is the share of the result. At 0.5, a linear input of 0.2 and a linear
              // result of 0.6 mix to 0.4, which is then encoded again.
              const double lin = dec(ie) * (1 - key) + dec(we) * key;
              want[i] = std::clamp(enc(lin), 0.0, 1.0);
            }
          }
          char what[128];
          std::snprintf(what, sizeof what, "%s/%s mode %d pixel %d",
                        pm::develop::kJWNodeColorSpaces[size_t(space)].id, gamma, int(mode), x);
          develop_ref::expectWithinHalfStep(got[size_t(x)].rgb(), want, what);
        }
      }
    }
  }
}

} // namespace node_prelude_test
