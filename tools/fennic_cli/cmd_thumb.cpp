// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli thumb FILE --out OUT.jpg: writes the embedded JPEG preview byte for byte.
#include "fennic_ffi/fennic_ffi.h"
#include "tools/fennic_cli/command.h"
#include "tools/fennic_cli/output.h"

#include <cstdio>
#include <string>

// Accepts exactly FILE, --out and OUT.jpg in that order, fetches the preview as a byte buffer and
// writes it out unchanged.
static int thumb(const fennic_cli::Args& args) {
  if (args.size() != 3 || args[1] != "--out") return fennic_cli::usageError("thumb needs FILE --out OUT.jpg");
  size_t n = 0;
  uint8_t* bytes = fennic_thumbnail_jpeg(args[0].c_str(), &n);
  if (bytes == nullptr) {
    std::fprintf(stderr, "fennic_cli: no embedded preview in %s\n", args[0].c_str());
    return 1;
  }
  const bool ok = fennic_cli::writeBytes(args[2], bytes, n);
  // Freed before ok is tested, so the failed write releases the buffer too.
  fennic_free_bytes(bytes);
  if (!ok) return 1;
  std::printf("{\"bytes\":%zu}\n", n);
  return 0;
}

FENNIC_CLI_COMMAND("thumb", "FILE --out OUT.jpg  -- extract the embedded JPEG preview", thumb);
