// SPDX-License-Identifier: GPL-3.0-or-later
// Listing a folder of 100,000 files (a big card dump) with the folder model's lister and the raw
// listing, next to `find DIR -maxdepth 1 -printf '%s %T@\n'`, which reads the same names, sizes
// and times with one readdir pass and one status call per entry. After the benchmarks a table
// prints the medians and their ratio, the figure to keep near 1 (or below: find also formats
// and writes its output, and pays for starting a process).
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "platform/directory_lister.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>


namespace {

constexpr int kFiles = 100000;
constexpr int kTableRuns = 9;

// The folder, made once (file names as cameras write them) and removed at exit.
const std::string& benchFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pm-list-bench.XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    char name[32];
    for (int i = 0; i < kFiles; ++i) {
      std::snprintf(name, sizeof name, "/IMG_%06d.CR3", i);
      const int fd = open((pattern + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, name, static_cast<size_t>(i % 7 + 1)) < 0) {
        std::perror("creating the bench folder");
        std::exit(1);
      }
      close(fd);
    }
    return pattern;
  }();
  return folder;
}

void removeBenchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(benchFolder(), ec);
}

size_t listFacts() {
  std::vector<pm::model::DirectoryEntryFacts> entries;
  if (!pm::platform::listDirectoryFacts(benchFolder(), entries)) std::abort();
  return entries.size();
}

size_t listRaw() {
  std::vector<pm::platform::DirectoryEntry> entries;
  if (!pm::platform::listDirectory(benchFolder(), entries)) std::abort();
  return entries.size();
}

// Runs find with its output thrown away and waits for it.
void runFind() {
  if (pm::bench::spawn({"find", benchFolder(), "-maxdepth", "1", "-printf", "%s %T@\\n"}) != 0) std::abort();
}

void BM_ListDirectoryFacts(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(listFacts());
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ListDirectoryRaw(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(listRaw());
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_FindPrintf(benchmark::State& state) {
  for (auto _ : state) runFind();
  state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(BM_ListDirectoryFacts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListDirectoryRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->UseRealTime();

template <typename F> double medianMs(F&& run) {
  return pm::bench::medianMs(kTableRuns, run);
}

void printTable() {
  const double find = medianMs(runFind);
  const double facts = medianMs(listFacts);
  const double raw = medianMs(listRaw);
  std::printf("\n%d files, median of %d runs\n", kFiles, kTableRuns);
  std::printf("%-22s %10s %7s\n", "listing", "ms", "ratio");
  std::printf("%-22s %10.2f %7.2f\n", "find -printf", find, 1.0);
  std::printf("%-22s %10.2f %7.2f\n", "listDirectoryFacts", facts, facts / find);
  std::printf("%-22s %10.2f %7.2f\n", "listDirectory (raw)", raw, raw / find);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, benchFolder, printTable, removeBenchFolder);
}
