// SPDX-License-Identifier: GPL-3.0-or-later
// The rating command on 10,000 selected photos, seen from the UI thread: the command targets are
// gathered, every cell shows the new rating and the write is handed to the sidecar-writes queue.
// Only that part is timed, as the UI thread's CPU time, against the 16 ms a frame has at 60 Hz
// (goal: a ratio of at most 1). The writes themselves run on the queue's own thread; here the
// queue is held by a first task while the command runs, and the queued writes are dropped when
// the queue is stopped, so no file is written and the worker takes no CPU from the timed thread.
#include "bench/bench_main.h"
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/panel_services.h"
#include "browser/controllers/sidecar_command_services.h"
#include "foundation/compat/ns_utilities.h"
#include "model/folder_manager.h"
#include "model/work_queues.h"
#include "nui/pmg_runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPhotos = 10000;
constexpr int kTableRuns = 9;
constexpr double kBudgetMs = 16;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The held first task of the sidecar-writes queue: the timed commands queue up behind it.
struct HeldQueue {
  std::atomic<bool> released{false};
  HeldQueue() {
    pm::browser::sidecarWritesQueue().post([this] {
      while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  // Drops what queued up behind the held task: stop drops the queue, then the task ends.
  ~HeldQueue() {
    std::thread stopper([] { pm::browser::detail::restartSidecarWritesQueueForTests(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released = true;
    stopper.join();
  }
};

// A folder model of n photos, the real grid with every photo selected, and the coordinator.
struct Fixture {
  std::unique_ptr<pm::model::FolderManager> model;
  std::unique_ptr<PMNanoGridView> grid;
  std::unique_ptr<pm::browser::GridCoordinator> coordinator;

  explicit Fixture(int n) {
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = [](std::function<void()>) {};
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    pm::browser::PanelServices p;
    p.isRunning = [] { return true; };
    p.folderModel = [this] { return model.get(); };
    p.addPathObserver = [](pm::browser::PathObserver) {};
    p.runOnUiThread = [](std::function<void()>) {};
    p.runOnUiThreadAfter = [](double, std::function<void()>) {};
    pm::browser::installPanelServices(std::move(p));
    pm::browser::CoordinatorServices c;
    c.doubleForKey = [](const std::string&, double fallback) { return fallback; };
    c.isShadowedPath = [](const std::string&) { return false; };
    c.noteInteraction = [] {};
    c.noteScrollOffset = [](double) {};
    pm::browser::installCoordinatorServices(std::move(c));
    pm::browser::SidecarCommandServices s;
    s.rescanNow = [] {};
    pm::browser::installSidecarCommandServices(std::move(s));

    std::vector<pm::model::BrowserItem> items;
    char path[96];
    for (int k = 0; k < n; ++k) {
      std::snprintf(path, sizeof path, "/bench/rating/IMG_%06d.%s", k, k % 10 ? "JPG" : "CR2");
      items.emplace_back(
          pm::model::ImageFile(path, 1, 1.7e9 + k, int64_t(2000000 + k), false, nullptr, std::nullopt));
    }
    model->setDisplayedItemsAndSections(items, {});
    grid = std::make_unique<PMNanoGridView>();
    grid->setFrame({0, 0, 1600, 1000});
    coordinator = std::make_unique<pm::browser::GridCoordinator>(nullptr, grid.get());
    coordinator->updateGridView();
    grid->selectAll();
  }
  ~Fixture() {
    coordinator.reset();
    grid.reset();
    model->waitForQueues();
    model.reset();
  }
  // One timed command, in CPU milliseconds; the rating alternates so every cell changes.
  double rate(int rating) {
    const double start = threadCpuMs();
    coordinator->rateCommandTargets(rating);
    return threadCpuMs() - start;
  }
};

void installBenchHooks() {
  ns::registerMainThread();
  pmg::Hooks h;
  h.postMain = [](std::function<void()>) {};
  h.postAfter = [](double, std::function<void()>) {};
  pmg::installHooks(h);
}

void BM_rateSelection(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  HeldQueue held;
  double cpu = 0;
  int rating = 1;
  for (auto _ : state) cpu += f.rate(rating = rating % 5 + 1);
  const double per = state.iterations() ? cpu / double(state.iterations()) : 0;
  state.counters["cpu_ms"] = per;
  state.counters["of_budget"] = per / kBudgetMs;
}
BENCHMARK(BM_rateSelection)->Arg(kPhotos)->ArgName("photos")->Unit(benchmark::kMillisecond)->Iterations(5);

void printTable() {
  std::printf("\n%-40s %10s %10s %10s %8s\n", "rating a selection (UI thread)", "CPU ms", "best ms",
              "budget ms", "ratio");
  Fixture f(kPhotos);
  HeldQueue held;
  std::vector<double> ms;
  for (int i = 0; i < kTableRuns; ++i) ms.push_back(f.rate(i % 5 + 1));
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  char label[64];
  std::snprintf(label, sizeof label, "  %d selected photos", kPhotos);
  std::printf("%-40s %10.2f %10.2f %10.1f %8.3f\n", label, median, ms.front(), kBudgetMs, median / kBudgetMs);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, installBenchHooks, printTable);
}
