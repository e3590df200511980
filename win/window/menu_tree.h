// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar's tree as built from the flat menu model, and its JSON dump for developers.
#pragma once

#include "foundation/json.h"

#include <string>
#include <vector>

namespace pm::app {

struct MenuNode {
  enum Kind { menu, command, separator, submenu, dynamicSubmenu };
  Kind kind = command;
  std::string title;     // as shown (translated, access-key marks removed)
  std::string accessKey; // top-level menus only; one UTF-8 character or empty
  std::string commandId; // command items and dynamic submenus
  std::string shortcut;  // shown as a label only
  bool checkable = false;
  std::vector<MenuNode> children;
};

// The top-level menus with their entries, in menu order.
std::vector<MenuNode> buildMenuTree();

// The tree as JSON: an array of menus; each node has "title" and, as they apply, "kind",
// "command", "shortcut", "checkable", "accessKey" and "items".
vxjson::JsonValue menuTreeJson(const std::vector<MenuNode>& menus);

// A title with its access key marked for the toolkit: "_" before the first occurrence of the
// key (case-insensitive for ASCII letters) and every "_" of the title doubled.
std::string mnemonicLabel(const std::string& title, const std::string& accessKey);

} // namespace pm::app
