// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool rawcache: measures, prunes (to the 5 GiB cap) or clears the RAW decode cache folder.
#include "decode/raw_decode_cache.h"
#include "foundation/folders.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kRawCacheUsage = "usage: pmtool rawcache size|prune|clear [FOLDER]";

int rawCacheCommand(const pmtool::Args& args) {
  if (args.empty() || args.size() > 2) return pmtool::usageError(kRawCacheUsage);
  const std::string folder = args.size() == 2 ? args[1] : pm::folders::rawDecodeCache();
  if (folder.empty()) {
    std::fprintf(stderr, "pmtool: the RAW decode cache folder is not available\n");
    return 1;
  }
  unsigned long long bytes = 0;
  if (args[0] == "size")
    bytes = pm::decode::rawDecodeCacheSize(folder);
  else if (args[0] == "prune")
    bytes = pm::decode::pruneRawDecodeCacheIfNeeded(folder, false);
  else if (args[0] == "clear")
    bytes = pm::decode::clearRawDecodeCache(folder);
  else
    return pmtool::usageError(kRawCacheUsage);
  std::printf("%llu\n", bytes);
  return 0;
}

} // namespace

PMTOOL_COMMAND("rawcache",
               "size|prune|clear [FOLDER]  measure, prune to 5 GiB or clear the RAW decode cache (bytes)",
               rawCacheCommand);
