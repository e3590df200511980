// SPDX-License-Identifier: GPL-3.0-or-later
// Folder scans: listing folders and trees into browser items, with counts and sidecars.
#include "model/folder_scan.h"

#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "model/work_queues.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

#include <unordered_set>

namespace pm::model {

namespace folder_scan_detail {

// More missing sidecar facts than this are left for later instead of read during the scan:
// reading thousands of sidecars would hold the listing back for seconds.
constexpr size_t kMaxSidecarReadsPerScan = 1000;

// EXIF orientation codes by [mirrored][clockwise quarter turns].
constexpr int kExifOrientations[2][4] = {{1, 6, 3, 8}, {2, 7, 4, 5}};

bool hasSidecarExtension(std::string_view name) {
  const std::string ext = pm::path::lowercaseExtension(name);
  return ext == "xmp" || ext == "acr";
}

// A listed file that is not a supported photo.
void countOtherFile(std::string_view name, const std::string& folderKey, ScanTally& tally,
                    std::set<std::string>& foldersWithSidecars) {
  if (hasSidecarExtension(name)) {
    ++tally.sidecars;
    foldersWithSidecars.insert(folderKey);
    return;
  }
  ++tally.others;
  const std::string ext = pm::path::lowercaseExtension(name);
  tally.otherExtensions.insert(ext);
  ++tally.otherKinds[pm::filetypes::kindName(ext)];
}

PendingImage pendingOf(const std::string& folder, const std::string& folderKey,
                       const DirectoryEntryFacts& entry) {
  PendingImage p;
  p.path = pm::path::join(folder, entry.name);
  p.folderKey = folderKey;
  p.modificationTime = entry.mtime ? *entry.mtime : pm::time::now();
  p.size = entry.size;
  return p;
}

bool isListedFile(const DirectoryEntryFacts& entry) {
  return entry.isFile || (entry.isLink && entry.linkReachable && !entry.isDirectory);
}

bool cancelled(const FolderScanContext& context) {
  return context.isCancelled && context.isCancelled();
}

} // namespace folder_scan_detail

std::string ScanTally::summary() const {
  return std::to_string(images) + " immagini, " + std::to_string(folders) + " cartelle, " +
         std::to_string(sidecars) + " sidecar, " + std::to_string(others) + " altri file";
}

std::vector<BrowserItem> FolderScan::scanFolder(const std::string& folderIn, const FolderScanContext& context,
                                                ScanTally& tally, ScanSidecars& sidecars, bool* listed) {
  namespace d = folder_scan_detail;
  if (listed) *listed = false;
  if (!context.listDirectory) return {};
  const std::string folder = pm::path::normalized(folderIn);
  std::vector<DirectoryEntryFacts> entries;
  if (!context.listDirectory(folder, entries)) return {};
  if (listed) *listed = true;
  const std::string folderKey = pm::path::key(folder);
  std::vector<BrowserItem> items;
  std::vector<PendingImage> pending;
  std::set<std::string> foldersWithSidecars;
  for (const DirectoryEntryFacts& entry : entries) {
    if (entry.isDirectory) {
      if (entry.isPackage) continue;
      items.emplace_back(std::string_view(pm::path::join(folder, entry.name)));
      ++tally.folders;
    } else if (d::isListedFile(entry)) {
      if (pm::filetypes::isSupportedFile(entry.name)) {
        pending.push_back(d::pendingOf(folder, folderKey, entry));
        ++tally.images;
      } else {
        d::countOtherFile(entry.name, folderKey, tally, foldersWithSidecars);
      }
    }
  }
  std::vector<BrowserItem> images = makeImageItems(pending, foldersWithSidecars, context, sidecars);
  items.reserve(items.size() + images.size());
  for (BrowserItem& item : images) items.push_back(std::move(item));
  return items;
}

std::vector<BrowserItem> FolderScan::scanTree(const std::string& root, const FolderScanContext& context,
                                              ScanTally& tally, ScanSidecars& sidecars, bool* listed) {
  namespace d = folder_scan_detail;
  if (listed) *listed = false;
  if (!context.listDirectory) return {};
  std::vector<std::string> stack{pm::path::normalized(root)};
  std::unordered_set<std::string> visited;
  std::vector<PendingImage> pending;
  std::set<std::string> foldersWithSidecars;
  uint8_t entryCounter = 0; // wraps: the cancel test runs once every 256 entries
  bool first = true;
  std::vector<DirectoryEntryFacts> entries;
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    const std::string folderKey = pm::path::key(folder);
    if (!visited.insert(folderKey).second) continue;
    entries.clear();
    if (!context.listDirectory(folder, entries)) {
      if (first) return {};
      continue;
    }
    if (first) {
      first = false;
      if (listed) *listed = true;
    }
    std::vector<std::string> children;
    for (const DirectoryEntryFacts& entry : entries) {
      if (entryCounter++ == 255 && d::cancelled(context)) return {};
      if (entry.isDirectory) {
        ++tally.folders;
        if (!entry.isPackage && !entry.isLink) children.push_back(pm::path::join(folder, entry.name));
      } else if (d::isListedFile(entry)) {
        if (pm::filetypes::isSupportedFile(entry.name)) {
          pending.push_back(d::pendingOf(folder, folderKey, entry));
          ++tally.images;
        } else {
          d::countOtherFile(entry.name, folderKey, tally, foldersWithSidecars);
        }
      }
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  if (d::cancelled(context)) return {};
  return makeImageItems(pending, foldersWithSidecars, context, sidecars);
}

std::vector<BrowserItem> FolderScan::makeImageItems(const std::vector<PendingImage>& pending,
                                                    const std::set<std::string>& foldersWithSidecars,
                                                    const FolderScanContext& context,
                                                    ScanSidecars& sidecars) {
  const uint64_t serial = nextImageSerial();
  std::vector<BrowserItem> items;
  items.reserve(pending.size());
  std::vector<std::pair<size_t, std::string>> toRead; // (item position, sidecar path)
  for (const PendingImage& p : pending) {
    ImageFile image(p.path, serial, p.modificationTime, p.size, false, nullptr, std::nullopt);
    const bool folderHasSidecars = foldersWithSidecars.count(p.folderKey) != 0;
    if (context.sidecarManager && folderHasSidecars) {
      if (std::optional<std::string> sidecar = context.sidecarManager->findSidecar(image.path)) {
        image.hasSidecar = true;
        sidecars.sidecarOwners[pm::path::key(*sidecar)] = image.path;
        toRead.emplace_back(items.size(), *sidecar);
      }
    }
    if (folderHasSidecars) image.hasMask = pm::path::exists(pm::path::maskFilePath(image.path));
    items.emplace_back(std::move(image));
  }
  if (toRead.empty()) return items;
  if (toRead.size() > folder_scan_detail::kMaxSidecarReadsPerScan) {
    for (const auto& [position, sidecar] : toRead) sidecars.deferredReads[items[position].key()] = sidecar;
    return items;
  }
  if (!context.readSidecarBasic) return items;
  // Without the sidecar facts cache every sidecar is a miss: read them all here.
  const double started = monotonicSeconds();
  for (const auto& [position, sidecar] : toRead) {
    ImageFile& image = items[position].image();
    const std::optional<pm::path::TimeAndSize> stamp = pm::path::timeAndSize(sidecar);
    if (!stamp) {
      image.hasSidecar = false;
      continue;
    }
    image.sidecarFacts = SidecarFacts::fromBasic(*stamp, context.readSidecarBasic(sidecar));
  }
  sidecars.readCount += static_cast<int>(toRead.size());
  sidecars.readSeconds += monotonicSeconds() - started;
  return items;
}

std::vector<ImageFile> FolderScan::imageFilesOf(const std::vector<BrowserItem>& items) {
  std::vector<ImageFile> images;
  for (const BrowserItem& item : items)
    if (const ImageFile* image = item.imageIf()) images.push_back(*image);
  return images;
}

std::vector<BrowserItem> FolderScan::publishableItems(const std::vector<BrowserItem>& items) {
  std::vector<BrowserItem> out;
  out.reserve(items.size());
  for (const BrowserItem& item : items) {
    const ImageFile* image = item.imageIf();
    if (image && image->hidden) continue;
    out.push_back(item);
  }
  return out;
}

std::function<SidecarBasic(const std::string&)> FolderScan::makeSidecarBasicReader() {
  auto manager = std::make_shared<pm::xmp::XMPSidecarManager>();
  return [manager](const std::string& sidecarPath) {
    const std::shared_ptr<const pm::xmp::XMPMetadata> metadata = manager->metadataOfSidecar(sidecarPath);
    return SidecarBasic::fromMetadata(metadata.get());
  };
}

std::optional<SidecarOrientation> sidecarOrientation(const std::string& photoPath) {
  // The sidecar layer caches parsed sidecars process-wide; this manager only looks them up.
  static pm::xmp::XMPSidecarManager* const manager = new pm::xmp::XMPSidecarManager();
  const std::optional<std::string> sidecar = manager->findSidecar(photoPath);
  if (!sidecar) return std::nullopt;
  const std::shared_ptr<const pm::xmp::XMPMetadata> metadata = manager->metadataOfSidecar(*sidecar);
  if (!metadata || !metadata->orientation) return std::nullopt;
  for (int mirrored = 0; mirrored < 2; ++mirrored)
    for (int turns = 0; turns < 4; ++turns)
      if (folder_scan_detail::kExifOrientations[mirrored][turns] == *metadata->orientation)
        return SidecarOrientation{turns, mirrored == 1};
  return SidecarOrientation{0, false};
}

int exifOrientationOf(const SidecarOrientation& orientation) {
  const int turns = ((orientation.quarterTurns % 4) + 4) % 4;
  return folder_scan_detail::kExifOrientations[orientation.mirrored ? 1 : 0][turns];
}

std::vector<BrowserItem> overlayOwnXMPEdits(std::vector<BrowserItem> items, const std::string& folderKey,
                                            std::vector<std::string>&) {
  logStandIn("pm::model::FolderManager::overlayOwnXMPEdits", folderKey);
  return items;
}

} // namespace pm::model
