// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the shadow at start and walking folder trees in the background to fill it, paced by
// the client's pause, the thumbnail cache's work and the background governor's one slot.
#include "platform/offline/shadow_impl.h"

#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "platform/volume.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>

namespace pm::offline {

// One grant of the background slot covers this many folder listings.
constexpr int kListingsPerGrant = 10;
// A walk that waits this long for permission gives up.
constexpr double kGateTimeoutSeconds = 120.0;
// A folder's time within this of the recorded one counts as unchanged.
constexpr double kSameFolderTime = 0.0005;
// The shortest wait of the gate, so a pause answering 0 does not spin a core.
constexpr double kShortestGateWait = 0.01;

// Starts a walk that replaces the one before it: the raised generation makes a running or queued
// walk see itself as superseded. An empty list returns before that, so it cancels nothing. The
// posted task keeps the raw impl pointer, so the Impl has to outlive it.
void OfflineDiskShadow::warmTree(const std::vector<std::string>& folders) {
  Impl* impl = impl_.get();
  if (impl->off() || folders.empty()) return;
  uint32_t walkGeneration = 0;
  {
    // Raised under the mutex that walkPause waits with, so a waiter cannot miss the change between
    // its test and its sleep.
    std::lock_guard lock(impl->mutex);
    walkGeneration = ++impl->generation;
  }
  impl->wake.notify_all();
  impl->walkQueue.post([impl, folders, walkGeneration] { impl->walkTree(folders, walkGeneration); });
}

bool OfflineDiskShadow::Impl::walkSuperseded(uint32_t walkGeneration) {
  std::lock_guard lock(mutex);
  return generation != walkGeneration || stopping.load();
}

// True when the walk may go on, false when it is superseded or stopping: the reverse of walkGate's
// answer.
bool OfflineDiskShadow::Impl::walkPause(uint32_t walkGeneration, double seconds) {
  std::unique_lock lock(mutex);
  const auto over = [&] { return generation != walkGeneration || stopping.load(); };
  wake.wait_for(lock, std::chrono::duration<double>(std::max(seconds, kShortestGateWait)), over);
  return !over();
}

// True tells walkTree to give up, false allows one listing. The call that wins the slot allows the
// first listing and sets the count to 0; the next nine calls count 1 to 9 and return at once; the
// tenth reaches 10, hands the slot back and asks anew.
bool OfflineDiskShadow::Impl::walkGate(uint32_t walkGeneration, int& listings, bool& holdsSlot) {
  ++listings;
  if (holdsSlot) {
    if (listings < kListingsPerGrant) return false;
    if (config.governor) config.governor->endBackgroundTask();
    holdsSlot = false;
  }
  listings = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(kGateTimeoutSeconds));
  // Tested between waits, so the last wait may run past the deadline. Long pauses are cut up: one
  // of 30 seconds is asked about again after 5.
  while (std::chrono::steady_clock::now() < deadline) {
    if (walkSuperseded(walkGeneration)) return true;
    if (config.backgroundPause) {
      if (const auto pause = config.backgroundPause()) {
        if (!walkPause(walkGeneration, *pause > 0 ? std::min(5.0, *pause) : 0)) return true;
        continue;
      }
    }
    if (ThumbnailCache* thumbnails = cache.load(); thumbnails && !thumbnails->isIdle()) {
      if (!walkPause(walkGeneration, 1.0)) return true;
      continue;
    }
    // Without a governor the flag still starts the count of ten, so the client's pause and the
    // cache are asked again at the next round.
    if (!config.governor) {
      holdsSlot = true;
      return false;
    }
    if (const auto pause = config.governor->backgroundPause()) {
      if (!walkPause(walkGeneration, *pause > 0 ? std::min(2.0, *pause) : 0)) return true;
      continue;
    }
    // Asked last, so the slot is not held while waiting for the client or the cache.
    if (config.governor->tryBeginBackgroundTask("offline-walk")) {
      holdsSlot = true;
      return false;
    }
    if (!walkPause(walkGeneration, 0.5)) return true;
  }
  return true;
}

// Goes through each root breadth first. The listing count and the slot carry over from root to
// root, and giving up ends the remaining roots too.
void OfflineDiskShadow::Impl::walkTree(const std::vector<std::string>& roots, uint32_t walkGeneration) {
  int listings = 0;
  bool holdsSlot = false;
  bool gaveUp = false;
  for (const std::string& root : roots) {
    const auto identity = volumeIdentityOf(root);
    if (!identity) continue;
    std::deque<std::string> queue{pm::path::normalized(root)};
    int recorded = 0;
    int alreadyGood = 0;
    while (!queue.empty()) {
      if (walkSuperseded(walkGeneration)) {
        gaveUp = true;
        break;
      }
      const std::string folder = std::move(queue.front());
      queue.pop_front();
      // Leaves this root alone; gaveUp stays false, so the next root is still tried.
      if (pm::platform::isSecondaryVolumeUnavailable(folder)) break; // the disk left
      const auto relative = relativePathIn(folder, identity->mountPoint);
      if (!relative) continue;
      // Read before the listing: a change made during the listing then gives the folder a newer
      // time than the recorded one, and a later walk lists it again.
      const auto folderTime = pm::path::modificationTime(folder);
      if (folderTime && identity->mtimeTrusted) {
        std::optional<std::vector<std::string>> recordedSubfolders;
        {
          std::lock_guard lock(mutex);
          if (auto v = volumes.find(identity->key); v != volumes.end()) {
            if (auto f = v->second.folders.find(*relative);
                f != v->second.folders.end() && f->second.dirMtime &&
                std::fabs(*f->second.dirMtime - *folderTime) < kSameFolderTime)
              recordedSubfolders = f->second.subfolders;
          }
        }
        // An unchanged folder needs no listing and no gate, but its subfolders are still queued,
        // because a change deeper down does not alter this folder's time.
        if (recordedSubfolders) {
          for (const std::string& name : *recordedSubfolders) queue.push_back(pm::path::join(folder, name));
          ++alreadyGood;
          continue;
        }
      }
      if (walkGate(walkGeneration, listings, holdsSlot)) {
        gaveUp = true;
        break;
      }
      std::vector<pm::model::DirectoryEntryFacts> entries;
      // A folder that cannot be listed is not recorded, and nothing below it is queued from here.
      if (!pm::platform::listDirectoryFacts(folder, entries)) continue;
      std::vector<std::string> names;
      std::vector<std::string> images;
      for (const pm::model::DirectoryEntryFacts& entry : entries) {
        const std::string child = pm::path::join(folder, entry.name);
        // A link to a file can count as an image, but a linked folder is not entered, so links
        // cannot lead the walk in a circle.
        if (!entry.isDirectory) {
          if ((entry.isFile || entry.isLink) && pm::filetypes::isSupportedFile(child))
            images.push_back(child);
        } else if (!entry.isPackage && !entry.isLink) {
          names.push_back(entry.name);
          queue.push_back(child);
        }
      }
      recordFolder(*identity, *relative, std::move(names), images, folderTime);
      ++recorded;
    }
    if (gaveUp) break;
    shadowLog("shadow of " + pm::path::lastComponent(root) + " updated (" + std::to_string(recorded) +
              " folders recorded, " + std::to_string(alreadyGood) + " already good)");
  }
  // Reached on the give-up paths too, so a slot still held goes back. The flag can be set without
  // a governor, hence the second test.
  if (holdsSlot && config.governor) config.governor->endBackgroundTask();
}

} // namespace pm::offline
