// SPDX-License-Identifier: GPL-3.0-or-later
// One lock per sidecar path inside the process, held from reading a sidecar to replacing it.
#pragma once

#include <string>

namespace pm::xmp {

// Blocks while another thread holds the lock of the same path (compared by path key); the
// same thread may take it again (a write nested in an edit). Entries live only while held.
class SidecarPathLock {
public:
  explicit SidecarPathLock(const std::string& sidecarPath);
  ~SidecarPathLock();
  SidecarPathLock(const SidecarPathLock&) = delete;
  SidecarPathLock& operator=(const SidecarPathLock&) = delete;

private:
  std::string key_;
};

} // namespace pm::xmp
