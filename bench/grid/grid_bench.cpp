// SPDX-License-Identifier: GPL-3.0-or-later
// The grid at 100,000 items: installing a relisted folder of 1,000 sections (a relist may land
// while the user scrolls, so it has to fit a 60 Hz frame of 16 ms), and one frame's layout work
// (visible range, visible cell rectangles, accessibility nodes, a zoom tick) against the 2 ms the
// grid may spend per frame. The table after the benchmarks prints medians and their ratio to the
// budget (goal: at most 1).
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "browser/grid/grid_view.h"
#include "nui/pmg_runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 100000;
constexpr int kSections = 1000;
constexpr int kTableRuns = 15;
constexpr int kRelistRuns = 7; // each holds a copied list of 100,000 items
constexpr double kRelistBudgetMs = 16;
constexpr double kFrameBudgetMs = 2;

// Two orders of one folder (the second reversed within each section), so every relist moves cells.
struct Lists {
  std::vector<JWGridItem> a, b;
  std::vector<JWGridSection> sections;
};

const Lists& lists() {
  static const Lists* made = [] {
    auto* l = new Lists;
    const int per = kItems / kSections;
    for (int s = 0; s < kSections; s++) {
      l->sections.push_back({"Day " + std::to_string(s), per});
      for (int i = 0; i < per; i++) {
        JWGridItem item;
        item.path = "/photos/day" + std::to_string(s) + "/IMG_" + std::to_string(s * per + i) + ".JPG";
        item.url = "image-" + item.path;
        item.displayName = "IMG_" + std::to_string(s * per + i) + ".JPG";
        item.typeLabel = "JPG";
        l->a.push_back(item);
      }
    }
    for (int s = 0; s < kSections; s++)
      for (int i = per - 1; i >= 0; i--) l->b.push_back(l->a[size_t(s * per + i)]);
    return l;
  }();
  return *made;
}

// Delayed work (the grid's timers) held here and fired by the benchmark.
std::vector<std::function<void()>>& pendingFirings() {
  static auto* v = new std::vector<std::function<void()>>;
  return *v;
}

void installBenchHooks() {
  pmg::Hooks h;
  h.postAfter = [](double, std::function<void()> fn) { pendingFirings().push_back(std::move(fn)); };
  pmg::installHooks(h);
}

std::unique_ptr<PMNanoGridView> makeGrid() {
  auto grid = std::make_unique<PMNanoGridView>();
  grid->setFrame({0, 0, 1600, 1000});
  grid->setThumbnailSize(160);
  grid->setItems_sections(lists().a, lists().sections);
  return grid;
}

// One frame's layout work.
size_t frameWork(PMNanoGridView& grid, std::vector<nui::Node>& nodes) {
  int64_t first = 0, last = -1;
  grid.visibleRange(first, last);
  double sum = 0;
  for (int64_t i = first; i <= last; i++) sum += grid.cellRect(i).y;
  nodes.clear();
  grid.accessibleNodes(nodes);
  if (!grid.isZooming()) grid.animateZoomToSize(grid.cellSize < 200 ? 240 : 160);
  std::vector<std::function<void()>> firings;
  firings.swap(pendingFirings());
  for (auto& f : firings) f();
  return nodes.size() + size_t(sum > 0);
}

// A reordered relist; settled: the previous relist's transition has ended (its last tick ran
// outside the clock), running: it is still running, so every old cell starts from mid-flight.
void relistBench(benchmark::State& state, bool settled) {
  auto owned = makeGrid();
  PMNanoGridView& grid = *owned;
  bool second = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (settled) grid.endLayoutTransition();
    std::vector<JWGridItem> items = second ? lists().b : lists().a;
    state.ResumeTiming();
    grid.setItems_sections(std::move(items), lists().sections);
    second = !second;
  }
}
void BM_setItems_sections(benchmark::State& state) {
  relistBench(state, true);
}
void BM_setItems_sections_duringTransition(benchmark::State& state) {
  relistBench(state, false);
}
BENCHMARK(BM_setItems_sections_duringTransition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_setItems_sections)->Unit(benchmark::kMillisecond);

void BM_frameLayoutWork(benchmark::State& state) {
  auto owned = makeGrid();
  PMNanoGridView& grid = *owned;
  grid.setScrollOffset(grid.contentHeight / 2);
  std::vector<nui::Node> nodes;
  for (auto _ : state) benchmark::DoNotOptimize(frameWork(grid, nodes));
}
BENCHMARK(BM_frameLayoutWork)->Unit(benchmark::kMicrosecond);

void prepare() {
  installBenchHooks();
  lists();
}

// Median of kRelistRuns relists (lists copied before the clock runs: the grid takes them by move).
double relistMedianMs(PMNanoGridView& grid, bool settled) {
  std::vector<std::vector<JWGridItem>> copies;
  for (int i = 0; i < kRelistRuns; i++) copies.push_back(i % 2 ? lists().a : lists().b);
  std::vector<double> ms;
  for (auto& list : copies) {
    if (settled) grid.endLayoutTransition();
    ms.push_back(pm::bench::medianMs(1, [&] { grid.setItems_sections(std::move(list), lists().sections); }));
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void printTable() {
  auto owned = makeGrid();
  PMNanoGridView& grid = *owned;
  const double relistMs = relistMedianMs(grid, true);
  const double runningMs = relistMedianMs(grid, false);
  grid.endLayoutTransition();
  grid.setScrollOffset(grid.contentHeight / 2);
  std::vector<nui::Node> nodes;
  const double frameMs = pm::bench::medianMs(kTableRuns * 20, [&] { frameWork(grid, nodes); });
  std::printf("\n%-50s %10s %10s %8s\n", "grid at 100,000 items", "median ms", "budget ms", "ratio");
  std::printf("%-50s %10.3f %10.1f %8.3f\n", "setItems_sections (1,000 sections, reordered)", relistMs,
              kRelistBudgetMs, relistMs / kRelistBudgetMs);
  std::printf("%-50s %10.3f %10.1f %8.3f\n", "  the same while the last transition runs", runningMs,
              kRelistBudgetMs, runningMs / kRelistBudgetMs);
  std::printf("%-50s %10.4f %10.1f %8.3f\n", "one frame's layout work", frameMs, kFrameBudgetMs,
              frameMs / kFrameBudgetMs);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
