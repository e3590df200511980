// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus as data: top-level menus, submenus, command items and separators.
//
// The menu bar, the shortcut table and the tools that list or press menu items all read this one
// table. It is built once and never changes; any thread may read it.
#pragma once

#include <string>
#include <vector>

namespace pm::app {

struct MenuEntry {
  enum Kind : int32_t { command = 0, separator = 1, submenu = 2, dynamicSubmenu = 3 };
  int32_t depth = 0; // 0 top-level menu, 1 its entries, 2 entries of a submenu of depth 1
  int32_t kind = command;
  std::string title;     // English; top-level titles carry "&" before their access key
  std::string commandId; // empty for submenus and separators; a dynamic submenu's item source
  std::string shortcut;  // shortcut text ("Ctrl+Shift+E"), empty when none
  bool checkable = false;
  // A key shown beside the title that the window in front handles itself (the grid's plain
  // digits for the colour labels): shown like a shortcut, never put in the shortcut table, so
  // that typing the digit into a text field or type-to-select still gets it.
  std::string keyHint = {};
};

// The entries in menu order; each entry at depth d >= 1 belongs to the nearest entry before it
// at depth d - 1.
const std::vector<MenuEntry>& menuModel();

// The title as shown: translated; top-level titles lose a trailing "(&X)" group and their
// access-key marks.
std::string menuDisplayTitle(const MenuEntry& entry);

// A top-level menu's access key (one UTF-8 character) from its translated title; empty when
// none or for other entries.
std::string menuAccessKey(const MenuEntry& entry);

// The text without access-key marks: a single "&" is dropped, "&&" becomes "&".
std::string stripAccessKeyMarks(const std::string& text);

} // namespace pm::app
