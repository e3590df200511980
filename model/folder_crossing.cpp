// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the folder the viewer continues into.
#include "model/folder_crossing.h"

#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "model/folder_manager.h"
#include "model/prefs_store.h"

#include <algorithm>

namespace pm::model {

// Works out where the viewer may go when it steps off either end of a folder. viewerCrossingStart
// gives the starting folder and crossingParentKeys the set of ancestors that bounds the climb, and
// both are inputs of adjacentFolderWithPhotos. That search lists one parent at a time through
// sortedSubfolders and probes the siblings with folderHasSupportedFile. Paths are normalised
// before their parent is taken and are matched by pm::path::key. Nothing is kept between calls, so
// each search reads the folders afresh.
bool viewerContinuesToNextFolder(PrefsStore& prefs) {
  return prefs.getBool(kViewerContinueKey).value_or(true);
}

std::optional<std::string> viewerCrossingStart(bool continueToNext, bool subfoldersShown, bool diskAvailable,
                                               const std::optional<std::string>& openFolder) {
  if (!continueToNext || subfoldersShown || !diskAvailable || !openFolder || openFolder->empty())
    return std::nullopt;
  const std::string folder = pm::path::normalized(*openFolder);
  if (folder.empty() || !pm::path::isDirectory(folder)) return std::nullopt;
  return folder;
}

std::unordered_set<std::string> crossingParentKeys(const std::string& start,
                                                   const std::function<bool(const std::string&)>& allowed) {
  std::unordered_set<std::string> keys;
  if (!allowed) return keys;
  std::string current = pm::path::normalized(start);
  // The set is an unbroken chain: the first refused parent ends the walk, even if a higher one
  // would be allowed. From /v/a/b/c, with a and b allowed below a root /v, it holds the keys of
  // /v/a/b and /v/a. The start is not in it, and a folder directly under a volume root gets an
  // empty set.
  while (!current.empty() && !pm::path::isVolumeRoot(current)) {
    const std::string parent = pm::path::normalized(pm::path::parent(current));
    if (parent.empty() || pm::path::samePath(parent, current) || pm::path::isVolumeRoot(parent) ||
        !allowed(parent))
      break;
    keys.insert(pm::path::key(parent));
    current = parent;
  }
  return keys;
}

std::vector<std::string> sortedSubfolders(const std::string& folderIn, const GridSortOrder& order,
                                          const pm::platform::DirectoryLister& lister) {
  const std::string folder = pm::path::normalized(folderIn);
  std::vector<DirectoryEntryFacts> entries;
  if (!lister || folder.empty() || !lister(folder, entries)) return {};
  std::vector<SortRecord> records;
  std::vector<std::string> paths;
  for (const DirectoryEntryFacts& e : entries) {
    // Linked and package folders are never crossed into; the lister already left out hidden ones.
    if (!e.isDirectory || e.isLink || e.isPackage || e.name.empty() || e.name[0] == '.') continue;
    std::string path = pm::path::join(folder, e.name);
    // A zero mtime from the lister counts as unknown and costs one extra read of the file system
    // for that folder.
    SortRecord record = makeFolderSortRecord(e.name, e.mtime ? e.mtime : pm::path::modificationTime(path));
    record.index = paths.size(); // ties keep the listing's order
    records.push_back(std::move(record));
    paths.push_back(std::move(path));
  }
  if (records.size() < 2) return paths;
  sortRecords(records, order);
  std::vector<std::string> ordered;
  ordered.reserve(records.size());
  // index is the position in paths before sorting, so records sorted to indexes 2, 0, 1 give
  // paths[2], paths[0], paths[1]. Each index occurs once, which makes moving the strings out
  // sound.
  for (const SortRecord& r : records) ordered.push_back(std::move(paths[r.index]));
  return ordered;
}

bool folderHasSupportedFile(const std::string& folder, const pm::platform::DirectoryLister& lister) {
  std::vector<DirectoryEntryFacts> entries;
  // A folder that cannot be listed counts as one without photos, so the search passes over it and
  // goes on.
  if (!lister || !lister(pm::path::normalized(folder), entries)) return false;
  return std::any_of(entries.begin(), entries.end(), [](const DirectoryEntryFacts& e) {
    // A broken link is no photo; a link to a folder is not a file whatever its name.
    const bool file = e.isFile || (e.isLink && e.linkReachable && !e.isDirectory);
    return file && pm::filetypes::isSupportedFile(e.name);
  });
}

std::optional<std::string> adjacentFolderWithPhotos(const std::string& start, bool forward,
                                                    const std::unordered_set<std::string>& crossingParents,
                                                    const GridSortOrder& order,
                                                    const pm::platform::DirectoryLister& lister) {
  std::string current = pm::path::normalized(start);
  while (!current.empty() && !pm::path::isVolumeRoot(current)) {
    const std::string parent = pm::path::normalized(pm::path::parent(current));
    // The parent is tested before it is listed, so folders outside the crossing set are never read
    // and an empty set ends the search at once.
    if (parent.empty() || pm::path::samePath(parent, current) ||
        crossingParents.count(pm::path::key(parent)) == 0)
      return std::nullopt;
    const std::vector<std::string> siblings = sortedSubfolders(parent, order, lister);
    const std::string key = pm::path::key(current);
    // The current folder can be missing from the list, for instance when it is a link or hidden.
    // This level is then skipped and the climb goes on.
    const auto here = std::find_if(siblings.begin(), siblings.end(),
                                   [&](const std::string& s) { return pm::path::key(s) == key; });
    if (here != siblings.end()) {
      if (forward) {
        for (auto it = here + 1; it != siblings.end(); ++it)
          if (folderHasSupportedFile(*it, lister)) return *it;
      } else {
        // A reverse iterator made from here refers to the element before it. With siblings a, b,
        // c, d and c current, b is probed first and then a.
        for (auto it = std::make_reverse_iterator(here); it != siblings.rend(); ++it)
          if (folderHasSupportedFile(*it, lister)) return *it;
      }
    }
    // No sibling on this level holds a photo, so the parent becomes the folder whose own siblings
    // are tried next.
    current = parent;
  }
  return std::nullopt;
}

} // namespace pm::model
