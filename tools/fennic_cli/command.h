// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli's sub-commands: each cmd_*.cpp registers one with FENNIC_CLI_COMMAND.
#pragma once

#include "tools/common/subcommands.h"

namespace fennic_cli {
using ::tools::Args;
using ::tools::Command;
using ::tools::Handler;
using ::tools::registerCommand;
using ::tools::usageError;
} // namespace fennic_cli

#define FENNIC_CLI_COMMAND(name, usage, fn)                                                                  \
  static const bool fennic_cli_registered_##fn = ::tools::registerCommand({name, usage, fn})
