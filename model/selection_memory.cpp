// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory selection.
#include "model/selection_memory.h"

#include "foundation/path.h"

namespace pm::model {

void SelectionMemory::selectImage(const std::optional<std::string>& path) {
  image_ = path ? std::optional<std::string>(pm::path::normalized(*path)) : std::nullopt;
  if (image_) folder_.reset();
  changed();
}

void SelectionMemory::selectFolder(const std::optional<std::string>& path) {
  folder_ = path ? std::optional<std::string>(pm::path::normalized(*path)) : std::nullopt;
  if (folder_) image_.reset();
  changed();
}

void SelectionMemory::setMultiSelection(std::vector<std::string> paths) {
  multi_ = std::move(paths);
  changed();
}

void SelectionMemory::clear() {
  image_.reset();
  folder_.reset();
  multi_.clear();
  changed();
}

bool SelectionMemory::validate() {
  if (!image_) return folder_.has_value();
  if (source_ && !source_->imageForPath(pm::path::key(*image_))) {
    image_.reset();
    changed();
    return false;
  }
  return true;
}

void SelectionMemory::changed() {
  if (onChange) onChange();
}

} // namespace pm::model
