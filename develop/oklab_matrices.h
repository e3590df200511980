// SPDX-License-Identifier: GPL-3.0-or-later
// The Oklab conversion matrices of a set of RGB primaries (with the D65 white), which the
// calibration of the primaries moves colours through. Pure; callable from any thread.
#pragma once

#include <array>

namespace pm::develop {

using Matrix3f = std::array<float, 9>; // row-major

// Four 3 × 3 matrices by rows: working RGB → LMS, LMS → working RGB, LMS′ (cube roots) → Lab and
// Lab → LMS′.
struct JWOklabMatrixRecord {
  Matrix3f rgbToLms, lmsToRgb, lmsToLab, labToLms;
};

// primaries: 0 Rec. 709, 1 Rec. 2020 (any other value reads as 0). An inverse that cannot be
// formed is the identity.
JWOklabMatrixRecord JWOklabMatrices(int primaries);

} // namespace pm::develop
