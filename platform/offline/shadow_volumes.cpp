// SPDX-License-Identifier: GPL-3.0-or-later
// Disks leaving and coming back: which shadowed volumes are away, a volume's move to another
// root, and moving the thumbnails held under its earlier roots folder by folder.
#include "platform/offline/shadow_impl.h"

#include "foundation/path.h"
#include "platform/volume.h"
#include "xmp/sidecar_manager.h"

#include <algorithm>

namespace pm::offline {

// Returns the earlier root only when a known disk came back elsewhere and no other volume is
// mounted at the old place. A disk last seen on /Volumes/A and now on /Volumes/B gives /Volumes/A.
std::optional<std::string> OfflineDiskShadow::volumeArrived(const std::string& mountPoint) {
  Impl& impl = *impl_;
  if (impl.off()) return std::nullopt;
  const std::string root = pm::path::normalized(mountPoint);
  const auto identity = volumeIdentityOf(root);
  std::optional<std::string> previous;
  {
    std::lock_guard lock(impl.mutex);
    // Done before the identity is considered: whatever is mounted here now, this root must no
    // longer be answered from the shadow.
    impl.offlineRoots.erase(pm::path::key(root));
    impl.transformMemo.clear();
    if (identity) {
      if (auto v = impl.volumes.find(identity->key); v != impl.volumes.end()) {
        ShadowVolume& volume = v->second;
        volume.lastSeenAt = shadowNow();
        if (!pm::path::samePath(volume.mountPoint, root)) {
          previous = volume.mountPoint;
          volume.previousMountPoints.push_back(volume.mountPoint);
          // Folders done for the last move have their thumbnails under the root just left, so each
          // must be moved again.
          volume.rekeyedFolders.clear();
          volume.mountPoint = root;
        }
        impl.dirtyVolumes.insert(identity->key);
      }
    }
    if (previous) {
      const std::string previousKey = pm::path::key(*previous);
      // Two recorded volumes may have used the same root. This volume already has its new mount
      // point, so only another one can keep the old root offline.
      const bool held = std::any_of(impl.volumes.begin(), impl.volumes.end(), [&](const auto& entry) {
        return pm::path::key(entry.second.mountPoint) == previousKey;
      });
      if (!held) impl.offlineRoots.erase(previousKey);
    }
    // Stored under the mutex so the flag read without a lock follows the set of roots.
    impl.anyOffline.store(!impl.offlineRoots.empty());
  }
  pm::xmp::forgetAllCachedMetadata();
  if (!previous) return std::nullopt;
  impl.scheduleSave();
  shadowLog("the disk " + identity->key.substr(0, 8) + " came back on " + root + " - it was " + *previous);
  // The index keeps the move; only the answer to the caller is withheld.
  if (pm::platform::isVolumeMountPoint(*previous)) {
    shadowLog(*previous + " is another disk now: the favourites that point there are not moved");
    return std::nullopt;
  }
  return previous;
}

// Only a root that is some recorded volume's mount point goes offline; for other disks there is
// nothing to answer from.
void OfflineDiskShadow::volumeRemoved(const std::string& mountPoint) {
  Impl& impl = *impl_;
  const std::string key = pm::path::key(mountPoint);
  bool found = false;
  {
    std::lock_guard lock(impl.mutex);
    found = std::any_of(impl.volumes.begin(), impl.volumes.end(),
                        [&](const auto& entry) { return pm::path::key(entry.second.mountPoint) == key; });
    if (found) impl.offlineRoots.insert(key);
    impl.anyOffline.store(!impl.offlineRoots.empty());
    impl.transformMemo.clear();
  }
  if (!found) return;
  pm::xmp::forgetAllCachedMetadata();
  shadowLog(mountPoint + " switches to its shadow");
}

// Moves one folder's thumbnails, after that folder is recorded, so a returning disk's cache
// follows it bit by bit. Nothing happens for a volume that never changed root or a folder already
// done.
void OfflineDiskShadow::Impl::rekeyThumbnails(const std::string& volumeKey, const std::string& folderPath,
                                              const std::string& relative) {
  ThumbnailCache* thumbnails = cache.load();
  if (!thumbnails) return;
  std::vector<std::string> previousRoots;
  std::vector<std::string> names;
  {
    std::lock_guard lock(mutex);
    const auto v = volumes.find(volumeKey);
    if (v == volumes.end() || v->second.previousMountPoints.empty()) return;
    const auto& done = v->second.rekeyedFolders;
    if (std::find(done.begin(), done.end(), relative) != done.end()) return;
    const auto f = v->second.folders.find(relative);
    // An empty folder is not marked as done, so photos recorded there later still get their turn.
    if (f == v->second.folders.end() || f->second.files.empty()) return;
    previousRoots = v->second.previousMountPoints;
    for (const ShadowFile& file : f->second.files) names.push_back(file.name);
  }
  // Every earlier root is tried: after moves from A to B to C, a folder not opened while on B
  // still has its thumbnails under A.
  for (const std::string& previousRoot : previousRoots) {
    const std::string oldFolder = relative.empty() ? previousRoot : pm::path::join(previousRoot, relative);
    for (const std::string& name : names)
      thumbnails->moveCachedSource(pm::path::join(oldFolder, name), pm::path::join(folderPath, name));
  }
  {
    std::lock_guard lock(mutex);
    if (auto v = volumes.find(volumeKey); v != volumes.end()) {
      // Marked only after the moves, so work cut short is repeated at the next recording.
      v->second.rekeyedFolders.push_back(relative);
      dirtyVolumes.insert(volumeKey);
    }
  }
  scheduleSave();
  shadowLog("thumbnails re-keyed for " + pm::path::lastComponent(folderPath) +
            " (the disk came back on another root)");
}

} // namespace pm::offline
