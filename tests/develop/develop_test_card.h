// SPDX-License-Identifier: GPL-3.0-or-later
// The develop core's test card, made by the test: ramps to linear 8, colour patches, an edge and
// texture, as RGBA half floats. Shared by the golden images and other develop tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "develop/develop_effect_inputs.h"
#include "develop/develop_output_encoding.h"
#include "develop/float_half.h"
#include "develop/raster.h"

namespace pm::test {

inline constexpr int kCardW = 96, kCardH = 64;

// Rows 0–15: a grey ramp from 0 to linear 8 (log spaced). Rows 16–31: twelve colour patches.
// Rows 32–47: a hard vertical edge from 0.05 to 0.6. Rows 48–63: a fine texture (a product of
// sines, no random source, so the card is the same everywhere).
inline pm::develop::RasterRef makeDevelopCard() {
  std::vector<uint16_t> bits(std::size_t(kCardW) * kCardH * 4);
  const float patches[12][3] = {{0.40f, 0.08f, 0.05f}, {0.05f, 0.30f, 0.07f}, {0.04f, 0.06f, 0.45f},
                                {0.60f, 0.50f, 0.08f}, {0.08f, 0.40f, 0.45f}, {0.45f, 0.10f, 0.40f},
                                {0.20f, 0.18f, 0.16f}, {0.70f, 0.55f, 0.45f}, {0.02f, 0.02f, 0.03f},
                                {1.60f, 0.90f, 0.40f}, {0.90f, 0.90f, 0.95f}, {0.30f, 0.22f, 0.10f}};
  for (int y = 0; y < kCardH; ++y) {
    for (int x = 0; x < kCardW; ++x) {
      float rgb[3];
      if (y < 16) {
        float v = x == 0 ? 0.0f : 8.0f * std::exp2(-12.0f * (1.0f - float(x) / float(kCardW - 1)));
        rgb[0] = rgb[1] = rgb[2] = v;
      } else if (y < 32) {
        const float* p = patches[x / 8];
        rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
      } else if (y < 48) {
        float v = x < kCardW / 2 ? 0.05f : 0.6f;
        rgb[0] = v, rgb[1] = v * 0.9f, rgb[2] = v * 0.8f;
      } else {
        float t = 0.25f + 0.1f * std::sin(float(x) * 1.7f) * std::sin(float(y) * 2.3f);
        rgb[0] = t * 1.1f, rgb[1] = t, rgb[2] = t * 0.9f;
      }
      uint16_t* px = &bits[(std::size_t(y) * kCardW + x) * 4];
      for (int c = 0; c < 3; ++c) px[c] = pm::develop::floatToHalf(rgb[c]);
      px[3] = pm::develop::floatToHalf(1.0f);
    }
  }
  return pm::develop::Raster::makeHalf(kCardW, kCardH, std::move(bits));
}

// A develop of the card (or of another picture of its size) at rest: every child a placeholder
// but the source, and the source size bound. Tests set their uniforms and children on top.
inline void prepareCardDevelop(pm::develop::DevelopEffectBuilder& b, const pm::develop::RasterRef& card) {
  b.inputs().u = pm::develop::restDevelopUniforms();
  for (std::string_view name : pm::develop::developChildNames()) {
    pm::develop::DevelopChild placeholder;
    placeholder.image = pm::develop::developPlaceholderRaster();
    b.setChild(name, placeholder);
  }
  pm::develop::DevelopChild src;
  src.image = card;
  b.setChild("src", src);
  const float size[2] = {float(kCardW), float(kCardH)};
  b.setUniform("uSrcSize", size);
}

// Scene-linear half pixels through the sRGB curve into 8 bits, as the develop goldens store them
// (alpha as it is).
inline std::vector<unsigned char> encodedRaster(const pm::develop::Raster& r) {
  std::vector<unsigned char> rgba(std::size_t(r.width()) * std::size_t(r.height()) * 4);
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x)
      for (int c = 0; c < 4; ++c) {
        float v = r.valueAt(x, y, c);
        if (c < 3) v = pm::develop::srgbEncodePlain(v);
        rgba[(std::size_t(y) * std::size_t(r.width()) + std::size_t(x)) * 4 + std::size_t(c)] =
            (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f);
      }
  return rgba;
}

} // namespace pm::test
