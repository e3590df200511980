// SPDX-License-Identifier: GPL-3.0-or-later
// Selections held across a relist of the grid: the list hold (photos to select in the next
// filter pass's list), the rename hold (a renamed photo to select when its folder is listed
// again) and the folder jump (the first or last photo of a folder the viewer crossed into).
// Each has a deadline (10, 20 and 30 seconds) and never overrides a photo the user chose after
// it was taken. Log lines go to the category "selection". UI thread only.
#pragma once

#include "model/image_file.h"

#include <optional>
#include <string>
#include <vector>

namespace pm::model {

class SelectionMemory;

// Photos to select in the list of the next filter pass started after the hold was taken.
struct HeldSelection {
  std::vector<std::string> paths; // normalised, unique by key, in the order given
  int passNumber = 0;             // the newest filter pass started when the hold was taken
  double deadline = 0;            // wall-clock seconds since 1970
  std::string reason;             // the caller's words, for the log
  bool present = false;

  bool isPending(double now) const { return present && now < deadline; }
  // Offers a published pass's list; the hold is used up by the first newer pass. True when a
  // held photo was selected.
  bool applyToList(int pass, const std::vector<BrowserItem>& items, double now, SelectionMemory& selection);
};

// The list hold of the candidates (absent and empty ones skipped); not present when none is
// left. With selectNow the first photo is selected at once.
HeldSelection holdSelectionUntilNextList(const std::vector<std::optional<std::string>>& candidates,
                                         const std::string& reason, int pass, double now, bool selectNow,
                                         SelectionMemory& selection);

// A photo (and the multi-selection around it) to select when its folder is listed again.
struct RenameHold {
  std::string folder;               // normalised
  std::optional<std::string> image; // the photo to select
  std::vector<std::string> multi;   // the multi-selection to restore
  double deadline = 0;              // wall-clock seconds since 1970
  bool present = false;

  // Selects the photo and, with two or more paths, the multi-selection.
  void apply(SelectionMemory& selection) const;
  bool appliesTo(const std::optional<std::string>& folderPath, double now) const;
  // A scan of folderPath was published: 0 no hold, 1 dropped, 2 still waiting, 3 found (applied;
  // the caller posts applyForPath).
  int onScanPublished(const std::string& folderPath, const std::vector<ImageFile>& images, double now,
                      SelectionMemory& selection);
  // Applies the found hold again once the grid has the new items, then drops it.
  void applyForPath(const std::string& path, SelectionMemory& selection);
};

// What a rename asks the folder model to keep: a rename hold, or (renaming the selected photo
// in the catalog view) a list hold instead.
struct RenameKeepResult {
  std::optional<RenameHold> renameHold;
  std::optional<HeldSelection> listHold;
};

// After a photo was renamed on disk: selects it by its new path (when it was the selected photo
// or is not part of the multi-selection), carries the multi-selection over, and returns the hold
// to keep.
RenameKeepResult keepSelectionAcrossRename(const std::string& oldPath, const std::string& newPath,
                                           bool catalogActive, bool searchShown, int pass, double now,
                                           SelectionMemory& selection);

// The first (or, backwards, the last) photo of a folder the viewer crossed into, selected when
// that folder's scan is published.
struct FolderJumpSelection {
  std::string folder; // normalised
  bool fromEnd = false;
  double deadline = 0;  // wall-clock seconds since 1970
  double startedAt = 0; // wall-clock seconds since 1970
  bool present = false;

  static FolderJumpSelection make(const std::string& folder, bool fromEnd, double now);
  // The viewer starts no new crossing while this holds (4 seconds).
  bool startedRecently(double now) const { return present && now - startedAt < 4; }
  // A scan was published: selects the first or last photo when it is this folder's scan (then
  // the record is done); an expired record is dropped; another folder's scan leaves it waiting.
  bool onScanPublished(const std::string& folderPath, const std::vector<ImageFile>& images, double now,
                       SelectionMemory& selection);
};

// One photo given a new name.
struct PhotoRename {
  std::string oldPath;
  std::string newPath;
};

// What the grid showed when photos were renamed.
struct RenameStates {
  bool catalogActive = false;
  bool searchPresented = false;
  int passNumber = 0;
};

// The holds a rename asks for: a rename hold for the photo's folder, or (in the catalog view) a
// list hold.
struct RenamePlan {
  std::optional<RenameHold> reveal;
  std::optional<HeldSelection> keep;
};

// Plans the selection after the renames of photos in folder; none when there is nothing to
// follow. The flag is passed on from the caller.
std::optional<RenamePlan> planAfterRename(const std::string& folder, const std::vector<PhotoRename>& renames,
                                          bool flag, const RenameStates& states, double now,
                                          SelectionMemory& selection);

} // namespace pm::model
