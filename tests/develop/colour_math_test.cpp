// SPDX-License-Identifier: GPL-3.0-or-later
// Colour math in doubles: the shared 3x3 inverse at each caller's limit, primaries to XYZ,
// Oklab and the node transfer curves.
#include "develop/colour_math.h"

#include <gtest/gtest.h>

#include "tests/develop/develop_reference.h"

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "raw/mgraw_colour.h"

namespace {

using pm::develop::JWNodeTransferDecode;
using pm::develop::JWNodeTransferEncode;
using pm::develop::Matrix3d;

constexpr Matrix3d kUntouched = {7, 7, 7, 7, 7, 7, 7, 7, 7};

TEST(ColourMath, InverseAndProduct) {
  const Matrix3d a = {2, 1, 0, 0.5, 3, 1, 1, 0, 4};
  Matrix3d inv = kUntouched;
  ASSERT_TRUE(pm::develop::JWMatrix3Inverse(a, inv));
  const Matrix3d p = pm::develop::JWMatrix3Product(a, inv);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(p[size_t(i)], i % 4 == 0 ? 1.0 : 0.0, 1e-14) << i;
  // Row by column, not column by row.
  const Matrix3d b = {0, 1, 0, 0, 0, 1, 1, 0, 0};
  const Matrix3d ab = pm::develop::JWMatrix3Product(a, b);
  EXPECT_EQ(ab, (Matrix3d{0, 2, 1, 1, 0.5, 3, 4, 1, 0}));
}

// A determinant exactly at each caller's limit, just below and just above it.
TEST(ColourMath, SingularMatricesFailAtEachLimitAndLeaveTheOutputAlone) {
  struct Case {
    const char* caller;
    double limit;
    bool failsAtLimit;
    std::function<bool(const Matrix3d&, Matrix3d&)> invert;
  };
  const std::vector<Case> cases = {
      {"develop inverse", 1e-12, true,
       [](const Matrix3d& m, Matrix3d& o) { return pm::develop::JWMatrix3Inverse(m, o); }},
      {"profile inverse", 1e-15, false,
       [](const Matrix3d& m, Matrix3d& o) {
         return pm::matrix3::invert(m, o, pm::develop::kMatrix3InvertLimit);
       }},
      {"pre-pass inverse", 1e-300, false,
       [](const Matrix3d& m, Matrix3d& o) {
         return pm::matrix3::invert(m, o, pm::develop::kInvert3x3Limit);
       }},
      {"RAW engine inverse", 1e-300, false,
       [](const Matrix3d& m, Matrix3d& o) {
         const mgraw::InvertedMatrix r = mgraw::invertMatrix(m);
         if (r.valid) o = r.matrix;
         return r.valid;
       }},
  };
  for (const Case& c : cases) {
    const double below = std::nextafter(c.limit, 0.0), above = std::nextafter(c.limit, 1.0);
    for (auto [det, ok] :
         {std::pair{below, false}, std::pair{c.limit, !c.failsAtLimit}, std::pair{above, true}}) {
      Matrix3d out = kUntouched;
      const bool r = c.invert(Matrix3d{det, 0, 0, 0, 1, 0, 0, 0, 1}, out);
      EXPECT_EQ(r, ok) << c.caller << " det " << det;
      if (ok)
        EXPECT_DOUBLE_EQ(out[0], 1.0 / det) << c.caller;
      else
        EXPECT_EQ(out, kUntouched) << c.caller;
    }
    Matrix3d out = kUntouched;
    EXPECT_FALSE(c.invert(Matrix3d{1, 2, 3, 2, 4, 6, 0, 1, 1}, out)) << c.caller;
    EXPECT_EQ(out, kUntouched);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(c.invert(Matrix3d{nan, 0, 0, 0, 1, 0, 0, 0, 1}, out)) << c.caller;
    EXPECT_EQ(out, kUntouched);
  }
}

TEST(ColourMath, Rec709PrimariesGiveTheFamiliarLuminanceRow) {
  Matrix3d m = kUntouched;
  ASSERT_TRUE(pm::develop::JWRGBToXYZFromPrimaries(0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329, m));
  EXPECT_NEAR(m[3], 0.2126, 5e-5);
  EXPECT_NEAR(m[4], 0.7152, 5e-5);
  EXPECT_NEAR(m[5], 0.0722, 5e-5);
  // White (1, 1, 1) lands on D65 with Y 1.
  EXPECT_NEAR(m[0] + m[1] + m[2], 0.3127 / 0.329, 1e-12);
  EXPECT_NEAR(m[3] + m[4] + m[5], 1.0, 1e-12);
  // Collinear primaries have no matrix.
  Matrix3d n = kUntouched;
  EXPECT_FALSE(pm::develop::JWRGBToXYZFromPrimaries(0.2, 0.2, 0.3, 0.3, 0.4, 0.4, 0.3127, 0.329, n));
  EXPECT_EQ(n, kUntouched);
}

TEST(ColourMath, OklabOfWhiteAndNegatives) {
  const auto w = pm::develop::JWOklabFromLinearSRGB(1, 1, 1);
  EXPECT_NEAR(w[0], 1.0, 1e-4);
  EXPECT_NEAR(w[1], 0.0, 1e-4);
  EXPECT_NEAR(w[2], 0.0, 1e-4);
  EXPECT_EQ(pm::develop::JWOklabFromLinearSRGB(-0.3, 0.5, 0.2),
            pm::develop::JWOklabFromLinearSRGB(0, 0.5, 0.2));
  const auto black = pm::develop::JWOklabFromLinearSRGB(-1, -1, -1);
  EXPECT_EQ(black[0], 0.0);
}

// The lowest linear value each curve extends to (0 for the clamped rows, PQ, HLG and ACEScc).
double lowestLinear(int id) {
  return develop_ref::transferExtendsBelowZero(id) ? -0.5 : 0.0;
}

TEST(ColourMath, EveryCurveRoundTrips) {
  // Just above the sRGB, LogC3 and V-Log cuts the published constants meet only to about 1e-7.
  const double cuts[18] = {0, 0.0031308, 0, 0, 0, 0, 0.010591, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 0, 0};
  for (int id = 0; id < 18; ++id) {
    const double lo = lowestLinear(id);
    const int steps = 20000;
    for (int i = 0; i <= steps; ++i) {
      const double x = lo + (1.0 - lo) * i / steps;
      const double back = JWNodeTransferDecode(JWNodeTransferEncode(x, id), id);
      const bool nearCut = cuts[id] > 0 && x > cuts[id] && x < cuts[id] * 1.001;
      ASSERT_NEAR(back, x, nearCut ? 1e-7 : 1e-9) << "id " << id << " x " << x;
    }
    // And at the cut points of both directions exactly.
    for (double x : {cuts[id], std::nextafter(cuts[id], 1.0), 0.018, 0.00262409, 0.01125, 1.0 / 512,
                     0.0078125, std::exp2(-15.0), 0.005}) {
      if (x < lo) continue;
      EXPECT_NEAR(JWNodeTransferDecode(JWNodeTransferEncode(x, id), id), x, 1e-7)
          << "id " << id << " x " << x;
    }
  }
}

TEST(ColourMath, CurveValuesAndLimits) {
  EXPECT_NEAR(JWNodeTransferEncode(1.0, 15), 0.580689, 1e-6); // PQ of 203 cd/m²
  EXPECT_NEAR(JWNodeTransferEncode(1.0, 16), 0.75, 1e-6);     // HLG reference white
  const double acesccFloor = (-16 + 9.72) / 17.52;
  EXPECT_DOUBLE_EQ(JWNodeTransferEncode(0.0, 13), acesccFloor);
  EXPECT_DOUBLE_EQ(JWNodeTransferEncode(-1.0, 13), acesccFloor);
  for (double v = 0; v <= 3.0; v += 0.01) EXPECT_LE(JWNodeTransferDecode(v, 13), 65504.0) << v;
  EXPECT_EQ(JWNodeTransferDecode(2.0, 13), 65504.0);
  // Clamped rows take a negative as 0; PQ and HLG too.
  for (int id : {1, 2, 3, 4, 5, 15, 16, 17}) {
    EXPECT_EQ(JWNodeTransferEncode(-0.25, id), JWNodeTransferEncode(0.0, id)) << id;
    EXPECT_EQ(JWNodeTransferDecode(-0.25, id), JWNodeTransferDecode(0.0, id)) << id;
  }
  // An id outside 0..17 is HLG.
  for (int id : {-1, 18, 1000}) {
    EXPECT_EQ(JWNodeTransferEncode(0.4, id), JWNodeTransferEncode(0.4, 16)) << id;
    EXPECT_EQ(JWNodeTransferDecode(0.4, id), JWNodeTransferDecode(0.4, 16)) << id;
  }
  // S-Log3 of 18 % grey is the published 41 % code value.
  EXPECT_NEAR(JWNodeTransferEncode(0.18, 10), 420.0 / 1023.0, 1e-9);
  EXPECT_TRUE(pm::develop::JWNodeShaderPrelude().empty());
}

} // namespace
