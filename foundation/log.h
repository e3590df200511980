// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide plain-text log: one line per call, from any thread.
//
// Lines go to $XDG_DATA_HOME/plovermark/Logs/plovermark.log as
//   2025-03-14T09:26:53.589Z [category] message\n
// (UTC with milliseconds; category and message unchanged and unescaped). Every line also goes
// to standard error when standard error is a terminal or PM_DEV_LOG_STDERR=1. The file is
// opened, appended to and closed for each line under one mutex, so lines never interleave and
// the file is complete up to the last line written. Nothing here reports failures or throws:
// when the log folder cannot be made, lines reach standard error only.
#pragma once

#include <string>
#include <string_view>

namespace pm::log {

// Writes one line with the category and message.
void write(std::string_view category, std::string_view message);

// printf-style write; a null format writes nothing. Messages of any length are written whole.
void writef(std::string_view category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The log folder, created on demand; empty when it cannot be made.
std::string folder();

// The log file's path, fixed on first use for the life of the process; empty when there is
// no log folder (lines then reach standard error only).
std::string filePath();

// The same path (kept for callers that ask for the UTF-8 form explicitly).
std::string filePathUtf8();

} // namespace pm::log

namespace pm {

// Log hooks of the develop engine: one line in the category "perf" / "decoder"; a null text
// is the empty message.
void engineLogPerf(const char* text);
void engineLogDecoder(const char* text);

} // namespace pm
