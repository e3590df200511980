// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's remembered selection, kept in memory: the selected photo or folder and the
// multi-selection. (Remembering it across runs through the preferences comes later.)
//
// UI thread only; no locking.
#pragma once

#include "model/image_file.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {

// What the selection asks the folder model: the photo of a path key, or null.
class SelectionImageSource {
public:
  virtual ~SelectionImageSource() = default;
  virtual const ImageFile* imageForPath(const std::string& key) = 0;
};

class SelectionMemory {
public:
  SelectionMemory() = default;

  // Paths are normalised; an empty optional clears.
  void selectImage(const std::optional<std::string>& path);
  void selectFolder(const std::optional<std::string>& path);
  void setMultiSelection(std::vector<std::string> paths);
  // Forgets the photo, the folder and the multi-selection.
  void clear();
  // A held selection waiting for a listing (none kept yet): nothing to apply.
  void applyHeldSelection(double now) { (void)now; }
  // Drops a selected photo that the image source no longer knows; true when the selection
  // still stands.
  bool validate();

  const std::optional<std::string>& selectedImage() const { return image_; }
  const std::optional<std::string>& selectedFolder() const { return folder_; }
  const std::vector<std::string>& multiSelection() const { return multi_; }

  void setImageSource(SelectionImageSource* source) { source_ = source; }
  // Called after every change of the selection.
  std::function<void()> onChange;

private:
  void changed();

  SelectionImageSource* source_ = nullptr;
  std::optional<std::string> image_;
  std::optional<std::string> folder_;
  std::vector<std::string> multi_;
};

} // namespace pm::model
