// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX palette drawn on the headless stage: every row type (sliders of a double, an
// integer pair and a colour, a toggle, a choice, a text field, a push button), a group with a
// folded subgroup, a disabled row and a status beside "Reset to defaults".
#include "foundation/folders.h"
#include "tests/editor/editor_stage_support.h"
#include "tests/editor/ofx_palette_support.h"
#include "tests/support/png_io.h"

namespace ofx_palette_gui_cases {

using namespace ofx_palette_test;

class OfxPaletteGolden : public PaletteTest {};

TEST_F(OfxPaletteGolden, EveryRowTypeAFoldedGroupAndAStatus) {
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  fake.plugins["org.look"] = {
      param("amount", "OfxParamTypeDouble", list({0.5}),
            {{"label", Any("Amount")}, {"min", list({0.0})}, {"max", list({1.0})}}),
      param("radius", "OfxParamTypeInteger2D", list({12, 40}),
            {{"label", Any("Radius")}, {"groups", list({"Shape"})}}),
      param("tint", "OfxParamTypeRGB", list({0.9, 0.6, 0.3}),
            {{"label", Any("Tint")}, {"groups", list({"Shape"})}}),
      param("edge", "OfxParamTypeDouble", list({1.0}), {{"groups", list({"Shape", "Edge"})}}),
      param("invert", "OfxParamTypeBoolean", list({1}), {{"label", Any("Invert")}}),
      param("mode", "OfxParamTypeChoice", list({1}),
            {{"label", Any("Mode")}, {"options", list({"Soft", "Hard"})}}),
      param("title", "OfxParamTypeString", list({"Hello"}), {{"label", Any("Title")}}),
      param("analyse", "OfxParamTypePushButton", Any(), {{"label", Any("Analyse")}}),
      param("locked", "OfxParamTypeDouble", list({2.0}), {{"label", Any("Locked")}, {"enabled", Any(false)}}),
  };
  ns::defaults::setObjectForKey(Any(std::string("Shape/Edge")), "JWOFXCollapsed.org.look");
  stage_test::OverlayScene scene; // outlives the driver, which releases its textures
  pm::test::HeadlessStage driver(1000, 900, 1.0);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  overlay.overlayHost = [&driver]() -> NUIOverlayHost* { return &driver.view().overlay; };
  scene.overlay = &overlay;
  scene.ctx.inspectorWidth = 300;
  driver.setStage(&scene);
  const auto s = openPalette("org.look");
  ASSERT_TRUE(s);
  s->label = "Look Builder";
  setStatus(*s, "Analysed 3 frames");
  ASSERT_TRUE(driver.frame());
  s->contentHeight = overlay.layout().contentHeight;
  advance(0.1); // the height fit, then sized by its corner to show every row
  EXPECT_LT(s->height, s->contentHeight + kTitleBarHeight + kHeaderHeight);
  s->height = std::round(s->contentHeight) + kTitleBarHeight + kHeaderHeight;
  overlay.mouseX = s->x + 30;
  overlay.mouseY = s->y + 50; // over Presets
  ASSERT_TRUE(driver.frame());
  const auto& fields = driver.view().overlay.fields;
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields.back().id, "p:title");
  EXPECT_EQ(fields.back().text, "Hello");
  EXPECT_GT(fields.back().rect.w, 0);
  EXPECT_TRUE(pm::test::matchesGolden("editor_ofx_palette", driver.pixelWidth(), driver.pixelHeight(),
                                      driver.pixels()));
  // Closing hides the text field at once.
  closeNow(s);
  EXPECT_EQ(fields.back().id, "p:title");
  EXPECT_EQ(fields.back().rect.w, 0);
  overlay.overlayHost = {};
}

} // namespace ofx_palette_gui_cases
