// SPDX-License-Identifier: GPL-3.0-or-later
// The proxy colour transform: highlight neutralising, the range clip and the row loop's clamps.
#include "fennic_ffi/proxy_colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fennic {
namespace {

TEST(ProxyColour, PixelCases) {
  struct Case {
    const char* what;
    ProxyColourModel model;
    float in[3];
    float out[3];
  };
  ProxyColourModel identity;
  ProxyColourModel gained;
  gained.gains[0] = 2.0f;
  gained.gains[2] = 1.5f;
  ProxyColourModel tiny;
  tiny.gains[0] = tiny.gains[1] = tiny.gains[2] = 1e-7f;
  // A matrix that maps (1, 0, 0) to (0.5, -0.1, 0.2).
  ProxyColourModel negative;
  const float m[9] = {0.5f, 0, 0, -0.1f, 0, 0, 0.2f, 0, 0};
  std::copy(m, m + 9, negative.matrix);
  ProxyColourModel allNegative;
  const float n[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 0};
  std::copy(n, n + 9, allNegative.matrix);
  // A matrix that saturates: a pale camera colour becomes a deep one.
  ProxyColourModel saturating;
  const float s[9] = {3, -1, -1, -1, 3, -1, -1, -1, 3};
  std::copy(s, s + 9, saturating.matrix);
  const Case cases[] = {
      {"below knee: plain gains", gained, {0.5f, 0.25f, 0.2f}, {1.0f, 0.25f, 0.3f}},
      {"bright but unclipped: kept", identity, {0.94f, 0.9f, 0.5f}, {0.94f, 0.9f, 0.5f}},
      {"near white neutralised", identity, {1.0f, 1.0f, 0.9f}, {1.0f, 1.0f, 0.995f}},
      {"saturated left alone", identity, {1.0f, 0.02f, 0.02f}, {1.0f, 0.02f, 0.02f}},
      {"saturated output left alone", saturating, {1.0f, 0.55f, 0.55f}, {1.9f, 0.1f, 0.1f}},
      {"black", identity, {0, 0, 0}, {0, 0, 0}},
      {"tiny gains not neutralised", tiny, {1.0f, 0.5f, 0.9f}, {1e-7f, 0.5e-7f, 0.9e-7f}},
      {"negative clipped alone", negative, {1.0f, 0, 0}, {0.5f, 0.0f, 0.2f}},
      {"all non-positive", allNegative, {0.5f, 0.5f, 0.5f}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    float out[3];
    apply_proxy_colour(c.model, c.in, out);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(out[k], c.out[k], 1e-6f + 1e-5f * std::fabs(c.out[k])) << c.what << " " << k;
  }
}

TEST(ProxyColour, RowLoopClampsInputsAndHonoursTheReferenceLevel) {
  ProxyColourModel model;
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float in[] = {inf, nan, -1.0f, 100.0f, 0.25f, 0.5f, 2.0f, 2.0f, 2.0f};
  float out[9] = {};
  proxy_colour_rows(model, 1.0f, in, 3, out, 9);
  // Non-finite and negative inputs enter as 0; 100 enters as 64.
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_NEAR(out[3], 64.0f, 1e-4f); // the highlight step sees a saturated colour and keeps it
  model.reference_level = 2.0f;
  float scaled[9] = {};
  proxy_colour_rows(model, 1.0f, in, 3, scaled, 9);
  for (int k = 6; k < 9; ++k) EXPECT_NEAR(scaled[k], 2.0f, 1e-5f); // transformed as (1, 1, 1), then doubled
  // A short output buffer gets only whole triples.
  float shortOut[5] = {7, 7, 7, 7, 7};
  proxy_colour_rows(model, 1.0f, in + 3, 2, shortOut, 5);
  EXPECT_EQ(shortOut[3], 7.0f);
  EXPECT_EQ(shortOut[4], 7.0f);
}

} // namespace
} // namespace fennic
