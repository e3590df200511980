// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool sniff: the type identifier of an image file from its first bytes and its extension.
#include "foundation/imageio/type_identification.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

int sniffCommand(const pmtool::Args& args) {
  if (args.size() != 1) return pmtool::usageError("usage: pmtool sniff FILE");
  const std::string& path = args[0];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "pmtool: sniff: %s: the file cannot be opened\n", path.c_str());
    return 1;
  }
  char head[vxlib::imageio::kSniffHeadBytes];
  in.read(head, sizeof head);
  const size_t n = size_t(in.gcount());
  const std::string sniffed = vxlib::imageio::sniffTypeIdentifier(reinterpret_cast<const uint8_t*>(head), n);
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
