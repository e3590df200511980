// SPDX-License-Identifier: GPL-3.0-or-later
// A stage window on a private display for input tests: one toplevel holding the real stage
// widget with a test stage, found by xdotool, with helpers to point at stage points.
#pragma once

#include "tests/window/test_display.h"
#include "win/stage/api/stage_view.h"

#include <gtk/gtk.h>

#include <string>

namespace pm::test {

class StageTestWindow {
public:
  enum class Opened { ok, skipped, failed };

  StageTestWindow(int screenWidth, int screenHeight) : display_(screenWidth, screenHeight, true) {}
  // Shows stage in a toplevel named title of width × height logical pixels and waits for its
  // graphics. skipped: the tools or OpenGL are missing (why() says which).
  Opened open(NUIStageDelegate* stage, const std::string& title, int width, int height);
  const std::string& why() const { return why_; }

  TestDisplay& display() { return display_; }
  GtkWidget* toplevel() const { return window_; }
  GtkWidget* area() const { return area_; }
  const std::string& id() const { return id_; }
  // The stage's own input window (where its events and cursor live); null when not found.
  GdkWindow* inputWindow() const;
  // The xdotool words "mousemove --window <id> x y" that put the pointer on the stage point.
  std::string pointAt(double x, double y) const;
  // Runs an xdotool command line (words separated by spaces) and waits for it.
  void xdotool(const std::string& words) { display_.tool("xdotool " + words); }

private:
  TestDisplay display_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  std::string id_;
  std::string why_;
};

// A second toplevel named title (a plain event box inside), shown and found; its id.
std::string openPlainWindow(TestDisplay& display, const std::string& title, GtkWidget** box);

} // namespace pm::test
