// SPDX-License-Identifier: GPL-3.0-or-later
// The build's reader of pmtool's command table: hands its command line to the commands module, as
// pmtool does, so the build can keep a copy of what `--help` prints inside the program.
#include "foundation/program_module.h"

int main(int argc, char** argv) {
  return pm::runProgramModule("pmtool", "libpmtool_commands.so", "pmtool_run_command_line", argc, argv);
}
