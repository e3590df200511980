// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit drawn off-screen through the headless stage: golden images of every control in
// its states and of the line icons, and the scroll bar's mouse handling.
#include "foundation/folders.h"
#include "tests/nui/scene_stage.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using pm::test::HeadlessStage;
using pm::test::SceneStage;

class NuiDrawing : public ::testing::Test {
protected:
  void SetUp() override {
    driver_ = std::make_unique<HeadlessStage>(320, 240, 1.0);
    if (!driver_->ok()) GTEST_SKIP() << "no off-screen GL: " << driver_->error();
    stage_.driver = driver_.get();
    driver_->setStage(&stage_);
  }
  void TearDown() override { driver_.reset(); }
  std::unique_ptr<HeadlessStage> driver_;
  SceneStage stage_;
};

TEST_F(NuiDrawing, ControlsInEveryState) {
  // The golden shows the interface font; without it the text would differ from the reference.
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  stage_.body = [](nui::Ctx& c) {
    c.button({10, 10, 90, 24}, "Normal", false, false);
    c.button({110, 10, 90, 24}, "Hovered", true, false);
    c.button({210, 10, 90, 24}, "Active", false, true);
    c.checkbox({10, 45, 16, 16}, false, false);
    c.checkbox({35, 45, 16, 16}, false, true);
    c.checkbox({60, 45, 16, 16}, true, false);
    c.popupButton({90, 42, 100, 22}, "A popup with a long title", false);
    c.activePopupButton({200, 42, 110, 22}, "Active", true, true);
    c.segmented({10, 75, 300, 22}, {"One", "Two", "Three"}, 1, 2);
    c.slider({10, 105, 140, 20}, 30, -100, 100, false, false);
    c.slider({160, 105, 140, 20}, 30, 0, 100, true, true);
    c.hueDisc({10, 135, 60, 60}, 1, 1);
    c.resetArrow(100, 160, 16, nvgRGB(218, 221, 226));
    c.disclosureHeader({130, 135, 180, 20}, "DISCLOSURE", true, true, 0);
    c.sectionHeader({130, 160, 180, 30}, "SECTION", false, true, 4);
    c.caption(10, 220, "CAPTION");
  };
  ASSERT_TRUE(driver_->frame());
  EXPECT_TRUE(pm::test::matchesGolden("nui_controls", driver_->pixelWidth(), driver_->pixelHeight(),
                                      driver_->pixels()));
}

TEST_F(NuiDrawing, LineIconsAtThreeSizes) {
  stage_.body = [](nui::Ctx& c) {
    const float sizes[3] = {7, 12, 16};
    for (int row = 0; row < 3; row++)
      for (int kind = -1; kind <= 16; kind++) // -1 and 16 draw nothing
        c.icon(kind, 16 + float(kind + 1) * 17, 30 + float(row) * 60, sizes[row], nvgRGB(218, 221, 226));
  };
  ASSERT_TRUE(driver_->frame());
  std::vector<unsigned char> px = driver_->pixels();
  EXPECT_TRUE(pm::test::matchesGolden("nui_icons", driver_->pixelWidth(), driver_->pixelHeight(), px));
  // The columns of kinds -1 and 16 stay the clear colour.
  for (int y = 0; y < driver_->pixelHeight(); y++)
    for (int x : {16, 16 + 17 * 17})
      EXPECT_EQ(22, px[size_t((y * driver_->pixelWidth() + x) * 4)]) << x << "," << y;
}

TEST_F(NuiDrawing, ScrollBarPagesAndDragsToTheEnd) {
  float offset = 0;
  double touched = 0;
  const nui::Rect bar{0, 0, 320, 200};
  const float content = 1000, view = 200;
  stage_.body = [&](nui::Ctx& c) { c.scrollbar(bar, content, view, &offset, &touched); };
  stage_.input = [&](nui::Ctx& c, NUIPoint p, int kind) {
    if (kind == 0) c.scrollbarMouseDown(float(p.x), float(p.y));
    if (kind == 1) c.scrollbarMouseDragged(float(p.x), float(p.y));
    if (kind == 2) c.scrollbarMouseUp();
    if (kind == 3) c.scrollbarMouseMoved(float(p.x), float(p.y));
  };
  ASSERT_TRUE(driver_->frame());
  driver_->advance(0.5);
  ASSERT_TRUE(driver_->frame()); // faded in
  // Thumb: height max(200 * 200 / 1000, 24) = 40 at the top. A click below it pages down.
  driver_->click(314, 150);
  EXPECT_FLOAT_EQ(176, offset); // one page: view height - 24
  EXPECT_EQ(driver_->now, touched);
  driver_->frame();
  for (int i = 0; i < 10; i++) driver_->click(314, 195);
  EXPECT_FLOAT_EQ(800, offset); // never past content - view
  // Drag the thumb from the bottom back to the top, then all the way down.
  driver_->frame();
  driver_->mouseDown(314, 180);
  EXPECT_EQ("scrollbar", stage_.ctx.pressedId);
  driver_->mouseDragged(314, -500);
  EXPECT_FLOAT_EQ(0, offset);
  driver_->mouseDragged(314, 5000);
  EXPECT_FLOAT_EQ(content - view, offset);
  driver_->mouseUp(314, 5000);
  EXPECT_FALSE(stage_.ctx.scrollDrag.dragging);
  EXPECT_TRUE(driver_->writePng(pm::test::makeTempDir("scroll") + "/bar.png"));
}

} // namespace
