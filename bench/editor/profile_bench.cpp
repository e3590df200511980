// SPDX-License-Identifier: GPL-3.0-or-later
// The camera-profile stage: a request served from the stage cache against its bound, two stat
// calls of the DCP file in the same run (the file stamps a hit still takes; proposed at most 3×),
// and a cold request (read, parse, blend, round, cache) against reading the DCP's bytes alone.
// Ratios printed, never asserted.
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "editor/camera_profile_data.h"
#include "editor/camera_profile_stage.h"
#include "tests/support/dcp_writer.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 2001; // per median: a hit takes microseconds
constexpr int kColdRuns = 31;

// A profile of the usual size: two 90 × 30 × 1 hue/saturation maps and a 36 × 8 × 16 look table.
const std::string& dcpPath() {
  // A function-local static, so the lambda writes the file once, on the first call, and later
  // calls just return the path. prepare makes that first call, which keeps the writing out of the
  // timings.
  static const std::string path = [] {
    pm::test::dcp::Profile p;
    p.profileName = "Bench profile";
    p.illuminant = 17;
    p.illuminant2 = 21;
    p.colorMatrix2 = {0.9, 0.1, 0, 0, 1, 0, 0, 0.1, 0.9};
    p.mapDims = {90, 30, 1};
    // Three numbers per map entry, so 90 × 30 × 1 entries give 2700 triples, or 8100 values, in
    // each map; the loop bound must follow mapDims. The first number runs from -3 to 3 in one map
    // and from -2 to 2 in the other, so the two maps differ.
    for (int i = 0; i < 90 * 30; ++i) {
      p.mapData1.insert(p.mapData1.end(), {double(i % 7) - 3, 1.02, 0.98});
      p.mapData2.insert(p.mapData2.end(), {double(i % 5) - 2, 0.97, 1.01});
    }
    p.lookDims = {36, 8, 16};
    for (int i = 0; i < 36 * 8 * 16; ++i) p.lookData.insert(p.lookData.end(), {double(i % 3), 1.0, 1.01});
    const std::string file = pm::bench::scratchFolder("profile_bench") + "/bench.dcp";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(file, std::ios::binary) << pm::test::dcp::bytes(p);
    return file;
  }();
  return path;
}

const std::string kPhoto = "/photos/IMG_0001.CR2";

// Cached or cold depends on the caches: after clearCaches the same call does the whole build. A
// null stage aborts the run, so a failed load can't be timed as a fast one; the key's size gives
// DoNotOptimize a value to hold.
size_t hit() {
  const pm::editor::JWCameraProfileStageRef s = pm::editor::JWCameraProfileStageFor(dcpPath(), kPhoto);
  if (!s) std::abort();
  return s->key.size();
}

size_t twoStats() {
  struct stat a {
  }, b{};
  if (::stat(dcpPath().c_str(), &a) != 0 || ::stat(dcpPath().c_str(), &b) != 0) std::abort();
  return size_t(a.st_size + b.st_size);
}

void clearCaches() {
  pm::editor::JWCameraProfileDataCachesClear();
  pm::editor::JWCameraProfileStageCacheClear();
}

size_t readBytes() {
  std::vector<uint8_t> bytes;
  if (!pm::editor::JWReadFileBytes(dcpPath(), bytes)) std::abort();
  return bytes.size();
}

void prepare() {
  dcpPath();
  hit();
}

void BM_StageHit(benchmark::State& state) {
  // Runs before the timed loop, so the stage is cached even if the caches were empty until now.
  hit();
  for (auto _ : state) benchmark::DoNotOptimize(hit());
}
void BM_TwoStats(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(twoStats());
}
void BM_StageCold(benchmark::State& state) {
  for (auto _ : state) {
    // Clearing sits inside the timed loop, so this figure includes it; printTable hands
    // clearCaches to medianMs as a separate argument instead.
    clearCaches();
    benchmark::DoNotOptimize(hit());
  }
}
void BM_ReadDcpBytes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readBytes());
}

BENCHMARK(BM_StageHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoStats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDcpBytes)->Unit(benchmark::kMicrosecond);

void printTable() {
  hit();
  const double hitMs = pm::bench::medianMs(kRuns, [] { benchmark::DoNotOptimize(hit()); });
  const double statMs = pm::bench::medianMs(kRuns, [] { benchmark::DoNotOptimize(twoStats()); });
  const double coldMs = pm::bench::medianMs(kColdRuns, clearCaches, [] { benchmark::DoNotOptimize(hit()); });
  const double readMs = pm::bench::medianMs(kColdRuns, [] { benchmark::DoNotOptimize(readBytes()); });
  std::printf("\nDCP of %zu bytes, medians\n", readBytes());
  std::printf("%-36s %10s %9s\n", "", "us", "ratio");
  std::printf("%-36s %10.2f %9.2f\n", "two stat calls of the DCP", statMs * 1000, 1.0);
  // Times are in milliseconds, hence the factor 1000. The base of the ratio is the row above: a
  // hit of 0.006 ms beside stat calls of 0.003 ms prints 6.00 and 2.00.
  std::printf("%-36s %10.2f %9.2f\n", "stage on a cache hit", hitMs * 1000, hitMs / statMs);
  std::printf("%-36s %10.2f %9.2f\n", "reading the DCP's bytes", readMs * 1000, 1.0);
  std::printf("%-36s %10.2f %9.2f\n", "stage cold (read, parse, build)", coldMs * 1000, coldMs / readMs);
  std::printf("proposed: a hit within 3x of two stat calls\n");
  clearCaches();
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
