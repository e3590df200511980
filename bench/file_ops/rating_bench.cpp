// SPDX-License-Identifier: GPL-3.0-or-later
// The rating command on 10,000 selected photos, seen from the UI thread: the command targets are
// gathered, every cell shows the new rating and the write is handed to the sidecar-writes queue.
// Only that part is timed, as the UI thread's CPU time, against the 16 ms a frame has at 60 Hz
// (goal: a ratio of at most 1). The writes themselves run on the queue's own thread; here the
// queue is held by a first task while the command runs, and the queued writes are dropped when
// the queue is stopped, so no file is written and the worker takes no CPU from the timed thread.
#include "bench/bench_goal.h"
#include "bench/bench_coordinator.h"
#include "bench/bench_main.h"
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
struct Fixture : pm::bench::CoordinatorRig {
  explicit Fixture(int n) {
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
    attachGrid();
    coordinator->updateGridView();
    grid->selectAll();
  }
  // One timed command, in CPU milliseconds; the rating alternates so every cell changes.
  double rate(int rating) {
    const double start = pm::bench::threadCpuMs();
    coordinator->rateCommandTargets(rating);
    return pm::bench::threadCpuMs() - start;
  }
};

void installBenchHooks() {
  ns::registerMainThread();
  pm::bench::installQuietGridHooks();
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
  pm::bench::goalAtMost("rating of the selected photos / its budget", median / kBudgetMs, 1);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, installBenchHooks, printTable);
}
