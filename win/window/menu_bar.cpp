// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar on GTK: GtkMenuBar from the menu tree, command states, dynamic submenus.
#include "win/window/menu_bar.h"

#include "foundation/input_file.h"
#include "win/shell/commands.h"
#include "win/shell/ui_thread.h"
#include "win/window/main_stage_commands.h"
#include "win/window/menu_tree.h"
#include "win/window/stage_window.h"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace pm::app {
namespace {

// Pictures beside dynamic items (preset previews), in points: the height of a menu line.
constexpr int kDynamicIconSize = 16;

// The address of this record is the user data of the item's "activate" handler, so it must stay
// put while the item lives. That is why the bar holds it by unique_ptr: a growing vector then
// moves the pointers, not the records.
struct CommandItem {
  GtkWidget* item = nullptr;
  GtkWidget* label = nullptr; // the title label inside the item
  std::string id;
  // Kept so that syncMenus can restore it when the state brings no title of its own, as when undo
  // no longer has one.
  std::string title; // as built
  bool checkable = false;
};

// The item and its menu stay for good; syncMenus throws away and refills only the entries inside
// the menu.
struct DynamicSubmenu {
  GtkWidget* item = nullptr;
  GtkWidget* menu = nullptr;
  std::string id;
};

struct MenuBar {
  std::vector<std::unique_ptr<CommandItem>> commands;
  std::vector<std::unique_ptr<DynamicSubmenu>> dynamics;
  bool syncing = false; // states being written: activations are not the user's
};

MenuBar& bar() {
  static MenuBar* b = new MenuBar; // lives for the process
  return *b;
}

// An item's child: the title at the left, the shortcut text dimmed at the right.
GtkWidget* itemContent(const std::string& title, const std::string& shortcut, GtkWidget** titleLabel) {
  // The title label is handed back through titleLabel so that syncMenus can rewrite the title
  // without touching the shortcut beside it.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
  GtkWidget* label = gtk_label_new(title.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // The title takes the spare width, which pushes the shortcut to the right edge.
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  if (!shortcut.empty()) {
    GtkWidget* keys = gtk_label_new(shortcut.c_str());
    // The shortcut is plain text in the theme's accelerator style; nothing here binds the key.
    gtk_style_context_add_class(gtk_widget_get_style_context(keys), "accelerator");
    gtk_box_pack_end(GTK_BOX(box), keys, FALSE, FALSE, 0);
  }
  *titleLabel = label;
  return box;
}

void onCommandActivate(GtkMenuItem*, gpointer data) {
  // GTK emits "activate" also when gtk_check_menu_item_set_active changes a check mark. Without
  // this test, syncing the menus would run the commands whose marks changed.
  if (bar().syncing) return;
  runLater(static_cast<CommandItem*>(data)->id);
}

gboolean onTopSelect(GtkMenuItem*, gpointer) {
  // States are brought up to date when a top menu is selected, so the user does not open it on
  // stale ones.
  syncMenus();
  return FALSE;
}

void addNodes(GtkWidget* menu, const std::vector<MenuNode>& nodes) {
  for (const MenuNode& node : nodes) {
    GtkWidget* item = nullptr;
    switch (node.kind) {
    case MenuNode::separator:
      item = gtk_separator_menu_item_new();
      break;
    case MenuNode::submenu: {
      item = gtk_menu_item_new_with_label(node.title.c_str());
      GtkWidget* sub = gtk_menu_new();
      // Fills nested submenus by recursion; their commands land in the same flat list, so
      // syncMenus needs no walk through the tree.
      addNodes(sub, node.children);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      break;
    }
    case MenuNode::dynamicSubmenu: {
      item = gtk_menu_item_new_with_label(node.title.c_str());
      GtkWidget* sub = gtk_menu_new();
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      // The submenu starts empty; syncMenus asks for its entries by this id.
      auto record = std::make_unique<DynamicSubmenu>();
      record->item = item;
      record->menu = sub;
      record->id = node.commandId;
      bar().dynamics.push_back(std::move(record));
      break;
    }
    default: {
      auto record = std::make_unique<CommandItem>();
      item = node.checkable ? gtk_check_menu_item_new() : gtk_menu_item_new();
      // The item is created without a label because its content is this box, and the record needs
      // the title label from it.
      gtk_container_add(GTK_CONTAINER(item), itemContent(node.title, node.shortcut, &record->label));
      record->item = item;
      record->id = node.commandId;
      record->title = node.title;
      record->checkable = node.checkable;
      // Connected before the record is moved into the list: afterwards record is null. The move
      // leaves the object at the same address, so the pointer stays valid.
      g_signal_connect(item, "activate", G_CALLBACK(onCommandActivate), record.get());
      bar().commands.push_back(std::move(record));
      break;
    }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

void onDynamicActivate(GtkMenuItem*, gpointer data) {
  if (bar().syncing) return;
  // The pair holds the submenu's id and the entry's tag. It belongs to the signal connection,
  // which frees it through freeChoice.
  const auto* choice = static_cast<std::pair<std::string, int32_t>*>(data);
  performDynamicItem(choice->first, choice->second);
}

// GLib calls this when the connection goes away. Entries are destroyed at each sync, so without it
// every refill would leak one pair per entry.
void freeChoice(gpointer data, GClosure*) {
  delete static_cast<std::pair<std::string, int32_t>*>(data);
}

// A dynamic submenu's entry: a check item with the item's picture, when it loads, before its title.
GtkWidget* dynamicItem(const MenuItem& m) {
  GtkWidget* item = gtk_check_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  // The picture is read through the opener of outside files: a FIFO or device under its name
  // must not stall the UI thread. A picture that does not load leaves the item without one.
  std::vector<uint8_t> bytes;
  if (!m.iconPath.empty() && pm::readInputFile(m.iconPath, bytes) && !bytes.empty()) {
    // The stream reads straight from bytes without copying or owning them, so the vector must
    // outlive it. The picture is decoded before the stream is released.
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr);
    GError* error = nullptr;
    GdkPixbuf* picture =
        gdk_pixbuf_new_from_stream_at_scale(stream, kDynamicIconSize, kDynamicIconSize, TRUE, nullptr, &error);
    g_object_unref(stream);
    if (picture) {
      // The image takes its own reference to the picture, so ours is dropped right after.
      gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(picture), FALSE, FALSE, 0);
      g_object_unref(picture);
    }
    if (error) g_error_free(error);
  }
  GtkWidget* label = gtk_label_new(m.title.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

// Items are reused from one sync to the next, so an empty reason must pass null to remove the
// tooltip of an earlier state.
void applyState(GtkWidget* item, const CommandState& state) {
  gtk_widget_set_sensitive(item, state.enabled);
  gtk_widget_set_tooltip_text(item, state.reason.empty() ? nullptr : state.reason.c_str());
}

} // namespace

void* buildMenus() {
  GtkWidget* menuBar = gtk_menu_bar_new();
  for (const MenuNode& top : buildMenuTree()) {
    // Only the top titles carry a mnemonic, made from the access key.
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(mnemonicLabel(top.title, top.accessKey).c_str());
    GtkWidget* menu = gtk_menu_new();
    addNodes(menu, top.children);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    g_signal_connect(item, "select", G_CALLBACK(onTopSelect), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), item);
  }
  // The new bar has a floating reference, which the container it is put into takes over.
  return menuBar;
}

void syncMenus() {
  MenuBar& b = bar();
  // Must be set before the first check mark is written and cleared only after the last, since both
  // activation handlers rely on it.
  b.syncing = true;
  for (const auto& c : b.commands) {
    const CommandState state = commandState(c->id);
    applyState(c->item, state);
    gtk_label_set_text(GTK_LABEL(c->label), state.title.empty() ? c->title.c_str() : state.title.c_str());
    // Guarded by checkable because only those items were created as check items; the cast is wrong
    // for the others.
    if (c->checkable) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(c->item), state.checked);
  }
  for (const auto& d : b.dynamics) {
    applyState(d->item, commandState(d->id));
    // GTK returns a new list, so destroying the children while walking it does not disturb the
    // walk. g_list_free then frees the list alone.
    GList* old = gtk_container_get_children(GTK_CONTAINER(d->menu));
    for (GList* l = old; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(old);
    for (const MenuItem& m : dynamicMenuItems(d->id)) {
      GtkWidget* item = nullptr;
      if (m.separator) {
        item = gtk_separator_menu_item_new();
      } else {
        item = dynamicItem(m);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), m.checked);
        // An entry without a positive tag stays greyed out even if it is marked enabled, because
        // applyPresetByTag ignores such tags.
        gtk_widget_set_sensitive(item, m.enabled && m.tag > 0);
        if (!m.toolTip.empty()) gtk_widget_set_tooltip_text(item, m.toolTip.c_str());
        g_signal_connect_data(item, "activate", G_CALLBACK(onDynamicActivate),
                              new std::pair<std::string, int32_t>(d->id, m.tag), freeChoice,
                              GConnectFlags(0));
      }
      // Entries made after the window was first shown are hidden until this call.
      gtk_widget_show_all(item);
      gtk_menu_shell_append(GTK_MENU_SHELL(d->menu), item);
    }
  }
  b.syncing = false;
}

void runLater(std::string commandId) {
  // Posted to the UI thread's queue, so the command does not run inside the menu's signal handler.
  // The id is moved into the closure and does not depend on the menu record. Focus returns to the
  // stage window even when the command was disabled.
  pm::runOnUiThread([id = std::move(commandId)] {
    performCommand(id);
    pm::stage::focusStageWindow();
  });
}

std::vector<MenuItem> dynamicMenuItems(const std::string& submenuId) {
  if (submenuId == "dyn:presets") return pm::stage::presetMenuItems();
  // An unknown submenu id gives no entries, so its menu is left empty; performDynamicItem likewise
  // ignores such an id. A new dynamic submenu needs a line in both.
  return {};
}

void performDynamicItem(const std::string& submenuId, int32_t tag) {
  if (submenuId == "dyn:presets") pm::stage::applyPresetByTag(tag);
}

} // namespace pm::app
