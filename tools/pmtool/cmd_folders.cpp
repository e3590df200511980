// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool folders: prints the per-user folders and the files the program uses.
#include "foundation/folders.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <string>

namespace {

int foldersCommand(const pmtool::Args& args) {
  if (!args.empty()) return pmtool::usageError("usage: pmtool folders");
  for (const auto& [name, path] : pm::folders::summary()) std::printf("%s: %s\n", name.c_str(), path.c_str());
  return 0;
}

} // namespace

PMTOOL_COMMAND("folders", "  print the folders and files the program uses", foldersCommand);
