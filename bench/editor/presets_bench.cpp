// SPDX-License-Identifier: GPL-3.0-or-later
// The presets' amount slider on the develop benchmarks' 24 MP DNG, through the editor controller
// with a preset of the typical edit applied: 20 drag steps, each from the slider's host call to
// the frame of its preview at the host's 768, alternated in this one run with one develop of
// that step's settings at 768 (the bound; medians, proposed at most 1.5, also printed against
// the 100 ms preview), and the UI thread's share of one drag step (the slot call and the frame's
// delivery) against the 16 ms frame (proposed at most 0.5). The editor's own develop function on
// the same settings (output space and RAW engine chosen as the editor renders) is timed beside
// them, so that the step's share of the develop shows apart from the develop's cost. Printed,
// never asserted.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/develop/develop_fixture.h"
#include "bench/editor/editor_bench_support.h"
#include "develop/develop_request.h"
#include "editor/editor_controller.h"
#include "editor/preset_library.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/compat/ns_utilities.h"
#include "nui/waiting_main_queue.h"
#include "win/app/layer_services.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace editor_bench;

constexpr int kSteps = 20;
constexpr double kStepGoal = 1.5, kPreviewMs = 100, kFrameMs = 16, kUiGoal = 0.5;

std::string g_scratch, g_dng;
std::vector<double> g_stepMs, g_directMs, g_functionMs, g_stepUiMs, g_slotCallMs;

// The UI thread of the run: every task it runs is timed, and their sum kept per step.
class TimedUi {
public:
  double total = 0;
  template <class F> void call(F&& f) {
    const auto t = std::chrono::steady_clock::now();
    f();
    total += msSince(t);
  }
  bool runUntil(const std::function<bool()>& done) {
    return queue_.runUntil(done, std::chrono::minutes(5),
                           [this](const std::function<void()>& fn) { call(fn); });
  }

private:
  pmg::WaitingMainQueue queue_;
};

void BM_PresetAmountDrag(benchmark::State& state) {
  for (auto _ : state) {
    TimedUi ui;
    pm::editor::detail::Controller controller;
    std::string framed;
    controller.onFrame = [&](const std::string& key, int64_t, int64_t, bool, double) { framed = key; };
    ui.call([&] { controller.openPhoto(g_dng); });
    if (!ui.runUntil([&] { return !controller.inFlight; }) || controller.lastKey.empty()) {
      state.SkipWithError("the first frame did not come");
      return;
    }
    const std::string preset = pm::editor::writePresetFile("Typical", typicalDevelop());
    ns::defaults::setDoubleForKey(100, "NanoEditorPresetAmount");
    ui.call([&] { controller.editorApplyPreset(preset); });
    ui.runUntil([&] { return !controller.inFlight; });
    if (controller.activePresetName() != "Typical") {
      state.SkipWithError("the preset was not applied");
      return;
    }
    for (int i = 0; i < kSteps; ++i) {
      ui.total = 0;
      const auto t = std::chrono::steady_clock::now();
      ui.call([&] { controller.editorSetPresetAmount_commit(100 - 4.0 * (i + 1), false); });
      g_slotCallMs.push_back(ui.total);
      const ns::Dict develop = controller.developForRender();
      const std::string key = controller.renderKey(develop, controller.liveSize);
      if (!ui.runUntil([&] { return framed == key && !controller.inFlight; })) {
        state.SkipWithError("a dragged frame did not come");
        return;
      }
      g_stepMs.push_back(msSince(t));
      g_stepUiMs.push_back(ui.total);
      // The bound, right after the step: one develop of the same settings at 768.
      const auto d = std::chrono::steady_clock::now();
      ns::Error error;
      CFRef<const __CGImage> image(pm::develop::JWRawDevelopImageFromRequest(g_dng, develop, 768, 2, &error));
      if (image) g_directMs.push_back(msSince(d));
      // And the controller's own develop function on the same settings, to tell its share apart.
      const auto f = std::chrono::steady_clock::now();
      CFRef<const __CGImage> shown(controller.renderFunction(g_dng, develop, 768, &error));
      if (shown) g_functionMs.push_back(msSince(f));
    }
    ui.call([&] { controller.editorSetPresetAmount_commit(20, true); });
    ui.runUntil([&] { return !controller.inFlight; });
    ui.call([&] { controller.close(true); });
  }
}

BENCHMARK(BM_PresetAmountDrag)->Iterations(1)->Unit(benchmark::kMillisecond);

void prepare() {
  g_scratch = pm::bench::scratchFolder("bench_editor_presets");
  // The presets and preferences of the run stay in its scratch folder.
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const std::string folder = g_scratch + "/" + name;
    std::filesystem::create_directories(folder);
    setenv(name, folder.c_str(), 1);
  }
  ns::registerMainThread();
  pm::app::installLayerServices();
  g_dng = g_scratch + "/fixture.dng";
  if (pm::bench::spawn(pm::bench::developFixtureCommand(pm::bench::selfDir(), g_dng)) != 0)
    std::fprintf(stderr, "bench_editor_presets: mkrawfixture failed\n");
}

void table() {
  std::printf("\n24 MP DNG, presets amount slider (%zu steps)\n", g_stepMs.size());
  const double direct = pm::bench::median(g_directMs), step = pm::bench::median(g_stepMs);
  if (direct > 0 && step > 0) {
    std::vector<double> sorted = g_stepMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  develop of a step's settings at 768    %8.1f ms  (median of %zu)\n", direct,
                g_directMs.size());
    std::printf(
        "  amount step to its frame at 768, median %7.1f ms  ratio %.2f (goal <= %.2f), %.2f of the %.0f "
        "ms preview\n",
        step, step / direct, kStepGoal, step / kPreviewMs, kPreviewMs);
    pm::bench::goalAtMost("preset amount step / develop at 768", step / direct, kStepGoal);
    const double function = pm::bench::median(g_functionMs);
    if (function > 0)
      std::printf(
          "  the editor's develop function at 768   %8.1f ms  (median of %zu); the step is %.2f of it\n",
          function, g_functionMs.size(), step / function);
    std::printf("  amount step to its frame at 768, worst  %7.1f ms  ratio %.2f\n", sorted.back(),
                sorted.back() / direct);
  }
  if (!g_stepUiMs.empty()) {
    std::vector<double> ui = g_stepUiMs;
    std::sort(ui.begin(), ui.end());
    const double median = pm::bench::median(ui);
    std::printf(
        "  UI-thread time of one drag step, median %6.2f ms  (%.2f of the %.0f ms frame, goal <= %.2f)\n",
        median, median / kFrameMs, kFrameMs, kUiGoal);
    pm::bench::goalAtMost("preset drag step UI time, frames", median / kFrameMs, kUiGoal);
    std::printf("  of which the slot call, median          %6.2f ms\n", pm::bench::median(g_slotCallMs));
    std::printf("  UI-thread time of one drag step, worst  %6.2f ms  (%.2f of the frame)\n", ui.back(),
                ui.back() / kFrameMs);
  }
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, table);
}
