// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli: the bridge library's entry points from the command line.
#include "tools/common/subcommands.h"

int main(int argc, char** argv) {
  return tools::runCommandLine("fennic_cli", argc, argv);
}
