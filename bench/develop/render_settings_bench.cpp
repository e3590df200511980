// SPDX-License-Identifier: GPL-3.0-or-later
// The settings side of a render against the render itself: the typical edit's develop map turned
// into render arguments and the develop settings record (JWChainArgs + JWAdjustValuesFromArgs), and
// the same map written into exiftool's packet (JWWriteDevelopIntoXMPText), each against one CPU
// develop of the develop benchmarks' picture at 2048 pixels, in the same run. The builder runs on
// every slider change of the 100 ms preview, so its goal is at most 0.01 of the develop.
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/develop/develop_fixture_picture.h"
#include "bench/develop/typical_develop_map.h"

#include "decode/develop_map.h"
#include "develop/adjust_values_from_args.h"
#include "develop/decoded_records.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_preparation.h"
#include "develop/float_half.h"
#include "develop/render_args.h"
#include "raw/fennic_binding.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace dv = pm::develop;

// Goal: the settings side costs at most this share of one develop.
constexpr double kGoal = 0.01;

using pm::bench::typicalDevelopMap;

std::string g_scratch, g_packet;
ns::Dict g_map;
dv::RasterRef g_picture;
std::string g_pictureKind;
enum Step { kDevelop, kArgs, kWrite, kSteps };
std::vector<double> g_ms[kSteps];

// The develop benchmarks' DNG at 2048 × 1365, decoded by the bridge as a RAW preview is.
dv::RasterRef decodedPicture() {
  return pm::bench::decodedFixturePicture(g_scratch + "/develop_2048.dng", 2048);
}

// Without the bridge: a picture of the same size with the fixture's kind of content (a ramp with
// noise), so the comparison still runs.
dv::RasterRef syntheticPicture() {
  constexpr int32_t w = 2048, h = 1365;
  std::vector<uint16_t> px(size_t(w) * h * 4);
  uint32_t s = 1;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      s ^= s << 13, s ^= s >> 17, s ^= s << 5;
      const float v = 0.05f + 0.5f * float(x) / w + 0.02f * float(s & 0xFF) / 256.0f;
      uint16_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
      p[0] = dv::floatToHalf(v * 0.9f), p[1] = dv::floatToHalf(v), p[2] = dv::floatToHalf(v * 0.7f);
      p[3] = dv::floatToHalf(1.0f);
    }
  }
  return dv::Raster::makeHalf(w, h, std::move(px));
}

template <class F> void timed(benchmark::State& state, Step step, F&& run) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    g_ms[step].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}

// One develop of the picture on the CPU with the typical edit's settings, into half floats.
void BM_Develop2048(benchmark::State& state) {
  dv::JWAdjustValues values;
  dv::JWAdjustValuesFromArgs(values, dv::JWChainArgs(g_map));
  const int32_t w = g_picture->width(), h = g_picture->height();
  std::vector<uint16_t> out(size_t(w) * size_t(h) * 4);
  timed(state, kDevelop, [&] {
    const dv::DevelopShader shader = dv::JWDevelopShaderFor(g_picture, values, false);
    if (!shader) {
      state.SkipWithError("the develop could not be built");
      return;
    }
    dv::JWDrawDevelopShaderF16(*shader, w, h, out.data(), size_t(w) * 8);
    benchmark::DoNotOptimize(out[out.size() / 2]);
  });
}

void BM_ArgsAndValues(benchmark::State& state) {
  timed(state, kArgs, [] {
    dv::JWAdjustValues values;
    dv::JWAdjustValuesFromArgs(values, dv::JWChainArgs(g_map));
    benchmark::DoNotOptimize(values.slots[0]);
  });
}

void BM_WriteIntoPacket(benchmark::State& state) {
  timed(state, kWrite, [&] {
    const std::optional<std::string> packet = pm::decode::JWWriteDevelopIntoXMPText(g_packet, g_map, "");
    if (!packet) state.SkipWithError("the packet was refused");
    benchmark::DoNotOptimize(packet);
  });
}

} // namespace

int main(int argc, char** argv) {
  g_scratch = pm::bench::scratchFolder("render_settings_bench");

  std::ifstream packet(PM_RENDER_SETTINGS_BENCH_PACKET, std::ios::binary);
  g_packet.assign(std::istreambuf_iterator<char>(packet), std::istreambuf_iterator<char>());
  if (g_packet.empty()) {
    std::fprintf(stderr, "cannot read %s\n", PM_RENDER_SETTINGS_BENCH_PACKET);
    return 1;
  }
  g_map = typicalDevelopMap();
  g_picture = decodedPicture();
  g_pictureKind = "the develop benchmarks' DNG at 2048 x 1365, decoded by the bridge";
  if (!g_picture) {
    g_picture = syntheticPicture();
    g_pictureKind = "a synthetic 2048 x 1365 picture (the bridge or mkrawfixture is missing)";
  }

  benchmark::RegisterBenchmark("BM_Develop2048", BM_Develop2048)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(9);
  benchmark::RegisterBenchmark("BM_ArgsAndValues", BM_ArgsAndValues)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_WriteIntoPacket", BM_WriteIntoPacket)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double develop = pm::bench::median(g_ms[kDevelop]);
  std::printf("\nSettings side of the typical edit against one CPU develop of %s (medians):\n",
              g_pictureKind.c_str());
  std::printf("  develop                                  %10.3f ms\n", develop);
  const struct {
    const char* name;
    Step step;
  } rows[] = {{"JWChainArgs + JWAdjustValuesFromArgs", kArgs},
              {"JWWriteDevelopIntoXMPText (exiftool)", kWrite}};
  for (const auto& row : rows) {
    const double ms = pm::bench::median(g_ms[row.step]);
    const double ratio = develop > 0 ? ms / develop : 0;
    std::printf("  %-40s %10.3f ms  ratio %.5f (goal <= %.2f)%s\n", row.name, ms, ratio, kGoal,
                ratio <= kGoal ? "" : "  OVER THE GOAL");
    pm::bench::goalAtMost((std::string("settings ") + row.name + " / the render").c_str(), ratio, kGoal);
  }
  return 0;
}
