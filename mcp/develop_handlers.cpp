// SPDX-License-Identifier: GPL-3.0-or-later
// Which develop tools this build answers: the table from a tool's name to its handler.
#include "mcp/develop_handlers.h"

#include "mcp/develop_internal.h"

#include <string_view>

namespace pm::mcp {

DevelopHandler developHandler(std::string_view name) {
  struct Row {
    std::string_view name;
    DevelopHandler handler;
  };
  static const Row kRows[] = {
      {"describe_develop", describeDevelop}, {"get_develop", getDevelop},
      {"set_develop", setDevelop},           {"reset_develop", resetDevelop},
      {"auto_white_balance", nullptr},       {"copy_develop", copyDevelop},
      {"paste_develop", pasteDevelop},       {"presets", presetsTool},
      {"develop_history", developHistory},   {"masks", masksTool},
  };
  for (const Row& row : kRows)
    if (row.name == name) return row.handler;
  return nullptr;
}

} // namespace pm::mcp
