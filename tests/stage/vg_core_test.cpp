// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer's core against the recording back end: tessellation decisions, state, text
// measuring and failures, with no GL context.
#include "tests/stage/vg_scene.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Runs the vector API against a back end that stores draw calls, so the tests can read paints,
// path vertices and triangles as plain data. The fixture gives each test a fresh context that owns
// its recorder. A test sets state, draws between nvgBeginFrame and nvgEndFrame, and only then
// reads rec_->calls, which holds the calls of the latest frame alone. The text tests first load a
// font from a file and select it by handle, since a context starts with no usable face.
class VgCore : public ::testing::Test {
protected:
  void SetUp() override {
    rec_ = new vg::RecordingBackend;
    vg_ = nvgCreateWithBackend(rec_);
    ASSERT_NE(nullptr, vg_);
  }
  void TearDown() override { nvgDelete(vg_); }
  vg::RecordingBackend* rec_ = nullptr; // owned by the context
  NVGcontext* vg_ = nullptr;
};

// Ten points, 36 degrees apart, alternate between radius 50 and 20 around (60, 60): the first is
// (110, 60), the second about (76.2, 71.8). The five inner points bend inwards, which makes the
// outline concave. The path is left unfilled for the caller.
void star(NVGcontext* vg) {
  nvgBeginPath(vg);
  for (int i = 0; i < 10; i++) {
    float r = (i % 2) ? 20.0f : 50.0f, a = float(i) * 3.14159265f / 5;
    if (i == 0)
      nvgMoveTo(vg, 60 + std::cos(a) * r, 60 + std::sin(a) * r);
    else
      nvgLineTo(vg, 60 + std::cos(a) * r, 60 + std::sin(a) * r);
  }
  nvgClosePath(vg);
}

// The two rectangles are convex one by one, yet the fill as a whole must not be marked convex: the
// flag speaks for the call, and this call has two subpaths. The rounded rectangle has four unequal
// radii, one of them 0, and still counts as convex.
TEST_F(VgCore, ConvexShapesFillDirectlyAndConcaveOnesThroughTheStencil) {
  struct Case {
    const char* name;
    void (*path)(NVGcontext*);
    bool convex;
  } cases[] = {
      {"rect", [](NVGcontext* vg) { nvgBeginPath(vg), nvgRect(vg, 1, 1, 10, 10); }, true},
      {"circle", [](NVGcontext* vg) { nvgBeginPath(vg), nvgCircle(vg, 50, 50, 30); }, true},
      {"rounded rect",
       [](NVGcontext* vg) { nvgBeginPath(vg), nvgRoundedRectVarying(vg, 0, 0, 80, 40, 0, 10, 3, 20); }, true},
      {"star", star, false},
      {"two rects",
       [](NVGcontext* vg) { nvgBeginPath(vg), nvgRect(vg, 0, 0, 5, 5), nvgRect(vg, 10, 0, 5, 5); }, false},
  };
  for (const Case& c : cases) {
    nvgBeginFrame(vg_, 200, 200, 1);
    c.path(vg_);
    nvgFill(vg_);
    nvgEndFrame(vg_);
    // A fatal check, because the next line indexes the list. It also holds that each frame starts
    // with an empty list: the fifth case would otherwise see five calls.
    ASSERT_EQ(1u, rec_->calls.size()) << c.name;
    EXPECT_EQ(c.convex, rec_->calls[0].convex) << c.name;
  }
}

TEST_F(VgCore, HolesAreWoundAgainstTheirOuterShape) {
  nvgBeginFrame(vg_, 200, 200, 1);
  nvgBeginPath(vg_);
  nvgRect(vg_, 0, 0, 100, 100);
  nvgRect(vg_, 25, 25, 50, 50);
  // The winding applies to the subpath added last, so only the inner rectangle becomes a hole.
  // Called before the second nvgRect, it would turn the outer one round instead.
  nvgPathWinding(vg_, NVG_HOLE);
  nvgFill(vg_);
  nvgEndFrame(vg_);
  ASSERT_EQ(1u, rec_->calls.size());
  const auto& paths = rec_->calls[0].paths;
  ASSERT_EQ(2u, paths.size());
  // Shoelace sum, which is twice the signed area; only its sign matters here, as it tells the
  // direction the outline runs. The unit square (0,0), (1,0), (1,1), (0,1) gives 2, and the same
  // corners in reverse order give -2.
  auto area = [](const std::vector<vg::Vertex>& v) {
    double a = 0;
    for (size_t i = 0; i < v.size(); i++) {
      const vg::Vertex& p = v[i];
      // The index wraps, so the last vertex pairs with the first and the outline is closed.
      const vg::Vertex& q = v[(i + 1) % v.size()];
      a += double(p.x) * q.y - double(q.x) * p.y;
    }
    return a;
  };
  EXPECT_GT(area(paths[0].fill), 0);
  EXPECT_LT(area(paths[1].fill), 0); // opposite winding: the non-zero rule leaves the hole empty
}

TEST_F(VgCore, GlobalAlphaAndScissorReachTheBackEnd) {
  nvgBeginFrame(vg_, 200, 200, 2);
  nvgGlobalAlpha(vg_, 0.5f);
  nvgScissor(vg_, 10, 10, 100, 100);
  // The move comes between the two scissors: the first keeps its place at 10 to 110 on both axes,
  // while the second is shifted with the transform.
  nvgTranslate(vg_, 5, 0);
  // Shifted by 5, this one covers x 55 to 155 and y 50 to 150. Cut with the first, x 55 to 110 and
  // y 50 to 110 remain, hence the width of 55 and the height of 60 below.
  nvgIntersectScissor(vg_, 50, 50, 100, 100);
  nvgBeginPath(vg_);
  nvgRect(vg_, 0, 0, 10, 10);
  nvgFillColor(vg_, nvgRGBA(255, 0, 0, 255));
  nvgFill(vg_);
  nvgEndFrame(vg_);
  ASSERT_EQ(1u, rec_->calls.size());
  const vg::DrawPaint& p = rec_->calls[0].paint;
  // The fill colour is opaque, so its alpha of 1 times the global 0.5 gives 0.5. The colour was
  // set after the global alpha, and the product shows up in the recorded paint.
  EXPECT_FLOAT_EQ(0.5f, p.paint.innerColor.a);
  EXPECT_FLOAT_EQ(55, p.scissor.x);
  EXPECT_FLOAT_EQ(50, p.scissor.y);
  EXPECT_FLOAT_EQ(55, p.scissor.w); // the first scissor ends at 110
  EXPECT_FLOAT_EQ(60, p.scissor.h);
  EXPECT_FLOAT_EQ(0.5f, p.fringe); // one device pixel at scale 2
}

// A colour set over a gradient or an image pattern leaves nothing of them in the paint (the
// back end shades by every field), and the colour is scaled by the global alpha alone.
TEST_F(VgCore, AColourSetOverAnotherPaintLeavesNothingOfIt) {
  struct Case {
    const char* name;
    void (*set)(NVGcontext*, NVGpaint);
    void (*draw)(NVGcontext*);
  };
  const Case cases[] = {
      {"fill", nvgFillPaint, nvgFill},
      {"stroke", nvgStrokePaint, nvgStroke},
  };
  const NVGcolor colour = nvgRGBA(10, 200, 30, 128);
  for (const Case& c : cases) {
    nvgBeginFrame(vg_, 200, 200, 1);
    nvgGlobalAlpha(vg_, 0.5f);
    // With a moved and turned transform, a paint matrix left over from the gradient or the pattern
    // differs from the default one and shows in the comparison.
    nvgTranslate(vg_, 20, 30);
    nvgRotate(vg_, 0.3f);
    c.set(vg_, nvgBoxGradient(vg_, 1, 2, 30, 40, 5, 6, nvgRGBA(1, 2, 3, 4), nvgRGBA(5, 6, 7, 8)));
    // Image handle 9 was never created. That does no harm, as the colour replaces the pattern
    // before anything is drawn.
    c.set(vg_, nvgImagePattern(vg_, 3, 4, 50, 60, 0.7f, 9, 0.25f));
    // The setter's address tells which of the two cases runs, so the colour goes to the same paint
    // slot that just held the pattern.
    if (c.set == nvgFillPaint)
      nvgFillColor(vg_, colour);
    else
      nvgStrokeColor(vg_, colour);
    nvgBeginPath(vg_);
    nvgMoveTo(vg_, 0, 0);
    nvgLineTo(vg_, 40, 0);
    nvgLineTo(vg_, 20, 30);
    nvgClosePath(vg_);
    c.draw(vg_);
    nvgEndFrame(vg_);
    ASSERT_EQ(1u, rec_->calls.size()) << c.name;
    NVGpaint expected; // a plain colour paint is the default one in that colour
    expected.innerColor = expected.outerColor = colour;
    // 128/255 times 0.5 is about 0.251. Had the pattern's own alpha of 0.25 stayed in the product,
    // the result would be about 0.063.
    expected.innerColor.a = expected.outerColor.a = colour.a * 0.5f;
    const NVGpaint& got = rec_->calls[0].paint.paint;
    // A comparison of bytes takes in the whole struct, so a new field in NVGpaint is covered
    // without a change here, provided that its default is also what a plain colour leaves in it.
    EXPECT_EQ(0, std::memcmp(&expected, &got, sizeof expected)) << c.name;
  }
}

TEST_F(VgCore, SaveRestoreKeepsState) {
  nvgBeginFrame(vg_, 100, 100, 1);
  nvgStrokeWidth(vg_, 3);
  nvgSave(vg_);
  nvgStrokeWidth(vg_, 7);
  nvgTranslate(vg_, 10, 10);
  nvgRestore(vg_);
  float xf[6];
  nvgCurrentTransform(vg_, xf);
  // xf[4] is the horizontal translation; 0 shows that the move by 10 went away with the saved
  // state.
  EXPECT_FLOAT_EQ(0, xf[4]);
  nvgBeginPath(vg_);
  nvgMoveTo(vg_, 0, 0);
  nvgLineTo(vg_, 10, 0);
  nvgStroke(vg_);
  nvgEndFrame(vg_);
  ASSERT_EQ(1u, rec_->calls.size());
  EXPECT_FLOAT_EQ(3 + 1, rec_->calls[0].paint.strokeWidth); // width plus the fringe
}

#ifndef NDEBUG
// The loop saves NVG_MAX_STATES + 1 times, one more than the limit's own number. The statement
// runs in a child process that dies at the assert, so it builds its own context there. With NDEBUG
// set, asserts vanish and nothing would die, hence the guard around the test.
TEST(VgCoreDeath, OverflowingTheStateStackAsserts) {
  EXPECT_DEATH(
      {
        NVGcontext* vg = nvgCreateWithBackend(new vg::RecordingBackend);
        nvgBeginFrame(vg, 10, 10, 1);
        for (int i = 0; i <= NVG_MAX_STATES; i++) nvgSave(vg);
      },
      "state stack overflow");
}
#endif

// For images 0 means failure and real handles are positive, unlike fonts, where 0 is a valid
// handle and failures are negative.
TEST_F(VgCore, TextureFailuresAreReported) {
  EXPECT_EQ(0, nvgCreateImageRGBA(vg_, 0, 10, 0, nullptr));
  EXPECT_EQ(0, nvgCreateImageRGBA(vg_, 5000, 10, 0, nullptr));
  // The size is now acceptable, so this failure comes from the back end and not from the size
  // check.
  rec_->failTextures = true;
  EXPECT_EQ(0, nvgCreateImageRGBA(vg_, 10, 10, 0, nullptr));
  rec_->failTextures = false;
  int img = nvgCreateImageRGBA16F(vg_, 8, 4, 0, nullptr);
  ASSERT_GT(img, 0);
  int w = 0, h = 0;
  nvgImageSize(vg_, img, &w, &h);
  EXPECT_EQ(8, w);
  EXPECT_EQ(4, h);
  // Four half-float channels take 8 bytes a pixel, so the full 8 by 4 image needs 256 bytes.
  std::vector<unsigned char> data(8 * 4 * 8);
  EXPECT_FALSE(nvgUpdateImageRegion(vg_, img, 4, 0, 8, 4, data.data())); // outside the image
  // 4 + 4 ends exactly at the image's width of 8 and is accepted; the call before reached 4 + 8 =
  // 12 and had to be refused whole.
  EXPECT_TRUE(nvgUpdateImageRegion(vg_, img, 4, 0, 4, 4, data.data()));
  nvgDeleteImage(vg_, img);
  nvgImageSize(vg_, img, &w, &h);
  // w still held 8 from the earlier query, so 0 proves that a deleted handle writes a size of zero
  // and does not leave the output untouched.
  EXPECT_EQ(0, w);
}

TEST_F(VgCore, MissingFontsGiveNegativeHandlesAndDrawNothing) {
  EXPECT_LT(nvgCreateFont(vg_, "x", "/nonexistent/font.ttf"), 0);
  EXPECT_LT(nvgCreateFont(vg_, "x", nullptr), 0);
  const unsigned char junk[] = {1, 2, 3, 4};
  EXPECT_LT(nvgCreateFontMem(vg_, "x", junk, sizeof junk, 0), 0);
  // The file is a real font; only the face index is out of range.
  EXPECT_LT(nvgCreateFontAtIndex(vg_, "x", pm::test::kInterPath, 99), 0);
  nvgBeginFrame(vg_, 100, 100, 1);
  // Each attempt to register "x" failed, so the name finds no face and both measuring and drawing
  // must cope without one.
  nvgFontFace(vg_, "x");
  nvgFontSize(vg_, 20);
  float bounds[4] = {1, 1, 1, 1};
  EXPECT_EQ(0.0f, nvgTextBounds(vg_, 0, 0, "Hello", nullptr, bounds));
  nvgText(vg_, 10, 10, "Hello", nullptr);
  nvgEndFrame(vg_);
  EXPECT_TRUE(rec_->calls.empty());
}

TEST_F(VgCore, TextAdvancesScaleLinearlyWithSize) {
  int font = nvgCreateFont(vg_, "sf", pm::test::kInterPath);
  ASSERT_GE(font, 0);
  const char* text = "Library Develop Exposure Contrast Highlights Shadows Capture Time Inspector Metadata";
  nvgFontFaceId(vg_, font);
  nvgFontSize(vg_, 100);
  float at100 = nvgTextBounds(vg_, 0, 0, text, nullptr, nullptr);
  // The long string keeps the width large, so that small roundings of single advances stay far
  // below the tolerance used in the loop.
  ASSERT_GT(at100, 1000.0f);
  for (float size : {7.0f, 11.0f, 13.5f, 24.0f, 48.0f}) {
    nvgFontSize(vg_, size);
    float w = nvgTextBounds(vg_, 0, 0, text, nullptr, nullptr);
    // The tolerance is half a percent of the expected width: if the text is 4000 wide at size 100,
    // size 7 must give 280 within 1.4.
    EXPECT_NEAR(at100 * size / 100.0f, w, at100 * size / 100.0f * 0.005f) << size;
  }
  nvgFontSize(vg_, 100);
  // Exact equality is meant: measuring at other sizes in between must not change the result for
  // this one.
  EXPECT_EQ(at100, nvgTextBounds(vg_, 0, 0, text, nullptr, nullptr)); // stable
}

TEST_F(VgCore, TextAlignmentMovesTheBounds) {
  int font = nvgCreateFont(vg_, "sf", pm::test::kInterPath);
  ASSERT_GE(font, 0);
  nvgFontFaceId(vg_, font);
  nvgFontSize(vg_, 20);
  float asc = 0, desc = 0, lh = 0;
  nvgTextMetrics(vg_, &asc, &desc, &lh);
  ASSERT_GT(asc, 0);
  ASSERT_LT(desc, 0);
  // Filled as left, top, right, bottom, with y growing downwards; the top of baseline text is
  // therefore the anchor minus the ascender.
  float b[4];
  nvgTextAlign(vg_, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
  float w = nvgTextBounds(vg_, 100, 50, "Word", nullptr, b);
  EXPECT_FLOAT_EQ(100, b[0]);
  EXPECT_FLOAT_EQ(50 - asc, b[1]);
  nvgTextAlign(vg_, NVG_ALIGN_RIGHT | NVG_ALIGN_TOP);
  nvgTextBounds(vg_, 100, 50, "Word", nullptr, b);
  EXPECT_FLOAT_EQ(100 - w, b[0]);
  EXPECT_FLOAT_EQ(50, b[1]);
  nvgTextAlign(vg_, NVG_ALIGN_CENTER | NVG_ALIGN_BOTTOM);
  nvgTextBounds(vg_, 100, 50, "Word", nullptr, b);
  EXPECT_FLOAT_EQ(100 - w / 2, b[0]);
  EXPECT_FLOAT_EQ(50, b[3]);
}

TEST_F(VgCore, BreakLinesWrapsAtSpacesAndCutsLongWords) {
  int font = nvgCreateFont(vg_, "sf", pm::test::kInterPath);
  ASSERT_GE(font, 0);
  nvgFontFaceId(vg_, font);
  nvgFontSize(vg_, 10);
  float wordW = nvgTextBounds(vg_, 0, 0, "alpha", nullptr, nullptr);
  NVGtextRow rows[16];
  const char* text = "alpha beta\ngamma";
  // A row of one and a half "alpha" holds that word but not "alpha beta", so the first break falls
  // at the space. The second is forced by the newline, and neither separator belongs to a row's
  // text.
  int n = nvgTextBreakLines(vg_, text, nullptr, wordW * 1.5f, rows, 16);
  ASSERT_EQ(3, n);
  EXPECT_EQ("alpha", std::string(rows[0].start, rows[0].end));
  EXPECT_EQ("beta", std::string(rows[1].start, rows[1].end));
  EXPECT_EQ("gamma", std::string(rows[2].start, rows[2].end));
  // A word wider than the row is cut at the longest prefix that fits, never inside a character.
  const char* longWord = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"; // éééééé
  float oneW = nvgTextBounds(vg_, 0, 0, "\xC3\xA9", nullptr, nullptr);
  // Each character takes two bytes and two and a half widths hold two of them, so six characters
  // give three rows of 4 bytes. A cut that counted bytes could split a pair.
  n = nvgTextBreakLines(vg_, longWord, nullptr, oneW * 2.5f, rows, 16);
  ASSERT_EQ(3, n);
  for (int i = 0; i < n; i++) EXPECT_EQ(4, rows[i].end - rows[i].start) << i;
}

TEST_F(VgCore, TextQuadsUseTheAtlas) {
  int font = nvgCreateFont(vg_, "sf", pm::test::kInterPath);
  ASSERT_GE(font, 0);
  nvgBeginFrame(vg_, 200, 100, 1);
  nvgFontFaceId(vg_, font);
  nvgFontSize(vg_, 16);
  nvgFillColor(vg_, nvgRGBA(10, 20, 30, 255));
  float end = nvgText(vg_, 10, 50, "Hi there", nullptr);
  nvgEndFrame(vg_);
  ASSERT_EQ(1u, rec_->calls.size());
  const auto& c = rec_->calls[0];
  EXPECT_EQ(vg::RecordingBackend::Kind::Triangles, c.kind);
  EXPECT_EQ(7u * 6u, c.triangles.size()); // one quad per visible glyph; the space has none
  EXPECT_TRUE(c.paint.alphaTexture);
  EXPECT_GT(end, 10.0f);
  vg::TextureInfo info;
  ASSERT_TRUE(rec_->textureInfo(c.paint.paint.image, &info));
  EXPECT_EQ(vg::TextureType::Alpha, info.type);
}

// Labels drawn every frame keep their glyphs' atlas places between frames; once the atlas is
// dropped (too many pages), the same label must take its glyphs from the new pages.
TEST_F(VgCore, ALabelDrawnAgainAfterTheAtlasWasDroppedUsesTheNewPages) {
  int font = nvgCreateFont(vg_, "sf", pm::test::kInterPath);
  ASSERT_GE(font, 0);
  // Returns a copy of the call, since the next frame replaces the recorder's list. The check
  // inside is a non-fatal EXPECT because a fatal one cannot be used in a function that returns a
  // value; the empty case is handled by hand.
  auto label = [&] {
    nvgBeginFrame(vg_, 400, 200, 1);
    nvgFontFaceId(vg_, font);
    nvgFontSize(vg_, 16);
    nvgFillColor(vg_, nvgRGBA(10, 20, 30, 255));
    nvgText(vg_, 10, 50, "Hi there", nullptr);
    nvgEndFrame(vg_);
    EXPECT_EQ(1u, rec_->calls.size());
    return rec_->calls.empty() ? vg::RecordingBackend::Call{} : rec_->calls[0];
  };
  const vg::RecordingBackend::Call first = label();
  const vg::RecordingBackend::Call again = label();
  ASSERT_EQ(7u * 6u, first.triangles.size());
  // Large glyphs at many sizes fill more pages than the atlas keeps.
  nvgBeginFrame(vg_, 400, 200, 1);
  nvgFontFaceId(vg_, font);
  // Fourteen sizes, 120 to 380, times 52 letters make 728 large glyphs, all within one frame.
  for (int size = 120; size < 400; size += 20) {
    nvgFontSize(vg_, float(size));
    nvgText(vg_, 0, 100, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", nullptr);
  }
  nvgEndFrame(vg_);
  const vg::RecordingBackend::Call after = label();
  vg::TextureInfo info;
  EXPECT_FALSE(rec_->textureInfo(first.paint.paint.image, &info)) << "the old pages were dropped";
  ASSERT_TRUE(rec_->textureInfo(after.paint.paint.image, &info)) << "the label draws from a live page";
  EXPECT_EQ(vg::TextureType::Alpha, info.type);
  // Both the repeated label and the one drawn after the drop must match the first, vertex by
  // vertex.
  for (const vg::RecordingBackend::Call* c : {&again, &after}) {
    ASSERT_EQ(first.triangles.size(), c->triangles.size());
    for (size_t i = 0; i < first.triangles.size(); ++i) {
      EXPECT_EQ(first.triangles[i].x, c->triangles[i].x) << i;
      EXPECT_EQ(first.triangles[i].y, c->triangles[i].y) << i;
      EXPECT_EQ(first.triangles[i].u, c->triangles[i].u) << i; // the same first place on a fresh page
      EXPECT_EQ(first.triangles[i].v, c->triangles[i].v) << i;
    }
  }
}

// Text asked for with no usable face draws nothing, whatever was drawn before it.
TEST_F(VgCore, TextWithoutAFaceDrawsNothing) {
  int font = nvgCreateFont(vg_, "sf", pm::test::kInterPath);
  ASSERT_GE(font, 0);
  nvgBeginFrame(vg_, 200, 100, 1);
  nvgFontFaceId(vg_, font);
  nvgFontSize(vg_, 16);
  nvgText(vg_, 10, 50, "Hi there", nullptr);
  nvgFontFace(vg_, "no such face");
  // The pen position comes back unchanged at 30: no glyph, no advance. The earlier font must not
  // be used in its place.
  EXPECT_EQ(30.0f, nvgText(vg_, 30, 50, "Other", nullptr));
  nvgEndFrame(vg_);
  EXPECT_EQ(1u, rec_->calls.size());
}

} // namespace
