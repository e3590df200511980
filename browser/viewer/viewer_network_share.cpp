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
  // The answer is kept under the parent folder's key, so all photos of one folder share a single
  // volume query.
  const std::string folder = pm::path::key(pm::path::parent(path));
  double now = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read under the lock because setClock may replace the clock from another thread.
    now = now_();
    auto it = entries_.find(folder);
    if (it != entries_.end() && now - it->second.at < kRememberSeconds) return it->second.network;
  }
  // Asked outside the lock: the volume facts may wait on a slow mount.
  const pm::platform::VolumeFacts f = facts_(path);
  // A remote drive whose facts are unavailable or whose root is empty counts as not a network
  // share.
  const bool network =
      f.driveType == pm::platform::kDriveRemote && f.infoAvailable && !f.root.empty() && !f.isSystemVolume;
  // Two threads may query the same folder at once; both store an answer and the later one stays.
  std::lock_guard<std::mutex> lock(mutex_);
  // Emptying the whole map when it is full bounds its size; the cost is only asking again.
  if (entries_.size() >= kMaxFolders) entries_.clear();
  entries_[folder] = {network, now};
  return network;
}

void NetworkShareMemo::setClock(std::function<double()> now) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = std::move(now);
  // Stored times come from the old clock and cannot be compared with the new one.
  entries_.clear();
}

} // namespace pm::browser

namespace pm::cache {

namespace network_share_detail {

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

pm::browser::NetworkShareMemo& sharedMemo() {
  // Threads still running at exit can go on using it.
  static pm::browser::NetworkShareMemo* memo = new pm::browser::NetworkShareMemo( // never destroyed
      [](const std::string& p) { return pm::platform::volumeInfo(p); }, steadySeconds);
  return *memo;
}

} // namespace network_share_detail

bool isNetworkSharePath(const std::string& path) {
  if (path.empty()) return false;
  return network_share_detail::sharedMemo().isNetworkShare(path);
}

void setNetworkShareClockForTesting(std::function<double()> clock) {
  // An empty clock restores the steady one, which wall-clock changes do not move.
  network_share_detail::sharedMemo().setClock(
      clock ? std::move(clock) : std::function<double()>(network_share_detail::steadySeconds));
}

} // namespace pm::cache
