// SPDX-License-Identifier: GPL-3.0-or-later
// Favourites from the folder picker, and re-locating a favourite through a picker.
#include "win/window/favorite_dialogs.h"

#include "foundation/path.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"

namespace pm::browser {
namespace {

// Returned by reference so that the setter can replace the stored function in place.
FavoritesDialog& dialogHook() {
  static FavoritesDialog* hook = new FavoritesDialog; // lives for the process
  return *hook;
}

// Clears out first, so paths from an earlier call never mix with the new choice. A replacement
// that returns true without giving a path counts as cancelled.
bool runDialog(const pm::app::FileDialogRequest& request, std::vector<std::string>& out) {
  out.clear();
  if (const FavoritesDialog& hook = dialogHook()) return hook(request, out) && !out.empty();
  return pm::app::runFileDialog(request, out);
}

} // namespace

void setFavoritesDialogForTesting(FavoritesDialog dialog) {
  dialogHook() = std::move(dialog);
}

void addFavoritesFromPicker() {
  if (!isRunning()) return;
  pm::app::FileDialogRequest request;
  request.pickFolders = true;
  request.allowMultiple = true;
  std::vector<std::string> chosen;
  if (!runDialog(request, chosen)) return;
  // The folder model may go away while the modal picker runs: ask for it afterwards.
  pm::model::FolderManagerBase* model = browserModel().folderManager;
  if (!model) return;
  for (const std::string& path : chosen) model->addFavorite(path);
}

// Finds the favourite by path, then holds on to it by identity while the picker is open.
void locateFavorite(const std::string& path) {
  if (!isRunning()) return;
  pm::model::FolderManagerBase* model = browserModel().folderManager;
  if (!model) return;
  // A local copy of the list: found points into it and stays valid until the function returns,
  // whatever happens to the model meanwhile.
  const std::vector<pm::model::Favorite> favorites = model->favorites();
  const pm::model::Favorite* found = nullptr;
  for (const pm::model::Favorite& f : favorites) {
    // The first match wins if several favourites share the path.
    if (pm::path::samePath(f.path, path)) {
      found = &f;
      break;
    }
  }
  if (!found) return;
  pm::app::FileDialogRequest request;
  // The picker asks for the same sort of item as the favourite: a file for a file, otherwise a
  // folder.
  request.pickFolders = !found->isFile;
  request.allowMultiple = false;
  request.title = pm::l10n::format("Where is “%s” now? Choose it and the favourite follows it.",
                                   found->displayName().c_str());
  request.okLabel = pm::l10n::tr("Choose");
  request.initialFolder = model->nearestExistingFolderOfFavorite(found->identity);
  const uintptr_t identity = found->identity;
  std::vector<std::string> chosen;
  if (!runDialog(request, chosen)) return;
  // The modal picker runs the main loop, so the model fetched before it may be gone; it is asked
  // for again, and the choice is dropped if there is none.
  model = browserModel().folderManager;
  if (model) model->relocateFavorite(identity, chosen.front());
}

} // namespace pm::browser
