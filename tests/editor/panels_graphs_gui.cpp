// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images, at UI scales 1 and 2, of the develop rows that draw themselves: the split RGB
// and the Lab tone curves with histograms, an HDR strip and the SDR white marks, both header
// controls, the colour mixer's ring, the grading wheels in both views and the crop page's rows.
#include "editor/panels/crop_page.h"
#include "editor/panels/grade_wheels.h"
#include "editor/panels/hue_ring.h"
#include "editor/panels/section_rows.h"
#include "editor/panels/tone_curves.h"
#include "foundation/folders.h"
#include "panels_graphs_support.h"
#include "tests/support/headless_stage.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace panels_graphs_gui {

using graphs_test::tableRow;

class GraphsStage : public NUIStageDelegate {
public:
  pme::EdCtx ctx;
  pm::test::HeadlessStage* driver = nullptr;
  std::vector<std::string> evicted;

  void attach(NUIStageView* view, NVGcontext* vg) override {
    ctx.vg = vg;
    ctx.stageView = view;
    ctx.loadFonts();
  }
  bool draw(NUIStageView*, NVGcontext* vg, double w, double h, double scale) override {
    ctx.beginFrame(vg, float(w), float(h), float(scale), driver ? driver->now : 0.0);
    ctx.fillRect({0, 0, float(w), float(h)}, nvgRGBA(30, 33, 38, 255));
    // Column 1: the RGB header and the split RGB curves; column 2: the Lab ones.
    pme::setLabCurvesShown(ctx, false);
    pme::drawToneCurveHeader(ctx, {&tableRow("toneCurve", pme::PanelRow::kHeader), {0, 0, 280, 32}});
    pme::drawCurveBody(ctx, {0, 32, 280, pme::curveBodyHeight(ctx)});
    pme::setLabCurvesShown(ctx, true);
    pme::drawToneCurveHeader(ctx, {&tableRow("toneCurve", pme::PanelRow::kHeader), {300, 0, 280, 32}});
    pme::drawCurveBody(ctx, {300, 32, 280, pme::curveBodyHeight(ctx)});
    // Column 3: ring, wheels, crop page.
    const float x = 600;
    pme::drawMixerRing(ctx, {&tableRow("mixerWheel"), {x, 0, 280, 140}});
    pme::setStoredChoice(ctx, "gradeView", 0);
    pme::drawGradeWheels(ctx, {&tableRow("gradeWheels"), {x, 140, 280, 120}});
    pme::setStoredChoice(ctx, "gradeView", 2);
    pme::drawGradeWheels(ctx, {&tableRow("gradeWheels"), {x, 260, 280, 182}});
    pme::drawStraightenLabel(ctx, {&tableRow("straighten", pme::PanelRow::kHeader), {x, 442, 280, 32}});
    pme::drawCropRow(ctx, {&tableRow("cropPresets"), {x, 474, 280, 214}});
    pme::drawCropRow(ctx, {&tableRow("cropAspect"), {x, 688, 280, 30}});
    pme::drawCropRow(ctx, {&tableRow("cropActions"), {x, 718, 280, 30}});
    return ctx.endFrame(evicted);
  }
  void releaseTextures(NUIStageView*) override { ctx.images.clear(ctx.vg); }
};

class PanelsGraphs : public ::testing::TestWithParam<double> {
protected:
  void SetUp() override {
    driver_ = std::make_unique<pm::test::HeadlessStage>(880, 760, GetParam());
    if (!driver_->ok()) GTEST_SKIP() << "no off-screen GL: " << driver_->error();
    saved_ = nui::accentColors.load();
    nui::accentColors = uint64_t(198) | uint64_t(102) << 8 | uint64_t(51) << 16 | uint64_t(255) << 32 |
                        uint64_t(255) << 40 | uint64_t(255) << 48;
    stage_.driver = driver_.get();
    driver_->setStage(&stage_);
  }
  void TearDown() override {
    driver_.reset();
    nui::accentColors = saved_;
  }
  std::unique_ptr<pm::test::HeadlessStage> driver_;
  GraphsStage stage_;
  uint64_t saved_ = 0;
};

TEST_P(PanelsGraphs, CurvesWheelsRingAndCropPage) {
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  pme::EdCtx& c = stage_.ctx;
  auto s = std::make_shared<PMEditorSnapshot>();
  s->hasPhoto = true;
  s->slotValues.assign(101, 0.0);
  s->slotValues[size_t(pm::editor::editorMixerSlot(1, 3))] = 20; // green's saturation: the changed mark
  s->slotValues[63] = 30, s->slotValues[64] = 60;                // Shadows
  s->slotValues[66] = 200, s->slotValues[67] = 35;               // Midtones
  s->slotValues[69] = 300, s->slotValues[70] = 80;               // Highlights
  s->colorSpaceTitle = "Rec. ITU-R BT.2100 HLG";
  s->abLink = false;
  s->abMirror = true;
  c.snapshot = s;
  c.curvePoints[1] = {0, 0.05f, 0.3f, 0.22f, 0.7f, 0.8f, 1, 1};
  c.curvePoints[2] = {0, 0, 0.5f, 0.56f, 1, 0.95f};
  c.curvePoints[4] = {0, 0, 0.25f, 0.2f, 0.75f, 0.82f, 1, 1};
  c.curvePoints[5] = {0, 0.1f, 0.5f, 0.5f, 1, 0.9f};
  c.curvePoints[6] = {0.2f, 0, 1, 1};
  // A histogram of all seven channels, smooth humps in different places.
  c.histogramBins.resize(7 * 256);
  for (int ch = 0; ch < 7; ++ch)
    for (int i = 0; i < 256; ++i) {
      const float m = 60 + 22 * float(ch), d = (float(i) - m) / 40;
      c.histogramBins[size_t(ch * 256 + i)] = std::exp(-d * d) * (0.6f + 0.05f * float(ch));
    }
  // Headroom reached by the tone and L channels, a display level for blue.
  c.imageStats = {1, 1.5f, 1, 0.8f, 0.9f, 0, 0.7f, 0, 1, 2.25f};
  pme::setCurveSplit(c, true);
  pme::setStoredChoice(c, "mixerColor", 3);
  pme::panels(c).cropChip = 13;
  ASSERT_TRUE(driver_->frame());
  const std::string name = GetParam() > 1 ? "editor/panels_graphs_2x" : "editor/panels_graphs_1x";
  EXPECT_TRUE(
      pm::test::matchesGolden(name, driver_->pixelWidth(), driver_->pixelHeight(), driver_->pixels()));
}

INSTANTIATE_TEST_SUITE_P(Scales, PanelsGraphs, ::testing::Values(1.0, 2.0));

} // namespace panels_graphs_gui
