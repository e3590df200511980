// SPDX-License-Identifier: GPL-3.0-or-later
// How soon the welcome window shows its start page: from asking for it while the program is in
// front to the end of the window's first drawn frame, with eight favourites (each with a preview
// picture) and twenty recent folders, against the same span of a window built as the main window
// is (a top-level with its menu bar and an OpenGL stage area, the stage cleared in its first
// frame). One run of each, after a small window has drawn once, in a process under an Xvfb of its
// own with its own per-user folders; goal: a ratio of at most 1.
#include "bench/bench_goal.h"
#include "bench/native/first_frame.h"
#include "foundation/imageio/image.h"
#include "win/native/surface.h"
#include "win/shell/preferences.h"
#include "win/shell/ui_thread.h"
#include "win/window/welcome/welcome_recents.h"
#include "win/window/welcome/welcome_window.h"

#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using pm::bench::Clock;
using pm::bench::untilFirstFrame;
namespace w = pm::welcome::window;

// A 256 × 256 preview as the thumbnail store keeps them: a gradient of its own per folder.
std::shared_ptr<const vxlib::imageio::Image> preview(int seed) {
  auto image = std::make_shared<vxlib::imageio::Image>();
  image->width = image->height = 256;
  image->rowBytes = 256 * 4;
  image->pixels.resize(size_t(256) * 256 * 4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = &image->pixels[(size_t(y) * 256 + size_t(x)) * 4];
      p[0] = uint8_t(x + seed * 29), p[1] = uint8_t(y + seed * 53), p[2] = uint8_t((x ^ y) + seed),
      p[3] = 255;
    }
  return image;
}

double welcomeFirstFrame() {
  const Clock::time_point start = Clock::now();
  w::waitForActivation();
  if (!w::isVisible()) {
    std::fprintf(stderr, "bench_welcome: the window was not shown (parked: %d)\n", int(w::isParked()));
    return -1;
  }
  // The top-level's draw holds its children's, the panel's start page among them.
  return untilFirstFrame(GTK_WIDGET(w::topSurface()->topLevelWindow()), start);
}

} // namespace

int main(int argc, char** argv) {
  if (!pm::bench::startOnOwnDisplay(argc, argv, "bench_welcome")) return 1;
  // Settings are written: keep them away from the user's own folders (nothing has read them yet).
  char scratch[] = "/tmp/bench-welcome-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    setenv(name, (std::string(scratch) + "/" + name).c_str(), 1);
  pm::installUiThread();
  pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);

  std::vector<std::string> recent;
  for (int i = 0; i < 20; ++i) {
    recent.push_back(std::string(scratch) + "/photos/Shoot " + std::to_string(i + 1));
    std::filesystem::create_directories(recent.back());
  }
  pm::welcome::recents::save(recent);
  std::vector<pm::welcome::FavoriteEntry> favorites;
  for (int i = 0; i < 8; ++i)
    favorites.push_back({recent[size_t(i)], "Shoot " + std::to_string(i + 1), false, true, false});
  w::detail::setSourcesForTesting([favorites] { return favorites; }, [&recent] { return recent[0]; });
  std::vector<std::shared_ptr<const vxlib::imageio::Image>> pictures;
  for (int i = 0; i < 20; ++i) pictures.push_back(preview(i));
  w::detail::setPreviewsForTesting([&](const std::string& path) -> std::optional<pm::cache::FavoritePreview> {
    for (size_t i = 0; i < recent.size(); ++i)
      if (recent[i] == path)
        return pm::cache::FavoritePreview{pictures[i], int64_t(120 + i), int64_t(i) << 24};
    return std::nullopt;
  });

  // Each window is measured once.
  const double main = pm::bench::mainWindowFirstFrame();
  // The program is in front: one of its windows is the active one.
  GtkWidget* front = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(front), 400, 300);
  gtk_widget_show_all(front);
  gtk_window_present(GTK_WINDOW(front));
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
  while (!gtk_window_is_active(GTK_WINDOW(front)) && Clock::now() < limit)
    g_main_context_iteration(nullptr, TRUE);
  const double welcome = welcomeFirstFrame();
  w::destroy();
  gtk_widget_destroy(front);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  if (main <= 0 || welcome <= 0) {
    std::fprintf(stderr, "bench_welcome: a first frame did not come (main %.1f ms, welcome %.1f ms)\n", main,
                 welcome);
    return 1;
  }
  std::printf("first drawn frame: main window %.1f ms, welcome window's start page %.1f ms\n", main, welcome);
  pm::bench::goalAtMost("welcome window / main window", welcome / main, 1);
  return 0;
}
