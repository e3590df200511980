// SPDX-License-Identifier: GPL-3.0-or-later
// File-manager operations of the compatibility layer over POSIX calls and the atomic writer.
#include "foundation/file_ops.h"

#include "foundation/atomic_write.h"
#include "foundation/compat/ns_format.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/folders.h"
#include "foundation/input_file.h"
#include "foundation/path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ns {

namespace {

constexpr const char* kCouldNotOpen = "The file \u201c%@\u201d could not be opened.";
constexpr const char* kCouldNotRead = "The file \u201c%@\u201d could not be read.";
constexpr const char* kCouldNotSave = "The file \u201c%@\u201d could not be saved.";

// Attempts at removing a folder whose last entries are still going away (another process may
// be emptying it at the same moment).
constexpr int kRemoveFolderAttempts = 10;

// Constant-initialised: no start-up code, usable from the first moment of the process.
std::atomic<FolderWalkFaultHook> gWalkHook{nullptr};

int walkFault(const std::string& folder, int entry) {
  FolderWalkFaultHook hook = gWalkHook.load(std::memory_order_acquire);
  return hook ? hook(folder, entry) : 0;
}

void report(Error* error, std::string message) {
  if (error) *error = Error{std::move(message), 0, {}};
}

void reportFor(Error* error, const char* format, std::string_view path) {
  if (error) report(error, formatWithString(format, path::lastPathComponent(path)));
}

void reportCode(Error* error, const std::error_code& ec) {
  if (error) report(error, ec.message());
}

// A missing entry, or a path that runs through a file.
bool isNotFound(int err) {
  return err == ENOENT || err == ENOTDIR;
}

// The names in a folder ("." and ".." left out), read until the end or the first error.
struct FolderListing {
  std::vector<std::string> names;
  bool opened = false;
  int error = 0; // errno of the failed open or read, 0 when the whole folder was read
};

FolderListing listFolder(const std::string& folder) {
  FolderListing listing;
  if (int injected = walkFault(folder, -1)) {
    listing.error = injected;
    return listing;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    listing.error = errno;
    return listing;
  }
  listing.opened = true;
  for (;;) {
    if (int injected = walkFault(folder, static_cast<int>(listing.names.size()))) {
      listing.error = injected;
      break;
    }
    errno = 0;
    dirent* entry = readdir(dir);
    if (!entry) {
      listing.error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") listing.names.emplace_back(name);
  }
  closedir(dir);
  return listing;
}

bool statFollow(std::string_view path, struct stat& st) {
  return !path.empty() && ::stat(std::string(path).c_str(), &st) == 0;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Extension of a file name: after its last ".", where a "." in the first position does not
// count; a name ending in "." has an empty one.
std::string_view nameExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool writeInPlace(const std::string& path, std::string_view data) {
  struct stat st {};
  // A file whose owner-write bit is clear is read-only, also for root.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  int err = 0;
  bool ok = pm::writeAllBytes(fd, data, err) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

} // namespace

void setFolderWalkFaultHook(FolderWalkFaultHook hook) {
  gWalkHook.store(hook, std::memory_order_release);
}

bool readFile(std::string_view path, Bytes& bytes, Error* error) {
  pm::InputFile file = pm::InputFile::open(std::string(path));
  if (file.failure() == pm::InputFileFailure::NotRegular) {
    // A folder, FIFO, socket or device exists but holds no bytes to read (and a FIFO must not
    // hang the caller).
    bytes.clear();
    reportFor(error, kCouldNotRead, path);
    return false;
  }
  if (!file.valid()) {
    reportFor(error, kCouldNotOpen, path);
    return false;
  }
  // What could be read stays in bytes when reading fails part-way.
  if (!file.readAll(bytes)) {
    reportFor(error, kCouldNotRead, path);
    return false;
  }
  return true;
}

Bytes readFile(std::string_view path) {
  Bytes bytes;
  readFile(path, bytes, nullptr);
  return bytes;
}

std::string readFileText(std::string_view path, int /*encoding*/, Error* error) {
  Bytes bytes;
  if (!readFile(path, bytes, error)) return {};
  return std::string(bytes.begin(), bytes.end());
}

bool writeToFile(const Bytes& bytes, std::string_view path, bool atomically, Error* error) {
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string target(path);
  bool ok = !target.empty() &&
            (atomically ? static_cast<bool>(pm::atomicWriteFile(target, data)) : writeInPlace(target, data));
  if (!ok) reportFor(error, kCouldNotSave, path);
  return ok;
}

bool writeToFile(const Bytes& bytes, std::string_view path, bool atomically) {
  return writeToFile(bytes, path, atomically, nullptr);
}

bool fileExists(std::string_view path) {
  struct stat st {};
  return statFollow(path, st);
}

uint64_t fileSize(std::string_view path) {
  struct stat st {};
  if (!statFollow(path, st) || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

double fileModificationTime(std::string_view path) {
  struct stat st {};
  if (!statFollow(path, st)) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9 -
         kSecondsFrom1970To2001;
}

bool createDirectory(std::string_view path, bool intermediates, const Any& /*attributes*/, Error* error) {
  std::error_code ec;
  const fs::path p{std::string(path)};
  if (path.empty())
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  else if (intermediates)
    fs::create_directories(p, ec);
  else
    fs::create_directory(p, ec);
  if (ec) {
    reportCode(error, ec);
    return false;
  }
  return true;
}

bool removeItem(std::string_view path, Error* error) {
  const std::string folder(path);
  const fs::path p{folder};
  std::error_code ec;
  fs::remove(p, ec); // a file, a link or an empty folder; a missing path is no error
  if (ec == std::errc::directory_not_empty || ec == std::errc::file_exists) {
    ec.clear();
    FolderListing listing = listFolder(folder);
    for (const std::string& name : listing.names) {
      const fs::path child = p / name;
      // Links are removed themselves, never followed into what they point to.
      if (fs::symlink_status(child, ec).type() == fs::file_type::directory)
        fs::remove_all(child, ec);
      else if (!ec)
        fs::remove(child, ec);
      if (ec) break;
    }
    if (!ec && listing.error) ec.assign(listing.error, std::generic_category());
    // An entry that went away meanwhile is no reason to stop: the folder removal decides.
    if (!ec || isNotFound(ec.value())) {
      for (int attempt = 0; attempt < kRemoveFolderAttempts; ++attempt) {
        ec.clear();
        if (fs::remove(p, ec) || !ec) break;
        if (ec != std::errc::directory_not_empty && ec != std::errc::file_exists &&
            ec != std::errc::permission_denied)
          break;
      }
    }
  }
  if (ec) {
    reportCode(error, ec);
    return false;
  }
  return true;
}

std::vector<std::string> resourcePaths(std::string_view extension, std::string_view subfolder) {
  std::vector<std::string> found;
  if (extension.empty()) return found;
  const std::string exe = pm::folders::executableFolder();
  if (exe.empty()) return found;
  struct stat st {};
  std::string folder = pm::path::join(pm::path::join(exe, "Resources"), subfolder);
  if (!statFollow(folder, st) || !S_ISDIR(st.st_mode)) {
    folder = pm::path::join(exe, subfolder);
    if (!statFollow(folder, st) || !S_ISDIR(st.st_mode)) return found;
  }
  // A listing that fails part-way ends with the entries read so far.
  FolderListing listing = listFolder(folder);
  for (const std::string& name : listing.names) {
    std::string_view ext = nameExtension(name);
    if (ext.empty() || !equalIgnoringAsciiCase(ext, extension)) continue;
    std::string full = pm::path::join(folder, name);
    if (statFollow(full, st) && S_ISREG(st.st_mode)) found.push_back(std::move(full));
  }
  std::sort(found.begin(), found.end());
  return found;
}

} // namespace ns
