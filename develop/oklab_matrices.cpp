// SPDX-License-Identifier: GPL-3.0-or-later
// Oklab matrices from a set of primaries: RGB → XYZ by the primaries and white, then Oklab's
// published XYZ → LMS and LMS′ → Lab matrices, with their inverses.
#include "develop/oklab_matrices.h"

#include "raw/mgraw_colour.h"

namespace pm::develop {

namespace oklab_matrices_detail {

constexpr mgraw::Matrix3 kXyzToLms = {0.8189330101, 0.3618667424, -0.1288597137,
                                      0.0329845436, 0.9293118715, 0.0361456387,
                                      0.0482003018, 0.2643662691, 0.6338517070};
constexpr mgraw::Matrix3 kLmsToLab = {0.2104542553, 0.7936177850,  -0.0040720468,
                                      1.9779984951, -2.4285922050, 0.4505937099,
                                      0.0259040371, 0.7827717662,  -0.8086757660};

constexpr mgraw::ColourSpace kRec709 = {"rec709", {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
constexpr mgraw::ColourSpace kRec2020 = {"rec2020", {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {0.3127, 0.3290}};

Matrix3f toFloats(const mgraw::Matrix3& m) {
  Matrix3f out{};
  for (size_t i = 0; i < 9; ++i) out[i] = float(m[i]);
  return out;
}

mgraw::Matrix3 inverseOrIdentity(const mgraw::Matrix3& m) {
  const mgraw::InvertedMatrix inv = mgraw::invertMatrix(m);
  return inv.valid ? inv.matrix : mgraw::kIdentity3;
}

} // namespace oklab_matrices_detail

JWOklabMatrixRecord JWOklabMatrices(int primaries) {
  namespace d = oklab_matrices_detail;
  const mgraw::ColourSpace& space = primaries == 1 ? d::kRec2020 : d::kRec709;
  const mgraw::Matrix3 rgbToLms = mgraw::multiplyMatrices(d::kXyzToLms, mgraw::rgbToXyzMatrix(space));
  JWOklabMatrixRecord out;
  out.rgbToLms = d::toFloats(rgbToLms);
  out.lmsToRgb = d::toFloats(d::inverseOrIdentity(rgbToLms));
  out.lmsToLab = d::toFloats(d::kLmsToLab);
  out.labToLms = d::toFloats(d::inverseOrIdentity(d::kLmsToLab));
  return out;
}

} // namespace pm::develop
