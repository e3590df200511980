// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU cost of the browser window's frame (layout, frame and bars, every bar item shown) and of
// the three bars alone, built by the renderer's core with the recording back end, at 1920 × 1080
// (scale 1) and 3840 × 2160 (scale 2). Each result also reports its share of the 16.7 ms budget of
// a 60 Hz frame.
#include "bench/bench_chrome.h"
#include "nui/window_stage.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/recording_backend.h"
#include "win/stage/vg/vg.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60.0;

struct Fixture {
  vg::RecordingBackend* backend = new vg::RecordingBackend; // owned by the renderer context
  NVGcontext* vg = nullptr;
  PMNanoWindowStage stage{nullptr, 300, 300};
  Fixture() {
    backend->keep = false;
    vg = nvgCreateWithBackend(backend);
    pm::stage::installPlatform();
    stage.attach(nullptr, vg);
    stage.setChrome(pm::bench::everyBarItem());
  }
  ~Fixture() { nvgDelete(vg); }
};

void reportBudget(benchmark::State& state, double totalMs) {
  const double perFrame = state.iterations() ? totalMs / double(state.iterations()) : 0;
  state.counters["ms"] = perFrame;
  state.counters["of_budget"] = perFrame / kFrameBudgetMs;
}

void BM_WindowFrame(benchmark::State& state) {
  const double scale = double(state.range(2));
  const double w = double(state.range(0)) / scale, h = double(state.range(1)) / scale;
  Fixture f;
  if (!f.stage.context().fontsLoaded) state.SetLabel("no fonts: text not measured");
  f.stage.draw(nullptr, f.vg, w, h, scale); // warms the glyph cache and the symbol's texture
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f.stage.draw(nullptr, f.vg, w, h, scale);
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  reportBudget(state, totalMs);
}
BENCHMARK(BM_WindowFrame)->Args({1920, 1080, 1})->Args({3840, 2160, 2})->Unit(benchmark::kMicrosecond);

void BM_Bars(benchmark::State& state) {
  const double scale = double(state.range(2));
  const float w = float(state.range(0) / scale), h = float(state.range(1) / scale);
  Fixture f;
  f.stage.draw(nullptr, f.vg, w, h, scale);
  pm::PMCtx& c = f.stage.context();
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    c.nodes.clear();
    nvgBeginFrame(f.vg, w, h, float(scale));
    c.layoutTopBar();
    c.layoutToolBar();
    c.layoutStatusBar();
    c.drawToolBar();
    c.drawTopBar();
    c.drawStatusBar();
    nvgEndFrame(f.vg);
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  reportBudget(state, totalMs);
}
BENCHMARK(BM_Bars)->Args({1920, 1080, 1})->Args({3840, 2160, 2})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
