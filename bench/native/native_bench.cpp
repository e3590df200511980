// SPDX-License-Identifier: GPL-3.0-or-later
// How soon a progress panel is on the screen: from ProgressPanel::show to the end of the panel's
// first drawn frame, against the same span of a window built as the main window is (a top-level
// with its menu bar and an OpenGL stage area, the stage cleared in its first frame). One run of
// each, after a small window has drawn once, in a process under an Xvfb of its own; goal: a ratio
// of at most 1.
#include "bench/bench_goal.h"
#include "bench/native/first_frame.h"
#include "win/native/progress_panel.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pm::bench::Clock;
using pm::bench::untilFirstFrame;

double panelFirstFrame() {
  const Clock::time_point start = Clock::now();
  auto panel =
      pm::ui::ProgressPanel::show(nullptr, "Subject Mask", "Downloading “subject”…", "Cancel", false, [] {});
  panel->setProgress(-1, "");
  const double ms = panel->hwnd() ? untilFirstFrame(GTK_WIDGET(panel->hwnd()), start) : -1;
  panel->close();
  return ms;
}

} // namespace

int main(int argc, char** argv) {
  if (!pm::bench::startOnOwnDisplay(argc, argv, "bench_native")) return 1;
  // Each window is measured once.
  const double main = pm::bench::mainWindowFirstFrame();
  const double panel = panelFirstFrame();
  if (main <= 0 || panel <= 0) {
    std::fprintf(stderr, "bench_native: a first frame did not come (main %.1f ms, panel %.1f ms)\n", main,
                 panel);
    return 1;
  }
  std::printf("first drawn frame: main window %.1f ms, progress panel %.1f ms\n", main, panel);
  pm::bench::goalAtMost("native panel / main window", panel / main, 1);
  return 0;
}
