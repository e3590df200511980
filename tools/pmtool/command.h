// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool's sub-commands: each cmd_*.cpp registers one or more with PMTOOL_COMMAND.
#pragma once

#include "tools/common/subcommands.h"

namespace pmtool {
using ::tools::Args;
using ::tools::Command;
using ::tools::Handler;
using ::tools::registerCommand;
using ::tools::usageError;
} // namespace pmtool

#define PMTOOL_COMMAND(name, usage, fn)                                                                      \
  static const bool pmtool_registered_##fn = ::tools::registerCommand({name, usage, fn})
