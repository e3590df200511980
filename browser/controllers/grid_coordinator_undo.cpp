// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo of the browser undo, and the reset of photos' sidecars as one undoable step.
#include "browser/controllers/browser_services.h"
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_guards.h"
#include "browser/controllers/sidecar_command_services.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/shell_utils.h"
#include "xmp/sidecar_edits.h"

namespace pm::browser {

// ---------------------------------------------------------------- undo and redo

void GridCoordinator::undo() {
  // Read before the undo runs, since the title afterwards belongs to another step. With "Set
  // Rating" done before "Rotate", undoing "Rotate" would otherwise be announced as "Undo Set
  // Rating".
  const std::string title = pm::browser::undoTitle();
  // The beep covers both cases: nothing to undo, and an undo that failed.
  if (pm::browser::canUndo() && pm::browser::undo())
    notice(pm::l10n::format("Undo %s", title.c_str()), false);
  else
    coordinatorServices().beep();
}

void GridCoordinator::redo() {
  const std::string title = pm::browser::redoTitle();
  if (pm::browser::canRedo() && pm::browser::redo())
    notice(pm::l10n::format("Redo %s", title.c_str()), false);
  else
    coordinatorServices().beep();
}

// ---------------------------------------------------------------- reset

void GridCoordinator::confirmResetXMP() {
  if (!running()) return;
  const std::vector<std::string> targets = commandTargets();
  if (targets.empty()) {
    coordinatorServices().beep();
    return;
  }
  GridBatch batch("Reset XMP Metadata", targets);
  if (!batch.stillApplies()) return;
  // A single photo is reset without a question. From two on, the user has to confirm, and
  // declining leaves every sidecar in place.
  if (targets.size() >= 2) {
    const std::string count = pm::l10n::plural("%d photo", "%d photos", int32_t(targets.size()));
    const bool ok = showAlert(
        pm::l10n::format("Reset the XMP metadata of %s?", count.c_str()),
        pm::l10n::tr(std::string("Their .xmp sidecars will be deleted: rating, label, crop and every develop "
                                 "setting go back to the original. Edit ▸ Undo (Ctrl+Z) puts them back.")),
        true, true);
    if (!ok) return;
  }
  // No error list is passed, so failures of this command end up in the log only.
  resetXMP(targets, nullptr);
}

// Answers the number of files deleted, not of photos: one photo with two sidecars counts as 2.
// Zero also stands for a refused or empty call. Errors may be null.
int32_t GridCoordinator::resetXMP(const std::vector<std::string>& paths, std::vector<std::string>* errors) {
  if (!running() || paths.empty() || refuseSharedReadOnly(paths)) return 0;
  SidecarCommandServices& s = sidecarCommandServices();
  const std::string title = pm::l10n::tr(std::string("Reset XMP Metadata"));
  const std::shared_ptr<pm::xmp::SidecarUndoTransaction> transaction = pm::xmp::beginUndoTransaction(title);
  pm::xmp::SidecarUndoTransaction* previous = nullptr;
  // While this is set, deletions on this thread are recorded into the transaction. The earlier
  // capture is kept so that it can be put back afterwards.
  if (transaction) previous = pm::xmp::setThreadUndoCapture(transaction.get());

  const std::string detail =
      paths.size() < 2 ? std::string() : "selection of " + std::to_string(paths.size());
  int32_t deleted = 0;
  for (const std::string& path : paths) {
    const pm::xmp::SidecarDeleteResult result = pm::xmp::deleteSidecars(path);
    // Added before the error is looked at, so files deleted ahead of a failure still count.
    deleted += result.deleted;
    const std::string name = pm::path::lastComponent(path);
    if (!result.error.empty()) {
      pm::log::app("Failed to delete XMP files of " + name + ": " + result.error);
      if (errors) errors->push_back(name + ": " + result.error);
      // A failed photo keeps its cached data and its cell, and the loop goes on with the next one.
      continue;
    }
    forgetLoadedXMP(path);
    s.invalidateCache(path, true, false, std::string());
    pm::xmp::traceOperation("RESET_XMP", name, detail);
    // A pending edit of our own is dropped before the photo is refreshed, so that it cannot bring
    // back values from the deleted sidecar.
    if (pm::model::FolderManager* m = model()) m->dropOwnXMPEdit(path);
    refreshPhoto(path);
  }

  if (transaction) {
    // The thread holds a plain pointer to the transaction, so the capture must be put back before
    // this function ends. A return added inside the loop would leave that pointer behind.
    pm::xmp::restoreThreadUndoCapture(previous);
    transaction->commit();
  }
  pm::log::app("RESET XMP: " + std::to_string(paths.size()) + " photo(s), " + std::to_string(deleted) +
               " sidecar file(s) deleted");
  s.rescanNow();
  return deleted;
}

} // namespace pm::browser
