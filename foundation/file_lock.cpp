// SPDX-License-Identifier: GPL-3.0-or-later
// An exclusive advisory lock (flock) on a lock file, shared by every process of this user.
#include "foundation/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace pm {
namespace {

// Waits between tries start short (a sidecar edit holds its lock for about a millisecond) and
// grow to this, so a long wait costs little CPU.
constexpr std::chrono::milliseconds kLongestPause{20};

} // namespace

ExclusiveFileLock::~ExclusiveFileLock() {
  release();
}

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), failure_(other.failure_),
      errno_(other.errno_) {}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    failure_ = other.failure_;
    errno_ = other.errno_;
  }
  return *this;
}

ExclusiveFileLock ExclusiveFileLock::acquire(const std::string& path,
                                             std::chrono::steady_clock::time_point deadline,
                                             const std::function<void()>& whenBusy) {
  ExclusiveFileLock lock;
  auto pause = std::chrono::microseconds(200);
  bool waiting = false;
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      lock.failure_ = FileLockFailure::Open;
      lock.errno_ = errno;
      return lock;
    }
    bool locked = false;
    while (!locked) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
      } else if (errno == EINTR) {
        continue;
      } else if (errno != EWOULDBLOCK) {
        lock.failure_ = FileLockFailure::Unsupported;
        lock.errno_ = errno;
        ::close(fd);
        return lock;
      } else if (std::chrono::steady_clock::now() >= deadline) {
        lock.failure_ = FileLockFailure::TimedOut;
        ::close(fd);
        return lock;
      } else {
        if (!waiting && whenBusy) whenBusy();
        waiting = true;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, kLongestPause);
      }
    }
    // The previous holder may have removed the file between our open and our lock; then the
    // name is someone else's now (or nobody's) and this lock guards nothing.
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      lock.fd_ = fd;
      lock.path_ = path;
      return lock;
    }
    ::close(fd);
  }
}

void ExclusiveFileLock::release() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str()); // while still held: see the header
  ::close(fd_);
  fd_ = -1;
}

} // namespace pm
