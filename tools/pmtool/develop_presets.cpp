// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool develop's presets (see the header).
#include "tools/pmtool/develop_presets.h"

#include "develop/develop_strips.h"
#include "develop/float_half.h"
#include "develop/highlight_base.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace pmtool {

namespace develop_presets_detail {

using pm::develop::ChildSampling;
using pm::develop::ChildTiling;
using pm::develop::DevelopChild;
using pm::develop::Raster;
using pm::develop::RasterRef;

// The typical edit's tone curve: a gentle S through the quarter points.
constexpr float kTypicalCurveX[4] = {0.0f, 0.25f, 0.75f, 1.0f};
constexpr float kTypicalCurveY[4] = {0.0f, 0.21f, 0.79f, 1.0f};

// The controls an ordinary edit moves, in slider units (slot, value).
constexpr std::pair<int, float> kTypicalSlots[] = {
    {0, 0.35f}, // Exposure
    {3, 15},    // Contrast
    {25, -40},  // Highlights
    {4, 30},    // Shadows
    {26, 10},   // Whites
    {27, -10},  // Blacks
    {5, 10},    // Saturation
    {29, 20},   // Clarity
    {12, 40},   // Sharpening amount
    {13, 1},    // Sharpening radius
    {14, 25},   // Sharpening detail
    {60, 25},   // Color noise reduction: runs the separate step
};

// Every stage off its rest value.
const DevelopUniformValue kHeavy[] = {
    {"uExposure", {0.3f}},
    {"uContrast", {0.2f}},
    {"uShadows", {0.3f}},
    {"uHighlights", {-0.4f}},
    {"uWhites", {0.2f}},
    {"uBlacks", {-0.2f}},
    {"uDehaze", {0.2f}},
    {"uTexture", {0.3f}},
    {"uClarity", {0.3f}},
    {"uTextureRadius", {2.0f}},
    {"uSaturation", {0.2f}},
    {"uSatSmart", {0.2f}},
    {"uSatLab", {0.1f}},
    {"uVibrance", {-0.3f}},
    {"uDesatGray", {0.3f}},
    {"uDensity", {0.2f}},
    {"uDensitySmart", {0.2f}},
    {"uGrain", {0.3f}},
    {"uGrainRough", {0.3f}},
    {"uVigAmount", {-0.3f}},
    {"uVigRoundness", {0.2f}},
    {"uVigHighlights", {0.2f}},
    {"uSharpAmount", {0.6f}},
    {"uSharpRadius", {1.0f}},
    {"uSharpDetail", {0.25f}},
    {"uSharpMasking", {0.2f}},
    {"uCurveOn", {1}},
    {"uCurveChanOn", {1}},
    {"uCWX", {0.1f, 0.05f, -0.05f, 0.02f}},
    {"uCWY", {-0.05f, 0.05f, 0.1f, 0.0f}},
    {"uCWLuma", {0.1f, 0.0f, -0.1f, 0.0f}},
    {"uCWSat", {1.0f, 1.1f, 1.0f, 1.05f}},
    {"uCWOn", {1}},
    {"uCGOn", {1}},
    {"uHSLOn", {1}},
    {"uBWOn", {1}},
    {"uPreserveColors", {1}},
    {"uPrintSim", {1}},
    {"uFilmSimAmount", {0.5f}},
    {"uPrintSimAmount", {0.8f}},
    {"uPrintL0", {0.05f}},
    {"uPrintL1", {0.95f}},
    {"uHasLUT", {1}},
    {"uLUTSize", {17}},
    {"uLookOn", {1}},
    {"uLookSat", {1.1f}},
    {"uLookMono", {0.1f}},
    {"uLookContrast", {0.2f}},
    {"uLookLift", {0.02f}},
    {"uLookGain", {0.98f}},
    {"uLookShadow", {0.01f, 0.0f, -0.01f}},
    {"uLookHigh", {-0.01f, 0.0f, 0.01f}},
    {"uCMYK", {1}},
    {"uKStart", {0.5f}},
    {"uKGamma", {1.5f}},
    {"uKMax", {0.9f}},
    {"uPreserveHighlights", {1}},
    {"uHasMask", {1}},
    {"uLocOn", {1}},
    {"uKeyOn", {1}},
};

constexpr int kStripWidth = 1024;
constexpr int kLutNodes = 17;
constexpr int kMapSide = 4;

uint16_t half(float v) {
  return pm::develop::floatToHalf(v);
}

// A strip of `rows` rows; fill(row, x in 0..1) gives a texel's red, green, blue.
template <class Fill> DevelopChild stripChild(int rows, Fill fill) {
  std::vector<uint16_t> bits(size_t(kStripWidth) * size_t(rows) * 4);
  for (int row = 0; row < rows; ++row) {
    for (int i = 0; i < kStripWidth; ++i) {
      const float x = float(i) / float(kStripWidth - 1);
      const auto [r, g, b] = fill(row, x);
      uint16_t* t = &bits[(size_t(row) * kStripWidth + size_t(i)) * 4];
      t[0] = half(r), t[1] = half(g), t[2] = half(b), t[3] = half(1);
    }
  }
  DevelopChild c;
  c.image = Raster::makeHalf(kStripWidth, rows, std::move(bits));
  c.tiling = ChildTiling::clamp;
  return c;
}

// A small map read over the unit square of the source (clamped, linear).
template <class Fill> DevelopChild mapChild(Fill fill) {
  std::vector<uint16_t> bits(size_t(kMapSide) * kMapSide * 4);
  for (int y = 0; y < kMapSide; ++y) {
    for (int x = 0; x < kMapSide; ++x) {
      const auto [r, g, b] = fill(float(x) / (kMapSide - 1), float(y) / (kMapSide - 1));
      uint16_t* t = &bits[(size_t(y) * kMapSide + size_t(x)) * 4];
      t[0] = half(r), t[1] = half(g), t[2] = half(b), t[3] = half(1);
    }
  }
  DevelopChild c;
  c.image = Raster::makeHalf(kMapSide, kMapSide, std::move(bits));
  c.tiling = ChildTiling::clamp;
  c.sampling = ChildSampling::linear;
  const float toImage[6] = {float(kMapSide), 0, 0, 0, float(kMapSide), 0};
  std::memcpy(c.toImage, toImage, sizeof toImage);
  return c;
}

// The identity LUT as its atlas: node (r, g, b) at x = b·N + r, y = g.
DevelopChild identityLutChild() {
  const int n = kLutNodes;
  std::vector<uint16_t> bits(size_t(n) * n * n * 4);
  for (int g = 0; g < n; ++g) {
    for (int b = 0; b < n; ++b) {
      for (int r = 0; r < n; ++r) {
        uint16_t* t = &bits[(size_t(g) * n * n + size_t(b) * n + size_t(r)) * 4];
        t[0] = half(float(r) / (n - 1)), t[1] = half(float(g) / (n - 1)), t[2] = half(float(b) / (n - 1));
        t[3] = half(1);
      }
    }
  }
  DevelopChild c;
  c.image = Raster::makeHalf(n * n, n, std::move(bits));
  c.tiling = ChildTiling::clamp;
  c.sampling = ChildSampling::nearest;
  return c;
}

struct Rgb {
  float r, g, b;
};

} // namespace develop_presets_detail

bool isDevelopPreset(std::string_view name) {
  return name == "rest" || name == "typical" || name == "heavy";
}

void applyDevelopPresetSettings(std::string_view preset, pm::develop::JWAdjustValues& settings) {
  if (preset != "typical") return;
  for (const auto& [slot, value] : develop_presets_detail::kTypicalSlots)
    settings.slots[size_t(slot)] = value;
  const std::array<pm::develop::JWCurvePoints, 3> noChannels{};
  settings.toneCurveImage =
      pm::develop::JWCurveLUTImage(develop_presets_detail::kTypicalCurveX,
                                   develop_presets_detail::kTypicalCurveY, 4, true, noChannels, nullptr);
  settings.toneCurveActive = settings.toneCurveImage ? 1 : 0;
}

std::vector<DevelopUniformValue> developPresetUniforms(std::string_view preset) {
  if (preset == "heavy")
    return {std::begin(develop_presets_detail::kHeavy), std::end(develop_presets_detail::kHeavy)};
  return {};
}

void bindDevelopPresetChildren(std::string_view preset, pm::develop::DevelopEffectBuilder& builder,
                               const pm::develop::RasterRef& image) {
  namespace d = develop_presets_detail;
  using d::Rgb;
  if (preset != "heavy") return;
  // Master curve a gentle S; channel curves slightly apart.
  builder.setChild("curveTex", d::stripChild(2, [](int row, float x) {
                     if (row == 0) {
                       const float s = x - 0.04f * std::sin(6.2831853f * x);
                       return Rgb{s, s, s};
                     }
                     return Rgb{x, x * 0.97f + 0.015f, std::pow(x, 1.05f)};
                   }));
  builder.setChild("cgTex", d::stripChild(2, [](int row, float x) {
                     if (row == 0) return Rgb{1.0f + 0.05f * x, 1.0f, 1.0f - 0.05f * x};
                     return Rgb{1.02f, 0, 0};
                   }));
  builder.setChild("hslTex", d::stripChild(6, [](int row, float x) {
                     const float v = row == 1 ? 0.5f + 0.05f * std::sin(6.2831853f * x) : 0.5f;
                     return Rgb{v, 0, 0};
                   }));
  builder.setChild("bwTex", d::stripChild(1, [](int, float x) {
                     return Rgb{0.5f + 0.05f * std::cos(6.2831853f * x), 0, 0};
                   }));
  builder.setChild("lutTex", d::identityLutChild());
  // Local exposure, contrast, shadows; temperature, tint, hue; saturation; the key.
  builder.setChild("locA", d::mapChild([](float x, float y) { return Rgb{0.2f * x, 0.1f * y, 0.1f}; }));
  builder.setChild("locB", d::mapChild([](float x, float y) { return Rgb{5.0f * x, -3.0f * y, 2.0f}; }));
  builder.setChild("locC", d::mapChild([](float x, float) { return Rgb{0.1f * x, 0, 0}; }));
  builder.setChild("keyTex", d::mapChild([](float x, float y) { return Rgb{0.5f + 0.5f * x * y, 0, 0}; }));
  d::DevelopChild base;
  base.image = pm::develop::JWHighlightBase(image);
  base.tiling = d::ChildTiling::clamp;
  base.sampling = d::ChildSampling::linear;
  if (base.image && image) {
    // The base covers exactly the rectangle of the source.
    base.toImage[0] = float(base.image->width()) / float(image->width());
    base.toImage[4] = float(base.image->height()) / float(image->height());
  }
  builder.setChild("maskTex", base);
}

} // namespace pmtool
