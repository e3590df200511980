// SPDX-License-Identifier: GPL-3.0-or-later
// How soon the Settings window shows the Cache pane: from showing it by name to the end of the
// pane's first drawn frame, against the same span of a window built as the main window is (a
// top-level with its menu bar and an OpenGL stage area, the stage cleared in its first frame).
// One run of each, after a small window has drawn once, in a process under an Xvfb of its own
// with its own per-user folders; goal: a ratio of at most 1.
#include "bench/bench_goal.h"
#include "bench/native/first_frame.h"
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
#include <filesystem>
#include <string>
#include <vector>

namespace {

using pm::bench::Clock;
using pm::bench::untilFirstFrame;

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
  if (!pm::bench::startOnOwnDisplay(argc, argv, "bench_settings")) return 1;
  // Settings are written: keep them away from the user's own folders (nothing has read them yet).
  char scratch[] = "/tmp/bench-settings-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    setenv(name, (std::string(scratch) + "/" + name).c_str(), 1);
  // Each window is measured once.
  pm::installUiThread();
  const double main = pm::bench::mainWindowFirstFrame();
  const double panel = settingsFirstFrame();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  if (main <= 0 || panel <= 0) {
    std::fprintf(stderr, "bench_settings: a first frame did not come (main %.1f ms, settings %.1f ms)\n",
                 main, panel);
    return 1;
  }
  std::printf("first drawn frame: main window %.1f ms, Settings window's Cache pane %.1f ms\n", main, panel);
  pm::bench::goalAtMost("Settings window / main window", panel / main, 1);
  return 0;
}
