// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool write-atomic: replaces a file atomically with what arrives on standard input.
#include "foundation/file_ops.h"
#include "tools/pmtool/command.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

int writeAtomicCommand(const pmtool::Args& args) {
  if (args.size() != 1) return pmtool::usageError("usage: pmtool write-atomic TARGET < BYTES");
  ns::Bytes bytes;
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::perror("pmtool: reading standard input");
      return 1;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ns::Error error;
  if (!ns::writeToFile(bytes, args[0], true, &error)) {
    std::fprintf(stderr, "pmtool: %s\n", error.message.c_str());
    return 1;
  }
  return 0;
}

} // namespace

PMTOOL_COMMAND("write-atomic", "TARGET  replace TARGET atomically with standard input", writeAtomicCommand);
