// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU cost of the editor's floating palettes, built by the renderer's core with the recording
// back end. First table: a frame of the palettes overlay (Color Grading, HSL Curves and Negative
// Development open, each edited, with the OpenFX parameter palette of 60 parameters in front of
// them) against the browser window's frame of the same size, alternated in one run, at
// 1920 × 1080 (scale 1) and 3840 × 2160 (scale 2); the goal is at most 1.5 (reported, never enforced). Second
// table: one Color Grading puck drag step (its live write into the host's overrides included) against a frame
// of the Color Grading palette alone; the goal is at most 0.1. Both print medians, the ratio and
// the share of the 16.7 ms budget of a 60 Hz frame.
#include "bench/bench_goal.h"
#include "bench/bench_chrome.h"
#include "bench/bench_main.h"
#include "bench/editor/recording_renderer.h"
#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "editor/ofx_palette.h"
#include "editor/palettes.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60.0;
using Renderer = pm::bench::RecordingRenderer;
using pm::editor::detail::Palettes;

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A file host whose renders are only counted: a live write costs what it costs the UI thread.
class CountingHost : public PMEditorFileHost {
public:
  int renders = 0;
  void requestRender() override { ++renders; }
};

// The palettes with edited bodies, their callbacks on a counting host.
struct PaletteSet {
  CountingHost host;
  Palettes palettes;
  std::vector<double> wheels, curves;
  PaletteSet() {
    pm::editor::detail::installPaletteFunctions(palettes, host, nullptr, nullptr);
    wheels = {0.3, -0.2, 0.1, 0, 0.4, 0.5, -0.6, 0, 0, 0, 0, 0.5, 1.2, 0.8, 1.5, 1, 0.2, 0.25, 0.3};
    curves = {3, 0, 0.6, 0.33, 0.45, 0.7, 0.55, 2, 0.2, 0.3, 0.8, 0.7, 0, 0, 0, 0};
    palettes.wheels = [this] { return wheels; };
    palettes.curves = [this] { return curves; };
    palettes.negative = [] {
      pm::editor::detail::NegativeSnapshot s;
      s.on = true;
      s.brightness = 12;
      s.ready = true;
      s.status = "Film base measured from the unexposed border of the frame; drag Brightness to taste";
      return s;
    };
    palettes.translate = nullptr;
  }
};

// An editor context over which a chain of overlays is drawn, as the editor stage draws them.
struct OverlayScene {
  pme::EdCtx ctx;
  PMEditorHostOverlay* overlay = nullptr; // the first of the chain; not owned
  std::unique_ptr<PaletteSet> set = std::make_unique<PaletteSet>();
  std::function<void()> beforeFrame;
  void draw(NVGcontext* vg, double w, double h, double scale) {
    if (beforeFrame) beforeFrame();
    ctx.beginFrame(vg, float(w), float(h), float(scale), 1000.0, nvgRGB(28, 30, 34));
    ctx.layout(float(w), float(h));
    if (overlay) overlay->draw(ctx);
    std::vector<std::string> evicted;
    ctx.endFrame(evicted);
  }
};

// Opens the palettes (only Color Grading when gradingOnly), places them apart and warms the
// glyphs, hue discs and backgrounds with one frame.
std::unique_ptr<OverlayScene> paletteScene(NVGcontext* vg, double w, double h, double scale,
                                           bool gradingOnly) {
  auto scene = std::make_unique<OverlayScene>();
  scene->ctx.vg = vg;
  scene->ctx.loadFonts();
  Palettes& p = scene->set->palettes;
  p.show(0);
  if (!gradingOnly) {
    p.show(1);
    p.show(2);
  }
  scene->overlay = &p;
  scene->draw(vg, w, h, scale);
  p.states[0].x = 20;
  p.states[0].y = float(h) - 300;
  p.states[1].x = float(w) - 480;
  p.states[1].y = 60;
  p.states[2].x = 40;
  p.states[2].y = 80;
  p.hueCurves = pm::editor::detail::parseCurves(scene->set->curves);
  p.selectedPoint = 1;
  p.mouse = {p.states[1].x + 100, p.states[1].y + 120};
  scene->draw(vg, w, h, scale);
  return scene;
}

// The browser window's frame as bench/nui draws it: every bar item shown.
struct BrowserScene {
  PMNanoWindowStage stage{nullptr, 300, 300};
  explicit BrowserScene(NVGcontext* vg, double w, double h, double scale) {
    stage.attach(nullptr, vg);
    stage.setChrome(pm::bench::everyBarItem());
    stage.draw(nullptr, vg, w, h, scale);
  }
  void draw(NVGcontext* vg, double w, double h, double scale) { stage.draw(nullptr, vg, w, h, scale); }
};

template <typename Scene> double frameMs(Scene& scene, NVGcontext* vg, double w, double h, double scale) {
  const auto start = std::chrono::steady_clock::now();
  scene.draw(vg, w, h, scale);
  return msSince(start);
}

void BM_PalettesFrame(benchmark::State& state) {
  const double scale = double(state.range(2));
  const double w = double(state.range(0)) / scale, h = double(state.range(1)) / scale;
  Renderer r;
  auto scene = paletteScene(r.vg, w, h, scale, false);
  double total = 0;
  for (auto _ : state) total += frameMs(*scene, r.vg, w, h, scale);
  const double perFrame = state.iterations() ? total / double(state.iterations()) : 0;
  state.counters["ms"] = perFrame;
  state.counters["of_budget"] = perFrame / kFrameBudgetMs;
}
BENCHMARK(BM_PalettesFrame)->Args({1920, 1080, 1})->Args({3840, 2160, 2})->Unit(benchmark::kMicrosecond);

// A further overlay drawn over the palettes in the first table: given the palettes scene (its
// context already has fonts), it may set scene.overlay to its own overlay whose chain ends in the
// palettes, and keep what it needs alive in the returned object.
using ExtraOverlay = std::function<std::shared_ptr<void>(OverlayScene& scene, NVGcontext* vg)>;
std::vector<std::pair<std::string, ExtraOverlay>>& extraOverlays() {
  static std::vector<std::pair<std::string, ExtraOverlay>> list;
  return list;
}

// The palettes' frame (with the extra overlays) against the browser's, alternated.
void framesTable() {
  std::string name = "palettes";
  for (const auto& [extra, add] : extraOverlays()) name += " + " + extra;
  std::printf("\n%s frame against the browser window's frame\n", name.c_str());
  std::printf("%-12s %12s %12s %8s %14s\n", "size", "palettes ms", "browser ms", "ratio", "share of 16.7");
  struct Size {
    int w, h, scale;
  };
  for (const Size s : {Size{1920, 1080, 1}, Size{3840, 2160, 2}}) {
    const double w = double(s.w) / s.scale, h = double(s.h) / s.scale;
    Renderer rendererA, rendererB;
    auto a = paletteScene(rendererA.vg, w, h, s.scale, false);
    std::vector<std::shared_ptr<void>> keep;
    for (const auto& [extra, add] : extraOverlays()) keep.push_back(add(*a, rendererA.vg));
    a->draw(rendererA.vg, w, h, s.scale);
    BrowserScene b(rendererB.vg, w, h, s.scale);
    std::vector<double> ta, tb;
    for (int i = 0; i < 200; ++i) {
      ta.push_back(frameMs(*a, rendererA.vg, w, h, s.scale));
      tb.push_back(frameMs(b, rendererB.vg, w, h, s.scale));
    }
    const double ma = median(ta), mb = median(tb);
    std::printf("%5d x %-5d %12.3f %12.3f %8.2f %14.3f   (goal <= 1.5)\n", s.w, s.h, ma, mb,
                mb > 0 ? ma / mb : 0, ma / kFrameBudgetMs);
    const std::string what = "palettes frame / browser frame at " + std::to_string(s.w) + "x" + std::to_string(s.h);
    pm::bench::goalAtMost(what.c_str(), mb > 0 ? ma / mb : NAN, 1.5);
  }
}

// One puck drag step (value, live write into the host's overrides, render request) against a
// frame of the grading palette alone, alternated.
void dragTable() {
  std::printf("\nColor Grading drag step against a Color Grading frame\n");
  std::printf("%-12s %12s %12s %8s %14s\n", "size", "step ms", "frame ms", "ratio", "share of 16.7");
  const double w = 1920, h = 1080, scale = 1;
  Renderer r;
  auto scene = paletteScene(r.vg, w, h, scale, true);
  Palettes& p = scene->set->palettes;
  const nui::Rect body = p.bodyRect(0);
  const float cx = body.x + 15 + 174 + 80, cy = body.y + 104; // the Mid wheel's centre
  p.mouseDown(cx, cy, 1);
  std::vector<double> step, frame;
  for (int i = 0; i < 400; ++i) {
    const float dx = float(i % 40) - 20, dy = float((i * 7) % 40) - 20;
    auto start = std::chrono::steady_clock::now();
    p.mouseDragged(cx + dx, cy + dy);
    step.push_back(msSince(start));
    frame.push_back(frameMs(*scene, r.vg, w, h, scale));
  }
  p.mouseUp(cx, cy);
  const double ms = median(step), mf = median(frame);
  std::printf("%5d x %-5d %12.4f %12.3f %8.3f %14.4f   (goal <= 0.1; %d renders asked)\n", int(w), int(h), ms,
              mf, mf > 0 ? ms / mf : 0, ms / kFrameBudgetMs, scene->set->host.renders);
  pm::bench::goalAtMost("Color Grading drag step / its frame", mf > 0 ? ms / mf : NAN, 0.1);
}

// The OpenFX palette with 60 parameters of every kind in front of the colour palettes, on a host
// that describes them without a plug-in.
class DescribingHost : public pm::editor::ofxpalette::Host {
public:
  std::vector<ns::Dict> params;
  DescribingHost() {
    using ns::Any;
    auto list = [](std::initializer_list<Any> items) { return Any(std::vector<Any>(items)); };
    const char* groups[] = {"Tone", "Colour", "Detail"};
    for (int i = 0; i < 60; ++i) {
      ns::Dict d;
      const std::string name = "p" + std::to_string(i);
      d.set("name", Any(name));
      d.set("label", Any("Parameter " + std::to_string(i)));
      d.set("groups", i < 12 ? list({}) : list({Any(groups[i % 3])}));
      switch (i % 6) {
      case 0:
        d.set("type", Any("OfxParamTypeDouble")), d.set("default", list({0.5}));
        break;
      case 1:
        d.set("type", Any("OfxParamTypeInteger2D")), d.set("default", list({10, 20}));
        break;
      case 2:
        d.set("type", Any("OfxParamTypeRGB")), d.set("default", list({0.2, 0.4, 0.6}));
        break;
      case 3:
        d.set("type", Any("OfxParamTypeBoolean")), d.set("default", list({1}));
        break;
      case 4:
        d.set("type", Any("OfxParamTypeChoice")), d.set("default", list({1}));
        d.set("options", list({Any("Soft"), Any("Medium"), Any("Hard")}));
        break;
      default:
        d.set("type", Any("OfxParamTypeDouble")), d.set("default", list({2.0}));
        break;
      }
      params.push_back(std::move(d));
    }
  }
  std::vector<ns::Dict> describeParameters(const std::string&) override { return params; }
  std::string openLiveInstance(const std::string&, const ns::Dict&) override { return ""; }
  std::string setLiveParameter(const std::string&, const pm::editor::ofxpalette::ValueList&,
                               const std::string&) override {
    return "";
  }
  std::string pressButton(const std::string&, const std::string&) override { return ""; }
  bool hasLiveInstance(const std::string&) override { return true; }
};

struct OfxPaletteRow {
  DescribingHost host;
  pm::editor::ofxpalette::PaletteOverlay overlay;
};

std::shared_ptr<void> addOfxPalette(OverlayScene& scene, NVGcontext*) {
  namespace ofx = pm::editor::ofxpalette;
  auto row = std::shared_ptr<OfxPaletteRow>(new OfxPaletteRow, [](OfxPaletteRow* r) {
    ofx::closeNow(ofx::current());
    ofx::setHost(nullptr);
    delete r;
  });
  ofx::setHost(&row->host);
  ofx::setClock({nullptr, [](double, std::function<void()>) {}}); // no timer: frames only
  row->overlay.next = scene.overlay;
  ofx::Open open;
  open.pluginId = "org.bench.sixty";
  open.label = "Sixty parameters";
  ofx::show(std::move(open));
  scene.overlay = &row->overlay;
  return row;
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(
      argc, argv,
      [] {
        // Further overlays register here: extraOverlays().push_back({"name", function}).
        // PM_DEV_BENCH_NO_OFX=1 leaves it out, to see the colour palettes' share alone.
        if (!std::getenv("PM_DEV_BENCH_NO_OFX"))
          extraOverlays().push_back({"OpenFX palette (60 parameters)", addOfxPalette});
      },
      [] {
        framesTable();
        dragTable();
      });
}
