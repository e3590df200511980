// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool rawcache: measures, prunes (to the 5 GiB cap) or clears the RAW decode cache folder.
#include "decode/raw_decode_cache.h"
#include "foundation/folders.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/input_arguments.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kRawCacheUsage = "usage: pmtool rawcache size|prune|clear [FOLDER]";

int rawCacheCommand(const pmtool::Args& args) {
  if (args.empty() || args.size() > 2 || (args[0] != "size" && args[0] != "prune" && args[0] != "clear"))
    return pmtool::usageError(kRawCacheUsage);
  const std::string folder = args.size() == 2 ? args[1] : pm::folders::rawDecodeCache();
  if (folder.empty()) {
    std::fprintf(stderr, "pmtool: the RAW decode cache folder is not available\n");
    return 1;
  }
  // A folder named must be one (nothing is measured in, or made for, a typo); the program's own
  // cache folder is made with its first decode, so until then it holds nothing.
  if (args.size() == 2)
    if (const std::string why = pmtool::unlistableFolder(folder); !why.empty()) {
      std::fprintf(stderr, "pmtool: rawcache: %s: %s\n", folder.c_str(), why.c_str());
      return 1;
    }
  unsigned long long bytes = 0;
  if (args[0] == "size")
    bytes = pm::decode::rawDecodeCacheSize(folder);
  else if (args[0] == "prune")
    bytes = pm::decode::pruneRawDecodeCacheIfNeeded(folder, false);
  else
    bytes = pm::decode::clearRawDecodeCache(folder);
  std::printf("%llu\n", bytes);
  return 0;
}

} // namespace

PMTOOL_COMMAND("rawcache",
               "size|prune|clear [FOLDER]  measure, prune to 5 GiB or clear the RAW decode cache (bytes)",
               rawCacheCommand);
