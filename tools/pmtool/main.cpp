// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool: a command-line program over the libraries, for scripted checks and debugging.
//
// The program itself holds only the commands that are run often and need little (`meta`, `folders`) and
// a copy of the table that --help prints: every other command lives in the commands module beside it,
// which brings the libraries of every layer and is loaded only when one of those is asked for.
#include "foundation/program_module.h"
#include "foundation/utf8_stderr.h"
#include "tools/common/subcommands.h"
#include "tools/pmtool/table/help_table.h"

#include <cstdio>
#include <cstring>

namespace {

bool moduleHasCommand(const char* name) {
  for (unsigned i = 0; i < pmtool::kCommandCount; ++i)
    if (!std::strcmp(pmtool::kCommandNames[i], name)) return true;
  return false;
}

} // namespace

int main(int argc, char** argv) {
  // Messages quote file names and a damaged file's bytes; whoever reads them needs UTF-8.
  pm::filterStandardErrorToUtf8();
  if (argc >= 2 && tools::hasCommand(argv[1])) return tools::runCommandLine("pmtool", argc, argv);
  // The table, and the answer to a name no command has, come from the build's copy of the module's
  // table, word for word what the module prints: listing the commands loads none of their libraries.
  if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) {
    if (argc >= 2) return tools::printToStandardOutput("pmtool", pmtool::kHelpText);
    std::fputs(pmtool::kHelpText, stderr);
    return 2;
  }
  if (!moduleHasCommand(argv[1])) {
    std::fprintf(stderr, "pmtool: unknown command \"%s\"\n", argv[1]);
    std::fputs(pmtool::kHelpText, stderr);
    return 2;
  }
  return pm::runProgramModule("pmtool", "libpmtool_commands.so", "pmtool_run_command_line", argc, argv);
}
