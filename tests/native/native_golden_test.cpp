// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of a confirmation dialog and a progress panel at scale 1, with GTK's theme and
// the fonts pinned (tests/data/native/fonts.conf), drawn from the windows themselves.
#include "win/native/dialog.h"
#include "win/native/progress_panel.h"

#include "tests/native/dialog_test_support.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The window's own drawing (without the window manager's frame) as RGBA rows.
std::vector<unsigned char> drawWindow(GtkWidget* window, int& w, int& h) {
  w = gtk_widget_get_allocated_width(window);
  h = gtk_widget_get_allocated_height(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p =
          *reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride) + size_t(x) * 4);
      unsigned char* o = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      o[0] = (p >> 16) & 0xFF;
      o[1] = (p >> 8) & 0xFF;
      o[2] = p & 0xFF;
      o[3] = 0xFF; // a top-level window is opaque
    }
  cairo_surface_destroy(surface);
  return rgba;
}

struct PinnedLook : ::testing::Test {
  std::optional<pm::test::TestDisplay> display;
  void SetUp() override {
    if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb or its tools missing";
    setenv("GTK_THEME", "Adwaita:dark", 1);
    setenv("GDK_SCALE", "1", 1);
    setenv("GDK_DPI_SCALE", "1", 1);
    setenv("FONTCONFIG_FILE", pm::test::dataPath("native/fonts.conf").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    display.emplace(1024, 768, false); // no window manager: nothing moves or frames the windows
    ASSERT_TRUE(display->ok()) << display->error();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    g_object_set(gtk_settings_get_default(), "gtk-font-name", "Inter 10", "gtk-cursor-blink", FALSE,
                 "gtk-enable-animations", FALSE, nullptr);
  }
};

TEST_F(PinnedLook, ConfirmationDialog) {
  pm::ui::DialogSpec spec;
  spec.message = "Apply “Warm” to 12 photos?";
  spec.informative = "Their develop settings are replaced. This cannot be undone from the browser.";
  spec.symbol = "exclamationmark.triangle.fill";
  spec.symbolColor = pm::ui::warningColor();
  spec.suppressionTitle = "Don’t ask again";
  spec.okTitle = "Apply";
  spec.cancelTitle = "Cancel";
  struct Shot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
  } shot;
  g_timeout_add(
      500,
      [](gpointer data) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        for (GList* l = windows; l; l = l->next)
          if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
            auto* s = static_cast<Shot*>(data);
            s->rgba = drawWindow(GTK_WIDGET(l->data), s->w, s->h);
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
          }
        g_list_free(windows);
        return G_SOURCE_REMOVE;
      },
      &shot);
  pm::test::WindowWatchdog watchdog(20);
  EXPECT_FALSE(pm::ui::runDialog(nullptr, spec));
  ASSERT_FALSE(shot.rgba.empty());
  EXPECT_EQ(shot.w, 440);
  EXPECT_TRUE(pm::test::matchesGolden("native_confirm_1x", shot.w, shot.h, shot.rgba));
}

TEST_F(PinnedLook, ProgressPanel) {
  auto panel =
      pm::ui::ProgressPanel::show(nullptr, "Subject Mask", "Downloading “subject-v2”…", "Cancel", false, {});
  panel->setProgress(0.5, "12.5 MB / 25.0 MB");
  ASSERT_TRUE(
      pm::test::pumpMainContextUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(panel->hwnd())); }, 10s));
  pm::test::pumpMainContext(300ms);
  int w = 0, h = 0;
  const std::vector<unsigned char> rgba = drawWindow(GTK_WIDGET(panel->hwnd()), w, h);
  EXPECT_EQ(w, 420);
  EXPECT_EQ(h, 132);
  EXPECT_TRUE(pm::test::matchesGolden("native_progress_1x", w, h, rgba));
  panel->close();
}

} // namespace
