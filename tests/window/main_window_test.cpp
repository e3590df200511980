// SPDX-License-Identifier: GPL-3.0-or-later
// The plovermark main window as a real process on a private display: maximised and titled,
// menu bar over the stage's clear colour, a menu shortcut run once, full screen followed when the
// window manager leaves it, closing runs "app.exit".
#include "foundation/json.h"
#include "foundation/log.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string& program() {
  static const std::string path = pm::test::binPath("plovermark");
  return path;
}

bool logHasPrefix(const std::string& prefix) {
  for (const auto& line : pm::test::logMessages(pm::log::filePath()))
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

// Each look runs a tool: they are a tenth of a second apart.
constexpr std::chrono::milliseconds kLook{100};

// Sends the window manager the request a pager or its own key binding makes: the window (an X
// window id in decimal or hex) leaves full screen.
bool askWindowManagerToLeaveFullScreen(const std::string& id) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, std::stoul(id, nullptr, 0));
  if (!window) return false;
  gdk_window_unfullscreen(window);
  gdk_display_flush(display);
  g_object_unref(window);
  return true;
}

TEST(MainWindow, MenuDumpListsMenusShortcutsAndCheckItems) {
  setenv("PM_DEV_DUMP_MENUS", "1", 1);
  std::string out;
  ASSERT_EQ(pm::test::run({program()}, &out), 0) << out;
  vxjson::JsonValue json;
  std::string error;
  ASSERT_TRUE(vxjson::parse(out, &json, &error)) << error << "\n" << out;
  ASSERT_EQ(json.kind, vxjson::JsonValue::Kind::Array);
  std::vector<std::string> titles;
  for (const auto& menu : json.elements) titles.push_back(menu.find("title")->string);
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles.front(), "File");
  EXPECT_NE(out.find("\"command\":\"view.fullScreen\""), std::string::npos);
  EXPECT_NE(out.find("\"shortcut\":\"F11\""), std::string::npos);
  EXPECT_NE(out.find("\"checkable\":true"), std::string::npos);
  // Nothing started: no log was written.
  EXPECT_TRUE(pm::test::logMessages(pm::log::filePath()).empty());
}

TEST(MainWindow, OpensMaximisedRunsAShortcutOnceAndClosesThroughExit) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool, xprop or import missing";
  pm::test::TestDisplay display(1280, 800, true);
  ASSERT_TRUE(display.ok()) << display.error();
  unsetenv("PM_DEV_HEADLESS");
  const std::string output = pm::test::makeTempDir("out") + "/plovermark.txt";
  const int pid = pm::test::spawnIn({program()}, pm::test::sandbox(), output);
  ASSERT_GT(pid, 0);

  const std::string id = display.waitForWindow("Plovermark");
  ASSERT_FALSE(id.empty()) << pm::test::readFile(output);
  ASSERT_TRUE(pm::test::eventually([] { return logHasPrefix("[app] stage: "); }, kLook))
      << pm::test::readFile(output);
  EXPECT_TRUE(logHasPrefix("[app] Plovermark "));

  EXPECT_NE(display.tool("xprop -id " + id + " WM_NAME").find("\"Plovermark\""), std::string::npos);
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        const std::string state = display.tool("xprop -id " + id + " _NET_WM_STATE");
        return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
      },
      kLook));

  // The screen: the stage's clear colour in the middle (the empty grid), the sidebar's background
  // at the left below the empty favourites (the catalog and filter sections fill its lower part),
  // the menu bar above them in another colour.
  const std::string shot = pm::test::makeTempDir("shot") + "/screen.png";
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  auto stageColourAt = [&](int x, int y) {
    const unsigned char* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return std::abs(p[0] - 22) <= 3 && std::abs(p[1] - 24) <= 3 && std::abs(p[2] - 28) <= 3;
  };
  auto sidebarColourAt = [&](int x, int y) {
    const unsigned char* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return std::abs(p[0] - 30) <= 3 && std::abs(p[1] - 33) <= 3 && std::abs(p[2] - 38) <= 3;
  };
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        return pm::test::run({"import", "-window", "root", shot}) == 0 &&
               pm::test::readPng(shot, &w, &h, &rgba) && w == 1280 && h == 800 && stageColourAt(640, 400) &&
               sidebarColourAt(100, 300);
      },
      kLook));
  ASSERT_EQ(w, 1280);
  bool menuBarSeen = false;
  for (int y = 0; y < 20 && !menuBarSeen; ++y)
    for (int x = 0; x < 200 && !menuBarSeen; ++x) menuBarSeen = !stageColourAt(x, y);
  EXPECT_TRUE(menuBarSeen);

  // F11 is "Enter Full Screen": run once, the window is full screen (twice would undo it).
  display.tool("xdotool windowactivate --sync " + id);
  display.tool("xdotool key F11");
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        return display.tool("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") !=
               std::string::npos;
      },
      kLook));
  std::this_thread::sleep_for(500ms); // the time a second run of the key would take to undo it
  EXPECT_NE(display.tool("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"),
            std::string::npos);

  // The window manager leaves full screen on its own (as its keys would): the program follows the
  // window, so the next F11 enters full screen again instead of asking to leave it once more.
  ASSERT_TRUE(askWindowManagerToLeaveFullScreen(id));
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        return display.tool("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") ==
               std::string::npos;
      },
      kLook));
  display.tool("xdotool windowactivate --sync " + id);
  display.tool("xdotool key F11");
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        return display.tool("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") !=
               std::string::npos;
      },
      kLook));

  // Closing through the window manager runs "app.exit": the orderly shutdown, exit code 0.
  display.tool("xdotool key alt+F4");
  EXPECT_EQ(pm::test::waitFor(pid, 60s), 0) << pm::test::readFile(output);
  EXPECT_TRUE(pm::test::logHas("[app] exit"));
}

} // namespace
