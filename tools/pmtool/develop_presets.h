// SPDX-License-Identifier: GPL-3.0-or-later
// The develop presets of pmtool develop: "rest" (untouched settings), "typical" (the controls an
// ordinary edit moves, as settings the develop's binder turns into uniforms) and "heavy" (every
// stage of the kernel on, written by uniform name with the strips, LUT, local maps, key and
// highlight base it then reads).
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

// The develop settings of a preset, bound to the kernel by the develop's binder: "typical" moves
// the controls an ordinary edit moves (exposure, contrast, highlights, shadows, whites, blacks,
// saturation, clarity, sharpening, ColorNoiseReduction 25, which runs the separate noise-reduction
// step) and a gentle S tone curve; "rest" and "heavy" leave the settings untouched.
void applyDevelopPresetSettings(std::string_view preset, pm::develop::JWAdjustValues& settings);

// The uniforms a preset writes over the binder's (every stage of the kernel on, for "heavy");
// empty for the others.
std::vector<DevelopUniformValue> developPresetUniforms(std::string_view preset);

// Binds what the heavy preset's stages read besides uniforms: the curve, grading, HSL and
// black-and-white strips, an identity LUT atlas, the three local maps, the key and the image's
// highlight base as `maskTex`. Nothing for the other presets.
void bindDevelopPresetChildren(std::string_view preset, pm::develop::DevelopEffectBuilder& builder,
                               const pm::develop::RasterRef& image);

} // namespace pmtool
