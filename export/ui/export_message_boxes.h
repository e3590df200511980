// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert command's two message boxes, the program's dialog over the main window with the
// program's name as caption. Both take texts already translated. UI thread only.
#pragma once

#include <string>

namespace pm::exportsvc {

// Why something cannot be done: the title, the text and OK.
void showInformationBox(const std::string& title, const std::string& text);

// How a run ended: the title, the text (may be empty), the warning look when asked, OK (the
// default) and, with offerReveal, "Show in File Manager". True exactly when that was chosen; OK,
// Escape and the close box answer false, and so does a box that cannot be shown.
bool showExportResultBox(const std::string& title, const std::string& text, bool warning, bool offerReveal);

} // namespace pm::exportsvc
