// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's GPU view without a renderer: fit and layout, zoom limits and anchors, the pan
// limit, the drag gesture, the quarter-turn animation on a fake clock, and images offered while
// the graphics are not up.
#include "browser/viewer/viewer_gpu.h"

#include "nui/pmg_runtime.h"
#include "win/stage/graphics/stage_graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using pm::browser::ViewerImageView;

constexpr double kGpuMathPi = 3.14159265358979323846;
constexpr float kGpuMathQuarter = 1.5707964f;

class ViewerGpuMath : public ::testing::Test {
protected:
  void SetUp() override {
    pm::stage::resetForTesting();
    pm::stage::setClockForTesting([this] { return clock_; });
    pmg::now(); // fixes the clock's origin
  }
  void TearDown() override { pm::stage::setClockForTesting(nullptr); }
  void advance(double s) { clock_ += s; }

  // Largest |x| and |y| of the quad's corners, in clip space.
  static void extents(const ViewerImageView::Quad& q, double& x, double& y) {
    x = y = 0;
    for (const auto& v : q.v) {
      x = std::max(x, std::fabs(double(v[0])));
      y = std::max(y, std::fabs(double(v[1])));
    }
  }

  double clock_ = 5000;
};

TEST_F(ViewerGpuMath, PortraitFitsByHeightAndByWidthOnceTurned) {
  ViewerImageView view;
  view.textureWidth = 100;
  view.textureHeight = 200;
  const nui::Rect vp{0, 0, 400, 300};
  ViewerImageView::Quad q;
  ASSERT_TRUE(view.layout(vp, q));
  double x, y;
  extents(q, x, y);
  EXPECT_NEAR(1.0, y, 1e-5);   // the full height
  EXPECT_NEAR(0.375, x, 1e-5); // 150 of 400 points
  // Corners in strip order carry (0,1), (1,1), (0,0), (1,0): the top row of the photo on top.
  EXPECT_LT(q.v[0][0], 0);
  EXPECT_LT(q.v[0][1], 0);
  EXPECT_EQ(0.0f, q.v[0][2]);
  EXPECT_EQ(1.0f, q.v[0][3]);
  EXPECT_GT(q.v[3][0], 0);
  EXPECT_GT(q.v[3][1], 0);
  EXPECT_EQ(1.0f, q.v[3][2]);
  EXPECT_EQ(0.0f, q.v[3][3]);

  view.angle = kGpuMathQuarter;
  ASSERT_TRUE(view.layout(vp, q));
  extents(q, x, y);
  EXPECT_NEAR(1.0, x, 1e-5); // now 200 wide on screen: fills the width
  EXPECT_NEAR(100.0 / 150.0, y, 1e-5);
  // A clockwise turn takes the photo's bottom-left corner to the top-left.
  EXPECT_LT(q.v[0][0], 0);
  EXPECT_GT(q.v[0][1], 0);

  view.textureWidth = 0;
  EXPECT_FALSE(view.layout(vp, q)); // nothing to draw without a texture
}

// A picture fitted thinner than a point is drawn one point thick: a quad of 0.94 pixels centred on
// a pixel edge covers no pixel centre, and the rasterizer drew nothing of a 2048 x 1 level.
TEST_F(ViewerGpuMath, APictureFittedThinnerThanAPointIsDrawnAsALineOnePointThick) {
  struct Case {
    int w, h;
    float angle;
    double zoom;
    double wantWidth, wantHeight; // on screen, in points
  };
  const Case cases[] = {
      {2048, 1, 0, 1, 1920, 1},                 // the one-row picture's 2048 level
      {1024, 1, 0, 1, 1920, 1.875},             // thick enough already: the fit as it is
      {1, 2048, 0, 1, 1, 1080},                 // one column
      {2048, 1, kGpuMathQuarter, 1, 1, 1080},   // one row turned upright
      {2048, 1, 0, 0.5, 960, 1},                // zoomed out below the fit
      {60000, 1, 0, 16, 1920 * 16, 16 * 0.032}, // zoomed in, still under a point: one point
      {400, 300, 0, 1, 1440, 1080},             // an ordinary photo keeps its fit
  };
  const nui::Rect vp{0, 0, 1920, 1080};
  for (const Case& c : cases) {
    ViewerImageView view;
    view.textureWidth = c.w;
    view.textureHeight = c.h;
    view.angle = c.angle;
    view.zoom = c.zoom;
    ViewerImageView::Quad q;
    ASSERT_TRUE(view.layout(vp, q));
    double x, y;
    extents(q, x, y);
    const double wantHeight = std::max(c.wantHeight, 1.0);
    EXPECT_NEAR(c.wantWidth, x * vp.w, 1e-3) << c.w << "x" << c.h << " zoom " << c.zoom;
    EXPECT_NEAR(wantHeight, y * vp.h, 1e-3) << c.w << "x" << c.h << " zoom " << c.zoom;
  }
}

TEST_F(ViewerGpuMath, ZoomStaysWithinLimitsAndRefusesBadFactors) {
  ViewerImageView view;
  view.textureWidth = 400;
  view.textureHeight = 300;
  const nui::Rect vp{0, 0, 400, 300};
  EXPECT_TRUE(view.zoomAround(100, {200, 150}, vp));
  EXPECT_DOUBLE_EQ(16, view.zoom);
  EXPECT_FALSE(view.zoomAround(2, {200, 150}, vp)); // already at the top
  EXPECT_TRUE(view.zoomAround(1e-4, {200, 150}, vp));
  EXPECT_DOUBLE_EQ(0.5, view.zoom);
  EXPECT_FALSE(view.zoomAround(0.5, {200, 150}, vp));
  const double bad[] = {0, -2, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()};
  for (double f : bad) {
    EXPECT_FALSE(view.zoomAround(f, {10, 10}, vp)) << f;
    EXPECT_DOUBLE_EQ(0.5, view.zoom) << f;
  }
  view.resetZoomPan();
  EXPECT_TRUE(view.isAtFitZoom());
  EXPECT_EQ(0, view.panX);
}

TEST_F(ViewerGpuMath, ZoomingAtAPointKeepsThatPointUnderThePointer) {
  ViewerImageView view;
  view.textureWidth = 400;
  view.textureHeight = 300;
  const nui::Rect vp{0, 0, 400, 300};
  const NUIPoint points[] = {{300, 200}, {50, 250}, {200, 150}};
  for (const NUIPoint& p : points) {
    view.resetZoomPan();
    ASSERT_TRUE(view.zoomAround(1.5, {120, 80}, vp));
    // The photo point under p (relative to the photo's centre, unzoomed) before and after.
    const double beforeX = (p.x - 200 - view.panX) / view.zoom, beforeY = (p.y - 150 - view.panY) / view.zoom;
    ASSERT_TRUE(view.zoomAround(2, p, vp));
    EXPECT_NEAR(beforeX, (p.x - 200 - view.panX) / view.zoom, 1e-9);
    EXPECT_NEAR(beforeY, (p.y - 150 - view.panY) / view.zoom, 1e-9);
  }
}

TEST_F(ViewerGpuMath, PanStopsWithAQuarterOfTheSmallerExtentInView) {
  struct Case {
    int w, h;
    double zoom, dx, dy, wantX, wantY;
  };
  // Viewport 400 × 300. Photo 400 × 300 at zoom 1: limits 400 - 100 and 300 - 75.
  // At zoom 4 the content is 1600 × 1200: (1600 + 400) / 2 - 100 = 900, (1200 + 300) / 2 - 75 = 675.
  // A 40 × 30 photo fits at zoom 1 too (same limits); at zoom 0.5: (200 + 400) / 2 - 50 = 250.
  const Case cases[] = {
      {400, 300, 1, 1e6, -1e6, 300, -225},
      {400, 300, 4, -1e6, 1e6, -900, 675},
      {40, 30, 0.5, 1e6, 1e6, 250, 187.5},
      {400, 300, 1, 10, -20, 10, -20}, // well inside: unchanged
      {400, 300, 1, std::numeric_limits<double>::quiet_NaN(), 5, 0, 5},
  };
  const nui::Rect vp{0, 0, 400, 300};
  for (const Case& c : cases) {
    ViewerImageView view;
    view.textureWidth = c.w;
    view.textureHeight = c.h;
    view.zoom = c.zoom;
    view.panBy(c.dx, c.dy, vp);
    EXPECT_NEAR(c.wantX, view.panX, 1e-9) << c.w << " zoom " << c.zoom;
    EXPECT_NEAR(c.wantY, view.panY, 1e-9) << c.w << " zoom " << c.zoom;
  }
  ViewerImageView none; // no texture: the pan is left alone
  none.panX = 1e6;
  none.clampPan(vp);
  EXPECT_EQ(1e6, none.panX);
}

TEST_F(ViewerGpuMath, DragGestureMultipliesTheZoomByEPerHundredPoints) {
  ViewerImageView view;
  view.textureWidth = 400;
  view.textureHeight = 300;
  const nui::Rect vp{0, 0, 400, 300};
  view.beginGesture({260, 190}, vp);
  const double imgX = view.anchorImageX, imgY = view.anchorImageY;
  view.zoomFromGesture(100, vp);
  EXPECT_NEAR(std::exp(1.0), view.zoom, 1e-12);
  // The pressed point stays under the pointer.
  EXPECT_NEAR(imgX, (260 - 200 - view.panX) / view.zoom, 1e-9);
  EXPECT_NEAR(imgY, (190 - 150 - view.panY) / view.zoom, 1e-9);
  view.zoomFromGesture(-50, vp); // from the gesture's start, not the last step
  EXPECT_NEAR(std::exp(-0.5), view.zoom, 1e-12);
  view.zoomFromGesture(-1000, vp);
  EXPECT_DOUBLE_EQ(0.5, view.zoom);
  view.zoomFromGesture(1000, vp);
  EXPECT_DOUBLE_EQ(16, view.zoom);
  view.zoomFromGesture(std::numeric_limits<double>::quiet_NaN(), vp);
  EXPECT_DOUBLE_EQ(1, view.zoom); // the start zoom

  view.zoom = 3;
  view.beginGesture({200, 150}, vp);
  view.zoomAtGestureStart = std::numeric_limits<double>::infinity();
  view.zoomFromGesture(0, vp);
  EXPECT_DOUBLE_EQ(1, view.zoom); // a broken start zoom counts as 1
}

TEST_F(ViewerGpuMath, QuickTurnsAnimateOneAfterTheOther) {
  ViewerImageView view;
  const nui::Rect vp{0, 0, 400, 300};
  view.rotateBy(1);
  view.rotateBy(1);
  EXPECT_TRUE(view.rotating);
  EXPECT_EQ(2, view.totalTurns);
  EXPECT_EQ(std::vector<int>({1}), view.queuedTurns);
  EXPECT_EQ(std::vector<int>({1, 1}), view.appliedTurns);
  EXPECT_TRUE(view.isAnimating());

  advance(0.14); // half way in time, past half way in angle (ease-out)
  view.draw(vp);
  const double eased = kGpuMathQuarter * (1 - 0.125);
  EXPECT_NEAR(eased, view.angle, 1e-5);
  advance(0.15); // 0.29 s: the first turn has landed and waits a frame before the next
  view.draw(vp);
  EXPECT_FLOAT_EQ(kGpuMathQuarter, view.angle);
  EXPECT_EQ(1u, view.queuedTurns.size());
  advance(0.03); // 0.32 s: the queued turn starts from where the first ended
  view.draw(vp);
  EXPECT_TRUE(view.queuedTurns.empty());
  EXPECT_FLOAT_EQ(kGpuMathQuarter, view.turnFrom);
  EXPECT_FLOAT_EQ(2 * kGpuMathQuarter, view.turnTo);
  advance(0.14);
  view.draw(vp);
  EXPECT_GT(view.angle, kGpuMathQuarter);
  EXPECT_LT(view.angle, 2 * kGpuMathQuarter);
  advance(0.2);
  view.draw(vp);
  EXPECT_FALSE(view.isAnimating());
  EXPECT_NEAR(kGpuMathPi, view.angle, 1e-5); // held until the turned pixels arrive
  EXPECT_TRUE(view.rotating);

  // Turns that cancel out end the rotation when the animation stops.
  ViewerImageView back;
  back.rotateBy(1);
  back.rotateBy(-1);
  advance(0.4);
  back.draw(vp);
  advance(0.4);
  back.draw(vp);
  EXPECT_FALSE(back.isAnimating());
  EXPECT_FALSE(back.rotating);
  EXPECT_EQ(0.0f, back.angle);
}

TEST_F(ViewerGpuMath, StagePointsBecomeViewPointsWithYUp) {
  struct Case {
    NUIPoint stage;
    nui::Rect viewport;
    NUIPoint want;
  };
  const Case cases[] = {
      {{0, 0}, {0, 0, 400, 300}, {0, 300}},
      {{100, 280}, {0, 0, 400, 300}, {100, 20}},
      {{110, 60}, {10, 50, 400, 300}, {100, 290}},
      {{5, 0}, {0, 0, 0, 0}, {5, 1}}, // an empty viewport counts as one point tall
  };
  for (const Case& c : cases) {
    const NUIPoint p = ViewerImageView::viewPoint(c.stage, c.viewport);
    EXPECT_DOUBLE_EQ(c.want.x, p.x);
    EXPECT_DOUBLE_EQ(c.want.y, p.y);
  }
  const nui::Rect size = ViewerImageView::viewSize({30, 40, 0, 250});
  EXPECT_EQ(1.0f, size.w);
  EXPECT_EQ(250.0f, size.h);
}

TEST_F(ViewerGpuMath, SamePathKeepsARotationAnotherPathResetsIt) {
  ViewerImageView view;
  view.path = "/p/a.jpg";
  view.rotateBy(1);
  view.setPath("/p/a.jpg");
  EXPECT_TRUE(view.reshownDuringRotation);
  EXPECT_TRUE(view.rotating);
  EXPECT_EQ(1, view.totalTurns);
  view.setPath("/p/b.jpg");
  EXPECT_FALSE(view.rotating);
  EXPECT_FALSE(view.reshownDuringRotation);
  EXPECT_FALSE(view.isAnimating());
  EXPECT_EQ(0, view.totalTurns);
  EXPECT_EQ(0.0f, view.angle);
  EXPECT_TRUE(view.appliedTurns.empty());
}

TEST_F(ViewerGpuMath, ImagesOfferedWithoutGraphicsChangeNothing) {
  ViewerImageView view;
  vxlib::imageio::Image img;
  img.width = img.height = 2;
  img.pixels.assign(16, 255);
  EXPECT_FALSE(view.setImage(img, true));
  EXPECT_EQ(0, view.textureWidth);
  EXPECT_FALSE(view.setMask(std::make_shared<const vxlib::imageio::Image>(img)));
  EXPECT_FALSE(view.hasMaskTexture);
  view.draw({0, 0, 10, 10}); // nothing to draw, nothing breaks
}

} // namespace
