// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator's commands that make new files beside photos: aliases ("Duplicate (Alias)")
// and new versions from a saved history version. The file work runs on the file-operations queue;
// the follow-ups come back to the UI thread and file the created files as one undo step, whose
// undo moves them to the Trash.
#include "browser/controllers/browser_services.h"
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/editor_history.h"
#include "browser/controllers/file_operations.h"
#include "browser/controllers/file_operations_queue.h"
#include "browser/controllers/file_operations_seam.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_file_commands.h"
#include "browser/controllers/grid_guards.h"
#include "browser/controllers/panel_services.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/shell_utils.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <algorithm>

namespace pm::browser {
namespace {

// Runs the follow-up on the UI thread through the poster taken there when the task was posted.
void versionsBackToUi(const std::function<void(std::function<void()>)>& toUiThread,
                      std::function<void()> work) {
  if (toUiThread)
    toUiThread(std::move(work));
  else
    work();
}

} // namespace

void copySidecarToAlias(const std::string& photo, const std::string& alias, bool existingOnly) {
  // Sidecars are found in any letter case of ".xmp": the file a write goes to is the one that
  // exists now, else where a new one would go (the alias then gets none). An ".acr" is not copied.
  (void)existingOnly;
  const std::string source = pm::xmp::sidecarPathForWriting(photo);
  if (!fileExists(source)) return;
  const std::string target = pm::xmp::sidecarPathFor(alias);
  std::string error;
  if (fileops::seam::copyFile(source, target, error) != 0)
    pm::log::app("alias: the sidecar of " + pm::path::lastComponent(photo) + " was not copied to " +
                 pm::path::lastComponent(target));
}

void GridCoordinator::duplicateSelection() {
  duplicateImages(commandTargets());
}

void GridCoordinator::duplicateImages(const std::vector<std::string>& paths) {
  if (!running()) return;
  if (paths.empty()) {
    coordinatorServices().beep();
    return;
  }
  const std::string detail =
      paths.size() == 1 ? std::string() : "selection of " + std::to_string(paths.size());
  for (const std::string& p : paths)
    pm::xmp::traceOperation("DUPLICATE_ALIAS", pm::path::lastComponent(p), detail);
  GridBatch batch("Duplicate (Alias)", paths);
  if (!batch.stillApplies()) return;
  std::function<void(std::function<void()>)> toUiThread = panelServices().runOnUiThread;
  std::weak_ptr<bool> alive = alive_;
  postFileOperation([this, alive, paths, title = std::string(pm::l10n::tr("Duplicate")),
                     toUiThread = std::move(toUiThread)] {
    std::vector<std::string> created;
    std::string firstError;
    for (const std::string& photo : paths) {
      const std::string name = pm::path::lastComponent(photo);
      const fileops::AliasOutcome outcome = fileops::makeAlias(photo);
      if (outcome.succeeded) {
        copySidecarToAlias(photo, outcome.aliasPath, true);
        created.push_back(outcome.aliasPath);
        pm::log::app("alias: " + name + " -> " + pm::path::lastComponent(outcome.aliasPath) +
                     (outcome.hardLink ? " (hard link)" : " (real copy)"));
      } else {
        pm::log::app("duplicate failed for " + name + ": " + outcome.error);
        if (firstError.empty()) firstError = name + ": " + outcome.error;
      }
    }
    versionsBackToUi(toUiThread, [this, alive, created = std::move(created), title, firstError] {
      const std::shared_ptr<bool> live = alive.lock();
      if (!live || !*live || !running()) return;
      if (!firstError.empty())
        notice(pm::l10n::format("The alias could not be created — %s", firstError.c_str()), true);
      if (created.empty()) return;
      // Photos of several folders (subfolders shown) put aliases in each: every one of those
      // folders must find its new sidecars and be measured again, not only the first.
      std::vector<std::string> folders;
      for (const std::string& file : created) {
        forgetFolderFacts(file);
        const std::string folder = pm::path::parent(file);
        if (std::none_of(folders.begin(), folders.end(),
                         [&](const std::string& f) { return pm::path::samePath(f, folder); }))
          folders.push_back(folder);
      }
      for (const std::string& folder : folders) pm::xmp::forgetFolderIndex(folder);
      noteCreatedFiles(created, title);
      for (const std::string& folder : folders) noteFolderEdited(folder);
      if (pm::model::FolderManager* m = model()) m->rescanNow();
    });
  });
}

void GridCoordinator::historyBranchAction(const std::string& path, const std::string& versionFile) {
  if (!running()) return;
  if (const std::string refusal = pm::xmp::sharedReadOnlyRefusal(path); !refusal.empty()) {
    notice(refusal, true);
    return;
  }
  GridBatch batch("New Version", {path});
  if (!batch.stillApplies()) return;
  std::function<void(std::function<void()>)> toUiThread = panelServices().runOnUiThread;
  std::weak_ptr<bool> alive = alive_;
  postFileOperation([this, alive, path, versionFile, title = std::string(pm::l10n::tr("New Version")),
                     toUiThread = std::move(toUiThread)] {
    fileops::AliasOutcome outcome = fileops::makeAlias(path);
    if (outcome.succeeded) copySidecarToAlias(path, outcome.aliasPath, false);
    versionsBackToUi(toUiThread, [this, alive, path, versionFile, title, outcome = std::move(outcome)] {
      const std::shared_ptr<bool> live = alive.lock();
      if (!live || !*live || !running()) return;
      if (!outcome.succeeded) {
        pm::log::app("history: new version from " + pm::path::lastComponent(path) +
                     " failed: " + outcome.error);
        coordinatorServices().beep();
        return;
      }
      const std::string& alias = outcome.aliasPath;
      if (!pm::editor::writeHistoryVersionOnto(versionFile, alias))
        notice(
            pm::l10n::tr("The new version was created, but the chosen develop could not be written onto it."),
            true);
      pm::xmp::traceOperation("HISTORY_BRANCH", pm::path::lastComponent(path),
                              "-> " + pm::path::lastComponent(alias));
      forgetFolderFacts(alias);
      pm::xmp::forgetFolderIndex(pm::path::parent(alias));
      noteCreatedFiles({alias}, title);
      if (pm::model::FolderManager* m = model()) m->rescanNow();
    });
  });
}

} // namespace pm::browser
