// SPDX-License-Identifier: GPL-3.0-or-later
// Alt+Left and Alt+Right through the real program's window: in the viewer they turn a three-page
// PDF's pages (red, green, blue) and leave a photo where it is, ahead of the window's back and
// forward, from the keyboard and from the assistant's press_keys; in the grid they are back and
// forward through the folders opened.
#include "tests/app/app_harness.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pm::test::app::AppRun;
using pm::test::app::Picture;

// Three pages, each one colour with its number in white.
constexpr const char* kPages =
    "%!PS\n"
    "/page { /c exch def /n exch def << /PageSize [300 400] >> setpagedevice\n"
    "  c aload pop setrgbcolor 0 0 300 400 rectfill 1 1 1 setrgbcolor\n"
    "  /Helvetica-Bold findfont 200 scalefont setfont 90 120 moveto n show showpage } def\n"
    "(1) [0.8 0.1 0.1] page\n(2) [0.1 0.6 0.1] page\n(3) [0.1 0.2 0.8] page\n";

// Which of red, green and blue the screen holds most of: 0, 1 or 2; -1 when none stands out.
int dominantChannel(const Picture& p) {
  double sum[3] = {0, 0, 0};
  for (size_t i = 0; i + 3 < p.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) sum[c] += p.rgba[i + c];
  for (int c = 0; c < 3; ++c)
    if (sum[c] > 1.5 * sum[(c + 1) % 3] && sum[c] > 1.5 * sum[(c + 2) % 3]) return c;
  return -1;
}

// Waits until the screen shows the page of that colour.
bool pageShown(int channel) {
  return pm::test::eventually(
      [&] {
        const std::optional<Picture> screen = pm::test::app::screenshot();
        return screen && dominantChannel(*screen) == channel;
      },
      pm::test::app::kLookInterval, 60s);
}

// How many log messages contain the text.
size_t countLog(const AppRun& app, const std::string& text) {
  size_t n = 0;
  for (const std::string& m : app.logMessages()) n += m.find(text) != std::string::npos;
  return n;
}

// Waits for one more log message with the text than before; true then.
bool oneMore(AppRun& app, const std::string& text, size_t before) {
  return pm::test::eventually([&] { return countLog(app, text) > before; }, pm::test::app::kLookInterval,
                              60s);
}

TEST(ViewerKeysEndToEnd, AltArrowsTurnADocumentsPagesLeaveAPhotoAndGoBackAndForwardInTheGrid) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  const std::string bridge = "/usr/share/backgrounds/Bridge_by_Sander_Klootwijk.jpg";
  const std::string dragonfly = "/usr/share/backgrounds/Dragonfly_by_Bolly.jpg";
  const std::string fossa = "/usr/share/backgrounds/Fossa_by_Jasper_Roks.jpg";
  for (const std::string& photo : {bridge, dragonfly, fossa})
    if (!std::filesystem::exists(photo)) GTEST_SKIP() << "missing: " << photo;
  const std::string folder = pm::test::makeTempDir("viewerKeys") + "/pages";
  std::filesystem::create_directories(folder + "/sub");
  std::filesystem::copy_file(bridge, folder + "/a-bridge.jpg");
  std::filesystem::copy_file(dragonfly, folder + "/c-dragonfly.jpg");
  std::filesystem::copy_file(fossa, folder + "/sub/fossa.jpg");
  ASSERT_TRUE(pm::test::writeFile(folder + "/pages.ps", kPages));
  ASSERT_EQ(pm::test::run({"ps2pdf", folder + "/pages.ps", folder + "/b-pages.pdf"}), 0);
  std::filesystem::remove(folder + "/pages.ps");

  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();
  AppRun app({folder}, {}, pm::test::app::makeAnsweredRoot());
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_TRUE(app.waitForLogPrefix("[app] stand-ins at start (", 180s)) << app.output();
  const std::string log = app.logPath();

  // The grid holds the folder sub, then a-bridge.jpg, b-pages.pdf and c-dragonfly.jpg.
  const size_t shown = countLog(app, "VIEWER: b-pages.pdf ");
  ASSERT_TRUE(app.sendKeys({"Home", "Right", "Right", "space"}));
  ASSERT_TRUE(oneMore(app, "VIEWER: b-pages.pdf ", shown)) << pm::test::readFile(log);
  ASSERT_TRUE(pageShown(0)) << "page 1";
  struct Step {
    const char* key;
    int channel; // the page's colour after the key
  } steps[] = {{"alt+Right", 1}, {"alt+Right", 2}, {"alt+Left", 1}, {"alt+Left", 0}};
  for (const Step& step : steps) {
    ASSERT_TRUE(app.sendKeys({step.key}));
    EXPECT_TRUE(pageShown(step.channel)) << step.key << " to the page of channel " << step.channel;
  }
  // The assistant's press_keys takes the same road as the keyboard.
  if (const std::string missing = pm::test::app::mcpClientMissing(); missing.empty()) {
    ASSERT_FALSE(app.waitForMcp(120s).empty()) << app.output();
    for (const Step& step : {Step{"alt+right", 1}, Step{"alt+left", 0}}) {
      std::string output;
      ASSERT_EQ(0, pm::test::app::runMcpClient(app, "keys_client.mjs", {step.key}, &output)) << output;
      EXPECT_TRUE(pageShown(step.channel)) << "press_keys " << step.key;
    }
  } else {
    ADD_FAILURE() << missing;
  }
  EXPECT_EQ(0u, countLog(app, "VIEWER: c-dragonfly.jpg ")) << "the pages turned, the photo stayed";
  EXPECT_EQ(0u, countLog(app, "VIEWER: a-bridge.jpg "));

  // On a photo they change nothing: from a-bridge.jpg, the first, two Alt+Left and a Right reach
  // the document (two steps back would have shown c-dragonfly.jpg); from c-dragonfly.jpg, the
  // last, two Alt+Right and a Left reach it too (two steps on would have shown a-bridge.jpg).
  const std::string a = "VIEWER: a-bridge.jpg ", b = "VIEWER: b-pages.pdf ", c = "VIEWER: c-dragonfly.jpg ";
  size_t before = countLog(app, a);
  ASSERT_TRUE(app.sendKeys({"Left"}));
  ASSERT_TRUE(oneMore(app, a, before)) << pm::test::readFile(log);
  before = countLog(app, b);
  ASSERT_TRUE(app.sendKeys({"alt+Left", "alt+Left", "Right"}));
  ASSERT_TRUE(oneMore(app, b, before)) << pm::test::readFile(log);
  EXPECT_EQ(0u, countLog(app, c)) << pm::test::readFile(log);
  before = countLog(app, c);
  ASSERT_TRUE(app.sendKeys({"Right"}));
  ASSERT_TRUE(oneMore(app, c, before)) << pm::test::readFile(log);
  const size_t aShown = countLog(app, a);
  before = countLog(app, b);
  ASSERT_TRUE(app.sendKeys({"alt+Right", "alt+Right", "Left"}));
  ASSERT_TRUE(oneMore(app, b, before)) << pm::test::readFile(log);
  EXPECT_EQ(aShown, countLog(app, a)) << pm::test::readFile(log);

  // In the grid they are back and forward through the folders opened.
  const size_t subOpened = countLog(app, "[folders] OPEN sub:");
  const size_t pagesOpened = countLog(app, "[folders] OPEN pages:");
  ASSERT_TRUE(app.sendKeys({"Escape", "Home", "Return"}));
  ASSERT_TRUE(oneMore(app, "[folders] OPEN sub:", subOpened)) << pm::test::readFile(log);
  ASSERT_TRUE(app.sendKeys({"alt+Left"}));
  EXPECT_TRUE(oneMore(app, "[folders] OPEN pages:", pagesOpened)) << "back";
  ASSERT_TRUE(app.sendKeys({"alt+Right"}));
  EXPECT_TRUE(oneMore(app, "[folders] OPEN sub:", subOpened + 1)) << "forward";
  EXPECT_EQ(app.stop(), 0) << app.output();
}

} // namespace
