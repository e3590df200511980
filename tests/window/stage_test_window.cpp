// SPDX-License-Identifier: GPL-3.0-or-later
// A stage window on a private display for input tests.
#include "tests/window/stage_test_window.h"

#include "win/stage/graphics/stage_graphics.h"
#include "win/window/stage_window.h"

#include <chrono>
#include <cmath>

namespace pm::test {

using namespace std::chrono_literals;

// Brings up a toplevel with the stage widget inside and gives tests the means to aim real or
// made-up input at it. Opening goes from the display through GTK and the stage's graphics to the
// window manager, and a step that fails leaves its reason in why_. The pointer and input window
// helpers rely on the widgets and the X window id stored on the way.
StageTestWindow::Opened StageTestWindow::open(NUIStageDelegate* stage, const std::string& title, int width,
                                              int height) {
  if (!haveWindowTools()) {
    why_ = "Xvfb, openbox, xdotool, xprop or import missing";
    return Opened::skipped;
  }
  if (!display_.ok()) {
    why_ = display_.error();
    return Opened::failed;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    why_ = "GTK did not start";
    return Opened::failed;
  }
  // Three states: -1 until the callback has answered, then 0 or 1. The callback writes to this
  // local, so the wait below has to see its answer before the function goes on.
  int attached = -1;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  area_ = static_cast<GtkWidget*>(pm::stage::createStageWindow(stage, [&](bool ok) { attached = ok; }));
  gtk_container_add(GTK_CONTAINER(window_), area_);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  if (!pumpMainContextUntil([&] { return attached != -1; }, 30s)) {
    why_ = "the stage never got a size";
    return Opened::failed;
  }
  if (!attached) {
    why_ = "no OpenGL 3.3 on this display: " + pm::stage::graphicsLastError();
    return Opened::skipped;
  }
  id_ = display_.waitForWindow(title);
  if (id_.empty()) {
    why_ = "the window manager does not show " + title;
    return Opened::failed;
  }
  // The toplevel is made active first, then the stage takes the focus inside it; the pause lets
  // the resulting events be handled before a test sends input.
  display_.tool("xdotool windowactivate --sync " + id_);
  pm::stage::focusStageWindow();
  pumpMainContext(300ms);
  return Opened::ok;
}

GdkWindow* StageTestWindow::inputWindow() const {
  GdkWindow* parent = area_ ? gtk_widget_get_window(area_) : nullptr;
  if (!parent) return nullptr;
  // GDK keeps the owning widget as a window's user data, which tells the stage's own child window
  // from others under the same parent. Without such a child the parent itself is returned.
  for (GList* l = gdk_window_peek_children(parent); l; l = l->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
    if (owner == area_) return GDK_WINDOW(l->data);
  }
  return parent;
}

std::string StageTestWindow::pointAt(double x, double y) const {
  // xdotool moves relative to the toplevel's X window, in device pixels.
  int ax = 0, ay = 0;
  gtk_widget_translate_coordinates(area_, window_, 0, 0, &ax, &ay);
  const int scale = gtk_widget_get_scale_factor(area_);
  // The offset is added before scaling: with the stage at (10, 5) in its toplevel and a scale of
  // 2, the point (40, 30) becomes 100, 70.
  const long px = std::lround((ax + x) * scale), py = std::lround((ay + y) * scale);
  return "mousemove --window " + id_ + " " + std::to_string(px) + " " + std::to_string(py);
}

std::string openPlainWindow(TestDisplay& display, const std::string& title, GtkWidget** box) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  // An event box has a GdkWindow of its own by default, so a caller can name it as the window that
  // took a grab.
  GtkWidget* inner = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), inner);
  gtk_widget_show_all(window);
  if (box) *box = inner;
  pumpMainContext(300ms);
  return display.waitForWindow(title);
}

} // namespace pm::test
