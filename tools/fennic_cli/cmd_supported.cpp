// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli supported FILE: whether the RAW decoder recognises the file (exit 0 yes, 1 no).
#include "fennic_ffi/fennic_ffi.h"
#include "tools/fennic_cli/command.h"

#include <cstdio>

static int supported(const fennic_cli::Args& args) {
  if (args.size() != 1) return fennic_cli::usageError("supported needs one FILE");
  const int32_t yes = fennic_is_supported(args[0].c_str());
  std::printf("{\"supported\":%s}\n", yes ? "true" : "false");
  return yes ? 0 : 1;
}

FENNIC_CLI_COMMAND("supported", "FILE  -- whether the file is a recognised RAW", supported);
