// SPDX-License-Identifier: GPL-3.0-or-later
// The develop core's helper effects beside the develop kernel: lens correction, single-pass noise
// reduction, the luma/colour-difference planes of the multi-pass noise reduction, calibration and
// the camera profile in its full and lean forms. Each is a C++ row kernel described by its uniform
// declarations and child names; a builder writes a uniform only when the effect declares it with
// that many floats. Lens correction and noise reduction live in process-wide build-once slots; the
// other four builders hand their effect to the caller, who keeps it in a function-local static.
//
// An effect bound as another effect's `src` is rendered once into a half-float raster (sign kept)
// and sampled like an image (JWRenderHelperShaderF16).
#pragma once

#include "develop/develop_effect_inputs.h"
#include "develop/develop_effects.h"
#include "develop/raster.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace pm::develop {

// One declared uniform: its name and its size in floats (a 3×3 matrix is 9, column-major).
struct HelperUniformDecl {
  std::string_view name;
  int floats;
};

class HelperShader;

// A helper kernel: rows [y0, y1) of a width-wide destination as RGBA floats (row stride width × 4),
// each pixel taken at its centre (x + 0.5, y + 0.5). False when it cannot draw; the render then
// gives nothing and the caller goes on without the effect.
using HelperKernel = bool (*)(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out);

// A built helper effect. Immutable; shared by every thread and request.
class HelperEffect {
public:
  HelperEffect(DevelopEffectKind kind, std::vector<HelperUniformDecl> uniforms,
               std::vector<std::string_view> children, HelperKernel kernel);

  DevelopEffectKind kind() const { return kind_; }
  std::span<const HelperUniformDecl> uniforms() const { return uniforms_; }
  std::span<const std::string_view> children() const { return children_; }
  HelperKernel kernel() const { return kernel_; }
  // Where a declared uniform starts in the shader's packed floats; -1 when not declared.
  int uniformOffset(std::string_view name, int* floats = nullptr) const;
  // The child's index; -1 when not declared.
  int childIndex(std::string_view name) const;
  // Floats of every declared uniform together.
  size_t uniformFloatCount() const { return floatCount_; }

private:
  DevelopEffectKind kind_;
  std::vector<HelperUniformDecl> uniforms_;
  std::vector<int> offsets_;
  std::vector<std::string_view> children_;
  HelperKernel kernel_;
  size_t floatCount_ = 0;
};

using HelperEffectRef = std::shared_ptr<const HelperEffect>;

// One helper effect bound to its inputs. Immutable once made.
class HelperShader {
public:
  // Made by HelperEffectBuilder::makeShader; `effect` is never null.
  HelperShader(HelperEffectRef effect, std::vector<float> uniforms, std::vector<DevelopChild> children);
  const HelperEffect& effect() const { return *effect_; }
  // The declared uniform's floats (0 until written); null when the effect does not declare it.
  const float* uniform(std::string_view name) const;
  // The named child; an unbound child (reads transparent black) when not declared or not bound.
  const DevelopChild& child(std::string_view name) const;

private:
  HelperEffectRef effect_;
  std::vector<float> uniforms_;
  std::vector<DevelopChild> children_;
};

using HelperShaderRef = std::shared_ptr<const HelperShader>;

// Writes an effect's uniforms and children by name, as a runtime effect's builder does.
class HelperEffectBuilder {
public:
  explicit HelperEffectBuilder(HelperEffectRef effect);
  // Written only when declared with exactly that many floats; false (nothing written) otherwise.
  bool setUniform(std::string_view name, std::span<const float> value);
  bool setUniform(std::string_view name, float value) {
    return setUniform(name, std::span<const float>(&value, 1));
  }
  // False when the effect has no child of that name.
  bool setChild(std::string_view name, DevelopChild child);
  // Binds every declared child that is still unbound to the opaque 1×1 placeholder.
  void bindPlaceholders();
  // The shader of what is written so far; null without an effect.
  HelperShaderRef makeShader() const;

private:
  HelperEffectRef effect_;
  std::vector<float> uniforms_;
  std::vector<DevelopChild> children_;
};

// The shader drawn over (0, 0, width, height) into a new RGBA half raster, sign kept, in 64-row
// bands. Null for a missing shader, a side below 1, an F16 row of 2^31 bytes or more, no memory, or
// a kernel that declined.
RasterRef JWRenderHelperShaderF16(const HelperShader& shader, int32_t width, int32_t height);

// The declarations of each helper effect.
std::span<const HelperUniformDecl> lensCorrectUniformDecls();
std::span<const HelperUniformDecl> noiseReductionUniformDecls();
std::span<const HelperUniformDecl> calibrationUniformDecls();
std::span<const HelperUniformDecl> cameraProfileUniformDecls();
// The lean camera profile declares the full one's uniforms and children without the look's own
// table (`lh`), the cube, the curve and the grey conversion.
std::span<const HelperUniformDecl> cameraProfileLeanUniformDecls();

// The kernels, each with its effect's own arithmetic.
bool JWLensCorrectF16Kernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out);
bool JWNoiseReductionKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out);
bool JWNRYccKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out);
bool JWCalibrationKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out);
bool JWCameraProfileKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out);
bool JWCameraProfileLeanKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out);

// Builders. Each consults the effect build hook (develop_effects.h) first; a failed build returns
// null after one report: in the log, category "cameraraw", "[JWLensCorrectF16] SkSL error: %s" and
// "[JWRawDevelopCore] Noise Reduction SkSL error: %s"; on standard error "[calibration] SkSL: %s",
// "[camera-profile] SkSL: %s", "[camera-profile] SkSL (lean): %s" and "[VX-MAC-171] NR SkSL (ycc): %s".
HelperEffectRef JWBuildLensCorrectEffect();
HelperEffectRef JWBuildNoiseReductionEffect();
HelperEffectRef JWBuildCalibrationEffect();
HelperEffectRef JWBuildCameraProfileEffect();
HelperEffectRef JWBuildCameraProfileLeanEffect();
HelperEffectRef JWBuildNRYccEffect();

// A helper effect built now from its declarations and kernel, as the four caller-kept builders
// do: a build the hook fails gives null after one line "<prefix><error>" on standard error.
HelperEffectRef JWBuildHelperEffectReportedOnStderr(DevelopEffectKind kind, const char* prefix,
                                                    std::vector<HelperUniformDecl> uniforms,
                                                    std::vector<std::string_view> children,
                                                    HelperKernel kernel);

// The two slotted helper effects. The process has one set (helperEffects()); tests make their own.
class HelperEffectSlots {
public:
  HelperEffectRef lensCorrect() { return lens_.get(JWBuildLensCorrectEffect); }
  HelperEffectRef noiseReduction() { return noiseReduction_.get(JWBuildNoiseReductionEffect); }

private:
  EffectSlot<HelperEffect> lens_;
  EffectSlot<HelperEffect> noiseReduction_;
};

HelperEffectSlots& helperEffects();
// Accessors of the process-wide slots (null when that build failed).
HelperEffectRef lensCorrectEffect();
HelperEffectRef noiseReductionEffect();

} // namespace pm::develop
