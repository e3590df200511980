// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's overlays drawn at UI scale 1 and 2: the tool strip with Crop current and the
// Straighten tool tip, a slider panel with a dragged row and segments, and the three palettes
// with their bodies at rest. Only the overlays are drawn (over a plain working area), so the
// panels' own drawing does not enter these goldens.
#include "foundation/folders.h"
#include "tests/editor/editor_stage_support.h"
#include "tests/support/png_io.h"

#include <gtest/gtest.h>

namespace {

using pm::editor::detail::Overlay;
using pm::editor::detail::Palettes;
using pm::editor::detail::SliderPanel;

struct GoldenCase {
  const char* name;
  double scale;
};

class EditorOverlayGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(EditorOverlayGolden, StripPanelAndPalettes) {
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  const GoldenCase& g = GetParam();
  stage_test::OverlayScene scene; // outlives the driver, which releases its textures
  Overlay overlay;
  Palettes palettes;
  pm::test::HeadlessStage driver(1300, 720, g.scale);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  overlay.next = &palettes;
  overlay.currentTool = [] { return std::string("crop"); };
  scene.overlay = &overlay;
  scene.ctx.inspectorWidth = 300;
  driver.setStage(&scene);
  ASSERT_TRUE(driver.frame());

  palettes.show(0);
  palettes.show(2);
  palettes.show(1);
  auto panel = std::make_shared<SliderPanel>();
  panel->rows = {
      {"Size", "size", 1, 500, 0}, {"Feather", "feather", 0, 100, 0}, {"Opacity", "opacity", 0, 1, 2}};
  panel->values = {{"size", 120}, {"feather", 35}, {"opacity", 0.8}};
  panel->segmentLabel = "Mode";
  panel->segments = {"Heal", "Remove", "Clone"};
  panel->segment = 1;
  overlay.openPanel(panel, {150, 150, 40, 40});
  ASSERT_TRUE(driver.frame()); // places the palettes
  // The negative palette moved beside the panel; the HSL palette's close cross under the pointer.
  palettes.states[2].x = 480;
  palettes.states[2].y = 150;
  palettes.mouse = {palettes.states[1].x + 12, palettes.states[1].y + 5};
  const nui::Rect straighten = overlay.toolButtonRect(2);
  ASSERT_GT(straighten.w, 0);
  overlay.mouseDown(overlay.rowSliderRect(1).x + 40, overlay.rowSliderRect(1).y + 9, 1); // Feather active
  overlay.hoverRow = 1;
  overlay.hoverSegment = 2;
  overlay.hoverTool = 2;
  ASSERT_TRUE(driver.frame());
  EXPECT_TRUE(pm::test::matchesGolden(g.name, driver.pixelWidth(), driver.pixelHeight(), driver.pixels()));
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorOverlayGolden,
                         ::testing::Values(GoldenCase{"editor_overlays_1x", 1.0},
                                           GoldenCase{"editor_overlays_2x", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
