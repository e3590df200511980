// SPDX-License-Identifier: GPL-3.0-or-later
// The offline disk shadow's life: construction, load at start, the delayed save, the stop
// sequence, and the small operations every other part of the shadow shares.
#include "platform/offline/shadow_impl.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "platform/volume.h"
#include "xmp/sidecar_lookup.h"

#include <algorithm>

namespace pm::offline {

// Folders the store creates are remembered up to this many, then forgotten at once.
constexpr size_t kKnownFoldersLimit = 4096;
// Changes within this many seconds ride on one save.
constexpr double kSaveDelaySeconds = 2.0;

double shadowNow() {
  return pm::model::wallSeconds();
}

void shadowLog(const std::string& message) {
  pm::log::write("offline", message);
}

// ---- Thumbnail cache stand-in -------------------------------------------------------------------

bool ThumbnailCache::isIdle() {
  pm::model::logStandIn("ThumbnailCache::isIdle");
  return true;
}

void ThumbnailCache::moveCachedSource(const std::string& oldPath, const std::string& newPath) {
  pm::model::logStandIn("ThumbnailCache::moveCachedSource", oldPath + " -> " + newPath);
}

XMPTransformState ThumbnailCache::currentTransformState(const std::string& path) {
  pm::model::logStandIn("ThumbnailCache::currentTransformState", path);
  return {};
}

std::vector<ThumbnailCache::CachedRecipe> ThumbnailCache::cachedTransformStates(const std::string& path) {
  pm::model::logStandIn("ThumbnailCache::cachedTransformStates", path);
  return {};
}

// ---- Volume identity ------------------------------------------------------------------------------

std::optional<VolumeIdentity> volumeIdentityOf(const std::string& path) {
  const pm::platform::VolumeFacts facts = pm::platform::volumeInfo(path);
  // No identity means no shadow: the system volume, a path without a root and a volume whose facts
  // could not be read all end here.
  if (facts.root.empty() || facts.isSystemVolume || !facts.infoAvailable) return std::nullopt;
  VolumeIdentity id;
  id.key = volumeKeyOf(facts);
  id.mountPoint = pm::path::normalized(facts.root);
  id.name = facts.label.empty() ? facts.root : facts.label;
  // File times count as reliable only on a drive that is not remote and whose file system is on
  // the trusted list; both must hold.
  id.mtimeTrusted = facts.driveType != pm::platform::kDriveRemote &&
                    pm::platform::isTrustedLocalFileSystem(facts.fileSystem);
  return id;
}

// ---- Impl -----------------------------------------------------------------------------------------

OfflineDiskShadow::Impl::Impl(Config c)
    : config(std::move(c)), saveTimer([this](std::function<void()> job) { shadowQueue.post(std::move(job)); },
                                      "plovermark.offline-save") {}

// Only builds the path and creates nothing. Key "serial-0000002a" and relative "2024/Trip" give
// <store>/serial-0000002a/sidecars/2024/Trip; an empty relative gives the sidecars folder itself.
std::string OfflineDiskShadow::Impl::sidecarFolder(const std::string& volumeKey,
                                                   const std::string& relative) const {
  std::string folder = pm::path::join(pm::path::join(config.folder, volumeKey), "sidecars");
  if (!relative.empty()) folder = pm::path::join(folder, relative);
  return folder;
}

// Takes the mutex itself, so callers must not hold it. The folder is created between two short
// locks, which keeps disk work outside the mutex; two threads may both create the same folder. A
// failure is logged and not remembered, so the next call tries again.
void OfflineDiskShadow::Impl::ensureFolder(const std::string& path) {
  {
    std::lock_guard lock(mutex);
    if (knownFolders.count(path)) return;
  }
  std::string error;
  if (pm::xmp::ensureFolder(path, &error)) {
    std::lock_guard lock(mutex);
    // Forgetting is harmless: a folder no longer in the set just goes through creation once more.
    if (knownFolders.size() > kKnownFoldersLimit) knownFolders.clear();
    knownFolders.insert(path);
    return;
  }
  shadowLog("cannot create " + path + ": " + error);
}

// Without a dispatcher the callback runs right here on the calling thread, so call this with the
// mutex released.
void OfflineDiskShadow::Impl::deliver(std::function<void()> fn) {
  if (!fn) return;
  if (config.dispatch)
    config.dispatch(std::move(fn));
  else
    fn();
}

// The caller holds the mutex: this reads volumes and offlineRoots unlocked, and the returned
// pointer leads into volumes. When nothing matches, the result is null and folderKey is left
// untouched.
ShadowVolume* OfflineDiskShadow::Impl::findOfflineVolume(const std::string& pathKey, std::string* folderKey) {
  ShadowVolume* taken = nullptr;
  bool takenHolds = false;
  std::string takenRest;
  for (auto& [key, volume] : volumes) {
    const std::string mountKey = pm::path::key(volume.mountPoint);
    if (mountKey.empty() || !offlineRoots.count(mountKey)) continue;
    std::string rest;
    if (!relativeTo(pathKey, mountKey, &rest)) continue;
    const bool holds = volume.folders.count(rest) > 0;
    // Several volumes may have used one mount point. One that recorded the folder beats one that
    // did not, and on a tie the later seen wins: A (seen at 100, has the folder) beats B (seen at
    // 200, lacks it), but if both have it B wins.
    if (!taken || (holds && !takenHolds) || (holds == takenHolds && volume.lastSeenAt > taken->lastSeenAt)) {
      taken = &volume;
      takenHolds = holds;
      takenRest = rest;
    }
  }
  if (taken && folderKey) *folderKey = takenRest;
  return taken;
}

// Works in three steps so that the system is asked about mount points without the mutex: copy
// them, test each one, then swap in the whole new set. Call it with the mutex released.
void OfflineDiskShadow::Impl::refreshOfflineRoots() {
  std::vector<std::string> mounts;
  {
    std::lock_guard lock(mutex);
    for (const auto& [key, volume] : volumes) mounts.push_back(volume.mountPoint);
  }
  std::set<std::string> roots;
  for (const std::string& m : mounts)
    if (!m.empty() && !pm::platform::isVolumeMountPoint(m)) roots.insert(pm::path::key(m));
  std::lock_guard lock(mutex);
  offlineRoots = std::move(roots);
  // Set under the same lock as the set it sums up, so the flag and offlineRoots change together.
  anyOffline.store(!offlineRoots.empty());
}

void OfflineDiskShadow::Impl::scheduleSave() {
  {
    std::lock_guard lock(mutex);
    // A save already waiting will pick up this change too, as save() reads the dirty set only when
    // it runs. After a stop, the final save in stop() takes over.
    if (saveScheduled || stopping.load()) return;
    saveScheduled = true;
  }
  saveTimer.after(kSaveDelaySeconds, [this] {
    if (!stopping.load()) save();
  });
}

void OfflineDiskShadow::Impl::save() {
  // Held for the whole save, so two saves cannot write the same index.json at once or let an older
  // text land last. It is taken before mutex; keep that order.
  std::lock_guard saving(saveMutex);
  std::vector<std::pair<std::string, std::string>> texts;
  {
    std::lock_guard lock(mutex);
    // Cleared under the lock that also takes the texts: a change made after this point schedules a
    // save of its own.
    saveScheduled = false;
    for (const std::string& key : dirtyVolumes) {
      const auto it = volumes.find(key);
      if (it != volumes.end()) texts.emplace_back(key, serializeVolumeIndex(it->second));
    }
    dirtyVolumes.clear();
  }
  for (const auto& [key, text] : texts) {
    const std::string folder = pm::path::join(config.folder, key);
    ensureFolder(folder);
    std::string error;
    indexWrites.fetch_add(1);
    if (pm::xmp::writeFileAtomically(pm::path::join(folder, "index.json"), text, &error)) continue;
    shadowLog("index of volume " + key + " not saved: " + error);
    std::lock_guard lock(mutex);
    // The volume stays dirty and goes out with the next save; no retry is scheduled here.
    dirtyVolumes.insert(key);
  }
}

void OfflineDiskShadow::Impl::load() {
  std::vector<std::string> names;
  pm::xmp::listFileNames(config.folder, names);
  std::map<std::string, ShadowVolume> loaded;
  for (const std::string& name : names) {
    std::string bytes;
    // An entry without a readable index.json is passed over silently.
    if (!pm::xmp::readFileBytes(pm::path::join(pm::path::join(config.folder, name), "index.json"), bytes, 0))
      continue;
    auto volume = parseVolumeIndex(bytes);
    if (!volume) {
      shadowLog("the index of " + name + " is not readable: ignored");
      continue;
    }
    // The key comes from the text, not from the folder's name, so two folders may claim the same
    // volume.
    const std::string key = volume->volumeUUID;
    loaded.emplace(key, std::move(*volume)); // the first read wins
  }
  {
    std::lock_guard lock(mutex);
    // A volume recorded in memory before the load finished is newer than its stored index and is
    // kept.
    for (auto& [key, volume] : loaded)
      if (!volumes.count(key)) volumes.emplace(key, std::move(volume));
  }
  // Must come before the loop below, which tells absent volumes from connected ones by
  // offlineRoots.
  refreshOfflineRoots();
  std::vector<std::string> away;
  std::vector<std::string> toReconcile;
  {
    std::lock_guard lock(mutex);
    for (const auto& [key, volume] : volumes) {
      if (offlineRoots.count(pm::path::key(volume.mountPoint)))
        away.push_back(volume.mountPoint);
      else if (!volume.pendingOfflineEdits.empty())
        toReconcile.push_back(volume.mountPoint);
    }
  }
  if (!away.empty()) {
    std::sort(away.begin(), away.end());
    away.erase(std::unique(away.begin(), away.end()), away.end());
    std::string line = "disks not connected that have a shadow: ";
    for (size_t i = 0; i < away.size(); ++i) line += (i ? ", " : "") + away[i];
    shadowLog(line);
  }
  for (const std::string& mount : toReconcile) reconcileNow(mount);
  if (config.onLoaded) {
    deliver([this] {
      // Checked when the callback runs, since a dispatcher may run it after a stop.
      if (!stopping.load()) config.onLoaded();
    });
  }
}

// ---- OfflineDiskShadow ------------------------------------------------------------------------------

OfflineDiskShadow::OfflineDiskShadow(Config config) : impl_(std::make_shared<Impl>(std::move(config))) {
  impl_->config.folder = pm::path::normalized(impl_->config.folder);
}

OfflineDiskShadow::~OfflineDiskShadow() {
  stop();
}

void OfflineDiskShadow::setCache(ThumbnailCache* cache) {
  impl_->cache.exchange(cache);
}

void OfflineDiskShadow::start() {
  Impl* impl = impl_.get();
  if (impl->off()) return;
  impl->shadowQueue.post([impl] {
    if (!impl->off()) impl->load();
  });
}

void OfflineDiskShadow::stop() {
  Impl* impl = impl_.get();
  // Only the first call does the work; a later one returns at once, even while the first is still
  // busy.
  if (impl->stopping.exchange(true)) return;
  {
    std::lock_guard lock(impl->mutex);
    // Raised under the mutex, before the wake-up, so a waiter that checks it under that mutex
    // cannot miss the change.
    ++impl->generation;
  }
  impl->wake.notify_all();
  impl->saveTimer.stop();
  impl->walkQueue.stop();
  impl->shadowQueue.stop();
  // Comes last, once the timer and both queues are stopped, to write what they left dirty. The
  // delayed save skips itself while stopping, so its changes are written here.
  if (!impl->config.folder.empty()) impl->save();
}

// The walk queue goes first, so shadow work queued by a walk is waited for too. A delayed save
// still on its timer is not.
void OfflineDiskShadow::waitUntilIdle() {
  impl_->walkQueue.waitUntilIdle();
  impl_->shadowQueue.waitUntilIdle();
}

std::optional<ShadowVolume> OfflineDiskShadow::volumeCopy(const std::string& key) {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->volumes.find(key);
  if (it == impl_->volumes.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> OfflineDiskShadow::volumeKeys() {
  std::vector<std::string> keys;
  std::lock_guard lock(impl_->mutex);
  for (const auto& [key, volume] : impl_->volumes) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

uint64_t OfflineDiskShadow::indexWriteCount() const {
  // save() raises this before each write, so failed attempts count as well.
  return impl_->indexWrites.load();
}

} // namespace pm::offline
