// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's listings: a folder's files and subfolders with their sizes, built from one
// directory listing plus the space-map store, deeper levels loaded from the store within limits,
// a photos-only filter, and a signature that tells whether anything drawn changed.
//
// Threading: the functions run on the caller's thread (the space map tab's worker) and take no
// lock of their own; the store and the indexer lock inside their calls. A built Listing is never
// changed again and may be shared read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pm::browser::inspector::spacemap {

// What a file is, judged by its path only.
enum FileKind : int32_t { raw = 0, tiffPsd = 1, jpegPngHeif = 2, video = 3, sidecar = 4, other = 5 };

struct Listing {
  struct Node {
    std::string path;
    std::string name; // the last component
    int64_t bytes = 0;
    int32_t kind = other; // a FileKind; folders are other
    bool isDir = false;
    bool stale = false;         // the size is not final
    bool expanded = false;      // children are loaded, possibly none
    std::vector<Node> children; // largest first
  };

  std::optional<std::string> path; // the folder listed
  std::vector<Node> nodes;         // largest first
  int64_t totalBytes = 0;          // the top-level nodes' sum
  int32_t files = 0;               // direct files, packages, and the files among the loaded contents
  int32_t folders = 0;             // direct subfolders, packages aside
  int32_t stale = 0;               // folders whose sizes are not final
};

// The bounds of one listingForMap.
struct ExpansionLimits {
  int32_t autoDepth = 4;
  double minFraction = 0.001;
  int32_t budget = 4000; // children that may still be loaded
  int64_t maxChildren = 600;
  int32_t maxDepth = 24;
  int64_t minBytes = 0;
  std::vector<std::string> focusKeys; // sorted path keys of the focus and its ancestors
  int32_t files = 0;
  int32_t stale = 0;
};

FileKind classify(const std::string& path);
// The folder's files and subfolders, the subfolders' stored contents below them; asks for a
// foreground walk of every subfolder whose stored record is not current.
Listing buildListing(const std::string& folder);
// buildListing, with two more automatic levels for folders of at least 0.1 % of the total and
// the chain down to focus (when it lies in folder) loaded from the store.
Listing listingForMap(const std::string& folder, const std::optional<std::string>& focus);
// A copy keeping photos (and folders by their photo bytes).
Listing photosOnly(const Listing& listing);
std::optional<int64_t> findNodeBytes(const Listing& listing, const std::string& path);
// The decimal form of a 64-bit hash over everything drawn but names and kinds.
std::string signature(const Listing& listing, bool overview);

} // namespace pm::browser::inspector::spacemap
