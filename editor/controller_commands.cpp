// SPDX-License-Identifier: GPL-3.0-or-later
// The editor controller's settings transfer, stepping through the browser's photos, and its
// answers to the application's menu commands while the editor is open.
#include "editor/controller_services.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "editor/settings_clipboard.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

#include <array>
#include <string_view>

namespace pm::editor::detail {

namespace {

// Commands that keep working while the editor is open: the shell handles them.
constexpr std::array<std::string_view, 5> kLeftToShell = {"app.exit", "view.fullScreen", "window.minimize",
                                                          "window.zoom", "edit.quickExport"};

// Both commandState and performCommand ask this first and return false on a match, so the menu's
// look and the command's execution agree on who owns an id. The comparison is exact and
// case-sensitive.
bool leftToShell(const std::string& id) {
  for (std::string_view passed : kLeftToShell)
    if (id == passed) return true;
  return false;
}

bool isOneOf(const std::string& id, std::initializer_list<std::string_view> ids) {
  for (std::string_view candidate : ids)
    if (id == candidate) return true;
  return false;
}

// Serves both as the reason shown on a disabled command and as the message when such a command is
// performed anyway. The text is translated at each use, not here.
const char* const kCloseFirst = "Close the editor first (Save or Cancel).";

} // namespace

// Stores the whole develop, layer chain included. What may travel to another photo is decided at
// paste time, so the ordinary paste and paste special can choose differently from the same copy.
void Controller::editorCopySettings() {
  writeSidecarIfChanged();
  // This must stay a reference: the assignments below fill the shared clipboard that the paste
  // methods and commandState read. The full flag is what they test.
  SettingsClipboard& clipboard = settingsClipboard();
  clipboard.full = true;
  clipboard.develop = develop;
  clipboard.source = pm::path::lastComponent(path);
  pm::log::write("app", "RAW settings copied from " + clipboard.source + " (editor)");
  showMessage(pm::l10n::tr(std::string("Settings copied")));
}

// Merges the clipboard into the open photo's develop and writes the result as a single change. An
// empty clipboard is reported before canEdit is asked, so that message appears even when editing
// is refused.
void Controller::editorPasteSettings() {
  const SettingsClipboard& clipboard = settingsClipboard();
  if (!clipboard.full) {
    showMessage(pm::l10n::tr(std::string("Nothing to paste: copy a photo's settings first")));
    return;
  }
  if (!canEdit()) return;
  const ns::Dict merged = controllerServices().mergeTransferable(develop, clipboard.develop);
  writeWhole(pm::l10n::tr(std::string("Paste Settings")), merged);
  showMessage(pm::l10n::tr(std::string("Settings pasted")));
}

// Finds the open photo in the browser's list by path key and moves one place. With three photos
// and the last one open (at = 2), a forward step gives target 3, which is not below the size, so
// nothing happens.
void Controller::editorStepPhoto(int64_t delta) {
  const std::vector<std::string> photos = browserPhotoPaths();
  const std::string key = pm::path::key(path);
  // The list size stands for "not found". A photo that is no longer in the browser's list
  // therefore ends the step without touching the open photo.
  size_t at = photos.size();
  for (size_t i = 0; i < photos.size(); ++i)
    if (pm::path::key(photos[i]) == key) {
      at = i;
      break;
    }
  if (at == photos.size()) return;
  // Only the sign of delta counts; 0 steps forward. No wrap-around.
  if (delta < 0 && at == 0) return;
  // The subtraction cannot wrap the unsigned index, because a backward step from 0 has already
  // returned.
  const size_t target = delta < 0 ? at - 1 : at + 1;
  if (target >= photos.size()) return;
  // Palettes are flushed and the old photo is finished before loadPhoto gets the new path;
  // changing this order would run that work with the next photo already loaded. The browser's
  // selection follows last.
  palettes.flushAll();
  finishPhoto();
  loadPhoto(photos[target]);
  controllerServices().selectImage(photos[target]);
}

// The base class does the restoring. The sidecar is written afterwards, so it is the restored
// develop that gets compared and saved, and the menus are refreshed last because the undo and redo
// titles depend on the stack.
void Controller::restoreDevelop_undoName(const ns::Dict& newDevelop, const std::string& undoName) {
  PMEditorFileHost::restoreDevelop_undoName(newDevelop, undoName);
  writeSidecarIfChanged();
  controllerServices().refreshMenus();
}

void Controller::editorNotAvailable(const std::string& feature) {
  showMessage(pm::l10n::format("%s: not available on Linux yet.", pm::l10n::tr(feature).c_str()));
}

// Returning false means the id is not the editor's and leaves state untouched. Returning true
// means state has been filled, also for ids the editor does not know, which get the "close first"
// reason.
bool Controller::commandState(const std::string& id, pm::app::CommandState& state) {
  if (leftToShell(id)) return false;
  // Starting from a fresh state keeps a title or reason from an earlier query from surviving into
  // this one.
  state = pm::app::CommandState{};
  if (id == "edit.undo") {
    state.enabled = undoStack.canUndo();
    if (state.enabled) state.title = "Undo " + undoStack.lastUndoName();
  } else if (id == "edit.redo") {
    state.enabled = undoStack.canRedo();
    if (state.enabled) state.title = "Redo " + undoStack.lastRedoName();
  } else if (isOneOf(id, {"edit.copy", "photo.copyRaw", "file.close", "photo.edit", "photo.negative"})) {
    state.enabled = true;
  } else if (isOneOf(id, {"edit.paste", "photo.pasteRaw", "photo.pasteRawSpecial"})) {
    // The three paste commands depend on the clipboard alone here. Whether the open photo may be
    // edited is checked by the paste methods when they run.
    state.enabled = settingsClipboard().full;
    if (!state.enabled)
      state.reason = pm::l10n::tr(std::string("Nothing to paste: copy the settings of a photo first."));
  } else {
    state.reason = pm::l10n::tr(std::string(kCloseFirst));
  }
  return true;
}

// Returns true for every id not left to the shell, even when the command did nothing or failed, so
// the caller can take it as handled. A new editor command needs a branch both here and in
// commandState.
bool Controller::performCommand(const std::string& id) {
  if (leftToShell(id)) return false;
  if (id == "edit.undo") {
    undoIfPossible();
  } else if (id == "edit.redo") {
    redoIfPossible();
  } else if (isOneOf(id, {"edit.copy", "photo.copyRaw"})) {
    editorCopySettings();
  } else if (isOneOf(id, {"edit.paste", "photo.pasteRaw"})) {
    editorPasteSettings();
  } else if (id == "photo.pasteRawSpecial") {
    pasteSpecial();
  } else if (id == "file.close") {
    close(false);
  } else if (id == "photo.edit") {
    // Already open.
  } else if (id == "photo.negative") {
    // A palette that fails to open without giving an error text stays silent.
    std::string error;
    if (!openPaletteNamed(palettes, "negative", open, std::string(), {}, &error) && !error.empty())
      showMessage(error);
  } else {
    showMessage(pm::l10n::tr(std::string(kCloseFirst)));
  }
  return true;
}

} // namespace pm::editor::detail
