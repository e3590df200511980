// SPDX-License-Identifier: GPL-3.0-or-later
// The network-share test with its 30-second memory.
#include "browser/viewer/grid_thumbnails_network.h"

#include "foundation/path.h"
#include "platform/volume.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

namespace pm::cache {

namespace network_share_detail {

// Long enough to spare the volume facts on every thumbnail, short enough to notice a remount.
constexpr double kMemorySeconds = 30.0;

struct Memory {
  std::mutex mutex;
  std::function<double()> clock;
  struct Answer {
    bool network = false;
    double at = 0;
  };
  std::unordered_map<std::string, Answer> byFolder;
};

Memory& memory() {
  static Memory* m = new Memory; // lives for the process
  return *m;
}

double now(Memory& m) {
  if (m.clock) return m.clock();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Bounds the memory: a browse of many folders should not grow it without end.
constexpr size_t kMaxFolders = 4096;

} // namespace network_share_detail

bool isNetworkSharePath(const std::string& path) {
  using namespace network_share_detail;
  if (path.empty()) return false;
  const std::string folder = pm::path::parent(path);
  Memory& m = memory();
  {
    std::lock_guard<std::mutex> guard(m.mutex);
    const auto it = m.byFolder.find(folder);
    if (it != m.byFolder.end() && now(m) - it->second.at < kMemorySeconds) return it->second.network;
  }
  const pm::platform::VolumeFacts facts = pm::platform::volumeInfo(path); // outside the lock
  const bool network =
      !facts.root.empty() && facts.driveType == pm::platform::kDriveRemote && !facts.isSystemVolume;
  std::lock_guard<std::mutex> guard(m.mutex);
  if (m.byFolder.size() >= kMaxFolders) m.byFolder.clear();
  m.byFolder[folder] = {network, now(m)};
  return network;
}

void setNetworkShareClockForTesting(std::function<double()> clock) {
  network_share_detail::Memory& m = network_share_detail::memory();
  std::lock_guard<std::mutex> guard(m.mutex);
  m.clock = std::move(clock);
  m.byFolder.clear();
}

} // namespace pm::cache
