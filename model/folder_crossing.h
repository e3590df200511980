// SPDX-License-Identifier: GPL-3.0-or-later
// The full-screen viewer's step past the last (or before the first) photo of a folder: whether
// it may continue, how far up it may climb, and the neighbouring folder, in the grid's folder
// order, that directly holds a photo. The search runs on any thread and touches only its
// arguments and the file system; the rest runs on the UI thread.
#pragma once

#include "model/grid_sort.h"
#include "platform/directory_lister.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace pm::model {

class PrefsStore;

// The preference "ViewerContinueToNextFolder"; true when it is not stored.
bool viewerContinuesToNextFolder(PrefsStore& prefs);

// The open folder, normalised, when crossing is on, subfolders are not shown, its volume is
// available and it is an existing folder; none otherwise.
std::optional<std::string> viewerCrossingStart(bool continueToNext, bool subfoldersShown, bool diskAvailable,
                                               const std::optional<std::string>& openFolder);

// Keys of the ancestors of start within which the search may climb: walks up until a volume
// root, an empty or unchanged parent, or one the predicate rejects (an empty predicate rejects
// all).
std::unordered_set<std::string> crossingParentKeys(const std::string& start,
                                                   const std::function<bool(const std::string&)>& allowed);

// The folder's plain subfolders (no links, no package folders, no hidden ones) in the grid's
// order for folders, ties kept in listing order; none when the folder cannot be listed.
std::vector<std::string> sortedSubfolders(const std::string& folder, const GridSortOrder& order,
                                          const pm::platform::DirectoryLister& lister);

// The folder directly holds a supported file (a plain file, or a link to an existing file).
bool folderHasSupportedFile(const std::string& folder, const pm::platform::DirectoryLister& lister);

// The nearest sibling (forwards: following, else preceding) of start or of one of its ancestors
// within the crossing parents that directly holds a supported file; never descends into the
// siblings' subfolders.
std::optional<std::string> adjacentFolderWithPhotos(const std::string& start, bool forward,
                                                    const std::unordered_set<std::string>& crossingParents,
                                                    const GridSortOrder& order,
                                                    const pm::platform::DirectoryLister& lister);

} // namespace pm::model
