// SPDX-License-Identifier: GPL-3.0-or-later
// The editor host on the develop benchmarks' 24 MP DNG, with the renderer in the same run as the
// bound: 20 live Exposure steps, each from the host call to its onFrame at 768 pixels (median and
// worst) against one JWRawDevelopImageFromRequest at 768 of the same file (proposed at most 1.25
// times, and printed against the 100 ms preview), the longest stretch the UI thread spent in one
// host call or delivery (against the 16 ms frame), and the full-size image of the typical edit's
// slots against darktable-cli on the same file, median of 5 (proposed at least 3 times faster).
// Then the same 20 Exposure steps as pointer drags on the develop tab's slider through the editor
// stage (drawn on the recording back end at 1920 × 1080), in three drags of a freshly opened
// photo: each step from the drag event to the first stage frame that shows its render, against one
// develop of that step's settings at 768 timed right after it (median and worst of the 60 steps,
// proposed at most 1.3; a single drag's 20 steps left the median's ratio 0.15 either way from one
// run to the next), and the longest UI-thread task of the drags against the 16 ms frame. Printed,
// never asserted.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/develop/develop_fixture.h"
#include "bench/editor/editor_bench_support.h"
#include "bench/editor/recording_renderer.h"
#include "develop/develop_request.h"
#include "editor/develop_map.h"
#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "editor/panels/inspector.h"
#include "editor/panels/section_rows.h"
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

// Shared by the live steps and the drag, so both cover the same number of Exposure changes. The
// drag benchmark runs three passes, which makes 3 × 20 = 60 samples.
constexpr int kLiveSteps = 20;
constexpr int kFullRounds = 5;
constexpr int kDirectRuns = 5;
// kPreviewMs and kFrameMs are milliseconds. The others are ratios of two medians: kLiveGoal and
// kDragGoal are upper bounds, kFullGoal a lower one.
constexpr double kLiveGoal = 1.25, kPreviewMs = 100, kFrameMs = 16, kFullGoal = 3, kDragGoal = 1.3;

std::string g_scratch, g_dng;
// Samples in milliseconds, added by the benchmarks and read by table(). A benchmark that was
// skipped or filtered out leaves its vector empty, so table() has to check before it divides or
// takes a last element.
std::vector<double> g_liveMs, g_directMs, g_fullMs, g_peerMs;
double g_longestUiMs = 0;
std::vector<double> g_dragMs, g_dragDirectMs;
double g_dragLongestUiMs = 0;

// One render per pass on the calling thread, with an empty develop. Its median is the divisor for
// the live steps' ratio.
void BM_DirectRender768(benchmark::State& state) {
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    ns::Error error;
    CFRef<const __CGImage> image(
        pm::develop::JWRawDevelopImageFromRequest(g_dng, ns::Dict(), 768, 2, &error));
    if (!image) {
      state.SkipWithError(error.message.c_str());
      return;
    }
    // Taken while `image` is still in scope, so whatever its destructor does is not timed.
    g_directMs.push_back(msSince(t));
  }
}

// Drives the host without a stage. Calls go through uiCall, so their length counts towards the
// longest stretch, and what the host posts back runs inside runUntil.
void BM_LiveExposureSteps(benchmark::State& state) {
  for (auto _ : state) {
    BenchUiQueue ui;
    PMEditorFileHost host;
    std::string framed;
    // Keeps only the key of the latest frame. Comparing it with the key a step expects tells that
    // step's frame from an earlier one still arriving.
    host.onFrame = [&](const std::string& key, int64_t, int64_t, bool, double) { framed = key; };
    ui.uiCall([&] { host.openPath_develop_title(g_dng, ns::Dict(), std::nullopt); });
    // An idle host is not enough: a render that ended without a frame also clears inFlight, so
    // lastKey must be set too. runUntil gets five minutes before it gives up.
    if (!ui.runUntil([&] { return !host.inFlight; }) || host.lastKey.empty()) {
      state.SkipWithError("the first frame did not come");
      return;
    }
    ui.longest = 0; // the steps alone
    for (int i = 0; i < kLiveSteps; ++i) {
      const auto t = std::chrono::steady_clock::now();
      // The values climb from 0.05 at i = 0 to 1.00 at i = 19, so no step repeats the one before
      // it. Only the first step passes true as its last argument.
      ui.uiCall([&] { host.editorLiveSlot_value_first(0, 0.05 * (i + 1), i == 0); });
      // Built after the call, so that it describes the develop with the new value in it. A frame
      // that came during the call itself would still match, since `framed` holds its key.
      const std::string key = host.renderKey(host.developForRender(), host.liveSize);
      // Waiting for inFlight to clear as well keeps the steps apart: the next one starts on an
      // idle host and its time holds no rest of this one.
      if (!ui.runUntil([&] { return framed == key && !host.inFlight; })) {
        state.SkipWithError("a live frame did not come");
        return;
      }
      g_liveMs.push_back(msSince(t));
    }
    ui.uiCall([&] { host.editorLiveEnd(); });
    // The host is local to this pass, so its last render is let finish before it goes out of
    // scope.
    ui.runUntil([&] { return !host.inFlight; });
    g_longestUiMs = std::max(g_longestUiMs, ui.longest);
  }
}

// Times only the full-size image. The calls inside the rounds do not go through uiCall, as the
// longest UI stretch is not reported here.
void BM_FullImageTypical(benchmark::State& state) {
  for (auto _ : state) {
    BenchUiQueue ui;
    PMEditorFileHost host;
    // The stub lets the opening end at once without a picture. The full image does not come from
    // it, or `ok` below would stay false.
    host.renderFunction = [](const std::string&, const ns::Dict&, int64_t, ns::Error*) -> CGImageRef {
      return nullptr; // the editor's display is not measured here
    };
    ui.uiCall([&] { host.openPath_develop_title(g_dng, typicalDevelop(), std::nullopt); });
    // Clears the opening's work away first, so the first round does not share its time with it.
    ui.runUntil([&] { return !host.inFlight; });
    for (int i = 0; i < kFullRounds; ++i) {
      bool done = false, ok = false;
      const auto t = std::chrono::steady_clock::now();
      // The completion may come later from the queue, so it writes to locals of this round and the
      // loop waits for `done`. `ok` tells a delivered image from a failed one.
      host.developFullImageWithCompletion([&](CGImageRef image, const ns::Error*) {
        ok = image != nullptr;
        done = true;
      });
      if (!ui.runUntil([&] { return done; }) || !ok) {
        state.SkipWithError("the full image failed");
        return;
      }
      g_fullMs.push_back(msSince(t));
    }
  }
}

void BM_DarktablePeer(benchmark::State& state) {
  // `command -v` is built into the shell, hence the sh. Looking once before the loop leaves
  // g_peerMs empty when the tool is absent.
  if (pm::bench::spawn({"sh", "-c", "command -v darktable-cli"}, "/dev/null", true) != 0) {
    state.SkipWithError("darktable-cli is missing (bench/develop/install_peers.sh installs it)");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kFullRounds; ++i) {
      const std::string out = g_scratch + "/peer.jpg";
      // Without this, the exists() check below could be met by the file of the round before.
      std::remove(out.c_str());
      // The wall time takes in the whole process, from its start to the written JPEG. A
      // configuration folder in the scratch folder keeps the user's own settings out, and OpenCL
      // is off, so the work stays on the CPU.
      const pm::bench::ChildRun run =
          pm::bench::spawnMeasured({"darktable-cli", g_dng, out, "--core", "--configdir",
                                    g_scratch + "/darktable", "--disable-opencl"});
      if (run.status != 0 || !std::filesystem::exists(out)) {
        state.SkipWithError("darktable-cli failed");
        return;
      }
      g_peerMs.push_back(run.wallSeconds * 1000);
    }
  }
}

// Each pass opens the photo in a new host and stage, then makes one press, 20 moves and a release.
// The develop used for comparison alternates with the steps, so both meet much the same machine
// load.
void BM_ExposureDragSteps(benchmark::State& state) {
  constexpr double kW = 1920, kH = 1080;
  for (auto _ : state) {
    BenchUiQueue ui;
    pm::bench::RecordingRenderer renderer; // the stage's frames, built without a GPU
    PMEditorFileHost host;
    PMEditorWindowStage stage(&host);
    host.setStage(&stage);
    stage.attach(nullptr, renderer.vg);
    std::string framed;
    host.onFrame = [&](const std::string& key, int64_t, int64_t, bool, double) { framed = key; };
    ui.uiCall([&] { host.openPath_develop_title(g_dng, ns::Dict(), std::nullopt); });
    if (!ui.runUntil([&] { return !host.inFlight; }) || host.lastKey.empty()) {
      state.SkipWithError("the first frame did not come");
      return;
    }
    // The rows are looked up only after the stage has a snapshot and has drawn once, at the same
    // size as the later draws, so the pointer positions fit what is drawn.
    stage.setSnapshot(host.snapshot());
    stage.draw(nullptr, renderer.vg, kW, kH, 1);
    pme::Placed exposure;
    for (const pme::Placed& p : pme::sectionLayout(stage.context()))
      if (p.row->id == "exposure") exposure = p;
    if (!exposure.row) {
      state.SkipWithError("no Exposure row on the develop tab");
      return;
    }
    // The track gives the horizontal position and the row its vertical middle. The press lands at
    // the track's centre, and the moves go 2 units each, from x0 + 2 to x0 + 40.
    const nui::Rect track = pme::sliderTrackRect(exposure.rect, exposure.row);
    const double y = exposure.rect.y + exposure.rect.h / 2, x0 = track.x + track.w / 2;
    ui.uiCall([&] { stage.mouseDown(nullptr, {x0, y}, 1, 0); });
    for (int i = 0; i < kLiveSteps; ++i) {
      const auto t = std::chrono::steady_clock::now();
      // Reset at each step, so the opening, the press and the direct develop below never count as
      // a task of the drag.
      ui.longest = 0;
      ui.uiCall([&] { stage.mouseDragged(nullptr, {x0 + 2.0 * (i + 1), y}, 0); });
      // Read after the drag event and kept, so the key awaited here and the direct develop below
      // use the very same settings.
      const ns::Dict develop = host.developForRender();
      const std::string key = host.renderKey(develop, host.liveSize);
      if (!ui.runUntil([&] { return framed == key && !host.inFlight; })) {
        state.SkipWithError("a dragged frame did not come");
        return;
      }
      // The frame's arrival does not end the measure; the stage must also have drawn it. The draw
      // goes through uiCall, so it can be the longest task as well.
      ui.uiCall([&] { stage.draw(nullptr, renderer.vg, kW, kH, 1); });
      g_dragMs.push_back(msSince(t));
      g_dragLongestUiMs = std::max(g_dragLongestUiMs, ui.longest);
      // Runs after the step's time and longest task are stored, and outside uiCall, so it adds to
      // neither. A failed develop gives no sample, which can leave fewer of these than of drag
      // steps.
      const auto d = std::chrono::steady_clock::now();
      ns::Error error;
      CFRef<const __CGImage> image(pm::develop::JWRawDevelopImageFromRequest(g_dng, develop, 768, 2, &error));
      if (image) g_dragDirectMs.push_back(msSince(d));
    }
    // Released where the last move ended, 2 × 20 = 40 units from the press, so the release does
    // not move the pointer again.
    ui.uiCall([&] { stage.mouseUp(nullptr, {x0 + 2.0 * kLiveSteps, y}, 0); });
    ui.runUntil([&] { return !host.inFlight; });
    // The stage is declared after the host and so destroyed before it; the host must let go of its
    // pointer first.
    host.setStage(nullptr);
  }
}

// Fixed iteration counts keep the library from choosing its own, so the number of samples is
// known: 5 here, and 1 × 20 for the live steps.
BENCHMARK(BM_DirectRender768)->Iterations(kDirectRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveExposureSteps)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullImageTypical)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DarktablePeer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExposureDragSteps)->Iterations(3)->Unit(benchmark::kMillisecond);

void prepare() {
  ns::registerMainThread();
  pm::app::installLayerServices();
  g_scratch = pm::bench::scratchFolder("bench_editor_host");
  // The folder that BM_DarktablePeer hands to darktable-cli as its configuration folder.
  std::filesystem::create_directories(g_scratch + "/darktable");
  g_dng = g_scratch + "/fixture.dng";
  // A failure is only printed; prepare() returns nothing, so it does not stop the run here.
  if (pm::bench::spawn(pm::bench::developFixtureCommand(pm::bench::selfDir(), g_dng)) != 0)
    std::fprintf(stderr, "bench_editor_host: mkrawfixture failed\n");
}

void table() {
  const double direct = pm::bench::median(g_directMs);
  // Sorted on a copy, so the last element is the worst step.
  std::vector<double> live = g_liveMs;
  std::sort(live.begin(), live.end());
  const double liveMedian = pm::bench::median(live), liveWorst = live.empty() ? 0 : live.back();
  std::printf("\n24 MP DNG, editor host\n");
  std::printf("  renderer at 768 (median of %zu)      %8.1f ms\n", g_directMs.size(), direct);
  if (direct > 0 && !live.empty()) {
    std::printf("  live Exposure step to onFrame, median %8.1f ms  ratio %.2f (goal <= %.2f), %.2f of the "
                "%.0f ms preview\n",
                liveMedian, liveMedian / direct, kLiveGoal, liveMedian / kPreviewMs, kPreviewMs);
    pm::bench::goalAtMost("editor host live Exposure step / render at 768", liveMedian / direct, kLiveGoal);
    std::printf("  live Exposure step to onFrame, worst  %8.1f ms  ratio %.2f\n", liveWorst,
                liveWorst / direct);
  }
  // Printed even without live samples, then as 0. A stretch of 24 ms would show as 24 / 16 = 1.50
  // of a frame.
  std::printf("  longest UI-thread stretch             %8.2f ms  (%.2f of the %.0f ms frame)\n",
              g_longestUiMs, g_longestUiMs / kFrameMs, kFrameMs);
  std::vector<double> drag = g_dragMs;
  std::sort(drag.begin(), drag.end());
  const double dragDirect = pm::bench::median(g_dragDirectMs);
  if (!drag.empty() && dragDirect > 0) {
    // The ratio divides one median by the other; it is not the median of each step's own ratio.
    // Medians of 130 ms and 100 ms would give 1.30, just within the goal.
    const double dragMedian = pm::bench::median(drag), dragWorst = drag.back();
    std::printf("  develop of a step's settings at 768    %8.1f ms  (median of %zu)\n", dragDirect,
                g_dragDirectMs.size());
    std::printf("  Exposure drag event to its stage frame, median %6.1f ms  ratio %.2f (goal <= %.2f), "
                "%.2f of the %.0f ms preview\n",
                dragMedian, dragMedian / dragDirect, kDragGoal, dragMedian / kPreviewMs, kPreviewMs);
    pm::bench::goalAtMost("editor host drag event to frame / develop at 768", dragMedian / dragDirect, kDragGoal);
    std::printf("  Exposure drag event to its stage frame, worst  %6.1f ms  ratio %.2f\n", dragWorst,
                dragWorst / dragDirect);
    std::printf("  longest UI-thread task of the drag    %8.2f ms  (%.2f of the %.0f ms frame, goal <= 1)\n",
                g_dragLongestUiMs, g_dragLongestUiMs / kFrameMs, kFrameMs);
    pm::bench::goalAtMost("editor host longest UI task of a drag, frames", g_dragLongestUiMs / kFrameMs, 1);
  }
  const double full = pm::bench::median(g_fullMs), peer = pm::bench::median(g_peerMs);
  if (full > 0) std::printf("  full image, typical slots (median of %zu) %8.1f ms\n", g_fullMs.size(), full);
  // The peer's time is on top here, so larger is better: 3000 ms against 1000 ms gives 3.00. Both
  // medians must be above zero, or the goal is reported as not measured.
  if (full > 0 && peer > 0)
    std::printf("  darktable-cli (median of %zu)          %8.1f ms  ours %.2f times faster (goal >= %.0f)\n",
                g_peerMs.size(), peer, peer / full, kFullGoal);
  if (full > 0 && peer > 0)
    pm::bench::goalAtLeast("editor host full image, times faster than darktable-cli", peer / full, kFullGoal);
  else
    pm::bench::goalNotMeasured("editor host full image, times faster than darktable-cli", pm::bench::GoalKind::atLeast,
                               kFullGoal, "darktable-cli not installed");
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, table);
}
