// SPDX-License-Identifier: GPL-3.0-or-later
// Transfers between linear light and the encoded domain, the display shoulder and the node key mix.
#pragma once

#include "develop/develop_vec.h"

namespace pm::develop {

float srgbDecodePlain(float x); // input clamped to 0..1
float srgbEncodePlain(float c); // output clamped to 0..1
float srgbEncodeOpen(float c);  // extended sRGB above 1
float srgbDecodeOpen(float x);
Vec3f srgbDecodePlain(Vec3f x);
Vec3f srgbEncodePlain(Vec3f c);
Vec3f srgbEncodeOpen(Vec3f c);
Vec3f srgbDecodeOpen(Vec3f x);

// The highest encoded value for a display headroom: the literal 1.0 at SDR.
float encodedCap(float edrHeadroom);
// Parabolic roll-off of linear values into the headroom H = max(edrHeadroom, 1).
float edrShoulder(float c, float edrHeadroom);
// The output encoding: clamp at 0, shoulder, sRGB encode, cap.
Vec3f srgbEncode(Vec3f c, float edrHeadroom);
// The node's key on the encoded output: the input under the plain transfer outside the key.
Vec3f keyMix(Vec3f inLin, Vec3f e, float k, float edrHeadroom);

} // namespace pm::develop
