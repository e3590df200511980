// SPDX-License-Identifier: GPL-3.0-or-later
// The "pmtool xmp SUBCOMMAND ..." family: each cmd_xmp_*.cpp registers its sub-commands here
// (read, set-rating, set-label, set-orientation, ...), and one "xmp" command dispatches them.
#pragma once

#include "tools/pmtool/command.h"

namespace pmtool {

// Registers "pmtool xmp <name> ..."; called from a static initialiser in the sub-command's file.
bool registerXmpSubcommand(const Command& subcommand);

} // namespace pmtool

#define PMTOOL_XMP_SUBCOMMAND(name, usage, fn)                                                               \
  static const bool pmtool_xmp_registered_##fn = ::pmtool::registerXmpSubcommand({name, usage, fn})
