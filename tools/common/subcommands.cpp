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

std::string usageText() {
  auto commands = table();
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  std::string text = "usage: " + programName() + " COMMAND [ARGS...]\n\ncommands:\n";
  for (const auto& c : commands) {
    char name[32];
    std::snprintf(name, sizeof name, "  %-12s ", c.name);
    text += std::string(name) + c.usage + "\n";
  }
  return text;
}

// Says that standard output could not be written, with the reason when known.
void sayUnwritten(const char* program, int error) {
  std::fprintf(stderr, "%s: standard output could not be written%s%s\n", program, error ? ": " : "",
               error ? std::strerror(error) : "");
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

int finishStandardOutput(const char* program, int status) {
  // A full disk or a closed pipe under standard output is a failure the user must hear of.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  sayUnwritten(program, errno);
  return status == 0 ? 1 : status;
}

int printToStandardOutput(const char* program, const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
  sayUnwritten(program, errno);
  return 1;
}

int runCommandLine(const char* program, int argc, char** argv) {
  programName() = program;
  if (argc < 2) {
    std::fputs(usageText().c_str(), stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help"))
    return printToStandardOutput(program, usageText());
  for (const auto& c : table())
    if (!std::strcmp(c.name, argv[1]))
      return finishStandardOutput(program, c.run(Args(argv + 2, argv + argc)));
  std::fprintf(stderr, "%s: unknown command \"%s\"\n", program, argv[1]);
  std::fputs(usageText().c_str(), stderr);
  return 2;
}

} // namespace tools
