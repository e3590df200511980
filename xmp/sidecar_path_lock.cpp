// SPDX-License-Identifier: GPL-3.0-or-later
// One lock per sidecar, held from reading a sidecar to replacing it, across threads and across
// this user's processes.
#include "xmp/sidecar_path_lock.h"

#include "foundation/crypto.h"
#include "foundation/file_lock.h"
#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace pm::xmp {
namespace {

// The lock files live here, inside the runtime folder.
constexpr const char* kLockFolder = "sidecar-locks";

// A lock the holding thread may take again, waited for up to a deadline. (Made of a mutex and a
// condition variable rather than a recursive timed mutex, whose timed wait on the steady clock
// the thread checker cannot see.)
struct Entry {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;          // guarded by mutex; empty while nobody holds it
  int depth = 0;                  // holds by the owning thread (guarded by mutex)
  int users = 0;                  // threads holding or waiting for the lock (guarded by the registry)
  pm::ExclusiveFileLock fileLock; // the other processes' side, taken by the outermost hold

  bool lockUntil(std::chrono::steady_clock::time_point deadline) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock guard(mutex);
    if (owner == self) {
      ++depth;
      return true;
    }
    if (!released.wait_until(guard, deadline, [&] { return owner == std::thread::id(); })) return false;
    owner = self;
    depth = 1;
    return true;
  }
  // The depth after this unlock; at 0 the lock is free.
  int unlock() {
    int left;
    {
      std::lock_guard guard(mutex);
      left = --depth;
      if (left == 0) owner = std::thread::id();
    }
    if (left == 0) released.notify_one();
    return left;
  }
  // Whether the calling thread's hold is its outermost one (depth 1).
  bool outermost() {
    std::lock_guard guard(mutex);
    return depth == 1;
  }
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Entry>> entries;
};

Registry& registry() {
  static auto* r = new Registry; // lives to the end of the process
  return *r;
}

std::atomic<int64_t> configuredWaitMs{0};

std::chrono::milliseconds currentLockWait() {
  const int64_t ms = configuredWaitMs.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : kSidecarLockWait;
}

std::string lockRealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The absolute path with links resolved: the file's own when it exists, else its folder's
// followed by the name (a sidecar about to be created), else the absolute path as written.
std::string resolvedPath(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + absolute;
  }
  absolute = pm::path::normalized(absolute);
  if (std::string real = lockRealPath(absolute); !real.empty()) return real;
  const auto slash = absolute.find_last_of('/');
  if (slash != std::string::npos && slash + 1 < absolute.size()) {
    std::string folder = lockRealPath(slash == 0 ? std::string("/") : absolute.substr(0, slash));
    if (!folder.empty()) return (folder == "/" ? std::string() : folder) + absolute.substr(slash);
  }
  return absolute;
}

std::string lockFileFor(const std::string& resolved) {
  const std::string runtime = pm::folders::runtime();
  if (runtime.empty()) return {};
  const std::string folder = runtime + "/" + kLockFolder;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return folder + "/" + pm::crypto::sha256Hex(resolved) + ".lock";
}

// Said once per process: from then on edits go on guarded only inside this process.
void noteUnguarded(const std::string& why) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    pm::log::write("xmp", "sidecar edits of other processes are not excluded: " + why);
}

std::string lockWaitText(std::chrono::milliseconds wait) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", double(wait.count()) / 1000.0);
  return std::string("another edit of it did not finish within ") + seconds +
         " s (nothing was changed; try again)";
}

Entry* enterEntry(const std::string& key) {
  auto& r = registry();
  std::lock_guard guard(r.mutex);
  auto& slot = r.entries[key];
  if (!slot) slot = std::make_unique<Entry>();
  ++slot->users;
  return slot.get();
}

void leaveEntry(const std::string& key) {
  auto& r = registry();
  std::lock_guard guard(r.mutex);
  const auto it = r.entries.find(key);
  if (--it->second->users == 0) r.entries.erase(it);
}

} // namespace

SidecarPathLock::SidecarPathLock(const std::string& sidecarPath) : key_(resolvedPath(sidecarPath)) {
  const auto wait = currentLockWait();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  Entry* entry = enterEntry(key_);
  if (!entry->lockUntil(deadline)) {
    refusal_ = lockWaitText(wait);
    leaveEntry(key_);
    return;
  }
  if (entry->outermost()) {
    const std::string file = lockFileFor(key_);
    if (file.empty()) {
      noteUnguarded("no runtime folder for their lock files");
    } else {
      pm::ExclusiveFileLock fileLock = pm::ExclusiveFileLock::acquire(file, deadline);
      if (fileLock.failure() == pm::FileLockFailure::TimedOut) {
        refusal_ = lockWaitText(wait);
        entry->unlock();
        leaveEntry(key_);
        return;
      }
      if (!fileLock) noteUnguarded(file + " cannot be locked: " + std::strerror(fileLock.errorNumber()));
      entry->fileLock = std::move(fileLock);
    }
  }
  held_ = true;
}

SidecarPathLock::~SidecarPathLock() {
  if (!held_) return;
  Entry* entry;
  {
    auto& r = registry();
    std::lock_guard guard(r.mutex);
    entry = r.entries.find(key_)->second.get(); // still there: this hold counts as a user
  }
  // The file lock goes before the thread lock, while this thread still owns the entry.
  if (entry->outermost()) entry->fileLock.release();
  entry->unlock();
  leaveEntry(key_);
}

std::string sidecarLockFilePath(const std::string& sidecarPath) {
  return lockFileFor(resolvedPath(sidecarPath));
}

void setSidecarLockWait(std::chrono::milliseconds wait) {
  configuredWaitMs.store(wait.count());
}

} // namespace pm::xmp
