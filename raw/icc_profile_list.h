// SPDX-License-Identifier: GPL-3.0-or-later
// The RGB ICC profiles a develop may assign, listed from the registry's folders, and the
// resolution of a stored profile name to its file. Any thread may call these.
#pragma once

#include "foundation/profile_folder_registry.h"

#include <optional>
#include <string>
#include <vector>

namespace pm::model {

inline constexpr const char* kDefaultIccProfileName = "sRGB (default)";

// True for an absent or empty name and for the names that assign no profile file:
// "sRGB (default)", "sRGB (predefinito)" and "Embedded".
bool isDefaultIccProfileName(const std::optional<std::string>& name);

// One entry per readable file whose data colour space is RGB, in the order of the paths, named
// by the profile's description or else by the file's stem.
std::vector<IccProfileEntry> iccProfileEntriesFor(const std::vector<std::string>& paths);

// The list for these folders: the default entry, then the .icc/.icm profiles found, sorted
// naturally by name, each name once (the first met wins), legacy names left out.
std::vector<IccProfileEntry> iccProfilesInFolders(const std::vector<std::string>& folders);

// The list for the registry's current folders, scanned afresh on every call (menus, listings).
std::vector<IccProfileEntry> availableIccProfiles();

// The file a stored profile name stands for (legacy names accepted), from the registry's kept
// list; nothing for the default names, without scanning.
std::optional<std::string> iccProfilePathForName(const std::optional<std::string>& name);

// The display name of the listed profile at this path (compared by path key); nothing when
// no listed profile has it.
std::optional<std::string> iccProfileNameForPath(const std::string& path);

// The folders this system keeps colour profiles in, in search order, then the program's own
// "profiles" resource folder. Folders are listed, not searched recursively.
std::vector<std::string> linuxIccProfileFolders();

} // namespace pm::model
