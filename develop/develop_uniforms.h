// SPDX-License-Identifier: GPL-3.0-or-later
// The binding between one develop's settings (JWAdjustValues) and the develop kernel's uniforms
// and children: scales, clamps and defaults of every uniform, the lookup strips and maps bound as
// children (the shared placeholder where one is missing, its switch then 0), the source wrapped in
// its pre-passes, and the node colour space's uniforms. Every write goes through the builder, which
// skips a uniform the effect does not declare (or declares with another size), so one routine
// serves every variant of the develop kernel.
#pragma once

#include "develop/adjust_values.h"
#include "develop/develop_effect_inputs.h"
#include "develop/raster.h"
#include "develop/white_balance_gains.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace pm::develop {

// One row of the looks table: a colour matrix by rows, then the grade the look applies.
struct JWLookRow {
  const char* name;
  float matrix[9];
  float saturation;
  float mono;
  float monoMix[3];
  float contrast;
  float lift;
  float gain;
  float shadowTint[3];
  float highlightTint[3];
  float grain; // added to the grain amount
};

// The row a look id selects: 1 "bw", 2 "kodak-portra-400", 3 "kodak-kodachrome-64",
// 4 "kodak-tri-x-400"; any other id the neutral row 0 (name "").
const JWLookRow& JWLookFor(int32_t lookId);

// The luminance weights of a node colour space: the Y row of its RGB → XYZ matrix when the space
// is a linear RGB space other than the working one with primaries and a white point (and no XYZ
// encoding); Rec. 709's otherwise. *fromNodeSpace (when given) tells which.
std::array<float, 3> JWNodeLuminanceFor(int32_t nodeColorSpace, int32_t nodeGamma, bool* fromNodeSpace);

// Writes the node uniforms of the pair; returns whether the node conversion is on (another model
// than RGB, a matrix or a transfer function).
bool JWSetNodeUniforms(DevelopEffectBuilder& builder, int32_t nodeColorSpace, int32_t nodeGamma);

// Every uniform and child of the develop except the image-space ones that the mask-child binder
// writes ("maskTex", "uGrainIX", "uGrainIY", "uSrcPerCanvas", "uSrcSize"), which must be written
// first: "uSrcSize" is read back. The caller's settings are never changed.
//   edrHeadroom: the display headroom as a multiple of SDR white (1 = SDR).
//   outputLinear: scene-linear output (the HDR export).
//   preserveHighlights: the develop's preserve-highlights switch as the caller resolved it.
//   maskBound: the mask-child binder bound a real luminance mask.
void JWSetDevelopUniforms(DevelopEffectBuilder& builder, const JWAdjustValues& values, float edrHeadroom,
                          bool outputLinear, bool preserveHighlights, bool maskBound);

// The binder as the CPU develop calls it: the headroom given, display output (scene-linear with
// the settings' hdr), preserve-highlights off until the bypass resolver turns it on, and maskBound
// when "maskTex" holds an image other than the placeholder.
void JWBindDevelopUniforms(DevelopEffectBuilder& builder, const JWAdjustValues& values, float edrHeadroom);

// What the binder calls but other parts of the develop own. Unset members: the LUT re-baker is
// JWRebasedLUT, the passes around "src" are source_prepasses.h's JWNoiseReductionPass,
// JWCameraProfilePass and JWCalibrationPass.
struct DevelopUniformServices {
  // A LUT re-baked to read the develop's own encoding: (LUT atlas, its size, its input space and
  // gamma, the node space) → the new atlas and *outSize, or null to keep the LUT as it is.
  std::function<RasterRef(const RasterRef& lut, int32_t size, int32_t space, int32_t gamma, int32_t nodeSpace,
                          int32_t* outSize)>
      rebaseLUT;
  // Wraps "src" in the noise-reduction pass and writes "uNROn" 1 (the separate step switched off).
  std::function<void(DevelopEffectBuilder& builder, JWAdjustValues& values)> noiseReductionPass;
  // Wraps "src" in the camera profile of the key, for the source file.
  std::function<void(DevelopEffectBuilder& builder, const std::string& profileKey,
                     const std::string& sourcePath)>
      cameraProfilePass;
  // Wraps "src" in the calibration of the primaries (hue and saturation of red, green, blue).
  std::function<void(DevelopEffectBuilder& builder, const std::array<float, 6>& calibration)> calibrationPass;
};
// Replaces the services; an empty member restores its default. Any thread.
void JWInstallDevelopUniformServices(DevelopUniformServices services);

} // namespace pm::develop
