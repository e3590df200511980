// SPDX-License-Identifier: GPL-3.0-or-later
// The small file-system functions of the sidecar code: existence, time stamps, listings and
// whole-file reads.
#include "xmp/sidecar_lookup.h"

#include "foundation/text.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace pm::xmp {

namespace {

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

bool readFileBytes(std::string_view path, std::string& out, size_t maxBytes, pm::InputFileFailure* failure) {
  out.clear();
  pm::InputFile file = pm::InputFile::open(std::string(path));
  if (!file.valid()) {
    if (failure) *failure = file.failure();
    return false;
  }
  bool ok = true;
  if (maxBytes == 0 || file.size() <= maxBytes) {
    ok = file.readAll(out);
  } else {
    // Only the head is wanted: read maxBytes, never the rest.
    out.resize(maxBytes);
    const ssize_t got = file.readAt(0, out.data(), maxBytes);
    out.resize(got > 0 ? size_t(got) : 0);
    ok = got == ssize_t(maxBytes);
  }
  if (failure) *failure = ok ? pm::InputFileFailure::None : pm::InputFileFailure::Read;
  return ok;
}

std::optional<std::string> readUtf8File(std::string_view path) {
  std::string bytes;
  if (!readFileBytes(path, bytes, 0) || !pm::text::isValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

} // namespace pm::xmp
