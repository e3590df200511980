// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes a synthetic 24-megapixel DNG at full and half size and times LibRaw's unprocessed_raw
// on the same file, printing megapixels per second and the cost of our float develop over the
// bare unpack.
#include "fennic_ffi/fennic_ffi.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWidth = 6000, kHeight = 4000; // 24 megapixels
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

std::string g_dng;
double g_seconds[3] = {0, 0, 0}; // full, half, unprocessed_raw (mean per run)

std::string binDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string self(buf, size_t(n));
  return self.substr(0, self.find_last_of('/'));
}

int spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void decode(benchmark::State& state, uint32_t half, int slot) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    FennicImage* image = fennic_decode_path(g_dng.c_str(), half);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (image == nullptr) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(image->pixels[0]);
    fennic_free_image(image);
  }
  g_seconds[slot] = total / double(state.iterations());
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeFull(benchmark::State& state) { decode(state, 0, 0); }
void BM_DecodeHalf(benchmark::State& state) { decode(state, 1, 1); }

void BM_UnprocessedRaw(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (spawn({"unprocessed_raw", "-T", g_dng}) != 0) {
      state.SkipWithError("unprocessed_raw failed (install libraw-bin)");
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  g_seconds[2] = total / double(state.iterations());
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DecodeFull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecodeHalf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_UnprocessedRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  g_dng = std::string(tmp && *tmp ? tmp : "/tmp") + "/fennic_bench_24mp.dng";
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  if (spawn({binDir() + "/mkrawfixture", "--out", g_dng, "--size", size, "--black", "512", "--white", "16383",
             "--fill", "2000,4000,3000", "--noise", "40", "--neutral", "0.5,1,0.7", "--matrix",
             "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6"}) != 0) {
    std::fprintf(stderr, "cannot write the 24-megapixel fixture\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_seconds[0] > 0 && g_seconds[2] > 0) {
    std::printf("\n24 MP DNG: full decode %.1f MP/s, half decode %.1f MP/s, unprocessed_raw %.1f MP/s (%.0f ms)\n",
                kMegapixels / g_seconds[0], g_seconds[1] > 0 ? kMegapixels / g_seconds[1] : 0.0,
                kMegapixels / g_seconds[2], g_seconds[2] * 1000);
    std::printf("full decode costs %.2fx LibRaw's bare unpack-and-write; half decode %.2fx\n",
                g_seconds[0] / g_seconds[2], g_seconds[1] / g_seconds[2]);
  }
  std::remove(g_dng.c_str());
  std::remove((g_dng + ".tiff").c_str());
  return 0;
}
