// SPDX-License-Identifier: GPL-3.0-or-later
// The render's source step on the develop benchmarks' 24 MP DNG at a longest side of 2048: a hit
// of the decoded-source cache against the decode it saves (goal: at most 0.05 of it); and the
// 16-bit sRGB table road of the linear conversion against the CG road it stands in for, on the
// same picture as the develop's wide output hands it over (goal: at least 4 times as fast).
// Ratios are printed from the medians of one run.
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/develop/develop_fixture.h"

#include "develop/float_half.h"
#include "develop/linear_f16.h"
#include "develop/raw_decode.h"
#include "develop/render_source.h"
#include "raw/fennic_binding.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace dv = pm::develop;

constexpr double kHitGoal = 0.05;  // a cache hit costs at most this share of the decode
constexpr double kTableGoal = 4.0; // the table road is at least this many times the CG road's speed
constexpr int64_t kMaxSide = 2048;

std::string g_scratch, g_dng;
CFRef<const __CGImage> g_srgb16;
std::string g_srgbKind;
enum Step { kDecode, kHit, kTable, kCG, kSteps };
std::vector<double> g_ms[kSteps];

template <class F> void timed(benchmark::State& state, Step step, F&& run) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    g_ms[step].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}

dv::RasterRef source() {
  float side = 0;
  dv::RasterRef image = dv::JWRawDevelopSourceImage(g_dng, dv::JWRawDevelopArgs{}, nullptr, kMaxSide, &side);
  benchmark::DoNotOptimize(side);
  return image;
}

// The source step with an empty cache: the RAW decode at the size the render needs.
void BM_SourceDecode(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    dv::detail::clearRenderSourceCacheForTesting();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (!source()) state.SkipWithError("the DNG could not be decoded");
    g_ms[kDecode].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}

// The same call when the decode is cached (every slider move in the editor).
void BM_SourceCacheHit(benchmark::State& state) {
  dv::detail::clearRenderSourceCacheForTesting();
  if (!source()) state.SkipWithError("the DNG could not be decoded");
  timed(state, kHit, [] { benchmark::DoNotOptimize(source()); });
}

void BM_TableRoad(benchmark::State& state) {
  dv::LinearF16Conversion conversion;
  conversion.table(); // measured once per process, not per picture
  timed(state, kTable, [&] {
    if (!conversion.fromSRGB16Table(g_srgb16.get())) state.SkipWithError("the table road was not taken");
  });
}

void BM_CGRoad(benchmark::State& state) {
  dv::LinearF16Conversion conversion;
  timed(state, kCG, [&] { benchmark::DoNotOptimize(conversion.throughCG(g_srgb16.get(), 1)); });
}

// The full-size decode as 16-bit sRGB without alpha, as the develop's wide output is; a
// synthetic ramp of the same size without the bridge.
void makeSRGB16Picture() {
  int32_t w = 6000, h = 4000;
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  FennicImage* record = pm::raw::fennicBridgeStatus() ? dv::JWRawDecode(g_dng, false) : nullptr;
  if (record && record->channels == 3 && int32_t(record->width) == w && int32_t(record->height) == h) {
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
      for (int c = 0; c < 3; ++c) {
        const double v = std::clamp(double(record->pixels[i * 3 + size_t(c)]), 0.0, 1.0);
        px[i * 4 + size_t(c)] = uint16_t(std::lround(dv::JWSRGBEncode(v) * 65535.0));
      }
      px[i * 4 + 3] = 0xFFFF;
    }
    g_srgbKind = "the DNG's full-size decode as 16-bit sRGB";
  } else {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          px[(size_t(y) * w + size_t(x)) * 4 + size_t(c)] = uint16_t((x * 11 + y * 7 + c * 997) & 0xFFFF);
    g_srgbKind = "a synthetic 6000 x 4000 16-bit sRGB ramp (the bridge is missing)";
  }
  dv::JWRawImageRelease(record);
  CFRef<const __CFData> data(CFDataCreateWithVector(std::vector<uint8_t>(
      reinterpret_cast<const uint8_t*>(px.data()), reinterpret_cast<const uint8_t*>(px.data() + px.size()))));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  CFRef<const __CGColorSpace> srgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  g_srgb16 = CFRef<const __CGImage>(
      CGImageCreate(uint64_t(w), uint64_t(h), 16, 64, uint64_t(w) * 8, srgb.get(),
                    kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast, provider.get()));
}

double ms(Step step) {
  return pm::bench::median(g_ms[step]);
}

} // namespace

int main(int argc, char** argv) {
  g_scratch = pm::bench::scratchFolder("source_bench");
  g_dng = g_scratch + "/develop.dng";
  if (pm::bench::spawn(pm::bench::developFixtureCommand(pm::bench::selfDir(), g_dng)) != 0) {
    std::fprintf(stderr, "mkrawfixture could not write %s\n", g_dng.c_str());
    return 1;
  }
  dv::JWRawDecodeSetCacheFolder(""); // every decode is a fresh one
  const bool bridge = pm::raw::fennicBridgeStatus();
  makeSRGB16Picture();
  if (!g_srgb16) {
    std::fprintf(stderr, "the 16-bit sRGB picture could not be made\n");
    return 1;
  }

  if (bridge) {
    benchmark::RegisterBenchmark("BM_SourceDecode", BM_SourceDecode)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("BM_SourceCacheHit", BM_SourceCacheHit)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("BM_TableRoad", BM_TableRoad)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(9);
  benchmark::RegisterBenchmark("BM_CGRoad", BM_CGRoad)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nSource step and linear conversion (medians):\n");
  if (bridge) {
    const double decode = ms(kDecode), hit = ms(kHit);
    const double ratio = decode > 0 ? hit / decode : 0;
    std::printf(
        "  24 MP DNG at maxSide %lld: decode %.3f ms, cache hit %.4f ms, ratio %.6f (goal <= %.2f)%s\n",
        static_cast<long long>(kMaxSide), decode, hit, ratio, kHitGoal,
        ratio <= kHitGoal ? "" : "  OVER THE GOAL");
    pm::bench::goalAtMost("source cache hit / decode", ratio, kHitGoal);
  } else {
    std::printf("  source step: skipped, the RAW bridge is not bound\n");
  }
  const double table = ms(kTable), cg = ms(kCG);
  const double speedup = table > 0 ? cg / table : 0;
  std::printf("  %s: table road %.3f ms, CG road %.3f ms, %.2fx (goal >= %.0fx)%s\n", g_srgbKind.c_str(),
              table, cg, speedup, kTableGoal, speedup >= kTableGoal ? "" : "  UNDER THE GOAL");
  pm::bench::goalAtLeast("sRGB table road, times the CG road's speed", speedup, kTableGoal);
  return 0;
}
