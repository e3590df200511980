// SPDX-License-Identifier: GPL-3.0-or-later
// Search results in the grid, and the plans that carry a selection over a relist: after a
// search is closed, after photos were renamed, and on request.
#include "foundation/path.h"
#include "model/folder_manager.h"

namespace pm::model {

void FolderManager::presentSearch(FilterResult result) {
  log("presentSearch: \"" + result.query + "\" -> " + std::to_string(result.images.size()) +
      " foto in griglia");
  // A second search in a row keeps the photo selected before the first one.
  if (!filterResult_) selectionBeforeSearch_ = selection_->selectedImage();
  filterResult_ = std::move(result);
  notify(kChangeFilterResult);
  setImages(filterResult_->images);
  // The photos found are read for their XMP (their own and their sidecars') as a folder's are,
  // so that their ratings and labels are shown, sorted and filtered on.
  std::vector<std::string> unread;
  for (const ImageFile& image : filterResult_->images)
    if (!image.xmp) unread.push_back(image.path);
  fillXMPMetadataOf(std::move(unread), filterResult_->query);
  applyFiltersAsync();
  noteRefresh();
}

void FolderManager::clearSearch() {
  if (!filterResult_) return;
  log("clearSearch: la griglia torna alla cartella");
  filterResult_.reset();
  notify(kChangeFilterResult);
  const std::optional<std::string> before = std::move(selectionBeforeSearch_);
  selectionBeforeSearch_.reset();
  const std::optional<std::string> current = selection_->selectedImage();
  if (hasActiveFilters()) {
    // The catalog grid is adopted again even when its key did not change.
    catalog_.gridKey.reset();
    planSelectionKeep({current, before}, "ricerca chiusa sul Catalog", 0);
  } else {
    setImages(imagesOf(items_));
    if (before && imageForPath(pm::path::key(*before))) planSelectionKeep({before}, "ricerca chiusa", 1);
  }
  // The search's reading took the place of the folder's: what that left unread is read now.
  fillXMPMetadata(items_, currentFolder_.value_or(std::string()));
  applyFiltersAsync();
  noteRefresh();
}

void FolderManager::leaveSearchAndCatalog() {
  clearSearch();
  untickAllCatalogTypes();
}

void FolderManager::applyRenameKeepingSelection(const std::string& folder,
                                                const std::vector<PhotoRename>& renames, bool flag) {
  for (const PhotoRename& r : renames) catalogNoteRename(r.oldPath, r.newPath);
  const RenameStates states{hasActiveFilters(), filterResult_.has_value(), filterGeneration()};
  std::optional<RenamePlan> plan = planAfterRename(folder, renames, flag, states, wallSeconds(), *selection_);
  if (!plan) return;
  if (plan->reveal)
    pendingReveal_ = std::move(*plan->reveal);
  else if (pendingReveal_.present)
    pendingReveal_ = RenameHold{};
  if (plan->keep) pendingKeep_ = std::move(*plan->keep);
}

void FolderManager::planSelectionKeep(const std::vector<std::optional<std::string>>& candidates,
                                      const std::string& reason, int mode) {
  pendingKeep_ = pm::model::holdSelectionUntilNextList(candidates, reason, filterGeneration(), wallSeconds(),
                                                       mode != 0, *selection_);
}

bool FolderManager::isSelectionKeepPending() const {
  return pendingKeep_.isPending(wallSeconds());
}

bool FolderManager::isRevealPendingHere() const {
  return pendingReveal_.appliesTo(currentFolder_, wallSeconds());
}

} // namespace pm::model
