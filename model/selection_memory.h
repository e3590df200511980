// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's remembered selection: one photo or one folder (kept across runs in two
// preferences), a multi-selection, and a held path that is selected as soon as a listing shows
// it (a file that was just renamed, exported or dropped appears only with the next scan).
//
// UI thread only; no locking. Paths are kept normalised, each with its comparison key.
#pragma once

#include "model/image_file.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {

class PrefsStore;

// What the selection asks the folder model: the photo of a path key, or null.
class SelectionImageSource {
public:
  virtual ~SelectionImageSource() = default;
  virtual const ImageFile* imageForPath(const std::string& key) = 0;
};

inline constexpr const char* kSelectedImageKey = "com.jadewick.selectedImage";
inline constexpr const char* kSelectedFolderKey = "com.jadewick.selectedFolder";

class SelectionMemory {
public:
  // kind 0 asks about an image, 1 about a folder.
  using ExistenceTest = std::function<bool(const std::string& path, int kind)>;

  // Loads the remembered photo and folder; a remembered path that no longer exists is dropped
  // and its preference removed. Without a test the file system is asked. Sends no notice.
  explicit SelectionMemory(PrefsStore* prefs, const ExistenceTest& exists = {});
  SelectionMemory(const SelectionMemory&) = delete;
  SelectionMemory& operator=(const SelectionMemory&) = delete;

  // Chooses one photo; a path clears the folder; none (or empty) clears the photo. A
  // multi-selection is kept only when it holds the photo.
  void selectImage(const std::optional<std::string>& path);
  // Chooses one folder; a path clears the photo. The multi-selection stays.
  void selectFolder(const std::optional<std::string>& path);
  // Not persisted; a notice only when the keys differ in length, order or any element.
  void setMultiSelection(const std::vector<std::string>& paths);
  // Forgets photo and folder (always notifies); the multi-selection stays.
  void clear();
  // The selected photo in the current listing, or null.
  const ImageFile* rememberedImage() const;
  // Keeps the selection while its photo is listed, else forgets photo and folder; false when
  // nothing is selected, the photo is gone, or there is no image source.
  bool validate();
  // Selects path as soon as a listing shows it, for at most `seconds` of wall-clock time.
  void holdSelection(const std::string& path, double seconds);
  // Offers the current listing to the held path; true while it still waits.
  bool applyHeldSelection(double now);

  const std::optional<std::string>& selectedImage() const { return image_; }
  const std::string& selectedImageKey() const { return imageKey_; }
  const std::optional<std::string>& selectedFolder() const { return folder_; }
  const std::vector<std::string>& multiSelection() const { return multiPaths_; }
  bool hasHeldSelection() const { return held_.has_value(); }

  void setImageSource(SelectionImageSource* source) { imageSource_ = source; }

  // The photo or the multi-selection changed: (photo, multi-selection).
  std::function<void(const std::optional<std::string>& image, const std::vector<std::string>& paths)>
      onSelectionChanged;
  // Anything changed.
  std::function<void()> onChange;

private:
  struct Held {
    std::string path;
    std::string key;
    double deadline = 0; // wall-clock seconds since 1970
  };

  void saveImage();
  void saveFolder();
  void selectionChanged();
  void changed();

  PrefsStore* prefs_ = nullptr;
  SelectionImageSource* imageSource_ = nullptr;
  std::optional<std::string> image_;
  std::string imageKey_;
  std::optional<std::string> folder_;
  std::string folderKey_;
  std::vector<std::string> multiPaths_;
  std::vector<std::string> multiKeys_;
  std::optional<Held> held_;
};

} // namespace pm::model
