// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's automatic white balance on RAW files in the running program, asked for both through
// MCP's auto_white_balance and by a press of the White Balance row's Auto
// (tests/mcp/client/awb_client.mjs), on DNGs of real photos under known lights: the two roads set
// the same values, none at a slider's end, a grey scene within 5 of As Shot, a warm light cooled
// and a cool one warmed.
#include "tests/app/mcp_client_scenario.h"
#include "tests/app/raw_scenes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using pm::test::raw_scenes::Light;

TEST(McpAutoWhiteBalanceEndToEnd, ThePanelsAutoAndTheToolBalanceRawsAlikeWithinTheSliders) {
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  ASSERT_TRUE(pm::test::haveProgram("convert"));
  if (pm::test::raw_scenes::wallpaper("Kite").empty())
    GTEST_SKIP() << "the wallpapers are missing (scripts/setup.sh)";
  const struct Case {
    const char* name;
    const char* folder;
    Light light;
  } cases[] = {
      {"kite-grey.dng", "Kite", Light::grey},    {"kite.dng", "Kite", Light::asShot},
      {"kite-warm.dng", "Kite", Light::warm},    {"kite-cool.dng", "Kite", Light::cool},
      {"fog.dng", "DarkestHour", Light::asShot},
  };
  const std::string photos = pm::test::makeTempDir("awb") + "/photos";
  std::filesystem::create_directories(photos);
  std::vector<std::string> dngs;
  for (const Case& c : cases) {
    std::string output;
    ASSERT_TRUE(pm::test::raw_scenes::writeScene(photos, c.name, c.folder, c.light, 1200, 960, &output))
        << output;
    dngs.push_back(photos + "/" + c.name);
  }

  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();
  pm::test::app::AppRun app({photos}, {}, pm::test::app::makeAnsweredRoot());
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_FALSE(app.waitForMcp(120s).empty()) << app.output();
  std::string output;
  const int status = pm::test::app::runMcpClient(app, "awb_client.mjs", dngs, &output);
  ASSERT_EQ(status, 0) << output << "\n" << app.output();
  EXPECT_EQ(0, app.stop());

  std::map<std::string, std::array<double, 4>> measured; // name → MCP's T, N; the panel's T, N
  std::istringstream lines(output);
  for (std::string word; lines >> word;) {
    if (word != "awb") continue;
    std::string name;
    std::array<double, 4> v{};
    lines >> name >> v[0] >> v[1] >> v[2] >> v[3];
    measured[name] = v;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(measured.count(c.name)) << output;
    const auto [t, n, panelT, panelN] = measured[c.name];
    EXPECT_EQ(panelT, t) << "the panel's Auto and the tool measure alike";
    EXPECT_EQ(panelN, n);
    pm::test::raw_scenes::expectBalanced(c.light, t, n);
  }
}

} // namespace
