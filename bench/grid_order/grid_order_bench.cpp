// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's order over 100,000 synthetic photos in 100 folders: the filter pass (rating and
// Portrait on), the sort (by name; by capture date) and the grouping (by folder; by day
// received), each next to a plain std::sort of the same 100,000 keys (names in byte order,
// dates as doubles), the bound a comparison sort cannot beat. Metadata comes from an in-memory
// reader through the facts cache, so no file is touched; the cache keeps at most its capacity
// of records, so the figures include its refills. The capture-date sort is timed on the photos
// as the folder model holds them once their records were read (each carrying its date), and on
// photos whose dates must be looked up in the cache. A table after the benchmarks prints medians
// and ratios.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "model/filter_facts.h"
#include "model/filter_pass.h"
#include "model/grid_sort.h"
#include "model/grouping.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 100000;
constexpr int kFolders = 100;
constexpr int kTableRuns = 9;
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

// The same photos as the folder model's lists hold them once its warmer has read their records:
// each carries its capture date, written in from the record.
const std::vector<BrowserItem>& carryingItems() {
  static const std::vector<BrowserItem> items = [] {
    std::vector<BrowserItem> out = benchItems();
    for (BrowserItem& item : out) {
      pm::model::ImageFile& photo = item.image();
      if (const pm::model::ImageEXIFMetadataPtr m = benchCache().getOrLoad(photo))
        photo.captureDate = m->captureDate ? m->captureDate : m->dateCreated;
    }
    return out;
  }();
  return items;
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

// The list handed to a sort (the sort takes it by value): copied before the clock starts.
std::vector<BrowserItem>& scratchItems() {
  static std::vector<BrowserItem> items;
  return items;
}

// The sorted list, kept until the next prepare, so that freeing it is not timed either.
std::vector<BrowserItem>& sortedItems() {
  static std::vector<BrowserItem> items;
  return items;
}

size_t runSort(int32_t key) {
  pm::model::GridSortOrder order;
  order.key = key;
  sortedItems() = pm::model::sortItems(std::move(scratchItems()), order, &benchCache());
  return sortedItems().size();
}

// The facts cache holds at most its capacity of records (sized by memory); photos past it have no
// cached date and sort by name after the dated ones. The capture-date sort is also timed where
// every photo's date is cached: as many photos as the cache holds, at most all of them.
const size_t kCachedItems =
    std::min(pm::model::ImageEXIFMetadataCache::capacity() - 1, static_cast<size_t>(kItems));

pm::model::ImageEXIFMetadataCache& fullCache() {
  static pm::model::ImageEXIFMetadataCache* const cache = [] {
    auto* c = new pm::model::ImageEXIFMetadataCache([](const std::string& path) {
      pm::model::ImageEXIFMetadata m;
      m.width = 6000;
      m.height = 4000;
      m.captureDate = captureOf(std::atoi(path.c_str() + path.rfind('_') + 1));
      return std::optional<pm::model::ImageEXIFMetadata>(m);
    });
    return c;
  }();
  return *cache;
}

const std::vector<BrowserItem>& cachedItems() {
  static const std::vector<BrowserItem> items = [] {
    std::vector<BrowserItem> out;
    for (size_t i = 0; i < kCachedItems; ++i) {
      const pm::model::ImageFile& image = benchItems()[i].image();
      pm::model::ImageFile f(image.path, 1, 0, std::nullopt, false, nullptr, std::nullopt);
      fullCache().getOrLoad(f);
      out.emplace_back(std::move(f));
    }
    return out;
  }();
  return items;
}

std::vector<BrowserItem>& cachedScratch() {
  static std::vector<BrowserItem> items;
  return items;
}

size_t runCachedDateSort() {
  pm::model::GridSortOrder order;
  order.key = pm::model::kSortByCaptureDate;
  sortedItems() = pm::model::sortItems(std::move(cachedScratch()), order, &fullCache());
  return sortedItems().size();
}

std::vector<double>& cachedDates() {
  static std::vector<double> dates;
  return dates;
}

void prepareCachedDates() {
  cachedDates().clear();
  for (const BrowserItem& item : cachedItems())
    cachedDates().push_back(fullCache().lookup(item.image())->captureDate.value_or(0));
}

size_t plainSortCachedDates() {
  std::sort(cachedDates().begin(), cachedDates().end());
  return cachedDates().size();
}

size_t datedCount() {
  size_t n = 0;
  for (const BrowserItem& item : benchItems()) n += benchCache().lookup(item.image()) ? 1 : 0;
  return n;
}

size_t runGroup(pm::model::GridGrouping mode) {
  pm::model::GroupingHooks hooks;
  hooks.dateReceived = [](const std::string& path) -> std::optional<double> {
    return captureOf(std::atoi(path.c_str() + path.rfind('_') + 1));
  };
  return pm::model::groupItems(benchItems(), mode, std::string("/bench"), {}, hooks).sections.size();
}

// The keys of the plain sorts, made before the clock starts: the bound is the sort alone.
std::vector<std::string>& plainNames() {
  static std::vector<std::string> names;
  return names;
}
std::vector<double>& plainDates() {
  static std::vector<double> dates;
  return dates;
}

void preparePlainNames() {
  plainNames().clear();
  plainNames().reserve(kItems);
  for (const BrowserItem& item : benchItems()) plainNames().push_back(item.fileName());
}

void preparePlainDates() {
  plainDates().clear();
  plainDates().reserve(kItems);
  for (const BrowserItem& item : benchItems()) plainDates().push_back(item.image().modificationTime);
}

void prepareSort() {
  sortedItems().clear();
  scratchItems() = benchItems();
}

void prepareCarryingSort() {
  sortedItems().clear();
  scratchItems() = carryingItems();
}

void prepareCachedSort() {
  sortedItems().clear();
  cachedScratch() = cachedItems();
}

size_t plainSortNames() {
  std::sort(plainNames().begin(), plainNames().end());
  return plainNames().size();
}

size_t plainSortDates() {
  std::sort(plainDates().begin(), plainDates().end());
  return plainDates().size();
}

void BM_Filter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runFilter());
}
// Runs run after an untimed prepare in every iteration.
template <typename P, typename F> void timedAfter(benchmark::State& state, P&& prepare, F&& run) {
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    benchmark::DoNotOptimize(run());
  }
}
void BM_SortName(benchmark::State& state) {
  timedAfter(state, prepareSort, [] { return runSort(pm::model::kSortByName); });
}
void BM_SortCaptureDate(benchmark::State& state) {
  timedAfter(state, prepareCarryingSort, [] { return runSort(pm::model::kSortByCaptureDate); });
}
void BM_SortCaptureDateLookedUp(benchmark::State& state) {
  timedAfter(state, prepareSort, [] { return runSort(pm::model::kSortByCaptureDate); });
}
void BM_SortCaptureDateCached(benchmark::State& state) {
  timedAfter(state, prepareCachedSort, runCachedDateSort);
}
void BM_GroupFolder(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runGroup(pm::model::GridGrouping::folder));
}
void BM_GroupDateReceived(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runGroup(pm::model::GridGrouping::dateReceived));
}
void BM_PlainSortNames(benchmark::State& state) {
  timedAfter(state, preparePlainNames, plainSortNames);
}
void BM_PlainSortDates(benchmark::State& state) {
  timedAfter(state, preparePlainDates, plainSortDates);
}

BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortCaptureDate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortCaptureDateLookedUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortCaptureDateCached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupDateReceived)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSortNames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSortDates)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sorts' goal: at most this many times a std::sort of keys made beforehand.
constexpr double kSortGoal = 5.0;

// Every figure of the table in turns, one run each, so that a change in the machine's load
// meets the sorts and their bounds alike; each figure is the median of its runs.
void printTable() {
  struct Step {
    const char* what;
    std::function<void()> prepare, run;
    int bound;   // row of the bound: -1 for the bounds themselves
    double goal; // 0: no goal
  };
  const std::vector<Step> steps = {
      {"std::sort names (bytes)", preparePlainNames, [] { plainSortNames(); }, -1, 0},
      {"std::sort dates (doubles)", preparePlainDates, [] { plainSortDates(); }, -1, 0},
      {"std::sort dates, cached", prepareCachedDates, [] { plainSortCachedDates(); }, -1, 0},
      {"filterItems rating+Portrait", [] {}, [] { runFilter(); }, 0, 0},
      {"sortItems name", prepareSort, [] { runSort(pm::model::kSortByName); }, 0, kSortGoal},
      {"sortItems capture date", prepareCarryingSort, [] { runSort(pm::model::kSortByCaptureDate); }, 1,
       kSortGoal},
      {"  dates looked up", prepareSort, [] { runSort(pm::model::kSortByCaptureDate); }, 1, 0},
      {"sortItems capture date, cached", prepareCachedSort, [] { runCachedDateSort(); }, 2, kSortGoal},
      {"groupItems folder", [] {}, [] { runGroup(pm::model::GridGrouping::folder); }, 0, 0},
      {"groupItems date received", [] {}, [] { runGroup(pm::model::GridGrouping::dateReceived); }, 1, 0},
  };
  std::vector<std::vector<double>> ms(steps.size());
  for (int run = 0; run < kTableRuns; ++run)
    for (size_t i = 0; i < steps.size(); ++i)
      ms[i].push_back(pm::bench::medianMs(1, steps[i].prepare, steps[i].run));
  std::vector<double> median(steps.size());
  for (size_t i = 0; i < steps.size(); ++i) median[i] = pm::bench::median(ms[i]);
  double load[3] = {-1, -1, -1};
  getloadavg(load, 3);
  std::printf(
      "\n%d items in %d folders, median of %d alternated runs (load %.2f); ratio to std::sort of the same\n"
      "keys made beforehand\n",
      kItems, kFolders, kTableRuns, load[0]);
  std::printf("%-30s %10s %7s %7s\n", "step", "ms", "ratio", "goal");
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    const double ratio = st.bound < 0 ? 1.0 : median[i] / median[size_t(st.bound)];
    if (st.goal > 0)
      std::printf("%-30s %10.2f %7.2f  <= %.0fx %s\n", st.what, median[i], ratio, st.goal,
                  ratio <= st.goal ? "met" : "MISSED");
    if (st.goal > 0) pm::bench::goalAtMost(st.what, ratio, st.goal);
    else
      std::printf("%-30s %10.2f %7.2f\n", st.what, median[i], ratio);
    if (i == 2)
      std::printf("(%zu of the %d photos have a cached date; \"cached\": %zu photos, every date cached)\n",
                  datedCount(), kItems, kCachedItems);
  }
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
