// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's frame loop with a fake clock and a fake stage, drawing off-screen.
#include "foundation/log.h"
#include "tests/stage/vg_scene.h"
#include "tests/support/test_support.h"
#include "win/stage/graphics/stage_graphics.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace pm::stage;

struct FakeStage : NUIStageDelegate {
  int draws = 0, willDraws = 0, didDraws = 0, released = 0;
  bool animating = false;
  bool wantAnother = false;
  std::function<void(NVGcontext*)> body;
  bool draw(NUIStageView*, NVGcontext* vg, double, double, double) override {
    draws++;
    if (body) body(vg);
    return wantAnother;
  }
  bool isAnimating(NUIStageView*) override { return animating; }
  void willDraw(NUIStageView*) override { willDraws++; }
  void didDraw(NUIStageView*) override { didDraws++; }
  void releaseTextures(NUIStageView*) override { released++; }
};

class FrameLoop : public ::testing::Test {
protected:
  void SetUp() override {
    resetForTesting();
    gl_ = std::make_unique<vg::OffscreenGL>();
    if (!gl_->create(64, 48)) GTEST_SKIP() << "no off-screen GL: " << gl_->error();
    setClockForTesting([this] { return now_; });
    installPlatform();
    ASSERT_TRUE(initGraphics(nullptr, 64, 48)) << graphicsLastError();
    target_.stage = &stage_;
    target_.widthPx = 64;
    target_.heightPx = 48;
    target_.scale = 2;
    setFrameTarget(&target_);
  }
  void TearDown() override {
    resetForTesting();
    gl_.reset();
  }
  uint32_t pixel(int x, int y) {
    std::vector<unsigned char> px = gl_->readPixels();
    const unsigned char* p = &px[size_t((y * 64 + x) * 4)];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }

  double now_ = 100;
  FakeStage stage_;
  FrameTarget target_;
  std::unique_ptr<vg::OffscreenGL> gl_;
};

TEST_F(FrameLoop, DrawsOnlyWhenSomethingIsDue) {
  renderFrame(false);
  EXPECT_EQ(0, stage_.draws); // not dirty, not animating, no animation window
  renderFrame(true);
  EXPECT_EQ(1, stage_.draws); // forced
  target_.dirty = true;
  renderFrame(false);
  EXPECT_EQ(2, stage_.draws);
  EXPECT_FALSE(target_.dirty);
  EXPECT_EQ(2, stage_.willDraws);
  EXPECT_EQ(2, stage_.didDraws);
  stage_.animating = true;
  renderFrame(false);
  EXPECT_EQ(3, stage_.draws);
}

TEST_F(FrameLoop, AnotherFrameAndTheAnimationWindowKeepFramesComing) {
  stage_.wantAnother = true;
  renderFrame(true);
  renderFrame(false);
  EXPECT_EQ(2, stage_.draws);
  stage_.wantAnother = false;
  renderFrame(false); // the last draw asked for one more
  EXPECT_EQ(3, stage_.draws);
  renderFrame(false);
  EXPECT_EQ(3, stage_.draws);
  target_.animateUntil = now_ + 1.0;
  for (int i = 0; i < 5; i++) {
    now_ += 0.15;
    renderFrame(false);
  }
  EXPECT_EQ(8, stage_.draws);
  now_ += 0.5; // past the window
  renderFrame(false);
  EXPECT_EQ(8, stage_.draws);
}

TEST_F(FrameLoop, ARedrawAskedForInsideDrawIsServedByTheNextTick) {
  int nested = 0;
  stage_.body = [&](NVGcontext*) {
    if (stage_.draws == 1) {
      renderFrame(true); // e.g. a control asking for display while drawing
      nested = stage_.draws;
    }
  };
  renderFrame(true);
  EXPECT_EQ(1, nested); // no nested frame
  EXPECT_TRUE(target_.dirty);
  renderFrame(false);
  EXPECT_EQ(2, stage_.draws);
}

TEST_F(FrameLoop, ZeroSizeOrNoStageDrawsNothing) {
  target_.widthPx = 0;
  renderFrame(true);
  EXPECT_EQ(0, stage_.draws);
  target_.widthPx = 64;
  target_.stage = nullptr;
  renderFrame(true);
  EXPECT_EQ(0, stage_.draws);
}

TEST_F(FrameLoop, AClearColourSetWhileDrawingLastsOneFrame) {
  // Through the toolkit's hook, before and after the stage's own renderer frame.
  stage_.body = [](NVGcontext* vg) { nui::platform().setClearColor(vg, nvgRGBAf(1.0f, 0.0f, 0.0f, 1.0f)); };
  renderFrame(true);
  EXPECT_EQ(0xFF0000FFu, pixel(5, 5));
  stage_.body = nullptr;
  renderFrame(true);
  EXPECT_EQ(kDefaultClearColor, pixel(5, 5));
  stage_.body = [](NVGcontext* vg) {
    nvgBeginFrame(vg, 32, 24, 2);
    nui::platform().setClearColor(vg, nvgRGBAf(0.0f, 0.0f, 1.0f, 1.0f));
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 8, 8);
    nvgFillColor(vg, nvgRGBA(0, 255, 0, 255));
    nvgFill(vg);
    nvgEndFrame(vg);
  };
  renderFrame(true);
  EXPECT_EQ(0x00FF00FFu, pixel(5, 5));   // drawn by the stage (8 points = 16 pixels at scale 2)
  EXPECT_EQ(0x0000FFFFu, pixel(40, 30)); // cleared with the colour chosen during the frame
}

// Clearing depth and stencil costs the CPU's rasterizer as much as the colour: it clears them at
// the first frame of a size only, as the renderer leaves the stencil at 0 after each use. A GPU
// clears them every frame.
TEST_F(FrameLoop, TheCPUsRasterizerClearsDepthAndStencilOnlyAtANewSize) {
  auto dirtyStencil = [] {
    glClearStencil(0x5A);
    glStencilMask(0xff);
    glClear(GL_STENCIL_BUFFER_BIT);
  };
  auto stencilAt = [](int x, int y) {
    unsigned char v = 0xEE;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
    return int(v);
  };
  const bool software = graphics().isWarp;
  dirtyStencil();
  renderFrame(true); // the first frame at this size
  EXPECT_EQ(0, stencilAt(5, 5));
  dirtyStencil();
  renderFrame(true);
  EXPECT_EQ(software ? 0x5A : 0, stencilAt(5, 5));
  target_.widthPx = 60; // a new size
  dirtyStencil();
  renderFrame(true);
  EXPECT_EQ(0, stencilAt(5, 5));
}

TEST(PackColor, ClampsAndRoundsHalvesAway) {
  EXPECT_EQ(0xFF8000FFu, packColor(1.0f, 0.5f, 0.0f, 2.0f)); // 127.5 rounds up
  EXPECT_EQ(0x000000FFu, packColor(-1.0f, 0.0f, std::nanf(""), 1.0f));
}

TEST_F(FrameLoop, FailuresAfterStartUpStopDrawingAndAreReportedOnce) {
  int told = 0;
  std::string why;
  setGraphicsFailureHandler([&](const std::string& r) {
    told++;
    why = r;
  });
  reportGraphicsFailure("the stage's OpenGL context was lost");
  reportGraphicsFailure("again");
  EXPECT_EQ(1, told);
  EXPECT_EQ("the stage's OpenGL context was lost", why);
  EXPECT_FALSE(graphicsReady());
  EXPECT_EQ("no graphics (again)", graphicsDescription());
  renderFrame(true);
  EXPECT_EQ(0, stage_.draws);
  std::string log = pm::test::readFile(pm::log::filePath());
  size_t first = log.find("[stage] graphics stopped: the stage's OpenGL context was lost");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, log.find("graphics stopped", first + 30));
}

TEST_F(FrameLoop, StartsOnceAndShutsDownForGood) {
  EXPECT_TRUE(initGraphics(nullptr, 10, 10)); // the first answer
  EXPECT_NE(nullptr, nanoVGContext());
  EXPECT_NE(std::string::npos, graphicsDescription().find("OpenGL"));
  shutdownGraphics();
  EXPECT_EQ(1, stage_.released);
  EXPECT_EQ(nullptr, nanoVGContext());
  EXPECT_FALSE(initGraphics(nullptr, 10, 10)); // not started again in this process
}

} // namespace
