// SPDX-License-Identifier: GPL-3.0-or-later
// Reference scenes of the vector renderer compared with checked-in golden images.
#include "tests/stage/vg_scene.h"
#include "tests/support/png_io.h"

#include <epoxy/gl.h>

#include <cmath>
#include <functional>
#include <vector>

using pm::test::matchesGolden;

namespace {

// Renders a table of named scenes through a real GL context and compares the pixels with stored
// images, then tests how vector frames stand up to raw GL and to one another. The scene table's
// index is the test parameter, and a scene's name serves both its golden image and its test name.
// Each test draws between the fixture's begin() and end(), and end() hands back the pixels. The
// golden tests judge one scene at a time, while the later fixtures compute their expected colours
// or take them from earlier frames of the same context.
struct Scene {
  // Also used as the test's name suffix, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  // The font handle may be negative if loading failed; scenes that draw text check it first, the
  // others ignore it.
  std::function<void(NVGcontext*, int font)> draw;
};

// Leaves the closed path current and unpainted, so a caller can fill and stroke the same outline.
// The angle starts at minus a quarter turn, which puts the first point at the top: for centre (70,
// 70) and radii 60 and 24 it is (70, 10), and the next is about (84.1, 50.6).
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

// Tightly packed RGBA rows of 8-pixel squares. Pixel (0, 0) is blue, (8, 0) gives 1 + 0 and is
// red, and (8, 8) gives 1 + 1, which is even and blue again.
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

// The table is a local static, built on the first call. The suite below asks for its size while
// globals are still being initialised, and a plain global could not be relied on to exist by then.
// References into it stay valid for the whole run.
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
         // The radii run clockwise from the top left corner: 0, 30, 6, 18.
         nvgRoundedRectVarying(vg, 10, 90, 230, 70, 0, 30, 6, 18);
         nvgFillColor(vg, nvgRGBA(30, 160, 80, 255));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgRect(vg, 20.5f, 180.25f, 60.3f, 50.6f); // fractional edges are anti-aliased
         nvgFillColor(vg, nvgRGBA(0, 0, 0, 255));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgCircle(vg, 150, 205, 35);
         // Shares one path and one fill with the circle. They do not overlap, as the circle ends
         // at x 185 and the ellipse starts at 195.
         nvgEllipse(vg, 215, 205, 20, 35);
         nvgFillColor(vg, nvgRGBA(120, 60, 180, 255));
         nvgFill(vg);
       }},
      {"vg_strokes",
       [](NVGcontext* vg, int) {
         const int caps[3] = {NVG_BUTT, NVG_ROUND, NVG_SQUARE};
         const int joins[3] = {NVG_MITER, NVG_ROUND, NVG_BEVEL};
         // Rows take the caps and columns the joins, so the nine cells show each pairing once.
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
             // Cap and join are still those of the cell, so the thin line shows the cap at a small
             // width too.
             nvgStrokeWidth(vg, 1.5f); // fractional width
             nvgStrokeColor(vg, nvgRGBA(200, 30, 30, 160));
             nvgStroke(vg);
           }
         }
         nvgBeginPath(vg);
         // Half a circle, running below its centre since y grows downwards. It inherits the square
         // cap and bevel join of the last cell.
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
         // Filling does not use up the path, so the stroke follows the same star without building
         // it again.
         nvgStrokeColor(vg, nvgRGBA(60, 40, 0, 255));
         nvgStrokeWidth(vg, 2);
         nvgStroke(vg);
         // A ring: outer circle with a hole.
         nvgBeginPath(vg);
         nvgCircle(vg, 180, 180, 60);
         nvgCircle(vg, 180, 180, 30);
         // Turns only the circle added last, the inner one, into a hole, leaving a ring from
         // radius 30 to 60.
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
         // The box spans 155 to 235 across and the feather of 20 is centred on its edge, so the
         // fade ends 10 outside it. The rectangle leaves 15 on each side, and so the whole fade is
         // visible.
         nvgFillPaint(
             vg, nvgBoxGradient(vg, 155, 105, 80, 80, 10, 20, nvgRGBA(0, 0, 0, 200), nvgRGBA(0, 0, 0, 0)));
         nvgFill(vg);
       }},
      {"vg_image_patterns",
       [](NVGcontext* vg, int) {
         std::vector<unsigned char> px = checker(32, 32);
         int img = nvgCreateImageRGBA(vg, 32, 32, NVG_IMAGE_GENERATE_MIPMAPS, px.data());
         // A failure here leaves only this lambda; the calling test goes on to read and compare
         // the frame.
         ASSERT_GT(img, 0);
         nvgBeginPath(vg);
         nvgRoundedRect(vg, 10, 10, 110, 110, 20);
         nvgFillPaint(vg, nvgImagePattern(vg, 10, 10, 110, 110, 0, img, 1));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgCircle(vg, 190, 65, 55);
         // The pattern's square is the circle's bounding box, 190 minus 55 to 190 plus 55, so the
         // circle shows the picture once, at 0.6 alpha.
         nvgFillPaint(vg, nvgImagePattern(vg, 135, 10, 110, 110, 0, img, 0.6f));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgRect(vg, 40, 140, 180, 100);
         // The picture turns about its own corner at (40, 140) while the rectangle stays upright,
         // so parts of the rectangle lie beyond the picture's edge.
         nvgFillPaint(vg, nvgImagePattern(vg, 40, 140, 180, 100, 0.3f, img, 1));
         nvgFill(vg);
       }},
      {"vg_scissor_alpha",
       [](NVGcontext* vg, int) {
         nvgSave(vg);
         nvgScissor(vg, 20, 20, 200, 200);
         // Leaves x 60 to 220 and y 20 to 120. The rectangle below is larger than that on all
         // sides, so the shape seen is the scissor itself.
         nvgIntersectScissor(vg, 60, 0, 200, 120);
         nvgBeginPath(vg);
         nvgRect(vg, 0, 0, 256, 256);
         nvgFillColor(vg, nvgRGBA(200, 30, 120, 255));
         nvgFill(vg);
         // Drops both scissors; without this the next rectangle, which starts at y 140, would be
         // cut away entirely.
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
         // The call made last acts on the shape first: the 40 by 40 square becomes 60 by 20, is
         // then turned by 0.5 radians and at last moved to (200, 60).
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
             // Anchors sit at x 40, 128 and 216 and at y 20, 48, 76 and 104, one for each pair of
             // alignments.
             nvgText(vg, 40 + float(h) * 88, 20 + float(v) * 28, "Ag", nullptr);
           }
         }
         // Alignment is kept state; the last cell left it at right and bottom, which would shift
         // the texts below.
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
         // The folder lies outside the basic plane and takes four bytes in UTF-8, where the other
         // symbols take three.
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

// On the CPU's rasterizer a frame clears the stencil only at a new size: each fill and stroke
// must put it back to 0 wherever it counted into it, or the next frame's fills would draw wrong.
TEST_P(VgGolden, LeavesTheStencilAtZero) {
  const Scene& scene = scenes()[GetParam()];
  int font = loadInter();
  // What the first frame leaves in the stencil can only spoil a later one, so the scene is drawn
  // twice and both frames are compared.
  for (int frame = 0; frame < 2; ++frame) {
    begin();
    scene.draw(vg_, font);
    const std::vector<unsigned char> px = end();
    EXPECT_TRUE(matchesGolden(scene.name, kW, kH, px)) << "frame " << frame;
    // Filled with a value other than 0, so that a read which fails and writes nothing counts as
    // dirty and not as clean.
    std::vector<unsigned char> stencil(size_t(kW) * kH, 0xEE);
    // Rows are then packed without padding, which the buffer of exactly kW times kH bytes relies
    // on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    size_t left = 0;
    for (unsigned char v : stencil) left += v != 0;
    EXPECT_EQ(left, 0u) << scene.name << ", frame " << frame << ": pixels whose stencil is not 0";
  }
}

// The range excludes its end, so it covers each index of the table, and a new scene joins both
// tests by being added there.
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
        // Each state left behind would show in the square drawn later: the scissor box does not
        // reach it, the colour mask blocks its green, and with blending off it would not mix with
        // the white.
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
  // Rows count from the top, so y = kH - 10 lies near the bottom edge, inside the raw callback's
  // 64 by 64 box.
  auto at = [&](int x, int y) { return &px[size_t((y * kW + x) * 4)]; };
  EXPECT_EQ(0, at(10, kH - 10)[0]);
  EXPECT_EQ(255, at(10, kH - 10)[2]);      // the raw clear
  // An alpha of 128/255 is about 0.502: red and blue fall from 255 to about 127, while green stays
  // at 255. The tolerance of 2 allows for rounding.
  const unsigned char* mid = at(125, 125); // half-transparent green over white, blended
  EXPECT_NEAR(127, mid[0], 2);
  EXPECT_NEAR(255, mid[1], 2);
  EXPECT_NEAR(127, mid[2], 2);
}

} // namespace

namespace {

// The back end keeps its vertex buffer across frames and skips uniforms and textures the GL
// already holds; a frame must come out the same whatever frame, or raw GL, came before it.
class VgFrameSequence : public pm::test::VgGL {
protected:
  void SetUp() override {
    VgGL::SetUp();
    // The base set-up may end without a context, and returning from it does not stop this method.
    if (!vg_) return;
    const std::vector<unsigned char> a = checker(32, 32);
    std::vector<unsigned char> b(32 * 32 * 4, 255);
    for (size_t i = 0; i < b.size(); i += 4) b[i + 1] = 0; // magenta
    images_[0] = nvgCreateImageRGBA(vg_, 32, 32, NVG_IMAGE_GENERATE_MIPMAPS, a.data());
    images_[1] = nvgCreateImageRGBA(vg_, 32, 32, 0, b.data());
  }
  // n cells of a picture, a ring and a mark; more cells, more vertices than the last frame.
  std::vector<unsigned char> cells(int n, NVGrawDrawFn raw = nullptr) {
    begin();
    // The object itself is the callback's user pointer; that is how a plain function reaches
    // foreign_.
    if (raw) nvgRawDrawBeforeVectors(vg_, raw, this);
    for (int i = 0; i < n; i++) {
      // Sixteen cells to a row, 16 pixels apart: cell 17 starts at (16, 16), and 256 cells reach
      // 256 pixels both ways.
      const float x = float(i % 16) * 16, y = float(i / 16) * 16;
      nvgBeginPath(vg_);
      nvgRect(vg_, x + 1, y + 1, 12, 12);
      // The picture changes after three cells: 0 to 2 use the first, 3 to 5 the second. A frame
      // thus has both fills that repeat the texture of the last one and fills that must switch it.
      nvgFillPaint(vg_, nvgImagePattern(vg_, x + 1, y + 1, 12, 12, 0, images_[size_t(i / 3 % 2)], 1));
      nvgFill(vg_);
      nvgBeginPath(vg_);
      nvgRoundedRect(vg_, x + 0.5f, y + 0.5f, 14, 14, 3);
      nvgStrokeColor(vg_, nvgRGBA(20, 20, 20, 200));
      nvgStroke(vg_);
      nvgBeginPath(vg_);
      nvgCircle(vg_, x + 11, y + 11, 2);
      nvgFillColor(vg_, i % 2 ? nvgRGBA(255, 204, 0, 255) : nvgRGBA(0, 120, 255, 255));
      nvgFill(vg_);
    }
    // The frame ends with the picture it started with, as the next frame starts again.
    nvgBeginPath(vg_);
    nvgRect(vg_, 200, 200, 40, 40);
    nvgFillPaint(vg_, nvgImagePattern(vg_, 200, 200, 40, 40, 0, images_[0], 1));
    nvgFill(vg_);
    return end();
  }
  int images_[2] = {0, 0};

public:
  // Public because the callback reaches it through a VgFrameSequence pointer from the derived test
  // class, where protected access is refused.
  GLuint foreign_ = 0; // read by the raw drawing callback
};

TEST_F(VgFrameSequence, AFrameDrawsTheSameAfterAnyOtherFrame) {
  // The references are drawn in growing order, 3, 60 and 256 cells, so each has more vertices than
  // the frame before. The cases below then repeat these counts after other predecessors.
  const std::vector<unsigned char> few = cells(3), some = cells(60), many = cells(256);
  struct Case {
    const char* what;
    int n;
    const std::vector<unsigned char>* expected;
  };
  const Case cases[] = {
      {"fewer cells after more", 3, &few},
      {"more cells than any frame before", 256, &many},
      {"a middle frame after the largest", 60, &some},
      {"the same frame twice", 60, &some},
  };
  // Whole frames must be equal to the byte; the drawing is the same, so no tolerance is called
  // for.
  for (const Case& c : cases) EXPECT_TRUE(cells(c.n) == *c.expected) << c.what;

  // Raw GL before the vectors binds a texture of its own and uses another program.
  glGenTextures(1, &foreign_);
  // All 64 bytes are 255, so the texels are opaque white and differ from both pictures if they
  // appear in a cell.
  const std::vector<unsigned char> red(4 * 4 * 4, 255);
  glBindTexture(GL_TEXTURE_2D, foreign_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // It captures nothing, which lets it convert to the plain function pointer the API takes.
  const NVGrawDrawFn bindForeign = [](void* self) {
    glActiveTexture(GL_TEXTURE0);
    // The binding is left in place on purpose: a back end that still believed its own texture was
    // bound would paint the first cells with this one.
    glBindTexture(GL_TEXTURE_2D, static_cast<VgFrameSequence*>(self)->foreign_);
    glUseProgram(0);
  };
  EXPECT_TRUE(cells(60, bindForeign) == some) << "after raw GL bound its own texture";
  // Deleted only after the frame that binds it has been drawn and read back.
  glDeleteTextures(1, &foreign_);
}

} // namespace
