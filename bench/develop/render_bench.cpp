// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer and the chain runner on the develop benchmarks' 24 MP DNG, three ratios from the
// medians of one run:
// - a 2048-pixel render after one slider change, its source from the decoded-source cache, against
//   the CPU develop of a 2048-pixel source alone (goal: at most 1.3);
// - the full-size typical render through JWRawDevelopChainImage (develop, a one-step chain,
//   delivery) against the peer developer run as bench_develop runs it (goal: at least 3 times
//   faster; the peer comes from install_peers.sh and is left out when missing);
// - an empty chain (one default develop) against the CPU develop of default settings alone
//   (goal: at most 1.2);
// - the CPU time of the 2048-pixel develop alone with each colour step that samples a curve or a
//   table per pixel, or ran per pixel before (channel curves, a look, colour wheels, a 33-node
//   .cube LUT) added to the typical edit, against the typical edit without it, alternated (goal:
//   at most 1.3, as for the HSL curves).
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/develop/develop_fixture_picture.h"
#include "bench/develop/typical_develop_map.h"

#include "develop/adjust_values_from_args.h"
#include "develop/chain_runner.h"
#include "develop/develop_cpu_twin.h"
#include "develop/render_source.h"
#include "develop/renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace dv = pm::develop;

constexpr double kSliderGoal = 1.3, kPeerGoal = 3.0, kEmptyChainGoal = 1.2, kColourStepGoal = 1.3;
constexpr int kColourStepRounds = 7;
constexpr int64_t kPreviewSide = 2048, kFullSide = 6000;
constexpr const char* kPeer = "darktable-cli";

std::string g_scratch, g_dng;
ns::Dict g_typical;
dv::RasterRef g_source2048;
bool g_peer = false;
enum Step { kSliderRender, kDevelopTypical, kFullChain, kPeerRun, kEmptyChain, kDevelopDefault, kSteps };
std::vector<double> g_ms[kSteps];

template <class F> void timed(benchmark::State& state, Step step, F&& run) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!run()) {
      state.SkipWithError("the step failed");
      return;
    }
    g_ms[step].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}

bool developAlone(const ns::Dict& map) {
  dv::JWAdjustValues values;
  dv::JWAdjustValuesFromArgs(values, dv::JWChainArgs(map));
  std::vector<uint16_t> pixels;
  int32_t w = 0, h = 0;
  const bool ok = dv::JWDevelopToF16CPU(g_source2048, values, true, pixels, &w, &h);
  benchmark::DoNotOptimize(pixels.data());
  return ok;
}

// Each render moves the exposure a little, as a slider drag does; the source stays cached.
void BM_SliderRender2048(benchmark::State& state) {
  dv::JWRawDevelopArgs args = dv::JWChainArgs(g_typical);
  args.device = dv::kDeviceCPU;
  std::vector<uint8_t> bytes;
  int32_t w = 0, h = 0;
  dv::JWRawDevelopRenderEncodedF16WithArgs(g_dng, args, "", ns::Dict(), nullptr, kPreviewSide, bytes, w, h);
  int move = 0;
  timed(state, kSliderRender, [&] {
    args.slots[0] = 0.35f + 0.01f * float(++move % 2);
    return dv::JWRawDevelopRenderEncodedF16WithArgs(g_dng, args, "", ns::Dict(), nullptr, kPreviewSide, bytes,
                                                    w, h);
  });
}

void BM_DevelopTypical2048(benchmark::State& state) {
  timed(state, kDevelopTypical, [] { return developAlone(g_typical); });
}

CGImageRef chain(const ns::Dict* step, int64_t side) {
  pm::decode::ChainStepList steps;
  if (step) steps.push_back(pm::decode::JWMakeDevelopStep(*step));
  ns::Error error;
  return dv::JWRawDevelopChainImage(g_dng, steps, 1, side, 0, dv::kDeviceCPU, &error);
}

void BM_FullSizeTypicalChain(benchmark::State& state) {
  timed(state, kFullChain, [] {
    CFRef<const __CGImage> image(chain(&g_typical, kFullSide));
    return bool(image);
  });
}

void BM_PeerFullSize(benchmark::State& state) {
  const std::string out = g_scratch + "/peer.jpg";
  timed(state, kPeerRun, [&] {
    std::filesystem::remove(out);
    const pm::bench::ChildRun run = pm::bench::spawnMeasured(
        {kPeer, g_dng, out, "--core", "--configdir", g_scratch + "/peer", "--disable-opencl"});
    return run.status == 0 && std::filesystem::exists(out);
  });
}

void BM_EmptyChain2048(benchmark::State& state) {
  CFRef<const __CGImage> warm(chain(nullptr, kPreviewSide)); // the source into the cache
  timed(state, kEmptyChain, [] {
    CFRef<const __CGImage> image(chain(nullptr, kPreviewSide));
    return bool(image);
  });
}

void BM_DevelopDefault2048(benchmark::State& state) {
  timed(state, kDevelopDefault, [] { return developAlone(ns::Dict()); });
}

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The typical edit with a curve of (x, y) pairs under the prefix ("cr.tcR." ...).
void putCurve(ns::Dict& map, const std::string& prefix, const std::vector<double>& pairs) {
  map.set(prefix + "n", ns::Any(double(pairs.size())));
  for (size_t i = 0; i < pairs.size(); ++i) map.set(prefix + std::to_string(i), ns::Any(pairs[i]));
}

double ms(Step step) {
  return pm::bench::median(g_ms[step]);
}

void ratioLine(const char* what, double ours, double theirs, bool lowerIsBetter, double goal) {
  if (ours <= 0 || theirs <= 0) {
    std::printf("  %-58s not measured\n", what);
    pm::bench::goalNotMeasured(what,
                               lowerIsBetter ? pm::bench::GoalKind::atMost : pm::bench::GoalKind::atLeast,
                               goal, "a side did not run");
    return;
  }
  const double ratio = lowerIsBetter ? ours / theirs : theirs / ours;
  const bool met = lowerIsBetter ? ratio <= goal : ratio >= goal;
  std::printf("  %-58s %9.1f ms vs %9.1f ms: %.2f%s (goal %s %.1f)%s\n", what, ours, theirs, ratio,
              lowerIsBetter ? "" : "x faster", lowerIsBetter ? "<=" : ">=", goal, met ? "" : "  NOT MET");
  pm::bench::reportGoal(what, ratio,
                        lowerIsBetter ? pm::bench::GoalKind::atMost : pm::bench::GoalKind::atLeast, goal);
}

// A 33-node .cube LUT with crossing channels (a warm grade that lifts the shadows) in the scratch
// folder; its path, or empty when it cannot be written.
std::string writeCubeLUT() {
  const std::string path = g_scratch + "/grade33.cube";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return {};
  constexpr int n = 33;
  std::fprintf(f, "TITLE \"grade\"\nLUT_3D_SIZE %d\n", n);
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const double fr = r / double(n - 1), fg = g / double(n - 1), fb = b / double(n - 1);
        std::fprintf(f, "%.6f %.6f %.6f\n", 0.03 + 0.9 * fr + 0.05 * fg * fb,
                     0.02 + 0.85 * fg + 0.1 * fr * fr, 0.05 + 0.8 * fb + 0.1 * (1 - fr) * fg);
      }
  const bool ok = std::fclose(f) == 0;
  return ok ? path : std::string();
}

void colourStepTable() {
  ns::Dict channelCurves = g_typical;
  putCurve(channelCurves, "cr.tcR.", {0, 0, 0.3, 0.22, 0.7, 0.8, 1, 1});
  putCurve(channelCurves, "cr.tcG.", {0, 0.04, 0.5, 0.55, 1, 0.97});
  putCurve(channelCurves, "cr.tcB.", {0, 0, 0.6, 0.5, 1, 1});
  ns::Dict look = g_typical;
  look.set("cr.look", ns::Any(std::string("kodak-portra-400")));
  // Colour wheels: a puck in each zone and the global one, two luminance rings, saturation rings.
  ns::Dict wheels = g_typical;
  putCurve(
      wheels, "cr.cw.",
      {0.2, -0.1, 0.15, 0.05, 0.1, 0.2, -0.15, 0, 0.1, 0, -0.05, 0, 1.1, 1, 0.95, 1.05, 0.12, 0.22, 0.22});
  ns::Dict lut = g_typical;
  const std::string lutPath = writeCubeLUT();
  lut.set("cr.lutPath", ns::Any(lutPath));
  {
    // A LUT that does not load would time the typical edit against itself.
    dv::JWAdjustValues values;
    dv::JWAdjustValuesFromArgs(values, dv::JWChainArgs(lut));
    if (!values.lutImage)
      std::printf("  the LUT %s was not loaded: its row times nothing\n", lutPath.c_str());
  }
  const struct {
    const char* name;
    const ns::Dict* map;
  } edits[] = {{"channel curves (R, G, B)", &channelCurves},
               {"a look (kodak-portra-400)", &look},
               {"colour wheels", &wheels},
               {"a 33-node .cube LUT", &lut}};
  std::printf(
      "\nColour steps at 2048 pixels, CPU time of the develop alone, medians of %d alternated rounds:\n",
      kColourStepRounds);
  for (const auto& edit : edits) {
    std::vector<double> with, without;
    for (int i = 0; i < kColourStepRounds; ++i) {
      double t0 = cpuMs();
      const bool plain = developAlone(g_typical);
      without.push_back(cpuMs() - t0);
      t0 = cpuMs();
      const bool edited = developAlone(*edit.map);
      with.push_back(cpuMs() - t0);
      if (!plain || !edited) {
        std::printf("  %s: a develop failed\n", edit.name);
        return;
      }
    }
    const std::string what = std::string("typical + ") + edit.name + " / typical, CPU";
    ratioLine(what.c_str(), pm::bench::median(with), pm::bench::median(without), true, kColourStepGoal);
  }
}

} // namespace

int main(int argc, char** argv) {
  g_scratch = pm::bench::scratchFolder("render_bench");
  std::filesystem::create_directories(g_scratch + "/peer");
  g_dng = g_scratch + "/develop_24mp.dng";
  if (pm::bench::spawn(pm::bench::developFixtureCommand(pm::bench::selfDir(), g_dng)) != 0) {
    std::fprintf(stderr, "mkrawfixture could not write %s\n", g_dng.c_str());
    return 1;
  }
  g_source2048 = pm::bench::decodedFixturePicture(g_scratch + "/develop_2048.dng", int(kPreviewSide));
  if (!g_source2048) {
    std::fprintf(stderr, "the RAW bridge could not decode the fixture\n");
    return 1;
  }
  g_typical = pm::bench::typicalDevelopMap();
  g_peer = pm::bench::spawn({"sh", "-c", std::string("command -v ") + kPeer}, "/dev/null", true) == 0;

  auto add = [](const char* name, void (*fn)(benchmark::State&), int iterations) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations);
  };
  add("BM_SliderRender2048", BM_SliderRender2048, 9);
  add("BM_DevelopTypical2048", BM_DevelopTypical2048, 9);
  add("BM_FullSizeTypicalChain", BM_FullSizeTypicalChain, 3);
  if (g_peer) add("BM_PeerFullSize", BM_PeerFullSize, 3);
  add("BM_EmptyChain2048", BM_EmptyChain2048, 9);
  add("BM_DevelopDefault2048", BM_DevelopDefault2048, 9);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nRenderer and chain runner on the 24 MP DNG (medians of one run, CPU develop):\n");
  ratioLine("2048 render after a slider change / develop alone", ms(kSliderRender), ms(kDevelopTypical), true,
            kSliderGoal);
  if (g_peer)
    ratioLine("full-size typical chain against the peer developer", ms(kFullChain), ms(kPeerRun), false,
              kPeerGoal);
  else
    std::printf("  full-size typical chain: %.1f ms; the peer developer is not installed (%s)\n",
                ms(kFullChain), "bench/develop/install_peers.sh installs it");
  ratioLine("empty chain at 2048 / default develop alone", ms(kEmptyChain), ms(kDevelopDefault), true,
            kEmptyChainGoal);
  colourStepTable();
  return 0;
}
