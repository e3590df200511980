// SPDX-License-Identifier: GPL-3.0-or-later
// The Transform sliders of a develop (perspective, rotation, aspect, scale, offset, constrain) as
// one projective 3×3 matrix from the decoded picture's pixel positions to the output's (the same
// size), zoomed about the centre just enough to keep the frame filled when constrain is on.
// Pure functions; callable from any thread.
#pragma once

#include "develop/colour_math.h"
#include "foundation/matrix3.h"

#include <cstdint>

namespace pm::develop {

// Nine doubles, row-major (m00 m01 m02 m10 m11 m12 m20 m21 m22), acting on column vectors
// (x, y, 1): (x, y) maps to ((m00 x + m01 y + m02) / w, (m10 x + m11 y + m12) / w) with
// w = m20 x + m21 y + m22. A × B applies B first.
using JWMatrix3 = pm::matrix3::Matrix;

// The transform block of a develop's arguments; the neutral settings are scale 100, the rest 0.
struct JWTransformSettings {
  float transformVertical = 0;   // −100..100: tilt about the horizontal axis, ±25°
  float transformHorizontal = 0; // −100..100: tilt about the vertical axis, ±25°
  float transformRotate = 0;     // −10..10 degrees
  float transformAspect = 0;     // −100..100: horizontal stretch 2^(aspect/200), vertical its inverse
  float transformScale = 100;    // 50..150 percent
  float transformX = 0;          // −100..100: up to a quarter of the width
  float transformY = 0;          // −100..100: up to a quarter of the height
  bool transformConstrain = true;
};

// The inverse by the adjugate over the determinant; false (out untouched) when |det| is below
// kMatrix3InvertLimit (1e-15) or not finite.
bool JWMatrix3Invert(const JWMatrix3& m, JWMatrix3& out);
// A × B, the plain row-by-column product.
JWMatrix3 JWMatrix3Multiply(const JWMatrix3& a, const JWMatrix3& b);

// True when each corner of the width × height frame, in the order (0, 0), (W, 0), (0, H), (W, H),
// maps to a point with w above 1e-9 inside [−0.5, W + 0.5] × [−0.5, H + 0.5].
bool JWMatrix3CoversFrame(const JWMatrix3& m, double width, double height);

// The sliders' matrix without the constrain zoom. Settings are clamped to their ranges first; a
// value that is not a number counts as its neutral value.
JWMatrix3 JWTransformMatrixFree(const JWTransformSettings& settings, int32_t width, int32_t height);

// The free matrix, zoomed about the output centre by the smallest z in (1, 8] (40 bisection
// steps) whose inverse maps the whole output into the picture when constrain is on and the free
// matrix leaves part of the output uncovered. Unzoomed when even 8 does not cover it.
JWMatrix3 JWTransformMatrix(const JWTransformSettings& settings, int32_t width, int32_t height);

} // namespace pm::develop
