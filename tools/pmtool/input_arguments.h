// SPDX-License-Identifier: GPL-3.0-or-later
// What a read or query command is given on its command line (a photo, a folder, a database file):
// why it cannot be read, in the words of the input file's refusals, so that no command answers
// about nothing.
#pragma once

#include "foundation/input_file.h"
#include "xmp/sidecar_lookup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pmtool {

// Why the photo cannot be read: "not a regular file" (a folder, FIFO, socket or device), "open
// failed: <reason>" (missing, no permission, ...); empty when it is a regular file. With
// sidecarStandsIn, a missing photo whose sidecar is there is read through the sidecar (a photo
// deleted, or on a disk that is away, keeps its sidecar's metadata).
inline std::string unreadablePhoto(const std::string& photo, bool sidecarStandsIn = false) {
  std::string error;
  const pm::InputFile file = pm::InputFile::open(photo, &error);
  if (file) return {};
  if (!sidecarStandsIn || file.failure() != pm::InputFileFailure::Open || file.openErrno() != ENOENT)
    return error;
  return pm::xmp::findSidecar(photo) ? std::string() : error + " (and no sidecar)";
}

// Why the folder cannot be listed: "no such folder", "not a folder", or the system's reason;
// empty when it is a folder.
inline std::string unlistableFolder(const std::string& folder) {
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0)
    return folder.empty() || errno == ENOENT ? "no such folder" : std::strerror(errno);
  return S_ISDIR(st.st_mode) ? std::string() : "not a folder";
}

// Why the database file cannot be opened for reading: as unreadablePhoto, and never waited on.
inline std::string unreadableDatabase(const std::string& path) {
  std::string error;
  return pm::InputFile::open(path, &error) ? std::string() : error;
}

// A database file that a write may create: refused only when it is there and not a regular file.
inline std::string unwritableDatabase(const std::string& path) {
  int err = 0;
  return pm::inputFileKind(path, &err) == pm::InputFileFailure::NotRegular ? "not a regular file"
                                                                           : std::string();
}

} // namespace pmtool
