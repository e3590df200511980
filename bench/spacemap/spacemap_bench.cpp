// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's first walk of 100,000 files in 5,000 folders (an empty store: every folder
// listed, weighed and written with its entries) next to `du -sb` of the same tree. After the
// benchmarks a table prints the medians and their ratios, with the same walk on a store held in
// memory to show what the store's file writes cost, and the walk's writes alone (no listing).
#include "bench/bench_library_tree.h"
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

// File n of the library: a quarter of the names are RAW.
std::string fileName(int n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "IMG_%05d.%s", n, n % kFilesPerFolder % 4 == 0 ? "CR2" : "JPG");
  return buffer;
}

int64_t fileBytes(int n) {
  return 100 + n % 400;
}

const pm::bench::LibraryTree& tree() {
  // Files of a few hundred bytes.
  static const pm::bench::LibraryTree t =
      pm::bench::makeLibraryTree("spacemap", "spacemap.sqlite", kFolders, kFilesPerFolder,
                                 [](int n, std::string& name, std::string& bytes) {
                                   name = fileName(n);
                                   bytes.assign(size_t(fileBytes(n)), 'x');
                                 });
  return t;
}

void removeTree() {
  pm::bench::removeLibraryTree(tree());
}

// Deletes the last run's store. The runs call it untimed: it is no part of a walk, and unlinking
// tens of megabytes can wait on the disk.
void removeStore() {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(tree().db + suffix);
}

// One first walk on an empty store (a file, or held in memory); the root's weighed bytes.
int64_t walkOnce(bool inMemory = false) {
  auto store = std::make_unique<sm::SpaceMapIndex>(inMemory ? std::string(":memory:") : tree().db);
  sm::IndexerSeams seams;
  seams.index = store.get();
  sm::setIndexerSeams(seams);
  sm::walk(tree().root, false, true);
  const int64_t bytes = store->readFolder(tree().root).bytes;
  sm::setIndexerSeams({});
  return bytes;
}

// The store's side of a first walk alone: the walk's folder writes, made up front and written
// in transactions of about the size the update thread writes, path-sorted as it sorts them.
std::vector<std::vector<sm::FolderWrite>> firstWalkWrites() {
  std::vector<sm::FolderWrite> folders;
  int n = 0;
  for (int f = 0; f < kFolders; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "/%02d/%03d", f / 100, f % 100);
    sm::FolderWrite w{tree().root + name, {}, std::vector<sm::ChildEntry>()};
    for (int i = 0; i < kFilesPerFolder; ++i, ++n)
      w.children->push_back({fileName(n), false, fileBytes(n), 1.7e9 + n});
    w.record.mtime = 1.7e9;
    w.record.bytes = 5000; // the sums do not matter to the store
    w.record.files = w.record.photos = kFilesPerFolder;
    w.record.photoBytes = 5000;
    w.record.complete = true;
    folders.push_back(std::move(w));
  }
  std::vector<std::vector<sm::FolderWrite>> batches(1);
  size_t rows = 0;
  for (sm::FolderWrite& w : folders) {
    if (rows + 1 + w.children->size() > 8192) {
      batches.emplace_back();
      rows = 0;
    }
    rows += 1 + w.children->size();
    batches.back().push_back(std::move(w));
  }
  return batches;
}

void writeOnce(const std::vector<std::vector<sm::FolderWrite>>& batches) {
  sm::SpaceMapIndex store(tree().db);
  for (const auto& batch : batches) store.saveFolders(batch);
}

void runDu() {
  pm::bench::spawn({"du", "-sb", tree().root});
}

void BM_SpaceMapFirstWalk(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    removeStore();
    state.ResumeTiming();
    benchmark::DoNotOptimize(walkOnce());
  }
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

void BM_DuSb(benchmark::State& state) {
  for (auto _ : state) runDu();
}

BENCHMARK(BM_SpaceMapFirstWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime();

void printTable() {
  int64_t bytes = 0;
  const double walk = pm::bench::medianMs(kTableRuns, removeStore, [&] { bytes = walkOnce(); });
  const double inMemory = pm::bench::medianMs(kTableRuns, [] { walkOnce(true); });
  const double du = pm::bench::medianMs(kTableRuns, runDu);
  const auto batches = firstWalkWrites();
  const double writes = pm::bench::medianMs(kTableRuns, removeStore, [&] { writeOnce(batches); });
  std::printf("\n%d files in %d folders (%lld bytes weighed), median of %d runs\n",
              kFolders * kFilesPerFolder, kFolders, static_cast<long long>(bytes), kTableRuns);
  std::printf("%-28s %10s %9s\n", "walk", "ms", "ratio");
  std::printf("%-28s %10.1f %9.2f\n", "du -sb ROOT", du, 1.0);
  std::printf("%-28s %10.1f %9.2f\n", "space map first walk", walk, walk / du);
  std::printf("%-28s %10.1f %9.2f\n", "  the store in memory", inMemory, inMemory / du);
  std::printf("%-28s %10.1f %9.2f\n", "  the store's writes alone", writes, writes / du);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, tree, printTable, removeTree);
}
