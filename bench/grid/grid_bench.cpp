// SPDX-License-Identifier: GPL-3.0-or-later
// The grid at 100,000 items: installing a relisted folder of 1,000 sections (a relist may land
// while the user scrolls, so it has to fit a 60 Hz frame of 16 ms), and one frame's layout work
// (visible range, visible cell rectangles, accessibility nodes, a zoom tick) against the 2 ms the
// grid may spend per frame. And the drawing pass of 10,000 decorated, textured photos on a
// 3840 × 2160 screen (scale 2) into the recording back end, at cells of 50, 120 and 280, in steady,
// zoom and transition frames: the CPU time of one frame against the same 2 ms. The table after the
// benchmarks prints medians and their ratio to the budget (goal: at most 1).
#include "bench/bench_goal.h"
#include "bench/bench_grid_items.h"
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "browser/grid/grid_transition.h"
#include "browser/grid/grid_view.h"
#include "browser/grid/grid_zoom.h"
#include "nui/pmg_runtime.h"
#include "nui/window_stage.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/recording_backend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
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

// ---------------------------------------------------------------- the drawing pass

constexpr int kDrawItems = 10000;
constexpr double kScreenW = 1920, kScreenH = 1080, kScreenScale = 2; // 3840 × 2160 pixels
constexpr int kDrawTableRuns = 60;
// Transitions: a filter that hides every tenth photo, at the top of the folder (the grid keeps its
// offset over a relist, so lower down the cells now in view would come from screens below and
// most frames would draw next to nothing; at the top they slide by a row or two), and the order
// reversed (mid-folder, so the cells in view trade places across the screen). A zoom or
// transition frame is the next of the eased progress values a 60 Hz display sees over the
// animation's 0.3 s, so the cells stand somewhere else in each frame as they do on screen.
constexpr int kAnimationFrames = 18;
enum DrawMode { DrawSteady = 0, DrawZoom = 1, DrawFiltered = 2, DrawReversed = 3 };
const char* const kDrawModeNames[] = {"steady", "zoom", "filter transition", "reversal transition"};

// 10,000 photos with every kind of mark spread over them, in 50 sections of 200; reversed, or
// filtered (every tenth left out, the sections shrinking alike).
std::vector<JWGridItem> decoratedPhotos(bool reversed, bool filtered = false) {
  std::vector<JWGridItem> out;
  for (int i = 0; i < kDrawItems; i++) {
    if (filtered && i % 10 == 9) continue;
    out.push_back(pm::bench::decoratedGridItem("/photos/day" + std::to_string(i / 200), i));
  }
  if (reversed) std::reverse(out.begin(), out.end());
  return out;
}

std::vector<JWGridSection> drawSections(bool filtered = false) {
  std::vector<JWGridSection> s;
  for (int d = 0; d < 50; d++)
    s.push_back({"Day " + std::to_string(d), kDrawItems / 50 / (filtered ? 10 : 1) * (filtered ? 9 : 1)});
  return s;
}

// A grid of decorated photos on the recording back end, every photo's 256 and 512 levels stored.
struct DrawFixture {
  vg::RecordingBackend* backend = new vg::RecordingBackend; // owned by vg
  NVGcontext* vg = nullptr;
  pm::bench::RecordingStageView view;
  pm::PMCtx ctx;
  std::unique_ptr<PMNanoGridView> grid = std::make_unique<PMNanoGridView>();
  std::vector<std::string> evicted;
  double time = 1000;
  DrawMode animated = DrawSteady; // a zoom or transition whose progress moves on with every frame
  int animationFrame = 0;

  explicit DrawFixture(double cell) {
    backend->keep = false;
    vg = nvgCreateWithBackend(backend);
    view.vg = vg;
    pm::stage::installPlatform();
    ctx.vg = vg;
    ctx.loadFonts();
    grid->stageView = &view;
    grid->setFrame({0, 0, float(kScreenW), float(kScreenH)});
    grid->setThumbnailSize(cell);
    grid->setItems_sections(decoratedPhotos(false), drawSections());
    grid->scale_ = kScreenScale;
    storeAll();
    grid->setScrollOffset(grid->contentHeight / 2);
  }
  // Every photo's 256 and 512 levels as small textures (their size costs the pass nothing).
  void storeAll() {
    const std::vector<unsigned char> px(16 * 12 * 4, 180);
    for (const JWGridItem& item : grid->items_)
      for (const int64_t level : {256, 512}) {
        const std::string key = pmg::storeKey(item.path, level);
        grid->textures.put(vg, key, px.data(), 16, 12, false);
        GridStoreEntry& e = grid->store[key];
        e.uploaded = true;
        e.lastUse = ++grid->useCounter;
        e.sequence = ++grid->installSequence;
      }
  }
  ~DrawFixture() {
    grid.reset();
    nvgDelete(vg);
  }
  // Puts the grid in a zoom or a transition (its timers never fire here: frame() moves it on).
  void enter(DrawMode mode, double cell) {
    if (mode == DrawZoom) {
      grid->animateZoomToSize(cell < 200 ? cell * 2 : cell / 2);
    } else if (mode == DrawFiltered || mode == DrawReversed) {
      const bool filtered = mode == DrawFiltered;
      if (filtered) grid->setScrollOffset(0);
      grid->setItems_sections(decoratedPhotos(!filtered, filtered), drawSections(filtered));
      storeAll(); // the relist cut the store to its most recent entries
    }
    animated = mode;
    frame(); // warms the glyph cache and the caption cache
  }
  void frame() {
    time += 1.0 / 60;
    if (animated != DrawSteady) {
      // Mid-frame phases (k + 0.5) / 18: neither the still start nor the end, where it stops.
      const double t = (double(animationFrame++ % kAnimationFrames) + 0.5) / kAnimationFrames;
      if (animated == DrawZoom) // the zoom's own tick: progress, cell size and offset together
        pmg::advanceZoom(*grid, grid->zoomStartTime + t * pmg::kLayoutAnimationDuration);
      else
        grid->transitionProgress = pmg::easeOutCubic(t);
    }
    ctx.beginFrame(vg, float(kScreenW), float(kScreenH), float(kScreenScale), time);
    grid->draw(ctx);
    ctx.endFrame(evicted);
  }
};

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_drawPass(benchmark::State& state) {
  const double cell = double(state.range(0));
  const DrawMode mode = DrawMode(state.range(1));
  DrawFixture f(cell);
  if (!f.ctx.fontsLoaded) state.SetLabel("no fonts: text not measured");
  f.enter(mode, cell);
  double cpu = 0;
  for (auto _ : state) {
    const double start = threadCpuMs();
    f.frame();
    cpu += threadCpuMs() - start;
  }
  const double perFrame = state.iterations() ? cpu / double(state.iterations()) : 0;
  state.counters["cpu_ms"] = perFrame;
  state.counters["of_budget"] = perFrame / kFrameBudgetMs;
}
BENCHMARK(BM_drawPass)
    ->ArgsProduct({{50, 120, 280}, {DrawSteady, DrawZoom, DrawFiltered, DrawReversed}})
    ->ArgNames({"cell", "mode"})
    ->Unit(benchmark::kMillisecond);

// Per cell size the four kinds of frame take turns, one frame each, so a change in the machine's
// load falls on all of them alike; each figure is the median of its frames.
void printDrawTable() {
  double load[3] = {0, 0, 0};
  const bool haveLoad = getloadavg(load, 3) == 3;
  std::printf("\n%-50s %10s %10s %8s   (load %.2f at start)\n",
              "drawPass, 10,000 photos, 3840 x 2160 (scale 2)", "CPU ms", "budget ms", "ratio",
              haveLoad ? load[0] : -1.0);
  constexpr DrawMode kModes[] = {DrawSteady, DrawZoom, DrawFiltered, DrawReversed};
  for (const double cell : {50.0, 120.0, 280.0}) {
    std::vector<std::unique_ptr<DrawFixture>> fixtures;
    for (const DrawMode mode : kModes) {
      fixtures.push_back(std::make_unique<DrawFixture>(cell));
      fixtures.back()->enter(mode, cell);
    }
    std::vector<std::vector<double>> ms(std::size(kModes));
    for (int run = 0; run < kDrawTableRuns; run++)
      for (size_t m = 0; m < fixtures.size(); m++) {
        const double start = threadCpuMs();
        fixtures[m]->frame();
        ms[m].push_back(threadCpuMs() - start);
      }
    for (size_t m = 0; m < fixtures.size(); m++) {
      const double median = pm::bench::median(ms[m]);
      char label[80];
      std::snprintf(label, sizeof label, "  cells of %.0f, %s frame%s", cell, kDrawModeNames[kModes[m]],
                    fixtures[m]->ctx.fontsLoaded ? "" : " (no fonts)");
      std::printf("%-50s %10.3f %10.1f %8.3f\n", label, median, kFrameBudgetMs, median / kFrameBudgetMs);
      pm::bench::goalAtMost((std::string("grid frame,") + label + " / budget").c_str(), median / kFrameBudgetMs, 1);
    }
  }
}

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
  pm::bench::goalAtMost("grid relist of 100,000 items / budget", relistMs / kRelistBudgetMs, 1);
  pm::bench::goalAtMost("grid relist during a transition / budget", runningMs / kRelistBudgetMs, 1);
  pm::bench::goalAtMost("grid layout work of a frame / budget", frameMs / kFrameBudgetMs, 1);
  printDrawTable();
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
