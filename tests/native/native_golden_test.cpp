// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of a confirmation dialog and a progress panel at scale 1, and of the test
// surface (every form control) at scales 1 and 2, with enlarged text and in high contrast; GTK's
// theme and the fonts pinned (tests/data/native/fonts.conf), drawn from the windows themselves.
#include "win/native/dialog.h"
#include "win/native/progress_panel.h"
#include "win/native/surface.h"

#include "tests/native/dialog_test_support.h"
#include "tests/native/test_surface.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"
#include "win/stage/fonts/stage_fonts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Draws real GTK windows on a private X display and compares their pixels with stored images. The
// look is fixed first through environment variables, then the display is opened, then GTK is
// started and its settings set; GTK reads those variables as it starts, so this order matters.
// PinnedLook does it once for the dialog and panel tests, while SurfaceGolden does it in the test
// body, where scale and theme come from the parameter. Each test waits until its window is mapped,
// or gives it time, before it takes the pixels.
std::vector<unsigned char> drawWindow(GtkWidget* window, int& w, int& h) {
  return pm::test::windowPixels(window, 1, w, h);
}

struct PinnedLook : ::testing::Test {
  // Optional, so that the display is opened only after the variables are set and not at all when
  // the tools are missing.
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
    // A blinking cursor or a running animation would make the pixels depend on the moment of the
    // shot.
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
  // The timer's callback is a plain C function pointer and cannot capture, so the picture travels
  // through this struct by address.
  struct Shot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
  } shot;
  // runDialog blocks in its own main loop, so the picture has to be taken from a timer inside that
  // loop. It fires once; if no dialog is mapped by then, rgba stays empty, the watchdog ends the
  // dialog after 20 seconds and the test fails.
  g_timeout_add(
      500,
      [](gpointer data) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        for (GList* l = windows; l; l = l->next)
          if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
            auto* s = static_cast<Shot*>(data);
            // The pixels come first, since the response ends the dialog. Answering with Cancel is
            // also why runDialog returns false below.
            s->rgba = drawWindow(GTK_WIDGET(l->data), s->w, s->h);
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
          }
        // The caller owns the list but not the windows in it, so only the list is freed.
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
  // A known fraction keeps the bar still; a pulsing bar would look different in each run.
  panel->setProgress(0.5, "12.5 MB / 25.0 MB");
  ASSERT_TRUE(
      pm::test::pumpMainContextUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(panel->hwnd())); }, 10s));
  // Mapped does not yet mean drawn, so the loop runs a little longer.
  pm::test::pumpMainContext(300ms);
  int w = 0, h = 0;
  const std::vector<unsigned char> rgba = drawWindow(GTK_WIDGET(panel->hwnd()), w, h);
  EXPECT_EQ(w, 420);
  EXPECT_EQ(h, 132);
  EXPECT_TRUE(pm::test::matchesGolden("native_progress_1x", w, h, rgba));
  panel->close();
}

// The test surface in one look: GTK's scale, the desktop's text scaling and the theme.
struct SurfaceLook {
  // Names the stored image and, without its prefix "native_surface_", the test. The rest may hold
  // only letters, digits and underscores, as GoogleTest requires of test names.
  const char* golden;
  int scale;
  const char* dpiScale;
  const char* theme;
};

// GoogleTest finds this by argument lookup and prints the image's name instead of the struct's raw
// bytes.
void PrintTo(const SurfaceLook& look, std::ostream* out) {
  *out << look.golden;
}

class SurfaceGolden : public ::testing::TestWithParam<SurfaceLook> {};

TEST_P(SurfaceGolden, TheTestPage) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb or its tools missing";
  const SurfaceLook& look = GetParam();
  setenv("GTK_THEME", look.theme, 1);
  setenv("GDK_SCALE", std::to_string(look.scale).c_str(), 1);
  setenv("GDK_DPI_SCALE", look.dpiScale, 1);
  pm::test::pinNativeFonts();
  setenv("NO_AT_BRIDGE", "1", 1);
  // The screen grows with the scale, so the window of 960 × 1520 pixels at scale 2 still fits on
  // 2560 × 2048.
  pm::test::TestDisplay display(1280 * look.scale, 1024 * look.scale, false);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  g_object_set(gtk_settings_get_default(), "gtk-font-name", "Inter 10", "gtk-cursor-blink", FALSE,
               "gtk-enable-animations", FALSE, nullptr);
  pm::test::useGtkScales();
  pm::stage::setIconFolderForTesting(std::string(PM_SOURCE_DIR) + "/Resources/icons");

  pm::ui::Surface surface;
  pm::test::TestPage page;
  page.attach(surface);
  const int s = look.scale;
  ASSERT_TRUE(
      surface.create(nullptr, nullptr, pm::ui::style::visible, 0, {0, 0, 480 * s, 760 * s}, "Surface"));
  // The fields are made right after the first paint and drawn by the next.
  ASSERT_TRUE(pm::test::pumpMainContextUntil(
      [&] {
        // The count is tested first, so the lookups by name run only once three fields exist.
        return surface.edits.size() == 3 && surface.edits["notes"].input &&
               gtk_widget_get_mapped(GTK_WIDGET(surface.edits["notes"].widget));
      },
      10s));
  pm::test::pumpMainContext(300ms);
  int w = 0, h = 0;
  const std::vector<unsigned char> rgba = pm::test::windowPixels(surface.topLevelWindow(), s, w, h);
  // The picture is measured in device pixels, hence the factor; enlarged text alone leaves the
  // window's size unchanged.
  EXPECT_EQ(w, 480 * s);
  EXPECT_EQ(h, 760 * s);
  EXPECT_TRUE(pm::test::matchesGolden(look.golden, w, h, rgba));
  surface.destroyWindow();
  // The icon folder is a setting of the whole process, so it is put back for the tests that
  // follow.
  pm::stage::setIconFolderForTesting({});
}

INSTANTIATE_TEST_SUITE_P(Looks, SurfaceGolden,
                         ::testing::Values(SurfaceLook{"native_surface_1x", 1, "1", "Adwaita:dark"},
                                           SurfaceLook{"native_surface_2x", 2, "1", "Adwaita:dark"},
                                           SurfaceLook{"native_surface_text150", 1, "1.5", "Adwaita:dark"},
                                           SurfaceLook{"native_surface_high_contrast", 1, "1",
                                                       "HighContrast"}),
                         [](const ::testing::TestParamInfo<SurfaceLook>& info) {
                           // Cuts the common prefix: "native_surface_2x" becomes "2x".
                           return std::string(info.param.golden).substr(std::strlen("native_surface_"));
                         });

} // namespace
