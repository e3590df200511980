// SPDX-License-Identifier: GPL-3.0-or-later
// The real program converts two JPEGs of the fixture folder as a photographer would: the two
// selected, Edit ▸ Export… chosen, the options dialog confirmed, the result box dismissed. The new
// files lie beside the originals under free names, the originals untouched, and the start-up
// census no longer lists the Convert command.
#include "foundation/path.h"
#include "tests/app/app_harness.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using pm::test::app::kLookInterval;
using pm::test::app::kLookLimit;
using pm::test::app::kTypeSelectPause;

constexpr int kAccessibilitySkipped = 77;

// Runs the AT-SPI client on the program's windows.
int atspi(pm::test::app::AppRun& app, const std::vector<std::string>& commands, std::string& output) {
  std::vector<std::string> argv = {pm::test::pythonWithBindings(),
                                   pm::test::dataPath("window/atspi_client.py"), std::to_string(app.pid())};
  argv.insert(argv.end(), commands.begin(), commands.end());
  return pm::test::run(argv, &output);
}

// The middle of a photo's grid cell in its window, from the client's tree ("node grid.cell.<kind>-<path>
// parent=grid … extents=x,y,w,h …"); none while the grid does not show it.
std::optional<std::pair<int, int>> cellCentre(const std::string& tree, const std::string& path) {
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("node grid.cell.", 0) != 0 || line.find(path + " parent=") == std::string::npos) continue;
    const size_t at = line.find(" extents=");
    int x = 0, y = 0, w = 0, h = 0;
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, " extents=%d,%d,%d,%d", &x, &y, &w, &h) == 4 && w > 0 && h > 0)
      return std::pair{x + w / 2, y + h / 2};
  }
  return std::nullopt;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ExportEndToEnd, ConvertWritesTheSelectedJpegsBesideTheirOriginals) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  std::string error;
  const pm::test::app::PhotoFolder photos = pm::test::app::makePhotoFolder(&error);
  ASSERT_FALSE(photos.folder.empty()) << error;
  pm::test::TestDisplay display(1920, 1080, true);
  ASSERT_TRUE(display.ok()) << display.error();
  // The menu is reached through AT-SPI, on a bus of the test's own that the program inherits.
  pm::test::PrivateAccessibilityBus bus;
  if (!bus.error().empty()) GTEST_SKIP() << bus.error();
  unsetenv("NO_AT_BRIDGE");
  // The last Convert saved its files next to the originals: the dialog starts there.
  const std::string config = pm::test::makeTempDir("config");
  ASSERT_EQ(mkdir((config + "/plovermark").c_str(), 0700), 0);
  ASSERT_TRUE(pm::test::writeFile(config + "/plovermark/settings.json",
                                  "{\"com.jadewick.convert.saveInto\": \"originals\"}\n"));
  const std::string plainBefore = pm::test::readFile(photos.jpeg);
  const std::string ratedBefore = pm::test::readFile(photos.ratedJpeg);

  pm::test::app::AppRun app({photos.folder}, {{"XDG_CONFIG_HOME", config}});
  ASSERT_TRUE(app.started());
  const std::string window = app.windowId();
  ASSERT_FALSE(window.empty()) << app.output();
  ASSERT_TRUE(app.waitForLogPrefix("[app] stand-ins at start (", 180s)) << app.output();
  const auto census = pm::test::app::censusNames(app.logMessages());
  ASSERT_TRUE(census);
  EXPECT_FALSE(contains(*census, "pm::exportsvc::convertSelection"));

  // The two JPEGs' cells, where the grid publishes them: a click on one, a Ctrl+click on the other.
  std::optional<std::pair<int, int>> plain, rated;
  std::string output;
  ASSERT_TRUE(pm::test::eventually(
      [&] {
        output.clear();
        const int status = atspi(app, {"tree"}, output);
        if (status == kAccessibilitySkipped) return true;
        plain = cellCentre(output, photos.jpeg);
        rated = cellCentre(output, photos.ratedJpeg);
        return plain && rated;
      },
      kLookInterval, kLookLimit))
      << output;
  if (!plain) GTEST_SKIP() << output;
  ASSERT_TRUE(app.sendKeys({}));
  ASSERT_EQ(pm::test::run({"xdotool", "mousemove", "--window", window, std::to_string(plain->first),
                           std::to_string(plain->second), "click", "1"}),
            0);
  std::this_thread::sleep_for(500ms); // the user's pause: past the double-click time
  ASSERT_EQ(pm::test::run({"xdotool", "keydown", "ctrl", "mousemove", "--window", window,
                           std::to_string(rated->first), std::to_string(rated->second), "click", "1", "keyup",
                           "ctrl"}),
            0);
  std::this_thread::sleep_for(500ms); // the user's pause: past the double-click time
  // Edit ▸ Export…: the menu opened once takes the states of the selection, then its item is chosen.
  ASSERT_TRUE(app.sendKeys({"alt+e", "Escape"}));
  ASSERT_EQ(atspi(app, {"click:Plovermark:Export…"}, output), 0) << output;

  // The options dialog: Export with the choices it starts from (JPEG, full size, next to the originals).
  ASSERT_TRUE(app.waitForFocusedWindow("Export")) << app.output();
  ASSERT_TRUE(app.sendKeysToFocused({"Return"}));
  ASSERT_TRUE(app.waitForLog(
      [](const std::string& m) { return m.find("export: 2 file(s) written") != std::string::npos; }, 180s))
      << pm::test::readFile(app.logPath());
  // The result box, then the program goes on.
  ASSERT_TRUE(app.waitForFocusedDialog()) << app.output();
  ASSERT_TRUE(app.sendKeysToFocused({"Return"}));

  const std::vector<std::string> messages = app.logMessages();
  EXPECT_TRUE(contains(messages, "[app] export: 2 file(s) → JPEG (full size) next to the originals"));
  for (const auto& [source, before] :
       {std::pair{photos.jpeg, plainBefore}, std::pair{photos.ratedJpeg, ratedBefore}}) {
    const std::string written = photos.folder + "/" + pm::path::stem(source) + " 2.jpg";
    std::string facts, original;
    ASSERT_EQ(pm::test::run({"identify", "-format", "%m %wx%h", written}, &facts), 0) << written;
    ASSERT_EQ(pm::test::run({"identify", "-format", "%m %wx%h", source}, &original), 0);
    EXPECT_EQ(facts, original) << "the whole picture, as JPEG";
    EXPECT_EQ(pm::test::readFile(source), before) << "the original is untouched";
  }
  EXPECT_FALSE(pm::path::exists(photos.folder + "/developed 2.jpg")) << "only the selection is converted";
  for (const std::string& m : messages)
    EXPECT_EQ(m.find("stand-in: pm::exportsvc::"), std::string::npos) << m;

  EXPECT_EQ(app.stop(), 0) << app.output();
}

} // namespace
