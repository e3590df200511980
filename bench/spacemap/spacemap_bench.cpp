// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's first walk of 100,000 files in 5,000 folders (an empty store: every folder
// listed, weighed and written with its entries) next to `du -sb` of the same tree. After the
// benchmarks a table prints the medians and their ratios, with the same walk on a store held in
// memory to show what the store's file writes cost.
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "browser/services/space_map_indexer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace sm = pm::browser::inspector::spacemap;

constexpr int kFolders = 5000;
constexpr int kFilesPerFolder = 20;
constexpr int kTableRuns = 3;

struct Tree {
  std::string root, db;
};

const Tree& tree() {
  static const Tree t = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pm-spacemap-bench.XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    const std::string root = pattern + "/library";
    char name[64];
    // 50 top folders of 100 folders each, files of a few hundred bytes.
    for (int f = 0; f < kFolders; ++f) {
      std::snprintf(name, sizeof name, "/%02d/%03d", f / 100, f % 100);
      const std::string folder = root + name;
      std::filesystem::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const int n = f * kFilesPerFolder + i;
        std::snprintf(name, sizeof name, "/IMG_%05d.%s", n, i % 4 == 0 ? "CR2" : "JPG");
        const int fd = open((folder + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string bytes(100 + n % 400, 'x');
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) < 0) {
          std::perror("creating the bench tree");
          std::exit(1);
        }
        close(fd);
      }
    }
    return Tree{root, pattern + "/spacemap.sqlite"};
  }();
  return t;
}

void removeTree() {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(tree().root).parent_path(), ec);
}

// One first walk on an empty store (a file, or held in memory); the root's weighed bytes.
int64_t walkOnce(bool inMemory = false) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(tree().db + suffix);
  auto store = std::make_unique<sm::SpaceMapIndex>(inMemory ? std::string(":memory:") : tree().db);
  sm::IndexerSeams seams;
  seams.index = store.get();
  sm::setIndexerSeams(seams);
  sm::walk(tree().root, false, true);
  const int64_t bytes = store->readFolder(tree().root).bytes;
  sm::setIndexerSeams({});
  return bytes;
}

void runDu() {
  pm::bench::spawn({"du", "-sb", tree().root});
}

void BM_SpaceMapFirstWalk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(walkOnce());
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

void BM_DuSb(benchmark::State& state) {
  for (auto _ : state) runDu();
}

BENCHMARK(BM_SpaceMapFirstWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime();

void printTable() {
  int64_t bytes = 0;
  const double walk = pm::bench::medianMs(kTableRuns, [&] { bytes = walkOnce(); });
  const double inMemory = pm::bench::medianMs(kTableRuns, [] { walkOnce(true); });
  const double du = pm::bench::medianMs(kTableRuns, runDu);
  std::printf("\n%d files in %d folders (%lld bytes weighed), median of %d runs\n",
              kFolders * kFilesPerFolder, kFolders, static_cast<long long>(bytes), kTableRuns);
  std::printf("%-28s %10s %9s\n", "walk", "ms", "ratio");
  std::printf("%-28s %10.1f %9.2f\n", "du -sb ROOT", du, 1.0);
  std::printf("%-28s %10.1f %9.2f\n", "space map first walk", walk, walk / du);
  std::printf("%-28s %10.1f %9.2f\n", "  the store in memory", inMemory, inMemory / du);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, tree, printTable, removeTree);
}
