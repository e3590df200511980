// SPDX-License-Identifier: GPL-3.0-or-later
// How soon the Settings window shows the Cache pane: from showing it by name to the end of the
// pane's first drawn frame, against the same span of a window built as the main window is (a
// top-level with its menu bar and an OpenGL stage area, the stage cleared in its first frame).
// One run of each, after a small window has drawn once, in a process under an Xvfb of its own
// with its own per-user folders; goal: a ratio of at most 1.
#include "win/native/surface.h"
#include "win/shell/ui_thread.h"
#include "win/window/settings/settings_window.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the main loop until the widget's window has finished drawing once; the milliseconds since start.
double untilFirstFrame(GtkWidget* window, Clock::time_point start) {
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

gboolean clearStage(GtkGLArea*, GdkGLContext*, gpointer) {
  glClearColor(0.12f, 0.13f, 0.15f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  return TRUE;
}

double mainWindowFirstFrame() {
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

double settingsFirstFrame() {
  const Clock::time_point start = Clock::now();
  std::string error;
  if (!pm::settings::showWindowPane("Cache", &error)) {
    std::fprintf(stderr, "bench_settings: %s\n", error.c_str());
    return -1;
  }
  // The window's draw holds its children's, the pane among them.
  void* window = pm::settings::windowHandle();
  const double ms =
      window && pm::settings::paneSurface()->hwnd ? untilFirstFrame(GTK_WIDGET(window), start) : -1;
  pm::settings::closeForShutdown();
  return ms;
}

} // namespace

int main(int argc, char** argv) {
  // An Xvfb of its own: the bench starts itself again under xvfb-run.
  if (argc < 2 || std::string(argv[1]) != "--on-display") {
    const std::string self = "/proc/self/exe";
    char path[4096];
    const ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
    if (n <= 0) return 1;
    path[n] = 0;
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", path, "--on-display", nullptr);
    std::fprintf(stderr, "bench_settings: xvfb-run is needed\n");
    return 1;
  }
  // Settings are written: keep them away from the user's own folders.
  char scratch[] = "/tmp/bench-settings-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    setenv(name, (std::string(scratch) + "/" + name).c_str(), 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench_settings: GTK does not start\n");
    return 1;
  }
  // A first small window takes what the process pays once (theme, fonts), so that neither
  // measured window carries it; then each is measured once.
  {
    GtkWidget* warm = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(warm), gtk_label_new("Plovermark"));
    gtk_widget_show_all(warm);
    untilFirstFrame(warm, Clock::now());
    gtk_widget_destroy(warm);
  }
  pm::installUiThread();
  const double main = mainWindowFirstFrame();
  const double panel = settingsFirstFrame();
  if (main <= 0 || panel <= 0) {
    std::fprintf(stderr, "bench_settings: a first frame did not come (main %.1f ms, settings %.1f ms)\n",
                 main, panel);
    return 1;
  }
  std::printf("first drawn frame: main window %.1f ms, Settings window's Cache pane %.1f ms\n", main, panel);
  std::printf("ratio Settings / main window: %.2f (goal <= 1)\n", panel / main);
  return 0;
}
