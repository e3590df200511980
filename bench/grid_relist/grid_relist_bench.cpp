// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator's relist of 10,000 and 100,000 photos: the folder model republishes its
// list (two orders of one folder in 100 sections, alternating, so every relist moves every cell),
// and the coordinator's update builds the cells and installs them in the real grid. Only the
// update is timed, as thread CPU time, against the 16 ms a UI-thread frame has at 60 Hz (a relist
// can land while the user scrolls). Both sizes are large folders: no file is touched. The table
// after the benchmarks prints medians, the best run and the median's ratio to the budget (goal: at
// most 1 at 100,000). Much of a relist's time is the kernel faulting in fresh pages: glibc hands
// freed memory back after each relist, so the median swings with the machine's load while the best
// run shows the work itself (MALLOC_TRIM_THRESHOLD_ and MALLOC_MMAP_THRESHOLD_ set high in the
// environment keep the memory and bring the median down to it).
#include "bench/bench_goal.h"
#include "bench/bench_coordinator.h"
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "model/folder_manager.h"
#include "model/grid_item_index.h"
#include "nui/pmg_runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSections = 100;
constexpr int kTableRuns = 7;
constexpr double kBudgetMs = 16;

// Two orders of one folder of n photos (the second reversed within each section), with sections.
struct Lists {
  std::vector<pm::model::BrowserItem> a, b;
  std::vector<pm::model::GridSection> sections;
};

Lists makeLists(int n) {
  Lists l;
  const int per = n / kSections;
  char path[96];
  for (int s = 0; s < kSections; ++s) {
    l.sections.push_back({"Day " + std::to_string(s), per});
    for (int i = 0; i < per; ++i) {
      const int k = s * per + i;
      std::snprintf(path, sizeof path, "/bench/relist/day%03d/IMG_%06d.%s", s, k, k % 10 ? "JPG" : "CR2");
      pm::model::ImageFile f(path, 1, 1.7e9 + k, int64_t(2000000 + k), k % 3 == 0, nullptr, std::nullopt);
      if (k % 4 == 0) {
        pm::model::SidecarFacts facts;
        facts.present = true;
        facts.rating = int8_t(k % 6);
        facts.label = std::string("Red");
        f.sidecarFacts = facts;
      }
      l.a.emplace_back(std::move(f));
    }
  }
  for (int s = 0; s < kSections; ++s)
    for (int i = per - 1; i >= 0; --i) l.b.push_back(l.a[size_t(s * per + i)]);
  return l;
}

// A folder model, the real grid and the coordinator between them; posted work is dropped.
struct Fixture : pm::bench::CoordinatorRig {
  Lists lists;
  bool flip = false;

  explicit Fixture(int n) : lists(makeLists(n)) {
    attachGrid();
    publish();
    coordinator->updateGridView();
  }
  // The model publishes the other order (not timed) as its filter pass does: a new list, with the
  // grid's index of it built beside it (the pass builds both on its worker).
  void publish() {
    flip = !flip;
    auto list = std::make_shared<const std::vector<pm::model::BrowserItem>>(flip ? lists.a : lists.b);
    auto index = std::make_shared<const pm::model::GridItemIndex>(pm::model::buildGridItemIndex(*list));
    model->setDisplayedListAndSections(std::move(list), std::move(index), lists.sections);
    grid->endLayoutTransition();
  }
  // One timed relist: the UI thread's CPU milliseconds and the wall milliseconds it was held.
  struct Times {
    double cpu = 0, wall = 0;
  };
  Times relist() {
    publish();
    const auto wallStart = std::chrono::steady_clock::now();
    const double start = pm::bench::threadCpuMs();
    coordinator->updateGridView();
    const double cpu = pm::bench::threadCpuMs() - start;
    return {cpu,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count()};
  }
};

void installBenchHooks() {
  pm::bench::installQuietGridHooks();
}

void BM_relist(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  double cpu = 0;
  for (auto _ : state) cpu += f.relist().cpu;
  const double per = state.iterations() ? cpu / double(state.iterations()) : 0;
  state.counters["cpu_ms"] = per;
  state.counters["of_budget"] = per / kBudgetMs;
}
BENCHMARK(BM_relist)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("photos")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void printTable() {
  std::printf("\n%-40s %10s %10s %10s %10s %8s\n", "coordinator relist (cells built + installed)", "CPU ms",
              "best ms", "wall ms", "budget ms", "ratio");
  for (const int n : {10000, 100000}) {
    Fixture f(n);
    std::vector<double> cpu, wall;
    for (int i = 0; i < kTableRuns; ++i) {
      const Fixture::Times t = f.relist();
      cpu.push_back(t.cpu);
      wall.push_back(t.wall);
    }
    std::sort(cpu.begin(), cpu.end());
    const double median = cpu[cpu.size() / 2];
    char label[64];
    std::snprintf(label, sizeof label, "  %d photos, %d sections", n, kSections);
    std::printf("%-40s %10.2f %10.2f %10.2f %10.1f %8.3f\n", label, median, cpu.front(),
                pm::bench::median(wall), kBudgetMs, median / kBudgetMs);
    pm::bench::goalAtMost((std::string("coordinator relist of") + label + ", CPU / budget").c_str(), median / kBudgetMs, 1);
  }
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, installBenchHooks, printTable);
}
