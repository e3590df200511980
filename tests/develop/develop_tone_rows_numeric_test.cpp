// SPDX-License-Identifier: GPL-3.0-or-later
// The SIMD tone rows against their scalar reference on every compiled target, with tails and
// inputs from −1 to 64.
#include "develop/develop_tone_rows.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <random>
#include <vector>

#include "develop_reference.h"
#include "develop_simd_targets.h"

namespace {

// Both kernels work in place on copies of the same random pixels, and the results must agree
// within half a step, pixel by pixel.
TEST(DevelopToneRows, SimdEqualsScalarOnEveryTarget) {
  struct Setting {
    float exposure, contrast, shadows, highlights, whites, blacks, dehaze, toneWhite;
  };
  // Starts with a rest row, where just toneWhite is non-zero, then moves the controls in both
  // directions; toneWhite goes below 1 in the last two rows.
  const Setting settings[] = {{0, 0, 0, 0, 0, 0, 0, 1},
                              {1.3f, 0.6f, 0.5f, -0.7f, 0.4f, -0.6f, 0.3f, 1},
                              {-2, -0.8f, -0.5f, 0.9f, -0.5f, 0.7f, -0.4f, 0.4f},
                              {0.5f, 1, 1, -1, 1, 1, 1, 0.2f}};
  // The fixed seed gives the same sequence of pixels on each run.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> wide(-1.0f, 64.0f), low(-0.05f, 1.2f);
  // The targets the kernel is compiled for, where this CPU has them.
  const int targets = develop_simd::forEachTarget([&](int64_t target) {
    // Confirms that the dispatcher really picked the forced target; otherwise the comparison would
    // test another one under this name.
    ASSERT_EQ(pm::develop::linearToneRowsTarget(), target) << hwy::TargetName(target);
    for (const Setting& s : settings) {
      pm::develop::DevelopUniforms u = pm::develop::restDevelopUniforms();
      u.uWB = {1.7f, 1.0f, 1.3f};
      u.uExposure = s.exposure, u.uContrast = s.contrast, u.uShadows = s.shadows,
      u.uHighlights = s.highlights;
      u.uWhites = s.whites, u.uBlacks = s.blacks, u.uDehaze = s.dehaze, u.uToneWhite = s.toneWhite;
      // Lengths below, at and above 8 and 16 leave tails of different sizes after the full
      // vectors.
      for (std::size_t n : {1u, 3u, 7u, 8u, 15u, 16u, 17u, 33u, 100u}) {
        std::vector<float> r(n), g(n), b(n);
        for (std::size_t i = 0; i < n; ++i) {
          bool bright = (i % 3) == 0;
          r[i] = bright ? wide(rng) : low(rng), g[i] = bright ? wide(rng) : low(rng),
          b[i] = bright ? wide(rng) : low(rng);
        }
        // Forces both ends of the input range into pixel 0, so that even n = 1 meets them.
        r[0] = -1.0f, g[0] = 64.0f;
        std::vector<float> sr = r, sg = g, sb = b;
        pm::develop::linearToneRows(u, r.data(), g.data(), b.data(), n);
        pm::develop::linearToneRowsScalar(u, sr.data(), sg.data(), sb.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
          develop_ref::expectWithinHalfStep(pm::develop::Vec3f(r[i], g[i], b[i]),
                                            develop_ref::D3{sr[i], sg[i], sb[i]},
                                            std::string(hwy::TargetName(target)) + " n " + std::to_string(n) +
                                                " pixel " + std::to_string(i));
        }
      }
    }
  });
  // Without this, a loop that visited no target would pass.
  EXPECT_GE(targets, 2);
}

} // namespace
