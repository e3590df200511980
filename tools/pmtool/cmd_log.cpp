// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool log: writes one line to the program's log.
#include "foundation/log.h"
#include "tools/pmtool/command.h"

namespace {

int logCommand(const pmtool::Args& args) {
  if (args.size() != 2) return pmtool::usageError("usage: pmtool log CATEGORY MESSAGE");
  pm::log::write(args[0], args[1]);
  return 0;
}

} // namespace

PMTOOL_COMMAND("log", "CATEGORY MESSAGE  write one line to the log", logCommand);
