// SPDX-License-Identifier: GPL-3.0-or-later
// The sub-command table shared by the command-line programs: each cmd_*.cpp registers its
// commands from a static initialiser, and main() hands the command line to runCommandLine.
#pragma once

#include <string>
#include <vector>

namespace tools {

using Args = std::vector<std::string>;     // the arguments after the command's name
using Handler = int (*)(const Args& args); // returns the process exit code

struct Command {
  const char* name;
  const char* usage; // one line: arguments and what the command does
  Handler run;
};

// Registers a command (the program has one table).
bool registerCommand(const Command& command);

// Prints "<program>: <message>" on standard error and returns 2 (usage errors).
int usageError(const std::string& message);

// True when the program's table holds a command of that name.
bool hasCommand(const char* name);

// Runs the command named by argv[1]; with none, "help" or an unknown name prints the table.
int runCommandLine(const char* program, int argc, char** argv);

// Flushes standard output and returns status; when the output could not be written (a full disk,
// a closed pipe), says so as "<program>: standard output could not be written: <reason>" and
// returns 1 in place of a status of 0.
int finishStandardOutput(const char* program, int status);

// Writes text to standard output and flushes it: 0, or 1 after saying why, as above.
int printToStandardOutput(const char* program, const std::string& text);

} // namespace tools
