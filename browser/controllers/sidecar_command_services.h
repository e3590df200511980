// SPDX-License-Identifier: GPL-3.0-or-later
// What the grid's sidecar commands (rating, label, rotation and reset) ask of their neighbours
// beyond the coordinator's tables: the sidecar manager, the thumbnail cache's rotation and
// invalidation, and the open folder's rescan. Every slot has a default; those whose owner is not
// built yet log "stand-in: <name>" and answer no. Tests put recording fakes in their place. UI
// thread only, except that the sidecar manager is used on the sidecar-writes queue.
//
// Also the sidecar-writes queue: the one serial queue that writes ratings and labels and commits
// rotations' undo steps, in posting order.
#pragma once

#include <functional>
#include <string>

namespace pm::cache {
class MultiResolutionCache;
}
namespace pm::xmp {
class XMPSidecarManager;
}
namespace pm::model {
class SerialQueue;
}

namespace pm::browser {

struct SidecarCommandServices {
  // The browser services' sidecar manager; it lives for the process.
  std::function<pm::xmp::XMPSidecarManager&()> sidecarManager;
  // The thumbnail cache's non-destructive rotation: beforeWrite runs before the sidecar changes,
  // completion gets (succeeded, error text) on any thread.
  std::function<void(const std::string& path, int quarterTurns, int lane, std::function<void()> beforeWrite,
                     std::function<void(bool succeeded, const std::string& error)> completion)>
      applyRotation;
  // The thumbnail cache drops the photo's levels.
  std::function<void(const std::string& path, bool developChange, bool fromMonitor,
                     const std::string& reason)>
      invalidateCache;
  // The folder model rescans the open folder at once.
  std::function<void()> rescanNow;
  std::function<bool()> isUiThread;
};

// The process-wide table (the defaults until replaced).
SidecarCommandServices& sidecarCommandServices();
// Replaces every non-empty slot of the table; empty slots keep what is there.
void installSidecarCommandServices(SidecarCommandServices services);
// Puts the defaults back (for tests).
void resetSidecarCommandServices();
// Fills the rotation and invalidation slots from the program's thumbnail cache (not owned; it
// outlives the grid). Lane 0, the visible one, rotates in the foreground. Null leaves them.
void useSidecarCommandCache(pm::cache::MultiResolutionCache* cache);

// The queue "plovermark.grid.sidecar-writes", made on first use and never destroyed.
pm::model::SerialQueue& sidecarWritesQueue();
// Shutdown: runs every write still queued, then stops the queue for good (later posts are
// dropped). Called on the UI thread, the only thread that posts to it.
void stopSidecarWrites();

namespace detail {
// A fresh queue in place of a stopped one, for tests that stop it.
void restartSidecarWritesQueueForTests();
} // namespace detail

} // namespace pm::browser
