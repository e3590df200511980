// SPDX-License-Identifier: GPL-3.0-or-later
// Folder scans: listing folders and trees into browser items, with counts and sidecars.
#include "model/folder_scan.h"

#include "foundation/dispatch.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "model/orientation_service.h"
#include "model/sidecar_facts_cache.h"
#include "model/work_queues.h"
#include "win/shell/l10n.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace pm::model {

namespace folder_scan_detail {

// More missing sidecar facts than this are left for later instead of read during the scan:
// reading thousands of sidecars would hold the listing back for seconds.
constexpr size_t kMaxSidecarReadsPerScan = 1000;

bool hasSidecarExtension(std::string_view name) {
  const std::string ext = pm::path::lowercaseExtension(name);
  return ext == "xmp" || ext == "acr";
}

// A listed file that is not a supported photo.
void countOtherFile(std::string_view name, const std::string& folderKey, ScanTally& tally,
                    std::set<std::string>& foldersWithSidecars) {
  // The folder is remembered along with the count: makeImageItems looks for sidecars and masks
  // mainly in folders marked here.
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
  // An entry listed without a modification time gets the current time, so a pending image always
  // has one.
  p.modificationTime = entry.mtime ? *entry.mtime : pm::time::now();
  p.size = entry.size;
  return p;
}

// A link counts when its target can be reached and is not a directory, so a broken link is neither
// shown nor tallied.
bool isListedFile(const DirectoryEntryFacts& entry) {
  return entry.isFile || (entry.isLink && entry.linkReachable && !entry.isDirectory);
}

// A context without a cancel function is never cancelled.
bool cancelled(const FolderScanContext& context) {
  return context.isCancelled && context.isCancelled();
}

// A folder's entries as listed, and whether the listing worked.
struct Listing {
  std::vector<DirectoryEntryFacts> entries;
  bool ok = false;
};

// A folder's own listing, after sweeping what writers killed mid-write left there.
bool listFolder(const std::string& folder, const FolderScanContext& context,
                std::vector<DirectoryEntryFacts>& entries) {
  // Swept before listing, so that the files removed here do not turn up among the entries.
  pm::xmp::sweepStaleSidecarTemporaries(folder);
  return context.listDirectory(folder, entries);
}

// From this many folders at one depth of a tree they are listed at once.
constexpr size_t kFoldersListedTogether = 4;

// Every folder of the tree under `top` listed ahead of the walk, by path: the folders of each depth
// at once (each listing is a directory read and a status per entry, which a tree of thousands of
// folders spends most of its scan on), the walk then taking them in its own order. Links and
// packages are not entered, as the walk does not enter them. False when the scan was cancelled.
bool listTree(const std::string& top, const FolderScanContext& context,
              std::unordered_map<std::string, Listing>& listings) {
  std::vector<std::string> depth{top};
  // Holds the keys of folders already queued, so two spellings with the same key are listed once.
  std::unordered_set<std::string> met{pm::path::key(top)};
  while (!depth.empty()) {
    if (cancelled(context)) return false;
    // One slot per folder, sized beforehand: calls running at the same time each write only their
    // own slot, and the results stay in folder order whichever ends first.
    std::vector<Listing> listed(depth.size());
    auto list = [&](size_t i) { listed[i].ok = listFolder(depth[i], context, listed[i].entries); };
    // Three folders at one depth are listed one after the other, four or more at once.
    // context.listDirectory must therefore bear being called from several threads.
    if (depth.size() >= kFoldersListedTogether) {
      vxdispatch::dispatch_apply(depth.size(), vxdispatch::dispatch_get_global_queue(), list);
    } else {
      for (size_t i = 0; i < depth.size(); ++i) list(i);
    }
    std::vector<std::string> next;
    for (size_t i = 0; i < depth.size(); ++i) {
      for (const DirectoryEntryFacts& entry : listed[i].entries) {
        if (!listed[i].ok) break; // a failed listing's entries are not the folder's
        // These conditions match those in scanTree. A folder that the walk enters but that was not
        // listed here would still be scanned, only by a listing of its own.
        if (!entry.isDirectory || entry.isPackage || entry.isLink) continue;
        std::string child = pm::path::join(depth[i], entry.name);
        if (met.insert(pm::path::key(child)).second) next.push_back(std::move(child));
      }
      // The path is moved out last, since the loop above still needs it to build the children's
      // paths.
      listings.emplace(std::move(depth[i]), std::move(listed[i]));
    }
    depth = std::move(next);
  }
  return true;
}

} // namespace folder_scan_detail

std::string ScanTally::summary() const {
  return std::to_string(images) + " immagini, " + std::to_string(folders) + " cartelle, " +
         std::to_string(sidecars) + " sidecar, " + std::to_string(others) + " altri file";
}

std::string ScanTally::text() const {
  return scanCountsText(images, folders, sidecars, others);
}

// The image count is shown even at zero, the other parts only above zero. In English, 12 images,
// no folders, 3 sidecars and no other files give "12 images shown · 3 XMP/ACR sidecars".
std::string scanCountsText(int64_t images, int64_t folders, int64_t sidecars, int64_t others) {
  std::string text = pm::l10n::plural("%d image shown", "%d images shown", int32_t(images));
  if (folders > 0) text += " · " + pm::l10n::plural("%d folder (not counted)", "%d folders (not counted)", int32_t(folders));
  if (sidecars > 0) text += " · " + pm::l10n::plural("%d XMP/ACR sidecar", "%d XMP/ACR sidecars", int32_t(sidecars));
  if (others > 0) text += " · " + pm::l10n::plural("%d file that is not an image", "%d files that are not images", int32_t(others));
  return text;
}

// Returns the folders first, then the photos, each in listing order. An empty result can mean an
// empty folder or a failed listing, and the listed flag tells them apart.
std::vector<BrowserItem> FolderScan::scanFolder(const std::string& folderIn, const FolderScanContext& context,
                                                ScanTally& tally, ScanSidecars& sidecars, bool* listed) {
  namespace d = folder_scan_detail;
  if (listed) *listed = false;
  const std::string folder = pm::path::normalized(folderIn);
  // Read before the listing: if the folder changes while it is being listed, the count is stored
  // with the older time, and isCurrent later rejects it instead of taking it for the new state.
  const std::optional<int64_t> writeTime = pm::path::modificationTimeNs(folder);
  if (!context.listDirectory) return {};
  pm::xmp::sweepStaleSidecarTemporaries(folder); // what writers killed mid-write left
  std::vector<DirectoryEntryFacts> entries;
  if (!context.listDirectory(folder, entries)) return {};
  if (listed) *listed = true;
  const std::string folderKey = pm::path::key(folder);
  std::vector<BrowserItem> items;
  // Photos wait here until the whole folder has been seen. A sidecar may be listed after its
  // photo, and makeImageItems needs the complete set of folders with sidecars.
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
  // Folders other than packages plus supported photos, the same rule as countShownEntries. The two
  // must stay alike, or a folder's count would depend on which one produced it.
  FolderItemCountMemo::shared().record(folder, static_cast<int>(items.size()), writeTime);
  return items;
}

// Lists the tree ahead through listTree, then walks it depth first and gathers the photos of all
// its folders. Folders are tallied but yield no items, and packages and links are counted without
// being entered.
std::vector<BrowserItem> FolderScan::scanTree(const std::string& root, const FolderScanContext& context,
                                              ScanTally& tally, ScanSidecars& sidecars, bool* listed) {
  namespace d = folder_scan_detail;
  if (listed) *listed = false;
  if (!context.listDirectory) return {};
  const std::string top = pm::path::normalized(root);
  std::unordered_map<std::string, d::Listing> listings;
  if (!d::listTree(top, context, listings)) return {};
  std::vector<std::string> stack{top};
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
    bool ok = false;
    // The entries are moved out and the listing erased, so the memory of the listings shrinks as
    // the walk advances.
    if (auto found = listings.find(folder); found != listings.end()) {
      ok = found->second.ok;
      entries = std::move(found->second.entries);
      listings.erase(found);
    } else {
      ok = d::listFolder(folder, context, entries);
    }
    if (!ok) {
      // Only a failure at the top ends the scan, with listed still false. An unreadable folder
      // further down is passed over and the rest of the tree goes on.
      if (first) return {};
      continue;
    }
    if (first) {
      first = false;
      if (listed) *listed = true;
    }
    std::vector<std::string> children;
    for (const DirectoryEntryFacts& entry : entries) {
      // The counter runs on across folders, so the first test falls on the 256th entry of the
      // tree, and many small folders are covered as well as one large one.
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
    // Pushed in reverse because the stack gives back the last one first: children A, B, C go in as
    // C, B, A, and A is walked with all its subfolders before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  // Catches a cancellation since the last counted test, and covers trees with fewer than 256
  // entries, which never reach one.
  if (d::cancelled(context)) return {};
  return makeImageItems(pending, foldersWithSidecars, context, sidecars);
}

// Makes one item per pending photo, in the same order. Facts come from the cache where it has
// them; the missing ones are read together at the end, or left in deferredReads when there are too
// many.
std::vector<BrowserItem> FolderScan::makeImageItems(const std::vector<PendingImage>& pending,
                                                    const std::set<std::string>& foldersWithSidecars,
                                                    const FolderScanContext& context,
                                                    ScanSidecars& sidecars) {
  const uint64_t serial = nextImageSerial();
  SidecarFactsCache& cache = SidecarFactsCache::shared();
  std::vector<BrowserItem> items;
  items.reserve(pending.size());
  std::vector<std::pair<size_t, std::string>> toRead; // (item position, sidecar path)
  for (const PendingImage& p : pending) {
    ImageFile image(p.path, serial, p.modificationTime, p.size, false, nullptr, std::nullopt);
    const bool folderHasSidecars = foldersWithSidecars.count(p.folderKey) != 0;
    // Outside folders with sidecar files, only a provided location (a sidecar kept elsewhere,
    // such as the offline shadow's copy) is worth a lookup.
    const bool look = context.sidecarManager &&
                      (folderHasSidecars || pm::xmp::sidecarLocationOverride(image.path).has_value());
    if (look) {
      if (std::optional<std::string> sidecar = context.sidecarManager->findSidecar(image.path)) {
        image.hasSidecar = true;
        // Lets a change to a sidecar file be traced back to its photo.
        sidecars.sidecarOwners[pm::path::key(*sidecar)] = image.path;
        const SidecarFactsCache::Lookup found = cache.lookup(*sidecar);
        switch (found.state) {
        case SidecarFactsCache::LookupState::hit:
          image.sidecarFacts = found.facts;
          ++sidecars.cachedCount;
          break;
        case SidecarFactsCache::LookupState::miss:
          // The photo is appended further down, so the current size is the position it will have.
          toRead.emplace_back(items.size(), *sidecar);
          break;
        case SidecarFactsCache::LookupState::gone:
          // The cache found the file missing although findSidecar had just returned it, so the
          // flag set above is taken back.
          image.hasSidecar = false;
          break;
        }
      }
    }
    // In folders without sidecar files this spares a disk check per photo, and the mask flag is
    // left as constructed.
    if (folderHasSidecars) image.hasMask = pm::path::exists(pm::path::maskFilePath(image.path));
    items.emplace_back(std::move(image));
  }
  if (toRead.empty()) return items;
  // All or nothing: 1000 missing facts are read now, 1001 are all put off. Photos put off keep
  // hasSidecar set with no facts, the state that resolveSidecarFacts expects and settles later.
  if (toRead.size() > folder_scan_detail::kMaxSidecarReadsPerScan) {
    for (const auto& [position, sidecar] : toRead) sidecars.deferredReads[items[position].key()] = sidecar;
    return items;
  }
  if (!context.readSidecarBasic) return items;
  const double started = monotonicSeconds();
  std::vector<std::string> paths;
  paths.reserve(toRead.size());
  for (const auto& pair : toRead) paths.push_back(pair.second);
  // This read is not cancellable: a path absent from the result is taken below to mean that there
  // is no sidecar, so stopping early would clear the flag of photos not yet reached.
  const std::unordered_map<std::string, SidecarFacts> read =
      cache.readMany(paths, context.readSidecarBasic, [] { return false; });
  for (const auto& [position, sidecar] : toRead) {
    ImageFile& image = items[position].image();
    const auto it = read.find(sidecar);
    if (it == read.end())
      image.hasSidecar = false;
    else
      image.sidecarFacts = it->second;
  }
  // Counts the sidecars asked for, including those that gave no facts.
  sidecars.readCount += static_cast<int>(toRead.size());
  sidecars.readSeconds += monotonicSeconds() - started;
  return items;
}

std::vector<ImageFile> FolderScan::imageFilesOf(const std::vector<BrowserItem>& items) {
  // Counted first: grown push by push, a folder's list held up to twice its photos, and both
  // buffers while it grew.
  std::vector<ImageFile> images;
  images.reserve(size_t(std::count_if(items.begin(), items.end(),
                                      [](const BrowserItem& item) { return item.isImage(); })));
  for (const BrowserItem& item : items)
    if (const ImageFile* image = item.imageIf()) images.push_back(*image);
  return images;
}

// Leaves out hidden photos only. Folders have no image and so pass through, and the order is kept.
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
  // Shared by the copies of the returned function, and alive as long as one of them is.
  auto manager = std::make_shared<pm::xmp::XMPSidecarManager>();
  return [manager](const std::string& sidecarPath) {
    const std::shared_ptr<const pm::xmp::XMPMetadata> metadata = manager->metadataOfSidecar(sidecarPath);
    return SidecarBasic::fromMetadata(metadata.get());
  };
}

FolderItemCountMemo& FolderItemCountMemo::shared() {
  // Never destroyed, so work still running while the process exits cannot meet a dead memo.
  static FolderItemCountMemo* const memo = new FolderItemCountMemo();
  return *memo;
}

// Returns a copy, so the caller needs no lock afterwards. The entry may be out of date; isCurrent
// is the test for that.
std::optional<FolderItemCountMemo::Entry> FolderItemCountMemo::lookup(std::string_view folder) const {
  const std::string key = pm::path::key(folder);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void FolderItemCountMemo::record(std::string_view folder, int count, std::optional<int64_t> writeTime) {
  std::string key = pm::path::key(folder);
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[std::move(key)] = Entry{count, writeTime};
}

// Compares for equality, not order, so a folder time that was set back also counts as a change. An
// entry stored without a time, or a folder whose time cannot be read now, is not current.
bool FolderItemCountMemo::isCurrent(const Entry& entry, std::string_view folder) {
  if (!entry.writeTime) return false;
  const std::optional<int64_t> now = pm::path::modificationTimeNs(folder);
  return now && *now == *entry.writeTime;
}

int FolderItemCountMemo::countShownEntries(const std::string& folder, const Lister& lister) {
  std::vector<DirectoryEntryFacts> entries;
  // A failed listing gives 0, which the caller cannot tell from an empty folder.
  if (!lister || !lister(folder, entries)) return 0;
  int count = 0;
  for (const DirectoryEntryFacts& entry : entries) {
    if (entry.isDirectory) {
      if (!entry.isPackage) ++count;
    } else if (folder_scan_detail::isListedFile(entry) && pm::filetypes::isSupportedFile(entry.name)) {
      ++count;
    }
  }
  return count;
}

std::optional<SidecarOrientation> sidecarOrientation(const std::string& photoPath) {
  const std::optional<pm::xmp::XMPOrientation> o =
      SidecarOrientationService::shared().sidecarOrientation(photoPath);
  if (!o) return std::nullopt;
  return SidecarOrientation{o->quarterTurns, o->mirrored};
}

int exifOrientationOf(const SidecarOrientation& orientation) {
  // The field order differs between the two types: mirrored comes first here, quarterTurns first
  // in SidecarOrientation.
  return pm::xmp::XMPOrientation{orientation.mirrored, orientation.quarterTurns}.exifCode();
}

} // namespace pm::model
