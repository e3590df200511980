// SPDX-License-Identifier: GPL-3.0-or-later
// Main-stage commands: claimed ids, their states and actions, and the presets submenu.
#include "win/window/main_stage_commands.h"

#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/window/main_stage.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace pm::stage {
namespace {

using pm::app::CommandState;

// Rows are found by id, so their order is free, but the numbers go to the model's selectKey and
// are compared with its sortPreference().key, so they must keep the model's numbering. The array
// size must match the rows: a spare element would hold an empty id, and claimsCommand would then
// accept an empty string.
constexpr std::array<std::pair<std::string_view, int32_t>, 7> kSortKeys = {{
    {"view.sortName", 0},
    {"view.sortCaptureDate", 1},
    {"view.sortDateModified", 2},
    {"view.sortFileSize", 3},
    {"view.sortRating", 4},
    {"view.sortColorLabel", 5},
    {"view.sortKind", 6},
}};

// The second part is handed to labelSelection as it stands, so it is not text to translate. The
// empty name of "label.none" is a real value, which is why lookups report a missing id by nullopt
// and not by an empty string.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLabels = {{
    {"label.red", "Red"},
    {"label.yellow", "Yellow"},
    {"label.green", "Green"},
    {"label.blue", "Blue"},
    {"label.purple", "Purple"},
    {"label.none", ""},
}};

// The claimed ids besides the sort keys and labels.
constexpr std::array<std::string_view, 27> kOtherClaimed = {"edit.undo",
                                                            "edit.redo",
                                                            "edit.selectAll",
                                                            "edit.delete",
                                                            "edit.find",
                                                            "edit.copy",
                                                            "edit.paste",
                                                            "edit.export",
                                                            "edit.quickExport",
                                                            "view.sortAscending",
                                                            "view.sortDescending",
                                                            "view.sortFoldersFirst",
                                                            "go.enclosingFolder",
                                                            "go.back",
                                                            "go.forward",
                                                            "presets.addFavorite",
                                                            "presets.removeFavorite",
                                                            "photo.edit",
                                                            "photo.duplicate",
                                                            "photo.copyRaw",
                                                            "photo.pasteRaw",
                                                            "photo.pasteRawSpecial",
                                                            "photo.showXMP",
                                                            "photo.resetXMP",
                                                            "transform.rotateCW",
                                                            "transform.rotateCCW",
                                                            "transform.showInExplorer"};

// These three are kept untranslated; each use passes them through tr.
const char* const kSelectFirst = "Select a photo first.";
const char* const kExportRunning = "An export is already running.";
const char* const kCloseEditor = "Close the editor first (Save or Cancel).";

// What the states and actions look at, read once per call.
struct Context {
  // While this is set, fillState refuses delete, find, copy, paste and duplicate, and "photo.edit"
  // turns from the selection to viewerPhoto.
  bool viewer = false;
  std::string viewerPhoto; // while the viewer shows
  pm::model::FolderManagerBase* model = nullptr;
  // May be null, so states and actions test it before each use.
  pm::browser::GridCoordinatorBase* coordinator = nullptr;
  std::vector<std::string> targets;
};

// performCommand takes one context for both its check and its action, so the targets it acts on
// are the ones that were checked. commandState takes a fresh one at each call, so nothing is
// carried over between two menu items.
Context readContext() {
  Context c;
  c.viewer = pm::browser::isViewerShowing();
  if (c.viewer) c.viewerPhoto = pm::browser::viewerPhoto();
  c.model = pm::browser::browserModel().folderManager;
  c.coordinator = pm::browser::GridCoordinatorBase::shared();
  if (c.coordinator) c.targets = c.coordinator->commandTargets();
  return c;
}

bool isOneOf(const std::string& id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The table of states once the browser runs; state starts disabled with no reason.
void fillState(const std::string& id, const Context& c, CommandState& state) {
  // True also implies a coordinator, because readContext fills the targets only when there is one.
  const bool hasTargets = !c.targets.empty();
  if (id == "edit.undo" || id == "edit.redo") {
    const bool undo = id == "edit.undo";
    state.enabled = undo ? pm::browser::canUndo() : pm::browser::canRedo();
    const std::string title = undo ? pm::browser::undoTitle() : pm::browser::redoTitle();
    // Without a title from the browser, state.title is left alone and the menu shows the title it
    // was built with. An undo title of "Rotate" would give "Undo Rotate".
    if (!title.empty()) state.title = pm::l10n::format(undo ? "Undo %s" : "Redo %s", title.c_str());
  } else if (id == "edit.selectAll") {
    state.enabled = c.coordinator && c.coordinator->imageCount() > 0;
  } else if (id == "edit.delete") {
    // Whenever the Delete key would move the selection to the Trash.
    state.enabled = !c.viewer && !pm::editor::isOpen() && hasTargets;
    // The one reason stands for all the causes, so it also shows when the viewer or the editor is
    // what blocks the command.
    if (!state.enabled) state.reason = pm::l10n::tr(kSelectFirst);
  } else if (id == "edit.find") {
    state.enabled = !c.viewer && !pm::editor::isOpen();
    if (!state.enabled)
      state.reason = pm::l10n::tr("The search field belongs to the browser window: close the viewer or the "
                                  "editor first.");
  } else if (id == "photo.edit" && c.viewer) {
    // The viewer's photo, as its own Edit button takes it.
    if (c.viewerPhoto.empty()) {
      // This branch must come before the shared one for edit and copy below, which refuses
      // whenever the viewer shows.
      state.reason = pm::l10n::tr(kSelectFirst);
    } else {
      std::string reason;
      state.enabled = pm::editor::canEditPhoto(c.viewerPhoto, reason);
      if (!state.enabled) state.reason = reason;
    }
  } else if (isOneOf(id, {"photo.edit", "photo.copyRaw", "edit.copy"})) {
    // With the viewer showing, only the two copy commands get here; "photo.edit" was taken by the
    // branch above.
    if (c.viewer || !hasTargets) {
      state.reason = pm::l10n::tr(kSelectFirst);
    } else {
      std::string reason;
      // Only the first target is tested, since performCommand opens or copies from that one alone,
      // however many are selected.
      state.enabled = pm::editor::canEditPhoto(c.targets.front(), reason);
      if (!state.enabled) state.reason = reason;
    }
  } else if (isOneOf(id, {"photo.pasteRaw", "photo.pasteRawSpecial", "edit.paste"})) {
    if (c.viewer || !hasTargets) {
      state.reason = pm::l10n::tr(kSelectFirst);
    } else {
      // Paste asks only for targets and a full settings clipboard; whether each target can take
      // the settings is left to the paste call, whose count performCommand reports.
      state.enabled = pm::editor::settingsClipboardFull();
      if (!state.enabled)
        state.reason = pm::l10n::tr("Nothing to paste: copy the RAW settings of a photo first.");
    }
  } else if (const std::optional<int32_t> key = sortKeyForCommand(id)) {
    // The condition tests whether a key was found, not its value: "view.sortName" has key 0 and
    // still enters here.
    state.enabled = c.model != nullptr;
    state.checked = c.model && c.model->sortPreference().key == *key;
  } else if (id == "view.sortAscending" || id == "view.sortDescending") {
    state.enabled = c.model != nullptr;
    // Compares two booleans, so exactly one of the two items is checked while there is a model:
    // with ascending false, "view.sortAscending" gives false == true, unchecked, and
    // "view.sortDescending" gives false == false, checked.
    state.checked = c.model && c.model->sortPreference().ascending == (id == "view.sortAscending");
  } else if (id == "view.sortFoldersFirst") {
    state.enabled = c.model != nullptr;
    state.checked = c.model && c.model->sortPreference().foldersFirst;
  } else if (id == "go.enclosingFolder") {
    state.enabled = c.model && c.model->canGoUp();
  } else if (id == "go.back") {
    state.enabled = c.model && !c.model->backHistoryEmpty();
  } else if (id == "go.forward") {
    state.enabled = c.model && !c.model->forwardHistoryEmpty();
  } else if (id == "presets.addFavorite") {
    state.enabled = c.model && c.model->canAddCurrentFolderToFavorites();
  } else if (id == "presets.removeFavorite") {
    state.enabled = c.model && c.model->isCurrentFolderFavorite();
  } else if (id == "photo.showXMP" || id == "transform.showInExplorer") {
    // Asks for a current photo and not for targets, unlike the label and rotation commands below.
    state.enabled = c.coordinator && c.coordinator->hasCurrentPhoto();
  } else if (id == "photo.resetXMP" || labelForCommand(id) || id == "transform.rotateCW" ||
             id == "transform.rotateCCW") {
    state.enabled = c.coordinator && hasTargets;
  } else if (id == "photo.duplicate") {
    state.enabled = c.coordinator && !c.viewer && hasTargets;
    if (!state.enabled) state.reason = pm::l10n::tr(kSelectFirst);
  } else if (id == "edit.quickExport" && pm::editor::isOpen()) {
    // With the editor open no selection is needed, because performCommand exports the editor's
    // photo. The branch must precede the general export one, which would refuse an empty
    // selection.
    state.enabled = !pm::exportsvc::isExportRunning();
    if (!state.enabled) state.reason = pm::l10n::tr(kExportRunning);
  } else if (id == "edit.export" || id == "edit.quickExport") {
    // The missing selection is reported before a running export, so with both true the user reads
    // the selection hint.
    if (!hasTargets) {
      state.reason = pm::l10n::tr(kSelectFirst);
    } else if (pm::exportsvc::isExportRunning()) {
      state.reason = pm::l10n::tr(kExportRunning);
    } else {
      state.enabled = true;
    }
  }
}

// Resets the flags and the reason but not the title, which stays as the caller passed it unless
// undo or redo sets one. A claimed id returns true even while the browser is not running; it is
// then simply disabled without a reason.
bool computeState(const std::string& id, const Context& c, CommandState& state) {
  if (!claimsCommand(id)) return false;
  state.enabled = false;
  state.checked = false;
  state.reason.clear();
  if (!pm::browser::isRunning()) return true;
  // While the viewer shows, these three are enabled whatever the folder history holds, so they
  // skip the model's checks in fillState. performCommand offers them to the viewer before it looks
  // at any state.
  if (c.viewer && (id == "go.back" || id == "go.forward" || id == "go.enclosingFolder")) {
    state.enabled = true;
    return true;
  }
  fillState(id, c, state);
  return true;
}

// Does nothing while there is no shell.
void syncShellMenus() {
  if (pm::app::Shell* s = pm::app::shell()) s->syncMenus();
}

// The actions that end with the menus brought up to date; false when the id is none of them.
bool performSimple(const std::string& id, const Context& c) {
  // A missing coordinator or model turns an action into nothing, but the id still counts as
  // handled and the menus are still synced.
  pm::browser::GridCoordinatorBase* gc = c.coordinator;
  pm::model::FolderManagerBase* model = c.model;
  if (id == "edit.undo") {
    if (gc) gc->undo();
  } else if (id == "edit.redo") {
    if (gc) gc->redo();
  } else if (id == "edit.selectAll") {
    if (gc) gc->selectAll();
  } else if (id == "edit.delete") {
    if (gc) gc->moveSelectedItemToTrash();
  } else if (const std::optional<int32_t> key = sortKeyForCommand(id)) {
    // The key goes to selectKey rather than into the preference's field, so what follows from
    // choosing a key is left to the model.
    if (model) model->sortPreference().selectKey(*key);
  } else if (id == "view.sortAscending" || id == "view.sortDescending") {
    // The direction is set outright, so choosing the checked item again keeps it, whereas
    // folders-first below flips at each call.
    if (model) model->sortPreference().setAscending(id == "view.sortAscending");
  } else if (id == "view.sortFoldersFirst") {
    if (model) model->sortPreference().setFoldersFirst(!model->sortPreference().foldersFirst);
  } else if (id == "go.enclosingFolder") {
    if (model) model->goUp();
  } else if (id == "go.back") {
    if (model) model->goBack();
  } else if (id == "go.forward") {
    if (model) model->goForward();
  } else if (id == "presets.addFavorite") {
    if (model) model->addCurrentFolderToFavorites();
  } else if (id == "presets.removeFavorite") {
    if (model) model->removeCurrentFolderFromFavorites();
  } else if (id == "photo.showXMP") {
    if (gc) gc->showXMPDataOfCurrentPhoto();
  } else if (id == "photo.resetXMP") {
    if (gc) gc->confirmResetXMP();
  } else if (id == "photo.duplicate") {
    if (gc) gc->duplicateSelection();
  } else if (const std::optional<std::string> label = labelForCommand(id)) {
    // For "label.none" this passes an empty name; the optional still holds a value, so the branch
    // is taken.
    if (gc) gc->labelSelection(*label);
  } else if (id == "transform.rotateCW" || id == "transform.rotateCCW") {
    // The coordinator takes 0 for clockwise and 1 for counter-clockwise.
    if (gc) gc->rotateSelection(id == "transform.rotateCW" ? 0 : 1);
  } else if (id == "transform.showInExplorer") {
    if (gc) gc->showInExplorer();
  } else {
    // Tells performCommand that the id was not handled here, so it skips the menu sync.
    return false;
  }
  return true;
}

// A negative count shows no notice, while zero is still reported as a count.
void pastedNotice(int32_t count) {
  if (count >= 0)
    showNotice(pm::l10n::plural("RAW settings pasted on %d photo", "RAW settings pasted on %d photos", count),
               0);
}

} // namespace

// Returns nullopt for other ids, so callers must test the optional itself: key 0 is valid.
std::optional<int32_t> sortKeyForCommand(const std::string& id) {
  for (const auto& [command, key] : kSortKeys)
    if (command == id) return key;
  return std::nullopt;
}

std::optional<std::string> labelForCommand(const std::string& id) {
  for (const auto& [command, name] : kLabels)
    if (command == id) return std::string(name);
  return std::nullopt;
}

// The optionals are tested for presence, so "view.sortName" (key 0) and "label.none" (empty name)
// are both claimed. An id added to fillState or performCommand must also stand in one of the three
// tables, or it is turned away here.
bool claimsCommand(const std::string& id) {
  if (sortKeyForCommand(id) || labelForCommand(id)) return true;
  return std::find(kOtherClaimed.begin(), kOtherClaimed.end(), id) != kOtherClaimed.end();
}

bool commandState(const std::string& id, CommandState& state) {
  // Tested before the context is read, so an id that belongs elsewhere costs no calls into the
  // browser.
  if (!claimsCommand(id)) return false;
  return computeState(id, readContext(), state);
}

bool performCommand(const std::string& id) {
  // The viewer is asked before the claim test and the state, so it can take an id that the tables
  // lack or that the state would disable.
  if (pm::browser::viewerPerformsCommand(id)) return true;
  if (!claimsCommand(id)) return false;
  const Context c = readContext();
  CommandState state;
  // The state is worked out anew because a command may arrive some time after the menu was last
  // synced, or without a menu at all. The actions below rely on this check for their
  // preconditions.
  computeState(id, c, state);
  if (!state.enabled) return true;

  if (id == "edit.find") {
    pm::browser::NanoWindowControllerBase::shared().focusSearch();
  } else if (id == "photo.edit") {
    // front() needs a non-empty list. The enabled state guarantees it here and for copying below:
    // without the viewer, fillState enables these ids only when there are targets.
    pm::editor::openInEditor(c.viewer ? c.viewerPhoto : c.targets.front());
  } else if (id == "photo.copyRaw" || id == "edit.copy") {
    // The notice appears only when the copy succeeded; a failed one passes silently here.
    if (pm::editor::copyRawSettings(c.targets.front())) showNotice(pm::l10n::tr("RAW settings copied"), 0);
  } else if (id == "photo.pasteRaw" || id == "edit.paste") {
    pastedNotice(pm::editor::pasteDevelopOnto(c.targets));
  } else if (id == "photo.pasteRawSpecial") {
    pastedNotice(pm::editor::pasteSpecialOnto(c.targets));
  } else if (id == "edit.quickExport") {
    if (pm::editor::isOpen()) {
      const std::string open = pm::editor::openPath();
      // An open editor without a path hands over an empty list, not a list holding one empty
      // string.
      pm::exportsvc::quickExportSelection(open.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{open});
    } else {
      pm::exportsvc::quickExportSelection(c.targets);
    }
  } else if (id == "edit.export") {
    pm::exportsvc::convertSelection(c.targets);
  } else if (performSimple(id, c)) {
    // Only the commands of performSimple sync the menus here; those handled above, such as paste
    // and export, do not.
    syncShellMenus();
  }
  return true;
}

std::vector<pm::app::MenuItem> presetMenuItems() {
  const std::vector<std::string> names = pm::editor::presetNames();
  // Matched to the names by position. The list may be shorter than the names; the presets past its
  // end get no picture.
  const std::vector<std::string> icons = pm::editor::presetPicturePaths();
  std::vector<pm::app::MenuItem> items;
  if (names.empty()) {
    // A disabled line stands in for the list, so the submenu is not empty and its tooltip says
    // where presets come from.
    pm::app::MenuItem none;
    none.title = pm::l10n::tr("No saved presets");
    none.enabled = false;
    none.toolTip =
        pm::l10n::tr("Presets are saved from the Presets tab of the RAW editor (Preset ▾ ▸ Save Preset…).");
    items.push_back(std::move(none));
    return items;
  }
  const bool editorOpen = pm::editor::isOpen();
  bool hasTargets = false;
  // Targets are looked up only when they can matter: an open editor disables the presets anyway.
  // Before the browser runs, hasTargets stays false and the items are disabled with the selection
  // hint.
  if (!editorOpen && pm::browser::isRunning()) {
    pm::browser::GridCoordinatorBase* gc = pm::browser::GridCoordinatorBase::shared();
    hasTargets = gc && !gc->commandTargets().empty();
  }
  for (size_t i = 0; i < names.size(); ++i) {
    pm::app::MenuItem item;
    item.title = names[i];
    if (i < icons.size()) item.iconPath = icons[i];
    // Counting from 1 keeps 0 free to mean no preset, and syncMenus enables only items with a
    // positive tag. The third preset has index 2 and tag 3, which applyPresetByTag turns back into
    // 2.
    item.tag = static_cast<int32_t>(i + 1);
    if (editorOpen) {
      item.enabled = false;
      item.toolTip = pm::l10n::tr(kCloseEditor);
    } else if (!hasTargets) {
      item.enabled = false;
      item.toolTip = pm::l10n::format("Select one or more images to apply “%s”", names[i].c_str());
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Repeats the conditions of presetMenuItems, since the editor, the selection or the presets may
// have changed after the submenu was filled. When one no longer holds it returns without a notice.
void applyPresetByTag(int32_t tag) {
  if (tag <= 0 || pm::editor::isOpen() || !pm::browser::isRunning()) return;
  // A submenu built before a preset was deleted may name one past the end.
  if (static_cast<size_t>(tag) > pm::editor::presetNames().size()) return;
  pm::browser::GridCoordinatorBase* gc = pm::browser::GridCoordinatorBase::shared();
  if (!gc) return;
  const std::vector<std::string> targets = gc->commandTargets();
  if (targets.empty()) return;
  // The editor counts presets from 0, hence tag - 1. A false result is shown as a warning, kind 1.
  if (!pm::editor::applyPresetOnto(tag - 1, targets))
    showNotice(pm::l10n::tr("The preset was not applied: the selected files cannot be developed or are "
                            "read-only."),
               1);
}

} // namespace pm::stage
