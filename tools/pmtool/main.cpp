// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool: a command-line program over the libraries, for scripted checks and debugging.
//
// The program itself holds only the commands that are run often and need little (`meta`, `folders`): every
// other command, and the table that --help prints, lives in the commands module beside it, which
// brings the libraries of every layer and is loaded only when one of those is asked for.
#include "foundation/program_module.h"
#include "foundation/utf8_stderr.h"
#include "tools/common/subcommands.h"

int main(int argc, char** argv) {
  // Messages quote file names and a damaged file's bytes; whoever reads them needs UTF-8.
  pm::filterStandardErrorToUtf8();
  if (argc >= 2 && tools::hasCommand(argv[1])) return tools::runCommandLine("pmtool", argc, argv);
  return pm::runProgramModule("pmtool", "libpmtool_commands.so", "pmtool_run_command_line", argc, argv);
}
