// SPDX-License-Identifier: GPL-3.0-or-later
// The core tools menu and press_keys: the menu bar's rows by path, and key combinations run
// through their menu command or pressed on the stage one after another.
#include "foundation/compat/ns_strings.h"
#include "mcp/core_tools_internal.h"

#include "foundation/stand_ins.h"
#include "mcp/registry.h"
#include "win/shell/commands.h"
#include "win/shell/menu_model.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <algorithm>
#include <memory>

namespace pm::mcp {

namespace {

// A row of the menu bar with the titles that lead to it, its own title last. The entry points into
// the menu model and isn't a copy.
struct MenuRow {
  const pm::app::MenuEntry* entry = nullptr;
  std::vector<std::string> path;
};

// A command not run from here, with the reason shown to the client. Reasons start in lower case
// and carry no full stop, because the callers set them in mid-sentence and add it.
struct Refusal {
  const char* id;
  const char* reason;
};

// Commands that open a modal dialog, ask for a confirmation or would end the connection.
const Refusal kRefusedCommands[] = {
    {"edit.export", "it opens the Export sheet (a modal dialog on Linux): use the convert tool"},
    {"photo.resetXMP", "it asks for confirmation in a dialog: use reset_sidecar with confirm: true"},
    {"photo.pasteRawSpecial", "it opens the Paste Special sheet: use paste_develop with `families`"},
    {"photo.pasteRaw", "it asks for confirmation on several photos: use paste_develop"},
    {"edit.paste", "on the grid it is Paste RAW Settings, which asks for confirmation on several photos: use "
                   "paste_develop"},
    {"help.checkForUpdates", "it shows the updater's dialogs: only the user checks for updates"},
    {"app.exit", "it would quit Plovermark and cut this connection"},
    {"file.close", "closing the main window quits Plovermark and cuts this connection"},
};

struct KeyName {
  const char* name;
  int32_t key;
};
// Names are in lower case, as parseCombo lowers its text before it looks here. Several names may
// share a code: "delete" and "backspace" are both 8, while "forwarddelete" is 46.
const KeyName kKeyNames[] = {
    {"return", 13}, {"enter", 13},    {"esc", 27},           {"escape", 27}, {"tab", 9},       {"space", 32},
    {"delete", 8},  {"backspace", 8}, {"forwarddelete", 46}, {"left", 37},   {"right", 39},    {"up", 38},
    {"down", 40},   {"home", 36},     {"end", 35},           {"pageup", 33}, {"pagedown", 34},
};

// Turns the flat model, where nesting is given only by depth, into rows with full paths. The stack
// holds the titles of the submenus open at that point.
std::vector<MenuRow> menuRows() {
  std::vector<MenuRow> rows;
  std::vector<std::string> stack;
  for (const pm::app::MenuEntry& e : pm::app::menuModel()) {
    // Closes the submenus that ended before this entry. With "Transform" on the stack, an entry of
    // depth 1 keeps it as its parent, and the next entry of depth 0 empties the stack. A negative
    // depth counts as 0.
    if (stack.size() > size_t(std::max(0, e.depth))) stack.resize(size_t(std::max(0, e.depth)));
    if (e.kind == pm::app::MenuEntry::separator) continue;
    MenuRow row;
    row.entry = &e;
    row.path = stack;
    // Only the menus' own titles carry access keys; an item's "&" is part of its title.
    row.path.push_back(e.depth == 0 ? pm::app::stripAccessKeyMarks(e.title) : e.title);
    // Pushed after the row's own path is made, so a submenu isn't listed as its own parent.
    if (e.kind == pm::app::MenuEntry::submenu || e.kind == pm::app::MenuEntry::dynamicSubmenu)
      stack.push_back(row.path.back());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string joinMenuPath(const std::vector<std::string>& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) out += '>';
    out += path[i];
  }
  return out;
}

// Searches from the start after each removal, so a match formed by joining the two sides is
// removed too. The text to remove must not be empty, or the loop would not end.
void eraseAll(std::string& text, std::string_view what) {
  for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

// Goes on behind the inserted text, so a replacement that contains the searched text isn't
// replaced again.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
}

bool isCommand(const MenuRow& row) {
  return row.entry->kind == pm::app::MenuEntry::command;
}

vxjson::JsonValue menuRowJson(const MenuRow& row) {
  using vxjson::JsonValue;
  JsonValue o = JsonValue::object();
  o.set("path", JsonValue::fromString(joinMenuPath(row.path)));
  const pm::app::MenuEntry& e = *row.entry;
  if (isCommand(row)) {
    // Asked at the time of the call: a command's title, tick and availability can differ from the
    // fixed model, whose title is used when the state gives none.
    const pm::app::CommandState state = pm::app::commandState(e.commandId);
    o.set("title", JsonValue::fromString(state.title.empty() ? row.path.back() : state.title));
    o.set("enabled", JsonValue::fromBool(state.enabled));
    o.set("checked", JsonValue::fromBool(state.checked));
    if (!e.shortcut.empty()) o.set("shortcut", JsonValue::fromString(e.shortcut));
    if (!state.enabled && !state.reason.empty()) o.set("reason", JsonValue::fromString(state.reason));
    // Listed even for an enabled command, so a client can see before trying that the menu tool
    // would refuse it.
    if (const char* refusal = mcpRefusalReason(e.commandId))
      o.set("notFromMcp", JsonValue::fromString(refusal));
    return o;
  }
  o.set("title", JsonValue::fromString(row.path.back()));
  o.set("submenu", JsonValue::fromBool(true));
  if (e.kind == pm::app::MenuEntry::dynamicSubmenu) {
    JsonValue items = JsonValue::array();
    // Without the hook the list stays empty, but `items` is still present.
    if (coreWindowHooks().dynamicItems)
      for (const DynamicMenuItem& item : coreWindowHooks().dynamicItems(e.commandId)) {
        JsonValue i = JsonValue::object();
        i.set("title", JsonValue::fromString(item.title));
        i.set("enabled", JsonValue::fromBool(item.enabled));
        if (!item.reason.empty()) i.set("reason", JsonValue::fromString(item.reason));
        items.push(std::move(i));
      }
    o.set("items", std::move(items));
  }
  return o;
}

// The caller makes sure that the row's path and wanted have at least count parts. The wanted parts
// have already been through menuTitleKey, so only the row's are converted here.
bool prefixMatches(const MenuRow& row, const std::vector<std::string>& wanted, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (menuTitleKey(row.path[i]) != wanted[i]) return false;
  return true;
}

// Sends one combination: a Ctrl or Alt one goes to the stage first where the stage takes it before
// the menu (as from the keyboard), else runs its command; a plain key goes to the stage.
void sendCombo(const Combo& combo) {
  if (combo.ctrl || combo.alt) {
    const CoreWindowHooks& hooks = coreWindowHooks();
    if (hooks.pressKeyBeforeCommands &&
        hooks.pressKeyBeforeCommands(combo.key, combo.ctrl, combo.alt, combo.shift))
      return;
    // Combinations with no command do nothing here; pressKeys has refused them before the first
    // key is sent.
    const std::string id = commandForCombo(combo);
    if (!id.empty()) pm::app::performCommand(id);
    return;
  }
  // The hook takes the key alone, with no modifiers, which is why pressKeys refuses a plain key
  // with Shift.
  if (coreWindowHooks().pressKey) coreWindowHooks().pressKey(combo.key);
}

// What a running press_keys call needs between its timer steps. It is shared by the callbacks and
// goes away with the last of them.
struct PressRun {
  std::vector<Combo> combos;
  double delay = 0.05;
  std::string sent;
  Respond respond;
};

// Presses one combination and leaves the next to a timer, so the UI thread can handle its effects
// in between. With three combinations and a delay of 0.05 s, the presses come at about 0, 0.05 and
// 0.1 s and the answer at 0.15 s.
void pressNow(std::shared_ptr<PressRun> run, size_t index) {
  if (index >= run->combos.size()) {
    run->respond(textResult("Pressed " + run->sent + "."));
    return;
  }
  const Combo& combo = run->combos[index];
  sendCombo(combo);
  if (!run->sent.empty()) run->sent += ", ";
  run->sent += combo.text;
  pm::runOnUiThreadAfter(run->delay, [run, index] { pressNow(run, index + 1); });
}

} // namespace

// Null means the command may be run. The menu tool, its listing and press_keys all ask here, so an
// entry added to the table holds for all three.
const char* mcpRefusalReason(const std::string& id) {
  for (const Refusal& r : kRefusedCommands)
    if (id == r.id) return r.reason;
  return nullptr;
}

// Makes titles comparable: the ellipsis goes first and the blanks after it, so "Rename ..." and "
// rename" both become "rename". Text of blanks or dots alone may end up empty. Only ASCII letters
// are lowered.
std::string menuTitleKey(std::string_view text) {
  std::string t(text);
  eraseAll(t, "\u2026");
  eraseAll(t, "...");
  const size_t b = t.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  t = t.substr(b, t.find_last_not_of(" \t") - b + 1);
  return pm::text::asciiLowercase(std::move(t));
}

// Spaces go first so that the names meet their plus sign: "Cmd + Opt + C" becomes "cmd+opt+c" and
// then "ctrl+alt+c". The Mac names thus match the shortcuts in the menu model.
std::string shortcutKey(std::string_view text) {
  std::string t = pm::text::asciiLowercase(std::string(text));
  eraseAll(t, " ");
  replaceAll(t, "cmd+", "ctrl+");
  replaceAll(t, "opt+", "alt+");
  replaceAll(t, "option+", "alt+");
  return t;
}

// With list it describes the rows at or below the path; otherwise it runs the one command the path
// names.
ToolResult runMenu(const Args& args) {
  const std::string path = args.getString("path");
  std::vector<std::string> wanted;
  for (size_t at = 0;;) {
    const size_t end = path.find('>', at);
    std::string part = menuTitleKey(path.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // Empty parts are skipped, so "Transform>>Rotate Clockwise" and a trailing ">" are accepted,
    // and a missing path gives no parts at all.
    if (!part.empty()) wanted.push_back(std::move(part));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  const std::vector<MenuRow> rows = menuRows();
  if (args.getBool("list", false)) {
    vxjson::JsonValue list = vxjson::JsonValue::array();
    size_t count = 0;
    for (const MenuRow& row : rows) {
      // The path is taken as a prefix: it selects the menu's own row and everything below it, and
      // an empty one selects the whole bar. The length is compared first because prefixMatches
      // reads that many parts.
      if (row.path.size() < wanted.size() || !prefixMatches(row, wanted, wanted.size())) continue;
      list.push(menuRowJson(row));
      ++count;
    }
    if (count == 0)
      return errorResult("menu: no menu at \"" + path + "\". list: true without a path lists the whole bar.");
    ToolResult r;
    r.addText(wanted.empty() ? "The menu bar (" + std::to_string(count) + " rows):"
                             : "The menu " + path + ":");
    r.addJson(list);
    return r;
  }
  if (wanted.empty())
    return errorResult("menu needs a `path` like \"Transform>Rotate Clockwise\" (or list: true).");
  const MenuRow* found = nullptr;
  for (const MenuRow& row : rows) {
    // The parents must match in full here and the depth must be the same; only the last part may
    // be given in other ways, as its title or its shortcut.
    if (!isCommand(row) || row.path.size() != wanted.size() || !prefixMatches(row, wanted, wanted.size() - 1))
      continue;
    const std::string& last = wanted.back();
    if (menuTitleKey(row.path.back()) == last ||
        (!row.entry->shortcut.empty() && shortcutKey(last) == shortcutKey(row.entry->shortcut))) {
      found = &row;
      break;
    }
    // The title on show may differ from the model's, so it is accepted too. The state is asked
    // only after the cheaper comparisons failed, and the first matching row in menu order wins.
    const pm::app::CommandState state = pm::app::commandState(row.entry->commandId);
    if (!state.title.empty() && menuTitleKey(state.title) == last) {
      found = &row;
      break;
    }
  }
  if (!found)
    return errorResult("menu: no item \"" + path +
                       "\" in the menu bar. menu {list: true} shows every item with its path.");
  const std::string joined = joinMenuPath(found->path);
  const std::string& id = found->entry->commandId;
  // Checked before the state, so a refused command gives its lasting reason even while it happens
  // to be disabled.
  if (const char* reason = mcpRefusalReason(id))
    return errorResult("menu: " + joined + " is not run from MCP \u2014 " + reason + ".");
  const pm::app::CommandState state = pm::app::commandState(id);
  if (!state.enabled)
    return errorResult("menu: " + joined + " is disabled" +
                       (state.reason.empty()
                            ? std::string(" now (nothing to act on: the selection, the Undo stack\u2026).")
                            : ": " + state.reason));
  log("menu " + joined);
  pm::app::performCommand(id);
  ToolResult r = textResult(
      "Ran " + joined +
      (found->entry->shortcut.empty() ? std::string() : " (" + found->entry->shortcut + ")") + ".");
  // Asked after the command has run, so a client learns that the editor is open and on which
  // photo.
  if (pm::editor::isOpen()) r.addText("The RAW editor is open on " + pm::editor::openPath() + ".");
  return r;
}

// Reads modifiers up to the last part, which must be a key. On false, error is set and combo may
// be partly filled, so it must not be used.
bool parseCombo(const std::string& text, Combo* combo, std::string* error) {
  *combo = Combo{};
  // Kept as the client wrote it, for the report of what was pressed.
  combo->text = text;
  std::string work = pm::text::asciiLowercase(text);
  // A plus sign at the very end isn't taken as a separator, so it can be the key itself: "ctrl++"
  // gives the modifier ctrl and leaves "+".
  for (size_t plus; (plus = work.find('+')) != std::string::npos && plus + 1 < work.size();) {
    const std::string part = work.substr(0, plus);
    if (part == "cmd" || part == "command" || part == "ctrl" || part == "control")
      combo->ctrl = true;
    else if (part == "opt" || part == "option" || part == "alt")
      combo->alt = true;
    else if (part == "shift")
      combo->shift = true;
    else {
      *error = "unknown modifier \"" + part + "\" in \"" + text + "\" (ctrl, shift, alt)";
      return false;
    }
    work = work.substr(plus + 1);
  }
  for (const KeyName& k : kKeyNames)
    if (work == k.name) {
      combo->key = k.key;
      return true;
    }
  // The length limit keeps the number to two digits before it is converted. "f5" gives the code of
  // F1 plus 4; "f13" passes this test but not the range below, and ends as an unknown key.
  if (work.size() >= 2 && work[0] == 'f' && work.find_first_not_of("0123456789", 1) == std::string::npos &&
      work.size() <= 3) {
    const int n = std::stoi(work.substr(1));
    if (n >= 1 && n <= 12) {
      combo->key = pm::keys::vk::f1 + n - 1;
      return true;
    }
  }
  // One byte only: a character outside ASCII takes several bytes in UTF-8 and ends as an unknown
  // key.
  if (work.size() == 1) {
    const pm::keys::CharacterKey k = pm::keys::keyForCharacter(static_cast<unsigned char>(work[0]));
    if (k.virtualKey) {
      combo->key = k.virtualKey;
      // Shift is added when the character needs it, and never taken away when the client named it.
      if (k.shift) combo->shift = true;
      return true;
    }
  }
  *error = "unknown key \"" + work + "\" in \"" + text + "\"";
  return false;
}

// The key and all three modifiers must agree, so a shortcut with Shift isn't found without it. The
// result is empty when no command has the combination.
std::string commandForCombo(const Combo& combo) {
  if (combo.key == 0) return {};
  pm::keys::KeyCombination wanted;
  wanted.virtualKey = combo.key;
  wanted.ctrl = combo.ctrl;
  wanted.alt = combo.alt;
  wanted.shift = combo.shift;
  for (const auto& [keys, id] : pm::app::keyCommands())
    if (keys == wanted) return id;
  return {};
}

// Checks the whole list before pressing anything: if the third combination is refused, the first
// two haven't been sent either.
Outcome pressKeys(const Args& args, Respond respond) {
  const std::string keys = args.getString("keys");
  auto run = std::make_shared<PressRun>();
  for (size_t at = 0; at < keys.size();) {
    // The last part has no space after it, so its end is the end of the text. Repeated spaces give
    // empty parts, which are skipped.
    const size_t end = std::min(keys.find(' ', at), keys.size());
    const std::string part = keys.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    Combo combo;
    std::string error;
    if (!parseCombo(part, &combo, &error)) return refuse("press_keys: " + error + ".");
    if (combo.key == pm::keys::vk::f1 + 1)
      return refuse("press_keys: F2 opens the rename prompt (a modal dialog): use the rename tool.");
    if (!combo.ctrl && !combo.alt) {
      // These keys are refused only without Ctrl or Alt; with one of them the combination is
      // judged by its menu command below.
      if (combo.key == 46 || combo.key == 8 || combo.key == 220)
        return refuse("press_keys: " + part +
                      " moves the selection to the Trash: use the trash tool with confirm: true.");
      // This also catches a character that needs Shift to be typed, since parseCombo sets the
      // modifier for it.
      if (combo.shift)
        return refuse(
            "press_keys: " + part +
            " \u2014 a Shift combination that is not a menu shortcut is not sent on Linux (the modifier "
            "state cannot be faked for one window).");
    } else {
      // A command is required even though the stage may take the combination first when it is
      // sent.
      const std::string id = commandForCombo(combo);
      if (id.empty())
        return refuse(
            "press_keys: " + part +
            " is not the shortcut of any menu item (menu {list: true} shows them). On Linux a combination "
            "with Ctrl or Alt is run through the menu bar; other combinations are not sent.");
      if (const char* reason = mcpRefusalReason(id))
        return refuse("press_keys: " + part + " is not sent from MCP \u2014 " + reason + ".");
    }
    run->combos.push_back(std::move(combo));
  }
  if (run->combos.empty())
    return refuse("press_keys needs `keys` (\"ctrl+r\", or several separated by spaces).");
  const CoreWindowHooks& hooks = coreWindowHooks();
  if (!hooks.canTakeKeys || !hooks.pressKey) pm::standin::name("pm::stage::pressKey").announce("mcp");
  // The order matters: the hooks are tested for being set before canTakeKeys is called, as calling
  // an empty function would throw.
  if (!hooks.canTakeKeys || !hooks.pressKey || !hooks.canTakeKeys())
    return refuse("press_keys: no window can take keys.");
  // A delay outside the range is moved to its nearest end: 5 becomes 2 s and a negative one 0.
  run->delay = std::clamp(args.getNumber("delay", 0.05), 0.0, 2.0);
  run->respond = std::move(respond);
  log("press_keys " + keys);
  // The first combination is pressed before this returns; the rest and the answer follow from the
  // timers, hence the pending outcome.
  pressNow(run, 0);
  return Outcome::pending();
}

} // namespace pm::mcp
