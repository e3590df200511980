// SPDX-License-Identifier: GPL-3.0-or-later
// The full-size render of a 24 MP DNG with the typical edit (bench/editor/typical_edit.xmp:
// exposure, contrast, highlights and shadows, whites and blacks, clarity, vibrance, saturation,
// three HSL values, sharpening, colour noise reduction, an S curve and a radial mask layer) by
// `pmtool render --sidecar`, against the two Debian RAW developers on the same file, each a child
// process writing a JPEG: median wall time, CPU time and peak resident memory (wait4) of rounds
// that take turns, on every core and pinned to 2 cores (taskset), with their ratios against the
// goals (CPU at most 0.33 of each, the RAW helper counted, wall at most 0.33 of
// each, peak memory at most half of each).
// rawtherapee-cli runs bench/develop/typical_edit.pp3, the same edit as near as its own tools
// come. darktable-cli runs its default history: a history of its own cannot be written to match
// ours from here, so its row is the cost of its ordinary develop, not of the same edit.
// Beside them, our render with the HSL values and vibrance left out, and with the three HSL values
// alone against no edit at all (goal: at most 1.3 times the CPU time).
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/develop/photo_fixture.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5, kPinnedRounds = 3;
constexpr double kCpuGoalRawTherapee = 0.33, kCpuGoalDarktable = 0.33, kWallGoal = 0.33, kMemoryGoal = 0.5,
                 kHslGoal = 1.3;

enum Program { kTypical, kNoHsl, kHslOnly, kNoEdit, kRawTherapee, kDarktable, kPrograms };
const char* const kNames[kPrograms] = {
    "pmtool render, typical edit", "pmtool render, without HSL/vibrance", "pmtool render, HSL values only",
    "pmtool render, no edit",      "rawtherapee-cli, typical .pp3",       "darktable-cli, default history"};

std::string g_scratch, g_dng, g_binDir;
bool g_present[kPrograms] = {true, true, true, true, false, false};
std::vector<pm::bench::ChildRun> g_runs[2][kPrograms]; // every core, then 2 cores

bool onPath(const char* program) {
  return pm::bench::spawn({"sh", "-c", std::string("command -v ") + program}, "/dev/null", true) == 0;
}

int affinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

pm::bench::ChildRun runProgram(Program p, bool pinned) {
  const std::string out = g_scratch + "/out_" + std::to_string(int(p)) + ".jpg";
  std::remove(out.c_str()); // one peer numbers its output instead of replacing it
  std::vector<std::string> args;
  if (pinned) args = {"taskset", "-c", "0,1"};
  auto add = [&](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
  const std::string sidecars = PM_RENDER_PEERS_SIDECARS;
  switch (p) {
  case kTypical:
    add({g_binDir + "/pmtool", "render", g_dng, out, "--sidecar", sidecars + "/typical_edit.xmp"});
    break;
  case kNoHsl:
    add({g_binDir + "/pmtool", "render", g_dng, out, "--sidecar", sidecars + "/typical_edit_no_hsl.xmp"});
    break;
  case kHslOnly:
    add({g_binDir + "/pmtool", "render", g_dng, out, "--sidecar", sidecars + "/hsl_only.xmp"});
    break;
  case kNoEdit:
    add({g_binDir + "/pmtool", "render", g_dng, out});
    break;
  case kRawTherapee:
    add({"rawtherapee-cli", "-o", out, "-p", PM_RENDER_PEERS_PP3, "-j92", "-Y", "-c", g_dng});
    break;
  case kDarktable:
    add({"darktable-cli", g_dng, out, "--core", "--configdir", g_scratch + "/darktable", "--disable-opencl"});
    break;
  default:
    break;
  }
  pm::bench::ChildRun run = pm::bench::spawnMeasured(args, "/dev/null", "/dev/null");
  if (run.status == 0 && !std::filesystem::exists(out)) run.status = -1; // no picture, no result
  return run;
}

// Each round starts one program later, so the machine's changing load falls on all alike.
void BM_Rounds(benchmark::State& state) {
  const int pinned = int(state.range(0));
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < kPrograms; ++k) {
      const Program p = Program((round + k) % kPrograms);
      if (!g_present[p]) continue;
      const pm::bench::ChildRun run = runProgram(p, pinned != 0);
      if (run.status != 0) {
        state.SkipWithError((std::string(kNames[p]) + " failed").c_str());
        return;
      }
      g_runs[pinned][p].push_back(run);
    }
    ++round;
  }
}

const char* verdict(bool met) {
  return met ? "met" : "NOT met";
}

void table(int pin, int cores) {
  double wall[kPrograms] = {}, cpu[kPrograms] = {}, peak[kPrograms] = {};
  std::printf("\n24 MP DNG to JPEG at full size, medians of %zu rounds taking turns (%d cores%s):\n",
              g_runs[pin][kTypical].size(), cores, pin ? ", taskset -c 0,1" : "");
  std::printf("  %-38s %9s %9s %9s %12s\n", "program", "wall ms", "CPU ms", "peak MB", "CPU/(wall*c)");
  for (int p = 0; p < kPrograms; ++p) {
    if (g_runs[pin][p].empty()) {
      std::printf("  %-38s not run%s\n", kNames[p], g_present[p] ? "" : " (not installed)");
      continue;
    }
    std::vector<double> w, c, m, s;
    for (const auto& r : g_runs[pin][p]) {
      w.push_back(r.wallSeconds);
      c.push_back(r.cpuSeconds);
      m.push_back(r.peakRssBytes);
      s.push_back(r.cpuSeconds / (r.wallSeconds * cores));
    }
    wall[p] = pm::bench::median(w), cpu[p] = pm::bench::median(c), peak[p] = pm::bench::median(m);
    std::printf("  %-38s %9.0f %9.0f %9.0f %12.2f\n", kNames[p], wall[p] * 1e3, cpu[p] * 1e3, peak[p] / 1e6,
                pm::bench::median(s));
  }
  for (Program peer : {kRawTherapee, kDarktable}) {
    const std::string against = std::string(" / ") + kNames[peer];
    if (wall[peer] <= 0 || wall[kTypical] <= 0) {
      const double cpuGoal = peer == kRawTherapee ? kCpuGoalRawTherapee : kCpuGoalDarktable;
      pm::bench::goalNotMeasured(("typical edit CPU" + against).c_str(), pm::bench::GoalKind::atMost, cpuGoal,
                                 "the peer did not run");
      continue;
    }
    const double cpuGoal = peer == kRawTherapee ? kCpuGoalRawTherapee : kCpuGoalDarktable;
    const double wallR = wall[kTypical] / wall[peer], cpuR = cpu[kTypical] / cpu[peer],
                 memR = peak[kTypical] / peak[peer];
    std::printf("  typical edit vs %-31s wall %.2f (goal <= %.2f: %s), CPU %.2f (goal <= %.2f: %s), "
                "peak memory %.2f (goal <= %.2f: %s)\n",
                kNames[peer], wallR, kWallGoal, verdict(wallR <= kWallGoal), cpuR, cpuGoal,
                verdict(cpuR <= cpuGoal), memR, kMemoryGoal, verdict(memR <= kMemoryGoal));
    pm::bench::goalAtMost(("typical edit wall" + against).c_str(), wallR, kWallGoal);
    pm::bench::goalAtMost(("typical edit CPU, helper counted" + against).c_str(), cpuR, cpuGoal);
    pm::bench::goalAtMost(("typical edit peak memory" + against).c_str(), memR, kMemoryGoal);
  }
  if (cpu[kHslOnly] > 0 && cpu[kNoEdit] > 0)
    std::printf("  HSL values only / no edit: CPU %.2f (goal <= %.1f: %s), wall %.2f\n",
                cpu[kHslOnly] / cpu[kNoEdit], kHslGoal, verdict(cpu[kHslOnly] / cpu[kNoEdit] <= kHslGoal),
                wall[kHslOnly] / wall[kNoEdit]);
  pm::bench::goalAtMost("HSL values only / no edit, CPU",
                        cpu[kHslOnly] > 0 && cpu[kNoEdit] > 0 ? cpu[kHslOnly] / cpu[kNoEdit] : NAN, kHslGoal);
  if (cpu[kTypical] > 0 && cpu[kNoHsl] > 0)
    std::printf("  typical edit / without HSL and vibrance: CPU %.2f, wall %.2f\n",
                cpu[kTypical] / cpu[kNoHsl], wall[kTypical] / wall[kNoHsl]);
}

} // namespace

int main(int argc, char** argv) {
  g_binDir = pm::bench::selfDir();
  g_scratch = pm::bench::scratchFolder("render_peers_bench");
  std::filesystem::create_directories(g_scratch + "/darktable");
  if (!onPath("darktable-cli") || !onPath("rawtherapee-cli")) {
    std::printf("installing the peer developers (%s)\n", PM_RENDER_PEERS_INSTALL);
    if (pm::bench::spawn({"bash", PM_RENDER_PEERS_INSTALL}, "/dev/null") != 0)
      std::fprintf(stderr, "the peers could not be installed; they are left out\n");
  }
  g_present[kRawTherapee] = onPath("rawtherapee-cli");
  g_present[kDarktable] = onPath("darktable-cli");
  g_dng = g_scratch + "/photo_24mp.dng";
  if (!pm::bench::makePhotoFixture(g_binDir, g_dng)) {
    std::fprintf(stderr, "cannot make the 24-megapixel photo fixture (ImageMagick and mkrawfixture)\n");
    return 1;
  }
  // Warm-up: each program once (file cache, the peers' first-run set-up).
  for (int p = 0; p < kPrograms; ++p) {
    if (!g_present[p]) continue;
    if (runProgram(Program(p), false).status != 0) {
      std::fprintf(stderr, "%s failed on the fixture; left out\n", kNames[p]);
      if (p == kTypical) return 1;
      g_present[p] = false;
    }
  }
  const bool canPin = onPath("taskset") && affinityCores() > 2;
  benchmark::RegisterBenchmark("BM_Rounds/all_cores", BM_Rounds)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(kRounds)
      ->Arg(0);
  if (canPin)
    benchmark::RegisterBenchmark("BM_Rounds/two_cores", BM_Rounds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(kPinnedRounds)
        ->Arg(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("\nload average at the end: %.1f %.1f %.1f\n", load[0], load[1], load[2]);
  table(0, affinityCores());
  if (canPin)
    table(1, 2);
  else
    std::printf("\n(not pinned to 2 cores: taskset is missing or the machine has 2 cores or fewer)\n");
  return 0;
}
