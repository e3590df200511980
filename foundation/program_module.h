// SPDX-License-Identifier: GPL-3.0-or-later
// Handing a program's command line to the module that holds the rest of the program.
#pragma once

namespace pm {

// Loads `moduleName` from the folder of the running executable and returns what its entry
// `entryName` (int (int argc, char** argv)) returns. The module's exported symbols join the
// process's global scope, so modules it loads in turn bind to them as they would to a program.
// When the module or its entry is missing: "<program>: <why>" on standard error and 1.
int runProgramModule(const char* program, const char* moduleName, const char* entryName, int argc,
                     char** argv);

} // namespace pm
