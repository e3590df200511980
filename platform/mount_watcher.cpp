// SPDX-License-Identifier: GPL-3.0-or-later
// Reports volumes coming and going by comparing the mounted volumes after each table change.
#include "platform/mount_watcher.h"

#include "foundation/log.h"
#include "platform/volume_source.h"

#include <algorithm>
#include <exception>

namespace pm::platform {

MountWatcher::MountWatcher(Callback callback, std::shared_ptr<VolumeSource> source)
    : source_(source ? std::move(source) : volumeSource()), callback_(std::move(callback)) {
  // The waiter comes first, so a change made while the first look runs is not missed.
  waiter_ = source_->changeWaiter();
  roots_ = look();
  thread_ = std::thread([this] { run(); });
}

MountWatcher::~MountWatcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  waiter_->wake();
  thread_.join();
}

std::vector<std::string> MountWatcher::mountedRoots() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

std::vector<std::string> MountWatcher::look() {
  // Mounted means in the table, answering or not: a share whose server is down is still there.
  const std::shared_ptr<const std::vector<MountEntry>> table = source_->mounts();
  std::vector<std::string> roots;
  for (const VolumeFacts& facts : listVolumes(*source_)) {
    const bool mounted = std::any_of(table->begin(), table->end(),
                                     [&](const MountEntry& e) { return e.mountPoint == facts.root; });
    if (mounted && facts.root != "/") roots.push_back(facts.root);
  }
  return roots;
}

void MountWatcher::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!waiter_->wait(-1)) continue;
    std::vector<std::string> now = look();
    std::vector<std::string> before;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      before = roots_;
      roots_ = now;
    }
    std::vector<MountChange> changes;
    for (const std::string& root : before)
      if (std::find(now.begin(), now.end(), root) == now.end()) changes.push_back({root, false, {}});
    for (const std::string& root : now)
      if (std::find(before.begin(), before.end(), root) == before.end()) changes.push_back({root, true, {}});
    for (MountChange& change : changes) {
      change.facts = volumeInfo(change.root, *source_);
      try {
        callback_(change);
      } catch (const std::exception& e) {
        pm::log::write("monitor", std::string("mount watcher: callback failed: ") + e.what());
      } catch (...) {
        pm::log::write("monitor", "mount watcher: callback failed");
      }
    }
  }
}

} // namespace pm::platform
