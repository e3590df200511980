// SPDX-License-Identifier: GPL-3.0-or-later
// The commands module's entry: the whole command table, as the program hands it its command line.
#include "tools/common/subcommands.h"

extern "C" __attribute__((visibility("default"))) int pmtool_run_command_line(int argc, char** argv) {
  return tools::runCommandLine("pmtool", argc, argv);
}
