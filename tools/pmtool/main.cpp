// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool: a command-line program over the libraries, for scripted checks and debugging.
#include "tools/pmtool/command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pmtool {

static std::vector<Command>& table() {
  static std::vector<Command> commands;
  return commands;
}

bool registerCommand(const Command& command) {
  table().push_back(command);
  return true;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "pmtool: %s\n", message.c_str());
  return 2;
}

} // namespace pmtool

static void printUsage(FILE* out) {
  auto commands = pmtool::table();
  std::sort(commands.begin(), commands.end(),
            [](const pmtool::Command& a, const pmtool::Command& b) { return std::strcmp(a.name, b.name) < 0; });
  std::fprintf(out, "usage: pmtool COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto& c : commands) std::fprintf(out, "  %-12s %s\n", c.name, c.usage);
}

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) {
    printUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : pmtool::table()) {
    if (!std::strcmp(c.name, argv[1])) return c.run(pmtool::Args(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "pmtool: unknown command \"%s\"\n", argv[1]);
  printUsage(stderr);
  return 2;
}
