// SPDX-License-Identifier: GPL-3.0-or-later
// Application commands: the routing table, states, actions and the key table.
#include "win/shell/commands.h"

#include "win/shell/l10n.h"
#include "win/shell/menu_model.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"
#include "win/shell/shell_utils.h"

namespace pm::app {
namespace {

// Answers what a command id may do now, runs it, and maps key presses to ids. Menus and shortcuts
// meet in commandState: the fixed route table is checked first, then whether the owning subsystem
// is built, and only then the live owners. performCommand asks commandState again before acting,
// so a disabled command ends in a notice whichever way it was invoked. dispatchKey looks keys up
// in a cached table that is rebuilt when the keymap generation moves. The stage's two handlers are
// process-wide state and may be empty, in which case the stage is passed over.
std::function<bool(const std::string&, CommandState&)> stageState;
std::function<bool(const std::string&)> stagePerform;

// Builds one route for each id in the list, starting as available; the branches below overwrite
// those this platform does not offer. An id missing from the list is treated as unknown by
// commandState, so a new command must be added here before it can be enabled.
std::vector<CommandRoute> buildRoutes() {
  static const char* const kIds[] = {"file.close",
                                     "app.exit",
                                     "edit.undo",
                                     "edit.redo",
                                     "edit.cut",
                                     "edit.copy",
                                     "edit.paste",
                                     "edit.delete",
                                     "edit.selectAll",
                                     "edit.find",
                                     "edit.export",
                                     "edit.quickExport",
                                     "app.settings",
                                     "view.sortName",
                                     "view.sortCaptureDate",
                                     "view.sortDateModified",
                                     "view.sortFileSize",
                                     "view.sortRating",
                                     "view.sortColorLabel",
                                     "view.sortKind",
                                     "view.sortAscending",
                                     "view.sortDescending",
                                     "view.sortFoldersFirst",
                                     "view.fullScreen",
                                     "share.publishOnline",
                                     "share.publishToggle",
                                     "share.publishNewGallery",
                                     "share.openWebPage",
                                     "share.galleryICloud",
                                     "share.folderICloud",
                                     "share.publishedGalleries",
                                     "go.enclosingFolder",
                                     "go.back",
                                     "go.forward",
                                     "dyn:presets",
                                     "presets.none",
                                     "presets.addFavorite",
                                     "presets.removeFavorite",
                                     "photo.duplicate",
                                     "photo.edit",
                                     "photo.negative",
                                     "photo.copyRaw",
                                     "photo.pasteRaw",
                                     "photo.pasteRawSpecial",
                                     "photo.showXMP",
                                     "photo.resetXMP",
                                     "label.red",
                                     "label.yellow",
                                     "label.green",
                                     "label.blue",
                                     "label.purple",
                                     "label.none",
                                     "transform.rotateCW",
                                     "transform.rotateCCW",
                                     "transform.showInExplorer",
                                     "window.minimize",
                                     "window.zoom",
                                     "window.welcome",
                                     "help.sendFeedback",
                                     "help.feedbackChat",
                                     "help.checkForUpdates",
                                     "help.about"};
  const std::string notYet = "Not available in Plovermark for Linux yet.";
  const std::string publishing = "Publishing galleries online is not available in Plovermark for Linux. Use "
                                 "Export or Quick Export instead.";
  const std::string icloud = "iCloud is not available in Plovermark for Linux.";
  std::vector<CommandRoute> routes;
  for (const char* id : kIds) {
    CommandRoute r{id, CommandRoute::available, ""};
    const std::string s = id;
    if (s == "edit.cut") {
      r = {s, CommandRoute::notYetAvailable, notYet};
    } else if (s == "presets.none") {
      r = {s, CommandRoute::notYetAvailable,
           "Presets are saved from the Presets tab of the RAW editor, which is not available in Plovermark "
           "for "
           "Linux yet."};
    } else if (s.rfind("share.", 0) == 0) {
      // The prefix catches each "share." id, so a new one is unavailable until it gets its own
      // branch above. The two iCloud ids differ only in the message.
      const bool cloud = s == "share.galleryICloud" || s == "share.folderICloud";
      r = {s, CommandRoute::notAvailableHere, cloud ? icloud : publishing};
    }
    routes.push_back(std::move(r));
  }
  return routes;
}

void syncShellMenus() {
  if (Shell* s = shell()) s->syncMenus();
}

// Commands whose subsystem is not built into this program yet are disabled with a reason naming
// what is missing (the menu's tool tip; a notice when invoked through a shortcut), rather than
// doing nothing. None when the command's owner is built.
const char* unbuiltReason(const std::string& id) {
  // These ids are refused before the stage is asked, so copy and paste depend on the editor being
  // built even when the stage would handle them.
  static const char* const kEditorCommands[] = {"photo.edit",     "photo.negative",        "photo.copyRaw",
                                                "photo.pasteRaw", "photo.pasteRawSpecial", "edit.copy",
                                                "edit.paste"};
  for (const char* editorId : kEditorCommands)
    if (id == editorId) return pm::editor::isAvailable() ? nullptr : "The RAW editor is not available yet.";
  if (id == "edit.export" || id == "edit.quickExport")
    return pm::exportsvc::isAvailable() ? nullptr : "Export is not available yet.";
  if (id == "app.settings") return pm::settings::isAvailable() ? nullptr : "Settings are not available yet.";
  if (id == "window.welcome")
    return pm::welcome::isAvailable() ? nullptr : "The welcome window is not available yet.";
  if (id == "help.about")
    return pm::welcome::isAvailable() ? nullptr : "About Plovermark is not available yet.";
  if (id == "help.sendFeedback" || id == "help.feedbackChat")
    return pm::feedback::isAvailable() ? nullptr : "Feedback is not available yet.";
  return nullptr;
}

// The keymap's generation starts at 1, so the 0 here makes the first keyCommands call build the
// table.
struct KeyTable {
  uint64_t generation = 0;
  std::vector<std::pair<pm::keys::KeyCombination, std::string>> pairs;
};

KeyTable& keyTable() {
  static KeyTable table;
  return table;
}

} // namespace

const std::vector<CommandRoute>& commandRoutes() {
  static const std::vector<CommandRoute> routes = buildRoutes();
  return routes;
}

// Replaces both handlers at once. They belong together: an id the state handler claims should also
// be claimed by the perform handler, or performCommand falls through to the shell's own branches.
void setStageCommandHandlers(std::function<bool(const std::string&, CommandState&)> state,
                             std::function<bool(const std::string&)> perform) {
  stageState = std::move(state);
  stagePerform = std::move(perform);
}

// Works as a series of gates, and the first that refuses supplies the reason: unknown id,
// unavailable route, unbuilt subsystem. The live owners are asked only after these, so they cannot
// enable a command the table rules out.
CommandState commandState(const std::string& id) {
  CommandState state;
  const CommandRoute* route = nullptr;
  for (const CommandRoute& r : commandRoutes())
    if (r.id == id) route = &r;
  if (!route) {
    state.reason = "This menu item has no command (" + id + ").";
    return state;
  }
  if (route->availability != CommandRoute::available) {
    state.reason = pm::l10n::tr(route->message);
    return state;
  }
  if (const char* missing = unbuiltReason(id)) {
    state.reason = pm::l10n::tr(missing);
    return state;
  }
  // Handled ahead of the editor and the stage, so these stay enabled whatever those two would say.
  if (id == "help.sendFeedback" || id == "app.settings" || id == "window.welcome" || id == "help.about") {
    state.enabled = true;
  } else if (id == "help.feedbackChat") {
    state.enabled = true;
    state.checked = pm::feedback::isWindowVisible();
  } else if (id == "help.checkForUpdates") {
    Shell* s = shell();
    // The shell writes its refusal straight into state.reason. Without a shell the command is
    // disabled with no reason.
    state.enabled = s && s->updatesEnabled(&state.reason);
  } else if (pm::editor::commandState(id, state)) {
  } else if (stageState && stageState(id, state)) {
  } else {
    // Nobody claimed the id, so it counts as enabled, as with "app.exit". The full-screen title is
    // worked out here on each request, and is set only when neither editor nor stage took the id.
    state.enabled = true;
    if (id == "view.fullScreen") {
      Shell* s = shell();
      state.title = pm::l10n::tr((s && s->isFullScreen()) ? "Exit Full Screen" : "Enter Full Screen");
    }
  }
  return state;
}

// Follows the same order as commandState: application windows, editor, stage, then the shell. The
// two chains must stay in step, or one owner would report the state while another runs the
// command. An enabled id that no branch takes does nothing.
void performCommand(const std::string& id) {
  const CommandState state = commandState(id);
  if (!state.enabled) {
    showNoteIfAny(state.reason);
    return;
  }
  Shell* s = shell();
  if (id == "help.sendFeedback") {
    pm::feedback::openWindow();
  } else if (id == "help.feedbackChat") {
    pm::feedback::toggleWindow();
    // Visibility is this command's checked flag, so the menus are refreshed after the toggle.
    syncShellMenus();
  } else if (id == "help.checkForUpdates") {
    if (s) s->checkForUpdates();
  } else if (id == "app.settings") {
    pm::settings::showPane("");
  } else if (id == "window.welcome" || id == "help.about") {
    pm::welcome::waitForActivation();
  } else if (pm::editor::performCommand(id)) {
    syncShellMenus();
  } else if (stagePerform && stagePerform(id)) {
  } else if (id == "app.exit" || id == "file.close") {
    if (s) s->quit();
  } else if (id == "view.fullScreen") {
    if (s) {
      s->setFullScreen(!s->isFullScreen());
      s->syncMenus();
    }
  } else if (id == "photo.negative") {
    // Reached only when the editor's performCommand and the stage both declined the id.
    pm::editor::showNegativeDevelopment();
  } else if (id == "window.minimize") {
    if (s) s->minimize();
  } else if (id == "window.zoom") {
    if (s) s->toggleZoom();
  }
}

// The reference points into the one shared table. A later call after a keymap change clears that
// vector, so callers must not keep the reference or its elements across such a change.
const std::vector<std::pair<pm::keys::KeyCombination, std::string>>& keyCommands() {
  KeyTable& table = keyTable();
  const uint64_t generation = pm::keys::keymapGeneration();
  if (table.generation == generation) return table.pairs;
  // Recorded before the shortcuts are parsed: a keymap change during the build leaves an older
  // number here, and the next call builds again.
  table.generation = generation;
  table.pairs.clear();
  auto add = [&](const std::string& text, const std::string& id) {
    const pm::keys::KeyCombination combination = pm::keys::parseKeyCombination(text);
    // A text that yields no key is left out rather than stored with key 0.
    if (combination.virtualKey != 0) table.pairs.emplace_back(combination, id);
  };
  // Menu shortcuts go in first because dispatchKey takes the first match; an extra binding below
  // cannot override a menu entry with the same combination.
  for (const MenuEntry& e : menuModel())
    if (e.kind == MenuEntry::command && !e.shortcut.empty()) add(e.shortcut, e.commandId);
  add("Ctrl+Shift+Z", "edit.redo");
  // The desktop's own quit key, beside the menu's Alt+F4.
  add("Ctrl+Q", "app.exit");
  add("Alt+Left", "go.back");
  add("Alt+Right", "go.forward");
  add("Alt+Up", "go.enclosingFolder");
  return table.pairs;
}

bool dispatchKey(int32_t virtualKey, int32_t, bool, bool wasDown) {
  using namespace pm::keys;
  // Bare modifiers and F10 are passed on before the table is read, so a binding to F10 alone would
  // never fire.
  if (virtualKey == vk::shift || virtualKey == vk::control || virtualKey == vk::alt || virtualKey == vk::f10)
    return false;
  for (const auto& [combination, id] : keyCommands()) {
    if (!combination.matches(virtualKey)) continue;
    // Returning straight after the command also matters: going on with the loop could walk a
    // vector the command has just rebuilt.
    if (!wasDown) performCommand(std::string(id)); // a copy: the command may rebuild the table
    return true;
  }
  return false;
}

} // namespace pm::app
