// SPDX-License-Identifier: GPL-3.0-or-later
// The window theme on a private X display: GTK's dark variant and the windows' theme-variant
// property, both dropped when the desktop runs a high-contrast theme.
#include "win/native/window_theme.h"

#include "tests/window/test_display.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The window's _GTK_THEME_VARIANT property; none when it is not set.
std::optional<std::string> themeVariant(GtkWidget* window) {
  // A widget has no GDK window before it is realised, so an unrealised one counts as having no
  // variant.
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk) return std::nullopt;
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  const gboolean found = gdk_property_get(gdk, gdk_atom_intern_static_string("_GTK_THEME_VARIANT"),
                                          gdk_atom_intern_static_string("UTF8_STRING"), 0, 1024, FALSE, &type,
                                          &format, &length, &data);
  std::optional<std::string> value;
  // The length bounds the copy, so the string does not depend on a terminating zero.
  if (found && data && type != GDK_NONE) value = std::string(reinterpret_cast<char*>(data), length);
  // The caller owns the data, and g_free accepts null, so this also serves the case where nothing
  // was found.
  g_free(data);
  return value;
}

bool prefersDark() {
  // A gboolean is an int, and g_object_get writes that many bytes, so a C++ bool would be too
  // small here.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

void setThemeName(const char* name) {
  // The settings object is shared by the whole process, so a name set here stays for the tests
  // that follow; each test therefore sets its own first.
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", name, nullptr);
}

class WindowTheme : public ::testing::Test {
protected:
  void SetUp() override {
    if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb or its tools missing";
    display_.emplace(640, 480, false);
    ASSERT_TRUE(display_->ok()) << display_->error();
    // GTK connects to a display here, so the test's display has to be running first.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  // Stays empty when the tools are missing, so a skipped test starts no server.
  std::optional<pm::test::TestDisplay> display_;
};

TEST_F(WindowTheme, DarkUnlessTheThemeIsHighContrast) {
  struct Case {
    const char* theme;
    bool highContrast;
  } cases[] = {{"Adwaita", false},     {"HighContrast", true},  {"HighContrastInverse", true},
               {"highcontrast", true}, {"Adwaita-dark", false}, {"NotHighContrast", false}};
  for (const Case& c : cases) {
    setThemeName(c.theme);
    EXPECT_EQ(pm::ui::isHighContrastActive(), c.highContrast) << c.theme;

    // The mode is decided only once, so without the reset every row would keep the first row's
    // answer.
    pm::ui::resetAppThemeForTesting();
    pm::ui::applyAppTheme();
    EXPECT_EQ(prefersDark(), !c.highContrast) << c.theme;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Realising creates the X window that carries the property, without showing it.
    gtk_widget_realize(window);
    pm::ui::applyWindowFrameTheme(window);
    const std::optional<std::string> variant = themeVariant(window);
    // High contrast calls for no property at all, not for an empty value.
    if (c.highContrast)
      EXPECT_FALSE(variant) << c.theme << ": " << variant.value_or("");
    else
      EXPECT_EQ(variant.value_or("(none)"), "dark") << c.theme;
    gtk_widget_destroy(window);
  }
}

TEST_F(WindowTheme, TheThemeTheEnvironmentForcesCounts) {
  setThemeName("Adwaita");
  // The variable outranks the setting in both directions: first it forces high contrast over
  // Adwaita, then Adwaita over a high-contrast setting.
  setenv("GTK_THEME", "HighContrast", 1);
  EXPECT_TRUE(pm::ui::isHighContrastActive());
  setenv("GTK_THEME", "Adwaita:dark", 1);
  setThemeName("HighContrast"); // the setting is not the theme GTK draws with
  EXPECT_FALSE(pm::ui::isHighContrastActive());
  // The checks above do not stop the test when they fail, so this line is still reached and the
  // variable does not leak into later tests.
  unsetenv("GTK_THEME");
  EXPECT_TRUE(pm::ui::isHighContrastActive());
}

TEST_F(WindowTheme, AppModeIsDecidedOnce) {
  setThemeName("Adwaita");
  // An earlier test in the same process may already have decided the mode.
  pm::ui::resetAppThemeForTesting();
  pm::ui::applyAppTheme();
  // Must hold before going on: if the preference were already off, the last check would prove
  // nothing.
  ASSERT_TRUE(prefersDark());
  // Later calls leave the setting alone, whatever happens to it meanwhile.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  pm::ui::applyAppTheme();
  EXPECT_FALSE(prefersDark());
}

TEST_F(WindowTheme, AWindowRealisedLaterGetsItsFrameThen) {
  setThemeName("Adwaita");
  pm::ui::applyAppTheme();
  // GTK's own realisation then writes no variant: what the window gets is the frame theme's.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  pm::ui::applyWindowFrameTheme(window);
  pm::ui::applyWindowFrameTheme(window); // asked twice before realisation: one pending update
  EXPECT_FALSE(themeVariant(window));
  // The property appears during this call, with no further applyWindowFrameTheme, so the request
  // made earlier was kept until now.
  gtk_widget_realize(window);
  EXPECT_EQ(themeVariant(window).value_or("(none)"), "dark");
  gtk_widget_destroy(window);
  // Not windows: nothing happens.
  pm::ui::applyWindowFrameTheme(nullptr);
  GtkWidget* label = gtk_label_new("x");
  // A new label has a floating reference and no parent to take it; sinking it gives the test a
  // reference that it can release below.
  g_object_ref_sink(label);
  pm::ui::applyWindowFrameTheme(label);
  g_object_unref(label);
}

TEST_F(WindowTheme, DesktopHighContrastSetting) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // g_settings_new ends the process when its schema is not installed, so the schema and its key
  // are looked up first. The lookup returns a reference, which both paths release.
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.a11y.interface", TRUE) : nullptr;
  if (!schema || !g_settings_schema_has_key(schema, "high-contrast")) {
    if (schema) g_settings_schema_unref(schema);
    GTEST_SKIP() << "the desktop's accessibility schema is not installed";
  }
  g_settings_schema_unref(schema);
  // With a plain theme name, only the desktop's setting can turn high contrast on.
  setThemeName("Adwaita");
  GSettings* settings = g_settings_new("org.gnome.desktop.a11y.interface");
  ASSERT_TRUE(g_settings_set_boolean(settings, "high-contrast", TRUE));
  EXPECT_TRUE(pm::ui::isHighContrastActive());
  pm::ui::resetAppThemeForTesting();
  pm::ui::applyAppTheme();
  EXPECT_FALSE(prefersDark());
  // Switching it off again shows that the answer follows the setting, and leaves it off for later
  // tests.
  ASSERT_TRUE(g_settings_set_boolean(settings, "high-contrast", FALSE));
  EXPECT_FALSE(pm::ui::isHighContrastActive());
  g_object_unref(settings);
}

} // namespace
