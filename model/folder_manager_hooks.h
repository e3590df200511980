// SPDX-License-Identifier: GPL-3.0-or-later
// The services of higher layers that the folder model calls: thumbnail-cache hooks, search
// hooks, the file-change monitor, the background-work governor, and the scan stamp.
//
// The interfaces are implemented by the browser services (and by fakes in tests). Every
// operation has a default body that is the stand-in: it logs "stand-in: <function>" (category
// "app") and answers no or nothing. The model holds them through pointers that may be null.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::model {

// The thumbnail-cache side of the model, in slot order.
class FolderManagerCacheHooks {
public:
  virtual ~FolderManagerCacheHooks() = default;
  // Which folder is open (by its path key), or that none is.
  virtual void noteCurrentFolder(const std::optional<std::string>& folder);
  // Drops queued prefetch work ("folder changed").
  virtual void cancelPrefetch();
  // Drops queued visible-lane work of other folders than folder.
  virtual void folderChanged(const std::string& folder, const std::optional<std::string>& previous);
  // The scheduler notes the open folder and holds its background precaching back.
  virtual void folderOpened(const std::string& folder);
  // The scheduler forgets the folder as pending: it has no photos.
  virtual void folderHasNoPhotos(const std::string& folder);
  // Drops queued thumbnails and courtesy work of that folder.
  virtual void folderLeft(const std::string& folder);
  // Drops queued entries for paths in or at folder.
  virtual void dropFolderWork(const std::string& folder);
  // Watches those photo files for changes.
  virtual void startMonitoringImages(const std::vector<std::string>& photoPaths);
  // High-priority generation for (at most) the first four photos.
  virtual void entryBurst(const std::vector<std::string>& photoPaths);
  // The paths are handed over (a big folder's list is not copied on the UI thread).
  virtual void prefetchFolder(const std::string& folder, std::vector<std::string> photoPaths);
  // A slot the folder model does not call.
  virtual void reservedSlot11();
  // The texture preloader warms those photos.
  virtual void warmImagesAround(const std::vector<std::string>& photoPaths, const std::string& folder);
  virtual void resetWarmImages();
  virtual void pregenerateFolderPreviews(const std::string& folder);
  virtual void cancelFolderPreviews();
  virtual void refreshFavoriteThumbnail(const std::string& path, bool flag);
  virtual void forgetFavoriteThumbnail(const std::string& path);
  // The folder was listed (for the space map).
  virtual void folderListed(const std::string& folder);
  // A slot the folder model does not call.
  virtual void reservedSlot19();
  // Checks the thumbnails of these photos and invalidates stale ones.
  virtual void checkAndInvalidateIfNeeded(const std::vector<std::string>& photoPaths);
  // The thumbnail scheduler's pause, none when background work may run.
  virtual std::optional<double> backgroundPause();
  // The thumbnail cache has no queued work.
  virtual bool isCacheIdle();
};

// The record handed to the search hooks per photo.
struct SearchFileStub {
  std::string path;            // the photo
  std::string folder;          // its folder; for the catalog walk's discover the root walked
  double modificationTime = 0; // seconds since 1970
  int64_t size = 0;            // bytes; 0 when the listing has none
};

// The search indexer's side of the model, in slot order.
class FolderManagerSearchHooks {
public:
  virtual ~FolderManagerSearchHooks() = default;
  // The library roots (the favourite folders); walkNow also queues a walk of them.
  virtual void setLibraryRoots(const std::vector<std::string>& roots, bool walkNow);
  // Queues those files of the folder ahead of the rest.
  virtual void prioritize(const std::string& folder, const std::vector<SearchFileStub>& files);
  virtual void setRootAvailable(const std::string& root, bool available);
  virtual void setVolumeAvailable(const std::string& volumeRoot, bool available);
  virtual void discover(const std::vector<SearchFileStub>& files, const std::string& root);
  virtual void reconcile(const std::vector<SearchFileStub>& files, const std::vector<std::string>& roots);
  // Paths under the library or the open folder that changed on disk (made, written, removed or
  // renamed, photos, sidecars and folders alike), a short quiet period after the change.
  virtual void filesChanged(const std::vector<std::string>& paths);
  // The function through which the hooks ask the model to walk the library roots again (any
  // thread; the walk runs on the model's queues).
  virtual void setLibraryWalker(std::function<void()> walk);
};

// The process's file-change monitor, as the model uses it.
class FileMonitor {
public:
  virtual ~FileMonitor() = default;
  // Registers the callback under the name, replacing an earlier one of the same name; it is
  // called (on the monitor's thread) with the paths of files that changed.
  virtual void addClient(const std::string& name, std::function<void(const std::string& path)> callback);
  // Removes every callback registered under the name.
  virtual void removeClient(const std::string& name);
  // Rescans every watched directory, logging the reason.
  virtual void rescan(std::string_view reason);
};

// The background-work governor: one heavy background slot for the whole process.
class Governor {
public:
  virtual ~Governor() = default;
  // Seconds to wait before background work; none when it may run now.
  virtual std::optional<double> backgroundPause();
  // Whether the calling thread now holds the slot for the named task.
  virtual bool tryBeginBackgroundTask(const std::string& taskName);
  virtual void endBackgroundTask();
};

// How far a folder's modification time can be trusted: the volume class the file-status cache
// records for the folder's volume. The base class is the stand-in (logs, answers class 2).
class FolderTimeTrust {
public:
  virtual ~FolderTimeTrust() = default;
  // 0: a local volume with 0.1 s times; 1: a network volume with 2 s times; 2: any other.
  virtual int volumeClass(const std::string& folder);
};

// The folder's modification time when it can be trusted now (seconds since 1970), else -1: for
// class 2, and while less than the class's resolution has passed since the time.
double trustedFolderTime(FolderTimeTrust& trust, const std::string& folder, double modificationTime,
                         double now);

// The stand-ins used when the model is given none. Process-wide, never destroyed.
Governor& standInGovernor();
FolderTimeTrust& standInFolderTimeTrust();

// The stamp of a scanned folder, taken before it is listed.
struct ScanStamp {
  std::string folderPath;       // normalised
  std::string folderKey;        // pm::path::key of folderPath
  int64_t folderModifiedNs = 0; // the folder's modification time, nanoseconds since 1970
  double takenAt = 0;           // monotonicSeconds() when taken
  uint64_t fileStatusEpoch = 0; // the file-status cache's epoch (0 until that cache exists)
  bool settled = false;         // the folder's time lies more than 2 s before the stamp
};

// The folder's stamp read now; none when its facts cannot be read (or it is not a folder).
std::optional<ScanStamp> makeScanStamp(const std::string& folder);

// Whether the last published listing still stands for the folder: the stamp belongs to it, no
// directory change was noted since, and the folder's modification time is unchanged.
bool listingExplainedByKnownWrites(const std::optional<ScanStamp>& lastScanStamp, const std::string& folder,
                                   bool changesNoted);

// What a listing of a folder found, for telling whether the folder changed since it was last
// looked at.
struct FolderFacts {
  int64_t folderStamp = 0;     // the folder's modification time, nanoseconds since 1970
  int64_t entryCount = 0;      // entries (names starting with "." left out)
  uint64_t nameHash = 0;       // order-independent hash of the entry names (folders marked)
  int64_t sidecarCount = 0;    // ".xmp" and ".acr" entries (any case)
  int64_t newestSidecarNs = 0; // the newest sidecar's modification time, nanoseconds since 1970
  bool valid = false;          // the folder could be listed
};

// One changed entry of a folder as the directory watcher reported it.
struct ChangedEntry {
  std::string name;      // relative to the folder
  bool modified = false; // reported as written in place (not added, removed or renamed)
};

// The process's file-status cache, as the model's monitoring uses it. The base class is the
// stand-in: a cache that holds no file records. It logs "stand-in: <function>" and answers
// from the folder's own stamp, which is what a cache without records can tell.
class FileStatusCache {
public:
  virtual ~FileStatusCache() = default;
  // The folder's stamp now; none when it cannot be read or is not a folder.
  virtual std::optional<int64_t> folderStamp(const std::string& folder);
  // Lists the folder (off the UI thread); not valid when it cannot be listed.
  virtual FolderFacts folderFacts(const std::string& folder);
  // Whether the cache recorded the folder's stamp moving from one value to the other.
  virtual bool explainsFolderChange(const std::string& folder, int64_t oldStamp, int64_t newStamp);
  // 0 nothing changed since the listing, 1 every change is one the cache recorded after the
  // listing, 2 files were only modified in place, 3 anything else (rescan). Without entries
  // the folder's stamp alone decides.
  virtual int classifyChanges(const ScanStamp& listing,
                              const std::optional<std::vector<ChangedEntry>>& changes);
};

// The folder's stamp and its listing facts, read from the disk now (what the stand-in answers,
// and what a cache with records answers too).
std::optional<int64_t> readFolderStamp(const std::string& folder);
FolderFacts readFolderFacts(const std::string& folder);

// The stand-in instance, used when the model is given no cache. Process-wide, never destroyed.
FileStatusCache& standInFileStatusCache();

} // namespace pm::model

namespace pm::cache {
using ScanStamp = pm::model::ScanStamp;
} // namespace pm::cache
