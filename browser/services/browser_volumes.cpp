// SPDX-License-Identifier: GPL-3.0-or-later
// Volumes coming and going: the enumeration of the attached secondary volumes (on the utility
// queue), its comparison with the last one (which tells the folder model), device changes
// gathered into one enumeration per half second, and the mount watcher whose reports arrive as
// device changes, so that the folder model hears of volumes only from an enumeration.
#include "browser/services/browser_notices.h"

#include "browser/services/browser_services.h"
#include "cache/file_monitor.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "platform/mount_watcher.h"
#include "platform/volume.h"
#include "platform/volume_source.h"

#include <memory>
#include <mutex>
#include <vector>

namespace pm::browser {

namespace volumes_detail {

// Device messages within this many seconds of the first cause one enumeration.
constexpr double kDeviceProbeDelay = 0.5;

struct MountWatching {
  std::mutex lock;
  std::unique_ptr<pm::platform::MountWatcher> watcher;
};

MountWatching& mountWatching() {
  static MountWatching* watching = new MountWatching();
  return *watching;
}

bool isEnumeratedDriveType(uint8_t type) {
  return type >= pm::platform::kDriveRemovable && type <= pm::platform::kDriveOptical;
}

} // namespace volumes_detail

std::set<std::string> attachedVolumeRoots() {
  std::set<std::string> roots;
  const std::shared_ptr<pm::platform::VolumeSource> source = pm::platform::volumeSource();
  if (!source) return roots;
  for (const pm::platform::VolumeFacts& facts : pm::platform::listVolumes(*source)) {
    if (facts.root.empty() || !facts.infoAvailable || facts.isSystemVolume) continue;
    if (!volumes_detail::isEnumeratedDriveType(facts.driveType)) continue;
    roots.insert(pm::path::normalized(facts.root));
  }
  return roots;
}

namespace detail {

void postVolumeEnumeration() {
  postUtility([] {
    if (isStopping()) return;
    std::set<std::string> roots = attachedVolumeRoots();
    postToUi([roots = std::move(roots)] { noteVolumes(roots); });
  });
}

} // namespace detail

void noteVolumes(const std::set<std::string>& roots) {
  Services& s = services();
  if (s.stopping.load()) return;
  if (!s.volumesKnown) {
    s.knownVolumes = roots;
    s.volumesKnown = true;
    return;
  }
  std::vector<std::string> arrived;
  std::vector<std::string> removed;
  for (const std::string& root : roots)
    if (!s.knownVolumes.count(root)) arrived.push_back(root);
  for (const std::string& root : s.knownVolumes)
    if (!roots.count(root)) removed.push_back(root);
  s.knownVolumes = roots;
  if (s.folderManager) {
    for (const std::string& root : removed) s.folderManager->volumeDidUnmount(root);
    for (const std::string& root : arrived) s.folderManager->volumeDidMount(root);
  }
  if (!arrived.empty() && s.fileMonitor) s.fileMonitor->rescanAll("volume arrived");
}

void deviceChanged() {
  Services& s = services();
  if (!detail::isRunning() || s.deviceProbeQueued) return;
  s.deviceProbeQueued = true;
  detail::postToUiAfter(volumes_detail::kDeviceProbeDelay, [] {
    Services& r = services();
    r.deviceProbeQueued = false;
    if (detail::isRunning()) detail::postVolumeEnumeration();
  });
}

void startMountWatching() {
  volumes_detail::MountWatching& w = volumes_detail::mountWatching();
  std::lock_guard lock(w.lock);
  if (w.watcher) return;
  w.watcher = std::make_unique<pm::platform::MountWatcher>([](const pm::platform::MountChange&) {
    if (isStopping()) return;
    detail::postToUi([] { deviceChanged(); });
  });
}

void stopMountWatching() {
  std::unique_ptr<pm::platform::MountWatcher> watcher;
  {
    volumes_detail::MountWatching& w = volumes_detail::mountWatching();
    std::lock_guard lock(w.lock);
    watcher = std::move(w.watcher);
  }
  watcher.reset(); // joins the watcher's thread: no report after this
}

} // namespace pm::browser
