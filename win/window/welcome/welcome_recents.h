// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome window's recent folders: the folders the browser opened most recently, most recent
// first, at most 20, kept in the settings file under "PMWelcomeRecentFolders" as an array of
// {"path": …} objects. Nothing is held in memory: every call reads the store and writes it back.
//
// UI thread only (the browser calls its observers there).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vxjson {
class JsonValue;
}

namespace pm::welcome::recents {

inline constexpr const char* kRecentFoldersKey = "PMWelcomeRecentFolders";
inline constexpr size_t kMaxEntries = 20;

struct Entry {
  std::string path;
  bool exists = false; // the path named an existing folder when the list was made
};

// Once per process: seeds an empty list from the last-directory preference and starts following
// the folders the browser opens. Later calls return at once.
void start();
// The stored list with each folder's existence checked now, in stored order.
std::vector<Entry> entries();
// Puts an existing folder at the front (nothing is written when it is already there).
void remember(const std::string& path);
// The stored paths: strings and objects with a string "path"; anything else is skipped.
std::vector<std::string> load();
void save(const std::vector<std::string>& paths);

// Seeds an empty list with the last-directory preference's folder when it exists (start's
// first step).
void seedFromLastDirectory();

// The path an element of the stored array holds, empty when it holds none.
std::string pathOf(const vxjson::JsonValue& element);
// Paths compare byte for byte: the file system tells letter case apart.
bool samePath(const std::string& a, const std::string& b);
// The path names an existing folder (a symbolic link to one counts).
bool isFolder(const std::string& path);

} // namespace pm::welcome::recents
