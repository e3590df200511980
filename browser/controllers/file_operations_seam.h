// SPDX-License-Identifier: GPL-3.0-or-later
// The one place where the file operations touch the file system. Each call asks the fault hook
// first (a non-zero answer is the errno the step fails with), then runs the system call. Answers
// are 0 or an errno value; texts come from lastErrorText. Any thread.
#pragma once

#include "browser/controllers/file_operations.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace pm::browser::fileops::seam {

// The hook's answer for a step (0 when none is installed).
int fault(FileStep step, const std::string& path);

int statPath(const std::string& path, struct stat& st);
// Moves without replacing: renameat2 with RENAME_NOREPLACE; where the file system refuses the flag,
// link + unlink for a file that is not a folder, else the refusal.
int moveNoReplace(const std::string& from, const std::string& to);
// A plain rename, only for a change of letter case of one and the same file.
int renameSameFile(const std::string& from, const std::string& to);
int linkPath(const std::string& existing, const std::string& newPath);
int unlinkPath(const std::string& path);

struct Entry {
  std::string name;
  struct stat st;
};
// The folder's entries except "." and "..", with their lstat (entries whose lstat fails are left out).
int listFolder(const std::string& folder, std::vector<Entry>& entries);

// g_file_trash of the path: 0, ENOTSUP when the file system has no Trash for it, else an errno
// (EIO for GLib's other errors) with the system's text in message.
int trashPath(const std::string& path, std::string& message);

// The stamp attribute: ENODATA when absent.
int readStamp(const std::string& path, std::string& bytes);
int writeStamp(const std::string& path, const std::string& bytes);

// Copies from to a temporary beside to, fsyncs it and moves it to to without replacing; a failure
// removes the temporary. message gets the failing step's text.
int copyFile(const std::string& from, const std::string& to, std::string& message);

} // namespace pm::browser::fileops::seam

namespace pm::browser::fileops {
// The characters a file name may not hold besides control characters (names travel to Windows
// disks), in the order the refusal lists them.
inline constexpr std::string_view kForbiddenNameCharacters = "\\/:*?\"<>|";
// companionFiles with the listing's errno (0 when the folder was listed).
int listCompanions(const std::string& path, std::vector<Companion>& companions);
} // namespace pm::browser::fileops
