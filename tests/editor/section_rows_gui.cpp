// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of the develop tab at UI scales 1 and 2 with every section open, drawn as two
// columns of the inspector (the top of the list and the rest, scrolled): headers on, off and
// without a switch, changed, hovered and dragged sliders, rows without a slot, the white-balance
// and view chips, the Profile and menu rows, and the rows drawn by their own code.
#include "editor/panels/frame.h"
#include "editor/panels/inspector.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_rows.h"
#include "foundation/folders.h"
#include "panels_test_support.h"
#include "tests/support/headless_stage.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace section_rows_gui {

// Tall enough for two columns to hold every row with the tone curve's two graphs.
constexpr float kColumnWidth = 330, kColumnHeight = 1450;

// Draws the inspector twice, side by side: scrolled to the top and scrolled by `secondScroll`.
class InspectorColumns : public NUIStageDelegate {
public:
  pme::EdCtx ctx;
  pm::test::HeadlessStage* driver = nullptr;
  float secondScroll = 0;
  float contentHeight = 0;
  std::vector<std::string> evicted;

  void attach(NUIStageView*, NVGcontext* vg) override {
    ctx.vg = vg;
    ctx.loadFonts();
  }
  bool draw(NUIStageView*, NVGcontext* vg, double w, double h, double scale) override {
    ctx.beginFrame(vg, float(w), float(h), float(scale), driver ? driver->now : 0.0, nvgRGB(18, 19, 22));
    pme::PanelState& state = pme::panels(ctx);
    for (int column = 0; column < 2; ++column) {
      state.inspector = {float(column) * kColumnWidth, 0, kColumnWidth, kColumnHeight};
      ctx.frame.inspector = state.inspector;
      state.inspectorScroll = column == 0 ? 0 : secondScroll;
      state.inspectorContentHeight = 100000; // so that the second column's scroll is kept
      pme::drawInspector(ctx);
      contentHeight = state.inspectorContentHeight;
    }
    return ctx.endFrame(evicted);
  }
  void releaseTextures(NUIStageView*) override { ctx.images.clear(ctx.vg); }
};

class DevelopTabGolden : public ::testing::TestWithParam<double> {};

TEST_P(DevelopTabGolden, EverySectionOpen) {
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  const uint64_t saved = nui::accentColors.load();
  nui::accentColors = uint64_t(198) | uint64_t(102) << 8 | uint64_t(51) << 16 | uint64_t(255) << 32 |
                      uint64_t(255) << 40 | uint64_t(255) << 48;
  panels_test::RecordingHost host;
  InspectorColumns scene; // outlives the driver, which releases its textures
  {
    pm::test::HeadlessStage driver(int(2 * kColumnWidth), int(kColumnHeight), GetParam());
    if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
    scene.driver = &driver;
    scene.ctx.host = &host;
    auto s = std::make_shared<PMEditorSnapshot>();
    s->hasPhoto = true;
    s->fileName = "IMG_0042.dng";
    s->slotValues.assign(101, 0.0);
    for (int32_t slot = 0; slot < 101; ++slot)
      s->slotValues[size_t(slot)] = pm::editor::editorSlotDefault(slot);
    s->slotValues[0] = 0.85; // Exposure changed
    s->slotValues[3] = 24;   // Contrast, hovered
    s->slotValues[57] = 30;  // Luminance noise, in a switched-off section
    s->slotValues[1] = 12;   // Temperature: Custom
    s->profileName = "Camera Standard with a very long profile name";
    s->profileIsDefault = false;
    s->standardOutputOffered = true;
    s->standardOutput = 1;
    s->lensOn = true;
    s->ofxName = "Film Grain";
    s->ofxSet = true;
    s->sourceName = "LibRaw";
    s->bypassBits = 4; // Detail off
    scene.ctx.snapshot = s;
    scene.ctx.bypassBits = 4;
    pme::developRows(scene.ctx).drag = {19, "vignette", -35, 0, -35, 0, true}; // Effects' slider dragged
    scene.ctx.hoveredControlId = "Contrast";
    driver.setStage(&scene);
    ASSERT_TRUE(driver.frame());
    scene.secondScroll = kColumnHeight - 56 - 40;
    ASSERT_TRUE(driver.frame());
    ASSERT_LT(scene.contentHeight, 2 * (kColumnHeight - 56)) << "two columns hold every row";
    // The pointer over the first column's Exposure reset glyph.
    scene.ctx.mouseX = kColumnWidth - 12 - 14;
    scene.ctx.mouseY = 0;
    pme::panels(scene.ctx).inspector = {0, 0, kColumnWidth, kColumnHeight};
    pme::panels(scene.ctx).inspectorScroll = 0;
    for (const pme::Placed& p : pme::sectionLayout(scene.ctx))
      if (p.row->id == "exposure") scene.ctx.mouseY = p.rect.y + p.rect.h / 2;
    ASSERT_TRUE(driver.frame());
    const std::string name = GetParam() > 1 ? "editor/develop_rows_2x" : "editor/develop_rows_1x";
    EXPECT_TRUE(pm::test::matchesGolden(name, driver.pixelWidth(), driver.pixelHeight(), driver.pixels()));
  }
  nui::accentColors = saved;
}

INSTANTIATE_TEST_SUITE_P(Scales, DevelopTabGolden, ::testing::Values(1.0, 2.0));

} // namespace section_rows_gui
