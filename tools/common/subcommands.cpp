// SPDX-License-Identifier: GPL-3.0-or-later
// The sub-command table shared by the command-line programs.
#include "tools/common/subcommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tools {
namespace {

std::vector<Command>& table() {
  static std::vector<Command> commands;
  return commands;
}

std::string& programName() {
  static std::string name = "tool";
  return name;
}

void printUsage(FILE* out) {
  auto commands = table();
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  std::fprintf(out, "usage: %s COMMAND [ARGS...]\n\ncommands:\n", programName().c_str());
  for (const auto& c : commands) std::fprintf(out, "  %-12s %s\n", c.name, c.usage);
}

} // namespace

bool registerCommand(const Command& command) {
  table().push_back(command);
  return true;
}

bool hasCommand(const char* name) {
  for (const auto& c : table())
    if (!std::strcmp(c.name, name)) return true;
  return false;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", programName().c_str(), message.c_str());
  return 2;
}

int runCommandLine(const char* program, int argc, char** argv) {
  programName() = program;
  if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) {
    printUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : table())
    if (!std::strcmp(c.name, argv[1])) {
      const int status = c.run(Args(argv + 2, argv + argc));
      // A full disk or a closed pipe under standard output is a failure the user must hear of.
      errno = 0;
      if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
      const int error = errno;
      std::fprintf(stderr, "%s: standard output could not be written%s%s\n", program, error ? ": " : "",
                   error ? std::strerror(error) : "");
      return status == 0 ? 1 : status;
    }
  std::fprintf(stderr, "%s: unknown command \"%s\"\n", program, argv[1]);
  printUsage(stderr);
  return 2;
}

} // namespace tools
