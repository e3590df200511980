// SPDX-License-Identifier: GPL-3.0-or-later
// The develop's small colour routines in doubles: 3x3 matrices (the shared inverse and product),
// the RGB to XYZ matrix of a set of primaries, Oklab, and the 18 node transfer curves. The float
// curves the kernel runs (develop_node_prelude.h) are checked against these.
#pragma once

#include <array>
#include <string>

#include "foundation/matrix3.h"

namespace pm::develop {

// Nine doubles, row-major.
using Matrix3d = pm::matrix3::Matrix;

// The determinant limits of the develop's inverses: this one refuses |det| ≤ 1e-12; the
// profile code's refuses |det| < 1e-15 and the pre-pass code's |det| < 1e-300 (the RAW
// engine's too). All go through pm::matrix3::invert with their limit.
inline constexpr double kMatrix3InverseLimit = 1e-12;
inline constexpr double kMatrix3InvertLimit = 1e-15;
inline constexpr double kInvert3x3Limit = 1e-300;

// False when |det| ≤ 1e-12 (out untouched); otherwise out = the inverse.
bool JWMatrix3Inverse(const Matrix3d& m, Matrix3d& out);
// a × b.
Matrix3d JWMatrix3Product(const Matrix3d& a, const Matrix3d& b);

// The RGB → XYZ matrix of primaries (xr, yr), (xg, yg), (xb, yb) and white (xw, yw): the
// primaries' XYZ columns scaled so that RGB (1, 1, 1) gives the white with Y 1. False (out
// untouched) when the primaries' matrix cannot be inverted.
bool JWRGBToXYZFromPrimaries(double xr, double yr, double xg, double yg, double xb, double yb, double xw,
                             double yw, Matrix3d& out);

// Oklab (L, a, b) of linear sRGB; negative inputs count as 0.
std::array<double, 3> JWOklabFromLinearSRGB(double r, double g, double b);

// The node transfer curves by id 0..17 (any other id is HLG, 16): encoded → linear and back.
double JWNodeTransferDecode(double v, int id);
double JWNodeTransferEncode(double x, int id);

// There is no shader text: the prelude is the kernel code of develop_node_prelude.h.
std::string JWNodeShaderPrelude();

} // namespace pm::develop
