// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file or folder with the desktop's application for its type, never with Plovermark's
// own desktop entry: that entry lists photos and folders, and a desktop that made it the default
// would otherwise have the program reopen itself on the file. UI thread (GIO's application
// lookups read the desktop files).
#pragma once

#include <string>

namespace pm::app {

// The desktop-file id of the entry the program installs for itself.
inline constexpr const char* kOwnDesktopId = "plovermark.desktop";

// Starts the default application of the path's content type with the path; when that is the
// program's own entry, the next application GIO recommends for the type. False when none
// started, with a sentence for the user in *message: that no (other) application opens the type
// ("No other application opens folders on this system."), or GIO's reason.
bool openWithDefaultApplication(const std::string& path, std::string* message = nullptr);

// The desktop-file id of the application openWithDefaultApplication would start; empty when none.
std::string defaultApplicationFor(const std::string& path);

} // namespace pm::app
