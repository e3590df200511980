// SPDX-License-Identifier: GPL-3.0-or-later
// Small shell functions the rest of the program calls: scales, program folder, text at the
// UTF-16 boundary, notices for the user and the orientation hook of the develop core.
#pragma once

#include "win/shell/shell.h"

#include <string>
#include <string_view>

namespace pm::app {

// A window's scale from the shell: GTK's integer scale factor, by which its logical pixels are
// device pixels; 1.0 for a null window or an unknown scale. Any thread.
float dpiScale(void* window);
// The main window content's scale, else dpiScale of the main window. UI thread.
double xamlScale();
// The program's folder with its trailing "/"; empty when unknown. Any thread.
std::string executableFolder();
// UTF-16 <-> UTF-8 (embedded zero characters kept); empty in, empty out. Any thread.
std::string utf8FromWide(std::u16string_view wide);
std::u16string wideFromUtf8(std::string_view utf8);
// The stage window's handle, null before the stage is attached (the stage sets it).
void* stageWindowHandle();
void setStageWindowHandle(void* window);
// Shows text as a notice in the browser window and logs "note: " + text. UI thread.
void showNote(const std::string& text, int kind);
// showNote with kind 0 when the text is not empty.
void showNoteIfAny(const std::string& text);
// The EXIF orientation (1 to 8) the folder model knows for a path; 1 for a null path.
int orientationHook(const char* path);

} // namespace pm::app

namespace pm::log {
// One line in the category "app".
void app(std::string_view text);
} // namespace pm::log
