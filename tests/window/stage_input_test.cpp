// SPDX-License-Identifier: GPL-3.0-or-later
// Input reaching a recording stage through the real stage window, on a private display at
// GDK_SCALE=2: click positions in points, click counts, wheel steps with Shift and Ctrl, F10.
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"
#include "win/shell/keys.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/window/input_routing.h"
#include "win/window/stage_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct InputRecordingStage : NUIStageDelegate {
  struct Down {
    NUIPoint p;
    int64_t clicks;
  };
  std::vector<Down> downs;
  int ups = 0;
  std::vector<std::string> wheel; // "dx,dy" or "x<factor>"
  std::vector<std::string> keys;  // "flags:<code>", "down:<code>", "up:<code>"
  int64_t mouseDown(NUIStageView*, NUIPoint p, int64_t clicks, uint64_t) override {
    downs.push_back({p, clicks});
    return 0;
  }
  void mouseUp(NUIStageView*, NUIPoint, uint64_t) override { ++ups; }
  void scrollWheel(NUIStageView*, NUIPoint, double dx, double dy, bool precise) override {
    wheel.push_back(std::to_string(static_cast<int>(dx)) + "," + std::to_string(static_cast<int>(dy)) +
                    (precise ? "p" : ""));
  }
  void magnify(NUIStageView*, double factor, NUIPoint) override {
    wheel.push_back("x" + std::to_string(std::lround(factor * 1000)));
  }
  void flagsChanged(NUIStageView*, const NUIKeyEvent& e) override {
    keys.push_back("flags:" + std::to_string(e.keyCode));
  }
  bool keyDown(NUIStageView*, const NUIKeyEvent& e) override {
    keys.push_back("down:" + std::to_string(e.keyCode));
    return true;
  }
  bool keyUp(NUIStageView*, const NUIKeyEvent& e) override {
    keys.push_back("up:" + std::to_string(e.keyCode));
    return true;
  }
};

void pumpFor(std::chrono::milliseconds time) {
  pm::test::pumpMainContext(time);
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return pm::test::pumpMainContextUntil(done, limit);
}

TEST(StageInput, ClicksWheelAndKeysAtScaleTwo) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool, xprop or import missing";
  pm::test::TestDisplay display(1600, 1200, true);
  ASSERT_TRUE(display.ok()) << display.error();
  setenv("GDK_SCALE", "2", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(pm::keys::setKeymap("us"));

  InputRecordingStage stage;
  int attached = -1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Stage input");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  auto* area = static_cast<GtkWidget*>(pm::stage::createStageWindow(&stage, [&](bool ok) { attached = ok; }));
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(pumpUntil([&] { return attached != -1; }, 30s));
  if (!attached) GTEST_SKIP() << "no OpenGL 3.3 on this display: " << pm::stage::graphicsLastError();
  EXPECT_EQ(pm::stage::backingScale(), 2.0);
  const std::string id = display.waitForWindow("Stage input");
  ASSERT_FALSE(id.empty());
  display.tool("xdotool windowactivate --sync " + id);
  pm::stage::focusStageWindow();
  pumpFor(300ms);

  // The stage's place in its toplevel window, whose X window xdotool moves relative to, in
  // device pixels: logical layout units times the scale.
  int ax = 0, ay = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(area, window, 0, 0, &ax, &ay));
  const int scale = gtk_widget_get_scale_factor(area);
  ASSERT_EQ(scale, 2);
  const int px = (ax + 50) * scale + 1, py = (ay + 40) * scale + 1; // the point (50.5, 40.5)
  display.tool("xdotool mousemove --window " + id + " " + std::to_string(px) + " " + std::to_string(py));
  pumpFor(100ms);
  // Long enough without input that the clicks show in the idle time; moving the pointer is no input.
  ASSERT_TRUE(pumpUntil([] { return pm::stage::secondsSinceUserInput() >= 1.5; }, 10s));
  display.tool("xdotool click --repeat 3 --delay 60 1");
  ASSERT_TRUE(pumpUntil([&] { return stage.downs.size() >= 3 && stage.ups >= 3; }, 10s));
  ASSERT_EQ(stage.downs.size(), 3u);
  EXPECT_LT(pm::stage::secondsSinceUserInput(), 1.5) << "a click is the user's input";
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stage.downs[i].clicks, static_cast<int64_t>(i + 1));
    EXPECT_EQ(stage.downs[i].p.x, 50.5);
    EXPECT_EQ(stage.downs[i].p.y, 40.5);
  }

  // Wheel: down, down with Shift, sideways, up with Ctrl.
  display.tool("xdotool click 5");
  display.tool("xdotool keydown shift click 5 keyup shift");
  display.tool("xdotool click 7");
  display.tool("xdotool keydown ctrl click 4 keyup ctrl");
  ASSERT_TRUE(pumpUntil([&] { return stage.wheel.size() >= 4; }, 10s));
  EXPECT_EQ(stage.wheel, (std::vector<std::string>{"0,-3", "-3,0", "-3,0", "x1100"}));

  // F10 goes down as a modifier change and up as a key; a letter goes to keyDown.
  stage.keys.clear();
  display.tool("xdotool key F10 a");
  ASSERT_TRUE(pumpUntil([&] { return stage.keys.size() >= 4; }, 10s));
  const uint16_t f10 = pm::keys::macKeyCode(pm::keys::vk::f10, 68, false);
  const uint16_t a = pm::keys::macKeyCode('A', 30, false);
  EXPECT_EQ(stage.keys, (std::vector<std::string>{"flags:" + std::to_string(f10), "up:" + std::to_string(f10),
                                                  "down:" + std::to_string(a), "up:" + std::to_string(a)}));
}

} // namespace
