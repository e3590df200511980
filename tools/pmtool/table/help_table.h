// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of the commands module's table that the build keeps inside pmtool (help_table.cmake).
#pragma once

namespace pmtool {

extern const char kHelpText[];            // what the module prints for `pmtool --help`
extern const char* const kCommandNames[]; // every command the module runs
extern const unsigned kCommandCount;

} // namespace pmtool
