// SPDX-License-Identifier: GPL-3.0-or-later
// Every compiled vector target of the develop's row kernels gives the scalar reference's bits:
// over spans of every length up to a few vectors (tails included), odd start parities, all
// colour arrangements, and values that reach the kernels' edges (highlights past the knee,
// out-of-gamut colours, negative, huge, infinite and NaN inputs).
#include "fennic_ffi/develop_kernels.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Equal bits, or both NaN (a NaN's payload is not part of the result).
bool sameValue(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0.0f && b == 0.0f);
}

void expectSame(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_TRUE(sameValue(got[i], want[i]))
        << what << " at " << i << ": " << got[i] << " against " << want[i];
}

// Runs body once per vector target this build has and this processor runs.
template <typename Body> void forEachTarget(Body&& body) {
  for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    body(std::string(hwy::TargetName(target)));
  }
  hwy::SetSupportedTargetsForTest(0);
}

std::vector<float> values(size_t n, std::mt19937& rng, bool extremes) {
  std::uniform_real_distribution<float> v(-0.3f, 1.4f);
  std::vector<float> out(n);
  const float special[] = {
      0.0f, -0.0f, 1e-40f, -2.5f, 70.0f, 3e38f, INFINITY, -INFINITY, NAN, fennic::kProxyKnee, 1.0f};
  for (size_t i = 0; i < n; ++i)
    out[i] = extremes && rng() % 7 == 0 ? special[rng() % (sizeof special / sizeof special[0])] : v(rng);
  return out;
}

constexpr size_t kMaxSpan = 70;

TEST(DevelopKernels, LevelScalingMatchesTheReference) {
  std::mt19937 rng(1);
  forEachTarget([&](const std::string& target) {
    for (size_t n = 0; n <= kMaxSpan; ++n) {
      std::vector<uint16_t> in16(n);
      for (auto& v : in16) v = uint16_t(rng());
      const std::vector<float> in32 = values(n, rng, true);
      std::vector<float> black = values(n, rng, false), inv = values(n, rng, false);
      for (float& b : black) b *= 500.0f;
      std::vector<float> got(n), want(n);
      fennic::levelRow(in16.data(), black.data(), inv.data(), 1.7f, 0.6f, n, got.data());
      fennic::levelRowReference(in16.data(), black.data(), inv.data(), 1.7f, 0.6f, n, want.data());
      expectSame(got, want, target + " 16-bit n=" + std::to_string(n));
      fennic::levelRow(in32.data(), black.data(), inv.data(), 2.0f, 1.3f, n, got.data());
      fennic::levelRowReference(in32.data(), black.data(), inv.data(), 2.0f, 1.3f, n, want.data());
      expectSame(got, want, target + " float n=" + std::to_string(n));
    }
  });
}

TEST(DevelopKernels, BayerRowMatchesTheReference) {
  std::mt19937 rng(2);
  // Site colours of the even and odd photosites of a row: both row kinds of every phase, and a
  // one-column mosaic's all-green row.
  const uint8_t arrangements[][2] = {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {1, 1}};
  const float inv_gains[3] = {0.5f, 1.0f, 0.8f};
  forEachTarget([&](const std::string& target) {
    for (size_t n = 0; n <= kMaxSpan; ++n)
      for (const auto& colour : arrangements)
        for (const bool extremes : {false, true}) {
          std::vector<float> rows[5];
          const float* ptr[5];
          for (int k = 0; k < 5; ++k) {
            rows[k] = values(n + 4, rng, extremes);
            ptr[k] = rows[k].data() + 2;
          }
          std::vector<float> got(3 * n), want(3 * n);
          fennic::bayerRow(ptr, n, colour, inv_gains, got.data(), got.data() + n, got.data() + 2 * n);
          fennic::bayerRowReference(ptr, n, colour, inv_gains, want.data(), want.data() + n,
                                    want.data() + 2 * n);
          expectSame(got, want,
                     target + " n=" + std::to_string(n) + " colours " + std::to_string(colour[0]) +
                         std::to_string(colour[1]));
        }
  });
}

TEST(DevelopKernels, SuperpixelRowMatchesTheReference) {
  std::mt19937 rng(3);
  // The four Bayer orders, then blocks with an unknown filter and with three greens.
  const uint8_t blocks[][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1},
                               {2, 1, 1, 0}, {0, 3, 1, 2}, {1, 1, 1, 2}};
  forEachTarget([&](const std::string& target) {
    for (size_t n = 0; n <= kMaxSpan; ++n)
      for (const auto& colours : blocks) {
        const std::vector<float> top = values(2 * n, rng, true), bottom = values(2 * n, rng, true);
        std::vector<float> got(3 * n), want(3 * n);
        fennic::superpixelRow(top.data(), bottom.data(), n, colours, got.data(), got.data() + n,
                              got.data() + 2 * n);
        fennic::superpixelRowReference(top.data(), bottom.data(), n, colours, want.data(), want.data() + n,
                                       want.data() + 2 * n);
        expectSame(got, want, target + " n=" + std::to_string(n));
      }
  });
}

TEST(DevelopKernels, ColourConversionMatchesTheReference) {
  std::mt19937 rng(4);
  std::vector<fennic::ColourStep> steps;
  fennic::ColourStep gains_only;
  gains_only.gains[0] = 2.1f;
  gains_only.gains[2] = 1.4f;
  steps.push_back(gains_only);
  fennic::ColourStep model;
  model.has_model = true;
  const float matrix[9] = {1.6f, -0.45f, -0.15f, -0.2f, 1.35f, -0.15f, 0.05f, -0.5f, 1.45f};
  std::copy_n(matrix, 9, model.model.matrix);
  model.model.gains[0] = 2.0f;
  model.model.gains[2] = 1.3f;
  steps.push_back(model);
  model.model.reference_level = 0.5f; // scaled pictures
  steps.push_back(model);
  model.model.matrix[0] = 3e38f; // overflowing models take the scalar path
  steps.push_back(model);
  forEachTarget([&](const std::string& target) {
    for (size_t s = 0; s < steps.size(); ++s)
      for (size_t n = 0; n <= kMaxSpan; ++n)
        for (const bool extremes : {false, true}) {
          // Inputs around the highlight knee and the clip point as well as ordinary ones.
          std::vector<float> planes = values(3 * n, rng, extremes);
          for (size_t i = 0; i < n; i += 3)
            if (!extremes) planes[i] = planes[n + i] = 0.9f + 0.2f * float(rng() % 100) / 100.0f;
          std::vector<float> got(3 * n), want(3 * n);
          const float *r = planes.data(), *g = r + n, *b = g + n;
          fennic::colourRow(steps[s], r, g, b, n, got.data());
          fennic::colourRowReference(steps[s], r, g, b, n, want.data());
          expectSame(got, want, target + " step " + std::to_string(s) + " n=" + std::to_string(n));
          // The picture's promise: finite values from 0 up to the ceiling, whatever the model
          // makes of a clamped input (a matrix and gains lift 64 well past 64).
          const size_t outside = std::count_if(
              got.begin(), got.end(), [](float v) { return !(v >= 0.0f && v <= fennic::kMaxOutputValue); });
          EXPECT_EQ(outside, 0u) << target << " step " << s << " n=" << n;
        }
  });
}

} // namespace
