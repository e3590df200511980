// SPDX-License-Identifier: GPL-3.0-or-later
// Popup menus on GTK: items with shortcut labels and check marks, the choice returned as a tag.
#include "win/native/popup_menu.h"

#include <gtk/gtk.h>

#include <utility>

namespace pm::window {
namespace {

// What one runPopupMenu call shares with its handlers. It lives on that call's stack, so the menu
// has to be destroyed before the call returns. chosen keeps 0 unless an item is activated.
struct MenuRun {
  GMainLoop* loop = nullptr;
  int32_t chosen = 0;
  std::function<void(int32_t)> highlighted;
};

// One per leaf item, on the heap. The three handlers of the item share it, and the activate
// connection owns it: freeChoice deletes it when that connection goes.
struct ItemChoice {
  MenuRun* run;
  int32_t tag;
};

void onItemActivate(GtkMenuItem*, gpointer data) {
  auto* choice = static_cast<ItemChoice*>(data);
  choice->run->chosen = choice->tag;
}

void onItemSelect(GtkMenuItem*, gpointer data) {
  auto* choice = static_cast<ItemChoice*>(data);
  if (choice->run->highlighted) choice->run->highlighted(choice->tag);
}

void onItemDeselect(GtkMenuItem*, gpointer data) {
  auto* choice = static_cast<ItemChoice*>(data);
  if (choice->run->highlighted) choice->run->highlighted(0);
}

void freeChoice(gpointer data, GClosure*) {
  delete static_cast<ItemChoice*>(data);
}

// Quitting only marks the loop. GTK deactivates the menu before it activates the clicked item, yet
// both happen within one event, so chosen is set by the time g_main_loop_run returns.
void onDeactivate(GtkMenuShell*, gpointer data) {
  auto* run = static_cast<MenuRun*>(data);
  if (run->loop) g_main_loop_quit(run->loop);
}

GtkWidget* makeMenu(const std::vector<pm::app::MenuItem>& items, MenuRun* run) {
  GtkWidget* menu = gtk_menu_new();
  for (const pm::app::MenuItem& m : items) {
    GtkWidget* item = nullptr;
    if (m.separator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = m.checked ? gtk_check_menu_item_new() : gtk_menu_item_new();
      // Setting the mark emits activate, so it comes before onItemActivate is connected; later it
      // would count as a choice.
      if (m.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
      GtkWidget* title = gtk_label_new(m.title.c_str());
      gtk_label_set_xalign(GTK_LABEL(title), 0);
      gtk_box_pack_start(GTK_BOX(box), title, TRUE, TRUE, 0);
      if (!m.shortcut.empty()) {
        GtkWidget* keys = gtk_label_new(m.shortcut.c_str());
        gtk_style_context_add_class(gtk_widget_get_style_context(keys), "accelerator");
        gtk_box_pack_end(GTK_BOX(box), keys, FALSE, FALSE, 0);
      }
      gtk_container_add(GTK_CONTAINER(item), box);
      if (!m.toolTip.empty()) gtk_widget_set_tooltip_text(item, m.toolTip.c_str());
      if (!m.children.empty()) {
        // Submenus share the run, so a choice at depth ends the same wait. The parent item gets no
        // handlers and reports no tag.
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), makeMenu(m.children, run));
        gtk_widget_set_sensitive(item, m.enabled);
      } else {
        // A tag of 0 or less cannot be chosen, since 0 means dismissed.
        gtk_widget_set_sensitive(item, m.enabled && m.tag > 0);
        auto* choice = new ItemChoice{run, m.tag};
        g_signal_connect_data(item, "activate", G_CALLBACK(onItemActivate), choice, freeChoice,
                              GConnectFlags(0));
        g_signal_connect(item, "select", G_CALLBACK(onItemSelect), choice);
        g_signal_connect(item, "deselect", G_CALLBACK(onItemDeselect), choice);
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  return menu;
}

} // namespace

int32_t runPopupMenu(void* window, const std::vector<pm::app::MenuItem>& items, int x, int y,
                     std::function<void(int32_t tag)> highlighted) {
  if (items.empty()) return 0;
  GtkWidget* toplevel = window ? GTK_WIDGET(window) : nullptr;
  GdkWindow* anchor = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
  if (!anchor) return 0; // a popup needs a window to hang from
  MenuRun run;
  run.highlighted = std::move(highlighted);
  GtkWidget* menu = makeMenu(items, &run);
  // Our own reference keeps the menu valid through the detach and destroy below.
  g_object_ref_sink(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), toplevel, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(onDeactivate), &run);
  gtk_widget_show_all(menu);
  int ox = 0, oy = 0;
  gdk_window_get_origin(anchor, &ox, &oy);
  // GTK wants the point relative to the anchor: screen point 340, 260 with the window at 300, 200
  // gives 40, 60.
  const GdkRectangle at{x - ox, y - oy, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), anchor, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  // If the popup did not open, no deactivate would come and the loop would never end.
  if (gtk_widget_get_visible(menu)) {
    run.loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(run.loop);
    g_main_loop_unref(run.loop);
    run.loop = nullptr;
  }
  run.highlighted = nullptr; // the menu's destruction may still move its highlight
  gtk_menu_detach(GTK_MENU(menu));
  gtk_widget_destroy(menu);
  g_object_unref(menu);
  return run.chosen;
}

} // namespace pm::window
