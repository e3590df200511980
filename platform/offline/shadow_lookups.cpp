// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the shadow while a disk is away (listings, recorded files, the sidecar store's paths),
// noting sidecar edits made there, and copying a disk sidecar into the store.
#include "platform/offline/shadow_impl.h"

#include "foundation/crypto.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/xmp_text.h"

#include <algorithm>

namespace pm::offline {

// Answers from the recorded index with no disk access. Nothing comes back when no offline volume
// holds the path or the folder was never recorded; a folder recorded as empty gives an empty
// listing instead, so callers can tell the two apart.
std::optional<pm::model::OfflineListing> OfflineDiskShadow::offlineListing(const std::string& folder) {
  Impl& impl = *impl_;
  // One atomic load ends the call while no disk is away, before any path work or locking.
  if (!impl.anyOffline.load()) return std::nullopt;
  const std::string normalised = pm::path::normalized(folder);
  const std::string key = pm::path::key(normalised);
  ShadowFolder copy;
  {
    std::lock_guard lock(impl.mutex);
    std::string folderKey;
    ShadowVolume* volume = impl.findOfflineVolume(key, &folderKey);
    if (!volume) return std::nullopt;
    const auto it = volume->folders.find(folderKey);
    if (it == volume->folders.end()) return std::nullopt;
    // The copy lets the sorting and path joining below run without the mutex, while a recording
    // may replace this entry.
    copy = it->second;
  }
  std::sort(copy.subfolders.begin(), copy.subfolders.end());
  pm::model::OfflineListing listing;
  // Paths are built on the folder the caller asked for, not on the volume's recorded mount point,
  // so entries sit under the caller's own root.
  for (const std::string& name : copy.subfolders)
    listing.subfolders.push_back(pm::path::join(normalised, name));
  for (const ShadowFile& f : copy.files)
    listing.files.push_back({pm::path::join(normalised, f.name), f.mtime, f.sidecarName.has_value()});
  return listing;
}

// The parent folder is looked up by its path key, the file by its last component as spelled in the
// normalised path. The result is a copy because a pointer into the index is valid only while the
// mutex is held.
std::optional<ShadowFile> OfflineDiskShadow::Impl::lookupFile(const std::string& path) {
  if (!anyOffline.load()) return std::nullopt;
  const std::string normalised = pm::path::normalized(path);
  const std::string folderPart = pm::path::key(pm::path::parent(normalised));
  const std::string name = pm::path::lastComponent(normalised);
  std::lock_guard lock(mutex);
  std::string folderKey;
  ShadowVolume* volume = findOfflineVolume(folderPart, &folderKey);
  if (!volume) return std::nullopt;
  const auto it = volume->folders.find(folderKey);
  if (it == volume->folders.end()) return std::nullopt;
  if (const ShadowFile* f = it->second.findFile(name)) return *f;
  return std::nullopt;
}

std::optional<ShadowFile> OfflineDiskShadow::lookupFile(const std::string& photo) {
  return impl_->lookupFile(photo);
}

// Tests the root alone: a path on an offline volume counts as shadowed even if its folder was
// never recorded, where lookupFile and offlineListing return nothing.
bool OfflineDiskShadow::isShadowed(const std::string& path) {
  Impl& impl = *impl_;
  if (!impl.anyOffline.load()) return false;
  const std::string key = pm::path::key(path);
  std::lock_guard lock(impl.mutex);
  for (const std::string& root : impl.offlineRoots)
    if (relativeTo(key, root)) return true;
  return false;
}

// A recorded sidecar name wins; otherwise the name is derived. With IMG_1.JPG and the raw
// IMG_1.CR3 in one folder, the JPG gets IMG_1.JPG.xmp and the raw gets IMG_1.xmp, so the two do
// not share a sidecar. A null folder means no known siblings and gives the plain stem. A folder
// taken from the index needs the mutex held during the call.
std::string shadowSidecarName(const ShadowFolder* folder, std::string_view photo) {
  const std::string name = pm::path::lastComponent(photo);
  if (folder) {
    if (const ShadowFile* f = folder->findFile(name); f && f->sidecarName) return *f->sidecarName;
  }
  const std::string stem = pm::path::stem(name);
  const std::string extension = pm::path::extension(name);
  if (!extension.empty() && folder && !pm::filetypes::isRawFile(name)) {
    for (const ShadowFile& other : folder->files) {
      if (other.name != name && pm::path::stem(other.name) == stem && pm::filetypes::isRawFile(other.name))
        return stem + "." + extension + ".xmp";
    }
  }
  return stem + ".xmp";
}

// Gives the place in the store where the photo's sidecar belongs, without checking that a file is
// there. Pass createFolders when about to write.
std::optional<std::string> OfflineDiskShadow::shadowSidecarPath(const std::string& photo,
                                                                bool createFolders) {
  Impl& impl = *impl_;
  if (!impl.anyOffline.load() || impl.off()) return std::nullopt;
  const std::string normalised = pm::path::normalized(photo);
  const std::string parentKey = pm::path::key(pm::path::parent(normalised));
  std::string volumeKey;
  std::string relative;
  std::string name;
  {
    std::lock_guard lock(impl.mutex);
    std::string rest;
    ShadowVolume* volume = impl.findOfflineVolume(parentKey, &rest);
    if (!volume) return std::nullopt;
    // Everything needed later is copied out here, since the volume and folder pointers must not be
    // used once the lock is released.
    volumeKey = volume->volumeUUID;
    const auto it = volume->folders.find(rest);
    const ShadowFolder* folder = it == volume->folders.end() ? nullptr : &it->second;
    // A folder that was never recorded still gets a store path, built from the remainder of the
    // looked-up key.
    relative = folder ? folder->relative : rest;
    name = shadowSidecarName(folder, normalised);
  }
  const std::string folder = impl.sidecarFolder(volumeKey, relative);
  if (createFolders) impl.ensureFolder(folder);
  return pm::path::join(folder, name);
}

// Call this after the sidecar is in the store: without a file there the edit is not noted. The
// pending entry added here is what reconcileNow later works through when the disk is back.
void OfflineDiskShadow::noteOfflineSidecarWritten(const std::string& photo) {
  // Noted here on the caller's thread rather than on the queue: a stop that follows at once then
  // finds the edit in the index it saves.
  Impl& impl = *impl_;
  if (!isShadowed(photo)) return;
  const auto sidecar = shadowSidecarPath(photo, false);
  if (!sidecar || !pm::xmp::fileExists(*sidecar)) return;
  const std::string normalised = pm::path::normalized(photo);
  const std::string folderPart = pm::path::key(pm::path::parent(normalised));
  const std::string name = pm::path::lastComponent(normalised);
  bool noted = false;
  {
    std::lock_guard lock(impl.mutex);
    std::string folderKey;
    if (ShadowVolume* volume = impl.findOfflineVolume(folderPart, &folderKey)) {
      if (auto it = volume->folders.find(folderKey); it != volume->folders.end()) {
        ShadowFolder& folder = it->second;
        // A photo the index does not know gets a minimal entry, stamped with the current time.
        // reconcileNow drops a pending edit whose file entry or sidecar name is absent, so both
        // are filled in here.
        if (!folder.findFile(name)) {
          ShadowFile added;
          added.name = name;
          added.mtime = shadowNow();
          folder.files.push_back(std::move(added));
          folder.rebuildIndex();
        }
        ShadowFile* file = folder.findFile(name);
        // Only a missing name is filled in. The recorded digest stays as it was, because
        // reconcileNow needs the disk's last seen state to tell whether either side changed.
        if (file && !file->sidecarName) file->sidecarName = pm::path::lastComponent(*sidecar);
      }
      const std::string key = editKey(folderKey, name);
      auto& pending = volume->pendingOfflineEdits;
      // Saving the same photo several times leaves one pending entry.
      if (std::find(pending.begin(), pending.end(), key) == pending.end()) pending.push_back(key);
      impl.dirtyVolumes.insert(volume->volumeUUID);
      noted = true;
    }
    // The remembered transform predates this edit, so it must be worked out again.
    impl.transformMemo.erase(pm::path::key(normalised));
  }
  if (!noted) return;
  shadowLog("sidecar of " + name + " written in the shadow (the disk is not connected)");
  if (impl.stopping.load())
    impl.save(); // the stop's save has run or is running; this one follows it
  else
    impl.scheduleSave();
}

// The digest is taken from the text read back from the store copy, not from the raw bytes, so it
// is comparable with the digests reconcileNow computes through the same lenient reader. Any failed
// step returns nothing, and callers then record no new sidecar facts. It reads and writes files,
// so it is called without the mutex.
std::optional<std::string> OfflineDiskShadow::Impl::copySidecarIntoShadow(const std::string& sidecarPath,
                                                                          const VolumeIdentity& identity,
                                                                          const std::string& relativeFolder) {
  const std::string folder = sidecarFolder(identity.key, relativeFolder);
  ensureFolder(folder);
  const std::string destination = pm::path::join(folder, pm::path::lastComponent(sidecarPath));
  std::string bytes;
  if (!pm::xmp::readFileBytes(sidecarPath, bytes, 0)) return std::nullopt;
  std::string error;
  if (!pm::xmp::writeFileAtomically(destination, bytes, &error)) return std::nullopt;
  const auto text = pm::xmp::readSidecarTextLenient(destination);
  if (!text) return std::nullopt;
  return pm::crypto::sha256Hex(*text);
}

} // namespace pm::offline
