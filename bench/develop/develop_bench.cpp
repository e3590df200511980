// SPDX-License-Identifier: GPL-3.0-or-later
// A 24-megapixel DNG developed to JPEG by `pmtool develop --preset typical` and by two Debian RAW
// developers on the same file (one of them in its default and in its neutral form), each as a
// child process after a warm-up: median wall time, CPU time and peak resident memory (wait4) of 5
// rounds and their ratios against the goals, on every core and again pinned to 2 cores (taskset).
// Then the develop alone per preset (pmtool's own phase times, the noise-reduction step apart)
// with its CPU time over wall time × cores.
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/develop/develop_fixture.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;
// The develop alone per preset: fewer runs (the heavy preset is the slowest thing measured here).
constexpr int kPresetRuns = 3;
constexpr double kMegapixels = 24.0;

enum Program { kOurs, kDarktable, kRawTherapee, kRawTherapeeNeutral, kPrograms };
const char* const kProgramNames[kPrograms] = {"pmtool develop --preset typical", "darktable-cli",
                                              "rawtherapee-cli -d (default)", "rawtherapee-cli (neutral)"};
const char* const kPeerCommands[kPrograms] = {nullptr, "darktable-cli", "rawtherapee-cli", "rawtherapee-cli"};
// The goals against each peer: wall time at least 3 times shorter, CPU time at most a third (so
// the lead holds on 2 cores), peak memory at most half.
constexpr double kWallGoal = 3.0, kCpuGoal = 0.33, kMemoryGoal = 0.5;

std::string g_scratch, g_dng, g_binDir;
bool g_present[kPrograms] = {true, false, false, false};
// Runs per program: on every core, then pinned to 2 cores.
std::vector<pm::bench::ChildRun> g_runs[2][kPrograms];

bool onPath(const char* program) {
  return pm::bench::spawn({"sh", "-c", std::string("command -v ") + program}, "/dev/null", true) == 0;
}

using pm::bench::median;

int affinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// One develop of the fixture by a program, its output removed first (one peer numbers its output
// instead of replacing it).
pm::bench::ChildRun runProgram(Program p, const std::string& preset = "typical",
                               const char* errFile = nullptr, bool times = false, bool pinned = false) {
  const std::string out = g_scratch + "/out_" + std::to_string(int(p)) + ".jpg";
  std::remove(out.c_str());
  std::vector<std::string> args;
  if (pinned) args = {"taskset", "-c", "0,1"};
  auto add = [&](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
  std::vector<std::string> env;
  switch (p) {
  case kOurs:
    add({g_binDir + "/pmtool", "develop", g_dng, out, "--preset", preset});
    if (times) env.push_back("PM_DEV_DEVELOP_TIMES=1");
    break;
  case kDarktable:
    add({"darktable-cli", g_dng, out, "--core", "--configdir", g_scratch + "/darktable", "--disable-opencl"});
    break;
  case kRawTherapee:
    add({"rawtherapee-cli", "-o", out, "-d", "-j92", "-Y", "-c", g_dng});
    break;
  case kRawTherapeeNeutral:
    // Without -d or -p: its neutral settings.
    add({"rawtherapee-cli", "-o", out, "-j92", "-Y", "-c", g_dng});
    break;
  default:
    break;
  }
  pm::bench::ChildRun run = pm::bench::spawnMeasured(args, "/dev/null", errFile ? errFile : "/dev/null", env);
  if (run.status == 0 && !std::filesystem::exists(out)) run.status = -1; // no picture, no result
  return run;
}

// Rounds of all programs; each round starts one program later, so that the machine's changing
// load and what ran just before fall on all of them alike.
void BM_Rounds(benchmark::State& state) {
  const int pinned = int(state.range(0));
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < kPrograms; ++k) {
      const Program p = Program((round + k) % kPrograms);
      if (!g_present[p]) continue;
      const pm::bench::ChildRun run = runProgram(p, "typical", nullptr, false, pinned != 0);
      if (run.status != 0) {
        state.SkipWithError((std::string(kProgramNames[p]) + " failed").c_str());
        return;
      }
      g_runs[pinned][p].push_back(run);
    }
    ++round;
  }
}

// "name=wall/cpu" pairs of pmtool's phase line, and its cores.
bool parseTimes(const std::string& file, std::map<std::string, std::pair<double, double>>& phases,
                int& cores) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("develop-times", 0) != 0) continue;
    std::istringstream words(line.substr(13));
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
      if (name == "cores") {
        cores = std::atoi(value.c_str());
        continue;
      }
      const size_t slash = value.find('/');
      phases[name == "nrprofile" ? "nrprof" : name] = {
          std::atof(value.c_str()), slash == std::string::npos ? 0 : std::atof(value.c_str() + slash + 1)};
    }
    return true;
  }
  return false;
}

struct PresetResult {
  std::map<std::string, std::vector<double>> wallMs; // per phase
  double developCpuShare = 0;                        // median CPU / (wall × cores) of the develop phase
  int cores = 1;
};

PresetResult measurePreset(const std::string& preset) {
  PresetResult result;
  const std::string err = g_scratch + "/times.txt";
  std::vector<double> shares;
  for (int i = 0; i <= kPresetRuns; ++i) { // the first run warms up
    const pm::bench::ChildRun run = runProgram(kOurs, preset, err.c_str(), true);
    std::map<std::string, std::pair<double, double>> phases;
    int cores = 1;
    if (run.status != 0 || !parseTimes(err, phases, cores)) {
      std::fprintf(stderr, "pmtool develop --preset %s failed\n", preset.c_str());
      return result;
    }
    if (i == 0) continue;
    for (const auto& [name, wc] : phases) result.wallMs[name].push_back(wc.first);
    const auto& d = phases["develop"];
    if (d.first > 0) shares.push_back(d.second / (d.first * cores));
    result.cores = cores;
  }
  result.developCpuShare = median(shares);
  return result;
}

void cleanup() {
  std::error_code ec;
  if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ec);
}

} // namespace

int main(int argc, char** argv) {
  g_binDir = pm::bench::selfDir();
  const char* tmp = std::getenv("TMPDIR");
  g_scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/develop_bench_" + std::to_string(getpid());
  std::filesystem::create_directories(g_scratch + "/darktable");
  std::atexit(cleanup);

  if (!onPath("darktable-cli") || !onPath("rawtherapee-cli")) {
    std::printf("installing the peer developers (%s)\n", PM_DEVELOP_BENCH_PEERS);
    if (pm::bench::spawn({"bash", PM_DEVELOP_BENCH_PEERS}, "/dev/null") != 0)
      std::fprintf(stderr, "the peers could not be installed; they are left out\n");
  }
  for (int p = kDarktable; p < kPrograms; ++p) g_present[p] = onPath(kPeerCommands[p]);

  // Both peers read it: a colour matrix and an as-shot neutral, and a few bright patches.
  g_dng = g_scratch + "/develop_24mp.dng";
  if (pm::bench::spawn(pm::bench::developFixtureCommand(g_binDir, g_dng)) != 0) {
    std::fprintf(stderr, "cannot write the 24-megapixel fixture\n");
    return 1;
  }
  // Warm-up: each program once (file cache, the peers' first-run set-up).
  for (int p = 0; p < kPrograms; ++p) {
    if (!g_present[p]) continue;
    if (runProgram(Program(p)).status != 0) {
      std::fprintf(stderr, "%s failed on the fixture; left out\n", kProgramNames[p]);
      if (p == kOurs) return 1;
      g_present[p] = false;
    }
  }

  const bool canPin = onPath("taskset") && affinityCores() > 2;
  // Argument 0: every core; 1: pinned to 2 cores.
  auto* rounds = benchmark::RegisterBenchmark("BM_Rounds", BM_Rounds)
                     ->Unit(benchmark::kMillisecond)
                     ->UseRealTime()
                     ->Iterations(kRounds)
                     ->Arg(0);
  if (canPin) rounds->Arg(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (int pin = 0; pin < (canPin ? 2 : 1); ++pin) {
    const int cores = pin ? 2 : affinityCores();
    double wall[kPrograms] = {}, cpu[kPrograms] = {}, peak[kPrograms] = {};
    std::printf("\n24 MP DNG to JPEG, medians of %d runs after a warm-up (%d cores%s):\n", kRounds, cores,
                pin ? ", taskset -c 0,1" : "");
    std::printf("  %-34s %9s %9s %7s %10s %12s\n", "program", "wall ms", "CPU ms", "MP/s", "peak MB",
                "CPU/(wall*c)");
    for (int p = 0; p < kPrograms; ++p) {
      if (!g_present[p] || g_runs[pin][p].empty()) {
        std::printf("  %-34s not run%s\n", kProgramNames[p], g_present[p] ? "" : " (not installed)");
        continue;
      }
      std::vector<double> w, c, m, s;
      for (const auto& r : g_runs[pin][p]) {
        w.push_back(r.wallSeconds);
        c.push_back(r.cpuSeconds);
        m.push_back(r.peakRssBytes);
        s.push_back(r.cpuSeconds / (r.wallSeconds * cores));
      }
      wall[p] = median(w), cpu[p] = median(c), peak[p] = median(m);
      std::printf("  %-34s %9.0f %9.0f %7.1f %10.0f %12.2f\n", kProgramNames[p], wall[p] * 1e3, cpu[p] * 1e3,
                  kMegapixels / wall[p], peak[p] / 1e6, median(s));
    }
    auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    for (int p = kDarktable; p < kPrograms; ++p) {
      if (wall[p] <= 0 || wall[kOurs] <= 0) continue;
      const double wallX = wall[p] / wall[kOurs], cpuR = cpu[kOurs] / cpu[p], memR = peak[kOurs] / peak[p];
      std::printf("  vs %-30s wall %.2fx faster (goal >= %.0f: %s), CPU %.2fx (goal <= %.2f: %s), "
                  "peak memory %.2fx (goal <= %.1f: %s)\n",
                  kProgramNames[p], wallX, kWallGoal, verdict(wallX >= kWallGoal), cpuR, kCpuGoal,
                  verdict(cpuR <= kCpuGoal), memR, kMemoryGoal, verdict(memR <= kMemoryGoal));
      const std::string peer = kProgramNames[p];
      pm::bench::goalAtLeast(("develop wall, times faster than " + peer).c_str(), wallX, kWallGoal);
      pm::bench::goalAtMost(("develop CPU / " + peer).c_str(), cpuR, kCpuGoal);
      pm::bench::goalAtMost(("develop peak memory / " + peer).c_str(), memR, kMemoryGoal);
    }
  }
  if (!canPin)
    std::printf("\n(not pinned to 2 cores: taskset is missing or the machine has 2 cores or fewer)\n");

  std::printf("\npmtool develop phases, medians of %d runs after a warm-up (ms):\n", kPresetRuns);
  // "bind" includes the separate noise-reduction step, which "nr" (its pass) and "nrprof" (the
  // picture's noise profile) show apart; only the typical preset runs it.
  std::printf("  (bind includes the noise-reduction step: nr its pass, nrprof its noise profile)\n");
  const char* const phases[] = {"decode", "raster", "bind", "nr", "nrprof", "develop", "encode"};
  std::printf("  %-8s", "preset");
  for (const char* phase : phases) std::printf(" %8s", phase);
  std::printf(" %9s %14s\n", "MP/s dev", "dev CPU/(w*c)");
  for (const char* preset : {"rest", "typical", "heavy"}) {
    const PresetResult r = measurePreset(preset);
    auto m = [&](const char* phase) {
      auto it = r.wallMs.find(phase);
      return it == r.wallMs.end() ? 0.0 : median(it->second);
    };
    std::printf("  %-8s", preset);
    for (const char* phase : phases) std::printf(" %8.0f", m(phase));
    const double develop = m("develop");
    std::printf(" %9.1f %14.2f\n", develop > 0 ? kMegapixels / (develop / 1e3) : 0.0, r.developCpuShare);
  }
  return 0;
}
