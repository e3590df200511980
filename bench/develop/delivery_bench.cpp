// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery of a develop result on the develop benchmarks' 24 MP picture, each step against one
// CPU develop of the same picture (goal: at most 0.2 of it, inside the renderer's 1.2x budget) and
// against a plain copy of the result's bytes (the bound): 16-bit SDR in sRGB and Display P3, the
// 8-bit dither, the HDR clip and the two Lab-curve loops. Every figure comes from the same run.
//
// Each step is a function of its own registered in main's table, so more steps of the render's
// road can be added beside these.
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/develop/develop_fixture_picture.h"

#include "develop/adjust_values_from_args.h"
#include "develop/decoded_records.h"
#include "develop/delivery.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_preparation.h"
#include "develop/float_half.h"
#include "develop/lab_curves.h"
#include "develop/raster.h"
#include "develop/render_args.h"
#include "raw/fennic_binding.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace dv = pm::develop;

// Goal: a delivery step costs at most this share of the develop before it.
constexpr double kDeliveryGoal = 0.2;

std::string g_scratch;
dv::RasterRef g_source; // the decoded picture
std::string g_sourceKind;
std::vector<uint16_t> g_result; // its develop: what the delivery steps take
int32_t g_w = 0, g_h = 0;
std::map<std::string, std::vector<double>> g_ms;

dv::RasterRef decodedPicture() {
  return pm::bench::decodedFixturePicture(g_scratch + "/develop_24mp.dng");
}

// Without the bridge: a 6000 × 4000 ramp with noise, so the figures still come.
dv::RasterRef syntheticPicture() {
  constexpr int32_t w = 6000, h = 4000;
  std::vector<uint16_t> px(size_t(w) * h * 4);
  uint32_t s = 1;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    const float v = 0.05f + 0.5f * float(i % size_t(w)) / w + 0.02f * float(s & 0xFF) / 256.0f;
    px[i * 4] = dv::floatToHalf(v * 0.9f), px[i * 4 + 1] = dv::floatToHalf(v);
    px[i * 4 + 2] = dv::floatToHalf(v * 0.7f), px[i * 4 + 3] = 0x3C00;
  }
  return dv::Raster::makeHalf(w, h, std::move(px));
}

template <class F> void timed(benchmark::State& state, const char* row, F&& run) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    g_ms[row].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}

dv::JWAdjustValues defaultValues() {
  dv::JWAdjustValues values;
  dv::JWAdjustValuesFromArgs(values, dv::JWChainArgs(ns::Dict()));
  return values;
}

void BM_Develop(benchmark::State& state) {
  const dv::JWAdjustValues values = defaultValues();
  timed(state, "develop", [&] {
    std::vector<uint16_t> out;
    int32_t w = 0, h = 0;
    if (!dv::JWDevelopToF16CPU(g_source, values, false, out, &w, &h))
      state.SkipWithError("the develop failed");
    benchmark::DoNotOptimize(out.data());
  });
}

// The bound: the result's bytes copied into fresh memory, as each maker writes its output once.
void BM_Copy(benchmark::State& state) {
  const size_t bytes = g_result.size() * sizeof(uint16_t);
  timed(state, "copy", [&] {
    std::unique_ptr<void, decltype(&std::free)> out(dv::allocatePixelMemory(bytes), &std::free);
    std::memcpy(out.get(), g_result.data(), bytes);
    benchmark::DoNotOptimize(out.get());
  });
}

void releaseOrFail(benchmark::State& state, CGImageRef image) {
  if (image == nullptr)
    state.SkipWithError("the maker made no image");
  else
    CFRelease(image);
}

void BM_SDRsRGB(benchmark::State& state) {
  timed(state, "16-bit SDR, sRGB",
        [&] { releaseOrFail(state, dv::JWRawDevelopSDRImageFromF16(g_result.data(), g_w, g_h, "srgb")); });
}

void BM_SDRP3(benchmark::State& state) {
  timed(state, "16-bit SDR, Display P3",
        [&] { releaseOrFail(state, dv::JWRawDevelopSDRImageFromF16(g_result.data(), g_w, g_h, "p3-d65")); });
}

void BM_Dither8(benchmark::State& state) {
  timed(state, "8-bit dither",
        [&] { releaseOrFail(state, dv::JWRawDevelopImageFromF16(g_result.data(), g_w, g_h, false)); });
}

void BM_HDRClip(benchmark::State& state) {
  timed(state, "HDR clip (Rec.2020)",
        [&] { releaseOrFail(state, dv::JWRawDevelopHDRClippedImageFromF16(g_result.data(), g_w, g_h)); });
}

// The Lab loops work in place: each run gets a fresh copy of the result, copied untimed.
template <bool kEncoded> void labLoop(benchmark::State& state, const char* row) {
  dv::JWLabCurves curves;
  const std::vector<float> lift = {0, 0, 0.5f, 0.6f, 1, 1}, chroma = {0, 0, 0.5f, 0.53f, 1, 1};
  if (!dv::JWLabCurvesBuild(lift, chroma, {}, true, curves)) {
    state.SkipWithError("no Lab curves");
    return;
  }
  std::vector<uint16_t> px;
  for (auto _ : state) {
    state.PauseTiming();
    px = g_result;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (kEncoded)
      dv::JWLabCurvesApplyEncoded(curves, px.data(), size_t(g_w) * size_t(g_h));
    else
      dv::JWLabCurvesApplyLinear(curves, px.data(), size_t(g_w) * size_t(g_h));
    g_ms[row].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(px.data());
  }
}

void BM_LabLinear(benchmark::State& state) {
  labLoop<false>(state, "Lab curves, linear loop");
}

void BM_LabEncoded(benchmark::State& state) {
  labLoop<true>(state, "Lab curves, sRGB-encoded loop");
}

} // namespace

int main(int argc, char** argv) {
  g_scratch = pm::bench::scratchFolder("delivery_bench");

  g_source = decodedPicture();
  g_sourceKind = "the develop benchmarks' 24 MP DNG, decoded by the bridge";
  if (!g_source) {
    g_source = syntheticPicture();
    g_sourceKind = "a synthetic 6000 x 4000 picture (the bridge or mkrawfixture is missing)";
  }
  if (!g_source || !dv::JWDevelopToF16CPU(g_source, defaultValues(), false, g_result, &g_w, &g_h)) {
    std::fprintf(stderr, "cannot develop the picture\n");
    return 1;
  }

  const struct {
    const char* name;
    void (*fn)(benchmark::State&);
  } benches[] = {
      {"BM_Develop", BM_Develop},     {"BM_Copy", BM_Copy},
      {"BM_SDRsRGB", BM_SDRsRGB},     {"BM_SDRP3", BM_SDRP3},
      {"BM_Dither8", BM_Dither8},     {"BM_HDRClip", BM_HDRClip},
      {"BM_LabLinear", BM_LabLinear}, {"BM_LabEncoded", BM_LabEncoded},
  };
  for (const auto& b : benches)
    benchmark::RegisterBenchmark(b.name, b.fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double develop = g_ms.count("develop") ? pm::bench::median(g_ms["develop"]) : 0;
  const double copy = g_ms.count("copy") ? pm::bench::median(g_ms["copy"]) : 0;
  std::printf("\nDelivery of a develop of %s, %d x %d (medians, %u hardware threads):\n",
              g_sourceKind.c_str(), g_w, g_h, std::thread::hardware_concurrency());
  std::printf("  develop (JWDevelopToF16CPU)        %9.1f ms\n", develop);
  std::printf("  bound: copy of the result          %9.1f ms\n", copy);
  for (const char* row : {"16-bit SDR, sRGB", "16-bit SDR, Display P3", "8-bit dither", "HDR clip (Rec.2020)",
                          "Lab curves, linear loop", "Lab curves, sRGB-encoded loop"}) {
    if (!g_ms.count(row)) continue;
    const double ms = pm::bench::median(g_ms[row]);
    const double ofDevelop = develop > 0 ? ms / develop : 0, ofCopy = copy > 0 ? ms / copy : 0;
    std::printf("  %-34s %9.1f ms  %.3f of the develop (goal <= %.1f)%s, %.1fx the copy\n", row, ms,
                ofDevelop, kDeliveryGoal, ofDevelop <= kDeliveryGoal ? "" : "  OVER THE GOAL", ofCopy);
    pm::bench::goalAtMost((std::string("delivery ") + row + " / the develop").c_str(), develop > 0 ? ofDevelop : NAN,
                          kDeliveryGoal);
  }
  return 0;
}
