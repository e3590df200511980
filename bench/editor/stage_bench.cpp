// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU cost of an editor frame (a 2048-pixel photo texture, the tool strip with a tool tip, a
// slider panel and the three palettes) built by the renderer's core with the recording back end,
// at 1920 × 1080 (scale 1) and 3840 × 2160 (scale 2), against the browser window's frame drawn
// alike in the same run. The table after the benchmarks alternates the two frames and prints their
// medians, the ratio and the editor frame's share of the 16.7 ms budget of a 60 Hz frame (the goal
// is at most a quarter; it is reported, never enforced). A second table draws the editor with its
// panels full (twenty mask rows, the masks strip open) against that bare editor frame and the
// budget, and times taking a 2560 × 1707 render as the viewer's picture against a plain copy of its
// bytes (the bound) and the budget; both goals are at most 1, reported, never enforced. These
// scenes show the inspector's Metadata page, which draws nothing yet. A third table draws the
// develop tab of a photo, every section open, against that bare editor frame and the budget
// (goal at most 1, reported, never enforced).
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/editor/recording_renderer.h"
#include "editor/editor_window_stage.h"
#include "editor/host_overlay.h"
#include "editor/palettes.h"
#include "editor/panels/panel_state.h"
#include "nui/window_stage.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/recording_backend.h"
#include "win/stage/vg/vg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60.0;
constexpr int kPhotoSide = 2048;

using Renderer = pm::bench::RecordingRenderer;

// The editor stage with a photo, the overlay's strip and tool tip, a panel and three palettes.
struct EditorScene {
  PMEditorWindowStage stage{nullptr};
  pm::editor::detail::Overlay overlay;
  pm::editor::detail::Palettes palettes;
  // maskRows > 0 fills the masks strip with that many layers (one selected; some hidden, inverted
  // or still computing), the panels' fullest frame.
  // developTab shows the develop tab of a ready photo; otherwise the inspector shows its (empty)
  // Metadata page.
  explicit EditorScene(NVGcontext* vg, double w, double h, double scale, int maskRows = 0,
                       bool developTab = false) {
    overlay.next = &palettes;
    overlay.currentTool = [] { return std::string("zoom"); };
    stage.hostOverlay = &overlay;
    stage.attach(nullptr, vg);
    auto snapshot = std::make_shared<PMEditorSnapshot>();
    snapshot->fileName = "DSC_0420.NEF";
    snapshot->masksAvailable = maskRows > 0;
    for (int i = 0; i < maskRows; ++i) {
      PMEditorMaskRow row;
      row.id = "layer" + std::to_string(i);
      row.name = "Layer " + std::to_string(i + 1);
      row.masks = i % 3 == 0 ? "[{\"t\":\"radial\"}]" : "[{\"t\":\"linear\"}]";
      row.noMasks = false;
      row.hidden = i % 5 == 4;
      row.inverted = i % 7 == 3;
      row.pending = i % 9 == 8;
      snapshot->maskRows.push_back(std::move(row));
    }
    if (maskRows > 2) snapshot->selectedMaskId = "layer2";
    snapshot->hasPhoto = developTab;
    snapshot->slotValues.assign(101, 0.0);
    snapshot->slotValues[0] = 0.35;
    snapshot->slotValues[3] = 15;
    stage.setSnapshot(snapshot);
    pme::panels(stage.context()).inspectorTab = developTab ? 0 : 3;
    stage.context().inspectorTab = pme::panels(stage.context()).inspectorTab;
    std::vector<uint8_t> photo(size_t(kPhotoSide) * (kPhotoSide * 2 / 3) * 4, 128);
    stage.setSDRImage(photo.data(), photo.size(), kPhotoSide, kPhotoSide * 2 / 3, "photo");
    for (int i = 0; i < 3; ++i) palettes.show(i);
    auto panel = std::make_shared<pm::editor::detail::SliderPanel>();
    panel->rows = {
        {"Size", "size", 1, 500, 0}, {"Feather", "feather", 0, 100, 0}, {"Flow", "flow", 0, 100, 0}};
    panel->segments = {"Heal", "Remove", "Clone"};
    panel->segmentLabel = "Mode";
    overlay.openPanel(panel, {200, 300, 40, 40});
    stage.draw(nullptr, vg, w, h, scale); // lays out, places the palettes, warms glyphs and symbols
    overlay.hoverTool = 1;
  }
};

struct BrowserScene {
  PMNanoWindowStage stage{nullptr, 300, 300};
  explicit BrowserScene(NVGcontext* vg, double w, double h, double scale) {
    stage.attach(nullptr, vg);
    auto chrome = std::make_shared<PMNanoChrome>();
    chrome->title = "Holiday 2025";
    chrome->countText = "1234 / 2000 images";
    chrome->messageText = "Copied 3 files";
    stage.setChrome(chrome);
    stage.draw(nullptr, vg, w, h, scale);
  }
};

template <typename Stage> double frameMs(Stage& stage, NVGcontext* vg, double w, double h, double scale) {
  const auto start = std::chrono::steady_clock::now();
  stage.draw(nullptr, vg, w, h, scale);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_EditorFrame(benchmark::State& state) {
  const double scale = double(state.range(2));
  const double w = double(state.range(0)) / scale, h = double(state.range(1)) / scale;
  Renderer r;
  EditorScene scene(r.vg, w, h, scale);
  double total = 0;
  for (auto _ : state) total += frameMs(scene.stage, r.vg, w, h, scale);
  const double perFrame = state.iterations() ? total / double(state.iterations()) : 0;
  state.counters["ms"] = perFrame;
  state.counters["of_budget"] = perFrame / kFrameBudgetMs;
}
BENCHMARK(BM_EditorFrame)->Args({1920, 1080, 1})->Args({3840, 2160, 2})->Unit(benchmark::kMicrosecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Two scenes' frames alternated in one run at each size, so that both see the same machine load:
// their medians, the ratio of the first to the second and the first's share of the frame budget.
template <typename MakeA, typename MakeB>
void alternatedRows(const char* nameA, const char* nameB, MakeA makeA, MakeB makeB) {
  std::printf("\n%-12s %12s %12s %8s %14s\n", "size", nameA, nameB, "ratio", "share of 16.7");
  struct Size {
    int w, h, scale;
  };
  for (const Size s : {Size{1920, 1080, 1}, Size{3840, 2160, 2}}) {
    const double w = double(s.w) / s.scale, h = double(s.h) / s.scale;
    Renderer rendererA, rendererB;
    auto a = makeA(rendererA.vg, w, h, s.scale);
    auto b = makeB(rendererB.vg, w, h, s.scale);
    std::vector<double> ta, tb;
    for (int i = 0; i < 200; ++i) {
      ta.push_back(frameMs(a->stage, rendererA.vg, w, h, s.scale));
      tb.push_back(frameMs(b->stage, rendererB.vg, w, h, s.scale));
    }
    const double ma = median(ta), mb = median(tb);
    std::printf("%5d x %-5d %12.3f %12.3f %8.2f %14.3f\n", s.w, s.h, ma, mb, mb > 0 ? ma / mb : 0,
                ma / kFrameBudgetMs);
  }
}

// The editor frame against the browser's.
void alternatedTable() {
  alternatedRows(
      "editor ms", "browser ms",
      [](NVGcontext* vg, double w, double h, double scale) {
        return std::make_unique<EditorScene>(vg, w, h, scale);
      },
      [](NVGcontext* vg, double w, double h, double scale) {
        return std::make_unique<BrowserScene>(vg, w, h, scale);
      });
}

// The panels' frame against the bare editor frame, and taking a render as the viewer's picture.
void panelsTable() {
  alternatedRows(
      "panels ms", "without ms",
      [](NVGcontext* vg, double w, double h, double scale) {
        return std::make_unique<EditorScene>(vg, w, h, scale, 20);
      },
      [](NVGcontext* vg, double w, double h, double scale) {
        return std::make_unique<EditorScene>(vg, w, h, scale);
      });

  // 2560 × 1707 renders, each a new picture, taken as the viewer's, against copying their bytes.
  constexpr int kW = 2560, kH = 1707;
  std::vector<uint8_t> render(size_t(kW) * kH * 4);
  for (size_t i = 0; i < render.size(); ++i) render[i] = uint8_t(i * 131);
  std::vector<uint8_t> copy(render.size());
  Renderer r;
  PMEditorWindowStage stage{nullptr};
  stage.attach(nullptr, r.vg);
  std::vector<double> take, plain;
  for (int i = 0; i < 40; ++i) {
    auto start = std::chrono::steady_clock::now();
    stage.setSDRImage(render.data(), render.size(), kW, kH, "render" + std::to_string(i));
    take.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    start = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), render.data(), render.size());
    benchmark::DoNotOptimize(copy.data());
    plain.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const double mt = median(take), mc = median(plain);
  std::printf(
      "\nsetSDRImage %d x %d: %.3f ms, a copy of its bytes %.3f ms, ratio %.2f (goal <= 1), share of 16 ms "
      "%.3f\n",
      kW, kH, mt, mc, mc > 0 ? mt / mc : 0, mt / 16.0);
  pm::bench::goalAtMost("setSDRImage / a copy of its bytes", mc > 0 ? mt / mc : NAN, 1);
}

// The develop tab with every section open against the bare editor frame.
void developTable() {
  alternatedRows(
      "develop ms", "bare ms",
      [](NVGcontext* vg, double w, double h, double scale) {
        return std::make_unique<EditorScene>(vg, w, h, scale, 0, true);
      },
      [](NVGcontext* vg, double w, double h, double scale) {
        return std::make_unique<EditorScene>(vg, w, h, scale);
      });
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(
      argc, argv, [] {},
      [] {
        alternatedTable();
        panelsTable();
        developTable();
      });
}
