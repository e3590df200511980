// SPDX-License-Identifier: GPL-3.0-or-later
// One mask-slider step on a 1 MB brush list (applyMaskParameters on the list the step before wrote,
// then the mask tool's read of it and the overlay's write of the tool's copy) next to vxjson::parse +
// vxjson::serialize of the same text in the same run: the ratio shows what the masks model's own reader,
// writer and edits cost beyond one plain JSON pass (proposed at most 2). Then the step and addDustSpots of 60
// detections on a developed picture as shares of the 16 ms UI frame (proposed at most 0.25 each); printed,
// never asserted.
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "editor/mask_list_json.h"
#include "editor/mask_parameter_edits.h"
#include "editor/spot_list_edits.h"
#include "editor/spot_source.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_image.h"
#include "foundation/json.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

// The layer's list as the steps leave it: each step edits what the step before wrote, as the
// layer's list in the editor does.
std::string& currentList() {
  static std::string list = brushList();
  return list;
}

// The mask tool's copy of a list: its layers (the first forced on) and the list they were read from.
struct ToolCopy {
  std::vector<pm::editor::JWMaskLayer> layers;
  std::shared_ptr<const pm::editor::KeptMaskList> source;
};

ToolCopy toolRead(const std::string& text) {
  ToolCopy copy;
  if (!pm::editor::readMaskListWithSource(text, copy.layers, copy.source) || copy.layers.empty())
    std::abort();
  copy.layers.front().on = true;
  return copy;
}

// The overlay's text of the tool's copy.
size_t overlayWrite(const ToolCopy& copy) {
  return pm::editor::writeMaskListOver(copy.layers, copy.source.get()).size();
}

// What the UI does for one step of a mask slider: the edit, then the mask tool reading the new
// list and the overlay writing it.
size_t sliderStep(double amount) {
  if (auto edited = pm::editor::applyMaskParameters(currentList(), {{"a", amount}}))
    currentList() = std::move(*edited);
  return overlayWrite(toolRead(currentList()));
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

const std::vector<std::vector<double>>& detections() {
  static const std::vector<std::vector<double>> found = [] {
    std::vector<std::vector<double>> out;
    for (int i = 0; i < kDetections; ++i)
      out.push_back({0.08 + 0.84 * double(i % 10) / 9, 0.1 + 0.8 * double(i / 10) / 5, 0.004});
    return out;
  }();
  return found;
}

size_t dustSpots() {
  const auto list = pm::editor::addDustSpots("", detections(), 50, picture(), 0, 0, 1, 1);
  if (!list) std::abort();
  return list->size();
}

// The part of Find Dust Spots on the masks queue: the picture drawn small and every source found.
const std::vector<pm::develop::JWSpot>& foundSpots() {
  static const std::vector<pm::develop::JWSpot> spots =
      pm::editor::dustHealingSpots(detections(), 50, picture(), 0, 0, 1, 1);
  return spots;
}

// The part on the UI thread: the found spots appended to the layer's list.
size_t appendFoundSpots() {
  const auto list = pm::editor::appendSpots("", foundSpots());
  if (!list) std::abort();
  return list->size();
}

void prepare() {
  brushList();
  picture();
  foundSpots();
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

void BM_AppendFoundSpots60(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(appendFoundSpots());
}

BENCHMARK(BM_SliderStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseAndSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDustSpots60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendFoundSpots60)->Unit(benchmark::kMillisecond);

void printTable() {
  double a = 10;
  const double step =
      pm::bench::medianMs(kTableRuns, [&] { benchmark::DoNotOptimize(sliderStep(a += 0.5)); });
  std::vector<pm::editor::JWMaskLayer> parsed;
  const double read = pm::bench::medianMs(kTableRuns, [&] {
    if (!pm::editor::readMaskList(brushList(), parsed)) std::abort();
  });
  const double write = pm::bench::medianMs(
      kTableRuns, [&] { benchmark::DoNotOptimize(pm::editor::writeMaskList(parsed).size()); });
  const double apply = pm::bench::medianMs(kTableRuns, [&] {
    if (auto edited = pm::editor::applyMaskParameters(currentList(), {{"a", a += 0.5}}))
      currentList() = std::move(*edited);
  });
  const double keptRead =
      pm::bench::medianMs(kTableRuns, [&] { benchmark::DoNotOptimize(toolRead(currentList())); });
  const ToolCopy copy = toolRead(currentList());
  const double overlay =
      pm::bench::medianMs(kTableRuns, [&] { benchmark::DoNotOptimize(overlayWrite(copy)); });
  // A brush stroke going on: each overlay request writes the copy with its last stroke longer.
  ToolCopy painted = toolRead(currentList());
  const double painting = pm::bench::medianMs(kTableRuns, [&] {
    std::vector<float>& points = painted.layers[0].components[0].strokes.back().points;
    points.insert(points.end(), {0.5f, 0.25f});
    benchmark::DoNotOptimize(overlayWrite(painted));
  });
  const double firstApply = pm::bench::medianMs(kTableRuns, [&] {
    benchmark::DoNotOptimize(pm::editor::applyMaskParameters(brushList(), {{"a", a += 0.5}}));
  });
  const double json = pm::bench::medianMs(kTableRuns, [] { benchmark::DoNotOptimize(jsonPass()); });
  const double dust = pm::bench::medianMs(kTableRuns, [] { benchmark::DoNotOptimize(dustSpots()); });
  const double source = pm::bench::medianMs(
      kTableRuns, [] { benchmark::DoNotOptimize(pm::editor::SpotSourcePicture(picture()).width()); });
  const double append = pm::bench::medianMs(kTableRuns, [] { benchmark::DoNotOptimize(appendFoundSpots()); });
  std::printf("\nbrush list of %zu bytes, median of %d runs\n", brushList().size(), kTableRuns);
  std::printf("%-34s %9s %9s %9s\n", "", "ms", "ratio", "of frame");
  std::printf("%-34s %9.2f %9.2f %9.3f\n", "vxjson::parse + serialize", json, 1.0, json / kFrameMs);
  std::printf("%-34s %9.2f %9.2f %9.3f\n", "slider step (read, write, apply)", step, step / json,
              step / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "  of which the edit in place", apply, "", apply / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "  of which the tool's read of it", keptRead, "",
              keptRead / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "  of which the overlay's write", overlay, "", overlay / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "overlay's write while painting", painting, "", painting / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "readMaskList of the whole list", read, "", read / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "writeMaskList of the whole list", write, "", write / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "first edit of a list (read whole)", firstApply, "",
              firstApply / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "addDustSpots of 60 detections", dust, "", dust / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "  of which the source picture", source, "", source / kFrameMs);
  std::printf("%-34s %9.2f %9s %9.3f\n", "Find Dust Spots on the UI thread", append, "", append / kFrameMs);
  std::printf("(Find Dust Spots draws the picture and searches the sources on the masks queue; the UI\n"
              " thread appends the 60 finished spots)\n");
  std::printf("proposed: slider step / JSON pass <= 2; each share of the 16 ms frame <= 0.25\n");
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
