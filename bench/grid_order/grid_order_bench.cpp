// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's order over 100,000 synthetic photos in 100 folders: the filter pass (rating and
// Portrait on), the sort (by name; by capture date) and the grouping (by folder; by day
// received), each next to a plain std::sort of the same 100,000 keys (names in byte order,
// dates as doubles), the bound a comparison sort cannot beat. Metadata comes from an in-memory
// reader through the facts cache, so no file is touched; the cache keeps at most its capacity
// of records, so the figures include its refills. A table after the benchmarks prints medians
// and ratios.
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "model/filter_facts.h"
#include "model/filter_pass.h"
#include "model/grid_sort.h"
#include "model/grouping.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 100000;
constexpr int kFolders = 100;
constexpr int kTableRuns = 5;
constexpr double kBase = 1.7e9; // a fixed moment, so day sections do not depend on today

using pm::model::BrowserItem;

double captureOf(int i) {
  return kBase - static_cast<double>((i * 7919) % kItems) * 3600.0;
}

pm::model::ImageEXIFMetadataCache& benchCache() {
  static pm::model::ImageEXIFMetadataCache* const cache =
      new pm::model::ImageEXIFMetadataCache([](const std::string& path) {
        const size_t at = path.rfind('_');
        const int i = std::atoi(path.c_str() + at + 1);
        pm::model::ImageEXIFMetadata m;
        m.width = i % 3 == 0 ? 4000 : 6000;
        m.height = i % 3 == 0 ? 6000 : 4000;
        m.colorSpace = "RGB";
        m.captureDate = captureOf(i);
        m.fileSize = 2000000 + i;
        return std::optional<pm::model::ImageEXIFMetadata>(m);
      });
  return *cache;
}

const std::vector<BrowserItem>& benchItems() {
  static const std::vector<BrowserItem> items = [] {
    std::vector<BrowserItem> out;
    out.reserve(kItems);
    char path[64];
    for (int i = 0; i < kItems; ++i) {
      const int n = (i * 7919) % kItems; // names not in list order
      std::snprintf(path, sizeof path, "/bench/folder_%02d/IMG_%06d.jpg", n % kFolders, n);
      pm::model::ImageFile f(path, 1, captureOf(n), std::int64_t{2000000 + n}, true, nullptr, std::nullopt);
      pm::model::SidecarFacts facts;
      facts.present = true;
      facts.rating = static_cast<int8_t>(n % 6);
      f.sidecarFacts = facts;
      out.emplace_back(std::move(f));
    }
    return out;
  }();
  return items;
}

void prepare() {
  for (const BrowserItem& item : benchItems()) benchCache().getOrLoad(item.image());
}

pm::model::FilterFactsContext benchContext() {
  pm::model::FilterFactsContext context;
  context.cache = &benchCache();
  return context;
}

size_t runFilter() {
  pm::model::FilterSelection selection;
  selection.rating = {3, 4, 5};
  selection.orientation = {"Portrait"};
  return pm::model::filterItems(benchItems(), selection, benchContext(), {}).size();
}

size_t runSort(int32_t key) {
  pm::model::GridSortOrder order;
  order.key = key;
  return pm::model::sortItems(benchItems(), order, &benchCache()).size();
}

size_t runGroup(pm::model::GridGrouping mode) {
  pm::model::GroupingHooks hooks;
  hooks.dateReceived = [](const std::string& path) -> std::optional<double> {
    return captureOf(std::atoi(path.c_str() + path.rfind('_') + 1));
  };
  return pm::model::groupItems(benchItems(), mode, std::string("/bench"), {}, hooks).sections.size();
}

size_t plainSortNames() {
  std::vector<std::string> names;
  names.reserve(kItems);
  for (const BrowserItem& item : benchItems()) names.push_back(item.fileName());
  std::sort(names.begin(), names.end());
  return names.size();
}

size_t plainSortDates() {
  std::vector<double> dates;
  dates.reserve(kItems);
  for (const BrowserItem& item : benchItems()) dates.push_back(item.image().modificationTime);
  std::sort(dates.begin(), dates.end());
  return dates.size();
}

void BM_Filter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runFilter());
}
void BM_SortName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runSort(pm::model::kSortByName));
}
void BM_SortCaptureDate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runSort(pm::model::kSortByCaptureDate));
}
void BM_GroupFolder(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runGroup(pm::model::GridGrouping::folder));
}
void BM_GroupDateReceived(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runGroup(pm::model::GridGrouping::dateReceived));
}
void BM_PlainSortNames(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plainSortNames());
}
void BM_PlainSortDates(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plainSortDates());
}

BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortCaptureDate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupDateReceived)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSortNames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSortDates)->Unit(benchmark::kMillisecond)->UseRealTime();

void printTable() {
  const double names = pm::bench::medianMs(kTableRuns, plainSortNames);
  const double dates = pm::bench::medianMs(kTableRuns, plainSortDates);
  struct Row {
    const char* what;
    double ms;
    double bound;
  };
  const Row rows[] = {
      {"filterItems rating+Portrait", pm::bench::medianMs(kTableRuns, runFilter), names},
      {"sortItems name", pm::bench::medianMs(kTableRuns, [] { runSort(pm::model::kSortByName); }), names},
      {"sortItems capture date", pm::bench::medianMs(kTableRuns, [] { runSort(pm::model::kSortByCaptureDate); }),
       dates},
      {"groupItems folder", pm::bench::medianMs(kTableRuns, [] { runGroup(pm::model::GridGrouping::folder); }), names},
      {"groupItems date received",
       pm::bench::medianMs(kTableRuns, [] { runGroup(pm::model::GridGrouping::dateReceived); }), dates},
  };
  std::printf("\n%d items in %d folders, median of %d runs; ratio to std::sort of the same keys\n", kItems, kFolders,
              kTableRuns);
  std::printf("%-30s %10s %7s\n", "step", "ms", "ratio");
  std::printf("%-30s %10.2f %7.2f\n", "std::sort names (bytes)", names, 1.0);
  std::printf("%-30s %10.2f %7.2f\n", "std::sort dates (doubles)", dates, 1.0);
  for (const Row& r : rows) std::printf("%-30s %10.2f %7.2f\n", r.what, r.ms, r.ms / r.bound);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
