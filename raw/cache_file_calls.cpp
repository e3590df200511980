// SPDX-License-Identifier: GPL-3.0-or-later
// rename, stat and touch for the develop caches.
#include "raw/cache_file_calls.h"

#include "foundation/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pm::fs {

namespace cache_file_calls_detail {

bool emptyPath(const char* path) {
  return path == nullptr || path[0] == '\0';
}

// The folder part of a path ("." for a bare name), so its entry change can be synced.
std::string folderOf(const char* path) {
  const std::string p(path);
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

} // namespace cache_file_calls_detail

int renameFile(const char* from, const char* to) {
  namespace d = cache_file_calls_detail;
  if (d::emptyPath(from) || d::emptyPath(to)) {
    errno = ENOENT;
    return -1;
  }
  if (::rename(from, to) != 0) return -1;
  // The move counts once both folder entries are on disk; a failed sync leaves errno alone.
  const int saved = errno;
  const std::string target = d::folderOf(to), source = d::folderOf(from);
  d::syncFolder(target);
  if (source != target) d::syncFolder(source);
  errno = saved;
  return 0;
}

int statFile(const char* path, FileStatus& out) {
  if (cache_file_calls_detail::emptyPath(path)) {
    errno = ENOENT;
    return -1;
  }
  struct stat st {};
  if (::stat(path, &st) != 0) return -1;
  out.status = st;
  // A time before 1970 reads (0, 0), as the caches compare only later times.
  auto pair = [](const timespec& t) {
    return t.tv_sec < 0 ? FileTime{} : FileTime{int64_t(t.tv_sec), int64_t(t.tv_nsec)};
  };
  out.lastAccess = pair(st.st_atim);
  out.lastWrite = pair(st.st_mtim);
  out.change = pair(st.st_ctim);
  return 0;
}

int touchFile(const char* path, const void* times) {
  if (times != nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (cache_file_calls_detail::emptyPath(path)) {
    errno = ENOENT;
    return -1;
  }
  return ::utimensat(AT_FDCWD, path, nullptr, 0) == 0 ? 0 : -1;
}

std::u16string widePath(const char* text) {
  if (text == nullptr || text[0] == '\0') return {};
  const std::string_view bytes(text);
  if (!pm::text::isValidUtf8(bytes)) return {};
  return pm::text::utf8ToWide(bytes);
}

} // namespace pm::fs
