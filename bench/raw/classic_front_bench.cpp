// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic decode front on a synthetic 24-megapixel DNG at half size and at a 1024-pixel long
// edge, against dcraw_emu's half-size linear develop and the bridge's own half decode of the same
// file in the same run; and the area reduction kernel against copying the same bytes.
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "foundation/folders.h"
#include "raw/fennic_binding.h"
#include "raw/mgraw_area.h"
#include "raw/mgraw_front.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times six jobs in rounds and prints their medians and ratios. prepare() writes the DNG, fills a
// float picture and registers BM_Rounds, which runs each job through a table of functions and
// appends the seconds taken to g_times. table() then reads those samples, and cleanup() deletes
// the files. A Slot value ties a job to its function, its printed name and its samples, so the
// three arrays must keep one order. The decoding jobs share g_dng, while the reduction and the
// copy share g_picture, so prepare() has to come first.
constexpr int kWidth = 6000, kHeight = 4000; // 24 megapixels
// kSlots comes last so that it equals the number of jobs and sizes the arrays; a new job goes
// before it.
enum Slot { kFrontHalf, kFrontEdge, kDcrawHalf, kBridgeHalf, kReduce, kCopy, kSlots };
const char* const kSlotNames[kSlots] = {"Classic front, half",       "Classic front, 1024-px edge",
                                        "dcraw_emu -h -4 -T",        "bridge decode, half",
                                        "reducedArea 24 MP to half", "memcpy of 24 MP RGB floats"};
std::string g_dng;
// Seconds, one sample per finished run; nothing clears the lists, so they grow for as long as the
// process runs.
std::vector<double> g_times[kSlots];
mgraw::Rgb32f g_picture;

using pm::bench::median;

// The code is either kSizeHalf or a long edge in pixels such as 1024. The decoder's message is
// dropped, and a null image becomes false. Freeing the image falls inside the timed span, as it
// does in bridgeHalf().
bool front(uint32_t code) {
  char message[256];
  int unsupported = 0;
  FennicImage* image = mgraw::decodeCallbackFull(g_dng.c_str(), code, message, sizeof message, &unsupported);
  if (!image) return false;
  benchmark::DoNotOptimize(image->pixels[0]);
  mgraw::freeDecodedImage(image);
  return true;
}

bool bridgeHalf() {
  FennicImage* image = pm::raw::fennicDecodePath(g_dng, 1);
  if (!image) return false;
  benchmark::DoNotOptimize(image->pixels[0]);
  // Each decoder's image goes back through the free function of its own module.
  pm::raw::fennicFreeImage(image);
  return true;
}

bool reduce() {
  const mgraw::Rgb32f half = mgraw::reducedArea(g_picture, kWidth / 2, 1.0f);
  benchmark::DoNotOptimize(half.pixels.data());
  return true;
}

// The copy's target is made once, so only the copy is timed: the reading and writing bound.
std::vector<float> g_copyTarget;
bool copy() {
  // After the first call the size already matches, so resize leaves the buffer as it is.
  g_copyTarget.resize(g_picture.pixels.size());
  std::memcpy(g_copyTarget.data(), g_picture.pixels.data(), g_copyTarget.size() * sizeof(float));
  benchmark::DoNotOptimize(g_copyTarget.data());
  return true;
}

// Every round times each measurement once, starting one later each round, so changing load
// falls on all alike; the ratios come from the medians.
void BM_Rounds(benchmark::State& state) {
  bool (*const runs[kSlots])() = {[] { return front(mgraw::kSizeHalf); },
                                  [] { return front(1024); },
                                  [] {
                                    // This time includes starting the process, whereas the other
                                    // jobs run inside this one.
                                    return pm::bench::spawn({"dcraw_emu", "-h", "-4", "-T", g_dng}) == 0;
                                  },
                                  bridgeHalf,
                                  reduce,
                                  copy};
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < kSlots; ++k) {
      // In round 2 the order of slots is 2, 3, 4, 5, 0, 1.
      const int s = (round + k) % kSlots;
      const auto start = std::chrono::steady_clock::now();
      if (!runs[s]()) {
        // A failed job adds no sample and ends the benchmark under its printed name.
        state.SkipWithError((std::string(kSlotNames[s]) + " failed").c_str());
        return;
      }
      g_times[s].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    ++round;
  }
}

void prepare() {
  mgraw::setMosaicFromBridge(true);
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, and the process id keeps simultaneous runs from sharing a
  // file.
  g_dng =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/classic_bench_24mp_" + std::to_string(getpid()) + ".dng";
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  if (pm::bench::spawn({pm::folders::executableFolder() + "/mkrawfixture", "--out", g_dng, "--size", size,
                        "--black", "512", "--white", "16383", "--fill", "2000,4000,3000", "--noise", "40",
                        "--neutral", "0.5,1,0.7", "--matrix", "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6"}) !=
      0) {
    std::fprintf(stderr, "cannot write the 24-megapixel fixture\n");
    std::exit(1);
  }
  g_picture = mgraw::Rgb32f(kWidth, kHeight);
  // Values climb from 0 to 996/997 and start again, so they stay below 1.
  for (size_t i = 0; i < g_picture.pixels.size(); ++i) g_picture.pixels[i] = float(i % 997) / 997.0f;
  // The fixed count of 5 gives each job five samples, which the table's heading states as text;
  // change both together.
  benchmark::RegisterBenchmark("BM_Rounds", BM_Rounds)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);
}

void table() {
  std::printf("\n%-30s %10s\n", "median of 5 rounds", "ms");
  for (int s = 0; s < kSlots; ++s) std::printf("%-30s %10.1f\n", kSlotNames[s], median(g_times[s]) * 1e3);
  const double dcraw = median(g_times[kDcrawHalf]), bridge = median(g_times[kBridgeHalf]);
  // Above 1 means the first named is slower: medians of 0.3 s and 0.2 s print 1.50.
  std::printf("front half / dcraw_emu -h:        %.2f\n", median(g_times[kFrontHalf]) / dcraw);
  std::printf("front half / bridge half:         %.2f\n", median(g_times[kFrontHalf]) / bridge);
  std::printf("front 1024 edge / bridge half:    %.2f\n", median(g_times[kFrontEdge]) / bridge);
  std::printf("reducedArea / memcpy:             %.2f\n", median(g_times[kReduce]) / median(g_times[kCopy]));
}

void cleanup() {
  std::remove(g_dng.c_str());
  // The dcraw_emu run leaves its TIFF beside the DNG, under the full name plus .tiff.
  std::remove((g_dng + ".tiff").c_str());
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, table, cleanup);
}
