// SPDX-License-Identifier: GPL-3.0-or-later
// The menu model's rows, display titles and access keys.
#include "win/shell/menu_model.h"

#include "win/shell/l10n.h"

namespace pm::app {
namespace {

// Builds the menu table once and derives from an entry's English title the text on screen and the
// key that opens the menu. The small row helpers fill in the fields a kind of row leaves empty, so
// buildModel reads as an outline whose nesting comes from depth alone. menuModel hands out that
// one shared vector. menuDisplayTitle and menuAccessKey each take an entry, translate its title
// afresh on every call and then read its "&" marks, both treating "&&" as a literal ampersand.
MenuEntry menu(const char* title) {
  return {0, MenuEntry::submenu, title, "", "", false};
}
// The rows after it at depth + 1 become its entries: "Sort By" at depth 1 owns the depth 2 rows
// down to the next row at depth 1.
MenuEntry sub(int depth, const char* title) {
  return {depth, MenuEntry::submenu, title, "", "", false};
}
// Titles at depth 1 and below are shown without mark stripping, so a single "&" in one is plain
// text, as in "Publish Selection & Copy Link".
MenuEntry item(int depth, const char* title, const char* id, const char* keys = "", bool checkable = false) {
  return {depth, MenuEntry::command, title, id, keys, checkable};
}
// An item whose key the grid handles (shown, not in the shortcut table).
MenuEntry hinted(int depth, const char* title, const char* id, const char* key) {
  // No keys are passed, so shortcut stays empty and the key lives in keyHint alone.
  MenuEntry e = item(depth, title, id);
  e.keyHint = key;
  return e;
}
MenuEntry line(int depth) {
  return {depth, MenuEntry::separator, "", "", "", false};
}

// Row order is the structure: moving a row past a submenu or a top-level menu changes its parent.
// The dynamic row's "dyn:presets" names a source of items, not a command to run.
std::vector<MenuEntry> buildModel() {
  return {
      menu("&File"),
      item(1, "Close", "file.close", "Ctrl+W"),
      line(1),
      item(1, "Exit", "app.exit", "Alt+F4"),
      menu("&Edit"),
      item(1, "Undo", "edit.undo", "Ctrl+Z"),
      item(1, "Redo", "edit.redo", "Ctrl+Y"),
      line(1),
      item(1, "Cut", "edit.cut", "Ctrl+X"),
      item(1, "Copy", "edit.copy", "Ctrl+C"),
      item(1, "Paste", "edit.paste", "Ctrl+V"),
      item(1, "Delete", "edit.delete"),
      item(1, "Select All", "edit.selectAll", "Ctrl+A"),
      line(1),
      item(1, "Find…", "edit.find", "Ctrl+F"),
      line(1),
      item(1, "Export…", "edit.export"),
      item(1, "Quick Export", "edit.quickExport", "Ctrl+Shift+E"),
      line(1),
      item(1, "Settings…", "app.settings", "Ctrl+,"),
      menu("&View"),
      sub(1, "Sort By"),
      item(2, "Name", "view.sortName", "", true),
      item(2, "Capture Date", "view.sortCaptureDate", "", true),
      item(2, "Date Modified", "view.sortDateModified", "", true),
      item(2, "File Size", "view.sortFileSize", "", true),
      item(2, "Rating", "view.sortRating", "", true),
      item(2, "Color Label", "view.sortColorLabel", "", true),
      item(2, "Kind", "view.sortKind", "", true),
      line(2),
      item(2, "Ascending", "view.sortAscending", "", true),
      item(2, "Descending", "view.sortDescending", "", true),
      line(2),
      item(2, "Folders First", "view.sortFoldersFirst", "", true),
      line(1),
      item(1, "Enter Full Screen", "view.fullScreen", "F11"),
      menu("&Share"),
      item(1, "Publish Photos Online…", "share.publishOnline", "Ctrl+Shift+P"),
      item(1, "Publish / Unpublish Web…", "share.publishToggle", "Ctrl+J"),
      item(1, "Publish Selection & Copy Link", "share.publishNewGallery", "Ctrl+Alt+J"),
      item(1, "Open Web Page in Browser", "share.openWebPage", "Ctrl+B"),
      line(1),
      item(1, "Share Gallery via iCloud…", "share.galleryICloud"),
      item(1, "Share Current Folder via iCloud…", "share.folderICloud"),
      line(1),
      item(1, "Published Galleries…", "share.publishedGalleries"),
      menu("&Go"),
      item(1, "Enclosing Folder", "go.enclosingFolder", "Ctrl+Up"),
      item(1, "Back", "go.back", "Ctrl+Left"),
      item(1, "Forward", "go.forward", "Ctrl+Right"),
      menu("P&resets"),
      {1, MenuEntry::dynamicSubmenu, "Apply Preset", "dyn:presets", "", false},
      line(1),
      item(1, "Add Current Folder to Favorites", "presets.addFavorite"),
      item(1, "Remove Current Folder from Favorites", "presets.removeFavorite", "Ctrl+Shift+D"),
      menu("&Photo"),
      item(1, "Duplicate (Alias)", "photo.duplicate", "Ctrl+D"),
      line(1),
      item(1, "Edit Image...", "photo.edit", "Ctrl+E"),
      item(1, "Negative Development…", "photo.negative", "Ctrl+Alt+N"),
      line(1),
      item(1, "Copy RAW Settings", "photo.copyRaw", "Ctrl+Alt+C"),
      item(1, "Paste RAW Settings", "photo.pasteRaw", "Ctrl+Alt+V"),
      item(1, "Paste RAW Settings (Special)…", "photo.pasteRawSpecial", "Ctrl+Alt+Shift+V"),
      line(1),
      item(1, "Show XMP Data", "photo.showXMP", "Ctrl+Alt+I"),
      item(1, "Reset XMP Metadata", "photo.resetXMP", "Ctrl+Shift+X"),
      menu("&Label"),
      hinted(1, "Red", "label.red", "6"),
      hinted(1, "Yellow", "label.yellow", "7"),
      hinted(1, "Green", "label.green", "8"),
      hinted(1, "Blue", "label.blue", "9"),
      item(1, "Purple", "label.purple"),
      line(1),
      item(1, "None", "label.none"),
      menu("&Transform"),
      item(1, "Rotate Clockwise", "transform.rotateCW", "Ctrl+R"),
      item(1, "Rotate Counter-Clockwise", "transform.rotateCCW", "Ctrl+Shift+R"),
      line(1),
      item(1, "Show in File Manager", "transform.showInExplorer", "Ctrl+Alt+R"),
      menu("&Window"),
      item(1, "Minimize", "window.minimize", "Ctrl+M"),
      item(1, "Zoom", "window.zoom"),
      line(1),
      item(1, "Welcome to Plovermark", "window.welcome"),
      menu("&Help"),
      item(1, "Send Feedback…", "help.sendFeedback", "Ctrl+Shift+F"),
      item(1, "Feedback Chat", "help.feedbackChat", "Ctrl+Alt+F"),
      line(1),
      item(1, "Check for Updates…", "help.checkForUpdates"),
      item(1, "About Plovermark", "help.about"),
  };
}

} // namespace

const std::vector<MenuEntry>& menuModel() {
  // Initialised by the first caller, with others waiting if threads race. The vector is const
  // afterwards, so pointers to its entries stay valid.
  static const std::vector<MenuEntry> model = buildModel();
  return model;
}

// "P&resets" gives "Presets", "A && B" gives "A & B", and a lone "&" at the end is dropped.
std::string stripAccessKeyMarks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        // Steps over the second "&" so it is not read again as the start of a mark; otherwise
        // "&&&" would give two ampersands instead of one.
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string menuDisplayTitle(const MenuEntry& entry) {
  std::string title = pm::l10n::tr(entry.title);
  // Deeper entries carry no access key, so stripping them would lose real ampersands.
  if (entry.depth != 0) return title;
  // Translations write the access key as a trailing group: "Datei (&D)".
  const size_t group = title.find("(&");
  // Four bytes is the shortest group, "(&D)". In "Datei (&D)" the group starts at 6 and the size
  // is 10, so it is cut to "Datei " and then trimmed to "Datei". A group that is not at the end
  // stays, and only its mark goes.
  if (group != std::string::npos && title.size() >= group + 4 && title.back() == ')') {
    title.resize(group);
    while (!title.empty() && title.back() == ' ') title.pop_back();
  }
  return stripAccessKeyMarks(title);
}

std::string menuAccessKey(const MenuEntry& entry) {
  if (entry.depth != 0) return {};
  const std::string& title = pm::l10n::tr(entry.title);
  // Stopping one byte early means a trailing "&" with nothing after it yields no key.
  for (size_t i = 0; i + 1 < title.size(); ++i) {
    if (title[i] != '&') continue;
    if (title[i + 1] == '&') {
      // An escaped pair is literal text, so both of its bytes are passed over before the search
      // goes on.
      ++i;
      continue;
    }
    // The key may take several bytes in UTF-8. For "&Д" the bytes after the mark are D0 94: end
    // starts past D0, 94 is a continuation byte, so end moves on once and both bytes are returned.
    size_t end = i + 2;
    while (end < title.size() && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) ++end;
    return title.substr(i + 1, end - i - 1);
  }
  return {};
}

} // namespace pm::app
