// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel's uniform and child declarations, child sampling and the effect builder.
#include "develop/develop_effect_inputs.h"

#include <array>
#include <cmath>
#include <cstring>

#include "develop/float_half.h"

namespace pm::develop {

namespace effect_inputs_detail {

// Builds one table row: the field's name as text, its length in floats and its byte offset in
// DevelopUniforms. setUniform copies by raw offset and trusts `n` for the length, so `n` has to
// match the field: a larger count would let a write run into the field behind it.
#define PM_DEVELOP_DECL(name, n)                                                                             \
  DevelopUniformDecl {                                                                                       \
#name, n, offsetof(DevelopUniforms, name)                                                                \
  }
// One list serves both variants, so their tables differ only by what `ceilingDecl` puts in after
// uPreserveHighlights. No comma stands before the parameter, so an argument must be empty or bring
// its own leading comma.
#define PM_DEVELOP_DECLS(ceilingDecl)                                                                        \
  PM_DEVELOP_DECL(uNodeOn, 1), PM_DEVELOP_DECL(uNodeModel, 1), PM_DEVELOP_DECL(uNodeTF, 1),                  \
      PM_DEVELOP_DECL(uNodeToR, 3), PM_DEVELOP_DECL(uNodeToG, 3), PM_DEVELOP_DECL(uNodeToB, 3),              \
      PM_DEVELOP_DECL(uNodeFromR, 3), PM_DEVELOP_DECL(uNodeFromG, 3), PM_DEVELOP_DECL(uNodeFromB, 3),        \
      PM_DEVELOP_DECL(uNodeCurveMask, 3), PM_DEVELOP_DECL(uWB, 3), PM_DEVELOP_DECL(uExposure, 1),            \
      PM_DEVELOP_DECL(uContrast, 1), PM_DEVELOP_DECL(uShadows, 1), PM_DEVELOP_DECL(uHighlights, 1),          \
      PM_DEVELOP_DECL(uWhites, 1), PM_DEVELOP_DECL(uToneWhite, 1), PM_DEVELOP_DECL(uBlacks, 1),              \
      PM_DEVELOP_DECL(uDehaze, 1), PM_DEVELOP_DECL(uTexture, 1), PM_DEVELOP_DECL(uClarity, 1),               \
      PM_DEVELOP_DECL(uTextureRadius, 1), PM_DEVELOP_DECL(uSaturation, 1), PM_DEVELOP_DECL(uSatSmart, 1),    \
      PM_DEVELOP_DECL(uSatLab, 1), PM_DEVELOP_DECL(uVibrance, 1), PM_DEVELOP_DECL(uDesatWhiteMax, 1),        \
      PM_DEVELOP_DECL(uDesatGray, 1), PM_DEVELOP_DECL(uDensity, 1), PM_DEVELOP_DECL(uDensitySmart, 1),       \
      PM_DEVELOP_DECL(uGrain, 1), PM_DEVELOP_DECL(uGrainCell, 1), PM_DEVELOP_DECL(uGrainRough, 1),           \
      PM_DEVELOP_DECL(uGrainIX, 3), PM_DEVELOP_DECL(uGrainIY, 3), PM_DEVELOP_DECL(uSrcSize, 2),              \
      PM_DEVELOP_DECL(uVigAmount, 1), PM_DEVELOP_DECL(uVigMidpoint, 1), PM_DEVELOP_DECL(uVigRoundness, 1),   \
      PM_DEVELOP_DECL(uVigFeather, 1), PM_DEVELOP_DECL(uVigHighlights, 1), PM_DEVELOP_DECL(uVigStyle, 1),    \
      PM_DEVELOP_DECL(uVigFrame, 4), PM_DEVELOP_DECL(uSharpAmount, 1), PM_DEVELOP_DECL(uSharpRadius, 1),     \
      PM_DEVELOP_DECL(uSharpDetail, 1), PM_DEVELOP_DECL(uSharpMasking, 1),                                   \
      PM_DEVELOP_DECL(uSrcPerCanvas, 1), PM_DEVELOP_DECL(uNROn, 1), PM_DEVELOP_DECL(uCurveOn, 1),            \
      PM_DEVELOP_DECL(uCurveChanOn, 1), PM_DEVELOP_DECL(uCWX, 4), PM_DEVELOP_DECL(uCWY, 4),                  \
      PM_DEVELOP_DECL(uCWLuma, 4), PM_DEVELOP_DECL(uCWSat, 4), PM_DEVELOP_DECL(uCWRange, 3),                 \
      PM_DEVELOP_DECL(uCWOn, 1), PM_DEVELOP_DECL(uCGOn, 1), PM_DEVELOP_DECL(uHSLOn, 1),                      \
      PM_DEVELOP_DECL(uBWOn, 1), PM_DEVELOP_DECL(uPreserveColors, 1), PM_DEVELOP_DECL(uPrintSim, 1),         \
      PM_DEVELOP_DECL(uFilmSimAmount, 1), PM_DEVELOP_DECL(uPrintSimAmount, 1), PM_DEVELOP_DECL(uPrintL0, 1), \
      PM_DEVELOP_DECL(uPrintL1, 1), PM_DEVELOP_DECL(uHasLUT, 1), PM_DEVELOP_DECL(uLUTSize, 1),               \
      PM_DEVELOP_DECL(uLUTDomain, 1), PM_DEVELOP_DECL(uLookOn, 1), PM_DEVELOP_DECL(uLookR, 3),               \
      PM_DEVELOP_DECL(uLookG, 3), PM_DEVELOP_DECL(uLookB, 3), PM_DEVELOP_DECL(uLookSat, 1),                  \
      PM_DEVELOP_DECL(uLookMono, 1), PM_DEVELOP_DECL(uLookMonoW, 3), PM_DEVELOP_DECL(uLookContrast, 1),      \
      PM_DEVELOP_DECL(uLookLift, 1), PM_DEVELOP_DECL(uLookGain, 1), PM_DEVELOP_DECL(uLookShadow, 3),         \
      PM_DEVELOP_DECL(uLookHigh, 3), PM_DEVELOP_DECL(uCMYK, 1), PM_DEVELOP_DECL(uKStart, 1),                 \
      PM_DEVELOP_DECL(uKGamma, 1), PM_DEVELOP_DECL(uKMax, 1), PM_DEVELOP_DECL(uCMYKDebug, 1),                \
      PM_DEVELOP_DECL(uInkC, 1), PM_DEVELOP_DECL(uInkM, 1), PM_DEVELOP_DECL(uInkY, 1),                       \
      PM_DEVELOP_DECL(uInkK, 1), PM_DEVELOP_DECL(uEDRHeadroom, 1), PM_DEVELOP_DECL(uOutputLinear, 1),        \
      PM_DEVELOP_DECL(uUnclamped, 1), PM_DEVELOP_DECL(uPreserveHighlights, 1) ceilingDecl,                   \
      PM_DEVELOP_DECL(uHasMask, 1), PM_DEVELOP_DECL(uLocOn, 1), PM_DEVELOP_DECL(uTempTint, 2),               \
      PM_DEVELOP_DECL(uKeyOn, 1), PM_DEVELOP_DECL(kLum, 3)

#define PM_DEVELOP_NO_CEILING
// The leading comma is part of the entry. It appears only after the arguments of PM_DEVELOP_DECLS
// have been told apart, so it does not split this into two arguments.
#define PM_DEVELOP_CEILING , PM_DEVELOP_DECL(uPreserveRestBase, 1)

constexpr DevelopUniformDecl kPlainDecls[] = {PM_DEVELOP_DECLS(PM_DEVELOP_NO_CEILING)};
constexpr DevelopUniformDecl kCeilingDecls[] = {PM_DEVELOP_DECLS(PM_DEVELOP_CEILING)};

#undef PM_DEVELOP_CEILING
#undef PM_DEVELOP_NO_CEILING
#undef PM_DEVELOP_DECLS
#undef PM_DEVELOP_DECL

constexpr int kNodeUniformCount = 10;
// Adding or dropping a uniform in the list breaks the build until these counts are changed too: 99
// entries for the plain kernel, 100 with the ceiling's extra one.
static_assert(std::size(kPlainDecls) == kNodeUniformCount + 89);
static_assert(std::size(kCeilingDecls) == kNodeUniformCount + 90);

// setChild uses a name's index here as the index into the children array, so the order must follow
// DevelopChildSlot. The assertion below compares only the lengths; two swapped names would still
// compile.
constexpr std::string_view kChildNames[] = {"src",   "maskTex", "srcRaw", "curveTex", "cgTex", "hslTex",
                                            "bwTex", "lutTex",  "locA",   "locB",     "locC",  "keyTex"};
static_assert(std::size(kChildNames) == static_cast<std::size_t>(DevelopChildSlot::count));

// Where texel (x, y) lies under the child's tiling; false when decal reads transparent black there.
bool tiledPosition(const Raster& img, ChildTiling tiling, int& x, int& y) {
  // Clamp repeats the edge texels: in a raster 4 wide, x = -1 reads column 0 and x = 4 reads
  // column 3. It needs a raster that is not empty, or the upper bound would fall below the lower.
  if (tiling == ChildTiling::clamp) {
    x = std::clamp(x, 0, img.width() - 1);
    y = std::clamp(y, 0, img.height() - 1);
    return true;
  }
  return x >= 0 && y >= 0 && x < img.width() && y < img.height();
}

// One texel under the child's tiling; decal reads transparent black outside.
Vec4f tiledTexel(const Raster& img, ChildTiling tiling, int x, int y) {
  if (!tiledPosition(img, tiling, x, y)) return {};
  if (img.isHalf()) {
    const uint16_t* p = img.halfRow(y) + std::size_t(x) * 4;
    return {halfToFloat(p[0]), halfToFloat(p[1]), halfToFloat(p[2]), halfToFloat(p[3])};
  }
  const float* p = img.floatRow(y);
  // A grey row holds one float per pixel, so it is indexed by x alone and answered before the
  // pointer moves by four floats per pixel. The value goes into red, with green and blue 0 and
  // alpha 1.
  if (img.format() == RasterFormat::kGrayFloat) return {p[x], 0.0f, 0.0f, 1.0f};
  p += std::size_t(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The first channel of tiledTexel alone.
float tiledRed(const Raster& img, ChildTiling tiling, int x, int y) {
  // Has to mirror tiledTexel's choice of format and its border, so that evalRed agrees with the
  // red of eval; the gain is that a half raster needs one conversion per texel instead of four.
  if (!tiledPosition(img, tiling, x, y)) return 0.0f;
  if (img.isHalf()) return halfToFloat(img.halfRow(y)[std::size_t(x) * 4]);
  const float* p = img.floatRow(y);
  return img.format() == RasterFormat::kGrayFloat ? p[x] : p[std::size_t(x) * 4];
}

// Blends along x in the upper pair (pa, pb) and the lower pair (pc, pd), then along y. With 0, 1,
// 2, 3, tx = 0.5 and ty = 0.25 the rows give 0.5 and 2.5, and the result is 1.0.
float lerp2(float pa, float pb, float pc, float pd, float tx, float ty) {
  float top = pa + (pb - pa) * tx;
  float bottom = pc + (pd - pc) * tx;
  return top + (bottom - top) * ty;
}
Vec4f lerp2(const Vec4f& a, const Vec4f& b, const Vec4f& c, const Vec4f& d, float tx, float ty) {
  return {lerp2(a.r, b.r, c.r, d.r, tx, ty), lerp2(a.g, b.g, c.g, d.g, tx, ty),
          lerp2(a.b, b.b, c.b, d.b, tx, ty), lerp2(a.a, b.a, c.a, d.a, tx, ty)};
}

// The child read at shader position (x, y) through fetch(x, y), a texel or one channel of it.
template <class Value, class Fetch>
Value sampleChild(const DevelopChild& child, float x, float y, Fetch fetch) {
  // A child with no raster, or an empty one, reads as zero in every channel, alpha included, so
  // callers may sample an unset slot.
  const Raster* image = child.image.get();
  if (!image || image->width() <= 0 || image->height() <= 0) return Value{};
  const auto& m = child.toImage;
  // The matrix is two rows of three: scale and shear, then the offset at m[2] and m[5]. The
  // identity is {1, 0, 0, 0, 1, 0}.
  float ix = m[0] * x + m[1] * y + m[2];
  float iy = m[3] * x + m[4] * y + m[5];
  // Must come before the clamps: a NaN passes through std::clamp unchanged, and converting it to
  // int is undefined.
  if (!std::isfinite(ix) || !std::isfinite(iy)) return Value{};
  // Far outside the raster every tap is the same border or nothing; keep the ints in range.
  ix = std::clamp(ix, -4.0f, float(image->width()) + 4.0f);
  // Four texels of margin keep the result unchanged. At width 100 a position of 1e12 becomes 104,
  // where nearest reads column 104 and linear columns 103 and 104, all still outside.
  iy = std::clamp(iy, -4.0f, float(image->height()) + 4.0f);
  // Floor, not a plain cast, which rounds towards zero: -0.3 must give column -1, outside for
  // decal, and not column 0.
  if (child.sampling == ChildSampling::nearest)
    return fetch(*image, child.tiling, int(std::floor(ix)), int(std::floor(iy)));
  // Texel centres lie at half positions, hence the shift. At ix = 2.5, fx is 2 and tx 0, so column
  // 2 counts alone; at ix = 3.0, fx is 2.5 and columns 2 and 3 count half each.
  float fx = ix - 0.5f, fy = iy - 0.5f;
  float x0f = std::floor(fx), y0f = std::floor(fy);
  float tx = fx - x0f, ty = fy - y0f;
  int x0 = int(x0f), y0 = int(y0f);
  // Each tap is tiled on its own, so under decal a position near the edge mixes in transparent
  // black: at ix = 0, column -1 supplies half of the value.
  return lerp2(fetch(*image, child.tiling, x0, y0), fetch(*image, child.tiling, x0 + 1, y0),
               fetch(*image, child.tiling, x0, y0 + 1), fetch(*image, child.tiling, x0 + 1, y0 + 1), tx, ty);
}

} // namespace effect_inputs_detail

// The values a kernel starts from before anything is bound. Fields not assigned here keep what
// DevelopUniforms gives them by default.
DevelopUniforms restDevelopUniforms() {
  DevelopUniforms u;
  // Each group of three vectors forms an identity matrix, so the conversion leaves colours as they
  // are; uLookR, uLookG and uLookB below do the same.
  u.uNodeToR = {1, 0, 0};
  u.uNodeToG = {0, 1, 0};
  u.uNodeToB = {0, 0, 1};
  u.uNodeFromR = {1, 0, 0};
  u.uNodeFromG = {0, 1, 0};
  u.uNodeFromB = {0, 0, 1};
  u.uNodeCurveMask = {1, 1, 1};
  u.uWB = {1, 1, 1};
  u.uToneWhite = 1;
  u.uTextureRadius = 1;
  u.uDesatWhiteMax = 1;
  u.uGrainCell = 1.5f;
  u.uGrainIX = {1, 0, 0};
  u.uGrainIY = {0, 1, 0};
  u.uSrcSize = {1, 1};
  u.uVigMidpoint = 0.5f;
  u.uVigFeather = 0.5f;
  u.uVigStyle = 1;
  u.uVigFrame = {0, 0, 1, 1};
  u.uSharpRadius = 1;
  u.uSharpDetail = 0.25f;
  u.uSrcPerCanvas = 1;
  u.uCWSat = {1, 1, 1, 1};
  u.uCWRange = {0.12f, 0.22f, 0.22f};
  u.uFilmSimAmount = 1;
  u.uPrintSimAmount = 1;
  u.uPrintL1 = 1;
  u.uLookR = {1, 0, 0};
  u.uLookG = {0, 1, 0};
  u.uLookB = {0, 0, 1};
  u.uLookSat = 1;
  // The Rec. 709 luminance weights. They add up to 1, so a neutral grey keeps its value when
  // weighted by them.
  u.uLookMonoW = {0.2126f, 0.7152f, 0.0722f};
  u.uLookGain = 1;
  u.uKGamma = 1;
  u.uInkC = u.uInkM = u.uInkY = u.uInkK = 1;
  u.uEDRHeadroom = 1;
  // Set for both variants because they share the struct, though only the ceiling table declares
  // the name.
  u.uPreserveRestBase = 3.8f;
  return u;
}

std::span<const DevelopUniformDecl> developUniformDecls() {
  return effect_inputs_detail::kPlainDecls;
}
std::span<const DevelopUniformDecl> developCeilingUniformDecls() {
  return effect_inputs_detail::kCeilingDecls;
}
std::span<const std::string_view> developChildNames() {
  return effect_inputs_detail::kChildNames;
}

Vec4f DevelopChild::eval(float x, float y) const {
  // Lambdas, not function pointers, so that the fetch is inlined.
  return effect_inputs_detail::sampleChild<Vec4f>(*this, x, y,
                                                  [](const Raster& img, ChildTiling t, int tx, int ty) {
                                                    return effect_inputs_detail::tiledTexel(img, t, tx, ty);
                                                  });
}

// Takes the same path through the matrix, sampling and tiling as eval, with one channel fetched
// and blended.
float DevelopChild::evalRed(float x, float y) const {
  return effect_inputs_detail::sampleChild<float>(*this, x, y,
                                                  [](const Raster& img, ChildTiling t, int tx, int ty) {
                                                    return effect_inputs_detail::tiledRed(img, t, tx, ty);
                                                  });
}

// Takes raster coordinates directly: no matrix, no filtering and no test for a missing image, so
// the caller must know that the child holds one.
Vec4f DevelopChild::texel(int x, int y) const {
  return effect_inputs_detail::tiledTexel(*image, tiling, x, y);
}

// Made once, on the first call, and shared by all callers afterwards: a single opaque black pixel.
RasterRef developPlaceholderRaster() {
  static const RasterRef placeholder = Raster::makeHalf(1, 1, {0, 0, 0, floatToHalf(1.0f)});
  return placeholder;
}

// The flag is kept twice: `ceiling_` picks the table in which names are looked up, and the copy in
// the inputs travels with the finished develop.
DevelopEffectBuilder::DevelopEffectBuilder(bool ceilingVariant) : ceiling_(ceilingVariant) {
  inputs_.ceilingVariant = ceilingVariant;
}

bool DevelopEffectBuilder::declares(std::string_view name) const {
  for (const DevelopUniformDecl& d : ceiling_ ? developCeilingUniformDecls() : developUniformDecls()) {
    if (d.name == name) return true;
  }
  return false;
}

bool DevelopEffectBuilder::setUniform(std::string_view name, std::span<const float> value) {
  // The variant decides which names exist: uPreserveRestBase is refused by a plain builder and
  // accepted by a ceiling one.
  for (const DevelopUniformDecl& d : ceiling_ ? developCeilingUniformDecls() : developUniformDecls()) {
    if (d.name != name) continue;
    // The length must match exactly, else nothing is written: uWB takes three floats, so a span of
    // four returns false and the old value stays.
    if (value.size() != std::size_t(d.floats)) return false;
    std::memcpy(reinterpret_cast<unsigned char*>(&inputs_.u) + d.offset, value.data(), value.size_bytes());
    return true;
  }
  return false;
}

// Replaces whatever the slot held, which also drops its reference to the raster. Passing an empty
// DevelopChild therefore unbinds a slot, as JWDevelopShaderFor does with srcRaw. An unknown name
// changes nothing and returns false.
bool DevelopEffectBuilder::setChild(std::string_view name, DevelopChild child) {
  for (std::size_t i = 0; i < std::size(effect_inputs_detail::kChildNames); ++i) {
    if (effect_inputs_detail::kChildNames[i] == name) {
      inputs_.children[i] = std::move(child);
      return true;
    }
  }
  return false;
}

} // namespace pm::develop
