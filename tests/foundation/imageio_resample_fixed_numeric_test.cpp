// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed-point resample's vector row kernels against their scalar references, on every
// Highway target this CPU has: tails, odd tap counts and values at the ends of their ranges.
#include "foundation/imageio/resample_fixed.h"

#include <hwy/targets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

namespace rf = vxlib::imageio::resample_fixed;

// Runs body with only each compiled target chosen in turn; returns how many ran.
template <typename Body> int forEachTarget(Body&& body) {
  hwy::SetSupportedTargetsForTest(0);
  const int64_t supported = hwy::SupportedTargets();
  int targets = 0;
  for (int64_t target : {int64_t(HWY_AVX2), int64_t(HWY_SSE4), int64_t(HWY_BASELINE_SCALAR)}) {
    if (target != HWY_BASELINE_SCALAR && (supported & target) == 0) continue;
    hwy::SetSupportedTargetsForTest(target);
    ++targets;
    SCOPED_TRACE(hwy::TargetName(target));
    body();
  }
  hwy::SetSupportedTargetsForTest(0);
  return targets;
}

// `taps` weights summing to 2^14 with negative lobes, largest in the middle.
std::vector<int32_t> windowWeights(int taps, std::mt19937& random) {
  std::vector<int32_t> w(size_t(taps), 0);
  int32_t sum = 0;
  for (int t = 0; t < taps; ++t) {
    w[size_t(t)] = int32_t(random() % 3000) - 600;
    sum += w[size_t(t)];
  }
  w[size_t(taps / 2)] += (1 << rf::kWeightBits) - sum;
  return w;
}

std::vector<uint32_t> pairsOf(const std::vector<int32_t>& w) {
  std::vector<uint32_t> pairs((w.size() + 1) / 2, 0);
  for (size_t t = 0; t < w.size(); ++t) pairs[t / 2] |= uint32_t(uint16_t(w[t])) << (t % 2 ? 16 : 0);
  return pairs;
}

TEST(FixedResampleKernels, VerticalRowEqualsItsReference) {
  std::mt19937 random(3);
  const int ran = forEachTarget([&] {
    for (int taps = 1; taps <= 8; ++taps)
      for (size_t count : {size_t(1), size_t(15), size_t(16), size_t(33), size_t(64), size_t(9003)}) {
        SCOPED_TRACE(testing::Message() << taps << " taps, " << count << " samples");
        // Rows of extremes (all 0, all 255) beside noise, so the sums reach both ends.
        std::vector<std::vector<uint8_t>> data(static_cast<size_t>(taps), std::vector<uint8_t>(count));
        std::vector<const uint8_t*> rows;
        for (int t = 0; t < taps; ++t) {
          for (uint8_t& b : data[size_t(t)]) b = t % 3 == 0 ? 255 : t % 3 == 1 ? uint8_t(random()) : 0;
          rows.push_back(data[size_t(t)].data());
        }
        const std::vector<int32_t> w = windowWeights(taps, random);
        const std::vector<uint32_t> pairs = pairsOf(w);
        std::vector<int16_t> vector(count, -1), scalar(count, -2);
        rf::verticalRow(rows.data(), w.data(), pairs.data(), taps, count, vector.data());
        rf::verticalRowScalar(rows.data(), w.data(), taps, 0, count, scalar.data());
        ASSERT_EQ(vector, scalar);
      }
  });
  EXPECT_GE(ran, 1);
}

TEST(FixedResampleKernels, HorizontalRowEqualsItsReference) {
  std::mt19937 random(5);
  const int ran = forEachTarget([&] {
    for (int pairs = 1; pairs <= 5; ++pairs)
      for (int dstWidth : {1, 2, 3, 7, 64, 1365}) {
        SCOPED_TRACE(testing::Message() << pairs << " pairs, " << dstWidth << " pixels");
        const int srcWidth = dstWidth + 2 * pairs;
        // Line samples over the whole range the vertical pass gives (a little below 0, up to
        // 255 × 64 and some overshoot), so results clamp at both ends.
        std::vector<int16_t> line(size_t(srcWidth + 2 * pairs + rf::kLinePadPixels) * 4, 0);
        for (size_t i = 0; i < size_t(srcWidth) * 4; ++i)
          line[i] = int16_t(i % 5 == 0 ? 17900 : i % 5 == 1 ? -1200 : int(random() % 17000));
        std::vector<int32_t> first(static_cast<size_t>(dstWidth));
        std::vector<uint32_t> compact, wide(size_t(dstWidth) * rf::wideWeightWords(pairs), 0);
        for (int x = 0; x < dstWidth; ++x) {
          first[size_t(x)] = std::min(int(random() % 3) + x, srcWidth - 2 * pairs);
          const std::vector<uint32_t> p = pairsOf(windowWeights(2 * pairs - (x % 2), random));
          compact.insert(compact.end(), p.begin(), p.end());
          for (int k = 0; k < pairs; ++k)
            std::fill_n(wide.begin() + size_t(x) * rf::wideWeightWords(pairs) + size_t(k) * 4, 4,
                        p[size_t(k)]);
        }
        std::vector<uint8_t> vector(size_t(dstWidth) * 4, 1), scalar(size_t(dstWidth) * 4, 2);
        rf::horizontalRow(line.data(), first.data(), compact.data(), wide.data(), pairs, dstWidth,
                          vector.data());
        rf::horizontalRowScalar(line.data(), first.data(), compact.data(), pairs, 0, dstWidth, scalar.data());
        ASSERT_EQ(vector, scalar);
      }
  });
  EXPECT_GE(ran, 1);
}

} // namespace
