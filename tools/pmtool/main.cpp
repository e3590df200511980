// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool: a command-line program over the libraries, for scripted checks and debugging.
#include "tools/common/subcommands.h"

int main(int argc, char** argv) {
  return tools::runCommandLine("pmtool", argc, argv);
}
