// SPDX-License-Identifier: GPL-3.0-or-later
// The develop presets of pmtool develop, written by uniform name over a built develop: "rest"
// (every stage at rest), "typical" (the controls an ordinary edit moves) and "heavy" (every stage
// of the kernel on, with the strips, LUT, local maps, key and highlight base it then reads).
#pragma once

#include "develop/adjust_values.h"
#include "develop/develop_effect_inputs.h"
#include "develop/raster.h"

#include <string>
#include <string_view>
#include <vector>

namespace pmtool {

// A uniform written by name, with as many floats as it is declared with.
struct DevelopUniformValue {
  std::string name;
  std::vector<float> value;
};

// Whether the name is one of the presets.
bool isDevelopPreset(std::string_view name);

// Every declared uniform at its rest value, then the image-space ones for a source of that size
// (`uSrcSize`, one source pixel per canvas pixel, identity `uGrainIX` and `uGrainIY`).
std::vector<DevelopUniformValue> developRestUniforms(int32_t width, int32_t height);

// The develop settings a preset moves besides uniforms: "typical" has ColorNoiseReduction 25 (slot
// 60), which runs the separate noise-reduction step; the others change nothing.
void applyDevelopPresetSettings(std::string_view preset, pm::develop::JWAdjustValues& settings);

// The preset's uniforms (on top of the rest ones); empty for "rest" or an unknown name.
std::vector<DevelopUniformValue> developPresetUniforms(std::string_view preset);

// Binds what the preset's stages read besides uniforms: for "typical" its S tone curve; for
// "heavy" the curve, grading, HSL and black-and-white strips, an identity LUT atlas, the three
// local maps, the key and the image's highlight base as `maskTex`. Nothing for "rest".
void bindDevelopPresetChildren(std::string_view preset, pm::develop::DevelopEffectBuilder& builder,
                               const pm::develop::RasterRef& image);

} // namespace pmtool
