// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator's Trash, rename and "show in the file manager" commands. Trash moves run on
// the file-operations queue and take the photo's sidecars along; renames run on the UI thread.
// Neither touches a photo that is open in the RAW editor.
#include "browser/controllers/browser_services.h"
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/file_operations.h"
#include "browser/controllers/file_operations_queue.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_file_commands.h"
#include "browser/controllers/grid_guards.h"
#include "browser/controllers/panel_services.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/shell_utils.h"
#include "xmp/sidecar_lookup.h"

namespace pm::browser {
namespace {

void showEditorHoldsPhoto(const std::string& path) {
  showAlert(pm::l10n::tr("Close the editor first"),
            pm::l10n::format("“%s” is open in the RAW editor. Close it and try again.",
                             pm::path::lastComponent(path).c_str()),
            true, false);
}

} // namespace

bool isOpenInEditor(const std::string& path) {
  // The paths are compared with samePath rather than as plain strings, and the editor is asked for
  // its path only while it is open.
  return pm::editor::isOpen() && pm::path::samePath(pm::editor::openPath(), path);
}

// Picks the photo to select once this one is gone: the following one, or the one before when it
// was last. In a, b, c, trashing b gives c and trashing c gives b. A lone photo is listed but has
// no neighbour, and a photo that is not in the list leaves the answer at its defaults.
TrashNeighbour neighbourAfterTrash(const std::vector<pm::model::ImageFile>& photos, const std::string& path) {
  TrashNeighbour answer;
  for (size_t i = 0; i < photos.size(); ++i) {
    if (!pm::path::samePath(photos[i].path, path)) continue;
    answer.listed = true;
    if (i + 1 < photos.size())
      answer.next = photos[i + 1].path;
    else if (i > 0)
      answer.next = photos[i - 1].path;
    break;
  }
  return answer;
}

std::optional<std::string> GridCoordinator::photoOfSelection() {
  pm::model::FolderManager* m = model();
  if (!m) return std::nullopt;
  // A remembered photo comes first, then the selected one. An empty answer means that the command
  // has no photo to work on.
  if (const pm::model::ImageFile* image = m->selection().rememberedImage()) return image->path;
  return m->selection().selectedImage();
}

// Moves one photo or folder on the file-operations queue and then updates the browser on the UI
// thread. The completion runs only after a successful move and while the browser still runs, so
// callers must not rely on it for cleanup.
void GridCoordinator::moveFileToTrash(const std::string& path, std::function<void()> completion) {
  if (isOpenInEditor(path)) {
    showEditorHoldsPhoto(path);
    return;
  }
  std::vector<std::string> sidecars;
  // The sidecars are looked up while the photo is still in place. A folder needs no such list, as
  // its contents go with it.
  if (!pm::path::isDirectory(path)) sidecars = fileops::sidecarsOf(path);
  // Taken here, before the task is posted, so that the queue's thread does not have to ask the
  // panel services for it.
  std::function<void(std::function<void()>)> toUiThread = panelServices().runOnUiThread;
  std::weak_ptr<bool> alive = alive_;
  // The task is mutable because it moves its completion and paths on into the follow-up, which
  // also means that it can run only once.
  postFileOperation([this, alive, path, sidecars = std::move(sidecars), completion = std::move(completion),
                     toUiThread = std::move(toUiThread)]() mutable {
    fileops::RecycleOutcome outcome = fileops::moveToRecycleBin({path});
    // The sidecars follow only a photo that really moved, so a failed move does not strip it of
    // its settings. A sidecar that stays behind is logged and does not turn the result into a
    // failure.
    if (outcome.succeeded)
      for (const std::string& sidecar : sidecars) {
        const fileops::RecycleOutcome moved = fileops::moveToRecycleBin({sidecar});
        if (!moved.succeeded)
          pm::log::app("trash: sidecar " + pm::path::lastComponent(sidecar) +
                       " left behind: " + moved.message);
      }
    auto followUp = [this, alive, path, outcome = std::move(outcome), completion = std::move(completion)] {
      const std::shared_ptr<bool> live = alive.lock();
      if (!live || !*live) return;
      const std::string name = pm::path::lastComponent(path);
      if (!outcome.succeeded) {
        showAlert(
            pm::l10n::tr("Unable to Move to Trash"),
            pm::l10n::format("Could not move “%s” to the Trash: %s", name.c_str(), outcome.message.c_str()),
            true, false);
        return;
      }
      // Tested after the failure alert, so a failed move is still reported when the browser has
      // stopped in the meantime.
      if (!running()) return;
      const std::string folder = pm::path::parent(path);
      pm::log::app("TRASH: " + name + " moved to the Trash");
      // What is remembered about the photo and its folder is dropped before the completion runs,
      // because the completions passed in this file start a rescan, which should not meet stale
      // facts.
      noteTrashed(path);
      forgetLoadedXMP(path);
      pm::xmp::forgetFolderIndex(folder);
      if (pm::model::FolderManager* m = model()) m->pathsChanged({path}, "trash");
      noteFolderEdited(folder);
      if (completion) completion();
    };
    if (toUiThread)
      toUiThread(std::move(followUp));
    else
      followUp();
  });
}

void GridCoordinator::moveSelectedItemToTrash() {
  if (!running()) return;
  pm::model::FolderManager* m = model();
  if (!m) return;
  std::weak_ptr<bool> alive = alive_;
  if (const std::optional<std::string> photo = photoOfSelection()) {
    // The neighbour is worked out from the listing before the move, while the photo still has a
    // place in it. A photo that is not listed is not trashed.
    const TrashNeighbour neighbour = neighbourAfterTrash(m->images(), *photo);
    if (!neighbour.listed) return;
    moveFileToTrash(*photo, [this, alive, next = neighbour.next] {
      if (!alive.lock() || !running()) return;
      // The model is fetched again instead of being captured, since it may have changed or gone
      // while the move was queued.
      pm::model::FolderManager* m = model();
      if (!m) return;
      m->selection().selectImage(next);
      m->rescanNow();
    });
    return;
  }
  // Reached only when there is no photo to trash, so a photo takes precedence over a selected
  // folder. There is no neighbour to pick here, and the selection is simply cleared.
  if (const std::optional<std::string>& folder = m->selection().selectedFolder()) {
    moveFileToTrash(*folder, [this, alive] {
      if (!alive.lock() || !running()) return;
      pm::model::FolderManager* m = model();
      if (!m) return;
      m->selection().clear();
      m->rescanNow();
    });
  }
}

void GridCoordinator::promptRename(const std::string& path) {
  if (isOpenInEditor(path)) {
    showEditorHoldsPhoto(path);
    return;
  }
  const std::string extension = pm::path::extension(path);
  const std::string prompt =
      extension.empty()
          ? std::string(pm::l10n::tr("Enter a new name."))
          : pm::l10n::format("Enter a new name. The “.%s” extension is kept.", extension.c_str());
  // The field starts with the name without its extension: for "a.jpg" the user edits "a". No
  // answer means that the question was cancelled, and nothing is renamed.
  const std::optional<std::string> answer =
      pm::ui::askText(pm::l10n::tr("Rename File"), prompt, pm::l10n::tr("Rename"), pm::l10n::tr("Name"),
                      fileops::nameWithoutExtension(path));
  if (!answer) return;
  renameTo(path, fileops::sanitizeFileName(*answer));
}

void GridCoordinator::renameTo(const std::string& path, const std::string& newName) {
  if (!running()) return;
  const fileops::RenameResult result = fileops::renameFile(path, newName);
  // An unchanged name is not an error, so it ends quietly. Other codes that do not mean success
  // show the message of the result.
  if (result.code == fileops::kRenameNameUnchanged) return;
  if (result.code != fileops::kRenamed) {
    showAlert(pm::l10n::tr("Unable to Rename"), result.message, true, false);
    return;
  }
  const std::string folder = pm::path::parent(path);
  // Facts kept under the old path are dropped first. Then the model swaps the old path for the new
  // one, which keeps the selection on the photo, and the rescan comes last.
  forgetFolderFacts(path);
  forgetLoadedXMP(path);
  pm::model::FolderManager* m = model();
  if (m) m->applyRenameKeepingSelection(folder, {{path, result.newPath}}, true);
  noteFolderEdited(folder);
  if (m) m->rescanNow();
}

void GridCoordinator::renameRememberedItem() {
  if (!running()) return;
  if (const std::optional<std::string> photo = photoOfSelection())
    promptRename(*photo);
  else
    coordinatorServices().beep();
}

void GridCoordinator::showInExplorer() {
  // A stopped browser is treated like an empty selection, and both end in a beep.
  const std::optional<std::string> photo = running() ? photoOfSelection() : std::nullopt;
  if (photo)
    coordinatorServices().revealInFileManager(*photo);
  else
    coordinatorServices().beep();
}

} // namespace pm::browser
