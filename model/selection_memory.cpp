// SPDX-License-Identifier: GPL-3.0-or-later
// The remembered selection: loading and saving it, its notices and the held path.
#include "model/selection_memory.h"

#include "foundation/path.h"
#include "model/prefs_store.h"
#include "model/work_queues.h"

#include <algorithm>

namespace pm::model {

namespace selection_memory_detail {

// A present, non-empty path in its normalised form; none otherwise.
std::optional<std::string> normalizedSelection(const std::optional<std::string>& path) {
  if (!path || path->empty()) return std::nullopt;
  std::string n = pm::path::normalized(*path);
  if (n.empty()) return std::nullopt;
  return n;
}

// None and an empty key look alike here, which is why the setters also compare has_value.
std::string keyOf(const std::optional<std::string>& path) {
  return path ? pm::path::key(*path) : std::string();
}

} // namespace selection_memory_detail

SelectionMemory::SelectionMemory(PrefsStore* prefs, const ExistenceTest& exists) : prefs_(prefs) {
  if (!prefs_) return;
  // Fills the fields directly, without notices. kind is 0 for the photo and 1 for the folder; when
  // no existence test is given, the disk is asked for a path or a directory accordingly.
  const auto load = [&](const char* prefKey, int kind, std::optional<std::string>& path, std::string& key) {
    const std::optional<std::string> stored = prefs_->getString(prefKey);
    if (!stored) return;
    const std::optional<std::string> p = selection_memory_detail::normalizedSelection(stored);
    const bool present =
        p && (exists ? exists(*p, kind) : (kind == 0 ? pm::path::exists(*p) : pm::path::isDirectory(*p)));
    if (present) {
      path = p;
      key = pm::path::key(*p);
    } else {
      // A path that fails the test is erased from the store, so it stays forgotten even if it
      // becomes reachable later.
      prefs_->remove(prefKey);
    }
  };
  load(kSelectedImageKey, 0, image_, imageKey_);
  load(kSelectedFolderKey, 1, folder_, folderKey_);
}

void SelectionMemory::saveImage() {
  if (!prefs_) return;
  if (image_)
    prefs_->setString(kSelectedImageKey, *image_);
  else
    prefs_->remove(kSelectedImageKey);
}

void SelectionMemory::saveFolder() {
  if (!prefs_) return;
  if (folder_)
    prefs_->setString(kSelectedFolderKey, *folder_);
  else
    prefs_->remove(kSelectedFolderKey);
}

void SelectionMemory::selectionChanged() {
  if (onSelectionChanged) onSelectionChanged(image_, multiPaths_);
}

void SelectionMemory::changed() {
  if (onChange) onChange();
}

// Fields and preferences are all updated before any notice goes out, and each notice is sent at
// most once per call, the selection's first.
void SelectionMemory::selectImage(const std::optional<std::string>& path) {
  const std::optional<std::string> p = selection_memory_detail::normalizedSelection(path);
  const std::string k = selection_memory_detail::keyOf(p);
  bool selection = false, any = false;
  if (!multiPaths_.empty()) {
    // Choosing a photo inside the multi-selection keeps the group; choosing one outside it, or
    // none, dissolves it.
    const bool inMulti = p && std::find(multiKeys_.begin(), multiKeys_.end(), k) != multiKeys_.end();
    if (!inMulti) {
      multiPaths_.clear();
      multiKeys_.clear();
      selection = any = true;
    }
  }
  // A photo and a folder are not selected together, so choosing a photo drops the folder. Passing
  // none leaves the folder alone.
  if (p && folder_) {
    folder_.reset();
    folderKey_.clear();
    saveFolder();
    any = true;
  }
  // Keys decide, so another spelling of the selected photo changes nothing and keeps the stored
  // one.
  if (k != imageKey_ || p.has_value() != image_.has_value()) {
    image_ = p;
    imageKey_ = k;
    saveImage();
    selection = any = true;
  }
  if (selection) selectionChanged();
  if (any) changed();
}

void SelectionMemory::selectFolder(const std::optional<std::string>& path) {
  const std::optional<std::string> p = selection_memory_detail::normalizedSelection(path);
  const std::string k = selection_memory_detail::keyOf(p);
  bool any = false;
  if (p) {
    const bool hadImage = image_.has_value();
    image_.reset();
    imageKey_.clear();
    saveImage();
    if (hadImage) {
      // Runs before the folder fields are updated, so a listener that reads the folder here still
      // sees the old one. The multi-selection is kept and passed along.
      if (onSelectionChanged) onSelectionChanged(std::nullopt, multiPaths_);
      any = true;
    }
  }
  if (k != folderKey_ || p.has_value() != folder_.has_value()) {
    folder_ = p;
    folderKey_ = k;
    saveFolder();
    any = true;
  }
  if (any) changed();
}

// Builds two parallel lists, where each key belongs to the path at the same index. selectImage
// searches the keys and the notices carry the paths. Duplicates are kept.
void SelectionMemory::setMultiSelection(const std::vector<std::string>& paths) {
  std::vector<std::string> normalised, keys;
  normalised.reserve(paths.size());
  keys.reserve(paths.size());
  for (const std::string& p : paths) {
    normalised.push_back(pm::path::normalized(p));
    keys.push_back(pm::path::key(normalised.back()));
  }
  // Order matters: going from a, b to b, a counts as a change. With equal keys the new spellings
  // are stored without a notice.
  const bool differs = keys != multiKeys_;
  multiPaths_ = std::move(normalised);
  multiKeys_ = std::move(keys);
  if (!differs) return;
  selectionChanged();
  changed();
}

void SelectionMemory::clear() {
  const bool hadImage = image_.has_value();
  image_.reset();
  imageKey_.clear();
  folder_.reset();
  folderKey_.clear();
  saveImage();
  saveFolder();
  // Sent even when nothing was selected, and ahead of the selection notice, the reverse of
  // selectImage. The multi-selection is left as it is.
  changed();
  if (hadImage && onSelectionChanged) onSelectionChanged(std::nullopt, multiPaths_);
}

const ImageFile* SelectionMemory::rememberedImage() const {
  if (!image_ || !imageSource_) return nullptr;
  return imageSource_->imageForPath(imageKey_);
}

bool SelectionMemory::validate() {
  // Without a source nothing can be checked, so false here leaves the selection intact; the false
  // at the end means it was cleared.
  if (!image_ || !imageSource_) return false;
  if (imageSource_->imageForPath(imageKey_)) return true;
  image_.reset();
  imageKey_.clear();
  folder_.reset();
  folderKey_.clear();
  saveImage();
  saveFolder();
  changed();
  if (onSelectionChanged) onSelectionChanged(std::nullopt, multiPaths_);
  return false;
}

void SelectionMemory::holdSelection(const std::string& path, double seconds) {
  const std::string p = pm::path::normalized(path);
  // Replaces any earlier hold, so one path is held at a time.
  held_ = Held{p, pm::path::key(p), wallSeconds() + seconds};
  if (imageSource_) {
    if (const ImageFile* found = imageSource_->imageForPath(held_->key)) {
      const std::string photo = found->path;
      // Dropped before selecting, so a hold placed by a listener survives. The path was copied
      // first because listeners may replace the list that found points into.
      held_.reset();
      selectImage(photo);
      return;
    }
  }
  // With zero or negative seconds the call is a single immediate try and leaves no hold behind.
  if (!(wallSeconds() < held_->deadline)) held_.reset();
}

// True means still waiting. Success and expiry both return false, so a caller that needs to know
// which happened must look at the selection.
bool SelectionMemory::applyHeldSelection(double now) {
  if (!held_) return false;
  // The source is asked before the deadline is tested, so a photo that has arrived is selected
  // even by a call made after time ran out.
  if (imageSource_) {
    if (const ImageFile* found = imageSource_->imageForPath(held_->key)) {
      const std::string photo = found->path;
      held_.reset();
      selectImage(photo);
      return false;
    }
  }
  if (now < held_->deadline) return true;
  held_.reset();
  return false;
}

} // namespace pm::model
