// SPDX-License-Identifier: GPL-3.0-or-later
// Icons of the desktop's icon theme on a private display: the folder at the asked size, and
// nothing for a name the theme does not have.
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"
#include "win/window/theme_icons.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

namespace {

TEST(ThemeIcons, FolderAtTheAskedSizeAndNothingForAnUnknownName) {
  if (!pm::test::haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb missing";
  pm::test::TestDisplay display(320, 240, false);
  ASSERT_TRUE(display.ok()) << display.error();
  setenv("NO_AT_BRIDGE", "1", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  g_object_set(gtk_settings_get_default(), "gtk-icon-theme-name", "Adwaita", nullptr);
  const auto folder = pm::window::themeIconImage("folder", 64);
  ASSERT_TRUE(folder) << "the Adwaita theme has a folder";
  EXPECT_EQ(folder->width, 64);
  EXPECT_EQ(folder->height, 64);
  EXPECT_EQ(folder->rowBytes, 64u * 4);
  EXPECT_EQ(folder->pixels[3], 0) << "the corner is transparent";
  EXPECT_EQ(pm::window::themeIconImage("plovermark-no-such-icon", 64), nullptr);
  EXPECT_EQ(pm::window::themeIconImage("folder", 0), nullptr);
}

} // namespace
