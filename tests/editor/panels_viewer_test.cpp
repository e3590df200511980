// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's viewer (scales, zoom, tier requests, picture sizes) and its crop, level and zoom
// tools.
#include "editor/panels/crop_tools.h"
#include "editor/panels/viewer.h"
#include "panels_test_support.h"
#include "tests/support/ui_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using panels_test::Context;
using panels_test::RecordingHost;

namespace {

// A photo of w × h pixels in a viewer of 1200 × 800 at UI scale 1.
void showPhoto(Context& c, float w, float h) {
  c.snapshot->imageLongSide = std::max(w, h);
  c.commit();
  (*c).scale = 1;
  c.panels().viewer = {0, 0, 1200, 800};
  pme::setViewerImageSize(*c, w, h);
}

} // namespace

TEST(Viewer, FitAndTierOfALargePhoto) {
  double clock = 0;
  pm::test::UiQueue queue(clock);
  RecordingHost host;
  Context c(&host);
  showPhoto(c, 6000, 4000);
  EXPECT_NEAR(pme::fitScale(*c), 0.194, 1e-6);
  pme::viewerFullTier(*c);
  queue.pump();
  EXPECT_TRUE(host.tiers.empty()); // fit: nothing to ask

  // A double click goes to one to one and keeps the photo point under the pointer.
  const nui::Rect before = pme::viewerImageRect(*c);
  const float px = 900, py = 300;
  const double u = (px - before.x) / before.w, v = (py - before.y) / before.h;
  pme::viewerDoubleClick(*c, px, py);
  EXPECT_EQ((*c).zoomMode, 2);
  EXPECT_FLOAT_EQ(pme::viewerScale(*c), 1);
  const nui::Rect after = pme::viewerImageRect(*c);
  EXPECT_NEAR(after.x + u * after.w, px, 0.01);
  EXPECT_NEAR(after.y + v * after.h, py, 0.01);

  // The request waits for the posted work (after the frame), and is sent once.
  pme::viewerFullTier(*c);
  pme::viewerFullTier(*c);
  EXPECT_TRUE(host.tiers.empty());
  queue.pump();
  ASSERT_EQ(host.tiers.size(), 1u);
  EXPECT_EQ(host.tiers[0], std::make_pair(true, int64_t(6000)));

  EXPECT_EQ(pme::tierSizeFor(12000, 9000), 6928);
  EXPECT_EQ(pme::tierSizeFor(100000, 100), 16384);
}

TEST(Viewer, WheelZoomLimitsAndSnapToFit) {
  RecordingHost host;
  Context c(&host);
  showPhoto(c, 6000, 4000);
  const float fit = pme::fitScale(*c);
  ASSERT_TRUE(pme::viewerScrollWheel(*c, 600, 400, 1, false));
  EXPECT_NEAR(pme::viewerScale(*c), fit * std::exp(0.03), 1e-5);
  for (int i = 0; i < 400; ++i) pme::viewerScrollWheel(*c, 600, 400, 1, false);
  EXPECT_FLOAT_EQ(pme::viewerScale(*c), 16);

  // From 2 × fit one large step out snaps to fit and clears the pan.
  pme::zoomViewerAt(*c, 900, 200, fit * 2, 3);
  EXPECT_NE((*c).panX, 0);
  pme::zoomViewerBy(*c, 600, 400, 0.1);
  EXPECT_EQ((*c).zoomMode, 0);
  EXPECT_EQ((*c).panX, 0);
  EXPECT_EQ((*c).panY, 0);
  // From fit itself the user goes further out, to 0.05 and no lower.
  for (int i = 0; i < 400; ++i) pme::viewerScrollWheel(*c, 600, 400, -1, false);
  EXPECT_FLOAT_EQ(pme::viewerScale(*c), 0.05f);

  // Outside the viewer nothing is taken; bad factors are taken and change nothing.
  EXPECT_FALSE(pme::zoomViewerBy(*c, 1300, 400, 2));
  const float held = pme::viewerScale(*c);
  for (double f : {0.0, -2.0, double(std::nan("")), double(INFINITY)})
    EXPECT_TRUE(pme::zoomViewerBy(*c, 600, 400, f));
  EXPECT_FLOAT_EQ(pme::viewerScale(*c), held);
}

TEST(Viewer, ZoomMenuAndRenderSizes) {
  RecordingHost host;
  Context c(&host);
  showPhoto(c, 6000, 4000);
  pme::zoomViewerAt(*c, 900, 200, 0.5f, 3);
  for (const PMMenuItem& item : pme::zoomMenuItems(*c)) EXPECT_FALSE(item.checked) << item.title;

  // A 512 render after the full one keeps the logical size, so the zoom and the pan.
  const double panX = (*c).panX, panY = (*c).panY;
  pme::setViewerImageSize(*c, 512, 341);
  EXPECT_FLOAT_EQ(c.panels().imageW, 6000);
  EXPECT_FLOAT_EQ(pme::viewerScale(*c), 0.5f);
  EXPECT_EQ((*c).panX, panX);
  EXPECT_EQ((*c).panY, panY);

  pme::chooseZoomMenuItem(*c, "");
  EXPECT_EQ((*c).zoomMode, 3);
  pme::chooseZoomMenuItem(*c, "zoom#0");
  EXPECT_EQ((*c).zoomMode, 0);
  EXPECT_EQ((*c).panX, 0);
  const auto items = pme::zoomMenuItems(*c);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].checked);
  EXPECT_EQ(items[2].id, "zoom#2");
}

TEST(Viewer, PictureSizesThatCannotBeHeld) {
  const int64_t big = int64_t(1) << 40;
  const struct {
    int64_t w, h;
    uint64_t bpp;
    bool ok;
  } cases[] = {{4, 3, 4, true},
               {0, 3, 4, false},
               {4, -3, 4, false},
               {-4, -3, 4, false},
               {big, big, 4, false},
               {int64_t(1) << 30, int64_t(1) << 30, 8, true},
               {int64_t(1) << 31, int64_t(1) << 31, 8, false}};
  for (const auto& s : cases) EXPECT_EQ(bool(pme::pictureBytes(s.w, s.h, s.bpp)), s.ok) << s.w << "x" << s.h;

  RecordingHost host;
  PMEditorWindowStage stage(&host);
  const std::vector<uint8_t> pixels(64, 7);
  stage.setSDRImage(pixels.data(), pixels.size(), 0, 4, "zero");
  stage.setSDRImage(pixels.data(), pixels.size(), -4, -4, "negative");
  stage.setSDRImage(pixels.data(), pixels.size(), big, big, "wraps");
  stage.setHDRImage(pixels.data(), pixels.size(), 4, 4, "short");
  EXPECT_FALSE(stage.pendingImage().pending);
  stage.setSDRImage(pixels.data(), pixels.size(), 4, 4, "fits");
  EXPECT_TRUE(stage.pendingImage().pending);
  EXPECT_EQ(stage.pendingImage().name, "fits");
}

namespace {

// The crop page open over a whole-frame render of 6000 × 4000 shown in a 1200 × 800 viewer.
void openCrop(Context& c) {
  showPhoto(c, 6000, 4000);
  nui::ImageStore::Entry entry;
  entry.width = 1536;
  entry.height = 1024;
  (*c).images.entries["render|crop"] = entry;
  (*c).photoImageName.current = "render|crop";
  c.panels().cropPageOpen = true;
}

} // namespace

TEST(CropTool, HandlesMoveAndOneCommit) {
  RecordingHost host;
  Context c(&host);
  openCrop(c);
  const nui::Rect g = pme::viewerImageRect(*c);
  ASSERT_TRUE(pme::previewShowsWholeFrame(*c));
  c.panels().aspectLock = false;

  // Inside the crop and away from every handle: a move, clamped to the image, its size kept.
  ASSERT_TRUE(pme::cropToolMouseDown(*c, g.x + g.w * 0.5f, g.y + g.h * 0.5f, 1));
  EXPECT_EQ(c.panels().cropDragKind, 8);
  pme::cropToolDragged(*c, g.x + g.w * 0.6f, g.y + g.h * 0.5f);
  EXPECT_TRUE(host.crops.empty()); // nothing before the release
  pme::cropToolMouseUp(*c);
  EXPECT_TRUE(host.crops.empty()); // the full crop cannot move
  c.snapshot->cropLeft = 0.2;
  c.snapshot->cropTop = 0.2;
  c.snapshot->cropRight = 0.6;
  c.snapshot->cropBottom = 0.6;
  c.commit();
  ASSERT_TRUE(pme::cropToolMouseDown(*c, g.x + g.w * 0.4f, g.y + g.h * 0.4f, 1));
  pme::cropToolDragged(*c, g.x + g.w * 0.5f, g.y + g.h * 0.45f);
  pme::cropToolDragged(*c, g.x + g.w * 1.4f, g.y + g.h * 1.4f);
  pme::cropToolMouseUp(*c);
  ASSERT_EQ(host.crops.size(), 1u); // one drag, one crop call
  EXPECT_NEAR(host.crops[0][0], 0.6, 1e-6);
  EXPECT_NEAR(host.crops[0][2], 1.0, 1e-6);
  EXPECT_NEAR(host.crops[0][3] - host.crops[0][1], 0.4, 1e-6);
  EXPECT_EQ(host.cropNames[0], "Crop");

  // A press between two handles picks the lower-numbered one; free drags keep 0.02.
  host.crops.clear();
  const float cx = g.x + g.w * 0.2f, cy = g.y + g.h * 0.2f;
  ASSERT_TRUE(pme::cropToolMouseDown(*c, cx, cy, 1));
  EXPECT_EQ(c.panels().cropDragKind, 0);
  pme::cropToolDragged(*c, g.x + g.w * 0.9f, g.y + g.h * 0.9f);
  pme::cropToolMouseUp(*c);
  ASSERT_EQ(host.crops.size(), 1u);
  EXPECT_NEAR(host.crops[0][0], 0.58, 1e-6);
  EXPECT_NEAR(host.crops[0][1], 0.58, 1e-6);
}

TEST(CropTool, RotateLimitsAndSmallSteps) {
  RecordingHost host;
  Context c(&host);
  openCrop(c);
  const nui::Rect g = pme::viewerImageRect(*c);
  const float mx = g.x + g.w / 2, my = g.y + g.h / 2;
  // Outside the crop (the image edge) and away from the handles: rotating.
  const float px = mx + 200, py = g.y + g.h + 6;
  ASSERT_TRUE(pme::cropToolMouseDown(*c, px, py, 1));
  ASSERT_EQ(c.panels().cropDragKind, 9);
  EXPECT_EQ(pme::cropCursor(*c, px, py), 6);
  const double start = std::atan2(py - my, px - mx);
  auto at = [&](double degrees) {
    const double a = start + degrees * M_PI / 180;
    pme::cropToolDragged(*c, float(mx + 300 * std::cos(a)), float(my + 300 * std::sin(a)));
  };
  at(0.02); // under 0.05: nothing sent
  EXPECT_TRUE(host.liveAngles.empty());
  at(10);
  ASSERT_EQ(host.liveAngles.size(), 1u);
  EXPECT_NEAR(host.liveAngles[0], 10, 0.051);
  at(80);
  EXPECT_DOUBLE_EQ(host.liveAngles.back(), 45);
  at(-120);
  EXPECT_DOUBLE_EQ(host.liveAngles.back(), -45);
  EXPECT_DOUBLE_EQ(pme::straightenAngle(*c), -45);
  pme::cropToolMouseUp(*c);
  EXPECT_EQ(host.straightens, (std::vector<double>{-45}));
  EXPECT_TRUE(host.crops.empty());
}

TEST(CropTool, AspectLockedDrags) {
  double l, t, r, b;
  // A 3:2 crop of a 6000 × 4000 image: corner drags keep 3:2 in pixels and stop at the border.
  ASSERT_TRUE(pme::constrainedCropDrag(4, 0.9, 0.7, 0.1, 0.1, 0.4, 0.4, 1.5, 6000, 4000, 0.02, l, t, r, b));
  EXPECT_DOUBLE_EQ(l, 0.1);
  EXPECT_DOUBLE_EQ(t, 0.1);
  EXPECT_NEAR((r - l) * 6000 / ((b - t) * 4000), 1.5, 1e-9);
  EXPECT_NEAR(r, 0.9, 1e-9);
  ASSERT_TRUE(pme::constrainedCropDrag(4, 1.0, 1.0, 0.5, 0.1, 0.8, 0.4, 1.5, 6000, 4000, 0.02, l, t, r, b));
  EXPECT_NEAR(r, 1.0, 1e-9); // the room to the right ends it
  EXPECT_NEAR((r - l) * 6000 / ((b - t) * 4000), 1.5, 1e-9);
  // The top edge widens the crop symmetrically about its centre.
  ASSERT_TRUE(pme::constrainedCropDrag(1, 0.5, 0.1, 0.4, 0.4, 0.6, 0.6, 1.0, 6000, 4000, 0.02, l, t, r, b));
  EXPECT_NEAR((l + r) / 2, 0.5, 1e-9);
  EXPECT_NEAR(t, 0.1, 1e-9);
  EXPECT_NEAR((r - l) * 6000 / ((b - t) * 4000), 1.0, 1e-9);
  // What it refuses.
  EXPECT_FALSE(pme::constrainedCropDrag(8, 0.5, 0.5, 0, 0, 1, 1, 1.5, 6000, 4000, 0.02, l, t, r, b));
  EXPECT_FALSE(pme::constrainedCropDrag(0, 0.5, 0.5, 0, 0, 1, 1, 0, 6000, 4000, 0.02, l, t, r, b));
  EXPECT_FALSE(pme::constrainedCropDrag(0, 0.5, 0.5, 0, 0, 1, 1, 1.5, 0.5, 4000, 0.02, l, t, r, b));
}

TEST(LevelTool, HorizonAndVertical) {
  RecordingHost host;
  Context c(&host);
  openCrop(c);
  const struct {
    double degrees;
    double change;
  } cases[] = {{3, -3}, {88, 2}, {-3, 3}, {180 + 3, -3}};
  for (const auto& k : cases) {
    pme::toggleLevelTool(*c);
    ASSERT_TRUE(c.panels().levelOn);
    EXPECT_EQ((*c).message, "Level: drag along the horizon or a vertical");
    const double a = k.degrees * M_PI / 180;
    ASSERT_TRUE(pme::levelToolMouseDown(*c, 600, 400));
    EXPECT_EQ((*c).pressedId, "leveltool");
    pme::levelToolDragged(*c, float(600 + 200 * std::cos(a)), float(400 + 200 * std::sin(a)));
    EXPECT_NEAR(pme::levelAngle(*c), k.change, 1e-9) << k.degrees;
    EXPECT_TRUE(pme::levelToolMouseUp(*c));
    EXPECT_FALSE(c.panels().levelOn);
  }
  EXPECT_EQ(host.straightens.size(), 4u);
  // A line shorter than 8 units ends the tool and changes nothing.
  pme::toggleLevelTool(*c);
  pme::levelToolMouseDown(*c, 600, 400);
  pme::levelToolDragged(*c, 605, 403);
  pme::levelToolMouseUp(*c);
  EXPECT_EQ(host.straightens.size(), 4u);
  EXPECT_FALSE(pme::cancelLevelTool(*c));
}

TEST(ZoomTool, ClickAltClickAndScrub) {
  RecordingHost host;
  Context c(&host);
  showPhoto(c, 6000, 4000);
  c.panels().zoomToolHeld = true;
  const float fit = pme::viewerScale(*c);
  ASSERT_TRUE(pme::viewerDragStart(*c, 600, 400, false));
  EXPECT_EQ((*c).pressedId, "zoomscrub");
  pme::zoomToolMouseUp(*c, 600, 400, 0);
  EXPECT_NEAR(pme::viewerScale(*c), fit * 2, 1e-5);
  pme::viewerDragStart(*c, 600, 400, false);
  pme::zoomToolMouseUp(*c, 600, 400, pme::kAltModifier);
  EXPECT_NEAR(pme::viewerScale(*c), fit, 1e-5);
  EXPECT_EQ(pme::zoomCursor(*c, 600, 400, pme::kAltModifier), 2);
  EXPECT_EQ(pme::zoomCursor(*c, 600, 400, 0), 1);

  const float s0 = pme::viewerScale(*c);
  pme::viewerDragStart(*c, 600, 400, false);
  pme::zoomScrubDragged(*c, 602, 400); // within 3 units: still a click
  EXPECT_FLOAT_EQ(pme::viewerScale(*c), s0);
  pme::zoomScrubDragged(*c, 700, 400);
  EXPECT_NEAR(pme::viewerScale(*c), s0 * std::exp(1.0), 1e-4);
  pme::zoomToolMouseUp(*c, 700, 400, 0); // after a scrub the release adds nothing
  EXPECT_NEAR(pme::viewerScale(*c), s0 * std::exp(1.0), 1e-4);
}
