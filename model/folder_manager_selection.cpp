// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the selection and the sort in step with a new listing: the selection carried over a
// relist of a moved folder, and the sort metadata warmed for the photos just listed.
#include "foundation/path.h"
#include "model/folder_manager.h"

namespace pm::model {

namespace folder_selection_detail {

// The last of the three applications of a moved selection comes this many seconds after the
// listing, so that a listing delivered in several steps cannot leave the old selection.
constexpr double kMovedSelectionLastTry = 0.4;
// Warming more photos than this holds the sort back too long: only the first ones are warmed.
constexpr size_t kPreloadLimit = 5000;
constexpr size_t kPreloadFirst = 600;

// Drops the record once its deadline passed, else selects what it holds.
void applyMovedSelection(RenameHold& record, SelectionMemory& selection, double now) {
  if (!record.present) return;
  if (!(now < record.deadline)) {
    record = RenameHold{};
    return;
  }
  record.apply(selection);
}

} // namespace folder_selection_detail

void FolderManager::reapplyMovedSelection(const std::string& path) {
  using folder_selection_detail::applyMovedSelection;
  if (!movedSelection_.present || !pm::path::samePath(movedSelection_.folder, path)) return;
  applyMovedSelection(movedSelection_, *selection_, wallSeconds());
  // Again after the UI work already queued (the grid's update for the new listing)...
  postMain([this] { applyMovedSelection(movedSelection_, *selection_, wallSeconds()); });
  // ...and once more a little later, after which the record is done with.
  delayTimer_->after(folder_selection_detail::kMovedSelectionLastTry, [this] {
    applyMovedSelection(movedSelection_, *selection_, wallSeconds());
    movedSelection_ = RenameHold{};
  });
}

void FolderManager::preloadMetadata(const std::vector<BrowserItem>& items) {
  std::vector<std::string> paths;
  bool allSized = true;
  for (const BrowserItem& item : items) {
    const ImageFile* f = item.imageIf();
    if (!f) continue;
    paths.push_back(f->path);
    if (!f->fileSize) allSized = false;
  }
  preloadMetadataOf(paths, allSized);
}

void FolderManager::preloadMetadataOf(const std::vector<std::string>& photoPaths, bool allSized) {
  if (photoPaths.empty()) return;
  const size_t kept = photoPaths.size() > folder_selection_detail::kPreloadLimit
                          ? folder_selection_detail::kPreloadFirst
                          : photoPaths.size();
  std::vector<std::string> paths(photoPaths.begin(), photoPaths.begin() + std::ptrdiff_t(kept));
  auto warmed = std::make_shared<const std::vector<std::string>>(paths);
  if (sortOrder_.key == kSortByCaptureDate) carryCaptureDates(*warmed); // the records read before
  std::weak_ptr<int> alive = aliveToken_;
  sortWarmer_->request(std::move(paths), [this, alive, allSized, warmed] {
    if (alive.expired()) return;
    carryCaptureDates(*warmed);
    // Only the sorts that read the warmed facts need another pass.
    if (sortOrder_.key == 1 || (sortOrder_.key == 3 && !allSized)) applyFiltersAsync();
  });
}

void FolderManager::carryCaptureDates(const std::vector<std::string>& photoPaths) {
  ensureItemIndex();
  ensureImageIndex();
  const ImageEXIFMetadataCache* cache = sortMetadataSource();
  bool itemCarried = false;
  const auto carry = [cache](ImageFile& image) {
    if (image.captureDate) return false;
    const ImageEXIFMetadataPtr m = cache->lookup(image);
    if (!m) return false;
    image.captureDate = m->captureDate ? m->captureDate : m->dateCreated;
    return bool(image.captureDate);
  };
  // Only a sort input: the filter pass that follows publishes the re-sorted list.
  for (const std::string& path : photoPaths) {
    const std::string key = pm::path::key(path);
    if (auto it = itemIndex_.find(key); it != itemIndex_.end() && it->second < items_.size())
      if (ImageFile* image = items_[it->second].imageIf()) itemCarried |= carry(*image);
    if (auto it = imageIndex_.find(key); it != imageIndex_.end() && it->second < images_.size())
      carry(images_[it->second]);
  }
  // The filter pass sorts the shared copy of the items, which must now carry the dates too.
  if (itemCarried) itemsChanged();
}

} // namespace pm::model
