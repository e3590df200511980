// SPDX-License-Identifier: GPL-3.0-or-later
// The small file-system functions of the sidecar code: existence, time stamps, listings and
// whole-file reads.
#include "xmp/sidecar_lookup.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::xmp {

namespace {

int64_t nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + static_cast<int64_t>(t.tv_nsec);
}

constexpr const char* kLinkOutside = "it is a symbolic link to a file outside its folder";
constexpr const char* kDeclaresEntities = "it declares XML entities";
// Refused sidecars remembered for the once-only log line; past this the memory starts afresh.
constexpr size_t kMaxRefusalsRemembered = 4096;

std::string realPathOf(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// A link whose target (resolved, or for a dangling link the folder it would be created in) is
// not the sidecar's folder or below it.
bool linkTargetOutsideFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  const std::string folder = realPathOf(pm::path::parent(path).empty() ? "." : pm::path::parent(path));
  if (folder.empty()) return true;
  std::string target = realPathOf(path);
  // A link to a device or FIFO is refused as no regular file, by the read itself.
  if (!target.empty() && (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return false;
  if (target.empty()) {
    char raw[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), raw, sizeof raw - 1);
    if (n <= 0) return true;
    std::string written(raw, size_t(n));
    if (written[0] != '/') written = folder + "/" + written;
    written = pm::path::normalized(written);
    const std::string targetFolder = realPathOf(pm::path::parent(written));
    if (targetFolder.empty()) return true;
    target = targetFolder + "/" + pm::path::lastComponent(written);
  }
  return !pm::path::isInside(target, folder, false);
}

// A document type declaration with an entity declaration in it, before the root element.
bool declaresEntities(const std::string& text) {
  const size_t doctype = text.find("<!DOCTYPE");
  if (doctype == std::string::npos) return false;
  const size_t entity = text.find("<!ENTITY", doctype);
  return entity != std::string::npos;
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

std::optional<std::string> readUtf8File(std::string_view path, uint64_t maxSize) {
  if (std::string refusal = sidecarRefusal(path); !refusal.empty()) {
    noteSidecarRefused(path, refusal);
    return std::nullopt;
  }
  std::string bytes;
  if (!pm::readInputFile(std::string(path), bytes, nullptr, maxSize) || !pm::text::isValidUtf8(bytes))
    return std::nullopt;
  if (std::string refusal = sidecarRefusal(path, &bytes); !refusal.empty()) {
    noteSidecarRefused(path, refusal);
    return std::nullopt;
  }
  return bytes;
}

std::string sidecarRefusal(std::string_view sidecarPath, const std::string* text) {
  if (linkTargetOutsideFolder(std::string(sidecarPath))) return kLinkOutside;
  if (text && declaresEntities(*text)) return kDeclaresEntities;
  return {};
}

void noteSidecarRefused(std::string_view sidecarPath, const std::string& reason) {
  static std::mutex mutex;
  static auto* said = new std::set<std::string>; // lives to the end of the process
  const std::string path(sidecarPath);
  {
    std::lock_guard lock(mutex);
    if (said->size() >= kMaxRefusalsRemembered) said->clear();
    if (!said->insert(pm::path::key(path) + '\n' + reason).second) return;
  }
  std::string line = "sidecar " + pm::path::lastComponent(path) + " refused: " + reason;
  if (reason == kLinkOutside) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n > 0) line += " (" + std::string(target, size_t(n)) + ")";
  }
  pm::log::write("xmp", line + " \xE2\x80\x94 " + path);
}

} // namespace pm::xmp
