// SPDX-License-Identifier: GPL-3.0-or-later
// The camera-profile effect (a profile's hue/saturation/value tables, its gain with a highlight
// shoulder, and a look: the look's own table, a 3D colour cube, a tone curve and a grey
// conversion) and the calibration effect (a 3×3 matrix on the colour differences from green).
// The kernels are what the helper effects of helper_effects.h run; the lean profile kernel is
// the full one without the look's own table, cube, curve and grey stages.
//
// Tables, cube and curve are read at texel centres through their child's tiling; 3×3 uniforms
// are column-major. All functions are pure and safe on any thread.
#pragma once

#include "develop/develop_vec.h"
#include "develop/helper_effects.h"
#include "raw/mgraw_colour.h"

#include <cstdint>

namespace pm::develop {

// (hue, saturation, value) division counts of a profile table as floats; (1, 1, 1) without one.
Vec3f JWProfileTableDims(const mgraw::HueSatMap* table);

// The shared functions of the profile effect.
float cpToSrgb(float v);
float cpFromSrgb(float v);
// x·k, but a value at most 1 is not pushed above 1 and a value above 1 is only ever lowered.
float cpLimited(float x, float k);
Vec3f cpHsvToRgb(float h, float s, float v);

// One profile table bound to the effect: its child, dims and switches.
struct ProfileTableInputs {
  const DevelopChild* tex = nullptr;
  Vec3f dims{1.0f, 1.0f, 1.0f};
  bool srgb = false;
  bool on = false;
};
// The table's (hue shift, saturation scale, value scale) at hue (degrees), saturation and value.
Vec3f cpTableLookup(const ProfileTableInputs& table, float h, float s, float v);
// The table applied to a colour (unchanged when its largest channel is not above 0 or is above 3e38).
Vec3f cpTableApply(const ProfileTableInputs& table, Vec3f c);

// The inputs of one profile shader, read once per band from its uniforms and children.
struct CameraProfileInputs {
  const DevelopChild* src = nullptr;
  ProfileTableInputs hs, lk, lh;
  float to[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float from[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float gain = 0, knee = 0;
  bool cubeOn = false;
  int cubeN = 0;
  int cubeGamma = 0;
  float cubeAmount = 0;
  float cubeTo[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float cubeFrom[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const DevelopChild* cubeTex = nullptr;
  bool curveOn = false;
  const DevelopChild* curveTex = nullptr;
  bool grayOn = false;
  Vec3f grayY;
};
// Undeclared uniforms read 0 (switches off), as unset uniforms do.
CameraProfileInputs cameraProfileInputsFrom(const HelperShader& shader);

// Steps of the profile effect on a working colour, exposed for their tests.
Vec3f cpShoulder(Vec3f p, float knee);
// Encoding of the cube's space by its gamma code (0 none, 1 sRGB, 2 1.8 with a linear toe,
// 3 2.2, 4 Rec.709); unknown codes encode nothing.
float cpCubeEncode(float v, int code);
float cpCubeDecode(float e, int code);
Vec3f cpCubeApply(const CameraProfileInputs& in, Vec3f p);
Vec3f cpCurveApply(const DevelopChild& curve, Vec3f p);

// One output pixel of the profile effect from the input colour c.
Vec4f cameraProfilePixel(const CameraProfileInputs& in, Vec4f c);
// One output pixel of the calibration effect (uCal column-major).
Vec4f calibrationPixel(const float cal[9], Vec4f c);

} // namespace pm::develop
