// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's listings, their photos-only filter, node lookup and signature.
#include "browser/services/space_map_listing.h"

#include "browser/services/space_map_indexer.h"
#include "foundation/filetypes.h"
#include "foundation/fnv1a.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace pm::browser::inspector::spacemap {

namespace {

// Matched anywhere in the lower-cased name, so "IMG_1.XMP.conflict-2" counts as a sidecar although
// its extension is not xmp.
constexpr std::string_view kConflictMark = ".xmp.conflict-";
// The shortest name that can hold a conflict copy's mark and one byte around it.
constexpr size_t kConflictNameMin = 14;

// An exact comparison: ext must already be lower case and without its dot, as the lists are
// written.
bool extensionIn(const std::string& ext, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

// Stable, so nodes of equal weight keep the order they came in. A listing of unchanged data thus
// keeps its order, which the signature depends on.
void sortLargestFirst(std::vector<Listing::Node>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const Listing::Node& a, const Listing::Node& b) { return a.bytes > b.bytes; });
}

double listingFolderMtime(const std::string& path) {
  const std::optional<pm::path::FileStatus> st = pm::path::statusTimes(path);
  return st && st->modificationTime ? *st->modificationTime : 0.0;
}

// A subfolder set aside during the directory pass, so that the records of all subfolders can be
// read from the store in one call afterwards.
struct SubfolderSeen {
  std::string path;
  std::string name;
  double mtime = 0;
  bool package = false;
};

// The binary search needs focusKeys sorted; listingForMap sorts them before any node is expanded.
bool inFocus(const ExpansionLimits& limits, const std::string& key) {
  return std::binary_search(limits.focusKeys.begin(), limits.focusKeys.end(), key);
}

// Opens a closed folder from stored entries alone, recursing depth first and never listing the
// disk. A folder on the focus path skips the autoDepth and minBytes tests, but maxDepth,
// maxChildren and the budget still bind it. The node comes back closed when any limit refuses it.
Listing::Node expandNode(Listing::Node node, int32_t depth, ExpansionLimits& limits) {
  if (node.expanded || !node.isDir) return node;
  const bool focused = inFocus(limits, pm::path::key(node.path));
  if (depth >= limits.maxDepth) return node;
  if (!focused && (depth >= limits.autoDepth || node.bytes < limits.minBytes)) return node;
  SpaceMapIndex& store = indexStore();
  std::vector<ChildEntry> entries = store.children(node.path);
  // A folder opens with all its entries or not at all. With a budget of 100, one of 120 entries
  // stays closed, while a later sibling of 40 can still open.
  if (entries.empty() || static_cast<int64_t>(entries.size()) > limits.maxChildren ||
      static_cast<int64_t>(entries.size()) > limits.budget)
    return node;
  // Charged before descending, so nested folders draw on what is left. The test above keeps the
  // budget from going below zero.
  limits.budget -= static_cast<int32_t>(entries.size());
  // Largest first also decides who gets the budget, since the loop below expands children in this
  // order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ChildEntry& a, const ChildEntry& b) { return a.bytes > b.bytes; });
  node.expanded = true;
  for (const ChildEntry& e : entries) {
    Listing::Node child;
    child.path = pm::path::join(node.path, e.name);
    child.name = e.name;
    child.bytes = e.bytes;
    if (e.isDir) {
      child.isDir = true;
      child.kind = other;
      const FolderRecord record = store.readFolder(child.path);
      // Only completeness is checked here; the folder's time on disk is not compared and no walk
      // is requested.
      child.stale = !(record.found && record.complete);
      if (child.stale) limits.stale += 1;
      node.children.push_back(expandNode(std::move(child), depth + 1, limits));
    } else {
      limits.files += 1;
      child.kind = classify(child.path);
      node.children.push_back(std::move(child));
    }
  }
  return node;
}

// Filters nodes down to photos; counts the kept files.
std::vector<Listing::Node> filterPhotos(const std::vector<Listing::Node>& nodes, int32_t& files) {
  std::vector<Listing::Node> kept;
  for (const Listing::Node& node : nodes) {
    if (node.isDir && node.expanded) {
      Listing::Node copy = node;
      copy.children = filterPhotos(node.children, files);
      copy.bytes = 0;
      for (const Listing::Node& c : copy.children) copy.bytes += c.bytes;
      // A folder without photo bytes stays while it is stale, because its contents are not fully
      // known yet.
      if (copy.bytes > 0 || copy.stale) kept.push_back(std::move(copy));
    } else if (node.isDir) {
      // Closed folders have no children to filter, so their stored totals stand in. This call can
      // also queue a background walk when the totals are unknown.
      const std::optional<std::pair<int32_t, int64_t>> totals = photoTotals(node.path);
      if (!totals) {
        // With unknown totals the node keeps its full weight, which may include files that are not
        // photos.
        kept.push_back(node);
      } else if (totals->second > 0) {
        Listing::Node copy = node;
        copy.bytes = totals->second;
        kept.push_back(std::move(copy));
      }
    } else if (pm::filetypes::isSupportedFile(node.path)) {
      // Counts only files present as nodes; photos inside closed folders add bytes but no count.
      files += 1;
      kept.push_back(node);
    }
  }
  // Weights may have shrunk to photo bytes, so the earlier order no longer holds.
  sortLargestFirst(kept);
  return kept;
}

// Descends only into expanded nodes whose path contains the key, so a file inside a closed folder
// gives nullopt even if the store knows it.
std::optional<int64_t> findIn(const std::vector<Listing::Node>& nodes, const std::string& key) {
  for (const Listing::Node& node : nodes) {
    if (pm::path::key(node.path) == key) return node.bytes;
    if (node.expanded && pm::path::isInside(key, node.path, false))
      if (std::optional<int64_t> hit = findIn(node.children, key)) return hit;
  }
  return std::nullopt;
}

constexpr uint64_t kSignatureStart = 0x14650fb0739d0383ull;
// Odd, so multiplying modulo 2^64 loses nothing: two different inputs to the product cannot give
// the same result.
constexpr uint64_t kSignatureMix = 0x1efac7090aef4a21ull;

uint64_t mixSignature(uint64_t h, uint64_t v) {
  return (h ^ v) * kSignatureMix;
}

uint64_t hashEightBytes(uint64_t h, int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value);
  std::array<char, 8> bytes{};
  // Lowest byte first by shifting, so the result does not depend on the machine's byte order: 258
  // becomes 2, 1, then six zeros.
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return pm::hash::fnv1a64(std::string_view(bytes.data(), bytes.size()), h);
}

// Order matters, and names and kinds are left out, so a change in those alone does not alter the
// signature.
uint64_t hashNodes(uint64_t h, const std::vector<Listing::Node>& nodes) {
  for (const Listing::Node& node : nodes) {
    h = pm::hash::fnv1a64(node.path, h);
    h = mixSignature(h, 0x1f);
    h = hashEightBytes(h, node.bytes);
    h = mixSignature(h, node.stale ? 1 : 0);
    if (node.expanded) {
      // The child count marks where a level ends: A holding B, followed by C, hashes different
      // input from A holding both B and C. It also tells an open empty folder from a closed one.
      h = hashEightBytes(h, static_cast<int64_t>(node.children.size()));
      h = hashNodes(h, node.children);
    }
  }
  return h;
}

} // namespace

FileKind classify(const std::string& path) {
  std::string name = pm::path::lastComponent(path);
  // Only ASCII letters change; the bytes of multi-byte UTF-8 characters pass through untouched.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (pm::filetypes::isMaskFile(path) ||
      (name.size() >= kConflictNameMin && name.find(kConflictMark) != std::string::npos))
    return sidecar;
  const std::string ext = pm::path::lowercaseExtension(path);
  if (extensionIn(ext, {"xmp", "acr", "pp3", "rrdata"})) return sidecar;
  // Tested before the lists below, so a path accepted as RAW is never classed by them.
  if (pm::filetypes::isRawFile(path) || pm::filetypes::isPreviewOnlyRaw(path)) return raw;
  if (extensionIn(ext, {"tif", "tiff", "psd", "psb"})) return tiffPsd;
  if (extensionIn(ext, {"jpg", "jpeg", "jpe", "png", "heic", "heif", "hif"})) return jpegPngHeif;
  if (extensionIn(ext, {"mov", "mp4", "m4v", "avi"})) return video;
  return other;
}

// Lists the folder from disk, takes subfolder weights from the store, and saves the folder's own
// record from the same pass. If listing fails, the result has only its path and the store is left
// untouched.
Listing buildListing(const std::string& folder) {
  Listing listing;
  listing.path = folder;
  std::vector<pm::model::DirectoryEntryFacts> entries;
  static const pm::platform::DirectoryLister lister = pm::platform::makeDirectoryLister();
  if (!lister || !lister(folder, entries)) return listing;
  std::sort(entries.begin(), entries.end(),
            [](const pm::model::DirectoryEntryFacts& a, const pm::model::DirectoryEntryFacts& b) {
              return a.name < b.name; // byte order, shorter first on a common prefix
            });

  FolderRecord record;
  record.mtime = listingFolderMtime(folder);
  record.complete = true;
  std::vector<ChildEntry> recordEntries;
  std::vector<SubfolderSeen> subfolders;
  const std::optional<uint64_t> device = deviceOf(folder);

  for (const pm::model::DirectoryEntryFacts& e : entries) {
    const std::string child = pm::path::join(folder, e.name);
    const double childMtime = e.mtime.value_or(0);
    if (e.isDirectory) {
      if (isLinkOrMountPoint(child, e.isLink, device.value_or(0), device.has_value())) continue;
      subfolders.push_back(SubfolderSeen{child, e.name, childMtime, e.isPackage});
      continue;
    }
    const int64_t size = e.size.value_or(0);
    Listing::Node node;
    node.path = child;
    node.name = e.name;
    node.bytes = size;
    node.kind = classify(child);
    listing.nodes.push_back(std::move(node));
    recordEntries.push_back(ChildEntry{e.name, false, size, childMtime});
    record.bytes += size;
    if (pm::filetypes::isRasterImageFile(child)) {
      record.photos += 1;
      record.photoBytes += size;
    }
  }
  // Only files are in nodes at this point; subfolder weights are added one by one in the loop
  // below.
  for (const Listing::Node& n : listing.nodes) listing.totalBytes += n.bytes;
  listing.files = static_cast<int32_t>(listing.nodes.size());
  // The two counts part ways from here: the record counts the whole subtree, the listing only
  // files that appear as nodes.
  record.files = listing.files;

  SpaceMapIndex& store = indexStore();
  std::vector<std::string> paths;
  paths.reserve(subfolders.size());
  for (const SubfolderSeen& sub : subfolders) paths.push_back(sub.path);
  const std::vector<FolderRecord> records = store.readFolders(paths);

  for (size_t i = 0; i < subfolders.size(); ++i) {
    const SubfolderSeen& sub = subfolders[i];
    // A missing result is treated as a folder with no record.
    const FolderRecord subRecord = i < records.size() ? records[i] : FolderRecord{};
    const bool current = store.isFresh(subRecord, sub.mtime, sub.path);
    if (!current) {
      record.complete = false;
      listing.stale += 1;
      // Foreground and not forced, so the indexer's throttle still applies when listings are
      // rebuilt often.
      schedule(sub.path, true, false);
    }
    // An outdated record still supplies its last known weight; without a record the subfolder
    // weighs 0 until it is walked.
    const int64_t bytes = subRecord.found ? subRecord.bytes : 0;
    record.bytes += bytes;
    if (sub.package) {
      record.files += 1;
    } else {
      // The extra one is the subfolder itself: a record with 3 dirs and 40 files adds 4 dirs and
      // 40 files.
      record.dirs += subRecord.dirs + 1;
      record.files += subRecord.files;
      if (subRecord.found && subRecord.photos >= 0 && record.photos >= 0) {
        record.photos += subRecord.photos;
        record.photoBytes += subRecord.photoBytes;
      } else {
        // -1 means unknown and sticks: one subfolder without a photo count makes the total
        // unknown, whatever the later ones hold.
        record.photos = -1;
        record.photoBytes = 0;
      }
    }
    // A package is stored as a file entry, so expandNode never opens it.
    recordEntries.push_back(ChildEntry{sub.name, !sub.package, bytes, sub.mtime});

    Listing::Node node;
    node.path = sub.path;
    node.name = sub.name;
    node.bytes = bytes;
    node.stale = !current;
    listing.totalBytes += bytes;
    if (sub.package) {
      listing.files += 1;
      node.kind = classify(sub.path);
      listing.nodes.push_back(std::move(node));
      continue;
    }
    listing.folders += 1;
    node.kind = other;
    node.isDir = true;
    // Set even when there is no record, leaving the node open with no children.
    node.expanded = true;
    if (subRecord.found) {
      for (const ChildEntry& e : store.children(sub.path)) {
        Listing::Node child;
        child.path = pm::path::join(sub.path, e.name);
        child.name = e.name;
        child.bytes = e.bytes;
        child.isDir = e.isDir;
        child.kind = e.isDir ? other : classify(child.path);
        if (!e.isDir) listing.files += 1;
        node.children.push_back(std::move(child));
      }
      sortLargestFirst(node.children);
    }
    listing.nodes.push_back(std::move(node));
  }

  // Saved even when incomplete; the complete flag tells later readers that some weights are
  // provisional.
  store.saveFolderIfChanged(folder, record, recordEntries);
  sortLargestFirst(listing.nodes);
  return listing;
}

Listing listingForMap(const std::string& folder, const std::optional<std::string>& focus) {
  Listing listing = buildListing(folder);
  if (listing.nodes.empty()) return listing;
  ExpansionLimits limits;
  if (focus && pm::path::isInside(*focus, folder, true)) {
    const std::string folderKey = pm::path::key(folder);
    std::string at = *focus;
    // Collects the keys from the focus up to, but not including, the folder: for folder /a and
    // focus /a/b/c these are /a/b/c and /a/b.
    for (;;) {
      const std::string atKey = pm::path::key(at);
      if (atKey == folderKey) break;
      limits.focusKeys.push_back(atKey);
      const std::string up = pm::path::parent(at);
      // Ends the climb at a path whose parent is empty or itself, which would otherwise loop
      // forever.
      if (up.empty() || pm::path::key(up) == atKey) break;
      at = up;
    }
    std::sort(limits.focusKeys.begin(), limits.focusKeys.end());
  }
  limits.minBytes = static_cast<int64_t>(static_cast<double>(std::max<int64_t>(listing.totalBytes, 0)) *
                                         limits.minFraction);
  for (Listing::Node& node : listing.nodes) {
    if (!node.expanded) continue;
    // The listing's own nodes are depth 1 and already open, so expansion starts with their
    // children at depth 2.
    for (Listing::Node& child : node.children) child = expandNode(std::move(child), 2, limits);
  }
  // Added last because expandNode sees only the limits; buildListing has already counted the first
  // two levels.
  listing.files += limits.files;
  listing.stale += limits.stale;
  return listing;
}

// The folder and stale counts are carried over unfiltered; files, nodes and total bytes are
// recomputed from what is kept.
Listing photosOnly(const Listing& listing) {
  Listing out;
  out.path = listing.path;
  out.folders = listing.folders;
  out.stale = listing.stale;
  int32_t files = 0;
  out.nodes = filterPhotos(listing.nodes, files);
  for (const Listing::Node& n : out.nodes) out.totalBytes += n.bytes;
  out.files = files;
  return out;
}

std::optional<int64_t> findNodeBytes(const Listing& listing, const std::string& path) {
  return findIn(listing.nodes, pm::path::key(path));
}

std::string signature(const Listing& listing, bool overview) {
  uint64_t h = kSignatureStart;
  // A listing without a path hashes a fixed marker in its place.
  h = pm::hash::fnv1a64(listing.path ? std::string_view(*listing.path) : std::string_view("\xE2\x88\x85"), h);
  h = mixSignature(h, 0x1f);
  h = hashEightBytes(h, overview ? 1 : 0);
  h = hashEightBytes(h, listing.totalBytes);
  h = hashEightBytes(h, listing.files);
  h = hashEightBytes(h, listing.folders);
  h = hashEightBytes(h, listing.stale);
  h = hashNodes(h, listing.nodes);
  return std::to_string(h);
}

} // namespace pm::browser::inspector::spacemap
