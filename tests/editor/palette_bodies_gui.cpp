// SPDX-License-Identifier: GPL-3.0-or-later
// The three colour palettes' bodies drawn on the headless stage at rest (the develop at its
// defaults, Negative Development off) and edited (graded wheels, HSL curves with a selected point
// and a tab mark, Negative Development measured with a long status), at UI scale 1 and 2.
#include "editor/develop_map.h"
#include "foundation/folders.h"
#include "tests/editor/editor_stage_support.h"
#include "tests/support/png_io.h"

#include <gtest/gtest.h>

namespace palette_bodies_gui {

using pm::editor::detail::Palettes;

struct GoldenCase {
  const char* name;
  bool edited;
  double scale;
};

class PaletteBodiesGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(PaletteBodiesGolden, Bodies) {
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  const GoldenCase& g = GetParam();
  stage_test::OverlayScene scene; // outlives the driver, which releases its textures
  Palettes palettes;
  pm::test::HeadlessStage driver(1240, 720, g.scale);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  std::vector<double> wheels, curves;
  pm::editor::detail::NegativeSnapshot negative;
  if (g.edited) {
    wheels = {0.35, -0.2, 0.6, 0, 0.45, 0.5, -0.3, -0.7, 0, 0, 0, 1.1, 0.6, 1.8, 3.2, 1, 0.3, 0.3, 0.1};
    curves = {3, 0, 0.62, 0.34, 0.45, 0.7, 0.55, 0, 2, 0.1, 0.3, 0.9, 0.65, 0, 0, 0};
    negative.on = true;
    negative.positive = true;
    negative.brightness = -12;
    negative.ready = true;
    negative.status = "The film base was measured on the unexposed border; drag Brightness to taste and "
                      "compare with the scan's own preview before exporting";
  }
  palettes.wheels = [&] { return wheels; };
  palettes.curves = [&] { return curves; };
  palettes.negative = [&] { return negative; };
  scene.overlay = &palettes;
  driver.setStage(&scene);
  for (int i = 0; i < 3; ++i) palettes.show(i);
  ASSERT_TRUE(driver.frame()); // places the palettes
  palettes.states[0] = {true, true, 10, 440};
  palettes.states[1] = {true, true, 760, 50};
  palettes.states[2] = {true, true, 20, 60};
  if (g.edited) {
    // Hovering the HSL palette's output field with a point selected, after the curves synced.
    ASSERT_TRUE(driver.frame());
    palettes.selectedPoint = 1;
    const auto layout = pm::editor::detail::hslLayout(palettes.bodyRect(1));
    palettes.mouse = {layout.output.x + 10, layout.output.y + 10};
  } else {
    // Hovering the Mid wheel's reset glyph.
    const nui::Rect b = palettes.bodyRect(0);
    palettes.mouse = {b.x + 15 + 174 + 140, b.y + 20};
  }
  ASSERT_TRUE(driver.frame());
  EXPECT_TRUE(pm::test::matchesGolden(g.name, driver.pixelWidth(), driver.pixelHeight(), driver.pixels()));
}

INSTANTIATE_TEST_SUITE_P(States, PaletteBodiesGolden,
                         ::testing::Values(GoldenCase{"palette_bodies_rest_1x", false, 1.0},
                                           GoldenCase{"palette_bodies_edited_1x", true, 1.0},
                                           GoldenCase{"palette_bodies_edited_2x", true, 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the film base is measured the checkboxes dim, the status reads "Measuring…" and the
// palette asks for frames without input.
TEST(PaletteBodiesGui, MeasuringDimsAndAnimates) {
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  stage_test::OverlayScene scene;
  Palettes palettes;
  pm::test::HeadlessStage driver(420, 220, 1.0);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  pm::editor::detail::NegativeSnapshot negative;
  negative.on = true;
  negative.busy = true;
  palettes.negative = [&] { return negative; };
  scene.overlay = &palettes;
  driver.setStage(&scene);
  palettes.show(2);
  ASSERT_TRUE(driver.frame());
  palettes.states[2] = {true, true, 20, 40};
  ASSERT_TRUE(driver.frame());
  EXPECT_TRUE(scene.ctx.animating);
  EXPECT_TRUE(pm::test::matchesGolden("palette_negative_measuring_1x", driver.pixelWidth(),
                                      driver.pixelHeight(), driver.pixels()));
}

// Through the editor stage, its overlay and a file host: a wheel drag previews through the host's
// live overrides and commits one "Color Wheels" step on release; a value typed into the HSL
// palette's field through the stage's value field commits one "HSL Curves" step.
TEST(PaletteBodiesGui, EditsReachTheDevelopThroughTheStage) {
  stage_test::RecordingHost host;
  PMEditorWindowStage stage(&host);
  host.setStage(&stage);
  pm::test::HeadlessStage driver(1400, 900, 1.0);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  pm::editor::detail::Overlay overlay;
  Palettes palettes;
  overlay.next = &palettes;
  stage.hostOverlay = &overlay;
  pm::editor::detail::installPaletteFunctions(palettes, host, nullptr, nullptr);
  driver.setStage(&stage);
  ASSERT_TRUE(driver.frame());
  palettes.show(0);
  palettes.show(1);
  ASSERT_TRUE(driver.frame());
  palettes.states[0].x = 20;
  palettes.states[0].y = 500;
  palettes.states[1].x = 600;
  palettes.states[1].y = 60;
  ASSERT_TRUE(driver.frame());

  // The Light wheel's puck, 22 points right and 11 up.
  const nui::Rect grading = palettes.bodyRect(0);
  const float cx = grading.x + 15 + 174 * 2 + 80, cy = grading.y + 104;
  driver.mouseDown(cx, cy);
  driver.mouseDragged(cx + 11, cy);
  driver.mouseDragged(cx + 22, cy - 11);
  ASSERT_TRUE(host.live);
  EXPECT_EQ(pm::editor::readNumberArray(*host.live, "cr.cw.")[2], 0.5);
  EXPECT_TRUE(pm::editor::readNumberArray(host.develop, "cr.cw.").empty()) << "only a preview while dragging";
  ASSERT_TRUE(driver.frame());
  EXPECT_DOUBLE_EQ(palettes.grade[2], 0.5) << "the frame kept the dragged values";
  driver.mouseUp(cx + 22, cy - 11);
  const std::vector<double> wheels = pm::editor::readNumberArray(host.develop, "cr.cw.");
  ASSERT_EQ(wheels.size(), 19u);
  EXPECT_DOUBLE_EQ(wheels[2], 0.5);
  EXPECT_DOUBLE_EQ(wheels[6], 0.25);
  EXPECT_FALSE(host.live);
  EXPECT_EQ(host.undoStack.undoCount(), 1u);
  EXPECT_EQ(host.undoStack.lastUndoName(), "Color Wheels");

  // A point added in the graph, then its hue typed as -30 degrees.
  const pm::editor::detail::HslLayout l = pm::editor::detail::hslLayout(palettes.bodyRect(1));
  driver.click(l.graph.x + l.graph.w / 4, l.graph.y + l.graph.h / 2);
  EXPECT_EQ(host.undoStack.undoCount(), 2u);
  EXPECT_EQ(host.undoStack.lastUndoName(), "HSL Curves");
  ASSERT_TRUE(driver.frame());
  ASSERT_EQ(palettes.selectedPoint, 0) << "the same curves keep the selection";
  driver.click(l.input.x + 10, l.input.y + 10);
  pm::test::FakeOverlayHost& fields = driver.view().overlay;
  ASSERT_EQ(fields.textEdits.size(), 1u);
  EXPECT_EQ(fields.textEdits[0].text, "90.00");
  fields.typed = "-30";
  fields.endTextEdit(true);
  const std::vector<double> curves = pm::editor::readNumberArray(host.develop, "cr.hsl.");
  ASSERT_EQ(curves.size(), 8u);
  EXPECT_DOUBLE_EQ(curves[0], 1);
  EXPECT_NEAR(curves[1], 330.0 / 360, 1e-12);
  EXPECT_NEAR(curves[2], 0.5, 1e-6);
  EXPECT_EQ(host.undoStack.undoCount(), 3u);
  EXPECT_EQ(host.undoStack.lastUndoName(), "HSL Curves");
  // An unchanged field commits nothing.
  driver.click(l.input.x + 10, l.input.y + 10);
  fields.endTextEdit(true);
  EXPECT_EQ(host.undoStack.undoCount(), 3u);
}

} // namespace palette_bodies_gui
