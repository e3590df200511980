// SPDX-License-Identifier: GPL-3.0-or-later
// The describe screen run in a child process: before a scan gives a plug-in the host in this
// process, a child process (this program again, started with a command line of its own) loads the
// binary and runs the plug-in's load and describe actions, as the scan would. A plug-in whose
// child crashes or does not end within the plug-in time limit is refused with the reason, and
// the scan goes on; one whose child ends is described here as ever.
#pragma once

#include "develop/ofx/plugin_scan.h"

#include <string>
#include <vector>

namespace jwofx {

// The screen whose child runs `childCommand`, then the binary and the plug-in's index as two more
// arguments (pmtool: {pmtool, "ofx", "screen"}; the program: {plovermark, "--ofx-screen"}).
DescribeScreen childDescribeScreen(std::vector<std::string> childCommand);

// The child's side: describes plug-in `index` of the binary, writing each step to standard output
// before it begins. Returns the child's exit status (2 for an index that is not a number).
int runDescribeChild(const std::string& binary, const std::string& index);

} // namespace jwofx
