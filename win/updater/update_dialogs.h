// SPDX-License-Identifier: GPL-3.0-or-later
// Everything the updater shows: its questions and messages (the program's dialogs, through the
// runner seam of update_state.h) and the download window with its progress texts.
//
// UI thread only; owner is the main window (may be null). Texts are translated when shown.
#pragma once

#include "win/updater/update_state.h"

#include <string>

namespace vxupdate {

// A two-button question; an empty okTitle is "OK". True for the default button or Enter.
bool ask(void* owner, const std::string& title, const std::string& message, const std::string& informative,
         const std::string& okTitle, const std::string& cancelTitle);
// A message with OK: split at its first blank line into message and informative text.
void message_box(void* owner, const std::string& text, bool isError);

// "Plovermark <v> is now available — you have <c>." and the download size when known.
std::string available_text(const AppcastItem& item);
bool ask_install_now(void* owner, const AppcastItem& item);
// "Ready to Install": on consent the portable install, else "install postponed by the user (Later)".
void ask_install_ready(void* owner, const StageResult& result);
void show_check_error(void* owner, const std::string& error);
void show_updates_disabled(void* owner, const AppcastItem& item, const std::string& reason);
// fromStore: this copy is updated by the system's package manager.
void show_app_package_notice(void* owner, const AppcastItem& item, bool fromStore);
void show_up_to_date(void* owner);
// The failure of a staging run: its message and, in parentheses after a blank line, its detail.
void show_staging_failure(void* owner, const StageResult& result);

// Opens the download window, or brings the open one forward.
void progress_show(void* owner);
// Brings the window's texts, bar and Cancel up to date from the state's counters.
void progress_refresh();
// "12.3 MB of 150.0 MB" (10^6 bytes a megabyte), or "12.3 MB" when the total is unknown.
std::string progress_size_text(uint64_t done, uint64_t total);

} // namespace vxupdate
