// SPDX-License-Identifier: GPL-3.0-or-later
// What the space map tab hands the panel's treemap: a listing of the space-map service turned
// into the map's entries, and the line that names the listed folder with its totals. Any thread.
#pragma once

#include "browser/services/space_map_listing.h"
#include "nui/space_map.h"

#include <optional>
#include <string>
#include <vector>

namespace pm::browser::inspector {

// The kind the treemap gives folders.
inline constexpr int32_t kSpaceMapFolderKind = 6;

// One entry per node, in order: sizes below 0 count 0; a loaded folder (also one whose own flag
// says file) is a folder of kind 6 with its children converted, any depth; a folder that is not
// loaded is of kind 6 without children; a file keeps its kind.
std::vector<pm::SMEntry> spaceMapEntries(const std::vector<spacemap::Listing::Node>& nodes);

// "—" without a root; while loading with nothing listed "Name · …"; else
// "Name · 3.5 MB · 1 file · 2 folders", then " · scanning 4 folders…" while folders are measured
// and, in overview with another folder open, " › Open".
std::string spaceMapStatusLine(const spacemap::Listing& listing, bool loading, bool overview,
                               const std::optional<std::string>& openFolder);

} // namespace pm::browser::inspector
