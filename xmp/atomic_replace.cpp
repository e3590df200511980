// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic replacement of sidecars and undo snapshots, and the small file helpers they share.
#include "xmp/atomic_replace.h"

#include "foundation/atomic_write.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/crypto.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace pm::xmp {
namespace {

namespace fs = std::filesystem;

// 8 upper-case hex digits of a fresh UUID (4 random bytes); empty when the generator fails.
std::string randomToken() {
  // On an empty string substr(0, 8) gives an empty string and does not throw, so a failed
  // generator passes through quietly.
  return pm::crypto::uuidString().substr(0, 8);
}

} // namespace

void setFileError(std::string* error, std::string_view text, int errorCode) {
  if (!error) return;
  error->assign(text);
  if (errorCode != 0) {
    *error += ": ";
    *error += std::generic_category().message(errorCode);
  }
}

std::string temporaryPathFor(std::string_view destination) {
  if (destination.empty()) return {};
  const fs::path path{std::string(destination)};
  const std::string name = path.filename().string();
  // A path ending in a slash has an empty file name, and "." and ".." are folders: none of them
  // can be replaced by a file.
  if (name.empty() || name == "." || name == "..") return {};
  const std::string temporary = "." + name + "." + randomToken() + ".tmp";
  // The temporary shares the destination's folder because a rename replaces a file in one step
  // only within one file system. "/a/b.xmp" gives "/a/.b.xmp.1A2B3C4D.tmp".
  return (path.parent_path() / temporary).string();
}

bool isSidecarTemporaryName(std::string_view name) {
  // "." NAME "." 8 hex ".tmp", NAME ending ".xmp" or ".acr"
  constexpr size_t kTail = 1 + 8 + 4; // ".XXXXXXXX.tmp"
  // The shortest match has 1 + 5 + 13 = 19 characters, as in ".a.xmp.0123ABCD.tmp".
  if (name.size() < 1 + 5 + kTail || name[0] != '.' || !name.ends_with(".tmp")) return false;
  // Nine characters: the dot before the token and its 8 digits.
  const std::string_view token = name.substr(name.size() - kTail, 9);
  if (token[0] != '.') return false;
  for (const char c : token.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  const std::string extension = pm::text::asciiLowercase(name.substr(name.size() - kTail - 4, 4));
  return extension == ".xmp" || extension == ".acr";
}

size_t sweepStaleSidecarTemporaries(std::string_view folder, bool force) {
  // The parent path of a bare file name is empty and means the current folder.
  const std::string dirPath = folder.empty() ? std::string(".") : std::string(folder);
  const auto now = std::chrono::steady_clock::now();
  // A forced sweep neither asks the table of sweep times nor enters itself there.
  if (!force) {
    static std::mutex mutex;
    static std::map<std::string, std::chrono::steady_clock::time_point> swept; // bounded below
    std::lock_guard lock(mutex);
    auto [it, first] = swept.try_emplace(dirPath, now);
    if (!first && now - it->second < kStaleSidecarSweepInterval) return 0;
    // The time is noted before the folder is read, so a second thread coming meanwhile returns at
    // once instead of sweeping too.
    it->second = now;
    // Emptying the table drops the entry just made as well; the cost is no more than an earlier
    // second sweep of some folders.
    if (swept.size() > 4096) swept.clear();
  }
  DIR* dir = opendir(dirPath.c_str());
  if (!dir) return 0;
  const int dirFd = dirfd(dir);
  // File times are wall-clock times, so the age is measured with system_clock, while the sweep
  // interval above uses the steady clock.
  const auto oldest =
      std::chrono::system_clock::now() -
      std::chrono::duration_cast<std::chrono::system_clock::duration>(kStaleSidecarTemporaryAge);
  const int64_t oldestSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(oldest.time_since_epoch()).count();
  size_t removed = 0;
  while (const dirent* entry = readdir(dir)) {
    if (!isSidecarTemporaryName(entry->d_name)) continue;
    // O_NOFOLLOW refuses a symbolic link of that name, and O_NONBLOCK keeps the open from waiting
    // on a named pipe.
    const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // The lock is tried before the name is looked up again: if a writer renamed its temporary
    // after our open, the name is now gone or has another inode, and nothing is unlinked.
    struct stat opened {};
    struct stat named {};
    // A live writer holds its temporary locked; the name must still be the file looked at.
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_mtim.tv_sec < oldestSeconds &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino && unlinkat(dirFd, entry->d_name, 0) == 0)
      ++removed;
    // Closing the descriptor also gives up the lock taken above.
    close(fd);
  }
  // This closes dirFd too, which belongs to the directory stream.
  closedir(dir);
  return removed;
}

bool writeThroughTemporary(std::string_view destination, std::string_view temporary, std::string_view bytes,
                           std::string* error) {
  const fs::path target{std::string(destination)};
  // Just the file name of the temporary is used; a folder in it is dropped. An empty result of
  // temporaryPathFor ends in the check below.
  const std::string tempName = fs::path(std::string(temporary)).filename().string();
  if (destination.empty() || tempName.empty() || target.filename().empty()) {
    setFileError(error, "the destination path is empty", 0);
    return false;
  }
  // Writers killed mid-write leave temporaries of other sidecars of the folder behind too.
  if (isSidecarTemporaryName(tempName)) sweepStaleSidecarTemporaries(target.parent_path().string());
  // The foundation's one atomic writer: our temporary name (its random token makes it
  // unique), fsync, rename, folder fsync; links written through, modes kept, read-only
  // targets refused; temporaries of killed writers of this file are cleared first.
  AtomicWriteOptions options;
  options.tempName = tempName;
  // For "a.xmp" the prefix is ".a.xmp.", the start of each name temporaryPathFor builds for that
  // file.
  const std::string stalePrefix = "." + target.filename().string() + ".";
  options.staleTempPrefix = stalePrefix;
  const AtomicWriteResult result = atomicWriteFile(target.string(), bytes, options);
  if (result.ok) return true;
  switch (result.failure) {
  case AtomicWriteFailure::CreateTemp:
    setFileError(error, "could not create a temporary file next to the destination", 0);
    break;
  case AtomicWriteFailure::Write:
  case AtomicWriteFailure::Sync:
    setFileError(error, "could not write the temporary file", 0);
    break;
  default:
    setFileError(error, "could not replace the destination file", result.errorNumber);
    break;
  }
  return false;
}

bool writeFileAtomically(std::string_view destination, std::string_view bytes, std::string* error) {
  return writeThroughTemporary(destination, temporaryPathFor(destination), bytes, error);
}

bool ensureFolder(std::string_view folder, std::string* error) {
  std::error_code ec;
  const fs::path path{std::string(folder)};
  fs::create_directories(path, ec);
  if (!ec) return true;
  // An error does not prove the folder missing, so the path itself is asked. status follows links,
  // so a link to a directory counts; if this fails too, the error of the creation is the one
  // reported.
  std::error_code statusError;
  if (fs::is_directory(fs::status(path, statusError))) return true;
  setFileError(error, "could not create the folder", ec.value());
  return false;
}

bool deleteFile(std::string_view path, std::string* error) {
  if (::unlink(std::string(path).c_str()) == 0) return true;
  // errno is saved first, since the string work in setFileError may change it.
  const int code = errno;
  if (code == ENOENT) {
    setFileError(error, "the file does not exist", 0);
    return false;
  }
  setFileError(error, "could not delete the file", code);
  return false;
}

} // namespace pm::xmp
