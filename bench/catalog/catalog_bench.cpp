// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog over 100,000 files in 5,000 folders: a first index (empty database, every folder
// listed and written) next to `find ROOT -type f`, and an unchanged re-walk (every folder's time
// read and trusted, its files taken from the database) next to `find ROOT -type d`. Both walks
// include their designed pauses (0.05 s every 200 units of work). After the benchmarks a table
// prints the medians and their ratios; a second one times the command line's walk
// (`pmtool catalog --db F walk ROOT`, no pauses) against `find ROOT -printf '%p %s %T@\n'`, runs
// alternated, with its memory per file, each beside its goal.
#include "bench/bench_goal.h"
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
constexpr int kCommandRuns = 5;            // alternated runs of pmtool and find, medians
constexpr double kFirstIndexGoal = 3.0;    // times find -printf
constexpr double kRewalkGoal = 1.5;        // times find -printf
constexpr double kBytesPerFileGoal = 1024; // peak resident size above an empty walk's, per file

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

// pmtool beside this program.
std::string pmtoolPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / "pmtool").string();
}

void printCommandTable() {
  const std::string pmtool = pmtoolPath();
  const std::string db = tree().db + ".command";
  const std::string empty = tree().root + "-empty";
  std::filesystem::create_directories(empty);
  const auto removeDb = [&db](const std::string& which) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(which + suffix);
  };
  const auto walk = [&](const std::string& database, const std::string& root) {
    return pm::bench::spawnMeasuredOwnPeak(
        {pmtool, "catalog", "--db", database, "--trust-times", "walk", root});
  };
  const auto find = [] { return pm::bench::spawnMeasured({"find", tree().root, "-printf", "%p %s %T@\n"}); };
  // The resident size of a walk over nothing: what the program needs before any file.
  removeDb(db + ".empty");
  const double baseRss = walk(db + ".empty", empty).peakRssBytes;
  removeDb(db + ".empty");
  std::vector<double> firstMs, rewalkMs, findMs, firstRss, rewalkRss, firstCpu, rewalkCpu, findCpu;
  bool failed = false;
  for (int i = 0; i < kCommandRuns; ++i) {
    removeDb(db);
    const pm::bench::ChildRun first = walk(db, tree().root);
    const pm::bench::ChildRun f1 = find();
    const pm::bench::ChildRun again = walk(db, tree().root); // every folder's time trusted now
    const pm::bench::ChildRun f2 = find();
    failed = failed || first.status != 0 || again.status != 0 || f1.status != 0 || f2.status != 0;
    firstMs.push_back(first.wallSeconds * 1000);
    rewalkMs.push_back(again.wallSeconds * 1000);
    findMs.push_back(f1.wallSeconds * 1000);
    findMs.push_back(f2.wallSeconds * 1000);
    firstCpu.push_back(first.cpuSeconds * 1000);
    rewalkCpu.push_back(again.cpuSeconds * 1000);
    findCpu.push_back(f1.cpuSeconds * 1000);
    findCpu.push_back(f2.cpuSeconds * 1000);
    firstRss.push_back(first.peakRssBytes);
    rewalkRss.push_back(again.peakRssBytes);
  }
  removeDb(db);
  std::filesystem::remove(empty);
  const double files = double(kFolders) * kFilesPerFolder;
  const double findMedian = pm::bench::median(findMs);
  const auto verdict = [](double value, double goal) { return value <= goal ? "met" : "MISSED"; };
  std::printf("\nthe command line, %d alternated runs, medians%s\n", kCommandRuns,
              failed ? " (A RUN FAILED)" : "");
  // CPU time beside the wall time: on a busy machine the wall figures carry other programs' load.
  const double findCpuMedian = pm::bench::median(findCpu);
  std::printf("%-36s %10s %9s %12s %10s %9s\n", "", "wall ms", "ratio", "goal", "CPU ms", "ratio");
  std::printf("%-36s %10.1f %9.2f %12s %10.1f %9.2f\n", "find ROOT -printf '%p %s %T@\\n'", findMedian, 1.0,
              "", findCpuMedian, 1.0);
  const double first = pm::bench::median(firstMs), rewalk = pm::bench::median(rewalkMs);
  const double firstC = pm::bench::median(firstCpu), rewalkC = pm::bench::median(rewalkCpu);
  std::printf("%-36s %10.1f %9.2f %5s %.1fx %-6s %10.1f %9.2f\n", "pmtool catalog walk (first index)", first,
              first / findMedian, "<=", kFirstIndexGoal, verdict(first / findMedian, kFirstIndexGoal), firstC,
              firstC / findCpuMedian);
  std::printf("%-36s %10.1f %9.2f %5s %.1fx %-6s %10.1f %9.2f\n", "pmtool catalog walk (unchanged)", rewalk,
              rewalk / findMedian, "<=", kRewalkGoal, verdict(rewalk / findMedian, kRewalkGoal), rewalkC,
              rewalkC / findCpuMedian);
  const double firstPerFile = (pm::bench::median(firstRss) - baseRss) / files;
  const double rewalkPerFile = (pm::bench::median(rewalkRss) - baseRss) / files;
  std::printf("%-36s %10.0f bytes a file (goal <= %.0f) %s\n", "peak memory, first index", firstPerFile,
              kBytesPerFileGoal, verdict(firstPerFile, kBytesPerFileGoal));
  std::printf("%-36s %10.0f bytes a file (goal <= %.0f) %s\n", "peak memory, unchanged re-walk",
              rewalkPerFile, kBytesPerFileGoal, verdict(rewalkPerFile, kBytesPerFileGoal));
  pm::bench::goalAtMost("catalog walk, first index / find", first / findMedian, kFirstIndexGoal);
  pm::bench::goalAtMost("catalog walk, unchanged / find", rewalk / findMedian, kRewalkGoal);
  pm::bench::goalAtMost("catalog first index, bytes a file", firstPerFile, kBytesPerFileGoal);
  pm::bench::goalAtMost("catalog unchanged re-walk, bytes a file", rewalkPerFile, kBytesPerFileGoal);
}

void printTables() {
  printTable();
  printCommandTable();
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, tree, printTables, removeTree);
}
