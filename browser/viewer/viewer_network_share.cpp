// SPDX-License-Identifier: GPL-3.0-or-later
// The network-share test of the viewer's batching rule, remembered per folder.
#include "browser/viewer/viewer_network_share.h"

#include "foundation/path.h"

#include <chrono>

namespace pm::browser {

NetworkShareMemo::NetworkShareMemo(std::function<pm::platform::VolumeFacts(const std::string&)> facts,
                                   std::function<double()> now)
    : facts_(std::move(facts)), now_(std::move(now)) {}

bool NetworkShareMemo::isNetworkShare(const std::string& path) {
  const std::string folder = pm::path::key(pm::path::parent(path));
  const double now = now_();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(folder);
    if (it != entries_.end() && now - it->second.at < kRememberSeconds) return it->second.network;
  }
  // Asked outside the lock: the volume facts may wait on a slow mount.
  const pm::platform::VolumeFacts f = facts_(path);
  const bool network =
      f.driveType == pm::platform::kDriveRemote && f.infoAvailable && !f.root.empty() && !f.isSystemVolume;
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[folder] = {network, now};
  return network;
}

} // namespace pm::browser

namespace pm::cache {

bool isNetworkSharePath(const std::string& path) {
  static pm::browser::NetworkShareMemo* memo = new pm::browser::NetworkShareMemo( // never destroyed
      [](const std::string& p) { return pm::platform::volumeInfo(p); },
      [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
      });
  return memo->isNetworkShare(path);
}

} // namespace pm::cache
