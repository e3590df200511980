// SPDX-License-Identifier: GPL-3.0-or-later
// Volumes coming and going: the favourites' states, the search index's roots, the offline
// shadow, and the open folder switching between its live listing and the shadow's; a disk that
// comes back under another mount point carries its favourites and the open folder along.
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "platform/volume.h"
#include "platform/volume_source.h"

namespace pm::model {

namespace folder_volumes_detail {

// The mount points at which the volume now mounted at root (same file-system UUID) was seen
// before and that hold no volume now: where its favourites may still point.
std::vector<std::string> earlierRootsOf(const std::string& root) {
  std::vector<std::string> roots;
  const pm::platform::VolumeFacts facts = pm::platform::volumeInfo(root);
  if (!pm::path::samePath(facts.root, root) || facts.volumeGuidPath.size() < 3) return roots;
  const std::string uuid = facts.volumeGuidPath.substr(1, facts.volumeGuidPath.size() - 2);
  for (const pm::platform::KnownVolume& known : pm::platform::volumeSource()->knownVolumes().all())
    if (known.uuid == uuid && !pm::path::samePath(known.root, root) &&
        !pm::platform::isVolumeMountPoint(known.root))
      roots.push_back(known.root);
  return roots;
}

} // namespace folder_volumes_detail

void FolderManager::volumeDidMount(const std::string& root) {
  const std::string r = pm::path::normalized(root);
  if (r.empty()) return;
  log("disco collegato: " + r);
  std::optional<std::string> previous;
  if (deps_.offlineShadow) previous = deps_.offlineShadow->volumeArrived(r);
  if (previous) {
    if (!pm::path::samePath(*previous, r)) rebaseFavorites(*previous, r);
  } else {
    // Without the shadow's answer the volume table tells: one UUID seen at another mount point.
    for (const std::string& earlier : folder_volumes_detail::earlierRootsOf(r)) rebaseFavorites(earlier, r);
  }
  refreshFavoriteStates();
  std::vector<std::string> onVolume;
  for (const FavoriteFolder& f : favorites_)
    if (pm::platform::isAtOrInside(f.path, r)) onVolume.push_back(f.path);
  for (const std::string& path : onVolume) {
    if (deps_.searchHooks) deps_.searchHooks->setRootAvailable(path, true);
    if (deps_.cacheHooks) deps_.cacheHooks->refreshFavoriteThumbnail(path, true);
  }
  saveFavorites(); // the returned favourites answer again: their identities are refreshed
  if (deps_.fileMonitor) deps_.fileMonitor->rescan("volume mounted");
  if (deps_.offlineShadow) {
    std::weak_ptr<int> alive = aliveToken_;
    deps_.offlineShadow->reconcile(r, [this, alive, r] {
      if (!alive.lock()) return;
      if (currentFolder_ && pm::platform::isAtOrInside(*currentFolder_, r)) rescanNow();
    });
  }
  if (!currentFolder_ || !pm::platform::isAtOrInside(*currentFolder_, r)) return;
  const std::string c = *currentFolder_;
  volumeOnline_ = true;
  notify(kChangeAvailability);
  if (deps_.cacheHooks) deps_.cacheHooks->noteCurrentFolder(c);
  rescanNow();
  startMonitoring(c);
  if (deps_.cacheHooks) deps_.cacheHooks->pregenerateFolderPreviews(c);
  if (deps_.offlineShadow) deps_.offlineShadow->warmTree(onVolume);
}

void FolderManager::volumeDidUnmount(const std::string& root) {
  const std::string r = pm::path::normalized(root);
  if (r.empty()) return;
  log("disco scollegato: " + r);
  if (deps_.offlineShadow) deps_.offlineShadow->volumeRemoved(r);
  refreshFavoriteStates();
  if (deps_.searchHooks) deps_.searchHooks->setVolumeAvailable(r, false);
  if (!currentFolder_ || !pm::platform::isAtOrInside(*currentFolder_, r)) return;
  const std::string c = *currentFolder_;
  volumeOnline_ = false;
  notify(kChangeAvailability);
  stopMonitoring();
  if (!showFromShadow(c)) clearGridItems();
}

void FolderManager::rebaseFavorites(const std::string& oldRoot, const std::string& newRoot) {
  bool changed = false;
  for (FavoriteFolder& f : favorites_)
    if (const std::optional<std::string> moved = pm::path::rebase(f.path, oldRoot, newRoot)) {
      f = FavoriteFolder(*moved);
      changed = true;
    }
  if (currentFolder_)
    if (const std::optional<std::string> moved = pm::path::rebase(*currentFolder_, oldRoot, newRoot)) {
      setCurrentFolder(*moved);
      // The folder is not reopened (the mount rescans it), so remember it at its new place here.
      saveLastDirectory(*moved);
    }
  if (!changed) return;
  saveFavorites();
  notify(kChangeFavorites);
  if (deps_.searchHooks) deps_.searchHooks->setLibraryRoots(favoritePaths(), false);
  watchLibrary();
  log("preferiti spostati da " + pm::path::normalized(oldRoot) + " a " + pm::path::normalized(newRoot) +
      ": il disco e' tornato altrove");
}

} // namespace pm::model
