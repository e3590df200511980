// SPDX-License-Identifier: GPL-3.0-or-later
// Lens correction: the effect that undoes a lens's geometric distortion ("poly3", "poly5",
// "ptlens"), its transverse chromatic aberration (a quadratic scale of red and blue) and its
// vignetting (the "pa" polynomial) in one pass, and the pass that binds it to a decoded picture,
// with the inset that keeps the corrected picture free of empty borders.
//
// Every function is pure or reads only the process-wide effect slot; safe on any thread.
#pragma once

#include "develop/develop_gpu.h"
#include "develop/develop_vec.h"
#include "develop/helper_effects.h"
#include "develop/raster.h"
#include "raw/lens_matching.h"

#include <cstdint>

namespace pm::develop {

// The develop's lens-correction settings are the lens database's profile record itself.
using JWLensCorrection = JWLensProfile;

// The model's distortion scale rd/u at a normalised radius u (1 at u ≤ 1e-6). Model codes:
// 0 "poly3" (k1), 1 "poly5" (k1, k2), 2 "ptlens" (a, b, c); any other code scales by 1.
float JWLensDistortionScale(int model, const float k[3], float u);

// Whether the pass has anything to do for a picture of that size.
bool JWLensCorrectionActive(const JWLensCorrection& settings, int32_t width, int32_t height);

// The inset factor bound as `uFill`: 1 unless an active distortion pushes a corner or an edge
// midpoint of the frame outwards; then the largest push, plus a 0.2 % margin. Uses the radius
// scale the effect is bound with (1 for a scale of 0.01 or less).
float JWLensFill(const JWLensCorrection& settings, float width, float height);

// The effect's uniform values for a picture of that size, as the pass binds them.
struct LensCorrectUniforms {
  Vec2f center;
  float invHalf = 1, rScale = 1, fill = 1;
  float k[3] = {0, 0, 0};
  float model = 0, distAmt = 0;
  float tcaR[3] = {1, 0, 0}, tcaB[3] = {1, 0, 0};
  float tcaAmt = 0;
  float vig[3] = {0, 0, 0};
  float vigAmt = 0;
};
LensCorrectUniforms JWLensCorrectUniformsFor(const JWLensCorrection& settings, int32_t width, int32_t height);
// Writes them into a builder of the lens-correction effect; false when one is not declared.
bool JWSetLensCorrectUniforms(HelperEffectBuilder& builder, const LensCorrectUniforms& u);

// The corrected picture: a new RGBA half raster of the same size, or the input itself when there
// is nothing to correct or the pass cannot run (no effect, no memory); null for a null input. The
// device interface draws only the develop kernel, so the effect is rendered on the CPU whether or
// not a context is given.
RasterRef JWLensCorrectImage(const RasterRef& image, const JWLensCorrection& settings,
                             DevelopGPUDevice* context);

} // namespace pm::develop
