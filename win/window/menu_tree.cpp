// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the menu tree from the menu model and writes it as JSON.
#include "win/window/menu_tree.h"

#include "win/shell/menu_model.h"

#include <cctype>

namespace pm::app {

// Turns the flat, depth-numbered menu model into nested node lists, writes such a tree as JSON and
// marks access keys in titles. The builder walks the model once, keeping a stack of pointers to
// the child lists still open, so an entry's place depends on the entries before it. The JSON
// writer recurses over the finished tree, while the title marking works on plain strings and needs
// no tree.
std::vector<MenuNode> buildMenuTree() {
  std::vector<MenuNode> menus;
  // stack[d] is the child list that entries of depth d + 1 go into.
  std::vector<std::vector<MenuNode>*> stack;
  for (const MenuEntry& entry : menuModel()) {
    MenuNode node;
    node.title = menuDisplayTitle(entry);
    if (entry.depth == 0) {
      node.kind = MenuNode::menu;
      node.accessKey = menuAccessKey(entry);
      menus.push_back(std::move(node));
      // The push_back may have moved the earlier menus, so the old pointers are dropped and the
      // stack starts again with the new menu's list.
      stack.assign(1, &menus.back().children);
      continue;
    }
    if (stack.empty()) continue; // an entry before any menu: nothing to hang it on
    // Coming back up closes the deeper lists. After a submenu at depth 1 the stack holds two
    // lists; a following entry at depth 1 cuts it to one. This also drops pointers that the
    // push_back below could leave dangling.
    if (static_cast<size_t>(entry.depth) < stack.size()) stack.resize(entry.depth);
    std::vector<MenuNode>* parent = stack.back();
    switch (entry.kind) {
    case MenuEntry::separator:
      node.kind = MenuNode::separator;
      node.title.clear();
      break;
    case MenuEntry::submenu:
      node.kind = MenuNode::submenu;
      break;
    case MenuEntry::dynamicSubmenu:
      node.kind = MenuNode::dynamicSubmenu;
      node.commandId = entry.commandId;
      break;
    default:
      node.kind = MenuNode::command;
      node.commandId = entry.commandId;
      node.shortcut = entry.shortcut.empty() ? entry.keyHint : entry.shortcut;
      node.checkable = entry.checkable;
      break;
    }
    parent->push_back(std::move(node));
    // Taken after the move, so the pointer refers to the node inside the tree and not to the local
    // one.
    if (entry.kind == MenuEntry::submenu) stack.push_back(&parent->back().children);
  }
  return menus;
}

namespace {

const char* kindName(MenuNode::Kind kind) {
  switch (kind) {
  case MenuNode::menu:
    return "menu";
  case MenuNode::separator:
    return "separator";
  case MenuNode::submenu:
    return "submenu";
  case MenuNode::dynamicSubmenu:
    return "dynamicSubmenu";
  default:
    return "command";
  }
}

vxjson::JsonValue nodeJson(const MenuNode& node) {
  vxjson::JsonValue v = vxjson::JsonValue::object();
  v.set("kind", vxjson::JsonValue::fromString(kindName(node.kind)));
  if (node.kind == MenuNode::separator) return v;
  v.set("title", vxjson::JsonValue::fromString(node.title));
  if (!node.accessKey.empty()) v.set("accessKey", vxjson::JsonValue::fromString(node.accessKey));
  if (!node.commandId.empty()) v.set("command", vxjson::JsonValue::fromString(node.commandId));
  if (!node.shortcut.empty()) v.set("shortcut", vxjson::JsonValue::fromString(node.shortcut));
  if (node.checkable) v.set("checkable", vxjson::JsonValue::fromBool(true));
  // An empty menu still gets its "items" array; a dynamic submenu gets none and carries a command
  // instead.
  if (node.kind == MenuNode::menu || node.kind == MenuNode::submenu) {
    vxjson::JsonValue items = vxjson::JsonValue::array();
    for (const MenuNode& child : node.children) items.push(nodeJson(child));
    v.set("items", std::move(items));
  }
  return v;
}

} // namespace

vxjson::JsonValue menuTreeJson(const std::vector<MenuNode>& menus) {
  vxjson::JsonValue all = vxjson::JsonValue::array();
  for (const MenuNode& m : menus) all.push(nodeJson(m));
  return all;
}

// Compares bytes and folds case for ASCII alone, so a multi-byte key must match exactly. Title
// "Save_As" with key "a" gives "S_ave__As". Without a match no position is marked.
std::string mnemonicLabel(const std::string& title, const std::string& accessKey) {
  auto lower = [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  };
  size_t at = std::string::npos;
  if (!accessKey.empty()) {
    for (size_t i = 0; i + accessKey.size() <= title.size(); ++i) {
      bool same = true;
      for (size_t k = 0; k < accessKey.size() && same; ++k) same = lower(title[i + k]) == lower(accessKey[k]);
      if (same) {
        at = i;
        break;
      }
    }
  }
  std::string out;
  for (size_t i = 0; i < title.size(); ++i) {
    if (i == at) out += '_';
    if (title[i] == '_') out += '_';
    out += title[i];
  }
  return out;
}

} // namespace pm::app
