// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel's display-referred looks, run on sRGB-encoded values (diffuse white 1.0):
// one function per look, and encodedLooks running them in their fixed order. Scalar reference.
#pragma once

#include "develop/develop_effect_inputs.h"
#include "develop/develop_vec.h"

namespace pm::develop {

// The per-channel markers taken once on the looks' input: 1 where the channel entered at or above
// 1.0 (pass) or 1.0001 (passCurve).
struct PassMarkers {
  Vec3f pass, passCurve;
};
PassMarkers passMarkers(Vec3f eIn);

// Weights (Dark, Shadow, Light) of the colour wheels at value v for the zone extents.
Vec3f cwWeights(float v, Vec3f range);
// A wheel's offset for puck (px, py) and luminance ring lm.
Vec3f cwOffset(float px, float py, float lm);

// The looks; each returns the new encoded colour and honours the markers as its description says.
Vec3f applyLook(const DevelopUniforms& u, Vec3f e, const PassMarkers& m);
Vec3f applyDesaturateWhite(const DevelopUniforms& u, Vec3f e, const PassMarkers& m);
Vec3f applyColorWheels(const DevelopUniforms& u, Vec3f e, const PassMarkers& m);
Vec3f applyHSLCurves(const DevelopUniforms& u, const DevelopChild& hslTex, Vec3f e, const PassMarkers& m);
Vec3f applyToneCurve(const DevelopUniforms& u, const DevelopChild& curveTex, Vec3f e, const PassMarkers& m);
Vec3f applyChannelCurves(const DevelopChild& curveTex, Vec3f e, const PassMarkers& m);
Vec3f applySharpening(const DevelopUniforms& u, Vec3f e, Vec2f sharp, const PassMarkers& m);
Vec3f applyPrintBlend(const DevelopUniforms& u, Vec3f e, float printLayer, const PassMarkers& m);
Vec3f cmykCompose(const DevelopUniforms& u, Vec3f e);
Vec3f applyLUT(const DevelopUniforms& u, const DevelopChild& lutTex, Vec3f e);
Vec3f applyVignette(const DevelopUniforms& u, Vec3f e, Vec2f sourcePos);
Vec3f applyGrain(const DevelopUniforms& u, Vec3f e, Vec2f sourcePos);

// All looks in order. p is the destination point, printLayer −1 when off, sharp the detail
// signal (correction, source luma).
Vec3f encodedLooks(const DevelopInputs& in, Vec3f e, Vec2f p, float printLayer, Vec2f sharp);

} // namespace pm::develop
