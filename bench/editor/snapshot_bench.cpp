// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's snapshot, built after every change on the UI thread, for a photo with a
// 10-layer chain and a presets folder of 500 presets (20 favourites, 5 recent): the median time
// of one snapshot against the 16 ms frame (proposed at most 0.5), beside the first one, which
// lists the folder. Printed, never asserted.
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/editor/editor_bench_support.h"
#include "editor/controller_services.h"
#include "editor/editor_controller.h"
#include "editor/maskengine.h"
#include "editor/new_mask_lists.h"
#include "editor/photo_facts.h"
#include "editor/preset_library.h"
#include "editor/preset_previews.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace editor_bench;
namespace me = pm::editor::maskengine;

constexpr int kPresets = 500, kFavorites = 20, kRecent = 5, kLayers = 10, kSnapshots = 200;
constexpr double kFrameMs = 16, kSnapshotGoal = 0.5;

std::unique_ptr<pm::editor::detail::Controller> g_controller;
// Zero marks that no snapshot has been timed yet; BM_Snapshot puts its first time here and the
// later ones in g_snapshotMs, so the folder listing stays out of the median.
double g_firstMs = 0;
std::vector<double> g_snapshotMs;
size_t g_rows = 0;

void prepare() {
  const std::string scratch = pm::bench::scratchFolder("editor_snapshot_bench");
  // The presets and preferences live in the benchmark's own folders, never the user's.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const std::string folder = scratch + "/" + name;
    std::filesystem::create_directories(folder);
    // Set before the first preset or preference is written below; the final 1 replaces a value
    // already in the environment.
    setenv(name, folder.c_str(), 1);
  }
  pm::editor::detail::ControllerServices services;
  // Fixed rows take the place of facts read from the photo, as prepare creates no photo.jpg.
  services.photoFactRows = [](const std::string&) {
    return std::vector<PMEditorMetadataFact>{{"Name", "photo.jpg"}, {"Dimensions", "6000 × 4000"}};
  };
  pm::editor::detail::installControllerServices(std::move(services));
  std::vector<std::string> favorites, recent;
  for (int i = 0; i < kPresets; ++i) {
    ns::Dict d = typicalDevelop();
    d.set("cr.adj.0", 0.01 * i);
    d.set("cr.look", std::string("look ") + std::to_string(i % 7));
    const std::string path = pm::editor::writePresetFile("Preset " + std::to_string(i), d);
    // Favourites and recent presets are listed by file name, so the folder part of the returned
    // path is cut off.
    const std::string name = path.substr(path.rfind('/') + 1);
    // 500 / 20 = 25, so presets 0, 25, 50 and so on up to 475 become favourites, 20 in all. The
    // recent ones are 0 to 4, so preset 0 is in both lists. The count is exact because kPresets is
    // a multiple of kFavorites.
    if (i % (kPresets / kFavorites) == 0) favorites.push_back(name);
    if (i < kRecent) recent.push_back(name);
  }
  pm::editor::writeStringListPref("NanoEditorPresetFavorites", favorites);
  pm::editor::writeStringListPref("NanoEditorRecentPresets", recent);

  std::string chain;
  for (int i = 0; i < kLayers; ++i) {
    const std::optional<std::string> masks = pm::editor::newMaskList(i % 2 ? "radial" : "linear", 0, 0, 1, 1);
    auto made = me::insertLayer(chain, masks);
    // The chain grows from pass to pass: insertLayer's result pair goes to setSlots, whose chain
    // is the input of the next pass. Slot 0 rises from 0.1 in the first pass to 1.0 in the tenth.
    chain = *me::setSlots(made->first, made->second, {{0, 0.1 * (i + 1)}});
  }
  g_controller = std::make_unique<pm::editor::detail::Controller>();
  g_controller->path = scratch + "/photo.jpg"; // as an open photo; nothing is rendered
  g_controller->develop = typicalDevelop();
  // Must follow the assignment above, which replaces the whole dictionary and would drop the
  // chain.
  g_controller->develop.set("pm.chain", chain);
}

void BM_Snapshot(benchmark::State& state) {
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    std::shared_ptr<const PMEditorSnapshot> s = g_controller->snapshot();
    const double ms = msSince(t);
    if (g_firstMs == 0)
      g_firstMs = ms;
    else
      g_snapshotMs.push_back(ms);
    g_rows = s->presetRows.size();
    benchmark::DoNotOptimize(s);
  }
}
// A fixed count keeps the library from making trial runs to pick one: 201 iterations give the
// first snapshot plus the 200 of the median.
BENCHMARK(BM_Snapshot)->Iterations(kSnapshots + 1)->Unit(benchmark::kMillisecond);

void table() {
  pm::editor::factsQueue().waitUntilIdle();
  const double median = pm::bench::median(g_snapshotMs);
  std::printf(
      "\nThe controller's snapshot: %d presets (%d favourites, %d recent), %d layers, %zu preset rows\n",
      kPresets, kFavorites, kRecent, kLayers, g_rows);
  std::printf("  first snapshot (lists the folder)  %8.3f ms\n", g_firstMs);
  std::printf("  snapshot, median of %d             %8.3f ms  ÷ %.0f ms frame = %.3f (proposed <= %.2f)\n",
              int(g_snapshotMs.size()), median, kFrameMs, median / kFrameMs, kSnapshotGoal);
}

// g_controller is a global, destroyed after main returns, so both queues are stopped while it
// still exists.
void cleanup() {
  pm::editor::stopFactsQueue();
  pm::editor::stopPresetPreviewQueue();
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, table, cleanup);
}
