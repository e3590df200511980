// SPDX-License-Identifier: GPL-3.0-or-later
// Standard error as valid UTF-8, for command-line programs whose messages quote outside bytes
// (file names, a damaged file's fields): readers of their output require UTF-8.
#pragma once

#include <string>

namespace pm {

// Replaces the process's stderr stream with one that writes to descriptor 2 what it is given with
// every ill-formed UTF-8 sequence replaced by U+FFFD (pm::text::validUtf8); a sequence split
// between two writes is kept whole. Call once, at the start of main, before any thread.
void filterStandardErrorToUtf8();

// The filter's step, for tests: the part of pending that can be written now, made valid, with
// pending keeping an incomplete sequence at its end for the next write (all of it when final).
std::string filteredUtf8(std::string& pending, bool final);

} // namespace pm
