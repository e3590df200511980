// SPDX-License-Identifier: GPL-3.0-or-later
// The menu model's rows, their nesting, display titles and access keys.
#include "win/shell/menu_model.h"

#include "tests/support/test_support.h"
#include "win/shell/commands.h"
#include "win/shell/l10n.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using pm::app::MenuEntry;

// Checks the flat list that describes the whole menu, then the helpers that turn an entry into
// display text and an access key. The list walks the tree from the top: a submenu is followed
// directly by its children, so position and depth together are the only record of nesting. Row and
// label tests pin chosen entries, the nesting test checks the structure of every entry against the
// command routes, and the last two tests cover the & marks, first by plain stripping and then
// through the translated titles.
TEST(MenuModel, RowsInOrder) {
  const auto& m = pm::app::menuModel();
  // This has to stop the test on a mismatch, because the rows below index the list up to entry 90
  // without checking the bounds.
  ASSERT_EQ(m.size(), 91u);
  struct Row {
    size_t number; // counted from 1
    int depth, kind;
    // Titles are compared raw, with the & marks still in them. A dynamic submenu carries an id
    // like a command does, while plain submenus and separators have an empty one.
    const char *title, *id, *shortcut;
    bool checkable;
  } rows[] = {
      {1, 0, MenuEntry::submenu, "&File", "", "", false},
      {2, 1, MenuEntry::command, "Close", "file.close", "Ctrl+W", false},
      {3, 1, MenuEntry::separator, "", "", "", false},
      {4, 1, MenuEntry::command, "Exit", "app.exit", "Alt+F4", false},
      {20, 1, MenuEntry::command, "Settings…", "app.settings", "Ctrl+,", false},
      {22, 1, MenuEntry::submenu, "Sort By", "", "", false},
      {23, 2, MenuEntry::command, "Name", "view.sortName", "", true},
      {34, 2, MenuEntry::command, "Folders First", "view.sortFoldersFirst", "", true},
      {36, 1, MenuEntry::command, "Enter Full Screen", "view.fullScreen", "F11", false},
      {40, 1, MenuEntry::command, "Publish Selection & Copy Link", "share.publishNewGallery", "Ctrl+Alt+J",
       false},
      {48, 1, MenuEntry::command, "Enclosing Folder", "go.enclosingFolder", "Ctrl+Up", false},
      {51, 0, MenuEntry::submenu, "P&resets", "", "", false},
      {52, 1, MenuEntry::dynamicSubmenu, "Apply Preset", "dyn:presets", "", false},
      {64, 1, MenuEntry::command, "Paste RAW Settings (Special)…", "photo.pasteRawSpecial",
       "Ctrl+Alt+Shift+V", false},
      {80, 1, MenuEntry::command, "Show in File Manager", "transform.showInExplorer", "Ctrl+Alt+R", false},
      {85, 1, MenuEntry::command, "Welcome to Plovermark", "window.welcome", "", false},
      {91, 1, MenuEntry::command, "About Plovermark", "help.about", "", false},
  };
  for (const Row& r : rows) {
    const MenuEntry& e = m[r.number - 1];
    EXPECT_EQ(e.depth, r.depth) << r.number;
    EXPECT_EQ(e.kind, r.kind) << r.number;
    EXPECT_EQ(e.title, r.title) << r.number;
    EXPECT_EQ(e.commandId, r.id) << r.number;
    EXPECT_EQ(e.shortcut, r.shortcut) << r.number;
    EXPECT_EQ(e.checkable, r.checkable) << r.number;
  }
  // The table above samples only 17 entries, so the complete set and order of the top-level menus
  // is checked on its own here.
  std::vector<std::string> tops;
  for (const MenuEntry& e : m)
    if (e.depth == 0) tops.push_back(e.title);
  EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&Edit", "&View", "&Share", "&Go", "P&resets", "&Photo",
                                            "&Label", "&Transform", "&Window", "&Help"}));
}

// The Label menu shows the grid's digit keys beside the first four labels; they stay out of the
// shortcut table, so a digit typed anywhere else is still a digit.
TEST(MenuModel, LabelItemsShowTheGridsDigitKeysWithoutTakingThem) {
  const struct {
    const char* id;
    const char* key;
  } rows[] = {{"label.red", "6"},   {"label.yellow", "7"}, {"label.green", "8"},
              {"label.blue", "9"},  {"label.purple", ""},  {"label.none", ""}};
  for (const auto& r : rows) {
    // The pointer is used after the search loop, so menuModel() has to return a reference to
    // lasting storage. It stays null when the id is missing, and the assertion then ends the test
    // before it is dereferenced.
    const MenuEntry* found = nullptr;
    for (const MenuEntry& e : pm::app::menuModel())
      if (e.commandId == r.id) found = &e;
    ASSERT_NE(found, nullptr) << r.id;
    EXPECT_EQ(found->keyHint, r.key) << r.id;
    EXPECT_EQ(found->shortcut, "") << r.id;
    // No key combination may lead to a label command, including the two labels that show no hint.
    for (const auto& [combination, id] : pm::app::keyCommands()) EXPECT_NE(id, r.id);
  }
}

TEST(MenuModel, NestingAndCommandsAreConsistent) {
  const auto& m = pm::app::menuModel();
  std::set<std::string> routed;
  for (const auto& r : pm::app::commandRoutes()) routed.insert(r.id);
  // This counts the rows of the route table, not the set, so adding or removing a route means
  // changing the number here.
  EXPECT_EQ(pm::app::commandRoutes().size(), 62u);
  // Starting at -1 forces the first entry to depth 0, since the limit is the previous depth plus
  // one.
  int previousDepth = -1;
  for (size_t i = 0; i < m.size(); ++i) {
    const MenuEntry& e = m[i];
    // An entry goes at most one level deeper than the one before, and only below a submenu.
    ASSERT_LE(e.depth, previousDepth + 1) << i;
    // Row 23 has depth 2 after row 22 with depth 1, so row 22 must be a submenu. A drop in depth,
    // as from row 50 to the top-level row 51, needs no check because it may close several levels
    // at once. A dynamic submenu can't have listed children, since only the plain submenu kind is
    // accepted. The first entry is skipped because it has no predecessor.
    if (e.depth > previousDepth && i > 0) EXPECT_EQ(m[i - 1].kind, MenuEntry::submenu) << i;
    previousDepth = e.depth;
    if (e.kind == MenuEntry::command || e.kind == MenuEntry::dynamicSubmenu)
      EXPECT_TRUE(routed.count(e.commandId)) << e.commandId;
    else
      EXPECT_TRUE(e.commandId.empty()) << i;
  }
}

TEST(MenuModel, StrippingAccessKeyMarks) {
  // A pair of & gives one literal &, and a single one is dropped. In "&&&A" the first two become
  // "&" and the third marks the A, which leaves "&A". A mark at the very end is dropped as well.
  const std::pair<const char*, const char*> cases[] = {
      {"&File", "File"},         {"P&resets", "Presets"}, {"Save && Close", "Save & Close"},
      {"Trailing&", "Trailing"}, {"&&&A", "&A"},          {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(pm::app::stripAccessKeyMarks(in), out) << in;
}

TEST(MenuModel, DisplayTitlesAndAccessKeys) {
  auto top = [](const char* title) { return MenuEntry{0, MenuEntry::submenu, title, "", "", false}; };
  // The key keeps the case of its letter in the title, so "P&resets" gives "r" and "&File" gives
  // "F". It comes from the translated title: the same "P&resets" gives "P" in French. An escaped
  // && or a lone & before a space gives no key.
  struct Case {
    const char* language;
    MenuEntry entry;
    const char *shown, *key;
  } cases[] = {
      {"en", top("P&resets"), "Presets", "r"},
      {"en", top("&File"), "File", "F"},
      {"en", top("Save && Close"), "Save & Close", ""},
      {"en", MenuEntry{1, MenuEntry::command, "Publish Selection & Copy Link", "x", "", false},
       "Publish Selection & Copy Link", ""},
      {"de", top("&File"), "Datei", "D"},      // "Datei (&D)"
      {"de", top("&Edit"), "Bearbeiten", "B"}, // "Bearbeiten(&B)"
      {"de", MenuEntry{1, MenuEntry::command, "Close", "file.close", "", false}, "Schließen", ""},
      {"ru", top("&Help"), "Справка", "С"}, // a two-byte access key
      {"fr", top("P&resets"), "Préréglages", "P"},
  };
  // The folder is set before any language is chosen, so that the translated titles come from the
  // test data.
  pm::l10n::setCatalogFolder(pm::test::dataPath("l10n"));
  for (const Case& c : cases) {
    pm::l10n::setLanguage(c.language);
    EXPECT_EQ(pm::app::menuDisplayTitle(c.entry), c.shown) << c.entry.title;
    EXPECT_EQ(pm::app::menuAccessKey(c.entry), c.key) << c.entry.title;
  }
}

} // namespace
