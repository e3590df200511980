// SPDX-License-Identifier: GPL-3.0-or-later
// Dark theme variant and dark window frames through GTK; high-contrast detection.
#include "win/native/window_theme.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace pm::ui {
namespace {

// The desktop's accessibility settings, where GNOME keeps its high-contrast switch.
constexpr const char* kA11ySchema = "org.gnome.desktop.a11y.interface";
constexpr const char* kHighContrastKey = "high-contrast";
// Marks a window that already waits for its realisation.
constexpr const char* kPendingKey = "plovermark-frame-theme-pending";

bool appThemeApplied = false;

bool highContrastSetting() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kA11ySchema, TRUE);
  if (!schema) return false;
  bool on = false;
  if (g_settings_schema_has_key(schema, kHighContrastKey)) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    on = g_settings_get_boolean(settings, kHighContrastKey);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return on;
}

bool isHighContrastName(const char* name) {
  return name && strncasecmp(name, "HighContrast", std::strlen("HighContrast")) == 0;
}

bool highContrastThemeName() {
  // GTK_THEME replaces the settings' theme without changing the setting.
  if (const char* forced = std::getenv("GTK_THEME"); forced && *forced) return isHighContrastName(forced);
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  const bool on = isHighContrastName(name);
  g_free(name);
  return on;
}

void setFrameVariant(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window && GDK_IS_X11_WINDOW(window)) {
    char dark[] = "dark"; // the call takes a mutable text it does not change
    gdk_x11_window_set_theme_variant(window, isHighContrastActive() ? nullptr : dark);
  }
#else
  (void)widget;
#endif
}

void onRealize(GtkWidget* widget, gpointer) {
  g_object_set_data(G_OBJECT(widget), kPendingKey, nullptr);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(onRealize), nullptr);
  setFrameVariant(widget);
}

} // namespace

bool isHighContrastActive() {
  return highContrastThemeName() || highContrastSetting();
}

void applyAppTheme() {
  if (appThemeApplied) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return; // GTK has not started: the next call decides
  appThemeApplied = true;
  g_object_set(settings, "gtk-application-prefer-dark-theme", isHighContrastActive() ? FALSE : TRUE, nullptr);
}

void applyWindowFrameTheme(void* window) {
  if (!window || !GTK_IS_WINDOW(window)) return;
  applyAppTheme();
  GtkWidget* widget = GTK_WIDGET(window);
  if (gtk_widget_get_realized(widget)) {
    setFrameVariant(widget);
  } else if (!g_object_get_data(G_OBJECT(widget), kPendingKey)) {
    g_object_set_data(G_OBJECT(widget), kPendingKey, GINT_TO_POINTER(1));
    // After GTK's own realisation, which writes the variant from the theme setting.
    g_signal_connect_after(widget, "realize", G_CALLBACK(onRealize), nullptr);
  }
}

void resetAppThemeForTesting() {
  appThemeApplied = false;
}

} // namespace pm::ui
