// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the renderer's calls: drawn again they hand the back end exactly what drawing did,
// recording changes nothing of the frame, and a picture whose conditions changed is refused.
#include "tests/stage/vg_scene.h"
#include "tests/support/backend_calls.h"
#include "win/stage/vg/picture.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vg_picture_test {

using Call = vg::RecordingBackend::Call;

struct Renderer {
  vg::RecordingBackend* rec = new vg::RecordingBackend; // owned by the context
  NVGcontext* vg = nvgCreateWithBackend(rec);
  explicit Renderer(bool shapes) {
    rec->acceptShapes = shapes;
    nvgCreateFont(vg, "sf", pm::test::kInterPath);
  }
  ~Renderer() { nvgDelete(vg); }
  std::vector<Call> frame(const std::function<void()>& draw, float ratio = 1) {
    nvgBeginFrame(vg, 300, 200, ratio);
    draw();
    nvgEndFrame(vg);
    return rec->calls;
  }
};

// A palette's worth of drawing: a rounded card, a circle filled and stroked, a concave fill, a
// gradient, text, a clip and a global alpha of its own; it leaves its fill colour and transform
// set, which must not outlive a picture of it.
void panel(NVGcontext* vg) {
  nvgBeginPath(vg);
  nvgRoundedRect(vg, 10, 10, 200, 120, 9);
  nvgFillColor(vg, nvgRGBA(34, 34, 37, 244));
  nvgFill(vg);
  nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 30));
  nvgStroke(vg);
  nvgBeginPath(vg);
  nvgCircle(vg, 60, 60, 30);
  nvgFillPaint(vg, nvgRadialGradient(vg, 60, 60, 0, 30, nvgRGBf(0.5f, 0.5f, 0.5f), nvgRGBAf(0, 0, 0, 0)));
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgMoveTo(vg, 120, 20);
  nvgLineTo(vg, 180, 90);
  nvgLineTo(vg, 150, 40);
  nvgLineTo(vg, 120, 90);
  nvgClosePath(vg);
  nvgFillColor(vg, nvgRGBA(200, 90, 20, 255));
  nvgFill(vg);
  nvgSave(vg);
  nvgIntersectScissor(vg, 20, 100, 80, 20);
  nvgGlobalAlpha(vg, 0.4f);
  nvgFontFace(vg, "sf");
  nvgFontSize(vg, 13);
  nvgText(vg, 22, 112, "Mid 0.25", nullptr);
  nvgRestore(vg);
  nvgTranslate(vg, 5, 5);
  nvgFillColor(vg, nvgRGBA(0, 255, 0, 255));
}

// Drawn after the picture, with whatever state the picture left.
void after(NVGcontext* vg) {
  nvgBeginPath(vg);
  nvgRect(vg, 230, 20, 40, 40);
  nvgFill(vg);
}

TEST(VgPicture, DrawnAgainItHandsTheBackEndWhatDrawingDid) {
  for (const bool shapes : {false, true}) {
    SCOPED_TRACE(shapes ? "shapes taken as shapes" : "shapes tessellated");
    Renderer plain(shapes), r(shapes);
    // What the frame is without pictures, the panel's state leak undone as a picture undoes it.
    const std::vector<Call> fresh = plain.frame([&] {
      nvgSave(plain.vg);
      panel(plain.vg);
      nvgRestore(plain.vg);
      after(plain.vg);
    });
    ASSERT_GE(fresh.size(), 6u);
    vg::Picture picture;
    const std::vector<Call> recorded = r.frame([&] {
      vg::beginPicture(r.vg, picture);
      panel(r.vg);
      vg::endPicture(r.vg);
      after(r.vg);
    });
    EXPECT_TRUE(pm::test::sameBackendCalls(recorded, fresh)) << "recording changes nothing of the frame";
    ASSERT_TRUE(picture.complete());
    EXPECT_EQ(picture.callCount(), fresh.size() - 1);
    for (int frame = 0; frame < 2; ++frame) {
      bool drawn = false;
      const std::vector<Call> again = r.frame([&] {
        drawn = vg::drawPicture(r.vg, picture);
        after(r.vg);
      });
      EXPECT_TRUE(drawn);
      EXPECT_TRUE(pm::test::sameBackendCalls(again, fresh)) << "frame " << frame;
    }
  }
}

TEST(VgPicture, RefusedWhenWhatItWasRecordedUnderChanged) {
  struct Case {
    std::string name;
    float ratio;
    std::function<void(NVGcontext*, int image)> change;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {"nothing changed", 1, [](NVGcontext*, int) {}, true},
      {"an image drawn elsewhere is updated", 1,
       [](NVGcontext* vg, int image) {
         const unsigned char px[4] = {1, 2, 3, 4};
         nvgUpdateImage(vg, image, px);
       },
       true},
      {"another device pixel ratio", 2, [](NVGcontext*, int) {}, false},
      {"a transform in force", 1, [](NVGcontext* vg, int) { nvgTranslate(vg, 1, 0); }, false},
      {"a clip in force", 1, [](NVGcontext* vg, int) { nvgScissor(vg, 0, 0, 100, 100); }, false},
      {"a global alpha in force", 1, [](NVGcontext* vg, int) { nvgGlobalAlpha(vg, 0.5f); }, false},
      {"a texture deleted since", 1, [](NVGcontext* vg, int image) { nvgDeleteImage(vg, image); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer r(false);
    const unsigned char px[4] = {9, 9, 9, 255};
    const int image = nvgCreateImageRGBA(r.vg, 1, 1, 0, px);
    ASSERT_GT(image, 0);
    vg::Picture picture;
    r.frame([&] {
      vg::beginPicture(r.vg, picture);
      panel(r.vg);
      vg::endPicture(r.vg);
    });
    bool drawn = !c.drawn;
    const std::vector<Call> calls = r.frame(
        [&] {
          c.change(r.vg, image);
          drawn = vg::drawPicture(r.vg, picture);
        },
        c.ratio);
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(calls.size(), c.drawn ? picture.callCount() : 0u) << "a refused picture issues nothing";
  }
}

TEST(VgPicture, ARecordingInsideAnotherIsKeptByBoth) {
  Renderer r(false);
  vg::Picture outer, inner;
  auto rect = [&](float x) {
    nvgBeginPath(r.vg);
    nvgRect(r.vg, x, 10, 20, 20);
    nvgFillColor(r.vg, nvgRGBA(200, 0, 0, 255));
    nvgFill(r.vg);
  };
  const std::vector<Call> whole = r.frame([&] {
    vg::beginPicture(r.vg, outer);
    rect(10);
    vg::beginPicture(r.vg, inner);
    rect(40);
    vg::endPicture(r.vg);
    rect(70);
    vg::endPicture(r.vg);
  });
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(outer.callCount(), 3u);
  EXPECT_EQ(inner.callCount(), 1u);
  EXPECT_TRUE(pm::test::sameBackendCalls(r.frame([&] { vg::drawPicture(r.vg, outer); }), whole));
  EXPECT_TRUE(pm::test::sameBackendCalls(r.frame([&] { vg::drawPicture(r.vg, inner); }), {whole[1]}));
  // An inner picture drawn again while the outer one records is kept by the outer one.
  r.frame([&] {
    vg::beginPicture(r.vg, outer);
    rect(10);
    vg::drawPicture(r.vg, inner);
    vg::endPicture(r.vg);
  });
  EXPECT_TRUE(
      pm::test::sameBackendCalls(r.frame([&] { vg::drawPicture(r.vg, outer); }), {whole[0], whole[1]}));
}

TEST(VgPicture, AnEmptyOrClearedPictureIsNotDrawn) {
  Renderer r(false);
  vg::Picture picture;
  bool drawn = true;
  r.frame([&] { drawn = vg::drawPicture(r.vg, picture); });
  EXPECT_FALSE(drawn) << "never recorded";
  r.frame([&] {
    vg::beginPicture(r.vg, picture);
    panel(r.vg);
    vg::endPicture(r.vg);
  });
  picture.clear();
  EXPECT_TRUE(r.frame([&] { drawn = vg::drawPicture(r.vg, picture); }).empty());
  EXPECT_FALSE(drawn);
}

} // namespace vg_picture_test
