// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP data window in GTK: a window, a scrolled read-only text view and its font.
#include "win/window/xmp_data_window.h"

#include "foundation/log.h"
#include "win/native/window_theme.h"
#include "win/shell/shell.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace pm::window {

namespace xmp_window_detail {

constexpr int kWidth = 800;     // logical pixels
constexpr int kHeight = 600;    // logical pixels
constexpr int kFontPixels = 13; // monospaced text
constexpr int kMargin = 8;      // left and right of the text

// The work area of the main window's monitor, else of the primary (or first) monitor.
std::optional<XMPWindowRect> workArea() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  pm::app::Shell* shell = pm::app::shell();
  void* main = shell ? shell->nativeWindow() : nullptr;
  if (main && GTK_IS_WIDGET(main)) {
    // A widget has no GdkWindow until it is realised, so a main window not yet shown falls through
    // to the primary monitor.
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(main)))
      monitor = gdk_display_get_monitor_at_window(display, w);
  }
  // A display may have no primary monitor set, hence the last try with monitor 0.
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // An empty area counts as none, so a frame cut to it cannot end up without a size.
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return XMPWindowRect{area.x, area.y, area.width, area.height};
}

} // namespace xmp_window_detail

// With an area at (100, 50) of 1001 × 500 the frame is 800 × 500 at x = 100 + 201 / 2 = 200 and y
// = 50; the odd pixel stays on the right.
XMPWindowRect xmpDataWindowFrame(const std::optional<XMPWindowRect>& area) {
  namespace d = xmp_window_detail;
  XMPWindowRect frame{0, 0, d::kWidth, d::kHeight};
  if (!area) return frame;
  frame.width = std::min(frame.width, area->width);
  frame.height = std::min(frame.height, area->height);
  frame.x = area->x + (area->width - frame.width) / 2;
  frame.y = area->y + (area->height - frame.height) / 2;
  return frame;
}

void showXMPDataWindow(const std::string& title, const std::string& text) {
  namespace d = xmp_window_detail;
  // GTK cannot make a widget without a display, so this test comes before the first widget call.
  if (!gdk_display_get_default()) {
    pm::log::write("app", "XMP data window: the window could not be created (no display)");
    return;
  }
  const std::optional<XMPWindowRect> area = d::workArea();
  const XMPWindowRect frame = xmpDataWindowFrame(area);

  // No pointer to the window is kept: GTK owns a top-level window, and its default answer to the
  // close button destroys it with its children.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), frame.width, frame.height);
  // Without an area the frame's 0, 0 is no real position, and placing is left to the window
  // manager.
  if (area) gtk_window_move(GTK_WINDOW(window), frame.x, frame.y);
  pm::ui::applyWindowFrameTheme(window);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  GtkWidget* view = gtk_text_view_new();
  gtk_widget_set_name(view, "xmp-data");
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_NONE);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), d::kMargin);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), d::kMargin);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule =
      "textview { font-family: monospace; font-size: " + std::to_string(d::kFontPixels) + "px; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  // The provider joins this view's own style context, so the rule reaches no other text view; the
  // application priority puts it above the theme.
  gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference, so ours is given up here.
  g_object_unref(css);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), int(text.size()));
  // A text view scrolls by itself, so it needs no viewport between it and the scrolled window.
  gtk_container_add(GTK_CONTAINER(scroller), view);
  gtk_container_add(GTK_CONTAINER(window), scroller);

  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(view);
}

} // namespace pm::window
