// SPDX-License-Identifier: GPL-3.0-or-later
// The item list helpers, the viewer crossing path helpers and the catalog stand-ins.
#include "model/sort_filter_group.h"

#include "foundation/path.h"
#include "model/work_queues.h"

#include <algorithm>
#include <mutex>

namespace pm::model {

// Supports stepping from one folder to the next in the viewer, and moving paths to a new root.
// viewerCrossingTarget decides whether a folder qualifies, crossingAncestors collects the keys of
// the permitted folders above it, and rerootPath rewrites a path whose root has changed. The
// functions keep no state between calls, and the path helpers normalise their input before working
// on it.
std::vector<ImageFile> imagesOf(const std::vector<BrowserItem>& items) {
  return FolderScan::imageFilesOf(items);
}

std::unordered_set<std::string> crossingAncestors(const std::string& folder,
                                                  const std::function<bool(const std::string&)>& allowed) {
  std::unordered_set<std::string> keys;
  if (!allowed) return keys;
  std::string current = pm::path::normalized(folder);
  while (!pm::path::isVolumeRoot(current)) {
    const std::string parent = pm::path::normalized(pm::path::parent(current));
    // With volume root R, starting at R/a/b/c yields the keys of R/a/b and R/a when both are
    // allowed; R itself is left out. A refused parent ends the climb, so the folders above it are
    // not asked about.
    if (parent.empty() || pm::path::samePath(parent, current) || pm::path::isVolumeRoot(parent) ||
        !allowed(parent))
      break;
    keys.insert(pm::path::key(parent));
    current = parent;
  }
  return keys;
}

std::unordered_set<std::string> viewerAncestorWalk(const std::string& folder,
                                                   const std::function<bool(const std::string&)>& allowed) {
  return crossingAncestors(folder, allowed);
}

std::optional<std::string> rerootPath(const std::string& pathIn, const std::string& oldRootIn,
                                      const std::string& newRootIn) {
  const std::string path = pm::path::normalized(pathIn);
  const std::string oldRoot = pm::path::normalized(oldRootIn);
  const std::string newRoot = pm::path::normalized(newRootIn);
  if (pm::path::samePath(path, oldRoot)) return newRoot;
  if (!pm::path::isInside(path, oldRoot, false)) return std::nullopt;
  // Moving /a/b/c.jpg from /a to /x leaves /b/c.jpg, then b/c.jpg without the slash, which joins
  // to /x/b/c.jpg.
  std::string rest = path.substr(oldRoot.size());
  while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
  return pm::path::join(newRoot, rest);
}

std::optional<std::string> viewerCrossingTarget(const ViewerCrossingInput& input) {
  if (!input.continueToNextFolder || input.showSubfolders || !input.volumeOnline || !input.folder)
    return std::nullopt;
  // Tested last, so the disk is not asked when the volume is offline or crossing is off.
  if (!pm::path::isDirectory(*input.folder)) return std::nullopt;
  return pm::path::normalized(*input.folder);
}

void offerToViewerCrossing(const std::string& folder, const std::vector<ImageFile>&, double,
                           SelectionMemory&) {
  logStandIn("pm::model::offerToViewerCrossing", folder);
}

} // namespace pm::model
