// SPDX-License-Identifier: GPL-3.0-or-later
// Oklab matrices from a set of primaries: RGB → XYZ by the primaries and white, then Oklab's
// published XYZ → LMS and LMS′ → Lab matrices, with their inverses.
#include "develop/oklab_matrices.h"

#include "develop/colour_math.h"

namespace pm::develop {

namespace oklab_matrices_detail {

constexpr Matrix3d kXyzToLms = {0.8189330101, 0.3618667424, -0.1288597137, 0.0329845436, 0.9293118715,
                                0.0361456387, 0.0482003018, 0.2643662691,  0.6338517070};
constexpr Matrix3d kLmsToLab = {0.2104542553, 0.7936177850, -0.0040720468, 1.9779984951, -2.4285922050,
                                0.4505937099, 0.0259040371, 0.7827717662,  -0.8086757660};

constexpr Matrix3d kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

Matrix3f toFloats(const Matrix3d& m) {
  Matrix3f out{};
  for (size_t i = 0; i < 9; ++i) out[i] = float(m[i]);
  return out;
}

Matrix3d inverseOrIdentity(const Matrix3d& m) {
  Matrix3d out = kIdentity;
  pm::matrix3::invert(m, out, kInvert3x3Limit);
  return out;
}

} // namespace oklab_matrices_detail

JWOklabMatrixRecord JWOklabMatrices(int primaries) {
  namespace d = oklab_matrices_detail;
  // Both sets of primaries have the D65 white; P is never singular for them, but a failed build
  // keeps the unscaled primaries' identity fallback.
  Matrix3d rgbToXyz = d::kIdentity;
  if (primaries == 1)
    JWRGBToXYZFromPrimaries(0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290, rgbToXyz);
  else
    JWRGBToXYZFromPrimaries(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290, rgbToXyz);
  const Matrix3d rgbToLms = JWMatrix3Product(d::kXyzToLms, rgbToXyz);
  JWOklabMatrixRecord out;
  out.rgbToLms = d::toFloats(rgbToLms);
  out.lmsToRgb = d::toFloats(d::inverseOrIdentity(rgbToLms));
  out.lmsToLab = d::toFloats(d::kLmsToLab);
  out.labToLms = d::toFloats(d::inverseOrIdentity(d::kLmsToLab));
  return out;
}

} // namespace pm::develop
