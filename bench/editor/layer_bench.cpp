// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's layer chain on the develop benchmarks' 24 MP DNG, each ratio from rounds that
// alternate its two sides in this one run (medians):
//   a slider step on a selected masked layer, from the live edit to its frame at 768 through the
//     editor's develop function, against one develop of the same edit without the layer at 768 (proposed at
//     most 2.5: the base step, the layer's step and its blend; also printed against the 100 ms preview);
//   the longest UI-thread stretch of a 20-step drag on a 10-layer chain, against the 16 ms frame
//     (proposed at most 0.25);
//   the develop function on a develop without chain against the plain develop request alone
//     (proposed at most 1.2);
//   the full-size image of the typical edit plus that masked layer through the develop function,
//     against darktable-cli on the same file (bench/develop/install_peers.sh; proposed at least 3
//     times faster).
// Printed, never asserted.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/develop/develop_fixture.h"
#include "bench/editor/editor_bench_support.h"
#include "decode/raw_develop_request.h"
#include "develop/develop_request.h"
#include "editor/develop_function.h"
#include "editor/develop_map.h"
#include "editor/file_host.h"
#include "editor/maskengine.h"
#include "editor/new_mask_lists.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/ns_utilities.h"
#include "nui/waiting_main_queue.h"
#include "win/app/layer_services.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace editor_bench;

namespace me = pm::editor::maskengine;

constexpr int kRounds = 7;
constexpr int kDragSteps = 20;
constexpr int kFullRounds = 3;
constexpr double kStepGoal = 2.5, kPreviewMs = 100, kFrameMs = 16, kDragGoal = 0.25, kPlainGoal = 1.2,
                 kFullGoal = 3;

std::string g_scratch, g_dng;
std::vector<double> g_directMs, g_stepMs, g_functionMs, g_requestMs, g_fullMs, g_peerMs;
double g_longestDragUiMs = 0;

// A chain of `layers` layers, the last one masked by a radial gradient; its id.
std::pair<std::string, std::string> chainWith(int layers) {
  std::string chain, id;
  for (int i = 0; i < layers; ++i) {
    const std::optional<std::string> masks =
        i + 1 == layers ? pm::editor::newMaskList("radial", 0, 0, 1, 1) : std::nullopt;
    auto made = me::insertLayer(chain, masks);
    chain = made->first;
    id = made->second;
    chain = *me::setSlots(chain, id, {{0, 0.1 * (i + 1)}});
  }
  return {chain, id};
}

double directDevelop(const ns::Dict& develop, int64_t size) {
  const auto t = std::chrono::steady_clock::now();
  ns::Error error;
  CFRef<const __CGImage> image(pm::develop::JWRawDevelopImageFromRequest(g_dng, develop, size, 2, &error));
  return image ? msSince(t) : -1;
}

// The host on the editor's develop function with the chain; each step a live edit of the layer
// (as the controller makes it) up to its frame. Returns false when a frame did not come.
bool layerSteps(int layers, int steps, std::vector<double>* stepMs, double* longestUi) {
  BenchUiQueue ui;
  PMEditorFileHost host;
  host.renderFunction = pm::editor::developImageForDisplay;
  std::string framed;
  host.onFrame = [&](const std::string& key, int64_t, int64_t, bool, double) { framed = key; };
  const auto [chain, id] = chainWith(layers);
  ns::Dict develop = typicalDevelop();
  develop.set("pm.chain", ns::Any(chain));
  ui.uiCall([&] { host.openPath_develop_title(g_dng, develop, std::nullopt); });
  if (!ui.runUntil([&] { return !host.inFlight; })) return false;
  ui.longest = 0;
  for (int i = 0; i < steps; ++i) {
    const auto t = std::chrono::steady_clock::now();
    ui.uiCall([&, id = id] {
      ns::Dict live;
      live.set("pm.chain",
               ns::Any(*me::setSlots(host.develop.find("pm.chain")->text, id, {{0, 0.02 * (i + 1)}})));
      host.live = std::move(live);
      host.requestRender();
    });
    const std::string key = host.renderKey(host.developForRender(), host.liveSize);
    if (!ui.runUntil([&] { return framed == key && !host.inFlight; })) return false;
    if (stepMs) stepMs->push_back(msSince(t));
  }
  ui.uiCall([&] { host.editorLiveEnd(); });
  ui.runUntil([&] { return !host.inFlight; });
  if (longestUi) *longestUi = std::max(*longestUi, ui.longest);
  return true;
}

void BM_MaskedLayerStepAgainstDevelop(benchmark::State& state) {
  // The bound: the same develop without its layer, as the request gets it.
  ns::Dict request = typicalDevelop();
  pm::decode::applyOutputSpace(g_dng, "", request);
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const double direct = directDevelop(request, 768);
      if (direct < 0) {
        state.SkipWithError("the plain develop failed");
        return;
      }
      g_directMs.push_back(direct);
      if (!layerSteps(1, 2, &g_stepMs, nullptr)) {
        state.SkipWithError("a layer frame did not come");
        return;
      }
    }
  }
}

void BM_TenLayerDrag(benchmark::State& state) {
  for (auto _ : state)
    if (!layerSteps(10, kDragSteps, nullptr, &g_longestDragUiMs))
      state.SkipWithError("a drag frame did not come");
}

void BM_PlainDevelopFunction(benchmark::State& state) {
  const ns::Dict develop = typicalDevelop();
  // What the function hands the request: the develop with its output keys.
  ns::Dict request = develop;
  pm::decode::applyOutputSpace(g_dng, "", request);
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      g_requestMs.push_back(directDevelop(request, 768));
      const auto t = std::chrono::steady_clock::now();
      CFRef<const __CGImage> image(pm::editor::developSdrImage(g_dng, develop, 768, nullptr));
      if (!image) {
        state.SkipWithError("the develop function failed");
        return;
      }
      g_functionMs.push_back(msSince(t));
    }
  }
}

void BM_FullSizeAgainstPeer(benchmark::State& state) {
  const bool peer = pm::bench::spawn({"sh", "-c", "command -v darktable-cli"}, "/dev/null", true) == 0;
  ns::Dict develop = typicalDevelop();
  develop.set("pm.chain", ns::Any(chainWith(1).first));
  const int64_t size = fullImageSize(g_dng);
  for (auto _ : state) {
    for (int round = 0; round < kFullRounds; ++round) {
      const auto t = std::chrono::steady_clock::now();
      CFRef<const __CGImage> image(pm::editor::developImageForDisplay(g_dng, develop, size, nullptr));
      if (!image) {
        state.SkipWithError("the full-size develop failed");
        return;
      }
      g_fullMs.push_back(msSince(t));
      if (!peer) continue;
      const std::string out = g_scratch + "/peer.jpg";
      std::remove(out.c_str());
      const pm::bench::ChildRun run =
          pm::bench::spawnMeasured({"darktable-cli", g_dng, out, "--core", "--configdir",
                                    g_scratch + "/darktable", "--disable-opencl"});
      if (run.status == 0 && std::filesystem::exists(out)) g_peerMs.push_back(run.wallSeconds * 1000);
    }
  }
}

BENCHMARK(BM_MaskedLayerStepAgainstDevelop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenLayerDrag)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDevelopFunction)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSizeAgainstPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

void prepare() {
  ns::registerMainThread();
  pm::app::installLayerServices();
  g_scratch = pm::bench::scratchFolder("bench_editor_layers");
  std::filesystem::create_directories(g_scratch + "/darktable");
  g_dng = g_scratch + "/fixture.dng";
  if (pm::bench::spawn(pm::bench::developFixtureCommand(pm::bench::selfDir(), g_dng)) != 0)
    std::fprintf(stderr, "bench_editor_layers: mkrawfixture failed\n");
}

void table() {
  std::printf("\n24 MP DNG, editor layers\n");
  const double direct = pm::bench::median(g_directMs), step = pm::bench::median(g_stepMs);
  if (direct > 0 && step > 0)
    std::printf("  masked-layer step to its frame at 768 %8.1f ms  vs develop at 768 %8.1f ms: ratio %.2f "
                "(goal <= %.1f), %.2f of the %.0f ms preview\n",
                step, direct, step / direct, kStepGoal, step / kPreviewMs, kPreviewMs);
  pm::bench::goalAtMost("masked-layer step / develop at 768", direct > 0 && step > 0 ? step / direct : NAN, kStepGoal);
  if (g_longestDragUiMs > 0)
    std::printf(
        "  10-layer drag, longest UI stretch     %8.2f ms  (%.2f of the %.0f ms frame, goal <= %.2f)\n",
        g_longestDragUiMs, g_longestDragUiMs / kFrameMs, kFrameMs, kDragGoal);
  pm::bench::goalAtMost("10-layer drag longest UI stretch, frames",
                        g_longestDragUiMs > 0 ? g_longestDragUiMs / kFrameMs : NAN, kDragGoal);
  const double function = pm::bench::median(g_functionMs), request = pm::bench::median(g_requestMs);
  if (function > 0 && request > 0)
    std::printf("  develop function without chain       %8.1f ms  vs the request alone %8.1f ms: ratio %.2f "
                "(goal <= %.1f)\n",
                function, request, function / request, kPlainGoal);
  pm::bench::goalAtMost("develop function without chain / request alone",
                        function > 0 && request > 0 ? function / request : NAN, kPlainGoal);
  const double full = pm::bench::median(g_fullMs), peer = pm::bench::median(g_peerMs);
  if (full > 0)
    std::printf("  full size, typical + masked layer     %8.1f ms (median of %zu)\n", full, g_fullMs.size());
  if (full > 0 && peer > 0)
    std::printf("  darktable-cli (median of %zu)          %8.1f ms  ours %.2f times faster (goal >= %.0f)\n",
                g_peerMs.size(), peer, peer / full, kFullGoal);
  else if (full > 0)
    std::printf("  darktable-cli: not run (bench/develop/install_peers.sh installs it)\n");
  if (full > 0 && peer > 0)
    pm::bench::goalAtLeast("layers full size, times faster than darktable-cli", peer / full, kFullGoal);
  else
    pm::bench::goalNotMeasured("layers full size, times faster than darktable-cli", pm::bench::GoalKind::atLeast,
                               kFullGoal, "darktable-cli not run");
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, table);
}
