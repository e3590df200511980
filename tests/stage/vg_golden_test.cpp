// SPDX-License-Identifier: GPL-3.0-or-later
// Reference scenes of the vector renderer compared with checked-in golden images.
#include "tests/support/png_io.h"
#include "tests/stage/vg_scene.h"

#include <epoxy/gl.h>

#include <cmath>
#include <functional>
#include <vector>

using pm::test::matchesGolden;

namespace {

struct Scene {
  const char* name;
  std::function<void(NVGcontext*, int font)> draw;
};

void goldenStar(NVGcontext* vg, float cx, float cy, float r1, float r2) {
  nvgBeginPath(vg);
  for (int i = 0; i < 10; i++) {
    float r = (i % 2) ? r2 : r1;
    float a = -3.14159265f / 2 + float(i) * 3.14159265f / 5;
    if (i == 0)
      nvgMoveTo(vg, cx + std::cos(a) * r, cy + std::sin(a) * r);
    else
      nvgLineTo(vg, cx + std::cos(a) * r, cy + std::sin(a) * r);
  }
  nvgClosePath(vg);
}

std::vector<unsigned char> checker(int w, int h) {
  std::vector<unsigned char> px(size_t(w * h * 4));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      bool on = ((x / 8) + (y / 8)) % 2;
      unsigned char* p = &px[size_t((y * w + x) * 4)];
      p[0] = on ? 220 : 30, p[1] = on ? 60 : 120, p[2] = on ? 40 : 220, p[3] = 255;
    }
  return px;
}

const std::vector<Scene>& scenes() {
  static const std::vector<Scene> s = {
      {"vg_rects",
       [](NVGcontext* vg, int) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 10, 100, 60);
         nvgFillColor(vg, nvgRGBA(200, 40, 40, 255));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgRoundedRect(vg, 130, 10, 110, 60, 12);
         nvgFillColor(vg, nvgRGBA(40, 120, 200, 255));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgRoundedRectVarying(vg, 10, 90, 230, 70, 0, 30, 6, 18);
         nvgFillColor(vg, nvgRGBA(30, 160, 80, 255));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgRect(vg, 20.5f, 180.25f, 60.3f, 50.6f); // fractional edges are anti-aliased
         nvgFillColor(vg, nvgRGBA(0, 0, 0, 255));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgCircle(vg, 150, 205, 35);
         nvgEllipse(vg, 215, 205, 20, 35);
         nvgFillColor(vg, nvgRGBA(120, 60, 180, 255));
         nvgFill(vg);
       }},
      {"vg_strokes",
       [](NVGcontext* vg, int) {
         const int caps[3] = {NVG_BUTT, NVG_ROUND, NVG_SQUARE};
         const int joins[3] = {NVG_MITER, NVG_ROUND, NVG_BEVEL};
         for (int i = 0; i < 3; i++) {
           for (int j = 0; j < 3; j++) {
             float x = 20 + float(j) * 80, y = 20 + float(i) * 75;
             nvgBeginPath(vg);
             nvgMoveTo(vg, x, y + 40);
             nvgLineTo(vg, x + 25, y);
             nvgLineTo(vg, x + 50, y + 40);
             nvgLineCap(vg, caps[i]);
             nvgLineJoin(vg, joins[j]);
             nvgStrokeWidth(vg, 10);
             nvgStrokeColor(vg, nvgRGBA(30, 30, 30, 255));
             nvgStroke(vg);
             nvgBeginPath(vg);
             nvgMoveTo(vg, x, y + 55);
             nvgLineTo(vg, x + 50, y + 55);
             nvgStrokeWidth(vg, 1.5f); // fractional width
             nvgStrokeColor(vg, nvgRGBA(200, 30, 30, 160));
             nvgStroke(vg);
           }
         }
         nvgBeginPath(vg);
         nvgArc(vg, 128, 240, 12, 0, 3.14159f, NVG_CW);
         nvgStrokeWidth(vg, 3);
         nvgStrokeColor(vg, nvgRGBA(0, 90, 200, 255));
         nvgStroke(vg);
       }},
      {"vg_star_and_holes",
       [](NVGcontext* vg, int) {
         goldenStar(vg, 70, 70, 60, 24);
         nvgFillColor(vg, nvgRGBA(230, 170, 20, 255));
         nvgFill(vg);
         nvgStrokeColor(vg, nvgRGBA(60, 40, 0, 255));
         nvgStrokeWidth(vg, 2);
         nvgStroke(vg);
         // A ring: outer circle with a hole.
         nvgBeginPath(vg);
         nvgCircle(vg, 180, 180, 60);
         nvgCircle(vg, 180, 180, 30);
         nvgPathWinding(vg, NVG_HOLE);
         nvgFillColor(vg, nvgRGBA(40, 90, 200, 200));
         nvgFill(vg);
       }},
      {"vg_gradients",
       [](NVGcontext* vg, int) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 10, 236, 60);
         nvgFillPaint(vg,
                      nvgLinearGradient(vg, 10, 0, 246, 0, nvgRGBA(255, 0, 0, 255), nvgRGBA(0, 0, 255, 255)));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgCircle(vg, 70, 150, 60);
         nvgFillPaint(vg, nvgRadialGradient(vg, 70, 150, 10, 60, nvgRGBA(255, 255, 255, 255),
                                            nvgRGBA(0, 128, 0, 255)));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgRect(vg, 140, 90, 110, 110);
         nvgFillPaint(
             vg, nvgBoxGradient(vg, 155, 105, 80, 80, 10, 20, nvgRGBA(0, 0, 0, 200), nvgRGBA(0, 0, 0, 0)));
         nvgFill(vg);
       }},
      {"vg_image_patterns",
       [](NVGcontext* vg, int) {
         std::vector<unsigned char> px = checker(32, 32);
         int img = nvgCreateImageRGBA(vg, 32, 32, NVG_IMAGE_GENERATE_MIPMAPS, px.data());
         ASSERT_GT(img, 0);
         nvgBeginPath(vg);
         nvgRoundedRect(vg, 10, 10, 110, 110, 20);
         nvgFillPaint(vg, nvgImagePattern(vg, 10, 10, 110, 110, 0, img, 1));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgCircle(vg, 190, 65, 55);
         nvgFillPaint(vg, nvgImagePattern(vg, 135, 10, 110, 110, 0, img, 0.6f));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgRect(vg, 40, 140, 180, 100);
         nvgFillPaint(vg, nvgImagePattern(vg, 40, 140, 180, 100, 0.3f, img, 1));
         nvgFill(vg);
       }},
      {"vg_scissor_alpha",
       [](NVGcontext* vg, int) {
         nvgSave(vg);
         nvgScissor(vg, 20, 20, 200, 200);
         nvgIntersectScissor(vg, 60, 0, 200, 120);
         nvgBeginPath(vg);
         nvgRect(vg, 0, 0, 256, 256);
         nvgFillColor(vg, nvgRGBA(200, 30, 120, 255));
         nvgFill(vg);
         nvgRestore(vg);
         nvgSave(vg);
         nvgGlobalAlpha(vg, 0.5f);
         nvgBeginPath(vg);
         nvgRect(vg, 30, 140, 200, 90);
         nvgFillColor(vg, nvgRGBA(0, 0, 0, 255));
         nvgFill(vg);
         nvgRestore(vg);
         nvgSave(vg);
         nvgTranslate(vg, 200, 60);
         nvgRotate(vg, 0.5f);
         nvgScale(vg, 1.5f, 0.5f);
         nvgBeginPath(vg);
         nvgRect(vg, -20, -20, 40, 40);
         nvgFillColor(vg, nvgRGBA(20, 120, 20, 255));
         nvgFill(vg);
         nvgRestore(vg);
       }},
      {"vg_text",
       [](NVGcontext* vg, int font) {
         ASSERT_GE(font, 0);
         nvgFontFaceId(vg, font);
         nvgFillColor(vg, nvgRGBA(20, 20, 20, 255));
         nvgFontSize(vg, 16);
         const int aligns[3] = {NVG_ALIGN_LEFT, NVG_ALIGN_CENTER, NVG_ALIGN_RIGHT};
         const int valigns[4] = {NVG_ALIGN_TOP, NVG_ALIGN_MIDDLE, NVG_ALIGN_BASELINE, NVG_ALIGN_BOTTOM};
         for (int v = 0; v < 4; v++) {
           for (int h = 0; h < 3; h++) {
             nvgTextAlign(vg, aligns[h] | valigns[v]);
             nvgText(vg, 40 + float(h) * 88, 20 + float(v) * 28, "Ag", nullptr);
           }
         }
         nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
         nvgSave(vg);
         nvgTranslate(vg, 60, 170);
         nvgRotate(vg, -0.4f);
         nvgFontSize(vg, 22);
         nvgText(vg, 0, 0, "Exposure", nullptr);
         nvgRestore(vg);
         nvgFontSize(vg, 13);
         nvgTextBox(vg, 130, 140, 110, "Contrast Highlights Shadows wrap in this box", nullptr);
       }},
      {"vg_fallback_glyphs",
       [](NVGcontext* vg, int font) {
         ASSERT_GE(font, 0);
         nvgFontFaceId(vg, font);
         nvgFillColor(vg, nvgRGBA(20, 20, 20, 255));
         nvgFontSize(vg, 40);
         nvgText(vg, 20, 70, "\xE2\x98\x85 \xE2\x9B\x94", nullptr);      // ★ ⛔
         nvgText(vg, 20, 150, "\xF0\x9F\x93\x81 \xE5\x86\x99", nullptr); // 📁 写
       }},
  };
  return s;
}

class VgGolden : public pm::test::VgGL, public ::testing::WithParamInterface<size_t> {};

TEST_P(VgGolden, MatchesReference) {
  const Scene& scene = scenes()[GetParam()];
  int font = loadInter();
  begin();
  scene.draw(vg_, font);
  std::vector<unsigned char> px = end();
  EXPECT_TRUE(matchesGolden(scene.name, kW, kH, px));
}

INSTANTIATE_TEST_SUITE_P(Scenes, VgGolden, ::testing::Range<size_t>(0, scenes().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(scenes()[info.param].name);
                         });

} // namespace

namespace {

class VgRawDraw : public pm::test::VgGL {};

// The viewer's photo quad is raw GL drawn before the vector pass; whatever state it leaves,
// the vectors drawn after it come out right.
TEST_F(VgRawDraw, RawGLRunsFirstAndItsStateDoesNotLeak) {
  begin(1, 1, 1);
  nvgRawDrawBeforeVectors(
      vg_,
      [](void*) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 64, 64); // the bottom-left corner in GL's coordinates
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
        glUseProgram(0);
      },
      nullptr);
  nvgBeginPath(vg_);
  nvgRect(vg_, 100, 100, 50, 50);
  nvgFillColor(vg_, nvgRGBA(0, 255, 0, 128));
  nvgFill(vg_);
  std::vector<unsigned char> px = end();
  auto at = [&](int x, int y) { return &px[size_t((y * kW + x) * 4)]; };
  EXPECT_EQ(0, at(10, kH - 10)[0]);
  EXPECT_EQ(255, at(10, kH - 10)[2]); // the raw clear
  const unsigned char* mid = at(125, 125); // half-transparent green over white, blended
  EXPECT_NEAR(127, mid[0], 2);
  EXPECT_NEAR(255, mid[1], 2);
  EXPECT_NEAR(127, mid[2], 2);
}

} // namespace
