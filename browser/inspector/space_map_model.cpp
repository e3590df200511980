// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's entries and status line.
#include "browser/inspector/space_map_model.h"

#include "browser/inspector/inspector_format.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

#include <algorithm>

namespace pm::browser::inspector {

namespace space_map_model_detail {

// Turns a space-map listing into treemap entries, by recursion over the loaded folders, and into a
// one-line summary with translated counts. Neither function keeps state between calls, so each
// result depends on the listing and flags handed in.
const char* const kDot = " \xC2\xB7 "; // " · "

std::string counted(const char* singular, const char* plural, int32_t n) {
  return formatCount(pm::l10n::pluralText(singular, plural, n).c_str(), n);
}

} // namespace space_map_model_detail

std::vector<pm::SMEntry> spaceMapEntries(const std::vector<spacemap::Listing::Node>& nodes) {
  std::vector<pm::SMEntry> entries;
  entries.reserve(nodes.size());
  for (const spacemap::Listing::Node& n : nodes) {
    pm::SMEntry e;
    e.name = n.name;
    e.path = n.path;
    // The clamp comes before the cast: -1 cast to an unsigned type would become a gigantic size,
    // while here it becomes 0. The size text is made from the clamped figure, so block and label
    // agree.
    e.bytes = uint64_t(std::max<int64_t>(0, n.bytes));
    e.incomplete = n.stale;
    e.sizeText = formatByteCount(int64_t(e.bytes));
    if (n.expanded) {
      e.isFolder = true;
      e.kind = kSpaceMapFolderKind;
      // The recursion ends at nodes that are not expanded.
      e.children = spaceMapEntries(n.children);
    } else {
      e.isFolder = n.isDir;
      e.kind = n.isDir ? kSpaceMapFolderKind : n.kind;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string spaceMapStatusLine(const spacemap::Listing& listing, bool loading, bool overview,
                               const std::optional<std::string>& openFolder) {
  using namespace space_map_model_detail;
  if (!listing.path) return "\xE2\x80\x94";
  std::string name = pm::path::lastComponent(*listing.path);
  // A path without a last component is shown whole, so the line never starts with an empty name.
  if (name.empty()) name = *listing.path;
  if (loading && listing.nodes.empty()) return name + kDot + "\xE2\x80\xA6";
  std::string line = name + kDot + formatByteCount(listing.totalBytes) + kDot +
                     counted("%d file", "%d files", listing.files) + kDot +
                     counted("%d folder", "%d folders", listing.folders);
  if (listing.stale > 0)
    line +=
        kDot + counted("scanning %d folder\xE2\x80\xA6", "scanning %d folders\xE2\x80\xA6", listing.stale);
  // Skipped when the open folder is the listed one, since its name already opens the line.
  if (overview && openFolder && !pm::path::samePath(*openFolder, *listing.path))
    line += " \xE2\x80\xBA " + pm::path::lastComponent(*openFolder);
  return line;
}

} // namespace pm::browser::inspector
