// SPDX-License-Identifier: GPL-3.0-or-later
// Listing a folder: the folder model's lister (hidden entries left out, folders, files, package
// folders and links told apart), the caches' raw listing of every entry, and the status of one
// path.
//
// Hidden means a name that begins with "."; Linux has no system or placeholder attributes, so
// those flags are always false. A link is told by lstat; its folder flag, time and size are its
// target's when the target can be reached (so a linked photo or folder looks like what it
// points to), the link's own otherwise. Names are kept byte for byte (they need not be UTF-8).
// Entries come in the order the file system gives them. Every function is stateless and safe
// on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::model {

// One entry of the folder model's listing.
struct DirectoryEntryFacts {
  std::string name;
  bool isDirectory = false; // a folder, or a link to one
  bool isFile = false;      // neither a folder nor a link
  bool isPackage = false;   // a folder (or a link to one) named *.photoslibrary, .aplibrary, .vorsklib, .app
  bool isLink = false;      // a symbolic link
  bool linkReachable = false;  // a link whose target exists; false for every other entry
  std::optional<int64_t> size; // bytes; regular files only
  std::optional<double> mtime; // last modification, seconds since 1970 with fraction
};

} // namespace pm::model

namespace pm::platform {

// One entry of the raw listing.
struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
  bool isLink = false;
  bool hasHiddenAttribute = false; // the name begins with "."
  bool isSystem = false;           // always false on Linux
  bool isPlaceholder = false;      // always false on Linux
  int64_t mtimeNs = 0;             // nanoseconds since 1970
  int64_t size = 0;                // bytes of a regular file (or a link's regular target), else 0

  // The hidden flag or a name beginning with ".".
  bool isHidden() const { return hasHiddenAttribute || (!name.empty() && name[0] == '.'); }
};

// The status of one path (fileFacts).
struct FileFacts {
  bool isDirectory = false;
  bool isLink = false;
  bool hasHiddenAttribute = false;
  bool isSystem = false;
  bool isPlaceholder = false;
  int64_t mtimeNs = 0;
  int64_t size = 0;
};

using DirectoryLister =
    std::function<bool(const std::string& folder, std::vector<pm::model::DirectoryEntryFacts>& entries)>;

// The folder model's lister: listDirectoryFacts without an error text.
DirectoryLister makeDirectoryLister();

// Lists folder without ".", ".." and names beginning with ".". Entries is cleared first; on
// failure it stays empty, false is returned and error (when given) holds "empty directory path"
// or the failed call's text (systemErrorText of "opendir" or "readdir"). A folder that does not
// exist is a failure (so a folder that vanished is never taken for an empty one); an empty
// folder succeeds.
bool listDirectoryFacts(std::string_view folder, std::vector<pm::model::DirectoryEntryFacts>& entries,
                        std::string* error = nullptr);

// Lists every entry but "." and "..", hidden ones included; otherwise as listDirectoryFacts.
bool listDirectory(std::string_view folder, std::vector<DirectoryEntry>& entries,
                   std::string* error = nullptr);

// The status of path (not followed when it is a link, except for the folder flag, time and
// size as above); nothing for an empty path or one that cannot be examined.
std::optional<FileFacts> fileFacts(std::string_view path);

// Whether a lower-cased extension names a package folder.
bool isPackageExtension(std::string_view lowercaseExtension);

// Fault injection for tests: a hook called before a folder is opened and before each entry is
// read returns 0 to let the step run, or an errno value to make it fail with. Process-wide;
// null removes the hook.
enum class DirectoryListStep { Open, Read };
using DirectoryListFaultHook = int (*)(DirectoryListStep step, const std::string& folder);
void setDirectoryListFaultHook(DirectoryListFaultHook hook);

} // namespace pm::platform
