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
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace pm::xmp {
namespace {

// The lock files live here, inside the runtime folder.
constexpr const char* kLockFolder = "sidecar-locks";

struct Entry {
  std::recursive_timed_mutex mutex;
  int users = 0;                  // threads holding or waiting for the lock; the entry goes at 0
  int depth = 0;                  // holds by the owning thread (guarded by mutex)
  pm::ExclusiveFileLock fileLock; // the other processes' side, taken by the outermost hold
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
  if (!entry->mutex.try_lock_until(deadline)) {
    refusal_ = lockWaitText(wait);
    leaveEntry(key_);
    return;
  }
  if (entry->depth == 0) {
    const std::string file = lockFileFor(key_);
    if (file.empty()) {
      noteUnguarded("no runtime folder for their lock files");
    } else {
      pm::ExclusiveFileLock fileLock = pm::ExclusiveFileLock::acquire(file, deadline);
      if (fileLock.failure() == pm::FileLockFailure::TimedOut) {
        refusal_ = lockWaitText(wait);
        entry->mutex.unlock();
        leaveEntry(key_);
        return;
      }
      if (!fileLock) noteUnguarded(file + " cannot be locked: " + std::strerror(fileLock.errorNumber()));
      entry->fileLock = std::move(fileLock);
    }
  }
  ++entry->depth;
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
  if (--entry->depth == 0) entry->fileLock.release();
  entry->mutex.unlock();
  leaveEntry(key_);
}

std::string sidecarLockFilePath(const std::string& sidecarPath) {
  return lockFileFor(resolvedPath(sidecarPath));
}

void setSidecarLockWait(std::chrono::milliseconds wait) {
  configuredWaitMs.store(wait.count());
}

} // namespace pm::xmp
