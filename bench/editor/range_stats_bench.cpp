// SPDX-License-Identifier: GPL-3.0-or-later
// The rendered-range statistics of a 6000 × 4000 half-float frame (what the editor measures on
// every delivered HDR frame) as a share of the 16 ms UI frame (proposed at most 0.06), next to a
// bare read of the same sampled pixels in the same run, the bound for a measurement that visits
// them once. Printed, never asserted.
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "editor/panels/range_stats.h"
#include "foundation/imageio/pixel_conversion.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t kWidth = 6000, kHeight = 4000;
constexpr int kTableRuns = 31;
constexpr double kFrameMs = 16.0;

const std::vector<uint16_t>& frame() {
  static const std::vector<uint16_t> pixels = [] {
    std::vector<uint16_t> px(size_t(kWidth * kHeight * 4));
    for (int64_t y = 0; y < kHeight; ++y)
      for (int64_t x = 0; x < kWidth; ++x) {
        uint16_t* p = &px[size_t((y * kWidth + x) * 4)];
        // A ramp with highlights to 6 times white in its right quarter.
        const float v = float(x) / float(kWidth) * (x > kWidth * 3 / 4 ? 6.0f : 1.0f);
        p[0] = vxlib::imageio::pixel::halfFromFloat(v);
        p[1] = vxlib::imageio::pixel::halfFromFloat(v * 0.8f);
        p[2] = vxlib::imageio::pixel::halfFromFloat(float(y) / float(kHeight));
        p[3] = vxlib::imageio::pixel::halfFromFloat(1);
      }
    return px;
  }();
  return pixels;
}

float measure() {
  float out[10];
  pme::measureRenderRange(frame().data(), kWidth, kHeight, out);
  return out[1];
}

// Reads the same samples the measurement visits (every step-th pixel of every step-th row).
uint64_t bareRead() {
  const std::vector<uint16_t>& px = frame();
  const int64_t step = std::max<int64_t>(1, std::max(kWidth, kHeight) / 512);
  uint64_t sum = 0;
  for (int64_t y = 0; y < kHeight; y += step)
    for (int64_t x = 0; x < kWidth; x += step) {
      uint64_t v;
      std::memcpy(&v, &px[size_t((y * kWidth + x) * 4)], 8);
      sum += v;
    }
  return sum;
}

void prepare() {
  frame();
  pme::halfFloatTables();
}

void BM_MeasureRenderRange(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(measure());
}
BENCHMARK(BM_MeasureRenderRange)->Unit(benchmark::kMillisecond);

void printTable() {
  // Alternated in one loop so that both see the same machine load.
  std::vector<double> ours, bare;
  for (int i = 0; i < kTableRuns; ++i) {
    ours.push_back(pm::bench::medianMs(1, [] { benchmark::DoNotOptimize(measure()); }));
    bare.push_back(pm::bench::medianMs(1, [] { benchmark::DoNotOptimize(bareRead()); }));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(bare.begin(), bare.end());
  const double o = ours[ours.size() / 2], b = bare[bare.size() / 2];
  std::printf("\nrendered-range statistics, %lld x %lld half-float frame, median of %d alternated runs\n",
              static_cast<long long>(kWidth), static_cast<long long>(kHeight), kTableRuns);
  std::printf("  measureRenderRange  %8.3f ms  %.4f of the %.0f ms frame (proposed <= 0.06)\n", o,
              o / kFrameMs, kFrameMs);
  std::printf("  bare sample read    %8.3f ms  measurement / read %.1f\n", b, b > 0 ? o / b : 0.0);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
