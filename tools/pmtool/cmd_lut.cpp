// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool lut: resolves a LUT name and path as the develop core would, or lists the LUT library.
#include "decode/lut_library.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kLutUsage = "usage: pmtool lut NAME [PATH]\n"
                                  "       pmtool lut --list";

int lutCommand(const pmtool::Args& args) {
  if (args.size() == 1 && args[0] == "--list") {
    for (const auto& entry : pm::decode::listLuts())
      std::printf("%s\t%s\n", entry.name.c_str(), entry.path.c_str());
    return 0;
  }
  if (args.empty() || args.size() > 2) return pmtool::usageError(kLutUsage);
  // A path given here is the user's own: a relative one is taken from the current folder.
  std::string path = args.size() == 2 ? args[1] : std::string();
  if (!path.empty() && path[0] != '/') path = std::filesystem::absolute(path).string();
  const std::string resolved = pm::decode::resolveLut(args[0], path);
  if (resolved.empty()) {
    std::fprintf(stderr, "pmtool: no LUT for \"%s\"\n", args[0].c_str());
    return 1;
  }
  std::printf("%s\n", resolved.c_str());
  return 0;
}

} // namespace

PMTOOL_COMMAND("lut", "NAME [PATH] | --list  resolve a LUT name and path to a .cube file, or list the LUTs",
               lutCommand);
