// SPDX-License-Identifier: GPL-3.0-or-later
// Rectangles, small rounded rectangles and circles drawn from their outline's distance: which
// paths the core hands over as shapes, and that the GL draws them as their tessellation would.
#include "tests/stage/vg_scene.h"
#include "tests/support/png_io.h"
#include "win/stage/vg/recording_backend.h"

#include <cctype>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Kind = vg::RecordingBackend::Kind;

// One row of the recognition table: the test runs `draw` in a frame of its own and compares the
// single call recorded with `kind` and, for shapes, with `shape`. Rows that expect a tessellated
// kind leave `shape` empty, and it is not read for them.
struct RecognitionCase {
  const char* name;
  std::function<void(NVGcontext*)> draw; // builds a path and fills or strokes it
  Kind kind;                             // what the back end receives
  // Centre, half extents, a radius per corner and the flag for sharp corners, in view units after
  // the transform. A rect at 10, 20 of size 30 by 40 gives centre 25, 40 and half extents 15, 20.
  vg::Shape shape;                       // when kind is Shape
};

const std::vector<RecognitionCase>& recognitionCases() {
  static const std::vector<RecognitionCase> cases = {
      {"rect",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 20, 30, 40);
         nvgFill(vg);
       },
       Kind::Shape,
       {25, 40, 15, 20, {0, 0, 0, 0}, {}, true}},
      {"rect drawn from its far corner",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         // Negative sizes span the same box, 10 to 40 by 20 to 60, so the expected half extents
         // stay positive and equal those of the row above.
         nvgRect(vg, 40, 60, -30, -40);
         nvgFill(vg);
       },
       Kind::Shape,
       {25, 40, 15, 20, {0, 0, 0, 0}, {}, true}},
      {"rounded rect, translated and scaled",
       [](NVGcontext* vg) {
         nvgTranslate(vg, 5, 7);
         // The scale applies before the translation: x runs from 10 * 2 + 5 = 25 to 30 * 2 + 5 =
         // 65, so the centre is 45 and the half width 20. The radius scales too, from 2 to 4.
         nvgScale(vg, 2, 2);
         nvgBeginPath(vg);
         nvgRoundedRect(vg, 10, 10, 20, 10, 2);
         nvgFill(vg);
       },
       Kind::Shape,
       {45, 37, 20, 10, {4, 4, 4, 4}, {}, false}},
      {"corners of their own radius",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         // The four radii must arrive in argument order, not merely as a set, which is why they
         // all differ.
         nvgRoundedRectVarying(vg, 0, 0, 40, 20, 1, 2, 3, 4);
         nvgFill(vg);
       },
       Kind::Shape,
       {20, 10, 20, 10, {1, 2, 3, 4}, {}, false}},
      {"circle",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         // A circle is the rounded rect whose half extents and corner radii all equal its radius.
         nvgCircle(vg, 50, 60, 5);
         nvgFill(vg);
       },
       Kind::Shape,
       {50, 60, 5, 5, {5, 5, 5, 5}, {}, false}},
      {"rect stroked with miter joins",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 20, 30, 40);
         // The shape describes the path's outline, not the painted area: a width of 3 does not
         // grow the half extents by 1.5.
         nvgStrokeWidth(vg, 3);
         nvgStroke(vg);
       },
       Kind::Shape,
       {25, 40, 15, 20, {0, 0, 0, 0}, {}, true}},
      {"circle stroked",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         nvgCircle(vg, 50, 60, 5);
         nvgStroke(vg);
       },
       Kind::Shape,
       {50, 60, 5, 5, {5, 5, 5, 5}, {}, false}},
      // Everything below stays tessellated.
      {"rect stroked with round joins",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 20, 30, 40);
         nvgLineJoin(vg, NVG_ROUND);
         nvgStroke(vg);
       },
       Kind::Stroke,
       {}},
      {"rect stroked with bevel joins",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 20, 30, 40);
         nvgLineJoin(vg, NVG_BEVEL);
         nvgStroke(vg);
       },
       Kind::Stroke,
       {}},
      {"rect under a short miter limit",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 20, 30, 40);
         // A right-angled miter is about 1.41 times as long as the stroke is wide, so a limit of
         // 1.2 cuts the corners off and the result is no longer a sharp rect.
         nvgMiterLimit(vg, 1.2f);
         nvgStroke(vg);
       },
       Kind::Stroke,
       {}},
      {"ellipse",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         // A shape holds one radius per corner, so corners of 5 by 3 cannot be expressed.
         nvgEllipse(vg, 50, 60, 5, 3);
         nvgFill(vg);
       },
       Kind::Fill,
       {}},
      {"rotated rect",
       [](NVGcontext* vg) {
         // A shape has no angle, only a centre and half extents along the axes.
         nvgRotate(vg, 0.3f);
         nvgBeginPath(vg);
         nvgRect(vg, 10, 20, 30, 40);
         nvgFill(vg);
       },
       Kind::Fill,
       {}},
      {"rect stretched unevenly with round corners",
       [](NVGcontext* vg) {
         // The uneven scale turns the radius of 3 into a corner of 6 by 3. A rect with sharp
         // corners would have no radius to distort.
         nvgScale(vg, 2, 1);
         nvgBeginPath(vg);
         nvgRoundedRect(vg, 10, 20, 30, 40, 3);
         nvgFill(vg);
       },
       Kind::Fill,
       {}},
      {"mirrored corners of their own radius",
       [](NVGcontext* vg) {
         // Mirroring puts the box at 10 to 50 but swaps left and right corners, so radii passed on
         // in argument order would land on the wrong ones.
         nvgScale(vg, -1, 1);
         nvgBeginPath(vg);
         nvgRoundedRectVarying(vg, -50, 0, 40, 20, 1, 2, 3, 4);
         nvgFill(vg);
       },
       Kind::Fill,
       {}},
      {"radius cut to the half height only",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         // The radius is limited on each axis separately: 5 fits the half width of 20 but is cut
         // to the half height of 3, which leaves elliptical corners.
         nvgRoundedRect(vg, 0, 0, 40, 6, 5);
         nvgFill(vg);
       },
       Kind::Fill,
       {}},
      {"large radius",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         // An even radius that fits its box is still tessellated when it is large; the rows above
         // show 4 and 5 accepted.
         nvgRoundedRect(vg, 0, 0, 100, 100, 20);
         nvgFill(vg);
       },
       Kind::Fill,
       {}},
      {"rect with a line after it",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 20, 30, 40);
         nvgLineTo(vg, 80, 80);
         nvgFill(vg);
       },
       Kind::Fill,
       {}},
      {"two rects in one path",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 20, 30, 40);
         nvgRect(vg, 50, 20, 30, 40);
         nvgFill(vg);
       },
       Kind::Fill,
       {}},
      {"rect after a move",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         // The lone move adds a sub-path that paints nothing, yet the path no longer consists of
         // the rect alone.
         nvgMoveTo(vg, 0, 0);
         nvgRect(vg, 10, 20, 30, 40);
         nvgFill(vg);
       },
       Kind::Fill,
       {}},
      {"rect wound as a hole",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 20, 30, 40);
         nvgPathWinding(vg, NVG_HOLE);
         nvgFill(vg);
       },
       Kind::Fill,
       {}},
  };
  return cases;
}

TEST(VgShapes, TheCoreHandsOverOnlyPathsThatAreOneShape) {
  auto* rec = new vg::RecordingBackend;
  // Without this the back end is given tessellations, and each row expecting a shape would fail.
  rec->acceptShapes = true;
  NVGcontext* vg = nvgCreateWithBackend(rec);
  for (const RecognitionCase& c : recognitionCases()) {
    SCOPED_TRACE(c.name);
    nvgBeginFrame(vg, 200, 200, 1);
    nvgSave(vg);
    c.draw(vg);
    nvgRestore(vg);
    nvgEndFrame(vg);
    ASSERT_EQ(1u, rec->calls.size());
    const auto& call = rec->calls[0];
    EXPECT_EQ(int(c.kind), int(call.kind));
    // A mismatch of kind is already reported by the non-fatal check above; going on to the fields
    // would only add noise, since they mean something for shapes alone.
    if (c.kind != Kind::Shape || call.kind != Kind::Shape) continue;
    EXPECT_FLOAT_EQ(c.shape.cx, call.shape.cx);
    EXPECT_FLOAT_EQ(c.shape.cy, call.shape.cy);
    EXPECT_FLOAT_EQ(c.shape.hx, call.shape.hx);
    EXPECT_FLOAT_EQ(c.shape.hy, call.shape.hy);
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(c.shape.radius[i], call.shape.radius[i]) << "corner " << i;
    EXPECT_EQ(c.shape.square, call.shape.square);
  }
  nvgDelete(vg);
}

// A back end that does not draw shapes gets their tessellation, as before.
TEST(VgShapes, ABackEndWithoutShapesGetsTheTessellation) {
  // `acceptShapes` is left at its default here, and the circle is one that the table above expects
  // as a shape when shapes are accepted.
  auto* rec = new vg::RecordingBackend;
  NVGcontext* vg = nvgCreateWithBackend(rec);
  nvgBeginFrame(vg, 200, 200, 1);
  nvgBeginPath(vg);
  nvgCircle(vg, 50, 60, 5);
  nvgFill(vg);
  nvgStroke(vg);
  nvgEndFrame(vg);
  ASSERT_EQ(2u, rec->calls.size());
  EXPECT_EQ(Kind::Fill, rec->calls[0].kind);
  EXPECT_FALSE(rec->calls[0].paths.empty());
  EXPECT_EQ(Kind::Stroke, rec->calls[1].kind);
  nvgDelete(vg);
}

// Groups of shapes as the browser draws them: every paint, strokes thinner and wider than a
// pixel, scissor and global alpha, at fractional positions. Each is drawn over a 256 square.
struct ShapeGroup {
  const char* name;
  // The image handle is passed in because each context creates its own; a group must not keep one
  // between calls.
  std::function<void(NVGcontext*, int image)> draw;
};

// The list serves both the test body, which indexes it, and the instantiation, which takes its
// size and names. A new group therefore gets its tests without further registration.
const std::vector<ShapeGroup>& shapeGroups() {
  static const std::vector<ShapeGroup> groups = {
      {"fills",
       [](NVGcontext* vg, int) {
         const float radii[] = {0, 1.5f, 3, 6};
         for (int i = 0; i < 16; i++) {
           nvgBeginPath(vg);
           // Columns come from i % 4 and rows from i / 4. The step of 60.3 changes the fraction of
           // a pixel from column to column: 8.4, 68.7, 129, 189.3.
           nvgRoundedRect(vg, 8.4f + float(i % 4) * 60.3f, 8.7f + float(i / 4) * 60, 44, 36, radii[i % 4]);
           nvgFillColor(vg, nvgRGBA(200, 40, 40, 255));
           nvgFill(vg);
         }
       }},
      {"gradients and corners of their own radius",
       [](NVGcontext* vg, int) {
         for (int i = 0; i < 16; i++) {
           const float x = 8 + float(i % 4) * 60, y = 8 + float(i / 4) * 60, r = float(i % 4) * 2;
           nvgBeginPath(vg);
           nvgRoundedRectVarying(vg, x, y, 44, 36, r, 0, r * 0.5f, 2);
           nvgFillPaint(
               vg, nvgLinearGradient(vg, x, 0, x + 44, 0, nvgRGBA(0, 0, 255, 255), nvgRGBA(0, 200, 0, 128)));
           nvgFill(vg);
         }
       }},
      {"circles",
       [](NVGcontext* vg, int) {
         for (int i = 0; i < 16; i++) {
           nvgBeginPath(vg);
           // Radii run from 1 to 5.9 over the first two rows, and the last two rows repeat them.
           nvgCircle(vg, 30.25f + float(i % 4) * 60, 30.5f + float(i / 4) * 60, 1 + float(i % 8) * 0.7f);
           nvgFillColor(vg, nvgRGBA(20, 20, 20, 255));
           nvgFill(vg);
         }
       }},
      {"pictures",
       [](NVGcontext* vg, int image) {
         for (int i = 0; i < 16; i++) {
           const float x = 8 + float(i % 4) * 60, y = 8.5f + float(i / 4) * 60;
           nvgBeginPath(vg);
           nvgRoundedRect(vg, x, y, 48, 48, float(i % 4) * 2);
           nvgFillPaint(vg, nvgImagePattern(vg, x, y, 48, 48, 0, image, 1));
           nvgFill(vg);
         }
       }},
      {"rect strokes",
       [](NVGcontext* vg, int) {
         const float widths[] = {0.5f, 1, 1.5f, 3};
         for (int i = 0; i < 16; i++) {
           // Two rows with miter joins and two with round ones, which the core tessellates, so
           // both ways of drawing meet in one frame.
           nvgLineJoin(vg, i < 8 ? NVG_MITER : NVG_ROUND);
           nvgStrokeWidth(vg, widths[i % 4]);
           nvgStrokeColor(vg, nvgRGBA(255, 160, 0, 255));
           nvgBeginPath(vg);
           nvgRect(vg, 10 + float(i % 4) * 60, 10 + float(i / 4) * 60, 40, 36);
           nvgStroke(vg);
         }
       }},
      {"rounded rect strokes",
       [](NVGcontext* vg, int) {
         const float widths[] = {0.5f, 1, 1.5f, 3};
         for (int i = 0; i < 16; i++) {
           nvgStrokeWidth(vg, widths[i % 4]);
           nvgStrokeColor(vg, nvgRGBA(255, 160, 0, 255));
           nvgBeginPath(vg);
           // Width follows the column and radius the row, so each of the four widths meets each
           // radius from 2 to 5.
           nvgRoundedRect(vg, 10.6f + float(i % 4) * 60, 10 + float(i / 4) * 60, 40, 36, 2 + float(i / 4));
           nvgStroke(vg);
         }
       }},
      {"circle strokes",
       [](NVGcontext* vg, int) {
         const float widths[] = {0.5f, 1, 1.5f, 3};
         for (int i = 0; i < 16; i++) {
           const float cx = 30 + float(i % 4) * 60, cy = 30 + float(i / 4) * 60;
           nvgStrokeWidth(vg, widths[i % 4]);
           nvgStrokePaint(
               vg, nvgRadialGradient(vg, cx, cy, 2, 8, nvgRGBA(0, 0, 0, 255), nvgRGBA(0, 90, 255, 255)));
           nvgBeginPath(vg);
           nvgCircle(vg, cx, cy, 3 + float(i / 4));
           nvgStroke(vg);
         }
       }},
      // Shapes well inside the clip are drawn as unclipped; those near or across its edges keep it.
      {"within a clip and across its edges",
       [](NVGcontext* vg, int image) {
         // The clip covers 30.5 to 220.5 by 20 to 220. The outer columns and rows of the grid
         // cross it, such as the first column at 4 to 44, while the middle ones lie inside.
         nvgScissor(vg, 30.5f, 20, 190, 200);
         for (int i = 0; i < 25; i++) {
           const float x = 4 + float(i % 5) * 48 + float(i / 5) * 0.25f, y = 6 + float(i / 5) * 48;
           nvgBeginPath(vg);
           if (i % 3 == 0)
             nvgRect(vg, x, y, 40, 36);
           else
             nvgRoundedRect(vg, x, y, 40, 36, float(i % 4) + 1);
           if (i % 2)
             nvgFillPaint(vg, nvgImagePattern(vg, x, y, 40, 36, 0, image, 1));
           else
             nvgFillColor(vg, nvgRGBA(30, 60, 200, 255));
           nvgFill(vg);
         }
       }},
      {"scissor and alpha",
       [](NVGcontext* vg, int) {
         nvgGlobalAlpha(vg, 0.5f);
         // Each card spans 8 to 248 vertically and so crosses the clip's top and bottom; the first
         // is also cut at the left, and the last, starting at 228, falls wholly outside.
         nvgScissor(vg, 14.5f, 20, 200, 200);
         for (int i = 0; i < 12; i++) {
           nvgBeginPath(vg);
           nvgRoundedRect(vg, 8 + float(i) * 20, 8, 14, 240, 4);
           nvgFillPaint(vg, nvgBoxGradient(vg, 8 + float(i) * 20, 20, 14, 200, 3, 6, nvgRGBA(0, 0, 0, 255),
                                           nvgRGBA(255, 255, 255, 0)));
           nvgFill(vg);
         }
       }},
  };
  return groups;
}

// The parameters are an index into `shapeGroups()` and a device pixel ratio. The fixture skips the
// body where no off-screen GL can be made, so `vg_` is valid in it.
class VgShapesGL : public pm::test::VgGL, public ::testing::WithParamInterface<std::tuple<size_t, float>> {};

// The tessellation's chords lie slightly inside curves, so the two roads differ only on
// anti-aliased edges; they must agree within the reference images' tolerance.
TEST_P(VgShapesGL, DrawAsTheirTessellation) {
  const ShapeGroup& group = shapeGroups()[std::get<0>(GetParam())];
  const float dpr = std::get<1>(GetParam());
  const char* err = nullptr;
  // The reference context shares the fixture's GL context and target, and differs by the flag that
  // makes it tessellate shapes.
  NVGcontext* tessellated = nvgCreateGL3(&err, NVG_GL_TESSELLATE_SHAPES);
  ASSERT_NE(nullptr, tessellated) << (err ? err : "");
  std::vector<unsigned char> checker(16 * 16 * 4);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      unsigned char* p = &checker[size_t((y * 16 + x) * 4)];
      const bool on = ((x / 4) + (y / 4)) % 2;
      p[0] = on ? 230 : 20, p[1] = on ? 90 : 140, p[2] = 40, p[3] = 255;
    }
  // Index 0 is the picture drawn from distances and index 1 the tessellated one; the file names
  // written below rely on this order.
  std::vector<unsigned char> pictures[2];
  NVGcontext* contexts[2] = {vg_, tessellated};
  for (int k = 0; k < 2; k++) {
    const int image = nvgCreateImageRGBA(contexts[k], 16, 16, 0, checker.data());
    ASSERT_GT(image, 0);
    gl_->clear(1, 1, 1, 1);
    // At a ratio of 2 the frame is 128 view units wide, and the scale of 0.5 brings a group's 256
    // units back onto the 256 pixels.
    nvgBeginFrame(contexts[k], float(kW) / dpr, float(kH) / dpr, dpr);
    // The same device pixels at either ratio; at 2x the fringe is half a view unit.
    nvgScale(contexts[k], 1 / dpr, 1 / dpr);
    group.draw(contexts[k], image);
    nvgEndFrame(contexts[k]);
    // Both contexts draw to the same target, so the pixels must be read before the next round
    // clears them.
    pictures[k] = gl_->readPixels();
  }
  nvgDelete(tessellated);
  const pm::test::ImageDiff diff = pm::test::compareImages(pictures[0], pictures[1]);
  // The first limit bounds how much of the picture may differ by more than 3 levels, the second
  // how far any one value may stray. Neither check is fatal, so the pictures below are still
  // written.
  EXPECT_GE(diff.fractionWithin3, 0.995);
  EXPECT_LE(diff.maxDifference, 32);
  if (::testing::Test::HasFailure()) {
    pm::test::writePng("shapes-distance.png", kW, kH, pictures[0]);
    pm::test::writePng("shapes-tessellated.png", kW, kH, pictures[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, VgShapesGL,
                         ::testing::Combine(::testing::Range<size_t>(0, shapeGroups().size()),
                                            ::testing::Values(1.0f, 2.0f)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, float>>& info) {
                           std::string name = shapeGroups()[std::get<0>(info.param)].name;
                           // Test names may hold only letters, digits and underscores: "rect
                           // strokes" at 2x becomes "rect_strokes_2x". Group names must stay
                           // distinct after this replacement.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + (std::get<1>(info.param) == 1.0f ? "_1x" : "_2x");
                         });

} // namespace
