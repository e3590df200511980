// SPDX-License-Identifier: GPL-3.0-or-later
// What the native window benches share: running under an Xvfb of their own, GTK started and
// warmed by a first small window, the time to a window's first drawn frame, and the window built
// as the main window is (a top-level with its menu bar and an OpenGL stage area, the stage
// cleared in its first frame) that each bench measures against.
#pragma once

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace pm::bench {

using Clock = std::chrono::steady_clock;

// Runs the main loop until the widget's window has finished drawing once; the milliseconds since start.
inline double untilFirstFrame(GtkWidget* window, Clock::time_point start) {
  bool drawn = false;
  const gulong id =
      g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer done) -> gboolean {
                               *static_cast<bool*>(done) = true;
                               return FALSE;
                             }),
                             &drawn);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
  while (!drawn && Clock::now() < limit) g_main_context_iteration(nullptr, TRUE);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  g_signal_handler_disconnect(window, id);
  return drawn ? ms : -1;
}

inline gboolean clearStage(GtkGLArea*, GdkGLContext*, gpointer) {
  glClearColor(0.12f, 0.13f, 0.15f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  return TRUE;
}

inline double mainWindowFirstFrame() {
  const Clock::time_point start = Clock::now();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Plovermark");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const char* title : {"File", "Edit", "View", "Image", "Window", "Help"}) {
    GtkWidget* item = gtk_menu_item_new_with_label(title);
    GtkWidget* menu = gtk_menu_new();
    for (int i = 0; i < 8; ++i)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("Command"));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  }
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  GtkWidget* stage = gtk_gl_area_new();
  gtk_gl_area_set_required_version(GTK_GL_AREA(stage), 3, 3);
  g_signal_connect(stage, "render", G_CALLBACK(clearStage), nullptr);
  gtk_box_pack_start(GTK_BOX(column), stage, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  gtk_widget_show_all(window);
  const double ms = untilFirstFrame(window, start);
  gtk_widget_destroy(window);
  return ms;
}

// Starts the program again under xvfb-run unless it runs there already (argv[1] "--on-display"),
// then GTK, and draws a first small window that takes what the process pays once (theme,
// fonts), so that no measured window carries it. False (with a line naming the bench) when any
// of it fails; the re-started run never returns here.
inline bool startOnOwnDisplay(int argc, char** argv, const char* bench) {
  if (argc < 2 || std::string(argv[1]) != "--on-display") {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = 0;
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", path, "--on-display", nullptr);
    std::fprintf(stderr, "%s: xvfb-run is needed\n", bench);
    return false;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s: GTK does not start\n", bench);
    return false;
  }
  GtkWidget* warm = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(warm), gtk_label_new("Plovermark"));
  gtk_widget_show_all(warm);
  untilFirstFrame(warm, Clock::now());
  gtk_widget_destroy(warm);
  return true;
}

} // namespace pm::bench
