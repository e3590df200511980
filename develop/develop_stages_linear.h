// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel's linear-light stages (white balance to the print layer), one function per
// stage, in 32-bit float; scalar reference code.
#pragma once

#include "develop/develop_effect_inputs.h"
#include "develop/develop_vec.h"

namespace pm::develop {

// The local adjustment maps at the pixel: la = (exposure stops, contrast, shadows),
// lb = (temperature, tint, hue degrees), lcs.r = saturation.
struct LocalSamples {
  Vec3f la, lb, lcs;
};

// What the linear stages carry from one to the next.
struct LinearState {
  Vec3f c;             // the running colour
  Vec3f cw;            // after white balance, before exposure (per-channel ceiling)
  float srcLum = 0.0f; // L(cw) (luminance ceiling)
  float g = 1.0f;      // exposure gain
  float tw = 1.0f;     // top of the tone bands
};

// Colour functions shared with the encoded looks.
Vec3f wbGains(float temperature, float tint);
Vec3f hueRotate(Vec3f c, float degrees, Vec3f lumWeights);
float preserveCurve(float L, float G, float restBase = 3.8f);
Vec3f preserveCurve3(Vec3f L, Vec3f G, float restBase = 3.8f);
// HSL with h, s, l in 0..1.
Vec3f rgb2hsl(Vec3f c);
Vec3f hsl2rgb(Vec3f hsl);
// CIELAB (D65) as its f values (fx, fy, fz); the input is clamped at 0 first, the way back clamps
// the RGB result at 0.
Vec3f labForwardF(Vec3f c);
Vec3f labBackF(Vec3f f);

// Stages 2 to 15; each is entered under its own condition by runLinearStages.
void stageWhiteBalanceExposure(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s);
void stageShadows(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s);
void stageHighlights(const DevelopUniforms& u, LinearState& s);
void stageWhites(const DevelopUniforms& u, LinearState& s);
void stageBlacks(const DevelopUniforms& u, LinearState& s);
void stageDehaze(const DevelopUniforms& u, LinearState& s);
void stageContrast(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s);
void stageSaturation(const DevelopUniforms& u, const LocalSamples& loc, const DevelopChild& bwTex,
                     LinearState& s);
void stageSatSmart(const DevelopUniforms& u, LinearState& s);
void stageSatLab(const DevelopUniforms& u, LinearState& s);
void stageDesatGray(const DevelopUniforms& u, LinearState& s);
void stageDensity(const DevelopUniforms& u, LinearState& s);
void stageColourGrading(const DevelopUniforms& u, const DevelopChild& cgTex, LinearState& s);
// maskValue is `maskTex`(p).r, read only when `uHasMask` is 1.
void stagePreserveHighlights(const DevelopUniforms& u, float maskValue, float restBase, LinearState& s);
void stagePreserveColors(const DevelopUniforms& u, float maskValue, float restBase, LinearState& s);
// The local adjustments' own passes, which stageShadows, stageContrast and stageSaturation end
// with (each does nothing where its map is at rest or the maps are off).
void stageLocalShadows(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s);
void stageLocalContrast(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s);
void stageLocalSaturation(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s);
// The print layer's value, 0..1 (computed only; blended in the encoded domain).
float stagePrintLayer(const DevelopUniforms& u, const LinearState& s);

// Runs stages 2 to 15 in order on s.c (already the input colour of stage 1) and returns the print
// layer (−1 when the print simulation is off). p is the destination position for `maskTex`.
float runLinearStages(const DevelopInputs& in, const LocalSamples& loc, Vec2f p, LinearState& s);

} // namespace pm::develop
