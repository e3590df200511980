// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of the noise reduction: the test card with planted noise through the single-pass
// effect and through the wavelet noise reduction in CPU tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "develop/develop_output_encoding.h"
#include "develop/float_half.h"
#include "develop/helper_effects.h"
#include "develop/nr_passes.h"
#include "tests/develop/develop_test_card.h"
#include "tests/support/png_io.h"

namespace {

namespace dv = pm::develop;
using pm::test::kCardH;
using pm::test::kCardW;

// The card with noise that grows with the signal, from a hash (the same on every platform).
dv::RasterRef noisyCard() {
  const dv::RasterRef card = pm::test::makeDevelopCard();
  std::vector<uint16_t> bits(card->halfPixels().begin(), card->halfPixels().end());
  uint32_t state = 0x9E3779B9u;
  auto uniform = [&state] {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    return float(state & 0xFFFFFF) / float(0x1000000) - 0.5f;
  };
  for (size_t i = 0; i < bits.size(); i += 4) {
    const float grain = uniform();
    for (size_t c = 0; c < 3; ++c) {
      const float v = dv::halfToFloat(bits[i + c]);
      const float sd = std::sqrt(0.0004f * v + 0.0001f);
      bits[i + c] = dv::floatToHalf(v + sd * 2.0f * (0.7f * grain + 0.5f * uniform()));
    }
  }
  return dv::Raster::makeHalf(kCardW, kCardH, std::move(bits));
}

TEST(NoiseReductionGolden, SinglePassOnTheCard) {
  const dv::RasterRef src = noisyCard();
  const dv::HelperEffectRef effect = dv::JWBuildNoiseReductionEffect();
  ASSERT_TRUE(effect);
  dv::HelperEffectBuilder b(effect);
  dv::DevelopChild child;
  child.image = src;
  b.setChild("src", child);
  const float wb[3] = {1.2f, 1.0f, 1.4f};
  b.setUniform("uWB", wb);
  b.setUniform("uSrcPerCanvas", 1.0f);
  b.setUniform("uNRScale", 1.0f);
  b.setUniform("uNRLum", 0.6f);
  b.setUniform("uNRLumDetail", 0.4f);
  b.setUniform("uNRLumContrast", 0.3f);
  b.setUniform("uNRCol", 0.5f);
  b.setUniform("uNRColDetail", 0.5f);
  const dv::RasterRef out = dv::JWRenderHelperShaderF16(*b.makeShader(), kCardW, kCardH);
  ASSERT_TRUE(out);
  EXPECT_TRUE(
      pm::test::matchesGolden("develop/nr_single_pass", kCardW, kCardH, pm::test::encodedRaster(*out)));
}

TEST(NoiseReductionGolden, WaveletOnTheCard) {
  dv::JWNoiseProfile profile;
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) {
      // Roughly what the planted noise leaves at each level: white noise halves per level.
      const float keep = 0.8f / float(1 << (2 * i));
      profile.a[i][c] = 0.0004f * keep * (c == 0 ? 1.0f : 1.5f);
      profile.b[i][c] = 0.0001f * keep * (c == 0 ? 1.0f : 1.5f);
    }
  dv::JWNRParams params;
  const float lk[5] = {1.5f, 1.2f, 0.9f, 0.6f, 0.3f}, ck[5] = {1.425f, 1.425f, 1.5f, 1.65f, 1.65f};
  for (int i = 0; i < 5; ++i) params.lumaK[i] = lk[i], params.chromaK[i] = ck[i];
  params.lumaShape = 0.5f, params.chromaShape = 0.25f;
  params.lumaOn = params.chromaOn = true;
  const dv::RasterRef out = dv::JWDenoiseCPU(noisyCard(), nullptr, profile, params);
  ASSERT_TRUE(out);
  EXPECT_TRUE(pm::test::matchesGolden("develop/nr_wavelet", kCardW, kCardH, pm::test::encodedRaster(*out)));
}

} // namespace
