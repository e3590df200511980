// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's GPU view drawn through the headless stage (an EGL context on Mesa's software
// renderer): the fitted and turned photo, blending of transparent pixels, the mask tint, refused
// images, a refused shader program, a lost context, and rotations reconciled with new pixels.
#include "browser/viewer/viewer_gpu.h"

#include "foundation/log.h"
#include "tests/support/headless_stage.h"
#include "tests/support/test_support.h"
#include "win/stage/vg/vg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using pm::browser::ViewerImagePtr;
using pm::browser::ViewerImageView;
using GpuPixel = std::array<int, 4>;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

constexpr float kGpuQuarter = 1.5707964f;
const GpuPixel kGpuClear = {0x16, 0x18, 0x1C, 255}; // the stage's clear colour

// A stage whose whole frame is the viewer's photo, as the viewer draws it.
struct GpuPhotoStage : NUIStageDelegate {
  ViewerImageView* view = nullptr;
  bool draw(NUIStageView*, NVGcontext* vg, double w, double h, double scale) override {
    nvgBeginFrame(vg, float(w), float(h), float(scale));
    view->draw({0, 0, float(std::max(1.0, w)), float(std::max(1.0, h))});
    nvgEndFrame(vg);
    return view->isAnimating();
  }
  void releaseTextures(NUIStageView*) override { view->releaseGraphics(); }
};

Image gpuTestImage(int w, int h, const std::vector<GpuPixel>& px, bool alpha = false,
                   bool premultiplied = false) {
  Image img;
  img.width = w;
  img.height = h;
  img.rowBytes = uint64_t(w) * 4;
  img.hasAlpha = alpha;
  img.premultiplied = premultiplied;
  for (const GpuPixel& p : px)
    for (int c : p) img.pixels.push_back(uint8_t(c));
  return img;
}

ViewerImagePtr gpuShared(Image img) {
  return std::make_shared<const Image>(std::move(img));
}

class ViewerGpuDrawing : public ::testing::Test {
protected:
  void SetUp() override {
    pm::browser::viewerGpuRefuseProgramForTesting(false);
    open();
  }
  void open() {
    stage_ = std::make_unique<pm::test::HeadlessStage>(kW, kH, 1.0);
    if (!stage_->ok()) GTEST_SKIP() << "no off-screen GL: " << stage_->error();
    delegate_.view = &view_;
    stage_->setStage(&delegate_);
  }
  // Draws a frame and answers the pixel at (x, y), rows from the top.
  GpuPixel frameAt(int x, int y) {
    EXPECT_TRUE(stage_->frame());
    return at(x, y);
  }
  GpuPixel at(int x, int y) {
    const std::vector<unsigned char> px = stage_->pixels();
    const unsigned char* p = &px[size_t((y * stage_->pixelWidth() + x) * 4)];
    return {p[0], p[1], p[2], p[3]};
  }
  void settle() {
    for (int i = 0; i < 4; i++) {
      stage_->advance(0.4);
      stage_->frame();
    }
  }

  static constexpr int kW = 64, kH = 48;
  ViewerImageView view_; // outlives the stage, which releases its graphics on the way out
  GpuPhotoStage delegate_;
  std::unique_ptr<pm::test::HeadlessStage> stage_;
};

void expectGpuPixel(const GpuPixel& want, const GpuPixel& got, int tolerance, const std::string& what) {
  for (int c = 0; c < 3; c++)
    EXPECT_NEAR(want[c], got[c], tolerance)
        << what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
}

const GpuPixel kGpuRed = {255, 0, 0, 255}, kGpuGreen = {0, 255, 0, 255}, kGpuBlue = {0, 0, 255, 255},
               kGpuWhite = {255, 255, 255, 255}, kGpuBlack = {0, 0, 0, 255};

TEST_F(ViewerGpuDrawing, DrawsThePhotoFittedUprightAndTurnedClockwise) {
  // Quadrants of 2 × 2 pixels: top red, green; bottom blue, white. 64 × 48 fits it as a
  // 48-point square.
  std::vector<GpuPixel> quadrants;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
      quadrants.push_back(y < 2 ? (x < 2 ? kGpuRed : kGpuGreen) : (x < 2 ? kGpuBlue : kGpuWhite));
  ASSERT_TRUE(view_.setImage(gpuTestImage(4, 4, quadrants), true));
  EXPECT_EQ(4, view_.textureWidth);
  EXPECT_EQ(4, view_.textureHeight);
  expectGpuPixel(kGpuRed, frameAt(20, 12), 8, "top left");
  expectGpuPixel(kGpuGreen, at(44, 12), 8, "top right");
  expectGpuPixel(kGpuBlue, at(20, 36), 8, "bottom left");
  expectGpuPixel(kGpuWhite, at(44, 36), 8, "bottom right");
  expectGpuPixel(kGpuClear, at(3, 24), 0, "beside the photo");

  view_.angle = kGpuQuarter; // a quarter turn clockwise: the left column goes to the top
  expectGpuPixel(kGpuBlue, frameAt(20, 12), 8, "turned top left");
  expectGpuPixel(kGpuRed, at(44, 12), 8, "turned top right");
  expectGpuPixel(kGpuGreen, at(44, 36), 8, "turned bottom right");

  view_.angle = 0;
  ASSERT_TRUE(view_.zoomAround(2, {16, 36}, {0, 0, kW, kH})); // zoom in on the top-left quadrant
  expectGpuPixel(kGpuRed, frameAt(16, 12), 8, "zoomed top left");
  expectGpuPixel(kGpuRed, at(30, 20), 8, "zoomed, the red quadrant now covers the middle");
}

TEST_F(ViewerGpuDrawing, AOneRowPictureFittedBelowAPixelIsDrawnAsALineOnePixelThick) {
  // 128 × 1 on the 64 × 48 stage fits half a pixel tall, centred on the edge between rows 23 and
  // 24: no pixel centre lies within it. So does a one-column picture between columns 31 and 32.
  struct Case {
    int w, h;
    bool rows; // a horizontal line
  };
  const Case cases[] = {{128, 1, true}, {1, 256, false}, {2048, 1, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(
        view_.setImage(gpuTestImage(c.w, c.h, std::vector<GpuPixel>(size_t(c.w * c.h), kGpuWhite)), true));
    ASSERT_TRUE(stage_->frame());
    int lines = 0, longest = 0;
    const int across = c.rows ? kH : kW, along = c.rows ? kW : kH;
    for (int i = 0; i < across; i++) {
      int run = 0;
      for (int j = 0; j < along; j++) {
        const GpuPixel p = c.rows ? at(j, i) : at(i, j);
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++run;
      }
      if (run > 0) ++lines;
      longest = std::max(longest, run);
    }
    EXPECT_EQ(1, lines) << c.w << "x" << c.h;
    EXPECT_EQ(along, longest) << c.w << "x" << c.h;
  }
}

TEST_F(ViewerGpuDrawing, AHalfTransparentPixelIsPremultipliedOnce) {
  // Half-transparent white over the clear colour: 128 + dst · (1 - 128/255). Multiplying twice
  // would give about 64 + dst · ½ instead.
  struct Case {
    const char* what;
    Image image;
  };
  const Case cases[] = {
      {"straight alpha", gpuTestImage(1, 1, {{255, 255, 255, 128}}, true, false)},
      {"already premultiplied", gpuTestImage(1, 1, {{128, 128, 128, 128}}, true, true)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(view_.setImage(c.image, true)) << c.what;
    const GpuPixel got = frameAt(32, 24);
    for (int ch = 0; ch < 3; ch++) {
      const double want = 128 + kGpuClear[ch] * (1 - 128.0 / 255);
      EXPECT_NEAR(want, got[ch], 2) << c.what << " channel " << ch;
    }
  }
  // The straight colour is kept in the image the viewer handed over.
  Image straight = gpuTestImage(2, 1, {{200, 100, 50, 64}, kGpuRed}, true, false);
  const ViewerImagePtr kept = gpuShared(straight);
  ASSERT_TRUE(view_.setImage(kept, true));
  EXPECT_EQ(straight.pixels, kept->pixels);
}

TEST_F(ViewerGpuDrawing, TheMaskTintsInProportionToItsRedChannel) {
  struct Case {
    const char* what;
    int maskRed; // -1: no mask texture
    bool shown;
    bool dropMaskAfter;
    GpuPixel want;
  };
  // 0.55 · (255, 45, 85) = (140.25, 24.75, 46.75) at full coverage.
  const Case cases[] = {
      {"full mask, shown", 255, true, false, {140, 25, 47, 255}},
      {"half mask, shown", 128, true, false, {70, 12, 23, 255}},
      {"full mask, switched off", 255, false, false, kGpuBlack},
      {"no mask texture, switched on", -1, true, false, kGpuBlack},
      {"mask dropped, switched on", 255, true, true, kGpuBlack},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(view_.setImage(gpuTestImage(1, 1, {kGpuBlack}), true));
    view_.setMask(nullptr);
    if (c.maskRed >= 0) {
      EXPECT_TRUE(view_.setMask(gpuShared(gpuTestImage(1, 1, {{c.maskRed, 0, 0, 255}}))));
      EXPECT_TRUE(view_.hasMaskTexture);
    }
    if (c.dropMaskAfter) {
      view_.setMask(nullptr);
      EXPECT_FALSE(view_.hasMaskTexture);
    }
    view_.maskShown = c.shown;
    expectGpuPixel(c.want, frameAt(32, 24), 2, c.what);
  }
}

TEST_F(ViewerGpuDrawing, RefusedImagesLeaveThePreviousPictureAndOversizedOnesLeaveNone) {
  ASSERT_TRUE(view_.setImage(gpuTestImage(1, 1, {kGpuRed}), true));
  expectGpuPixel(kGpuRed, frameAt(32, 24), 2, "first picture");

  Image halfFloat = gpuTestImage(1, 1, {kGpuGreen, kGpuGreen}); // 8 bytes: one half-float pixel
  halfFloat.format = PixelFormat::rgba16f;
  halfFloat.rowBytes = 8;
  Image empty = gpuTestImage(1, 1, {});
  Image noSize = gpuTestImage(0, 1, {kGpuGreen});
  Image shortRows = gpuTestImage(2, 2, {kGpuGreen, kGpuGreen, kGpuGreen}); // a row short
  Image shortStride = gpuTestImage(2, 2, {kGpuGreen, kGpuGreen, kGpuGreen, kGpuGreen});
  shortStride.rowBytes = 12; // padded rows recorded longer than the buffer holds
  struct Case {
    const char* what;
    const Image* image;
  };
  const Case refused[] = {{"half float", &halfFloat},
                          {"no pixels", &empty},
                          {"no width", &noSize},
                          {"short buffer", &shortRows},
                          {"rows past the buffer", &shortStride}};
  for (const Case& c : refused) {
    EXPECT_FALSE(view_.setImage(*c.image, true)) << c.what;
    EXPECT_EQ(1, view_.textureWidth) << c.what;
    expectGpuPixel(kGpuRed, frameAt(32, 24), 2, c.what);
  }

  // Rows with padding are packed: left red, right blue.
  Image padded = gpuTestImage(2, 1, {kGpuRed, kGpuBlue, kGpuGreen, kGpuGreen});
  padded.rowBytes = 16;
  ASSERT_TRUE(view_.setImage(padded, true));
  expectGpuPixel(kGpuRed, frameAt(16, 24), 8, "padded left");
  expectGpuPixel(kGpuBlue, at(48, 24), 8, "padded right");

  const int limit = nvgMaxTextureSize(pm::stage::nanoVGContext());
  ASSERT_GT(limit, 0);
  std::vector<GpuPixel> row(size_t(limit) + 1, kGpuGreen);
  EXPECT_FALSE(view_.setImage(gpuTestImage(limit + 1, 1, row), true));
  EXPECT_EQ(2, view_.textureWidth); // the size of the last picture made
  expectGpuPixel(kGpuClear, frameAt(32, 24), 0, "no photo after an oversized image");

  ASSERT_TRUE(view_.setImage(gpuTestImage(1, 1, {kGpuWhite}), true));
  expectGpuPixel(kGpuWhite, frameAt(32, 24), 2, "the next good picture");
}

TEST_F(ViewerGpuDrawing, ARefusedProgramIsLoggedOnceAndNeverTriedAgain) {
  pm::browser::viewerGpuRefuseProgramForTesting(true);
  ASSERT_TRUE(view_.setImage(gpuTestImage(1, 1, {kGpuRed}), true));
  expectGpuPixel(kGpuClear, frameAt(32, 24), 0, "refused program");
  pm::browser::viewerGpuRefuseProgramForTesting(false);
  expectGpuPixel(kGpuClear, frameAt(32, 24), 0, "not tried again");
  EXPECT_TRUE(pm::browser::viewerGpuRecord().programTried);
  EXPECT_FALSE(pm::browser::viewerGpuRecord().programReady);
  const std::string log = pm::test::readFile(pm::log::filePath());
  const std::string line = "[stage] the viewer's shader program was refused: the photo is not drawn";
  const size_t first = log.find(line);
  ASSERT_NE(std::string::npos, first) << log;
  EXPECT_EQ(std::string::npos, log.find(line, first + 1)); // one line, not one per frame
}

TEST_F(ViewerGpuDrawing, AfterTheContextGoesTheNextFrameDrawsThePhotoAndMaskAgain) {
  ASSERT_TRUE(view_.setImage(gpuTestImage(1, 1, {kGpuBlack}), true));
  ASSERT_TRUE(view_.setMask(gpuShared(gpuTestImage(1, 1, {kGpuRed}))));
  view_.maskShown = true;
  expectGpuPixel({140, 25, 47, 255}, frameAt(32, 24), 2, "before");

  stage_.reset(); // the stage releases its textures, then its GL context goes
  const pm::browser::ViewerGpuRecord& r = pm::browser::viewerGpuRecord();
  EXPECT_FALSE(r.programTried);
  EXPECT_EQ(0u, r.program);
  EXPECT_EQ(0u, r.imageTexture);
  EXPECT_EQ(0u, r.maskTexture);
  EXPECT_EQ(1, view_.textureWidth);
  EXPECT_TRUE(view_.hasMaskTexture);

  open(); // a new context
  expectGpuPixel({140, 25, 47, 255}, frameAt(32, 24), 2, "after");
  EXPECT_TRUE(r.programReady);

  view_.releaseGraphics(); // on a live context too
  expectGpuPixel({140, 25, 47, 255}, frameAt(32, 24), 2, "after a release on a live context");

  view_.releaseTextures(); // the viewer's reset: nothing is brought back
  expectGpuPixel(kGpuClear, frameAt(32, 24), 0, "after the reset");
  EXPECT_EQ(0, view_.textureWidth);
  EXPECT_FALSE(view_.hasMaskTexture);
}

TEST_F(ViewerGpuDrawing, RotationsAreReconciledWithThePixelsThatCarryThem) {
  struct Case {
    const char* what;
    int turns;          // quarter turns asked for, one command each
    double beforeShown; // seconds of animation before the new pixels arrive
    bool current;
    float wantTurnTo;
    int wantTotal;
    bool wantRotating;
    float settledAngle;
    bool settledRotating;
  };
  const Case cases[] = {
      {"current pixels after the turn", 1, 1.0, true, 0, 0, false, 0, false},
      {"stale pixels after the turn", 1, 1.0, false, 0, 0, false, 0, false},
      {"stale pixels during the turn carry it", 1, 0.1, false, 0, 0, true, 0, false},
      {"current pixels during two turns", 2, 0.1, true, -kGpuQuarter, 0, true, 0, false},
      {"stale pixels during two turns carry one", 2, 0.1, false, 0, 1, true, kGpuQuarter, true},
  };
  for (const Case& c : cases) {
    view_.resetRotation();
    view_.path = "/p/a.jpg";
    ASSERT_TRUE(view_.setImage(gpuTestImage(2, 1, {kGpuRed, kGpuBlue}), true));
    for (int i = 0; i < c.turns; i++) view_.rotateBy(1);
    for (double t = 0; t < c.beforeShown; t += 0.1) {
      stage_->advance(0.1);
      stage_->frame();
    }
    view_.setPath("/p/a.jpg");
    ASSERT_TRUE(view_.reshownDuringRotation) << c.what;
    ASSERT_TRUE(view_.setImage(gpuTestImage(1, 2, {kGpuRed, kGpuBlue}), c.current)) << c.what;
    EXPECT_FALSE(view_.reshownDuringRotation) << c.what;
    EXPECT_NEAR(c.wantTurnTo, view_.turnTo, 1e-5) << c.what;
    EXPECT_EQ(c.wantTotal, view_.totalTurns) << c.what;
    EXPECT_EQ(c.wantRotating, view_.rotating) << c.what;
    settle();
    EXPECT_NEAR(c.settledAngle, view_.angle, 1e-5) << c.what;
    EXPECT_EQ(c.settledRotating, view_.rotating) << c.what;
  }

  // The turned photo lands as pixels: no double turn on screen.
  view_.resetRotation();
  view_.path = "/p/a.jpg";
  ASSERT_TRUE(view_.setImage(gpuTestImage(2, 1, {kGpuRed, kGpuBlue}), true));
  view_.rotateBy(1);
  settle();
  expectGpuPixel(kGpuRed, frameAt(32, 8), 8, "turned: red on top");
  view_.setPath("/p/a.jpg");
  ASSERT_TRUE(view_.setImage(gpuTestImage(1, 2, {kGpuRed, kGpuBlue}), true)); // the turned pixels
  expectGpuPixel(kGpuRed, frameAt(32, 8), 8, "reloaded: still red on top");
  expectGpuPixel(kGpuBlue, at(32, 40), 8, "reloaded: blue below");

  // A refused image during a rotation changes nothing of it.
  view_.rotateBy(1);
  view_.setPath("/p/a.jpg");
  Image halfFloat = gpuTestImage(1, 1, {kGpuGreen, kGpuGreen});
  halfFloat.format = PixelFormat::rgba16f;
  EXPECT_FALSE(view_.setImage(halfFloat, true));
  EXPECT_TRUE(view_.reshownDuringRotation);
  EXPECT_EQ(1, view_.totalTurns);
}

} // namespace
