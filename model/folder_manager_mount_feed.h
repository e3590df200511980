// SPDX-License-Identifier: GPL-3.0-or-later
// Tells a folder model of the volumes a mount watcher sees coming and going.
//
// The watcher reports on its own thread; each change is posted to the UI thread and handed to
// the model there. The feed must be destroyed before the model: it stops the watcher, and
// changes still queued then are dropped.
#pragma once

#include "model/folder_manager.h"

#include <atomic>
#include <memory>

namespace pm::platform {
class MountWatcher;
class VolumeSource;
} // namespace pm::platform

namespace pm::model {

class FolderManagerMountFeed {
public:
  // Watches the given volume source (null: the installed one); the volumes mounted now are the
  // starting point and are not reported.
  FolderManagerMountFeed(FolderManager& model, FolderManager::Poster postMain,
                         std::shared_ptr<pm::platform::VolumeSource> source = nullptr);
  ~FolderManagerMountFeed();
  FolderManagerMountFeed(const FolderManagerMountFeed&) = delete;
  FolderManagerMountFeed& operator=(const FolderManagerMountFeed&) = delete;

  // How many changes the model was given so far (read on any thread).
  uint64_t delivered() const { return state_->delivered.load(); }

private:
  struct State {
    std::atomic<uint64_t> delivered{0};
  };
  std::shared_ptr<int> alive_;
  std::shared_ptr<State> state_;
  std::unique_ptr<pm::platform::MountWatcher> watcher_;
};

} // namespace pm::model
