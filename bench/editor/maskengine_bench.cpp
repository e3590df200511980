// SPDX-License-Identifier: GPL-3.0-or-later
// One slider drag step on a selected layer (setSlots) on a typical develop chain (a base node and
// four layers of small mask lists) and a heavy one (eight layers with 200 KB brush lists), each
// next to vxjson::parse + serialize of the same chain text in the same run (proposed at most 1.5:
// an edit costs little beyond reading and writing the chain), and the negative conversion's
// buildCurves (a brightness drag step); all as shares of the 16 ms UI frame (proposed at most 0.05
// typical, 0.5 heavy, 0.01 curves). Printed, never asserted.
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "editor/mask_list_json.h"
#include "editor/maskengine.h"
#include "editor/negative_curves.h"
#include "foundation/json.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kTableRuns = 15;
constexpr double kFrameMs = 16.0;
constexpr size_t kHeavyListBytes = 200 * 1024;

// A mask list of one brush mask whose strokes reach about `bytes` of text (a radial mask when 0).
std::string maskList(size_t bytes, int seed) {
  std::vector<pm::editor::JWMaskLayer> layers(1);
  pm::develop::JWMaskComponent c;
  c.kind = bytes ? pm::develop::kMaskBrush : pm::develop::kMaskRadial;
  layers[0].components.push_back(c);
  layers[0].exposure = 0.5f;
  std::string written = pm::editor::writeMaskList(layers);
  for (int s = 0; written.size() < bytes; ++s) {
    pm::develop::JWMaskStroke stroke;
    stroke.radius = 0.02f;
    for (int i = 0; i < 200; ++i) {
      const double t = double(seed * 7919 + s * 200 + i) * 0.003;
      stroke.points.push_back(float(0.5 + 0.4 * std::sin(t * 1.3)));
      stroke.points.push_back(float(0.5 + 0.4 * std::cos(t * 0.7)));
    }
    layers[0].components[0].strokes.push_back(std::move(stroke));
    if (s % 4 == 0) written = pm::editor::writeMaskList(layers);
  }
  return pm::editor::writeMaskList(layers);
}

struct Chain {
  std::string text;
  std::string selected; // the layer a slider edits
};

Chain makeChain(int layers, size_t listBytes) {
  Chain chain;
  for (int i = 0; i < layers; ++i) {
    const auto r = pm::editor::maskengine::insertLayer(chain.text, maskList(listBytes, i));
    if (!r) std::abort();
    chain.text = r->first;
    if (i == layers / 2) chain.selected = r->second;
  }
  return chain;
}

const Chain& typical() {
  static const Chain c = makeChain(4, 0);
  return c;
}

const Chain& heavy() {
  static const Chain c = makeChain(8, kHeavyListBytes);
  return c;
}

size_t sliderStep(const Chain& c, double value) {
  const auto r = pm::editor::maskengine::setSlots(c.text, c.selected, {{0, value}});
  if (!r) std::abort();
  return r->size();
}

size_t jsonPass(const Chain& c) {
  vxjson::JsonValue v;
  if (!vxjson::parse(c.text, &v)) std::abort();
  return vxjson::serialize(v, true).size();
}

size_t curvesStep(double brightness) {
  pm::negative::Settings s;
  s.brightness = brightness;
  s.contrast = 20;
  s.tone = 5;
  const pm::negative::Points p{{0.08, 0.12, 0.15}, {0.85, 0.7, 0.55}, {0.5, 0.42, 0.33}};
  return pm::negative::buildCurves(p, s).red.size();
}

void prepare() {
  typical();
  heavy();
}

void BM_SetSlotsTypical(benchmark::State& state) {
  double v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sliderStep(typical(), v += 0.01));
}
void BM_JsonTypical(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(jsonPass(typical()));
}
void BM_SetSlotsHeavy(benchmark::State& state) {
  double v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sliderStep(heavy(), v += 0.01));
}
void BM_JsonHeavy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(jsonPass(heavy()));
}
void BM_BuildCurves(benchmark::State& state) {
  double b = -50;
  for (auto _ : state) benchmark::DoNotOptimize(curvesStep(b += 0.1));
}

BENCHMARK(BM_SetSlotsTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetSlotsHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCurves)->Unit(benchmark::kMicrosecond);

void printTable() {
  double v = 0;
  const double stepT =
      pm::bench::medianMs(kTableRuns, [&] { benchmark::DoNotOptimize(sliderStep(typical(), v += 0.01)); });
  const double jsonT = pm::bench::medianMs(kTableRuns, [] { benchmark::DoNotOptimize(jsonPass(typical())); });
  const double stepH =
      pm::bench::medianMs(kTableRuns, [&] { benchmark::DoNotOptimize(sliderStep(heavy(), v += 0.01)); });
  const double jsonH = pm::bench::medianMs(kTableRuns, [] { benchmark::DoNotOptimize(jsonPass(heavy())); });
  double b = 0;
  const double curves =
      pm::bench::medianMs(kTableRuns, [&] { benchmark::DoNotOptimize(curvesStep(b += 0.1)); });
  std::printf("\nchains: typical %zu bytes, heavy %zu bytes; median of %d runs\n", typical().text.size(),
              heavy().text.size(), kTableRuns);
  std::printf("%-34s %9s %9s %9s\n", "", "ms", "ratio", "of frame");
  std::printf("%-34s %9.3f %9.2f %9.4f\n", "typical: vxjson parse + serialize", jsonT, 1.0, jsonT / kFrameMs);
  std::printf("%-34s %9.3f %9.2f %9.4f\n", "typical: setSlots", stepT, stepT / jsonT, stepT / kFrameMs);
  std::printf("%-34s %9.3f %9.2f %9.4f\n", "heavy: vxjson parse + serialize", jsonH, 1.0, jsonH / kFrameMs);
  std::printf("%-34s %9.3f %9.2f %9.4f\n", "heavy: setSlots", stepH, stepH / jsonH, stepH / kFrameMs);
  std::printf("%-34s %9.4f %9s %9.4f\n", "buildCurves (brightness step)", curves, "", curves / kFrameMs);
  std::printf(
      "proposed: setSlots / JSON pass <= 1.5; frame shares <= 0.05 typical, 0.5 heavy, 0.01 curves\n");
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
