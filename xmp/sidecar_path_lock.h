// SPDX-License-Identifier: GPL-3.0-or-later
// One lock per sidecar, held from reading a sidecar to replacing it, across threads and across
// this user's processes (the program, pmtool, a second window).
#pragma once

#include <chrono>
#include <string>

namespace pm::xmp {

// How long an edit waits for another edit of the same sidecar. An edit holds the lock for the
// milliseconds of one read, patch and rename; a holder still there after this is stuck (a hung
// disk, a stopped process), and the edit fails with a message instead of freezing its caller.
constexpr std::chrono::milliseconds kSidecarLockWait{5000};

// Blocks while another thread or process holds the lock of the same sidecar, at most for the
// wait above; check held() before touching the sidecar. The same thread may take it again (a
// write nested in an edit) without waiting. Sidecars are told apart by their resolved absolute
// path, so two spellings of one file share a lock. Across processes the lock is an flock on a
// file in the runtime folder named by the digest of that path (nothing is written beside the
// photos); without a runtime folder only this process's edits exclude each other.
class SidecarPathLock {
public:
  explicit SidecarPathLock(const std::string& sidecarPath);
  ~SidecarPathLock();
  SidecarPathLock(const SidecarPathLock&) = delete;
  SidecarPathLock& operator=(const SidecarPathLock&) = delete;

  bool held() const { return held_; }
  explicit operator bool() const { return held_; }
  // Why the lock is not held, for "Could not write the sidecar NAME: " + refusal(); empty when held.
  const std::string& refusal() const { return refusal_; }

private:
  std::string key_;
  bool held_ = false;
  std::string refusal_;
};

// The lock file that edits of this sidecar share across processes; empty without a runtime
// folder. Tests hold it to play another process.
std::string sidecarLockFilePath(const std::string& sidecarPath);

// Tests: the wait instead of kSidecarLockWait (zero or less restores it). Process-wide.
void setSidecarLockWait(std::chrono::milliseconds wait);

} // namespace pm::xmp
