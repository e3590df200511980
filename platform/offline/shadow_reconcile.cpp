// SPDX-License-Identifier: GPL-3.0-or-later
// Bringing the sidecar edits made while a disk was away back to the disk: each pending edit's
// store copy is compared with the disk's sidecar and the digest recorded when the disk was last
// seen; the edit is written back, or both versions are kept with a conflict copy beside the photo.
//
// An edit leaves the pending list only once nothing of it can be lost: a copy that cannot be
// read, or a conflict copy that cannot be written, keeps it for the next run.
#include "platform/offline/shadow_impl.h"

#include "foundation/crypto.h"
#include "foundation/path.h"
#include "platform/volume.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_text.h"

#include <algorithm>

namespace pm::offline {

namespace shadow_reconcile_detail {

// Writes the text as the disk sidecar and refreshes what the sidecar layer caches for the photo.
struct WriteBackSidecar {
  std::string sidecarPath;
  std::string photoPath;
  std::string label;

  bool operator()(const std::string& text) const {
    const pm::xmp::SidecarWriteResult result = pm::xmp::writeTextToSidecar(text, sidecarPath, photoPath);
    if (result.status == pm::xmp::kWriteOk) return true;
    shadowLog(label + ": the sidecar was not written back to the disk: " + result.message);
    return false;
  }
};

// The losing version beside the photo; false (logged) when it could not be written.
bool writeConflictCopy(const std::string& text, const std::string& photo) {
  const std::string path = pm::path::join(pm::path::parent(photo), pm::path::stem(photo) + ".xmp.conflict-" +
                                                                       conflictStamp(shadowNow()));
  std::string error;
  if (pm::xmp::writeFileAtomically(path, text, &error)) return true;
  shadowLog("conflict copy not written (" + path + "): " + error);
  return false;
}

} // namespace shadow_reconcile_detail

void OfflineDiskShadow::reconcile(const std::string& mountPoint, std::function<void()> done) {
  Impl* impl = impl_.get();
  if (impl->off()) {
    impl->deliver(std::move(done));
    return;
  }
  impl->shadowQueue.post([impl, mount = pm::path::normalized(mountPoint), done = std::move(done)]() mutable {
    impl->reconcileNow(mount);
    impl->deliver(std::move(done));
  });
}

void OfflineDiskShadow::Impl::refreshShadowSidecarFacts(const VolumeIdentity& identity,
                                                        const std::string& relative, const std::string& name,
                                                        const std::string& photo) {
  const auto sidecar = pm::xmp::findSidecar(photo);
  if (!sidecar || pm::path::lowercaseExtension(*sidecar) != "xmp") return;
  auto digest = copySidecarIntoShadow(*sidecar, identity, relative);
  if (!digest) return;
  const auto stamp = pm::xmp::fileStamp(*sidecar);
  std::lock_guard lock(mutex);
  const auto v = volumes.find(identity.key);
  if (v == volumes.end()) return;
  const auto f = v->second.folders.find(relative);
  if (f == v->second.folders.end()) return;
  ShadowFile* file = f->second.findFile(name);
  if (!file) return;
  file->sidecarName = pm::path::lastComponent(*sidecar);
  file->sidecarDigest = std::move(*digest);
  file->sidecarMtime = stamp ? double(stamp->modifiedNs) / 1e9 : 0;
  file->sidecarSize = stamp ? stamp->size : 0;
  dirtyVolumes.insert(identity.key);
}

void OfflineDiskShadow::Impl::reconcileNow(const std::string& mountPoint) {
  using shadow_reconcile_detail::writeConflictCopy;
  if (off() || !pm::platform::isVolumeMountPoint(mountPoint)) return;
  const auto identity = volumeIdentityOf(mountPoint);
  if (!identity) return;
  std::vector<std::string> pending;
  {
    std::lock_guard lock(mutex);
    if (auto v = volumes.find(identity->key); v != volumes.end()) pending = v->second.pendingOfflineEdits;
  }
  if (pending.empty()) return;

  int writtenBack = 0;
  int conflicts = 0;
  std::vector<std::string> finished;
  for (const std::string& key : pending) {
    const auto [folderKey, name] = splitEditKey(key);
    std::string relative;
    std::optional<ShadowFile> file;
    {
      std::lock_guard lock(mutex);
      if (auto v = volumes.find(identity->key); v != volumes.end()) {
        if (auto f = v->second.folders.find(folderKey); f != v->second.folders.end()) {
          relative = f->second.relative;
          if (const ShadowFile* found = f->second.findFile(name)) file = *found;
        }
      }
    }
    if (!file || !file->sidecarName) {
      finished.push_back(key);
      continue;
    }
    const std::string storePath = pm::path::join(sidecarFolder(identity->key, relative), *file->sidecarName);
    const auto storeText = pm::xmp::readSidecarTextLenient(storePath);
    if (!storeText) {
      // Only a copy that is gone is given up; any other read error may pass.
      if (!pm::xmp::fileExists(storePath)) {
        finished.push_back(key);
      } else {
        shadowLog(file->name + ": the edit made with the disk away cannot be read from " + storePath +
                  ": it stays pending");
      }
      continue;
    }
    const std::string storeDigest = pm::crypto::sha256Hex(*storeText);
    if (file->sidecarDigest && storeDigest == *file->sidecarDigest) {
      finished.push_back(key);
      continue;
    }
    const std::string diskFolder =
        relative.empty() ? identity->mountPoint : pm::path::join(identity->mountPoint, relative);
    const std::string diskSidecar = pm::path::join(diskFolder, *file->sidecarName);
    const std::string photo = pm::path::join(diskFolder, file->name);
    const auto diskText = pm::xmp::readSidecarTextLenient(diskSidecar);
    if (!diskText && pm::xmp::fileExists(diskSidecar)) {
      // A disk sidecar that exists but cannot be read is never overwritten unseen.
      shadowLog(file->name + ": the sidecar on the disk cannot be read: the offline edit stays pending");
      continue;
    }
    const shadow_reconcile_detail::WriteBackSidecar writeBack{diskSidecar, photo, file->name};
    const bool diskUnchanged =
        !diskText || (file->sidecarDigest && pm::crypto::sha256Hex(*diskText) == *file->sidecarDigest);
    bool tail = false;
    if (diskUnchanged) {
      if (writeBack(*storeText)) {
        ++writtenBack;
        tail = true;
      }
    } else {
      ++conflicts;
      switch (pm::xmp::compareByModifyDate(*storeText, *diskText)) {
      case 0:
        if (writeConflictCopy(*storeText, photo)) {
          shadowLog(file->name +
                    ": the disk has a newer document; the offline edit is in .xmp.conflict-\u2026");
          tail = true;
        }
        break;
      case 1:
        // Without the disk's version saved beside the photo, overwriting it would lose it.
        if (writeConflictCopy(*diskText, photo)) {
          const bool written = writeBack(*storeText);
          if (written) ++writtenBack;
          shadowLog(
              file->name +
              ": the edit made with the disk away wins; what was on the disk is in .xmp.conflict-\u2026");
          tail = written;
        }
        break;
      default:
        tail = true;
        break;
      }
    }
    if (!tail) continue;
    refreshShadowSidecarFacts(*identity, relative, name, photo);
    pm::xmp::forgetCachedMetadata(photo);
    finished.push_back(key);
  }
  {
    std::lock_guard lock(mutex);
    if (auto v = volumes.find(identity->key); v != volumes.end()) {
      auto& list = v->second.pendingOfflineEdits;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const std::string& k) {
                                  return std::find(finished.begin(), finished.end(), k) != finished.end();
                                }),
                 list.end());
      dirtyVolumes.insert(identity->key);
    }
  }
  shadowLog("reconciled " + std::to_string(writtenBack) + " sidecars on " + mountPoint + " (" +
            std::to_string(conflicts) + " conflicts, " + std::to_string(pending.size()) +
            " offline edits pending)");
  scheduleSave();
  if ((writtenBack > 0 || conflicts > 0) && config.onReconciled) {
    deliver([this] {
      if (!stopping.load()) config.onReconciled();
    });
  }
}

} // namespace pm::offline
