// SPDX-License-Identifier: GPL-3.0-or-later
// Function names and source lines for a crash text: the crash handler cannot look symbols up, so
// its frames carry module and offset, and its dump keeps each module's load address and GNU build
// id. Where the module on disk still has that build id, each frame line gets
// "  <function> +0x<offset>" and "  [<file>:<line>]" through libdw. The crashed process runs its
// executable again to do it at once (runCrashSymbolizerMode); the next start's report does it for
// a text still without names.
#pragma once

#include <string>

namespace pm::feedback {

// The crash text with its frames symbolised where the dump it names allows; the text unchanged
// when the dump is missing or no module matches.
// Frames that already carry names are left as they are.
std::string symbolizeCrashText(const std::string& text);

// Symbolises the pending crash file and the same block at the end of the crash log, replacing
// each atomically; false when the text could not be read or gained no name.
bool symbolizeCrashFiles(const std::string& pendingPath, const std::string& logPath);

// The symboliser's run, "<exe> --crash-symbols <pending> <log>": true when argv asks for it, with
// the exit status in *exitCode (0 when names were added).
bool runCrashSymbolizerMode(int argc, char** argv, int* exitCode);

} // namespace pm::feedback
