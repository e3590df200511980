// SPDX-License-Identifier: GPL-3.0-or-later
// Reports volumes coming and going: a card inserted or pulled, a share mounted or unmounted.
//
// One thread per watcher waits on the volume source's mount table (for the live source, a poll
// of /proc/self/mountinfo, which the kernel flags on every mount and unmount) and compares the
// mounted volumes (listVolumes' kind: disks, cards, optical media, shares; "/" never comes or
// goes) with the last look. Volumes seen mounted are remembered by the source.
#pragma once

#include "platform/volume.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pm::platform {

class MountTableWaiter;
class VolumeSource;

struct MountChange {
  std::string root;
  bool mounted = false; // true: arrived; false: gone
  VolumeFacts facts;    // the volume's facts after the change
};

class MountWatcher {
public:
  // Called on the watcher's thread, removals before arrivals of one change; a callback that
  // throws is logged ("monitor") and the watcher goes on.
  using Callback = std::function<void(const MountChange&)>;

  // Starts watching the given source (null: the installed one). The volumes mounted now are
  // the starting point: they are remembered but not reported.
  explicit MountWatcher(Callback callback, std::shared_ptr<VolumeSource> source = nullptr);
  // Stops and joins the thread; no callback runs after it returns.
  ~MountWatcher();
  MountWatcher(const MountWatcher&) = delete;
  MountWatcher& operator=(const MountWatcher&) = delete;

  // The roots of the mounted volumes at the last look.
  std::vector<std::string> mountedRoots() const;

private:
  void run();
  std::vector<std::string> look();

  std::shared_ptr<VolumeSource> source_;
  Callback callback_;
  std::unique_ptr<MountTableWaiter> waiter_;
  mutable std::mutex mutex_;
  std::vector<std::string> roots_; // guarded by mutex_
  bool stopping_ = false;          // guarded by mutex_
  std::thread thread_;
};

} // namespace pm::platform
