// SPDX-License-Identifier: GPL-3.0-or-later
// The wavelet noise reduction of a 24-megapixel picture on the CPU, colour only with the
// parameters of Color Noise Reduction 25 (chroma 1.425, 1.425, 1.5, 1.65, 1.65, shape 0.25), against
// its bound: five à trous levels of the three planes over the same tiles, with nothing else. The
// profile estimate (96 regions read and measured, then the fit) is timed apart.
#include "bench/bench_timing.h"
#include "develop/noise_profiles.h"
#include "develop/nr_passes.h"
#include "develop/nr_tiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace dv = pm::develop;

// Times the CPU denoise, a bare blur of the same tiles as its lower bound, and the noise profile
// estimate, all on one generated picture. main must create g_picture before the run, since all
// three benchmarks read it. They share no results: the denoise takes a fixed profile, so neither
// the cost nor the outcome of the estimate enters its time. The samples gather in g_ms, and main
// turns their medians into throughput and the ratio of denoise to bound.
constexpr int32_t kW = 6000, kH = 4000; // 24 megapixels

dv::RasterRef g_picture;
// Slot 0 holds the denoise, 1 the bound and 2 the profile estimate; main reads them by the same
// numbers.
std::vector<double> g_ms[3];

// A grey-brown scene with noise from a hash, in half floats.
dv::RasterRef makePicture() {
  return dv::Raster::makeHalfFilled(kW, kH, [](uint16_t* px) {
    dv::JWParallelFor(size_t(kH), [px](size_t y) {
      // The generator restarts on each row, so rows can be filled in any order with the same
      // result. The added 1 keeps row 0 from starting at zero, where xorshift would stay.
      uint32_t s = uint32_t(y) * 2654435761u + 1u;
      for (int32_t x = 0; x < kW; ++x) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        // The low 16 bits become a value from -0.5 up to just under 0.5, so the noise is centred
        // on the ramp.
        const float n = float(s & 0xFFFF) / 65536.0f - 0.5f;
        const float base = 0.1f + 0.4f * float(x) / float(kW);
        uint16_t* p = px + (y * size_t(kW) + size_t(x)) * 4;
        // One draw serves all three channels, but with different weights and the opposite sign in
        // blue, so the noise shifts colour as well as brightness. At n = -0.5 red drops by 0.015
        // and blue rises by 0.015. The darkest blue is about 0.08 - 0.015 = 0.065, so no channel
        // goes negative.
        p[0] = dv::JWHalfFromFloat(base * 1.1f + 0.03f * n);
        p[1] = dv::JWHalfFromFloat(base + 0.02f * n);
        p[2] = dv::JWHalfFromFloat(base * 0.8f - 0.03f * n);
        p[3] = dv::JWHalfFromFloat(1.0f);
      }
    });
  });
}

dv::JWNoiseProfile benchProfile() {
  dv::JWNoiseProfile p;
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) {
      // Both terms fall by four per level: the divisors are 1, 4, 16, 64 and 256.
      p.a[i][c] = 0.0003f / float(1 << (2 * i));
      p.b[i][c] = 0.00005f / float(1 << (2 * i));
    }
  return p;
}

// Sets only the chroma fields and leaves the rest at their defaults. The five strengths go with
// the five wavelet levels, finest first.
dv::JWNRParams colourNoiseReduction25() {
  dv::JWNRParams p;
  const float ck[5] = {1.425f, 1.425f, 1.5f, 1.65f, 1.65f};
  std::copy(ck, ck + 5, p.chromaK);
  p.chromaShape = 0.25f;
  p.chromaOn = true;
  return p;
}

void BM_DenoiseCPU(benchmark::State& state) {
  const dv::JWNoiseProfile profile = benchProfile();
  const dv::JWNRParams params = colourNoiseReduction25();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    dv::RasterRef out = dv::JWDenoiseCPU(g_picture, nullptr, profile, params);
    g_ms[0].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!out) state.SkipWithError("the denoise failed");
    benchmark::DoNotOptimize(out);
  }
}

// The same tiles with their aprons, split into planes and blurred five times each: the work no
// implementation of this transform can skip.
void BM_AtrousBound(benchmark::State& state) {
  // Rounds up so that a partial tile at the right or bottom edge still counts: if tiles were 512
  // wide, 6000 pixels would need 12 columns, not 11.
  const int32_t tilesPerRow = (kW + dv::kNRTileSize - 1) / dv::kNRTileSize;
  const int32_t tileRows = (kH + dv::kNRTileSize - 1) / dv::kNRTileSize;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    dv::JWParallelFor(size_t(tilesPerRow) * size_t(tileRows), [&](size_t index) {
      const int32_t tx = int32_t(index % size_t(tilesPerRow)), ty = int32_t(index / size_t(tilesPerRow));
      // The apron widens the tile on all sides but is cut off at the picture's border, so edge
      // tiles are smaller. Neighbours overlap, which is harmless because tiles only read the
      // picture and write to buffers of their own.
      const int32_t x0 = std::max(tx * dv::kNRTileSize - dv::kNRTileApron, 0);
      const int32_t x1 = std::min((tx + 1) * dv::kNRTileSize + dv::kNRTileApron, kW);
      const int32_t y0 = std::max(ty * dv::kNRTileSize - dv::kNRTileApron, 0);
      const int32_t y1 = std::min((ty + 1) * dv::kNRTileSize + dv::kNRTileApron, kH);
      const int32_t w = x1 - x0, h = y1 - y0;
      const size_t n = size_t(w) * size_t(h);
      // The three planes lie one after another in a single block, plane c starting at c * n. The
      // memory starts uninitialised; the split below fills the planes before any blur reads them.
      std::unique_ptr<float[]> planes(new float[n * 3]), scratch(new float[n]), blurred(new float[n]);
      for (int32_t y = 0; y < h; ++y) {
        const size_t at = size_t(y) * size_t(w);
        // The source offset is x0 * 4 because a pixel has four half floats, while each plane holds
        // one float per pixel.
        dv::JWSplitYCbCr(g_picture->halfRow(y0 + y) + size_t(x0) * 4, planes.get() + at,
                         planes.get() + n + at, planes.get() + 2 * n + at, size_t(w), true);
      }
      for (int level = 0; level < 5; ++level)
        for (int c = 0; c < 3; ++c) {
          // The spacing doubles per level, 1, 2, 4, 8 and 16, which widens the blur without
          // shrinking the plane.
          dv::JWAtrousBlur(planes.get() + size_t(c) * n, scratch.get(), blurred.get(), w, h, 1 << level);
          // Each level has to start from the previous level's result, so the blurred plane goes
          // back into place. This copy counts towards the bound's time.
          std::copy_n(blurred.get(), n, planes.get() + size_t(c) * n);
        }
      benchmark::DoNotOptimize(planes.get()[0]);
    });
    g_ms[1].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}

// The whole profile estimate: a 12 × 8 grid of 64-pixel regions with their 64-pixel aprons, read
// and measured in 16 × 16 blocks, and the fit.
void BM_NoiseMeasurement(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The profile is only timed here and then dropped.
    const dv::JWNoiseProfile profile = dv::JWNREstimateProfile(g_picture, nullptr);
    g_ms[2].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(profile);
  }
}

using pm::bench::median;

} // namespace

int main(int argc, char** argv) {
  g_picture = makePicture();
  if (!g_picture) {
    std::fprintf(stderr, "cannot make the 24-megapixel picture\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_DenoiseCPU", BM_DenoiseCPU)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_AtrousBound", BM_AtrousBound)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_NoiseMeasurement", BM_NoiseMeasurement)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Read after the run, when all the slots have been filled.
  const double denoise = median(g_ms[0]), bound = median(g_ms[1]), measure = median(g_ms[2]);
  std::printf("\n24 MP wavelet noise reduction on the CPU, colour only (medians, %u hardware threads):\n",
              std::thread::hardware_concurrency());
  std::printf("  profile estimate (96 regions)      %8.1f ms\n", measure);
  // Megapixels over seconds: a median of 400 ms gives 24 / 0.4 = 60.0 MP/s. A zero median prints
  // 0.0 instead of dividing by zero.
  std::printf("  JWDenoiseCPU                       %8.1f ms  %6.1f MP/s\n", denoise,
              denoise > 0 ? 24.0 / (denoise / 1e3) : 0.0);
  std::printf("  bound: 5 a trous levels x 3 planes %8.1f ms\n", bound);
  // A ratio of 2.50 means that the denoise takes two and a half times as long as its blurs alone.
  // It is printed for information and does not affect the exit code.
  if (bound > 0) std::printf("  denoise / bound                    %8.2f\n", denoise / bound);
  return 0;
}
