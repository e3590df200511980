// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer HUD drawn at UI scale 1 and 2: a full snapshot (information card with a page pill,
// hints, Edit with a picture icon, the tinted Mask button, camera line, folder notice, named and
// unnamed faces with a hovered chip) and the empty message.
#include "foundation/folders.h"
#include "tests/nui/viewer_hud_fakes.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// A small picture for the Edit button: a warm disc on a transparent ground.
std::shared_ptr<vxlib::imageio::Image> editPicture() {
  auto im = std::make_shared<vxlib::imageio::Image>();
  im->width = 16;
  im->height = 16;
  im->rowBytes = 64;
  im->hasAlpha = true;
  im->pixels.assign(16 * 64, 0);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const float dx = float(x) - 7.5f, dy = float(y) - 7.5f;
      if (dx * dx + dy * dy > 56) continue;
      uint8_t* p = &im->pixels[size_t(y) * 64 + size_t(x) * 4];
      p[0] = 255, p[1] = uint8_t(140 + 6 * y), p[2] = 40, p[3] = 255;
    }
  return im;
}

std::shared_ptr<PMViewerHUDSnapshot> goldenSnapshot() {
  auto s = std::make_shared<PMViewerHUDSnapshot>();
  s->title = "Harbour at dusk.NEF";
  s->counter = "[3/12]";
  s->pages = "Page 1 / 2";
  s->dimensions = "6000 × 4000";
  s->cacheLine = "Cache: memory";
  s->cacheKind = 1;
  s->hints = {"Space  next photo", "E  edit", "F  faces"};
  s->maskAvailable = true;
  s->maskShown = true;
  s->maskTint = nvgRGB(200, 60, 140);
  s->maskTintSet = true;
  s->maskTitle = "Mask";
  s->maskShortcut = "M";
  s->editTitle = "Edit";
  s->editShortcut = "E";
  s->editIcon = editPicture();
  s->editIconName = "warm-disc";
  s->cameraLine = "X100 · 23 mm · f/2 · 1/250 s · ISO 200";
  s->notice = "\xF0\x9F\x93\x81 Moved to Holidays";
  PMViewerHUDFace named;
  named.id = 1;
  named.rect = {150, 140, 70, 80};
  named.name = "Ada";
  PMViewerHUDFace unnamed;
  unnamed.id = 2;
  unnamed.rect = {300, 150, 60, 70};
  unnamed.toolTip = "Who is this?";
  s->faces = {named, unnamed};
  s->facePrompt = "Name";
  return s;
}

struct HudGoldenCase {
  const char* name;
  double scale;
  bool empty;
};

class ViewerHudGolden : public ::testing::TestWithParam<HudGoldenCase> {};

TEST_P(ViewerHudGolden, Draws) {
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  const HudGoldenCase& g = GetParam();
  // The driver goes first at the end: it releases the stage's textures as it closes.
  pm::test::FakeHudHost host;
  PMViewerHUDView view(&host);
  pm::test::HudStage stage;
  stage.view = &view;
  pm::test::HeadlessStage driver(760, 360, g.scale);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  pm::test::useSourceSymbols();
  pm::test::freshHudClock(driver);
  driver.setStage(&stage);
  if (g.empty) {
    auto s = std::make_shared<PMViewerHUDSnapshot>();
    s->emptyText = "No image selected";
    view.setSnapshot(s);
  } else {
    view.setSnapshot(goldenSnapshot());
  }
  ASSERT_TRUE(driver.frame());
  if (!g.empty) {
    const pmv::HitZone* chip = pm::test::findZone(view, "hud.face.2");
    ASSERT_NE(chip, nullptr);
    driver.mouseMoved(chip->rect.x + 4, chip->rect.y + 4);
  }
  driver.advance(1); // the notice has faded in
  ASSERT_TRUE(driver.frame());
  EXPECT_TRUE(pm::test::matchesGolden(g.name, driver.pixelWidth(), driver.pixelHeight(), driver.pixels()));
}

INSTANTIATE_TEST_SUITE_P(Scales, ViewerHudGolden,
                         ::testing::Values(HudGoldenCase{"viewer_hud_full_1x", 1.0, false},
                                           HudGoldenCase{"viewer_hud_full_2x", 2.0, false},
                                           HudGoldenCase{"viewer_hud_empty_1x", 1.0, true},
                                           HudGoldenCase{"viewer_hud_empty_2x", 2.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
