// SPDX-License-Identifier: GPL-3.0-or-later
// The modal alerts the lower layers ask for: a confirmation with an optional "Don’t ask again"
// box, an information alert, and a check list with "Check All" and "Check None". UI thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pm::window {

// owner: a GtkWindow, or null for none. The window title of each alert is its message.
bool runConfirmAlert(void* owner, const std::string& message, const std::string& informative,
                     const std::string& confirmTitle, bool* dontAskAgain);
void runInfoAlert(void* owner, const std::string& message, const std::string& informative);
std::optional<std::vector<bool>> runCheckListAlert(void* owner, const std::string& message,
                                                   const std::string& informative,
                                                   const std::vector<std::pair<std::string, bool>>& rows,
                                                   const std::string& confirmTitle);

} // namespace pm::window
