// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool ls: a folder as the folder model lists it (hidden entries left out), or every entry
// with its raw flags (--raw).
#include "platform/directory_lister.h"
#include "tools/pmtool/command.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

int lsCommand(const pmtool::Args& args) {
  const bool raw = args.size() == 2 && args[0] == "--raw";
  if (args.size() != 1 && !raw) return pmtool::usageError("usage: pmtool ls [--raw] FOLDER");
  const std::string& folder = args.back();
  std::string error;
  if (raw) {
    std::vector<pm::platform::DirectoryEntry> entries;
    if (!pm::platform::listDirectory(folder, entries, &error)) {
      std::fprintf(stderr, "pmtool: ls: %s: %s\n", folder.c_str(), error.c_str());
      return 1;
    }
    // flags: d folder, l link, h hidden, s system, p placeholder
    for (const auto& e : entries)
      std::printf("%c%c%c%c%c %" PRId64 " %" PRId64 " %s\n", e.isDirectory ? 'd' : '-', e.isLink ? 'l' : '-',
                  e.isHidden() ? 'h' : '-', e.isSystem ? 's' : '-', e.isPlaceholder ? 'p' : '-', e.size,
                  e.mtimeNs, e.name.c_str());
    return 0;
  }
  std::vector<pm::model::DirectoryEntryFacts> entries;
  if (!pm::platform::listDirectoryFacts(folder, entries, &error)) {
    std::fprintf(stderr, "pmtool: ls: %s: %s\n", folder.c_str(), error.c_str());
    return 1;
  }
  // flags: d folder, f file, p package, l link, r reachable link
  for (const auto& e : entries) {
    const std::string size = e.size ? std::to_string(*e.size) : "-";
    char mtime[32] = "-";
    if (e.mtime) std::snprintf(mtime, sizeof mtime, "%.6f", *e.mtime);
    std::printf("%c%c%c%c%c %s %s %s\n", e.isDirectory ? 'd' : '-', e.isFile ? 'f' : '-',
                e.isPackage ? 'p' : '-', e.isLink ? 'l' : '-', e.linkReachable ? 'r' : '-', size.c_str(),
                mtime, e.name.c_str());
  }
  return 0;
}

} // namespace

PMTOOL_COMMAND("ls", "[--raw] FOLDER  list a folder as the folder model (or, --raw, the caches) sees it",
               lsCommand);
