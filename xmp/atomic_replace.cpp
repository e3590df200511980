// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic replacement of sidecars and undo snapshots, and the small file helpers they share.
#include "xmp/atomic_replace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::xmp {
namespace {

namespace fs = std::filesystem;

// 8 upper-case hex digits from 4 random bytes; empty when the generator fails.
std::string randomToken() {
  unsigned char bytes[4];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The file a write of `destination` lands in: the final target of a symbolic link chain.
fs::path resolveTarget(const fs::path& destination) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(destination, ec))) return destination;
  const fs::path resolved = fs::weakly_canonical(destination, ec);
  return ec ? destination : resolved;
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
  if (name.empty() || name == "." || name == "..") return {};
  const std::string temporary = "." + name + "." + randomToken() + ".tmp";
  return (path.parent_path() / temporary).string();
}

bool writeThroughTemporary(std::string_view destination, std::string_view temporary, std::string_view bytes,
                           std::string* error) {
  if (destination.empty() || temporary.empty() || fs::path(std::string(destination)).filename().empty()) {
    setFileError(error, "the destination path is empty", 0);
    return false;
  }
  fs::path target{std::string(destination)};
  fs::path temp{std::string(temporary)};
  const fs::path resolved = resolveTarget(target);
  if (resolved != target) {
    // Written through the link: the temporary must sit beside the real file so the rename
    // stays within one folder (and one file system).
    target = resolved;
    temp = temporaryPathFor(target.string());
  }

  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !(st.st_mode & S_IWUSR)) {
    setFileError(error, "could not replace the destination file", EACCES);
    return false;
  }

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    setFileError(error, "could not create a temporary file next to the destination", 0);
    return false;
  }
  bool ok = true;
  if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) ok = false;
  if (ok && !writeAll(fd, bytes)) ok = false;
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    setFileError(error, "could not write the temporary file", 0);
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    setFileError(error, "could not replace the destination file", code);
    return false;
  }
  syncFolder(target.parent_path());
  return true;
}

bool writeFileAtomically(std::string_view destination, std::string_view bytes, std::string* error) {
  return writeThroughTemporary(destination, temporaryPathFor(destination), bytes, error);
}

bool ensureFolder(std::string_view folder, std::string* error) {
  std::error_code ec;
  const fs::path path{std::string(folder)};
  fs::create_directories(path, ec);
  if (!ec) return true;
  std::error_code statusError;
  if (fs::is_directory(fs::status(path, statusError))) return true;
  setFileError(error, "could not create the folder", ec.value());
  return false;
}

bool deleteFile(std::string_view path, std::string* error) {
  if (::unlink(std::string(path).c_str()) == 0) return true;
  const int code = errno;
  if (code == ENOENT) {
    setFileError(error, "the file does not exist", 0);
    return false;
  }
  setFileError(error, "could not delete the file", code);
  return false;
}

} // namespace pm::xmp
