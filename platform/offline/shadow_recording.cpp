// SPDX-License-Identifier: GPL-3.0-or-later
// Recording what the browser saw in a folder of a connected volume: sub-folder names, photos
// with time, size and orientation, and a copy of each changed sidecar in the store.
#include "platform/offline/shadow_impl.h"

#include "foundation/path.h"
#include "model/orientation_service.h"
#include "platform/volume.h"
#include "xmp/sidecar_lookup.h"

#include <algorithm>

namespace pm::offline {

namespace shadow_recording_detail {

// The sub-folder names and the photo paths of a listing.
void splitListing(const std::vector<pm::model::BrowserItem>& items, std::vector<std::string>& names,
                  std::vector<std::string>& paths) {
  // Folders are reduced to their names, while everything else is kept as a full path, which
  // recordFolder needs to read the file's times and find its sidecar.
  for (const pm::model::BrowserItem& item : items) {
    if (item.isFolder())
      names.push_back(pm::path::lastComponent(item.path()));
    else
      paths.push_back(item.path());
  }
}

} // namespace shadow_recording_detail

// On the shadow queue.
void OfflineDiskShadow::Impl::recordListing(const std::string& normalised, std::vector<std::string> names,
                                            const std::vector<std::string>& paths) {
  // Checked again because a stop may have come while the task waited in the queue.
  if (off()) return;
  const auto identity = volumeIdentityOf(normalised);
  if (!identity) return;
  const auto relative = relativePathIn(normalised, identity->mountPoint);
  if (!relative) return;
  // Read before the photos are examined: if entries are added or removed during the recording, the
  // stored time is older than the folder's own rather than hiding the change.
  const auto dirMtime = pm::path::modificationTime(normalised);
  recordFolder(*identity, *relative, std::move(names), paths, dirMtime);
  // Must follow recordFolder, since it takes the photo names from the folder entry stored there.
  rekeyThumbnails(identity->key, normalised, *relative);
}

// Splits the listing on the caller's thread and posts only strings, so items need not outlive the
// call.
void OfflineDiskShadow::record(const std::string& folder, const std::vector<pm::model::BrowserItem>& items) {
  Impl* impl = impl_.get();
  if (impl->off()) return;
  std::vector<std::string> names;
  std::vector<std::string> paths;
  shadow_recording_detail::splitListing(items, names, paths);
  std::string normalised = pm::path::normalized(folder);
  impl->shadowQueue.post(
      [impl, normalised = std::move(normalised), names = std::move(names),
       paths = std::move(paths)]() mutable { impl->recordListing(normalised, std::move(names), paths); });
}

// A big folder's listing is split on the shadow queue, not on the caller's (the UI) thread.
void OfflineDiskShadow::recordShared(const std::string& folder,
                                     std::shared_ptr<const std::vector<pm::model::BrowserItem>> items) {
  // A null listing is ignored, unlike an empty one, which is recorded as an empty folder.
  Impl* impl = impl_.get();
  if (impl->off() || !items) return;
  std::string normalised = pm::path::normalized(folder);
  // The shared pointer keeps the listing alive until the task has split it; Impl is held as a
  // plain pointer and must outlive the task.
  impl->shadowQueue.post([impl, normalised = std::move(normalised), items = std::move(items)]() mutable {
    if (impl->off()) return;
    std::vector<std::string> names;
    std::vector<std::string> paths;
    shadow_recording_detail::splitListing(*items, names, paths);
    // The listing is let go here, on this queue.
    items.reset();
    impl->recordListing(normalised, std::move(names), paths);
  });
}

// Works in three steps: copy the old entry under the mutex, examine each photo with the mutex free
// during file access, then replace the whole folder entry at once. The old entry serves to skip
// work for photos and sidecars that have not changed.
void OfflineDiskShadow::Impl::recordFolder(const VolumeIdentity& identity, const std::string& relative,
                                           std::vector<std::string> names,
                                           const std::vector<std::string>& imagePaths,
                                           std::optional<double> dirMtime) {
  const std::string& folderKey = relative;
  std::optional<ShadowFolder> old;
  {
    std::lock_guard lock(mutex);
    if (auto v = volumes.find(identity.key); v != volumes.end()) {
      if (auto f = v->second.folders.find(folderKey); f != v->second.folders.end()) old = f->second;
    }
  }
  std::vector<ShadowFile> files;
  files.reserve(imagePaths.size());
  for (const std::string& path : imagePaths) {
    ShadowFile file;
    file.name = pm::path::lastComponent(path);
    // A photo whose status cannot be read is still recorded, with its time and size left at their
    // defaults.
    const auto status = pm::path::statusTimes(path);
    if (status) {
      file.mtime = status->modificationTime.value_or(0);
      file.size = status->size;
    }
    const ShadowFile* oldEntry = old ? old->findFile(file.name) : nullptr;
    // The orientation is reused only on an exact match of time and size: a file recorded with 500
    // bytes and now holding 501 is read again. Status is required too, since default values could
    // otherwise match an old entry that also had none.
    if (status && oldEntry && oldEntry->mtime == file.mtime && oldEntry->size == file.size &&
        oldEntry->exifOrientation) {
      file.exifOrientation = oldEntry->exifOrientation;
    } else {
      file.exifOrientation =
          exifOrientationOf(pm::model::SidecarOrientationService::shared().pictureOrientation(path));
    }
    // Looked up afresh for each photo, because noteOfflineSidecarWritten can add an edit from
    // another thread while this loop runs.
    bool pending = false;
    {
      std::lock_guard lock(mutex);
      if (auto v = volumes.find(identity.key); v != volumes.end()) {
        const auto& list = v->second.pendingOfflineEdits;
        pending = std::find(list.begin(), list.end(), editKey(folderKey, file.name)) != list.end();
      }
    }
    if (pending) {
      // The store holds the edit made while the disk was away; the disk's sidecar waits for the
      // reconciliation.
      if (oldEntry) {
        // The old digest must survive. If the disk's current digest were stored instead,
        // reconcileNow would take a sidecar changed on the disk for an unchanged one and overwrite
        // it without a conflict copy.
        file.sidecarName = oldEntry->sidecarName;
        file.sidecarDigest = oldEntry->sidecarDigest;
        file.sidecarMtime = oldEntry->sidecarMtime;
        file.sidecarSize = oldEntry->sidecarSize;
      }
      files.push_back(std::move(file));
      continue;
    }
    const auto sidecar = pm::xmp::findSidecar(path);
    // Sidecars with another extension are not copied, and the photo is then recorded as having
    // none.
    if (sidecar && pm::path::lowercaseExtension(*sidecar) == "xmp") {
      const std::string sidecarName = pm::path::lastComponent(*sidecar);
      const auto stamp = pm::xmp::fileStamp(*sidecar);
      // Nanoseconds become seconds, so 1500000000 is stored as 1.5; without a stamp both time and
      // size are 0.
      const double sidecarMtime = stamp ? double(stamp->modifiedNs) / 1e9 : 0;
      const int64_t sidecarSize = stamp ? stamp->size : 0;
      // The copy into the store is skipped only when name, time and size all match and a digest
      // exists.
      if (oldEntry && oldEntry->sidecarName == sidecarName && oldEntry->sidecarMtime == sidecarMtime &&
          oldEntry->sidecarSize == sidecarSize && oldEntry->sidecarDigest) {
        file.sidecarName = oldEntry->sidecarName;
        file.sidecarDigest = oldEntry->sidecarDigest;
        file.sidecarMtime = oldEntry->sidecarMtime;
        file.sidecarSize = oldEntry->sidecarSize;
      } else if (auto digest = copySidecarIntoShadow(*sidecar, identity, relative)) {
        // Filled in only after the copy succeeded. After a failure the name stays empty, so the
        // comparison above cannot match next time and the copy is tried again.
        file.sidecarName = sidecarName;
        file.sidecarDigest = std::move(*digest);
        file.sidecarMtime = sidecarMtime;
        file.sidecarSize = sidecarSize;
      }
    }
    files.push_back(std::move(file));
  }
  // A disk pulled during the loop makes the file reads fail, and the gaps would replace a good
  // entry. The check therefore comes after the last read and before the index is touched.
  if (!pm::platform::isVolumeMountPoint(identity.mountPoint)) {
    shadowLog("the disk left while " + (relative.empty() ? identity.mountPoint : relative) +
              " was being recorded: nothing written");
    return;
  }
  std::sort(names.begin(), names.end());
  {
    std::lock_guard lock(mutex);
    // The first folder recorded on a volume creates its entry; later ones refresh the mount point,
    // trust flag and time below.
    auto [it, created] = volumes.try_emplace(identity.key);
    ShadowVolume& volume = it->second;
    if (created) {
      volume.volumeUUID = identity.key;
      volume.volumeName = identity.name;
    }
    volume.mountPoint = identity.mountPoint;
    volume.mtimeTrusted = identity.mtimeTrusted;
    volume.lastSeenAt = shadowNow();
    ShadowFolder folder;
    folder.relative = relative;
    folder.subfolders = std::move(names);
    folder.files = std::move(files);
    folder.updatedAt = volume.lastSeenAt;
    folder.dirMtime = dirMtime;
    folder.rebuildIndex();
    // The entry is replaced whole, so photos and sub-folders no longer listed drop out of the
    // index.
    volume.folders[folderKey] = std::move(folder);
    dirtyVolumes.insert(identity.key);
  }
  scheduleSave();
}

} // namespace pm::offline
