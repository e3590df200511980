// SPDX-License-Identifier: GPL-3.0-or-later
// The program's modal message box on the main window. UI thread only.
#pragma once

#include <string>

namespace pm::window {

// Shows a modal GtkMessageDialog on the main window (the title as its caption, the message as its
// text; a warning or information icon; OK, or OK and Cancel) and waits for the answer. True only
// when the user chose OK; false without a display.
bool runMessageBox(const std::string& title, const std::string& message, bool warning, bool offerCancel);

} // namespace pm::window
