// SPDX-License-Identifier: GPL-3.0-or-later
// Where the media, PDF and text-recognition functions (media_frames.h, pdf_pages.h,
// text_recognition.h) come from: a module beside the program, loaded by the first call.
#pragma once

#include <string>

namespace pm::platform {

// The module's file name, beside the program.
inline constexpr const char* kReadersModuleName = "libpm_platform_readers.so";

// Why the module could not be loaded, or empty once it is (loads it when not tried yet).
std::string readersModuleError();

// Tests: the module file to load instead, set before the first call of any of the functions.
void setReadersModulePathForTesting(std::string path);

} // namespace pm::platform
