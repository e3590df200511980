// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file atomically: a temporary beside it, fsync, rename over it, fsync the folder.
#include "foundation/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm {

namespace {

// Symbolic links followed before giving up, as the kernel does (SYMLOOP_MAX on Linux).
constexpr int kMaxLinkHops = 40;
// Largest single write() request; the kernel caps one call near 2 GiB anyway.
constexpr size_t kMaxWriteChunk = size_t(1) << 30;
// Mask used when the process's umask cannot be read.
constexpr mode_t kDefaultUmask = 022;
// Fresh temporaries made before giving up when each is taken away by concurrent clean-ups.
constexpr int kMaxTempAttempts = 8;

std::atomic<AtomicWriteFaultHook> gFaultHook{nullptr};

int injectedFault(AtomicWriteStep step, size_t* length = nullptr) {
  AtomicWriteFaultHook hook = gFaultHook.load(std::memory_order_acquire);
  return hook ? hook(step, length) : 0;
}

AtomicWriteResult failure(AtomicWriteFailure kind, int err, const std::string& what) {
  AtomicWriteResult r;
  r.failure = kind;
  r.errorNumber = err;
  const char* reason = err ? strerrordesc_np(err) : nullptr;
  r.error = reason ? what + ": " + reason : what;
  return r;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links at path to the file they finally name (which need not exist yet).
bool resolveLinks(std::string& path, int& err) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string target(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      err = errno;
      return false;
    }
    if (size_t(n) >= target.size()) continue; // grew meanwhile: read it again
    target.resize(size_t(n));
    path = target.front() == '/' ? target : folderOf(path) + "/" + target;
  }
  err = ELOOP;
  return false;
}

mode_t currentUmask() {
  // umask() can only be read by changing it, which races with other threads; the kernel
  // reports it in /proc/self/status instead.
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return kDefaultUmask;
  char line[256];
  mode_t mask = kDefaultUmask;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = mode_t(std::strtoul(line + 6, nullptr, 8)) & 0777;
      break;
    }
  }
  std::fclose(f);
  return mask;
}

// Removes temporaries whose names start with prefix, unless a live writer holds them: every
// writer keeps an exclusive flock on its temporary until the rename, and the lock dies with
// the process, so a lock we can take belongs to a temporary left behind by a killed writer.
void removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
  if (prefix.empty()) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat opened = {};
    struct stat named = {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      unlink(path.c_str());
    }
    close(fd);
  }
  closedir(dir);
}

// writeAllBytes' loop, at offset when it is given.
bool writeLoop(int fd, std::string_view bytes, const uint64_t* offset, int& err) {
  size_t done = 0;
  while (done < bytes.size()) {
    size_t length = std::min(bytes.size() - done, kMaxWriteChunk);
    if (int injected = injectedFault(AtomicWriteStep::Write, &length)) {
      if (injected == kAtomicWriteFakeWrite) {
        done += std::min(length, bytes.size() - done);
        continue;
      }
      err = injected;
      return false;
    }
    const ssize_t n = offset ? ::pwrite(fd, bytes.data() + done, length, off_t(*offset + done))
                             : ::write(fd, bytes.data() + done, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) { // no progress and no error: treat as a full device rather than spin
      err = ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

} // namespace

bool writeAllBytes(int fd, std::string_view bytes, int& err) {
  return writeLoop(fd, bytes, nullptr, err);
}

bool writeAllBytesAt(int fd, std::string_view bytes, uint64_t offset, int& err) {
  return writeLoop(fd, bytes, &offset, err);
}

namespace {

// Creates the temporary and takes its lock. Another writer's clean-up may remove a fresh
// temporary in the moment before the lock is taken; the name is then checked and, when it
// no longer names our file, a new temporary is made. A caller's own name then gets a number
// after it, so the new one never waits for that clean-up to finish removing the old.
int createTemporary(const std::string& folder, const std::string& pattern, bool exclusiveName,
                    std::string& temp, int& err) {
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    temp = folder + "/" + pattern;
    if (exclusiveName && attempt > 0) temp += "." + std::to_string(attempt);
    if (int injected = injectedFault(AtomicWriteStep::CreateTemp)) {
      err = injected;
      return -1;
    }
    int fd = exclusiveName ? open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                           : mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      if (exclusiveName && err == EEXIST && attempt > 0) continue; // our earlier try, not yet removed
      return -1;
    }
    const int locked = flock(fd, LOCK_EX | LOCK_NB);
    if (locked != 0 && errno != EWOULDBLOCK) return fd; // a file system without locks: go on unguarded
    struct stat opened = {};
    struct stat named = {};
    if (locked == 0 && fstat(fd, &opened) == 0 && lstat(temp.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      return fd;
    close(fd); // removed, or about to be, by a clean-up that holds its lock
  }
  err = EEXIST;
  return -1;
}

// The rename is durable only once the folder's entry is on disk.
void syncFolder(const std::string& folder) {
  int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

} // namespace

void setAtomicWriteFaultHook(AtomicWriteFaultHook hook) {
  gFaultHook.store(hook, std::memory_order_release);
}

AtomicWriteResult atomicWriteFile(const std::string& path, std::string_view bytes,
                                  const AtomicWriteOptions& options) {
  std::string target = path;
  int err = 0;
  if (!resolveLinks(target, err))
    return failure(AtomicWriteFailure::InvalidPath, err, "cannot follow " + path);
  const std::string folder = folderOf(target);
  const std::string name = nameOf(target);
  if (name.empty() || name == "." || name == "..")
    return failure(AtomicWriteFailure::InvalidPath, 0, "no file name in " + path);

  struct stat old {};
  const bool replacing = stat(target.c_str(), &old) == 0;
  if (replacing) {
    if (!S_ISREG(old.st_mode))
      return failure(AtomicWriteFailure::InvalidPath, 0, name + " is not a regular file");
    // The owner-write bit stands for a read-only file; checked from the mode so that it
    // holds for root too, who could otherwise replace it.
    if (!(old.st_mode & S_IWUSR))
      return failure(AtomicWriteFailure::ReadOnly, EACCES, name + " is read-only");
  }

  const bool ownName = !options.tempName.empty();
  removeStaleTemporaries(folder, ownName ? std::string(options.staleTempPrefix)
                                         : name + std::string(options.tempSuffix) + ".");

  std::string temp;
  int fd = createTemporary(
      folder, ownName ? std::string(options.tempName) : name + std::string(options.tempSuffix) + ".XXXXXX",
      ownName, temp, err);
  if (fd < 0)
    return failure(AtomicWriteFailure::CreateTemp, err, "cannot create a temporary file beside " + name);

  if (replacing) {
    struct stat mine {};
    if (fstat(fd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
      // Only possible with the privilege to do so (root); otherwise the file becomes ours.
      (void)!fchown(fd, old.st_uid, old.st_gid);
    }
    fchmod(fd, old.st_mode & 07777);
  } else {
    fchmod(fd, mode_t(options.newFileMode) & ~currentUmask() & 07777);
  }

  AtomicWriteResult result;
  if (!writeAllBytes(fd, bytes, err)) {
    result = failure(AtomicWriteFailure::Write, err, "cannot write " + name);
  } else if (int injected = injectedFault(AtomicWriteStep::Sync); injected || fsync(fd) != 0) {
    result = failure(AtomicWriteFailure::Sync, injected ? injected : errno, "cannot flush " + name);
  } else if (int injectedRename = injectedFault(AtomicWriteStep::Rename);
             injectedRename || rename(temp.c_str(), target.c_str()) != 0) {
    result = failure(AtomicWriteFailure::Rename, injectedRename ? injectedRename : errno,
                     "cannot replace " + name);
  } else {
    result.ok = true;
  }
  if (!result.ok) unlink(temp.c_str());
  close(fd); // after the rename, so the lock covers the temporary for its whole life
  if (!result.ok) return result;

  syncFolder(folder);
  return result;
}

AtomicWriteResult renameOver(const std::string& temporaryPath, const std::string& targetPath) {
  const int injected = injectedFault(AtomicWriteStep::Rename);
  if (injected || rename(temporaryPath.c_str(), targetPath.c_str()) != 0)
    return failure(AtomicWriteFailure::Rename, injected ? injected : errno,
                   "cannot replace " + nameOf(targetPath));
  syncFolder(folderOf(targetPath));
  AtomicWriteResult result;
  result.ok = true;
  return result;
}

} // namespace pm
