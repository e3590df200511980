// SPDX-License-Identifier: GPL-3.0-or-later
// The "Apply Preset" submenu of the real menu bar on a private display: one entry per saved preset
// with its picture when it loads, enabled only with photos selected, and choosing one applies it.
#include "tests/support/test_support.h"
#include "tests/window/main_stage_fakes.h"
#include "tests/window/test_display.h"
#include "win/window/menu_bar.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace {

using pm::test::calls;

std::vector<GtkWidget*> children(GtkWidget* container) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// The first menu item, at any depth, whose label is title.
GtkWidget* findItem(GtkWidget* menu, const std::string& title) {
  for (GtkWidget* child : children(menu)) {
    if (!GTK_IS_MENU_ITEM(child)) continue;
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
    if (label && title == label) return child;
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child)))
      if (GtkWidget* found = findItem(sub, title)) return found;
  }
  return nullptr;
}

struct Entry {
  std::string title;
  bool hasPicture = false;
  bool sensitive = false;
  std::string toolTip;
};

Entry describe(GtkWidget* item) {
  Entry e;
  e.sensitive = gtk_widget_get_sensitive(item);
  if (gchar* tip = gtk_widget_get_tooltip_text(item)) {
    e.toolTip = tip;
    g_free(tip);
  }
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(item));
  for (GtkWidget* part : box&& GTK_IS_CONTAINER(box) ? children(box) : std::vector<GtkWidget*>{}) {
    if (GTK_IS_IMAGE(part)) e.hasPicture = true;
    if (GTK_IS_LABEL(part)) e.title = gtk_label_get_text(GTK_LABEL(part));
  }
  return e;
}

TEST(MainStageMenu, PresetSubmenuInTheMenuBar) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb or its tools missing";
  pm::test::TestDisplay display(640, 480, false);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  const std::string folder = pm::test::makeTempDir();
  const std::string picture = folder + "/Warm.png";
  GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 32, 24);
  gdk_pixbuf_fill(pixels, 0xd08040ff);
  ASSERT_TRUE(gdk_pixbuf_save(pixels, picture.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixels);

  pm::test::ServiceFakes fakes;
  // A FIFO under a picture's name must not hang the menu (it has no writer).
  const std::string piped = folder + "/Piped.png";
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, piped));
  fakes.presets.names = {"Warm", "Mono", "Faded", "Piped"};
  // The second picture does not exist, the third is a folder and the fourth a FIFO: those items
  // go without one.
  fakes.presets.pictures = {picture, folder + "/Mono.png", folder, piped};
  fakes.coordinator.targets = {"/photos/a.cr2", "/photos/b.jpg"};

  GtkWidget* bar = static_cast<GtkWidget*>(pm::app::buildMenus());
  g_object_ref_sink(bar);
  pm::app::syncMenus();
  GtkWidget* applyPreset = findItem(bar, "Apply Preset");
  ASSERT_NE(applyPreset, nullptr);
  GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(applyPreset));
  ASSERT_NE(submenu, nullptr);

  struct Pass {
    const char* name;
    std::function<void()> arrange;
    std::vector<Entry> entries;
  } passes[] = {
      {"photos selected",
       [] {},
       {{"Warm", true, true, ""}, {"Mono", false, true, ""}, {"Faded", false, true, ""}, {"Piped", false, true, ""}}},
      {"nothing selected",
       [&] { fakes.coordinator.targets.clear(); },
       {{"Warm", true, false, "Select one or more images to apply “Warm”"},
        {"Mono", false, false, "Select one or more images to apply “Mono”"},
        {"Faded", false, false, "Select one or more images to apply “Faded”"},
        {"Piped", false, false, "Select one or more images to apply “Piped”"}}},
      {"no presets", [&] { fakes.presets.names.clear(); }, {{"No saved presets", false, false, ""}}},
  };
  for (const Pass& pass : passes) {
    pass.arrange();
    pm::app::syncMenus();
    const std::vector<GtkWidget*> items = children(submenu);
    ASSERT_EQ(items.size(), pass.entries.size()) << pass.name;
    for (size_t i = 0; i < items.size(); ++i) {
      const Entry got = describe(items[i]);
      const Entry& want = pass.entries[i];
      EXPECT_EQ(got.title, want.title) << pass.name << " " << i;
      EXPECT_EQ(got.hasPicture, want.hasPicture) << pass.name << " " << i;
      EXPECT_EQ(got.sensitive, want.sensitive) << pass.name << " " << i;
      if (!want.toolTip.empty()) {
        EXPECT_EQ(got.toolTip, want.toolTip) << pass.name << " " << i;
      }
    }
  }

  // Choosing an entry applies that preset to the selection.
  fakes.presets.names = {"Warm", "Mono"};
  fakes.coordinator.targets = {"/photos/a.cr2"};
  pm::app::syncMenus();
  calls().clear();
  const std::vector<GtkWidget*> items = children(submenu);
  ASSERT_EQ(items.size(), 2u);
  gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
  EXPECT_EQ(calls(), std::vector<std::string>{"applyPresetOnto 1 1"});
  g_object_unref(bar);
}

} // namespace
