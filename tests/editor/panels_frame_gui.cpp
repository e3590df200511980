// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of the editor's frame drawn off-screen at UI scales 1 and 2: the viewer with its
// zoom chip and percentage, the crop overlay during a rotate drag, a level line, the title bar,
// the bottom bar with its buttons and a message. Also the viewer's texture names, which need a
// drawing context.
#include "editor/panels/crop_tools.h"
#include "editor/panels/frame.h"
#include "editor/panels/inspector.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/viewer.h"
#include "foundation/folders.h"
#include "panels_test_support.h"
#include "tests/support/headless_stage.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace panels_frame_gui {

using panels_test::RecordingHost;

// Draws the editor's frame from its context, as the editor stage's frame does.
class FrameStage : public NUIStageDelegate {
public:
  pme::EdCtx ctx;
  // Supplies the time passed to beginFrame; while it is null, a frame is drawn at time 0.
  pm::test::HeadlessStage* driver = nullptr;
  std::function<void(pme::EdCtx&)> beforeDraw;
  std::vector<std::string> evicted;

  void attach(NUIStageView* view, NVGcontext* vg) override {
    // These pointers are stored before loadFonts, which takes no argument and has only the context
    // to work from. releaseTextures later relies on the same vg.
    ctx.vg = vg;
    ctx.stageView = view;
    ctx.loadFonts();
  }
  bool draw(NUIStageView*, NVGcontext* vg, double w, double h, double scale) override {
    ctx.beginFrame(vg, float(w), float(h), float(scale), driver ? driver->now : 0.0);
    // Layout runs ahead of the draw calls, since they are given no rectangles and find the panels'
    // places through the context.
    pme::editorFrameLayout(ctx);
    if (beforeDraw) beforeDraw(ctx);
    pme::drawViewer(ctx);
    pme::drawMasksPanel(ctx);
    pme::drawInspector(ctx);
    pme::drawTitleBar(ctx);
    pme::layoutBottomButtons(ctx);
    pme::drawBottomBar(ctx);
    // Closes the frame opened by beginFrame; its result is what the stage gets back from draw.
    return ctx.endFrame(evicted);
  }
  void releaseTextures(NUIStageView*) override { ctx.images.clear(ctx.vg); }
};

// A 192 × 128 picture: a horizontal ramp with a darker horizon band.
std::vector<uint8_t> photoPixels(int w, int h) {
  // Four bytes per pixel with no padding between rows, so 192 × 128 gives 98304 bytes, the size
  // handed to takePicture with the pixels.
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      // At h = 128 the limit is 12, so rows 53 to 75 form the band. At h = 6 the integer division
      // gives 0 and no row is in it.
      const bool band = std::abs(y - h / 2) < h / 10;
      // At w = 192 red climbs from 60 to 209 and, outside the band, blue falls from 170 to 111, so
      // the narrowing casts lose nothing.
      p[0] = uint8_t(60 + x * 150 / w);
      p[1] = uint8_t(band ? 70 : 120);
      p[2] = uint8_t(band ? 60 : 170 - x * 60 / w);
      p[3] = 255;
    }
  return px;
}

// Runs each test at the UI scale given as its parameter, with a headless stage driving a
// FrameStage. The stage's context holds plain pointers to the driver and the host, so both must be
// there whenever a frame is drawn.
class PanelsFrame : public ::testing::TestWithParam<double> {
protected:
  void SetUp() override {
    driver_ = std::make_unique<pm::test::HeadlessStage>(900, 560, GetParam());
    // A skip here returns from SetUp and keeps the test body from running, so the tests can use
    // driver_ without checking it.
    if (!driver_->ok()) GTEST_SKIP() << "no off-screen GL: " << driver_->error();
    saved_ = nui::accentColors.load();
    // The accent is a process-wide value that would otherwise show in the golden images. Two
    // colours are packed a byte per channel, lowest byte first: 198, 102, 51 from bit 0 and 255,
    // 255, 255 from bit 32.
    nui::accentColors = uint64_t(198) | uint64_t(102) << 8 | uint64_t(51) << 16 | uint64_t(255) << 32 |
                        uint64_t(255) << 40 | uint64_t(255) << 48;
    stage_.driver = driver_.get();
    stage_.ctx.host = &host_;
    driver_->setStage(&stage_);
  }
  void TearDown() override {
    // Must happen while stage_ is alive, because the driver calls back into it to release
    // textures. Member order alone would not do: stage_ is declared after driver_ and so would be
    // destroyed first.
    driver_.reset();
    nui::accentColors = saved_;
  }
  std::unique_ptr<pm::test::HeadlessStage> driver_;
  RecordingHost host_;
  FrameStage stage_;
  uint64_t saved_ = 0;
};

TEST_P(PanelsFrame, ViewerCropLevelAndBars) {
  // An empty result means the font file is absent; text drawn without it could not match the
  // golden image.
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  auto snapshot = std::make_shared<PMEditorSnapshot>();
  snapshot->hasPhoto = true;
  snapshot->fileName = "IMG_0042.dng";
  snapshot->subtitle = "Raw · Display P3";
  snapshot->statusText = "6000 × 4000";
  snapshot->imageLongSide = 6000;
  // The crop edges are fractions of the picture: 0.15 to 0.85 keeps 70% of its width, 0.1 to 0.9
  // keeps 80% of its height.
  snapshot->cropLeft = 0.15;
  snapshot->cropTop = 0.1;
  snapshot->cropRight = 0.85;
  snapshot->cropBottom = 0.9;
  snapshot->slotValues.assign(101, 0.0);
  // A mask row in every state: selected, hidden, inverted, without masks, still computing.
  auto row = [](const char* id, const char* name, bool noMasks) {
    PMEditorMaskRow r;
    r.id = id;
    r.name = name;
    r.noMasks = noMasks;
    r.masks = noMasks ? "" : "[{\"t\":\"radial\"}]";
    return r;
  };
  snapshot->maskRows = {row("l1", "Sky", false), row("l2", "Face", false), row("l3", "Spots", true),
                        row("l4", "Subject", true)};
  snapshot->maskRows[1].hidden = true;
  snapshot->maskRows[0].inverted = true;
  snapshot->maskRows[3].pending = true;
  snapshot->selectedMaskId = "l1";
  snapshot->masksAvailable = true;
  snapshot->appliedPreset = "Warm Film";
  // At UI scale 2 a long tab title makes the tabs show icons.
  if (GetParam() > 1) snapshot->strings["Metadata"] = "Metadaten und Kamera";
  stage_.ctx.snapshot = snapshot;
  ASSERT_TRUE(driver_->frame());
  const auto px = photoPixels(192, 128);
  ASSERT_TRUE(pme::takePicture(stage_.ctx, px.data(), px.size(), 192, 128, "render|crop", false));
  pme::panels(stage_.ctx).cropPageOpen = true;
  stage_.ctx.zoomMode = 3;
  pme::panels(stage_.ctx).customScale = 0.09f;
  // Brings the layout up to date with the picture, the open crop page and the zoom before the
  // image rectangle is measured for the mouse positions.
  ASSERT_TRUE(driver_->frame());

  // A rotate drag under way, a level line being drawn, and a message.
  pme::EdCtx& c = stage_.ctx;
  const nui::Rect g = pme::viewerImageRect(c);
  // Pressing 4 units below the picture's bottom edge, 150 right of its middle, starts a rotate
  // drag, which the state records as kind 9.
  ASSERT_TRUE(pme::cropToolMouseDown(c, g.x + g.w * 0.5f + 150, g.y + g.h + 4, 1));
  ASSERT_EQ(pme::panels(c).cropDragKind, 9);
  // Same x as the press and 36 units further down, with no mouse-up, so the drag is still under
  // way when the frame is drawn.
  pme::cropToolDragged(c, g.x + g.w * 0.5f + 150, g.y + g.h + 40);
  auto& state = pme::panels(c);
  // The level line is written straight into the state, as the mouse is busy with the rotate drag.
  // It runs 180 units across and rises 12, a tilt of about 3.8 degrees.
  state.levelOn = state.levelDrawing = true;
  state.levelX0 = g.x + 40;
  state.levelY0 = g.y + g.h * 0.5f;
  state.levelX1 = g.x + 220;
  state.levelY1 = g.y + g.h * 0.5f - 12;
  c.message = "Level: drag along the horizon or a vertical";
  // Uses the clock that draw passes to beginFrame, so the message's age is counted on the same
  // time base.
  c.messageTime = driver_->now;
  ASSERT_TRUE(driver_->frame());
  // Each scale has its own golden image, since the pixel size differs.
  const std::string name = GetParam() > 1 ? "editor/panels_frame_2x" : "editor/panels_frame_1x";
  EXPECT_TRUE(
      pm::test::matchesGolden(name, driver_->pixelWidth(), driver_->pixelHeight(), driver_->pixels()));
}

// Applies to every TEST_P of the fixture, including the one defined below.
INSTANTIATE_TEST_SUITE_P(Scales, PanelsFrame, ::testing::Values(1.0, 2.0));

TEST_P(PanelsFrame, TabsShowIconsWhenATitleExceedsItsQuarter) {
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  ASSERT_TRUE(driver_->frame());
  pme::EdCtx& c = stage_.ctx;
  // Overrides the size the frame was drawn at, then lays out again without drawing. The 280-unit
  // panel leaves 260 for the tabs, 65 for each of the four.
  c.inspectorWidth = 280;
  c.viewWidth = 1000;
  c.viewHeight = 600;
  pme::editorFrameLayout(c);
  ASSERT_FLOAT_EQ(pme::inspectorTabsRect(c).w / 4, 65);
  auto snapshot = std::make_shared<PMEditorSnapshot>();
  c.snapshot = snapshot;
  // The limit checked is 55, a tab's 65 units less 10, so the title has to fit with room to spare.
  EXPECT_LE(c.textWidth("Metadata", 11, true), 55);
  EXPECT_TRUE(pme::inspectorTabsShowTitles(c));
  // The context shares this snapshot, so the longer title is seen without assigning it again.
  snapshot->strings["Metadata"] = "Metadaten und Kamera";
  EXPECT_GT(c.textWidth("Metadaten und Kamera", 11, true), 55);
  EXPECT_FALSE(pme::inspectorTabsShowTitles(c));
}

// Takes pictures under successive names to show that the current and the previous render keep
// their textures and an older one is dropped, that rejected input leaves the names alone, and that
// a tier is tied to one render.
TEST(PanelsTextures, ThirdRenderDropsTheFirst) {
  FrameStage stage; // outlives the driver, which releases its textures
  pm::test::HeadlessStage driver(200, 150, 1);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  stage.driver = &driver;
  driver.setStage(&stage);
  ASSERT_TRUE(driver.frame());
  pme::EdCtx& c = stage.ctx;
  const auto px = photoPixels(8, 6);
  ASSERT_TRUE(pme::takePicture(c, px.data(), px.size(), 8, 6, "a", false));
  ASSERT_TRUE(pme::takePicture(c, px.data(), px.size(), 8, 6, "b", false));
  EXPECT_TRUE(c.images.find("a"));
  ASSERT_TRUE(pme::takePicture(c, px.data(), px.size(), 8, 6, "c", false));
  // With "c" current and "b" previous, "a" is the third back and its texture is gone.
  EXPECT_FALSE(c.images.find("a"));
  EXPECT_TRUE(c.images.find("b"));
  EXPECT_EQ(c.photoImageName.current, "c");
  EXPECT_EQ(c.photoImageName.previous, "b");
  // Pictures that cannot be held change nothing.
  EXPECT_FALSE(pme::takePicture(c, px.data(), px.size() - 1, 8, 6, "short", false));
  EXPECT_FALSE(pme::takePicture(c, px.data(), px.size(), 0, 6, "zero", false));
  EXPECT_FALSE(pme::takePicture(c, px.data(), px.size(), 8, 6, "", false));
  // 2^40 × 2^40 wraps to 0 in 64 bits, so a size check that simply multiplied would accept these
  // 192 bytes.
  EXPECT_FALSE(pme::takePicture(c, px.data(), px.size(), int64_t(1) << 40, int64_t(1) << 40, "wraps", false));
  // The tier path has to refuse a negative width as well.
  EXPECT_FALSE(pme::takeTierPicture(c, px.data(), px.size(), -8, 6, false, "tier", "c"));
  EXPECT_EQ(c.photoImageName.current, "c");
  // A tier shows only over the render it belongs to.
  ASSERT_TRUE(pme::takeTierPicture(c, px.data(), px.size(), 8, 6, false, "tier", "c"));
  pme::panels(c).tierOn = true;
  EXPECT_TRUE(pme::fullTierTexture(c));
  ASSERT_TRUE(pme::takePicture(c, px.data(), px.size(), 8, 6, "d", false));
  // tierOn is still set; the tier is withheld because it was taken for "c" and the current render
  // is now "d".
  EXPECT_FALSE(pme::fullTierTexture(c));
}

} // namespace panels_frame_gui
