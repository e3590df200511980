// SPDX-License-Identifier: GPL-3.0-or-later
// The three file calls the develop caches use (rename, stat with nanoseconds, touch), reporting
// failure the POSIX way: -1 with errno set. Paths pass as bytes; no call throws or logs.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace pm::fs {

// Seconds since 1970 and nanoseconds below 10^9.
struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
};

struct FileStatus {
  struct stat status {};
  FileTime lastAccess;
  FileTime lastWrite;
  FileTime change; // the inode's change time (no creation time here)
};

// Moves from onto to, replacing an existing target in one step; returns once the move is on
// disk (both folders synced). A null or empty path gives ENOENT.
int renameFile(const char* from, const char* to);

// Fills out with the file's status and its three times with the file system's nanoseconds.
int statFile(const char* path, FileStatus& out);

// Sets the last access and last write times of a file or folder to now. times must be null
// (EINVAL otherwise).
int touchFile(const char* path, const void* times = nullptr);

// UTF-8 to UTF-16, strictly: null, empty or invalid UTF-8 gives the empty text.
std::u16string widePath(const char* text);

} // namespace pm::fs
