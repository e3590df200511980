// SPDX-License-Identifier: GPL-3.0-or-later
// Function names and source lines for a crash text, added at the next start: the crash handler
// cannot look symbols up, so its frames carry module and offset, and its dump keeps each
// module's load address and GNU build id. Where the module on disk still has that build id, each
// frame line gets "  <function> +0x<offset>" and "  [<file>:<line>]" through libdw.
#pragma once

#include <string>

namespace pm::feedback {

// The crash text with its frames symbolised where the dump it names allows; the text unchanged
// when the dump is missing or no module matches.
std::string symbolizeCrashText(const std::string& text);

} // namespace pm::feedback
