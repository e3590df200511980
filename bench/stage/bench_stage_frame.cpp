// SPDX-License-Identifier: GPL-3.0-or-later
// A typical browser frame (about 2,000 primitives, 300 text runs, 200 image patterns) built by
// the renderer's core alone (recording back end: the CPU cost of a frame) and drawn through
// OpenGL on the machine's GL (Mesa's software rasteriser in CI machines), at 1080p and 4K.
#include "win/stage/vg/offscreen_gl.h"
#include "win/stage/vg/recording_backend.h"
#include "win/stage/vg/vg.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <vector>

namespace {

const char* kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

struct Assets {
  int font = -1;
  std::vector<int> images;
};

Assets prepare(NVGcontext* vg) {
  Assets a;
  a.font = nvgCreateFont(vg, "sf", kInter);
  std::vector<unsigned char> px(64 * 64 * 4, 200);
  for (int i = 0; i < 8; i++)
    a.images.push_back(nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_GENERATE_MIPMAPS, px.data()));
  return a;
}

// Lays out a grid of thumbnails with captions and a chrome of panels, as the browser does.
void buildFrame(NVGcontext* vg, const Assets& a, float w, float h, float dpr) {
  nvgBeginFrame(vg, w / dpr, h / dpr, dpr);
  float W = w / dpr, H = h / dpr;
  nvgBeginPath(vg);
  nvgRect(vg, 0, 0, 260, H);
  nvgFillColor(vg, nvgRGBA(30, 32, 36, 255));
  nvgFill(vg);
  int prims = 0, texts = 0, images = 0;
  float cell = (W - 260 - 320) / 20.0f;
  for (int row = 0; row < 10 && images < 200; row++) {
    for (int col = 0; col < 20 && images < 200; col++) {
      float x = 270 + col * cell, y = 50 + row * (cell + 24);
      nvgBeginPath(vg);
      nvgRoundedRect(vg, x, y, cell - 8, cell - 8, 4);
      nvgFillPaint(vg, nvgImagePattern(vg, x, y, cell - 8, cell - 8, 0, a.images[size_t(images % 8)], 1));
      nvgFill(vg);
      images++;
      nvgBeginPath(vg);
      nvgRoundedRect(vg, x - 1, y - 1, cell - 6, cell - 6, 5);
      nvgStrokeColor(vg, nvgRGBA(255, 204, 0, 255));
      nvgStrokeWidth(vg, 1.5f);
      nvgStroke(vg);
      prims += 2;
    }
  }
  while (prims < 2000) {
    float x = float(prims % 40) * 10, y = float(prims / 40) * 12;
    nvgBeginPath(vg);
    if (prims % 3 == 0)
      nvgRect(vg, x, y, 8, 8);
    else if (prims % 3 == 1)
      nvgRoundedRect(vg, x, y, 8, 8, 2);
    else
      nvgCircle(vg, x + 4, y + 4, 4);
    nvgFillColor(vg, nvgRGBA(80, 90, 100, 255));
    nvgFill(vg);
    prims++;
  }
  nvgFontFaceId(vg, a.font);
  nvgFontSize(vg, 12);
  nvgFillColor(vg, nvgRGBA(220, 220, 220, 255));
  for (; texts < 300; texts++) {
    char label[32];
    std::snprintf(label, sizeof label, "IMG_%04d.CR3", texts);
    nvgText(vg, 270 + float(texts % 20) * cell, 40 + float(texts / 20) * 30, label, nullptr);
  }
  nvgEndFrame(vg);
}

void BM_BuildFrameCpu(benchmark::State& state) {
  float w = float(state.range(0)), h = float(state.range(1));
  float dpr = w > 2000 ? 2.0f : 1.0f;
  auto* rec = new vg::RecordingBackend;
  rec->keep = false;
  NVGcontext* vg = nvgCreateWithBackend(rec);
  Assets a = prepare(vg);
  buildFrame(vg, a, w, h, dpr); // warm the glyph cache
  for (auto _ : state) buildFrame(vg, a, w, h, dpr);
  nvgDelete(vg);
}
BENCHMARK(BM_BuildFrameCpu)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_DrawFrameGL(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  float dpr = w > 2000 ? 2.0f : 1.0f;
  vg::OffscreenGL gl;
  if (!gl.create(w, h)) {
    state.SkipWithError(gl.error().c_str());
    return;
  }
  NVGcontext* vg = nvgCreateGL3();
  Assets a = prepare(vg);
  // The first frames compile the GL driver's shader variants; they are not what a frame costs.
  for (int i = 0; i < 3; i++) {
    gl.clear(0.1f, 0.1f, 0.1f, 1);
    buildFrame(vg, a, float(w), float(h), dpr);
    gl.finish();
  }
  for (auto _ : state) {
    gl.clear(0.1f, 0.1f, 0.1f, 1);
    buildFrame(vg, a, float(w), float(h), dpr);
    gl.finish();
  }
  nvgDelete(vg);
}
BENCHMARK(BM_DrawFrameGL)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
