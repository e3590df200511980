// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool sniff: the type identifier of an image file from its first bytes and its extension.
#include "foundation/imageio/type_identification.h"
#include "foundation/input_file.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <string>

namespace {

int sniffCommand(const pmtool::Args& args) {
  if (args.size() != 1) return pmtool::usageError("usage: pmtool sniff FILE");
  const std::string& path = args[0];
  const pm::InputFile file = pm::InputFile::open(path);
  if (!file.valid()) {
    std::fprintf(stderr, "pmtool: sniff: %s: %s\n", path.c_str(),
                 file.failure() == pm::InputFileFailure::NotRegular ? "not a regular file"
                                                                    : "the file cannot be opened");
    return 1;
  }
  uint8_t head[vxlib::imageio::kSniffHeadBytes];
  const ssize_t got = file.readAt(0, head, sizeof head);
  if (got < 0) {
    std::fprintf(stderr, "pmtool: sniff: %s: the file cannot be opened\n", path.c_str());
    return 1;
  }
  const std::string sniffed = vxlib::imageio::sniffTypeIdentifier(head, size_t(got));
  const std::string type = vxlib::imageio::typeIdentifierForFile(path, sniffed);
  if (type.empty()) {
    std::fprintf(stderr, "pmtool: sniff: %s: not a recognised image kind\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", type.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

PMTOOL_COMMAND("sniff", "FILE  type identifier of an image file (first bytes; a RAW extension wins)",
               sniffCommand);
