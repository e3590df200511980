// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool folders: prints the per-user folders and the files the program uses.
#include "foundation/folders.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <string>

namespace {

int foldersCommand(const pmtool::Args& args) {
  if (!args.empty()) return pmtool::usageError("usage: pmtool folders");
  const std::pair<const char*, std::string> rows[] = {
      {"data", pm::folders::localDataRoot()},
      {"config", pm::folders::roamingDataRoot()},
      {"cache", pm::folders::cache()},
      {"raw-decode-cache", pm::folders::rawDecodeCache()},
      {"presets", pm::folders::presets()},
      {"log", pm::folders::logFilePath()},
      {"settings", pm::folders::settingsFilePath()},
      {"executable", pm::folders::executableFolder()},
      {"resources", pm::folders::resources("")},
      {"fonts", pm::folders::appFonts()},
  };
  for (const auto& [name, path] : rows) std::printf("%s: %s\n", name, path.c_str());
  return 0;
}

} // namespace

PMTOOL_COMMAND("folders", "  print the folders and files the program uses", foldersCommand);
