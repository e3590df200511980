// SPDX-License-Identifier: GPL-3.0-or-later
// The GL back end merges consecutive draws of one paint; what it draws must not change.
#include "tests/stage/vg_scene.h"
#include "tests/support/png_io.h"

#include <functional>
#include <vector>

namespace {

using Stroke = std::function<void(NVGcontext*)>;

// Rings as the grid's selection draws them, and translucent strokes of one paint that cross
// (each must blend where they cross, so those may not merge).
std::vector<Stroke> strokes() {
  std::vector<Stroke> out;
  for (int i = 0; i < 12; i++)
    out.push_back([i](NVGcontext* vg) {
      nvgBeginPath(vg);
      nvgRoundedRect(vg, 8.5f + float(i % 6) * 40, 8 + float(i / 6) * 40, 32, 32, 5);
      nvgStrokeColor(vg, nvgRGBA(255, 204, 0, 255));
      nvgStrokeWidth(vg, 1.5f);
      nvgStroke(vg);
    });
  for (int i = 0; i < 6; i++)
    out.push_back([i](NVGcontext* vg) {
      nvgBeginPath(vg);
      nvgMoveTo(vg, 10 + float(i) * 30, 110);
      nvgLineTo(vg, 200 - float(i) * 20, 240);
      nvgLineTo(vg, 240, 120 + float(i) * 10);
      nvgStrokeColor(vg, nvgRGBA(20, 60, 200, 120));
      nvgStrokeWidth(vg, 6);
      nvgStroke(vg);
    });
  return out;
}

class VgBatching : public pm::test::VgGL {
protected:
  // The largest difference between the draws made in one frame and each in a frame of its own.
  int oneFrameAgainstFramesOfTheirOwn(const std::vector<Stroke>& all) {
    begin();
    for (const Stroke& s : all) s(vg_);
    const std::vector<unsigned char> together = end();
    gl_->clear(1, 1, 1, 1);
    for (const Stroke& s : all) {
      nvgBeginFrame(vg_, float(kW), float(kH), 1.0f);
      s(vg_);
      nvgEndFrame(vg_);
    }
    return pm::test::compareImages(together, gl_->readPixels()).maxDifference;
  }
};

TEST_F(VgBatching, StrokesInOneFrameDrawAsStrokesInFramesOfTheirOwn) {
  const std::vector<Stroke> all = strokes();
  EXPECT_EQ(0, oneFrameAgainstFramesOfTheirOwn(all));
}

// Cells drawn one after another as the grid draws them (a background, a picture, a label, a
// badge), translucent squares of one paint under and over squares of another, convex fills of one
// paint on both sides of a stroke, and text in two colours: drawn in one frame, the draws of one
// kind and paint join across the draws between them that they do not reach, and must draw what
// each draw in a frame of its own draws.
std::vector<Stroke> cellsAndLayers(int pictureA, int pictureB, int font) {
  std::vector<Stroke> out;
  for (int i = 0; i < 12; i++) {
    const float x = 6 + float(i % 4) * 62, y = 6 + float(i / 4) * 50;
    out.push_back([x, y](NVGcontext* vg) {
      nvgBeginPath(vg);
      nvgRoundedRect(vg, x, y, 56, 44, 4);
      nvgFillColor(vg, nvgRGBA(40, 44, 52, 255));
      nvgFill(vg);
    });
    const int picture = i % 3 ? pictureA : pictureB;
    out.push_back([x, y, picture](NVGcontext* vg) {
      nvgBeginPath(vg);
      nvgRect(vg, x + 4, y + 4, 48, 26);
      nvgFillPaint(vg, nvgImagePattern(vg, x + 4, y + 4, 48, 26, 0, picture, 1));
      nvgFill(vg);
    });
    if (font >= 0)
      out.push_back([x, y, font](NVGcontext* vg) {
        nvgFontFaceId(vg, font);
        nvgFontSize(vg, 10);
        nvgFillColor(vg, nvgRGBA(230, 232, 236, 255));
        nvgText(vg, x + 5, y + 40, "cell", nullptr);
      });
    out.push_back([x, y, i](NVGcontext* vg) {
      nvgBeginPath(vg);
      nvgRoundedRect(vg, x + 38, y + 32, 14, 9, 2);
      nvgFillColor(vg, i % 2 ? nvgRGBA(200, 90, 20, 255) : nvgRGBA(90, 96, 110, 255));
      nvgFill(vg);
    });
    // A selection ring on some cells: a stroke, which nothing passes.
    if (i % 5 == 0)
      out.push_back([x, y](NVGcontext* vg) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x + 0.5f, y + 0.5f, 55, 43, 4);
        nvgStrokeColor(vg, nvgRGBA(255, 204, 0, 255));
        nvgStrokeWidth(vg, 1.5f);
        nvgStroke(vg);
      });
  }
  // Red, blue over it, red over the blue only, red apart from both: the third red may not be
  // drawn before the blue, the fourth may join the first.
  const float reds[][2] = {{20, 160}, {60, 190}, {200, 160}};
  auto square = [](float x, float y, float w, NVGcolor c) {
    return [x, y, w, c](NVGcontext* vg) {
      nvgBeginPath(vg);
      nvgRect(vg, x, y, w, w);
      nvgFillColor(vg, c);
      nvgFill(vg);
    };
  };
  out.push_back(square(reds[0][0], reds[0][1], 40, nvgRGBA(220, 30, 30, 140)));
  out.push_back(square(40, 175, 40, nvgRGBA(30, 60, 220, 140)));
  out.push_back(square(reds[1][0], reds[1][1], 40, nvgRGBA(220, 30, 30, 140)));
  out.push_back(square(reds[2][0], reds[2][1], 30, nvgRGBA(220, 30, 30, 140)));
  // Convex polygons of one translucent paint, one on each side of a stroke that crosses them.
  auto triangle = [](float x, float y) {
    return [x, y](NVGcontext* vg) {
      nvgBeginPath(vg);
      nvgMoveTo(vg, x, y);
      nvgLineTo(vg, x + 30, y + 4);
      nvgLineTo(vg, x + 12, y + 28);
      nvgClosePath(vg);
      nvgFillColor(vg, nvgRGBA(20, 160, 90, 150));
      nvgFill(vg);
    };
  };
  out.push_back(triangle(120, 200));
  out.push_back([](NVGcontext* vg) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, 110, 215);
    nvgLineTo(vg, 250, 225);
    nvgStrokeColor(vg, nvgRGBA(0, 0, 0, 200));
    nvgStrokeWidth(vg, 3);
    nvgStroke(vg);
  });
  out.push_back(triangle(140, 205));
  out.push_back(triangle(200, 215));
  if (font >= 0) {
    // Text of two colours over one another: the later colour stays on top.
    for (int k = 0; k < 2; k++)
      out.push_back([font, k](NVGcontext* vg) {
        nvgFontFaceId(vg, font);
        nvgFontSize(vg, 14);
        nvgFillColor(vg, k ? nvgRGBA(250, 250, 250, 255) : nvgRGBA(10, 10, 10, 255));
        nvgText(vg, 10 + float(k), 250 + float(k), "overlap", nullptr);
      });
  }
  return out;
}

TEST_F(VgBatching, DrawsThatJoinEarlierOnesDrawAsDrawsInFramesOfTheirOwn) {
  std::vector<unsigned char> checker(16 * 16 * 4), stripes(16 * 16 * 4);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      unsigned char* c = &checker[size_t((y * 16 + x) * 4)];
      unsigned char* s = &stripes[size_t((y * 16 + x) * 4)];
      const bool on = ((x / 4) + (y / 4)) % 2;
      c[0] = on ? 230 : 20, c[1] = on ? 90 : 140, c[2] = 40, c[3] = 255;
      s[0] = 30, s[1] = x % 4 < 2 ? 200 : 60, s[2] = 210, s[3] = 255;
    }
  const int pictureA = nvgCreateImageRGBA(vg_, 16, 16, 0, checker.data());
  const int pictureB = nvgCreateImageRGBA(vg_, 16, 16, 0, stripes.data());
  ASSERT_GT(pictureA, 0);
  ASSERT_GT(pictureB, 0);
  const int font = loadInter();
  const std::vector<Stroke> all = cellsAndLayers(pictureA, pictureB, font);
  EXPECT_EQ(0, oneFrameAgainstFramesOfTheirOwn(all));
}

} // namespace
