// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool's sub-commands: each cmd_*.cpp registers one or more with PMTOOL_COMMAND.
#pragma once

#include "foundation/text.h"
#include "tools/common/subcommands.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace pmtool {
using ::tools::Args;
using ::tools::Command;
using ::tools::Handler;
using ::tools::registerCommand;
using ::tools::usageError;

// Writes JSON text to standard output as valid UTF-8 whatever bytes its strings carry (file
// names, a damaged file's fields): every ill-formed sequence becomes U+FFFD, as the MCP server's
// replies do, since a JSON reader refuses anything else. Every JSON writer of pmtool goes through
// here; a text written in pieces must be cut between values. False when standard output fails.
inline bool writeJson(std::string_view json) {
  const std::string valid = pm::text::validUtf8(json);
  return std::fwrite(valid.data(), 1, valid.size(), stdout) == valid.size();
}

// Writes a JSON reply and a line end; 0, or 1 when standard output fails.
inline int printJson(std::string_view json) {
  return writeJson(json) && std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0 ? 0 : 1;
}
} // namespace pmtool

#define PMTOOL_COMMAND(name, usage, fn)                                                                      \
  static const bool pmtool_registered_##fn = ::tools::registerCommand({name, usage, fn})
