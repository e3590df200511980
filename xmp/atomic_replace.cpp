// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic replacement of sidecars and undo snapshots, and the small file helpers they share.
#include "xmp/atomic_replace.h"

#include "foundation/atomic_write.h"
#include "foundation/crypto.h"

#include <filesystem>

namespace pm::xmp {
namespace {

namespace fs = std::filesystem;

// 8 upper-case hex digits of a fresh UUID (4 random bytes); empty when the generator fails.
std::string randomToken() {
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
  if (name.empty() || name == "." || name == "..") return {};
  const std::string temporary = "." + name + "." + randomToken() + ".tmp";
  return (path.parent_path() / temporary).string();
}

bool writeThroughTemporary(std::string_view destination, std::string_view temporary, std::string_view bytes,
                           std::string* error) {
  const fs::path target{std::string(destination)};
  const std::string tempName = fs::path(std::string(temporary)).filename().string();
  if (destination.empty() || tempName.empty() || target.filename().empty()) {
    setFileError(error, "the destination path is empty", 0);
    return false;
  }
  // The foundation's one atomic writer: our temporary name (its random token makes it
  // unique), fsync, rename, folder fsync; links written through, modes kept, read-only
  // targets refused; temporaries of killed writers of this file are cleared first.
  AtomicWriteOptions options;
  options.tempName = tempName;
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
