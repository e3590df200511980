// SPDX-License-Identifier: GPL-3.0-or-later
// Folder scans: listing one folder (or a whole tree) into browser items, counting what the
// listing met, finding the photos' sidecars, and the small helpers publishing uses.
//
// FolderScan holds no state; every call works on its arguments and may run on any thread (the
// folder model calls it on its scan queue). The photos' sidecar facts come from the sidecar
// facts cache, or are read in parallel for the misses (left for later past 1000 misses).
// FolderItemCountMemo is process-wide and thread-safe.
#pragma once

#include "model/image_file.h"
#include "platform/directory_lister.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pm::xmp {
class XMPSidecarManager;
}

namespace pm::model {

// What one scan needs, built by the folder model per scan; read-only here.
struct FolderScanContext {
  // The directory lister (pm::platform::makeDirectoryLister); empty means there is no lister. A
  // tree scan calls it from several threads at once (the folders of one depth are listed together).
  std::function<bool(const std::string& folder, std::vector<DirectoryEntryFacts>& entries)> listDirectory;
  // Finds sidecars; null switches all sidecar work off.
  pm::xmp::XMPSidecarManager* sidecarManager = nullptr;
  // The reader made by FolderScan::makeSidecarBasicReader; may be empty.
  std::function<SidecarBasic(const std::string& sidecarPath)> readSidecarBasic;
  // True once the scan is no longer wanted; may be empty.
  std::function<bool()> isCancelled;
};

// One supported file found by a listing.
struct PendingImage {
  std::string path;            // the listed folder joined with the entry name
  std::string folderKey;       // pm::path::key of the listed folder
  double modificationTime = 0; // the entry's time; the current wall time when the lister gave none
  std::optional<int64_t> size; // the entry's size, when the lister gave one
};

// The counts of one scan.
struct ScanTally {
  int images = 0;   // supported files listed
  int folders = 0;  // folder items made (scanFolder), or directory entries met (scanTree)
  int sidecars = 0; // files with a sidecar extension ("xmp", "acr")
  int others = 0;   // every other listed file
  std::set<std::string> otherExtensions; // lower-cased extensions of the files counted in others
  std::map<std::string, int> otherKinds; // kind name (pm::filetypes::kindName) -> files counted in others

  // "<images> immagini, <folders> cartelle, <sidecars> sidecar, <others> altri file" (the log's words).
  std::string summary() const;
  // The counts in the user's words, as the window's count shows them (scanCountsText).
  std::string text() const;
};

// The user's words for a folder's counts, translated: "<n> images shown", then " · " and each of
// "<n> folders (not counted)", "<n> XMP/ACR sidecars" and "<n> files that are not images" that is
// not 0. The window's count and the command line both print these.
std::string scanCountsText(int64_t images, int64_t folders, int64_t sidecars, int64_t others);

// What a scan learnt about sidecars.
struct ScanSidecars {
  std::unordered_map<std::string, std::string> sidecarOwners; // sidecar path key -> its image's path
  std::unordered_map<std::string, std::string> deferredReads; // image path key -> its unread sidecar's path
  int cachedCount = 0;    // images whose sidecar facts came from the cache
  int readCount = 0;      // sidecars handed to the reader
  double readSeconds = 0; // seconds spent reading them (monotonic)
};

struct FolderScan {
  // The folder items of the folder's (non-hidden, non-package) subfolders in listing order,
  // then its image items. listed (optional) becomes true once the folder could be listed; a
  // lister failure (or no lister) gives an empty list with listed false.
  static std::vector<BrowserItem> scanFolder(const std::string& folder, const FolderScanContext& context,
                                             ScanTally& tally, ScanSidecars& sidecars, bool* listed);
  // Only image items, from the root and every folder below it (depth first, pre-order, links to
  // folders counted but not followed). A later folder that cannot be listed is skipped; the
  // root's failure gives an empty list with listed false. Cancellation gives an empty list.
  static std::vector<BrowserItem> scanTree(const std::string& root, const FolderScanContext& context,
                                           ScanTally& tally, ScanSidecars& sidecars, bool* listed);
  // The image items of the pending images, all with one new listing serial; sidecars are
  // looked for only in folders whose listing showed a sidecar file (foldersWithSidecars).
  static std::vector<BrowserItem> makeImageItems(const std::vector<PendingImage>& pending,
                                                 const std::set<std::string>& foldersWithSidecars,
                                                 const FolderScanContext& context, ScanSidecars& sidecars);
  // The ImageFile of every image item, in order.
  static std::vector<ImageFile> imageFilesOf(const std::vector<BrowserItem>& items);
  // The items in order without the image items whose hidden flag is set.
  static std::vector<BrowserItem> publishableItems(const std::vector<BrowserItem>& items);
  // A reader from a sidecar path to its basic facts, holding a sidecar manager of its own
  // (shared by the function's copies); callable from any thread.
  static std::function<SidecarBasic(const std::string& sidecarPath)> makeSidecarBasicReader();
};

// How many items each folder shows, remembered with the folder's write time so the grid's
// folder tiles can show counts without listing folders again. Process-wide, never destroyed.
class FolderItemCountMemo {
public:
  using Lister = std::function<bool(const std::string& folder, std::vector<DirectoryEntryFacts>& entries)>;
  struct Entry {
    int count = 0;                    // items the folder shows
    std::optional<int64_t> writeTime; // the folder's last-write time (ns); compared for equality only
  };

  static FolderItemCountMemo& shared();
  std::optional<Entry> lookup(std::string_view folder) const;
  void record(std::string_view folder, int count, std::optional<int64_t> writeTime);
  // The entry has a write time and it equals the folder's current one.
  static bool isCurrent(const Entry& entry, std::string_view folder);
  // The number of items scanFolder would show for the folder (0 when the listing fails).
  static int countShownEntries(const std::string& folder, const Lister& lister);

private:
  FolderItemCountMemo() = default;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_; // by pm::path::key
};

// The rotation and mirroring a photo's sidecar records.
struct SidecarOrientation {
  int quarterTurns = 0; // clockwise, 0 to 3
  bool mirrored = false;
  bool operator==(const SidecarOrientation&) const = default;
};

// The tiff:Orientation recorded in the photo's XMP sidecar (SidecarOrientationService's answer,
// in the filter passes' form): none when there is no sidecar or it records no orientation.
std::optional<SidecarOrientation> sidecarOrientation(const std::string& photoPath);
// The EXIF orientation (1 to 8) of quarter turns and mirroring: 1, 6, 3, 8, then 2, 7, 4, 5.
int exifOrientationOf(const SidecarOrientation& orientation);

} // namespace pm::model
