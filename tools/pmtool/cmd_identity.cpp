// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool id, resolve: a file's identity text, and the current path of the file an identity names.
#include "platform/file_identity.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/volume_options.h"

#include <cstdio>
#include <string>

namespace {

int idCommand(const pmtool::Args& given) {
  pmtool::Args args = given;
  pmtool::VolumeFixtureFiles files;
  if (const int rc = pmtool::takeVolumeOptions(args, files)) return rc;
  if (args.size() != 1)
    return pmtool::usageError(std::string("usage: pmtool id ") + pmtool::kVolumeOptionsUsage + " PATH");
  const auto id = pm::platform::fileIdentity(args[0]);
  if (!id) {
    std::fprintf(stderr, "pmtool: no file identity for %s (missing, or not on a trusted local file system)\n",
                 args[0].c_str());
    return 1;
  }
  std::printf("%s\n", id->c_str());
  return 0;
}

int resolveCommand(const pmtool::Args& given) {
  pmtool::Args args = given;
  pmtool::VolumeFixtureFiles files;
  if (const int rc = pmtool::takeVolumeOptions(args, files)) return rc;
  if (args.size() != 2)
    return pmtool::usageError(std::string("usage: pmtool resolve ") + pmtool::kVolumeOptionsUsage +
                              " IDENTITY HINT");
  const auto path = pm::platform::pathForFileIdentity(args[0], args[1]);
  if (!path) {
    std::fprintf(stderr, "pmtool: %s not found near %s\n", args[0].c_str(), args[1].c_str());
    return 1;
  }
  std::printf("%s\n", path->c_str());
  return 0;
}

} // namespace

PMTOOL_COMMAND("id", "[--mountinfo FILE --devices FILE] PATH  the file identity text of PATH", idCommand);
PMTOOL_COMMAND("resolve",
               "[--mountinfo FILE --devices FILE] IDENTITY HINT  the current path of the file IDENTITY names",
               resolveCommand);
