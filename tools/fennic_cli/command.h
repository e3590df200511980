// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli's sub-command table: each cmd_*.cpp registers one command.
#pragma once

#include <string>
#include <vector>

namespace fennic_cli {

using Args = std::vector<std::string>;     // the arguments after the command's name
using Handler = int (*)(const Args& args); // returns the process exit code

struct Command {
  const char* name;
  const char* usage; // one line: arguments and what the command does
  Handler run;
};

// Registers a command; called from a static initialiser in the command's file.
bool registerCommand(const Command& command);

// Prints "fennic_cli: <message>" on standard error and returns 2 (usage errors).
int usageError(const std::string& message);

} // namespace fennic_cli

#define FENNIC_CLI_COMMAND(name, usage, fn)                                                                  \
  static const bool fennic_cli_registered_##fn = ::fennic_cli::registerCommand({name, usage, fn})
