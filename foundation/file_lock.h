// SPDX-License-Identifier: GPL-3.0-or-later
// An exclusive advisory lock (flock) on a lock file, shared by every process of this user.
//
// The lock file exists only while someone holds it: the holder removes it before it lets go,
// and a waiter that then wins the lock on the removed file sees that the name now belongs to
// another file (or to none) and tries again. So lock files never pile up, and two processes
// never both believe they hold one name. The lock dies with its process, so a killed holder
// never blocks anyone. Waiting polls with a short back-off until the caller's deadline. Not
// reentrant: a second lock of the same name in one process waits like any other process.
// Safe to use from any thread; one object belongs to one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace pm {

enum class FileLockFailure {
  None,
  Open,        // the lock file could not be opened or created (errno in errorNumber)
  TimedOut,    // another holder kept the lock past the deadline
  Unsupported, // the file system refuses flock (errno in errorNumber)
};

class ExclusiveFileLock {
public:
  ExclusiveFileLock() = default;
  // Releases the lock (and removes the lock file) when held.
  ~ExclusiveFileLock();
  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  // Takes the lock of the file at path (created 0600 when missing; its folder must exist),
  // waiting until deadline. A symbolic link at path is not followed (the open fails). whenBusy,
  // when given, is called once, as the first try finds another holder and the wait begins.
  static ExclusiveFileLock acquire(const std::string& path, std::chrono::steady_clock::time_point deadline,
                                   const std::function<void()>& whenBusy = {});

  bool held() const { return fd_ >= 0; }
  explicit operator bool() const { return held(); }
  FileLockFailure failure() const { return failure_; }
  int errorNumber() const { return errno_; }
  // Removes the lock file and lets go; nothing when not held.
  void release();

private:
  int fd_ = -1;
  std::string path_;
  FileLockFailure failure_ = FileLockFailure::None;
  int errno_ = 0;
};

} // namespace pm
