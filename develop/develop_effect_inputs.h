// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel's inputs: its uniforms (by name, in declaration order) and its child images,
// and the builder that writes them the way a runtime effect's builder does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "develop/develop_vec.h"
#include "develop/raster.h"

namespace pm::develop {

// Every uniform of the develop kernel. Members carry the uniform names; a fresh value reads 0
// (as an unset uniform does) except `kLum`, which is always set. Node uniforms come first, as the
// node prelude declares them before the develop's own 89.
struct DevelopUniforms {
  // Node prelude.
  float uNodeOn = 0, uNodeModel = 0, uNodeTF = 0;
  Vec3f uNodeToR, uNodeToG, uNodeToB, uNodeFromR, uNodeFromG, uNodeFromB, uNodeCurveMask;
  // The develop's own uniforms, in declaration order.
  Vec3f uWB;
  float uExposure = 0, uContrast = 0, uShadows = 0, uHighlights = 0, uWhites = 0, uToneWhite = 0;
  float uBlacks = 0, uDehaze = 0, uTexture = 0, uClarity = 0, uTextureRadius = 0;
  float uSaturation = 0, uSatSmart = 0, uSatLab = 0, uVibrance = 0, uDesatWhiteMax = 0, uDesatGray = 0;
  float uDensity = 0, uDensitySmart = 0, uGrain = 0, uGrainCell = 0, uGrainRough = 0;
  Vec3f uGrainIX, uGrainIY;
  Vec2f uSrcSize;
  float uVigAmount = 0, uVigMidpoint = 0, uVigRoundness = 0, uVigFeather = 0, uVigHighlights = 0,
        uVigStyle = 0;
  Vec4f uVigFrame;
  float uSharpAmount = 0, uSharpRadius = 0, uSharpDetail = 0, uSharpMasking = 0, uSrcPerCanvas = 0;
  float uNROn = 0, uCurveOn = 0, uCurveChanOn = 0;
  Vec4f uCWX, uCWY, uCWLuma, uCWSat;
  Vec3f uCWRange;
  float uCWOn = 0, uCGOn = 0, uHSLOn = 0, uBWOn = 0, uPreserveColors = 0, uPrintSim = 0;
  float uFilmSimAmount = 0, uPrintSimAmount = 0, uPrintL0 = 0, uPrintL1 = 0;
  float uHasLUT = 0, uLUTSize = 0, uLUTDomain = 0, uLookOn = 0;
  Vec3f uLookR, uLookG, uLookB;
  float uLookSat = 0, uLookMono = 0;
  Vec3f uLookMonoW;
  float uLookContrast = 0, uLookLift = 0, uLookGain = 0;
  Vec3f uLookShadow, uLookHigh;
  float uCMYK = 0, uKStart = 0, uKGamma = 0, uKMax = 0, uCMYKDebug = 0;
  float uInkC = 0, uInkM = 0, uInkY = 0, uInkK = 0;
  float uEDRHeadroom = 0, uOutputLinear = 0, uUnclamped = 0, uPreserveHighlights = 0;
  // Declared only by the HDR-ceiling variant (right after `uPreserveHighlights`); the plain kernel
  // uses the fixed base 3.8 in its place.
  float uPreserveRestBase = 0;
  float uHasMask = 0, uLocOn = 0;
  Vec2f uTempTint;
  float uKeyOn = 0;
  Vec3f kLum{0.2126f, 0.7152f, 0.0722f};
};

// Every uniform at the value at which its stage rests (white balance 1, measured tops 1,
// saturation rings 1, look identity, inks 1, SDR headroom 1, one source pixel per canvas pixel).
DevelopUniforms restDevelopUniforms();

// One declared uniform: its name, its size in floats and where it lives in DevelopUniforms.
struct DevelopUniformDecl {
  std::string_view name;
  int floats;
  std::size_t offset;
};

// The declarations of the plain develop kernel: the prelude's ten node uniforms, then the 89 of
// the develop in their declaration order.
std::span<const DevelopUniformDecl> developUniformDecls();
// The HDR-ceiling variant: the same, with `uPreserveRestBase` after `uPreserveHighlights`.
std::span<const DevelopUniformDecl> developCeilingUniformDecls();

// The twelve children, in their order.
enum class DevelopChildSlot : int {
  src,
  maskTex,
  srcRaw,
  curveTex,
  cgTex,
  hslTex,
  bwTex,
  lutTex,
  locA,
  locB,
  locC,
  keyTex,
  count
};
std::span<const std::string_view> developChildNames();

enum class ChildTiling { decal, clamp };
enum class ChildSampling { nearest, linear };

// An image bound as a child (half, float or grey raster; grey reads as (v, 0, 0, 1)): the raster, its tiling
// and sampling, and the matrix that maps the shader's coordinates to the raster's pixel coordinates (the
// inverse of its local matrix).
struct DevelopChild {
  RasterRef image;
  ChildTiling tiling = ChildTiling::decal;
  ChildSampling sampling = ChildSampling::linear;
  // x' = m[0]·x + m[1]·y + m[2], y' = m[3]·x + m[4]·y + m[5]
  float toImage[6] = {1, 0, 0, 0, 1, 0};

  bool bound() const { return image != nullptr; }
  // The child read at shader position (x, y); an unbound child reads transparent black. Decal
  // keeps the partial alpha of a linear footprint that straddles the border.
  Vec4f eval(float x, float y) const;
  // eval(x, y).r, reading the first channel alone.
  float evalRed(float x, float y) const;
  // Texel (x, y) of the image under the child's tiling (decal: transparent black outside); what
  // eval reads at that texel's centre under the identity matrix. Needs an image.
  Vec4f texel(int x, int y) const;
};

// The opaque 1×1 raster that children a develop does not use are bound to.
RasterRef developPlaceholderRaster();

// What a built develop runs on: uniform values and children.
struct DevelopInputs {
  DevelopUniforms u;
  // The HDR-ceiling variant reads `uPreserveRestBase` where the plain kernel has the base 3.8.
  bool ceilingVariant = false;
  // The vector rows take the detail signals from full-resolution taps converted one by one, as
  // the scalar rows do, instead of the perceptual luma plane and its reduced levels (for the
  // comparison of the two).
  bool detailFullTaps = false;
  DevelopChild children[static_cast<int>(DevelopChildSlot::count)];
  const DevelopChild& child(DevelopChildSlot s) const { return children[static_cast<int>(s)]; }
};

// Writes uniforms and children by name, as an effect's builder does. A uniform is written only when
// the effect declares it with exactly that number of floats; otherwise nothing changes and false
// is returned.
class DevelopEffectBuilder {
public:
  explicit DevelopEffectBuilder(bool ceilingVariant = false);
  bool setUniform(std::string_view name, std::span<const float> value);
  bool setUniform(std::string_view name, float value) {
    return setUniform(name, std::span<const float>(&value, 1));
  }
  bool setChild(std::string_view name, DevelopChild child);
  bool declares(std::string_view name) const;
  const DevelopInputs& inputs() const { return inputs_; }
  DevelopInputs& inputs() { return inputs_; }

private:
  bool ceiling_;
  DevelopInputs inputs_;
};

} // namespace pm::develop
