// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP data window on a private display with a window manager: its frame arithmetic, its size
// and place, the read-only monospaced text, and one new window per call.
#include "tests/window/test_display.h"
#include "win/window/xmp_data_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using pm::window::XMPWindowRect;
using namespace std::chrono_literals;

// Matches the whole title and skips toplevels that exist but are not yet mapped, so a caller can
// poll it until a window is really on screen. Only the list is freed: the windows belong to GTK,
// and the returned pointers hold only until those windows are destroyed.
std::vector<GtkWindow*> xmpWindowsTitled(const std::string& title) {
  std::vector<GtkWindow*> out;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && title == t && gtk_widget_get_mapped(GTK_WIDGET(l->data))) out.push_back(GTK_WINDOW(l->data));
  }
  g_list_free(windows);
  return out;
}

// Expects the text view directly inside a scroller that is the window's only child. Any other
// layout gives nullptr, which the caller asserts on, instead of a bad cast.
GtkTextView* xmpTextViewOf(GtkWindow* window) {
  GtkWidget* scroller = gtk_bin_get_child(GTK_BIN(window));
  GtkWidget* view = scroller && GTK_IS_BIN(scroller) ? gtk_bin_get_child(GTK_BIN(scroller)) : nullptr;
  return view && GTK_IS_TEXT_VIEW(view) ? GTK_TEXT_VIEW(view) : nullptr;
}

std::string xmpBufferText(GtkTextView* view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // TRUE includes hidden characters, so text made invisible by a tag would still show up in the
  // comparison. The result is a newly allocated string, copied and then freed here.
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string out = text;
  g_free(text);
  return out;
}

// The window's client size once the window manager has settled it.
bool xmpWindowSettles(GtkWindow* window, int width, int height) {
  // The size changes as configure events arrive, so the main context has to run while waiting.
  // gtk_window_get_size leaves out the window manager's title bar and borders.
  return pm::test::pumpMainContextUntil(
      [&] {
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        return w == width && h == height;
      },
      5000ms);
}

GdkRectangle xmpFrameOf(GtkWindow* window) {
  GdkRectangle frame{};
  // Frame extents are in root window coordinates and include the decorations, unlike the client
  // size. The GdkWindow exists only once the widget is realized, so call this on windows that are
  // already shown.
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
  return frame;
}

} // namespace

TEST(XMPDataWindow, TheFrameIsCutToTheWorkAreaAndCentred) {
  // Each side is the smaller of 800 x 600 and the area, and half of what is left over goes before
  // it. For the area at 100, 30 of 1000 x 700: x = 100 + (1000 - 800) / 2 = 200 and y = 30 + (700
  // - 600) / 2 = 80. Odd remainders round down: 1001 - 600 = 401 gives 200, and 801 - 800 = 1
  // gives 0. With no area known the full size is placed at the origin.
  const std::pair<std::optional<XMPWindowRect>, XMPWindowRect> cases[] = {
      {std::nullopt, {0, 0, 800, 600}},
      {XMPWindowRect{0, 0, 1920, 1080}, {560, 240, 800, 600}},
      {XMPWindowRect{100, 30, 1000, 700}, {200, 80, 800, 600}},
      {XMPWindowRect{0, 0, 640, 480}, {0, 0, 640, 480}},
      {XMPWindowRect{1920, 0, 700, 1001}, {1920, 200, 700, 600}},
      {XMPWindowRect{0, 0, 801, 601}, {0, 0, 800, 600}},
  };
  for (const auto& [area, frame] : cases) EXPECT_EQ(pm::window::xmpDataWindowFrame(area), frame);
}

TEST(XMPDataWindow, EachCallOpensAReadOnlyMonospacedWindow) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool, xprop or import missing";
  pm::test::TestDisplay display(1024, 768, true);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  const std::string title = "XMP Data - IMG_0042.jpg";
  // CRLF line ends and a two-byte UTF-8 character, so any newline conversion or re-encoding on the
  // way into the buffer breaks the exact comparison below.
  const std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\r\n caf\xC3\xA9\r\n</x:xmpmeta>\r\n";
  pm::window::showXMPDataWindow(title, text);
  pm::window::showXMPDataWindow(title, text);
  // Both calls use the same title, so a second call that reused or replaced the first window would
  // never bring the count to 2.
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return xmpWindowsTitled(title).size() == 2; }, 10000ms));
  for (GtkWindow* window : xmpWindowsTitled(title)) {
    EXPECT_TRUE(xmpWindowSettles(window, 800, 600));
    ASSERT_TRUE(pm::test::pumpMainContextUntil(
        [&] {
          const GdkRectangle frame = xmpFrameOf(window);
          // Centred on the 1024 x 768 screen: (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84. It
          // is the corner of the decorated frame that lands there, while 800 x 600 is the client
          // size.
          return frame.x == 112 && frame.y == 84;
        },
        5000ms))
        << xmpFrameOf(window).x << ", " << xmpFrameOf(window).y;
    EXPECT_TRUE(gtk_window_get_resizable(window));
    GtkTextView* view = xmpTextViewOf(window);
    ASSERT_TRUE(view);
    EXPECT_EQ(xmpBufferText(view), text);
    EXPECT_FALSE(gtk_text_view_get_editable(view));
    EXPECT_TRUE(gtk_text_view_get_monospace(view));
    EXPECT_EQ(gtk_text_view_get_left_margin(view), 8);
    EXPECT_EQ(gtk_text_view_get_right_margin(view), 8);
    PangoFontDescription* font = nullptr;
    // Reads the font after all styling is applied, not just the monospace flag. The description is
    // a copy owned by the caller, hence the free below.
    gtk_style_context_get(gtk_widget_get_style_context(GTK_WIDGET(view)), GTK_STATE_FLAG_NORMAL, "font",
                          &font, nullptr);
    ASSERT_TRUE(font);
    // Style sizes are points at 96 pixels to the inch: 13 px is 9.75 pt.
    EXPECT_EQ(pango_font_description_get_size(font), 13 * 72 * PANGO_SCALE / 96);
    EXPECT_STREQ(pango_font_description_get_family(font), "monospace");
    pango_font_description_free(font);
    // Typing into it changes nothing.
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    // This is the signal GTK's own key handling uses to insert text, and its handler honours the
    // editable flag. Inserting through the buffer directly would bypass that flag and prove
    // nothing.
    g_signal_emit_by_name(view, "insert-at-cursor", "typed");
    EXPECT_EQ(xmpBufferText(view), text);
  }
  for (GtkWindow* window : xmpWindowsTitled(title)) gtk_widget_destroy(GTK_WIDGET(window));
}

TEST(XMPDataWindow, OnASmallScreenTheWindowFillsTheWorkArea) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool, xprop or import missing";
  pm::test::TestDisplay display(640, 480, true);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  pm::window::showXMPDataWindow("XMP Data - small", "x");
  ASSERT_TRUE(pm::test::pumpMainContextUntil([] { return xmpWindowsTitled("XMP Data - small").size() == 1; },
                                             10000ms));
  GtkWindow* window = xmpWindowsTitled("XMP Data - small").front();
  // Declared outside the lambda so that a timeout can print the last size seen.
  int w = 0, h = 0;
  EXPECT_TRUE(pm::test::pumpMainContextUntil(
      [&] {
        gtk_window_get_size(window, &w, &h);
        // The decorations take their share of the 640 x 480 screen, and how much depends on the
        // window manager's theme, so the client size may fall up to 40 pixels short on each side.
        return w <= 640 && h <= 480 && w >= 600 && h >= 440;
      },
      5000ms))
      << w << " x " << h;
  const GdkRectangle frame = xmpFrameOf(window);
  EXPECT_EQ(frame.x, 0);
  EXPECT_EQ(frame.y, 0);
  gtk_widget_destroy(GTK_WIDGET(window));
}
