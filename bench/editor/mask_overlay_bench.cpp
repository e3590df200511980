// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's 1024-pixel mask overlay of a full mask (a radial and a linear gradient, a brush of
// 40 strokes, a colour range of 5 samples and a feathered 12-point polygon): the request's work
// up to the hand-over against the 0.06 s spacing of overlay requests (proposed at most 1, so each
// step of a dragged handle shows), and the same mask's values in one band against eight bands at
// once, alternated in one run (the gain of the bands). Then the UI thread's part of one drag step
// (the step, the copy written for the request) against the 16 ms frame (proposed at most 1).
// Medians; printed, never asserted. Run it under `taskset -c 0,1` for the two-core figures.
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "develop/mask_evaluation.h"
#include "editor/mask_list_json.h"
#include "editor/panels/mask_images.h"
#include "editor/panels/mask_range_picture.h"
#include "foundation/dispatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;

constexpr int kRuns = 15;
constexpr double kSpacingMs = 60, kFrameMs = 16;
constexpr int32_t kLongSide = 1024;
constexpr double kAspect = 1.5;

std::vector<JWMaskLayer> fullMask() {
  JWMaskComponent radial, linear, brush, colour, poly;
  radial.cx = 0.35f;
  radial.cy = 0.45f;
  radial.rx = 0.2f;
  radial.ry = 0.3f;
  radial.angle = 25;
  linear.kind = pm::develop::kMaskLinear;
  linear.x0 = 0.1f;
  linear.y0 = 0.9f;
  linear.x1 = 0.4f;
  linear.y1 = 0.6f;
  brush.kind = pm::develop::kMaskBrush;
  for (int s = 0; s < 40; ++s) {
    pm::develop::JWMaskStroke stroke;
    stroke.radius = 0.02f + 0.001f * float(s % 10);
    stroke.flow = 60;
    stroke.erase = s % 9 == 8;
    for (int i = 0; i < 60; ++i) {
      const double t = double(s * 60 + i) * 0.004;
      stroke.points.push_back(float(0.5 + 0.35 * std::sin(t * 1.7)));
      stroke.points.push_back(float(0.5 + 0.35 * std::cos(t * 1.1)));
    }
    brush.strokes.push_back(std::move(stroke));
  }
  colour.kind = pm::develop::kMaskColor;
  for (int k = 0; k < 5; ++k)
    colour.samples.insert(colour.samples.end(), {0.2f + 0.1f * k, 0.3f, 0.5f - 0.05f * k, 0.2f * k, 0.5f});
  colour.range = 40;
  poly.kind = pm::develop::kMaskPolygon;
  for (int k = 0; k < 12; ++k) {
    const double a = k * 2 * 3.14159265 / 12;
    const double r = k % 2 ? 0.18 : 0.28;
    poly.points.push_back(float(0.65 + r * std::cos(a) / kAspect));
    poly.points.push_back(float(0.5 + r * std::sin(a)));
  }
  poly.feather = 60;
  JWMaskLayer layer;
  layer.components = {radial, linear, brush, colour, poly};
  return {layer};
}

struct Fixture {
  std::vector<JWMaskLayer> layers;
  std::string json;
  pm::develop::JWMaskGeometry geometry;
  pm::develop::JWMaskPixelSourceRef source;
} fx;

void prepare() {
  fx.layers = fullMask();
  fx.json = pm::editor::writeMaskList(fx.layers);
  fx.geometry = pm::develop::JWMaskGeometryFor(0, 0, 1, 1, float(kAspect), kLongSide);
  // The colour source picture the colour range samples: a 1024 × 683 gradient.
  vxlib::imageio::Image picture;
  picture.width = 1024;
  picture.height = 683;
  picture.rowBytes = size_t(picture.width) * 4;
  picture.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  picture.pixels.resize(picture.rowBytes * size_t(picture.height));
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      uint8_t* p = picture.pixels.data() + size_t(y) * picture.rowBytes + size_t(x) * 4;
      p[0] = uint8_t(x / 4);
      p[1] = uint8_t(y / 3);
      p[2] = uint8_t(255 - x / 4);
      p[3] = 255;
    }
  if (!pme::installMaskPixels(&picture, 0, 0, 1, 1, "bench")) std::abort();
  fx.source = pme::maskPixelGrid(0, 0, 1, 1, fx.geometry.width, fx.geometry.height);
}

size_t request() {
  const pme::MaskPicture p = pme::computeMaskPicture(fx.json, 0, 0, 1, 1, kAspect, kLongSide, true);
  return p.rgba ? p.rgba->size() : 0;
}

size_t bands(int32_t n) {
  return pme::maskValues(fx.layers, fx.geometry, fx.source.get(), n).size();
}

// The UI thread's part of one step of a dragged radial: the copy changed and written as the
// request's text (the task itself runs on the workers).
size_t dragStep(float dx) {
  fx.layers[0].components[0].cx = 0.35f + dx;
  return pm::editor::writeMaskList(fx.layers).size();
}

void BM_OverlayRequest(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(request());
}
void BM_ValuesOneBand(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bands(1));
}
void BM_ValuesEightBands(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bands(8));
}
BENCHMARK(BM_OverlayRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValuesOneBand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValuesEightBands)->Unit(benchmark::kMillisecond);

void printTable() {
  std::vector<double> req, one, eight, ui;
  float dx = 0;
  for (int i = 0; i < kRuns; ++i) {
    req.push_back(pm::bench::medianMs(1, [] { benchmark::DoNotOptimize(request()); }));
    one.push_back(pm::bench::medianMs(1, [] { benchmark::DoNotOptimize(bands(1)); }));
    eight.push_back(pm::bench::medianMs(1, [] { benchmark::DoNotOptimize(bands(8)); }));
    ui.push_back(pm::bench::medianMs(1, [&] { benchmark::DoNotOptimize(dragStep(dx += 0.001f)); }));
  }
  const double r = pm::bench::median(req), o = pm::bench::median(one), e = pm::bench::median(eight),
               u = pm::bench::median(ui);
  std::printf("\n%d × %d overlay, %u hardware threads, medians of %d alternated runs\n", fx.geometry.width,
              fx.geometry.height, vxdispatch::hardwareThreads(), kRuns);
  std::printf("%-44s %9s %9s\n", "", "ms", "ratio");
  std::printf("%-44s %9.2f %9.3f\n", "request to hand-over / 60 ms spacing", r, r / kSpacingMs);
  std::printf("%-44s %9.2f %9.2f\n", "values, one band (JWMaskUnionRows)", o, 1.0);
  std::printf("%-44s %9.2f %9.2f\n", "values, eight bands at once (gain)", e, o / e);
  std::printf("%-44s %9.3f %9.4f\n", "UI thread per drag step / 16 ms frame", u, u / kFrameMs);
  std::printf("proposed: request / spacing <= 1; UI thread per step / frame <= 1\n");
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
