// SPDX-License-Identifier: GPL-3.0-or-later
// The shader warm-up: every kind of draw once, on an off-screen context of a worker thread.
#include "win/stage/vg/shader_warmup.h"

#include "foundation/dispatch.h"
#include "foundation/thread_name.h"
#include "win/stage/vg/offscreen_gl.h"
#include "win/stage/vg/system_fonts.h"
#include "win/stage/vg/vg.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vg {
namespace {

// The warm-up's framebuffer: big enough for every shape below, small enough to cost nothing.
constexpr int kWarmupSize = 96;
// The largest face file the warm-up reads for its text (a CJK collection is far larger, and any
// face gives the text's kind of draw).
constexpr size_t kMaxFaceBytes = 32u << 20;

// What is drawn: a path and its fill or stroke, under the current paint.
enum class Geometry { rect, roundedRect, circle, concave, triangle };

void addPath(NVGcontext* vg, Geometry g) {
  nvgBeginPath(vg);
  switch (g) {
  case Geometry::rect:
    nvgRect(vg, 8, 8, 40, 30);
    break;
  case Geometry::roundedRect:
    nvgRoundedRect(vg, 8, 8, 40, 30, 6);
    break;
  case Geometry::circle:
    nvgCircle(vg, 40, 40, 20);
    break;
  case Geometry::concave: // a star: filled through the stencil
    nvgMoveTo(vg, 40, 4);
    nvgLineTo(vg, 50, 70);
    nvgLineTo(vg, 4, 28);
    nvgLineTo(vg, 76, 28);
    nvgLineTo(vg, 30, 70);
    nvgClosePath(vg);
    break;
  case Geometry::triangle:
    nvgMoveTo(vg, 10, 10);
    nvgLineTo(vg, 70, 20);
    nvgLineTo(vg, 30, 60);
    nvgClosePath(vg);
    break;
  }
}

struct Pictures {
  int straight = 0, premultiplied = 0, mipmapped = 0, alpha = 0;
};

Pictures makePictures(NVGcontext* vg) {
  constexpr int n = 16;
  std::vector<unsigned char> rgba(n * n * 4), a(n * n);
  for (int i = 0; i < n * n; ++i) {
    rgba[4 * i] = uint8_t(i), rgba[4 * i + 1] = uint8_t(255 - i), rgba[4 * i + 2] = 90, rgba[4 * i + 3] = 200;
    a[i] = uint8_t(i);
  }
  Pictures p;
  p.straight = nvgCreateImageRGBA(vg, n, n, 0, rgba.data());
  p.premultiplied = nvgCreateImageRGBA(vg, n, n, NVG_IMAGE_PREMULTIPLIED, rgba.data());
  p.mipmapped =
      nvgCreateImageRGBA(vg, n, n, NVG_IMAGE_GENERATE_MIPMAPS | NVG_IMAGE_PREMULTIPLIED, rgba.data());
  p.alpha = nvgCreateImageAlpha(vg, n, n, 0, a.data());
  return p;
}

// A face for the text (the text layer draws every face's glyphs from one alpha atlas); its bytes
// are kept in `bytes` while the context lives.
int loadFace(NVGcontext* vg, std::shared_ptr<const std::vector<unsigned char>>& bytes) {
  if (!systemfonts::start()) return -1;
  const auto face = systemfonts::faceFor('A');
  if (!face) return -1;
  bytes = systemfonts::fileBytes(face->file, kMaxFaceBytes);
  if (!bytes || bytes->empty()) return -1;
  return nvgCreateFontMem(vg, "warmup", bytes->data(), bytes->size(), face->index);
}

} // namespace

bool drawWarmupFrame(int width, int height) {
  NVGcontext* vg = nvgCreateGL3();
  if (!vg) return false;
  const Pictures pics = makePictures(vg);
  std::shared_ptr<const std::vector<unsigned char>> faceBytes;
  const int face = loadFace(vg, faceBytes);
  using Paint = std::function<void(bool stroke)>;
  const NVGcolor inner = nvgRGBA(200, 120, 40, 255), outer = nvgRGBA(20, 60, 200, 128);
  auto colour = [&](bool stroke) { stroke ? nvgStrokeColor(vg, inner) : nvgFillColor(vg, inner); };
  auto paintWith = [&](NVGpaint p, bool stroke) { stroke ? nvgStrokePaint(vg, p) : nvgFillPaint(vg, p); };
  auto picture = [&](int image) {
    return [&, image](bool stroke) { paintWith(nvgImagePattern(vg, 8, 8, 40, 30, 0, image, 1), stroke); };
  };
  // The kinds a first screen draws most come first: the UI thread needs those soonest.
  const std::vector<std::pair<Paint, std::vector<Geometry>>> kinds = {
      {colour,
       {Geometry::rect, Geometry::roundedRect, Geometry::circle, Geometry::triangle, Geometry::concave}},
      {picture(pics.mipmapped), {Geometry::rect, Geometry::roundedRect}},
      {picture(pics.premultiplied), {Geometry::rect, Geometry::roundedRect}},
      {picture(pics.straight), {Geometry::rect, Geometry::roundedRect}},
      {[&](bool stroke) { paintWith(nvgBoxGradient(vg, 8, 8, 40, 30, 6, 8, inner, outer), stroke); },
       {Geometry::rect, Geometry::roundedRect}},
      {[&](bool stroke) { paintWith(nvgLinearGradient(vg, 8, 8, 48, 38, inner, outer), stroke); },
       {Geometry::rect, Geometry::roundedRect, Geometry::triangle}},
      {[&](bool stroke) { paintWith(nvgRadialGradient(vg, 40, 40, 4, 20, inner, outer), stroke); },
       {Geometry::circle, Geometry::rect}},
      {picture(pics.alpha), {Geometry::rect}},
  };
  auto frame = [&](const std::function<void()>& draw) {
    for (const bool clipped : {false, true}) {
      nvgBeginFrame(vg, float(width), float(height), 1.0f);
      if (clipped) nvgScissor(vg, 12, 12, 50, 50);
      draw();
      nvgEndFrame(vg);
    }
  };
  if (face >= 0)
    frame([&] {
      nvgFontFaceId(vg, face);
      nvgFontSize(vg, 13);
      nvgFillColor(vg, inner);
      nvgText(vg, 10, 40, "Warm 123", nullptr);
    });
  for (const auto& [paint, shapes] : kinds)
    for (const Geometry g : shapes)
      for (const bool stroke : {false, true})
        frame([&, g, stroke] {
          addPath(vg, g);
          paint(stroke);
          if (stroke) {
            nvgStrokeWidth(vg, 1.5f);
            nvgStroke(vg);
          } else {
            nvgFill(vg);
          }
        });
  for (int image : {pics.straight, pics.premultiplied, pics.mipmapped, pics.alpha})
    if (image) nvgDeleteImage(vg, image);
  nvgDelete(vg);
  return true;
}

void warmShadersInBackground() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  // No thread: the stage compiles each kind when it first draws it, as without the warm-up.
  (void)vxdispatch::runOnSharedThread([] {
    pm::nameThisThread("stage.warmup");
    OffscreenGL gl;
    if (!gl.create(kWarmupSize, kWarmupSize)) return;
    gl.clear(0, 0, 0, 0);
    if (drawWarmupFrame(kWarmupSize, kWarmupSize)) gl.finish();
  });
}

} // namespace vg
