// SPDX-License-Identifier: GPL-3.0-or-later
// The program's place on the desktop: a per-user desktop entry (so the desktop's menu starts it
// and a file manager's Open With offers it for photos and folders) and its icon, both in the
// user's XDG data folder.
#pragma once

#include <string>
#include <string_view>

namespace pm::app {

// The desktop entry's id and the icon's name.
inline constexpr const char* kDesktopId = "plovermark";

// One argument of a desktop entry's Exec key, quoted where the entry's rules ask (a reserved
// character inside) and with its backslashes doubled as every string value of the entry is; "%"
// is doubled so it is never read as a field code. Empty when the argument cannot stand in an
// entry (a line break or a control character).
std::string desktopExecArgument(std::string_view argument);

// The entry that starts executable with the files and folders it is given. Empty when the
// executable's path cannot stand in an entry.
std::string desktopEntryText(const std::string& executable);

struct DesktopInstall {
  bool ok = false;
  bool changed = false; // the entry or the icon was written (they were missing or different)
  std::string error;    // what failed, naming the file
};

// Writes dataHome/applications/plovermark.desktop for executable and copies iconFile to
// dataHome/icons/hicolor/scalable/apps/plovermark.svg, each only when missing or different, with
// atomic writes. dataHome is the XDG data folder ($XDG_DATA_HOME).
DesktopInstall installDesktopEntry(const std::string& dataHome, const std::string& executable,
                                   const std::string& iconFile);

// installDesktopEntry for the running program (its own executable and icon, the user's data
// folder); when something was written, refreshes the folder's MIME cache through
// update-desktop-database when the system has it. Logs what it did or why not.
void installDesktopIntegration();

} // namespace pm::app
