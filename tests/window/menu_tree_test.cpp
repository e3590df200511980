// SPDX-License-Identifier: GPL-3.0-or-later
// The menu tree built from the menu model and its JSON dump; access-key labels.
#include "win/shell/menu_model.h"
#include "win/window/menu_tree.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using pm::app::MenuNode;

// Every node in tree order, flattened as (depth, node).
void walk(const std::vector<MenuNode>& nodes, int depth, const std::function<void(int, const MenuNode&)>& f) {
  // Each node is handed to f before its children, so the flat order is parent, first child, that
  // child's children, next sibling. The model lists its entries in the same order, which is what
  // lets the test below compare by index.
  for (const MenuNode& n : nodes) {
    f(depth, n);
    walk(n.children, depth + 1, f);
  }
}

TEST(MenuTree, MirrorsTheModelEntryForEntry) {
  const auto& model = pm::app::menuModel();
  const auto tree = pm::app::buildMenuTree();
  std::vector<std::pair<int, const MenuNode*>> flat;
  // The flat list holds pointers into tree, so tree must stay alive and unchanged while the list
  // is read.
  walk(tree, 0, [&](int d, const MenuNode& n) { flat.emplace_back(d, &n); });
  // Fatal on a mismatch, because the loop indexes flat with the model's positions.
  ASSERT_EQ(flat.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) {
    const auto& e = model[i];
    const MenuNode& n = *flat[i].second;
    EXPECT_EQ(flat[i].first, e.depth) << i;
    // A checkable flag counts on commands only: a separator or submenu must come out as not
    // checkable even if its model entry has the flag set.
    EXPECT_EQ(n.checkable, e.kind == pm::app::MenuEntry::command && e.checkable) << i;
    if (e.kind == pm::app::MenuEntry::command) {
      EXPECT_EQ(n.kind, MenuNode::command) << i;
      EXPECT_EQ(n.commandId, e.commandId) << i;
      // The key hint stands in only when the entry has no shortcut of its own; with both present
      // the shortcut wins.
      EXPECT_EQ(n.shortcut, e.shortcut.empty() ? e.keyHint : e.shortcut) << i;
      EXPECT_EQ(n.title, pm::app::menuDisplayTitle(e)) << i;
    } else if (e.kind == pm::app::MenuEntry::separator) {
      EXPECT_EQ(n.kind, MenuNode::separator) << i;
    }
  }
}

TEST(MenuTree, JsonShowsMenusShortcutsAndCheckItems) {
  const vxjson::JsonValue json = pm::app::menuTreeJson(pm::app::buildMenuTree());
  ASSERT_EQ(json.kind, vxjson::JsonValue::Kind::Array);
  ASSERT_FALSE(json.elements.empty());
  bool fullScreen = false, anyCheckable = false;
  // Held in a std::function by name because the lambda calls itself for nested items; an auto
  // lambda could not refer to itself.
  std::function<void(const vxjson::JsonValue&)> visit = [&](const vxjson::JsonValue& v) {
    const auto* command = v.find("command");
    const auto* shortcut = v.find("shortcut");
    // A full-screen command without a shortcut gives false here instead of reading through a null
    // pointer.
    if (command && command->string == "view.fullScreen") fullScreen = shortcut && shortcut->string == "F11";
    if (v.find("checkable")) anyCheckable = true;
    if (const auto* items = v.find("items"))
      for (const auto& child : items->elements) visit(child);
  };
  for (const auto& menu : json.elements) {
    EXPECT_EQ(menu.find("kind")->string, "menu");
    EXPECT_FALSE(menu.find("title")->string.empty());
    visit(menu);
  }
  EXPECT_TRUE(fullScreen);
  EXPECT_TRUE(anyCheckable);
  // The dump reads back as the same document.
  vxjson::JsonValue again;
  // Serializing and parsing must lose nothing, since the comparison that follows covers the whole
  // document.
  ASSERT_TRUE(vxjson::parse(vxjson::serialize(json), &again));
  EXPECT_EQ(again, json);
}

// The marker goes before the first place the key occurs, so "View" with "i" gives "V_iew". An
// underscore already in the title is doubled to stay literal: "A_B" with "B" becomes "A__" plus
// "_B". An empty key, or one the title lacks, leaves the title as it is, and a multi-byte letter
// such as "Ä" is marked as a whole.
TEST(MenuTree, MnemonicLabels) {
  struct Case {
    const char* title;
    const char* key;
    const char* label;
  } cases[] = {
      {"File", "F", "_File"},     {"View", "i", "V_iew"}, {"Edit", "", "Edit"},
      {"A_B", "B", "A___B"},      {"Help", "x", "Help"},  {"Modifica", "M", "_Modifica"},
      {"Ä file", "Ä", "_Ä file"},
  };
  for (const Case& c : cases) EXPECT_EQ(pm::app::mnemonicLabel(c.title, c.key), c.label) << c.title;
}

} // namespace
