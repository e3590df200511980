// SPDX-License-Identifier: GPL-3.0-or-later
// One mask-slider step on a 1 MB brush list (read, write, and applyMaskParameters, which reads
// and writes twice more) next to vxjson::parse + vxjson::serialize of the same text in the same
// run: the ratio shows what the masks model's own reader, writer and edits cost beyond one plain
// JSON pass (proposed at most 2). Then the step and addDustSpots of 60 detections on a developed
// picture as shares of the 16 ms UI frame (proposed at most 0.25 each); printed, never asserted.
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "editor/mask_list_json.h"
#include "editor/mask_parameter_edits.h"
#include "editor/spot_list_edits.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_image.h"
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
constexpr size_t kListBytes = 1 << 20;
constexpr int kDetections = 60;

// A brush mask as long painting leaves it: strokes of 400 points each until the text passes 1 MB.
const std::string& brushList() {
  static const std::string text = [] {
    std::vector<pm::editor::JWMaskLayer> layers(1);
    pm::develop::JWMaskComponent brush;
    brush.kind = pm::develop::kMaskBrush;
    layers[0].components.push_back(brush);
    layers[0].exposure = 0.75f;
    std::string written;
    for (int s = 0; written.size() < kListBytes; ++s) {
      pm::develop::JWMaskStroke stroke;
      stroke.radius = 0.01f + 0.0001f * float(s % 50);
      for (int i = 0; i < 400; ++i) {
        const double t = double(s * 400 + i) * 0.001;
        stroke.points.push_back(float(0.5 + 0.4 * std::sin(t * 1.3)));
        stroke.points.push_back(float(0.5 + 0.4 * std::cos(t * 0.7)));
      }
      layers[0].components[0].strokes.push_back(std::move(stroke));
      if (s % 8 == 0) written = pm::editor::writeMaskList(layers);
    }
    return pm::editor::writeMaskList(layers);
  }();
  return text;
}

// What the UI does for one step of a mask slider.
size_t sliderStep(double amount) {
  std::vector<pm::editor::JWMaskLayer> layers;
  if (!pm::editor::readMaskList(brushList(), layers)) std::abort();
  const std::string written = pm::editor::writeMaskList(layers);
  const auto edited = pm::editor::applyMaskParameters(brushList(), {{"a", amount}});
  return written.size() + (edited ? edited->size() : 0);
}

size_t jsonPass() {
  vxjson::JsonValue value;
  if (!vxjson::parse(brushList(), &value)) std::abort();
  return vxjson::serialize(value).size();
}

// A developed picture of 1024 × 683 with some texture, as the dust finder's caller renders it.
CGImageRef picture() {
  static CGImageRef image = [] {
    const uint64_t w = 1024, h = 683;
    std::vector<uint8_t> px(w * h * 4);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        for (uint64_t c = 0; c < 4; ++c)
          px[(y * w + x) * 4 + c] =
              c == 3
                  ? 255
                  : uint8_t(120 + 60 * std::sin(double(x) * 0.02 + double(c)) * std::cos(double(y) * 0.015));
    CFRef<const __CFData> data(CFDataCreateWithVector(std::move(px)));
    CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
    return CGImageCreate(w, h, 8, 32, w * 4, nullptr, kBitmapAlphaNoneSkipLast, provider.get());
  }();
  return image;
}

size_t dustSpots() {
  std::vector<std::vector<double>> detections;
  for (int i = 0; i < kDetections; ++i)
    detections.push_back({0.08 + 0.84 * double(i % 10) / 9, 0.1 + 0.8 * double(i / 10) / 5, 0.004});
  const auto list = pm::editor::addDustSpots("", detections, 50, picture(), 0, 0, 1, 1);
  if (!list) std::abort();
  return list->size();
}

void prepare() {
  brushList();
  picture();
}

void BM_SliderStep(benchmark::State& state) {
  double a = 10;
  for (auto _ : state) benchmark::DoNotOptimize(sliderStep(a += 0.5));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(brushList().size()));
}

void BM_JsonParseAndSerialize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(jsonPass());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(brushList().size()));
}

void BM_AddDustSpots60(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(dustSpots());
}

BENCHMARK(BM_SliderStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseAndSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDustSpots60)->Unit(benchmark::kMillisecond);

void printTable() {
  double a = 10;
  const double step =
      pm::bench::medianMs(kTableRuns, [&] { benchmark::DoNotOptimize(sliderStep(a += 0.5)); });
  const double json = pm::bench::medianMs(kTableRuns, [] { benchmark::DoNotOptimize(jsonPass()); });
  const double dust = pm::bench::medianMs(kTableRuns, [] { benchmark::DoNotOptimize(dustSpots()); });
  std::printf("\nbrush list of %zu bytes, median of %d runs\n", brushList().size(), kTableRuns);
  std::printf("%-34s %9s %9s %9s\n", "", "ms", "ratio", "of frame");
  std::printf("%-34s %9.2f %9.2f %9.3f\n", "vxjson::parse + serialize", json, 1.0, json / kFrameMs);
  std::printf("%-34s %9.2f %9.2f %9.3f\n", "slider step (read, write, apply)", step, step / json,
              step / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "addDustSpots of 60 detections", dust, "", dust / kFrameMs);
  std::printf("proposed: slider step / JSON pass <= 2; each share of the 16 ms frame <= 0.25\n");
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
