// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's frame and bars drawn at UI scale 1 and 2, wide and narrow, with every bar
// item, hover and press states, a warning notice and a dragged resize handle.
#include "foundation/folders.h"
#include "tests/nui/window_stage_fakes.h"
#include "tests/support/headless_stage.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

struct GoldenCase {
  const char* name;
  int width, height;
  double scale;
  bool wide;
};

class WindowGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(WindowGolden, FrameAndBars) {
  // The golden shows the interface font; without it the text would differ from the reference.
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  const GoldenCase& g = GetParam();
  pm::test::Log log;
  pm::test::RecordingHost host(log);
  PMNanoWindowStage stage(&host, 240, 280);
  pm::test::HeadlessStage driver(g.width, g.height, g.scale);
  if (!driver.ok()) GTEST_SKIP() << "no off-screen GL: " << driver.error();
  stage.setChrome(pm::test::fullChrome());
  driver.setStage(&stage);
  ASSERT_TRUE(driver.frame());
  auto centreOf = [&](int64_t number) {
    for (const auto* list : {&stage.context().topBarItems, &stage.context().toolBarItems})
      for (const pm::BarItem& i : *list)
        if (i.number == number) return NUIPoint{i.rect.x + i.rect.w / 2, i.rect.y + i.rect.h / 2};
    ADD_FAILURE() << "no item " << number;
    return NUIPoint{};
  };
  if (g.wide) {
    // The inspector's handle held after a drag, the Group pop-up under the mouse.
    const float handle = stage.context().layout.inspectorColumn.x;
    driver.mouseDown(handle, 200);
    driver.mouseDragged(handle + 30, 200);
    const NUIPoint group = centreOf(5);
    stage.mouseMoved(&driver.view(), group);
  } else {
    // Back pressed and hovered, the sidebar's handle dragged.
    const float handle = stage.context().layout.sidebarColumn.w;
    driver.mouseDown(handle, 200);
    driver.mouseDragged(handle + 20, 200);
    EXPECT_EQ(stage.context().activeHandle, 1);
    const NUIPoint back = centreOf(1);
    stage.mouseMoved(&driver.view(), back);
    stage.context().pressedItem = 1;
  }
  ASSERT_TRUE(driver.frame());
  EXPECT_TRUE(pm::test::matchesGolden(g.name, driver.pixelWidth(), driver.pixelHeight(), driver.pixels()));
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowGolden,
                         ::testing::Values(GoldenCase{"window_stage_wide_1x", 1500, 260, 1.0, true},
                                           GoldenCase{"window_stage_wide_2x", 1500, 260, 2.0, true},
                                           GoldenCase{"window_stage_narrow_1x", 800, 260, 1.0, false},
                                           GoldenCase{"window_stage_narrow_2x", 800, 260, 2.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
