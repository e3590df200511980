// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli: dispatches to the registered sub-commands.
#include "tools/fennic_cli/command.h"

#include <cstdio>
#include <map>
#include <string>

namespace fennic_cli {

// Holds the commands by name and runs the one named by the first argument. The map is a local
// static because registration runs from static initialisers in other files, whose order is not
// fixed; the first call builds it. Being sorted, it also lists the usage alphabetically.
static std::map<std::string, Command>& table() {
  static std::map<std::string, Command> commands;
  return commands;
}

bool registerCommand(const Command& command) {
  // A second command with the same name replaces the first.
  table()[command.name] = command;
  return true;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "fennic_cli: %s\n", message.c_str());
  return 2;
}

} // namespace fennic_cli

int main(int argc, char** argv) {
  auto& commands = fennic_cli::table();
  if (argc < 2 || commands.find(argv[1]) == commands.end()) {
    std::fprintf(stderr, "usage: fennic_cli COMMAND ARGS...\n");
    for (const auto& [name, c] : commands) std::fprintf(stderr, "  %s %s\n", name.c_str(), c.usage);
    return 2;
  }
  return commands[argv[1]].run(fennic_cli::Args(argv + 2, argv + argc));
}
