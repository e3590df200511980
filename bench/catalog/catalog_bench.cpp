// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog over 100,000 files in 5,000 folders: a first index (empty database, every folder
// listed and written) next to `find ROOT -type f`, and an unchanged re-walk (every folder's time
// read and trusted, its files taken from the database) next to `find ROOT -type d`. Both walks
// include their designed pauses (0.05 s every 200 units of work). After the benchmarks a table
// prints the medians and their ratios.
#include "bench/bench_library_tree.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "model/catalog_store.h"
#include "model/driver_main_queue.h"
#include "model/folder_manager.h"
#include "platform/directory_lister.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFolders = 5000;
constexpr int kFilesPerFolder = 20;
constexpr int kTableRuns = 3;

const pm::bench::LibraryTree& tree() {
  // A library of shoots by month and day.
  static const pm::bench::LibraryTree t = [] {
    pm::bench::LibraryTree made =
        pm::bench::makeLibraryTree("catalog", "catalog.sqlite", kFolders, kFilesPerFolder,
                                   [](int n, std::string& name, std::string& bytes) {
                                     char buffer[32];
                                     std::snprintf(buffer, sizeof buffer, "IMG_%05d.JPG", n);
                                     name = buffer;
                                     bytes.assign("\xff\xd8\xff\xd9", 4);
                                   });
    // Folder times a minute back, so that a re-walk may trust them.
    pm::bench::spawn({"find", made.root, "-type", "d", "-exec", "touch", "-d", "1 minute ago", "{}", "+"});
    return made;
  }();
  return t;
}

void removeTree() {
  pm::bench::removeLibraryTree(tree());
}

struct LocalTimes : pm::model::FolderTimeTrust {
  int volumeClass(const std::string&) override { return 0; }
};

struct FreeGovernor : pm::model::Governor {
  std::optional<double> backgroundPause() override { return std::nullopt; }
  bool tryBeginBackgroundTask(const std::string&) override { return true; }
  void endBackgroundTask() override {}
};

struct QuietCache : pm::model::FolderManagerCacheHooks {
  std::optional<double> backgroundPause() override { return std::nullopt; }
  bool isCacheIdle() override { return true; }
};

// One walk of the tree by a fresh model; fresh: the database is removed first (a first index).
size_t walkOnce(bool fresh) {
  if (fresh) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(tree().db + suffix);
  }
  static LocalTimes times;
  static FreeGovernor governor;
  static QuietCache cache;
  pm::model::CatalogStore store(tree().db);
  pm::model::DriverMainQueue main;
  pm::model::FolderManager::Dependencies deps;
  deps.postMain = main.poster();
  deps.makeLister = [] { return pm::model::FolderManager::Lister(pm::platform::makeDirectoryLister()); };
  deps.catalogStore = &store;
  deps.favorites = {tree().root};
  deps.folderTimeTrust = &times;
  deps.governor = &governor;
  deps.cacheHooks = &cache;
  auto model = std::make_unique<pm::model::FolderManager>(std::move(deps));
  const auto settle = [&] {
    for (;;) {
      if (main.runOne(5)) continue;
      model->waitForQueues();
      if (main.empty()) return;
    }
  };
  settle(); // the load at start (a re-walk begins from the restored catalog)
  model->rebuildCatalog(true);
  settle();
  const size_t files = model->catalogFileCount();
  model.reset();
  while (main.runOne(0)) {
  }
  return files;
}

void runFind(const char* type) {
  pm::bench::spawn({"find", tree().root, "-type", type});
}

void BM_CatalogFirstIndex(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(walkOnce(true));
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

void BM_CatalogUnchangedRewalk(benchmark::State& state) {
  walkOnce(true);
  for (auto _ : state) benchmark::DoNotOptimize(walkOnce(false));
  state.SetItemsProcessed(state.iterations() * kFolders);
}

void BM_FindFiles(benchmark::State& state) {
  for (auto _ : state) runFind("f");
}

void BM_FindFolders(benchmark::State& state) {
  for (auto _ : state) runFind("d");
}

BENCHMARK(BM_CatalogFirstIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CatalogUnchangedRewalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FindFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

void printTable() {
  size_t indexed = 0;
  const double first = pm::bench::medianMs(kTableRuns, [&] { indexed = walkOnce(true); });
  const double rewalk = pm::bench::medianMs(kTableRuns, [&] { walkOnce(false); });
  const double findFiles = pm::bench::medianMs(kTableRuns, [] { runFind("f"); });
  const double findFolders = pm::bench::medianMs(kTableRuns, [] { runFind("d"); });
  std::printf("\n%d files in %d folders (%zu indexed), median of %d runs\n", kFolders * kFilesPerFolder,
              kFolders, indexed, kTableRuns);
  std::printf("%-28s %10s %9s\n", "walk", "ms", "ratio");
  std::printf("%-28s %10.1f %9.2f\n", "find ROOT -type f", findFiles, 1.0);
  std::printf("%-28s %10.1f %9.2f\n", "catalog first index", first, first / findFiles);
  std::printf("%-28s %10.1f %9.2f\n", "find ROOT -type d", findFolders, 1.0);
  std::printf("%-28s %10.1f %9.2f\n", "catalog unchanged re-walk", rewalk, rewalk / findFolders);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, tree, printTable, removeTree);
}
