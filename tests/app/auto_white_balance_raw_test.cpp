// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's automatic white balance measured as its Auto measures (the measuring develop of the
// photo, the program's renderers) on DNGs of real photos under known lights: a grey scene stays
// within 5 of As Shot, no value reaches a slider's end, a warm light is cooled and a cool one
// warmed, and the values measured, once applied, leave less to correct than there was.
#include "editor/auto_white_balance.h"
#include "editor/controller_negative.h"
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "tests/app/raw_scenes.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using pm::test::raw_scenes::Light;

TEST(AutoWhiteBalanceRaw, RawsUnderKnownLightsAreBalancedWithinTheSliders) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  if (pm::test::raw_scenes::wallpaper("Kite").empty())
    GTEST_SKIP() << "the wallpapers are missing (scripts/setup.sh)";
  pm::app::installLayerServices();
  const struct Case {
    const char* folder;
    Light light;
  } cases[] = {
      {"Kite", Light::grey},        {"Kite", Light::asShot},       {"Kite", Light::warm},
      {"Kite", Light::cool},        {"EveningGlow", Light::grey},  {"EveningGlow", Light::asShot},
      {"EveningGlow", Light::warm}, {"EveningGlow", Light::cool},  {"Path", Light::warm},
      {"Path", Light::cool},        {"BytheWater", Light::warm},   {"DarkestHour", Light::asShot},
      {"DarkestHour", Light::grey}, {"FallenLeaf", Light::asShot},
  };
  const char* lights[] = {"grey", "as shot", "warm", "cool"};
  const std::string dir = pm::test::makeTempDir("awb-raw");
  for (const Case& c : cases) {
    const std::string name = std::string(c.folder) + "-" + std::to_string(int(c.light)) + ".dng";
    SCOPED_TRACE(std::string(c.folder) + " " + lights[int(c.light)]);
    std::string output;
    ASSERT_TRUE(pm::test::raw_scenes::writeScene(dir, name, c.folder, c.light, 600, 480, &output)) << output;
    const std::string photo = dir + "/" + name;
    const ns::Dict committed = pm::editor::developFromSidecar(std::nullopt, photo);
    const std::optional<pm::editor::WhiteBalanceResult> first =
        pm::editor::measureNeutral(photo, pm::editor::measuringDevelop(committed));
    ASSERT_TRUE(first);
    const double t = first->temperature, n = first->tint;
    pm::test::raw_scenes::expectBalanced(c.light, t, n);
    if (c.light != Light::warm && c.light != Light::cool) continue;
    // The picture with the values applied: what is still to correct, measured the same way (the
    // measure renders the develop it is given), is less than what was corrected.
    ns::Dict applied = pm::editor::measuringDevelop(committed);
    std::vector<double> slots = pm::editor::slotValues(applied);
    slots[1] = t;
    slots[2] = n;
    pm::editor::detail::writeSlotValues(applied, slots);
    const std::optional<pm::editor::WhiteBalanceResult> rest = pm::editor::measureNeutral(photo, applied);
    ASSERT_TRUE(rest);
    EXPECT_LT(std::hypot(rest->temperature, rest->tint), std::hypot(t, n))
        << "left to correct: " << rest->temperature << ", " << rest->tint << " after " << t << ", " << n;
  }
}

} // namespace
