// SPDX-License-Identifier: GPL-3.0-or-later
// The small file-system functions of the sidecar code: existence, time stamps, listings and
// whole-file reads.
#include "xmp/sidecar_lookup.h"

#include "foundation/text.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::xmp {

namespace {

constexpr size_t kReadChunk = 65536; // bytes per read call

int64_t nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + static_cast<int64_t>(t.tv_nsec);
}

} // namespace

bool fileExists(std::string_view path) {
  struct stat st;
  return !path.empty() && lstat(std::string(path).c_str(), &st) == 0;
}

std::optional<int64_t> fileTime(std::string_view path) {
  struct stat st;
  if (path.empty() || stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  return nanoseconds(st.st_mtim);
}

std::optional<FileStamp> fileStamp(std::string_view path) {
  struct stat st;
  if (path.empty() || stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  return FileStamp{nanoseconds(st.st_mtim), static_cast<int64_t>(st.st_size)};
}

bool listFileNames(std::string_view folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = opendir(std::string(folder).c_str());
  if (!dir) return errno == EACCES; // no permission to read: an empty folder as far as we know
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      ok = errno == 0;
      break;
    }
    if (entry->d_name[0] == '.') continue; // hidden files, "." and "..", atomic-write temporaries
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return ok;
}

bool readFileBytes(std::string_view path, std::string& out, size_t maxBytes) {
  out.clear();
  int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (;;) {
    size_t want = kReadChunk;
    if (maxBytes) {
      if (out.size() >= maxBytes) break;
      want = std::min(want, maxBytes - out.size());
    }
    size_t old = out.size();
    out.resize(old + want);
    ssize_t n = read(fd, out.data() + old, want);
    if (n < 0 && errno == EINTR) {
      out.resize(old);
      continue;
    }
    if (n <= 0) {
      out.resize(old);
      ok = n == 0;
      break;
    }
    out.resize(old + static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

std::optional<std::string> readUtf8File(std::string_view path) {
  std::string bytes;
  if (!readFileBytes(path, bytes, 0) || !pm::text::isValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

} // namespace pm::xmp
