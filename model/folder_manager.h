// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's model of the open folder: opening folders with their back and forward history,
// listing them on serial queues, publishing each listing, and the filter pass that decides what
// the grid displays. Every change reaches the owner through one change handler with a bit mask.
//
// Sections: construction and lifetime, shared setters and queries (folder_manager.cpp); scans
// and publishing (folder_manager_scan.cpp); filter passes and sort-metadata warming
// (folder_manager_filter.cpp); navigation, history and the displays that stand in for a scan
// (folder_manager_navigation.cpp); sidecar facts, the metadata fill and re-reads
// (folder_manager_sidecars.cpp); the program's own rating and label edits
// (folder_manager_own_edits.cpp); following the open folder on disk (folder_manager_monitor.cpp);
// favourites and moved folders (folder_manager_favorites.cpp); the last folder and the scroll
// offset (folder_manager_last_folder.cpp); volumes coming and going (folder_manager_volumes.cpp).
//
// Threading: every public operation runs on the UI thread. Background work runs on the model's
// eight serial queues and its delay timer, works on copies, and comes back through postMain;
// results that depend on the open folder or the filters carry the generation of their start
// and are dropped once it has moved on.
#pragma once

#include "model/catalog_report.h"
#include "model/favorite_folder.h"
#include "model/folder_manager_catalog.h"
#include "model/folder_manager_hooks.h"
#include "model/folder_manager_offline_shadow.h"
#include "model/folder_scan.h"
#include "model/image_file.h"
#include "model/prefs_store.h"
#include "model/selection_holds.h"
#include "model/selection_memory.h"
#include "model/sort_filter_group.h"
#include "model/work_queues.h"
#include "win/shell/services.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pm::platform {
class DirectoryWatcher;
struct DirectoryChange;
} // namespace pm::platform
namespace pm::xmp {
class XMPSidecarManager;
}

namespace pm::model {

class GridItemIndex;

// The change mask: bit n is the browser's change notice n; several may come in one call.
enum ChangeBit : unsigned {
  kChangeFavorites = 1,
  kChangeImages = 2,
  kChangeBusy = 4,
  kChangeRefresh = 8,
  kChangeAvailability = 16,
  kChangeItems = 32,
  kChangeFolder = 64,
  kChangeShowSubfolders = 128,
  kChangeGrouping = 256,
  kChangeCatalogTypes = 512,
  kChangeFilterResult = 1024,
  kChangeDisplayedItems = 2048,
  kChangeFiltering = 4096,
  kChangeScanPublished = 8192,
  kChangeHistory = 16384,
  kChangeFilterSettings = 32768,
  kChangeSortOrder = 65536,
};

inline constexpr const char* kShowSubfoldersKey = "KQShowSubfolders";
inline constexpr const char* kLastDirectoryKey = "com.jadewick.lastDirectory";
inline constexpr const char* kViewerContinueKey = "ViewerContinueToNextFolder";
inline constexpr const char* kFavoritesKey = "com.jadewick.mappedFolders";
inline constexpr const char* kLastScrollOffsetKey = "com.jadewick.lastScrollOffset";

// One stored favourite or last folder: the path and, when known, the folder's identity.
struct StoredFolder {
  std::string path;
  std::optional<std::string> bookmark;
};

// The entries of a stored favourites text: an array whose objects carry a non-empty string
// "path" (other elements are skipped); nothing for any other text.
std::vector<StoredFolder> parseFavoriteEntries(std::string_view text);
// The path of a stored folder text: a bare path unchanged, the "path" string of a JSON object,
// else empty.
std::string pathFromStoredFolder(std::string_view text);

// What a writer of a photo's sidecar tells the model about its write.
struct SidecarWriteInfo {
  std::string sidecarPath;     // the sidecar file the program wrote
  pm::path::TimeAndSize stamp; // the file's stamp after the write; compared for equality only
};

class FolderManager : public SelectionImageSource, public FolderManagerBase {
public:
  using KeySet = std::unordered_set<std::string>;
  using Poster = std::function<void(std::function<void()>)>;
  using Lister = std::function<bool(const std::string& folder, std::vector<DirectoryEntryFacts>& entries)>;

  struct Dependencies {
    PrefsStore* prefs = nullptr;        // null: a memory store of the model's own
    Poster postMain;                    // runs work on the UI thread; empty runs it inline
    Poster postFilterCount;             // runs filter-count work off the UI thread
    std::function<Lister()> makeLister; // the platform's directory lister
    FolderManagerCacheHooks* cacheHooks = nullptr;
    FolderManagerSearchHooks* searchHooks = nullptr;
    FolderManagerOfflineShadow* offlineShadow = nullptr;
    CatalogStore* catalogStore = nullptr;
    Governor* governor = nullptr;               // null: the stand-in
    FolderTimeTrust* folderTimeTrust = nullptr; // null: the stand-in
    std::vector<std::string> favorites;         // the favourite folders at start (until they are kept)
    FileMonitor* fileMonitor = nullptr;
    pm::platform::DirectoryWatcher* directoryWatcher = nullptr;
    FileStatusCache* fileStatusCache = nullptr;           // null: the stand-in without file records
    ImageEXIFMetadataCache* sortMetadataSource = nullptr; // null: the process-wide cache
    // Grouping hooks (edited probe, day received, day titles); empty ones use the defaults.
    std::function<bool(const ImageFile&)> isEdited;
    std::function<std::optional<double>(const std::string&)> dateReceived;
    std::function<std::string(double)> dayTitle;
    std::function<bool(const std::string&)> isAppInternalFolder;
    std::function<std::optional<std::string>(const std::string&)> makeIdentity;
    std::function<std::optional<std::string>(const std::string&, const std::string&)> resolveIdentity;
    std::string homeFolder; // normalised
    // The short sleeps between a walk's work units that keep the program's background walk
    // from hogging the disk and a core; a walk someone waits for (the command line) goes
    // without them.
    bool catalogWalkPauses = true;
    // Whether a first walk hands its files found so far to the catalog every so often, for a
    // window to show while it goes on; each hand-off is a copy of the list. A caller that only
    // reads the result (the command line) goes without them.
    bool catalogPartialResults = true;
    // Whether the catalog list stays in place while a walk makes the one that replaces it (a
    // window shows it meanwhile). A caller that reads only the walk's result (the command line)
    // lets the walk drop it as it starts, so that the two lists are never held at once.
    bool catalogListKeptDuringWalk = true;
    // Told what the catalog did, next to its log lines, on the thread that logs them.
    std::function<void(const CatalogReport&)> catalogReport;
  };

  // The immutable inputs of one filter pass, shared with the filter queue.
  struct FilterBase {
    std::optional<std::vector<ImageFile>> searchResult;
    std::set<std::string> tickedKinds;
    std::shared_ptr<const std::vector<ImageFile>> catalog;
    std::shared_ptr<const std::vector<BrowserItem>> items; // what items() held, shared
    bool keepOrder = false;
  };

  // A presented search result.
  struct FilterResult {
    std::string query;
    std::vector<ImageFile> images;
    bool keepOrder = false;
  };

  // A rating or label change the program wrote and the disk has not yet confirmed or
  // contradicted; laid over every listing of the open folder while it stands.
  struct OwnXMPEdit {
    std::string path;                                  // the photo, normalised
    std::optional<int> rating;                         // when the rating was edited
    std::optional<std::optional<std::string>> label;   // when the label was edited; inner none removes it
    double notedAt = 0;                                // monotonic seconds of the latest note
    std::optional<std::string> sidecarPath;            // the written sidecar, normalised
    std::optional<pm::path::TimeAndSize> sidecarStamp; // its stamp after the program's write

    // Lays the edit over the photo's metadata and sidecar overlay.
    void applyToImage(ImageFile& image) const;
    // Sets the edited basics in the record, marked present; other fields unchanged.
    void applyToMetadata(pm::xmp::XMPMetadata& record) const;
    // The written sidecar still carries the stamp the program's write left.
    bool sidecarUnchanged() const;
  };

  explicit FolderManager(Dependencies deps);
  ~FolderManager() override;
  FolderManager(const FolderManager&) = delete;
  FolderManager& operator=(const FolderManager&) = delete;

  // The change handler; assigned by the owner after construction. It must not destroy the model.
  std::function<void(unsigned)> onChange;

  // --- shared setters
  void setBusy(bool on);
  void setFiltering(bool on);
  void setShowSubfolders(bool on);
  void setGrouping(int mode);
  void setPendingSelection(const std::optional<std::string>& path);
  void noteRefresh();
  void setImages(std::vector<ImageFile> images);
  void setItems(std::vector<BrowserItem> items);
  void setDisplayedItems(std::vector<BrowserItem> items, bool keepSections);
  // Installs a filter pass's result: the sections, then the list with the sections kept.
  void setDisplayedItemsAndSections(std::vector<BrowserItem> items, std::vector<GridSection> sections);
  // The same for a list already shared, with the grid's index of it when the publisher built one
  // (the filter pass builds both on its worker; null leaves the index to the grid coordinator).
  // A scan's list, shared, with its grid index: the sections go (as setDisplayedItems without
  // keepSections).
  void installDisplayedList(std::shared_ptr<const std::vector<BrowserItem>> items,
                            std::shared_ptr<const GridItemIndex> gridIndex,
                            std::unordered_map<std::string, size_t>& keyIndex);
  // Installs a scan's items or images with their key index made beside them (swapped in).
  void installItems(std::vector<BrowserItem> items, std::unordered_map<std::string, size_t>& keyIndex);
  // keys, when given, are the images' keys (imageKeys).
  void installImages(std::vector<ImageFile> images, std::unordered_map<std::string, size_t>& keyIndex,
                     std::shared_ptr<const KeySet> keys = nullptr);
  void setDisplayedListAndSections(std::shared_ptr<const std::vector<BrowserItem>> items,
                                   std::shared_ptr<const GridItemIndex> gridIndex,
                                   std::vector<GridSection> sections);
  // Applies update to the photo of every key in the displayed items, the items and the images;
  // notifies 32/2/2048 for what changed; true when anything changed.
  bool updateItems(const std::vector<std::string>& keys, const std::function<bool(ImageFile&)>& update);
  // Replaces the favourites with these folders (normalised, duplicates dropped) and saves them.
  void setFavoritePaths(std::vector<std::string> paths);

  void log(std::string_view message) const;

  // --- queries
  const ImageFile* imageForPath(const std::string& key) override;
  std::vector<std::string> favoritePaths() const;
  std::vector<ImageFile> imagesOfItems() const;
  FilterFactsContext filterFactsContext() const;
  ImageEXIFMetadataCache* sortMetadataSource() const;
  std::optional<std::string> listedFolder() const;
  bool validateSelection();
  bool hasActiveFilters() const;
  std::vector<std::string> tickedCatalogTypes() const;
  bool isInFavorites(const std::string& path) const;
  bool isFavorite(const std::string& path) const;
  bool isCurrentFolderFavorite() override;
  bool canAddCurrentFolderToFavorites() override;
  static std::vector<std::string> imagesAround(const std::vector<ImageFile>& list,
                                               const std::optional<std::string>& selectedPath, size_t count);

  const std::optional<std::string>& currentFolder() const { return currentFolder_; }
  const std::vector<BrowserItem>& items() const { return items_; }
  const std::vector<ImageFile>& images() const { return images_; }
  // The keys of images() (a record without a key by its path's key), shared and unchanged until
  // the images are replaced; a scan's set is made with its lists, off the UI thread.
  std::shared_ptr<const KeySet> imageKeys() const;
  static std::shared_ptr<const KeySet> keysOf(const std::vector<ImageFile>& images);
  const std::vector<BrowserItem>& displayedItems() const { return *displayedItems_; }
  // The displayed list as published. A published list never changes: a change to the displayed
  // items makes a new list, so holders keep a consistent snapshot without copying it.
  const std::shared_ptr<const std::vector<BrowserItem>>& displayedList() const { return displayedItems_; }
  // The grid's index of displayedList(), when it was published with one; else null.
  const std::shared_ptr<const GridItemIndex>& displayedGridIndex() const { return displayedGridIndex_; }
  const std::vector<GridSection>& sections() const { return sections_; }
  uint64_t displayedSignature() const { return displayedSignature_; }
  // Raised each time the displayed list is published again or any of its photos changes.
  int64_t displayedRevision() const { return displayedRevision_; }
  int displayedImageCount() const { return displayedImageCount_; }
  const std::optional<std::string>& pendingSelection() const { return pendingSelection_; }
  const std::vector<std::string>& backHistory() const { return backHistory_; }
  const std::vector<std::string>& forwardHistory() const { return forwardHistory_; }
  bool busy() const { return busy_; }
  bool filtering() const { return filtering_; }
  bool showSubfolders() const { return showSubfolders_; }
  int grouping() const { return grouping_; }
  bool volumeOnline() const { return volumeOnline_; }
  bool folderMissing() const { return folderMissing_; }
  uint64_t refreshCount() const { return refreshCount_; }
  const ScanTally& scanTally() const { return scanTally_; }
  const GridSortOrder& sortOrder() const { return sortOrder_; }
  int folderGeneration() const { return folderGeneration_.load(); }
  int filterGeneration() const { return filterGeneration_.load(); }
  SelectionMemory& selection() { return *selection_; }
  FilterState& filterState() { return *filterState_; }
  GridSortWarmer& sortWarmer() { return *sortWarmer_; }
  PrefsStore& prefs() { return *prefs_; }
  GridSortPreferenceBase& sortPreference() override { return *sortPreference_; }
  // Whether any queue holds or runs a job, or the timer holds an entry (for the command-line
  // driver and tests).
  bool hasPendingWork() const;
  // Blocks until the eight queues are idle (not from a queue's own thread).
  void waitForQueues();

  // --- catalog: state, types and grid (folder_manager_catalog.cpp), load and walks
  // (folder_manager_catalog_walk.cpp), relists and renames (folder_manager_catalog_relist.cpp)
  void setCatalogFiles(std::vector<ImageFile> files);
  std::shared_ptr<const std::vector<ImageFile>> catalogSnapshot(uint32_t* revision = nullptr) const;
  size_t catalogFileCount() const;
  bool isCatalogActive() const;
  // A catalog walk is running (the window title shows it as updating).
  bool catalogUpdating() const { return catalog_.running; }
  static std::vector<CatalogType> buildCatalogTypes(const std::map<std::string, int32_t>& counts,
                                                    const std::vector<CatalogType>& previousTypes);
  void setCatalogTypes(std::vector<CatalogType> types, bool quiet);
  const std::vector<CatalogType>& catalogTypes() const { return catalog_.types; }
  void applyCatalogTypeDeltas(const std::map<std::string, int32_t>& deltas);
  void setCatalogTypeTicked(const std::string& bucket, bool ticked);
  void untickAllCatalogTypes();
  // Called by the filter pass with the catalog items of the ticked types in grid order; false
  // when they are dropped (catalog off, search results shown, or unchanged).
  bool showCatalogItems(std::vector<ImageFile> items, const std::string& gridKey);
  const std::optional<std::string>& catalogGridKey() const { return catalog_.gridKey; }
  void setCatalogFocus(const std::optional<std::string>& folder);
  void rebuildCatalog(bool force, std::optional<double> minInterval = std::nullopt);
  void catalogDirectoryMayHaveChanged(const std::string& folder, const std::string& reason);
  void pathsChanged(const std::vector<std::string>& paths, const std::string& reason);
  void catalogNoteRename(const std::string& oldPath, const std::string& newPath);
  void replayRelistsAfterWalk(double walkStart);
  const std::optional<CatalogListHold>& listHold() const { return catalog_.listHold; }
  static void sortCatalogByName(std::vector<ImageFile>& list);
  static size_t catalogNameIndex(const std::string& name, const std::vector<ImageFile>& list);
  static std::string rootsKey(const std::vector<std::string>& roots);

  // --- scans
  void scanCurrentDirectory(bool mayDefer);
  void rescanNow();
  FolderScanContext scanContext(int generation) const;

  // --- filter pass
  void applyFiltersAsync();
  void refilterIfFactsMatter();
  void recountFilters(bool keep);
  // The same over a shared list holding what items() holds (counted without a copy).
  void recountFilters(bool keep, std::shared_ptr<const std::vector<BrowserItem>> items);
  void recountFiltersSoon();
  void scheduleRefilterAfterCounts();
  // items() as a shared list, copied only once after each change of the items: the recounts
  // and filter passes that follow one another without a change share it.
  std::shared_ptr<const std::vector<BrowserItem>> sharedItems() const;
  // Called by every change of items_: the shared copy no longer holds what they hold.
  void itemsChanged();

  // --- navigation
  void openFolder(const std::string& path, const std::optional<std::string>& selection, bool recordHistory);
  void navigateTo(const std::string& path, const std::optional<std::string>& selection = std::nullopt);
  void goBack() override;
  void goForward() override;
  void goUp() override;
  bool canGoUp() override;
  bool backHistoryEmpty() override { return backHistory_.empty(); }
  bool forwardHistoryEmpty() override { return forwardHistory_.empty(); }
  void closeFolder(const std::string& reason);
  void setCurrentFolder(const std::optional<std::string>& folder);
  void pushHistory();
  void clearGridItems();
  void openFolderFromViewer(const std::string& path, bool lastImage);
  bool viewerCrossedRecently() const;
  const FolderJumpSelection& folderJump() const { return folderJump_; }
  std::optional<std::string> viewerCrossingRoot() const;
  std::unordered_set<std::string> viewerCrossingParents(const std::string& folder) const;

  // --- sidecar facts, own edits, monitoring
  // Other parts of the program rewrote these photos' sidecars: re-read their facts soon.
  void sidecarsChanged(const std::vector<std::string>& photoPaths);
  void noteRatingChanged(const std::string& photoPath, int rating,
                         const std::optional<SidecarWriteInfo>& info);
  void noteColorLabelChanged(const std::string& photoPath, const std::optional<std::string>& label,
                             const std::optional<SidecarWriteInfo>& info);
  void flushPendingOwnXMPEdits();
  void dropOwnXMPEdit(const std::string& photoPath);
  // The application was activated again: recheck the favourites and the open folder.
  void returnedToApp();
  void recheckCurrentFolder();
  const std::unordered_map<std::string, OwnXMPEdit>& ownXMPEdits() const { return ownEdits_; }
  uint64_t watchToken() const { return watchToken_; }

  // --- displays that stand in for a scan
  bool showFromShadow(const std::string& folder);
  void showSingleFile(const std::string& path);

  // --- last folder
  void saveLastDirectory(const std::string& path);
  void forgetLastDirectory();

  // --- favourites, moved folders, the last folder at start, volumes coming and going
  // Installs this platform's folder identity (file identity and its bounded search) in deps.
  static void installPlatformIdentity(Dependencies& deps);
  const std::vector<FavoriteFolder>& favoriteFolders() const { return favorites_; }
  std::vector<Favorite> favorites() override;
  void addFavorite(const std::string& path) override;
  void insertFavorite(const std::string& path, size_t index);
  void addCurrentFolderToFavorites() override;
  void removeCurrentFolderFromFavorites() override;
  void removeFavoriteById(uint64_t id);
  bool removeFavorite(const std::string& path);
  // Moves the entry at from before the entry now at to (to = count: the end).
  void moveFavorite(size_t from, size_t to);
  void relocateFavorite(uintptr_t id, const std::string& path) override;
  void replaceFavoritePath(size_t index, const std::string& path, const std::string& reason);
  // Where a picker for relocating the favourite starts: its nearest existing ancestor.
  std::string nearestExistingFolderOfFavorite(uintptr_t id) override;
  bool refuseAppInternalFolder(const std::string& path);
  void refreshFavoriteStates();
  // Follows missing favourites by their saved identities (in the background); reopens the
  // open folder under one that is found.
  void recheckFavorites(const std::string& reason);
  std::optional<StoredFolder> readLastDirectory();
  // Reopens the last folder once, when it still lies under a favourite.
  void restoreLastFolder();
  std::optional<double> loadScrollOffset();
  void saveScrollOffset(double offset);
  void volumeDidMount(const std::string& root);
  void volumeDidUnmount(const std::string& root);
  void rebaseFavorites(const std::string& oldRoot, const std::string& newRoot);

  // --- search results in the grid, and selections kept across relists
  // Makes the result the filter pass's candidates (bits 1024, 2, 8); a second search in a row
  // keeps the selection from before the first.
  void presentSearch(FilterResult result);
  // Returns the grid to the folder or the catalog and plans which photo to select; nothing
  // without a presented result.
  void clearSearch();
  // clearSearch, then unticks every catalog kind (a filter pass follows).
  void leaveSearchAndCatalog();
  // After photos in folder were renamed: tells the catalog, then plans the selection.
  void applyRenameKeepingSelection(const std::string& folder, const std::vector<PhotoRename>& renames,
                                   bool flag);
  // Plans photos to select in the next filter pass's list (mode 1 also selects the first now).
  void planSelectionKeep(const std::vector<std::optional<std::string>>& candidates, const std::string& reason,
                         int mode);
  bool isSelectionKeepPending() const;
  bool isRevealPendingHere() const;
  bool searchPresented() const { return filterResult_.has_value(); }
  // The presented search result (its title and photos), none while the grid shows the folder.
  const std::optional<FilterResult>& presentedSearch() const { return filterResult_; }
  const std::optional<std::string>& selectionBeforeSearch() const { return selectionBeforeSearch_; }
  const HeldSelection& pendingKeep() const { return pendingKeep_; }
  const RenameHold& pendingReveal() const { return pendingReveal_; }

private:
  friend struct FolderManagerTestAccess; // the tests drive the private passes directly
  struct ScanResult;
  // What a scan's publish installs, built on the scan thread from the sorted listing so that the
  // UI thread swaps finished lists in.
  struct PublishLists {
    std::vector<BrowserItem> items;
    std::vector<ImageFile> images;
    std::shared_ptr<const std::vector<BrowserItem>> displayed; // the items again, shareable
    std::shared_ptr<const GridItemIndex> gridIndex;            // the grid's index of displayed
    // The items without the hidden second images of pairs (shared: the offline shadow reads them
    // on its own thread).
    std::shared_ptr<const std::vector<BrowserItem>> preload;
    std::vector<std::string> photoPaths;   // the photos of preload, in order
    std::vector<SearchFileStub> stubs;     // the same photos for the search index
    std::vector<std::string> xmpFillPaths; // photos listed without their XMP read
    bool preloadAllSized = true;           // every photo of preload has a listed size
    // The photo keys' positions in items (and displayed, the same list) and in images, as the
    // model's lookups index them.
    std::unordered_map<std::string, size_t> itemIndex;
    std::unordered_map<std::string, size_t> displayedIndex;
    std::unordered_map<std::string, size_t> imageIndex;
    std::shared_ptr<const KeySet> imageKeys; // of images
  };
  static PublishLists preparePublishLists(std::vector<BrowserItem> list, const std::string& folder);

  void notify(unsigned mask);
  void postMain(std::function<void()> work);
  void ensureImageIndex();
  void ensureItemIndex();
  void ensureDisplayedIndex();
  void computeDisplayedSignature();
  // After a new displayed list: the sections (unless kept), the signature, the revision, notify.
  void displayedListChanged(bool keepSections);
  // The displayed items for a change in place: the published list itself while nobody else holds
  // it, else a copy that becomes the published list (holders keep theirs). Drops the grid index.
  std::vector<BrowserItem>& editableDisplayedItems();

  void runScanJob(const std::string& path, int generation, int serial, GridSortOrder order, bool subfolders,
                  double queuedAt, double clickedAt);
  void publishScan(const std::string& path, int generation, int serial, PublishLists& lists, ScanTally tally,
                   ScanSidecars sidecars, std::optional<ScanStamp> stamp, bool listed);
  // The scan's in-flight mark is cleared; a request folded into it scans the folder again.
  void finishScanOf(const std::string& key, const std::string& path);
  void scheduleOwnWriteRescan();
  bool listingExplainedByKnownWrites(const std::string& folder);
  FileStatusCache& fileStatusCache() const;

  std::shared_ptr<const FilterBase> makeFilterBase() const;
  static std::vector<BrowserItem> filterCandidates(const FilterBase& base);
  void runFilterPass();
  void warmSortMetadataIfNeeded();

  // Starts following a missing folder (or the favourite holding it) by its saved identity;
  // the UI-thread completion reopens it at its new place unless another folder was opened.
  void followMovedFolder(const std::string& path);
  void loadFavorites();
  void purgeAppInternalFavorites();
  void saveFavorites();
  void afterFavoriteRemoved(const std::string& removed);
  std::optional<std::string> savedFavoriteIdentity(const std::string& path);
  void resolveFolderIdentity(const std::string& identity, const std::string& hint,
                             std::function<void(std::optional<std::string>)> done);
  void followFavoriteAnswer(const std::string& favoriteKey, const std::optional<std::string>& found,
                            const std::string& reason, bool fromOpen);
  void startMonitoring(const std::string& path);
  void stopMonitoring();
  void reapplyMovedSelection(const std::string& path);
  void preloadMetadata(const std::vector<BrowserItem>& items);
  // The same for the photos' paths in order; allSized: every one has a listed size.
  void preloadMetadataOf(const std::vector<std::string>& photoPaths, bool allSized);
  // Writes the capture date of each photo's facts record, where the record is cached, into the
  // lists' photos of those paths, so the capture-date sort reads it there.
  void carryCaptureDates(const std::vector<std::string>& photoPaths);
  void fillXMPMetadata(const std::vector<BrowserItem>& items, const std::string& folder);
  // The same for the photos that fillXMPMetadata would pick (xmpFillPaths).
  void fillXMPMetadataOf(std::vector<std::string> paths, const std::string& folder);
  static std::vector<std::string> xmpFillPaths(const std::vector<BrowserItem>& items);
  void
  applyXMPBatch(const std::unordered_map<std::string, std::shared_ptr<const pm::xmp::XMPMetadata>>& batch,
                bool final, double startedAt);
  void resolveSidecarFacts(std::unordered_map<std::string, std::string> deferredReads, int generation,
                           const std::string& folder, const ScanSidecars& sidecars);
  void rereadXMPFromDisk(std::vector<std::string> photoPaths);
  void refreshSidecarFacts(const std::vector<std::string>& photoPaths);
  void readSidecarFacts(std::vector<std::string> photoPaths, int generation);
  void noteOwnXMPEdit(const std::string& photoPath, const std::optional<SidecarWriteInfo>& info,
                      const std::function<void(OwnXMPEdit&)>& change);
  void flushOwnXMPEdits();
  void forgetOwnXMPEdits();
  // Lays the own edits not yet confirmed on disk over the listed photos; true when one was laid.
  bool overlayOwnXMPEdits(std::vector<BrowserItem>& items, const std::string& folderKey,
                          std::vector<std::string>& droppedPaths);
  void sidecarFileChanged(const std::string& filePath);
  void handleDirectoryChange(uint64_t token, const pm::platform::DirectoryChange& change);
  // The search index's view of the disk: a recursive watch on every library root, whose changes
  // (and the open folder's) go to the search hooks after a short quiet period.
  void watchLibrary();
  void stopWatchingLibrary();
  void handleLibraryChange(uint64_t token, const pm::platform::DirectoryChange& change);
  void noteLibraryPath(const std::string& path);
  void scheduleLibraryHandOff();
  void handOffLibraryChanges();
  void scheduleDirectoryRescan();
  void runDirectoryRescan();
  void loadCatalogFromDisk();
  // expectedFiles: about how many files the walk will find (room is made for them at once).
  void walkCatalog(const std::vector<std::string>& roots, const std::string& rootsKeyText, int generation,
                   bool governed, size_t expectedFiles);
  void catalogRelistNow(const std::string& folder, const std::string& reason, int attempts);
  void catalogActivationChanged(bool active);
  void holdSelectionUntilNextList(std::vector<std::string> paths, const std::string& reason, bool selectNow);
  Governor& governor() const;
  FolderTimeTrust& folderTimeTrust() const;

  // Dependencies and preferences
  Dependencies deps_;
  std::unique_ptr<MemoryPrefsStore> ownedPrefs_;
  PrefsStore* prefs_ = nullptr;
  // Closures that may outlive the model hold a weak copy
  std::shared_ptr<int> aliveToken_;
  // Owned parts
  std::unique_ptr<SelectionMemory> selection_;
  std::unique_ptr<GridSortPreference> sortPreference_;
  std::unique_ptr<FilterState> filterState_;
  std::unique_ptr<GridSortWarmer> sortWarmer_;
  std::unique_ptr<pm::xmp::XMPSidecarManager> sidecars_;
  std::function<SidecarBasic(const std::string&)> sidecarBasicReader_;
  // Favourites in sidebar order; the keys of those (and of folders) whose identity search runs
  std::vector<FavoriteFolder> favorites_;
  std::unordered_set<std::string> followsInFlight_;
  // The folder's lists and flags
  std::vector<ImageFile> images_;
  bool busy_ = false;
  uint64_t refreshCount_ = 0;
  std::optional<std::string> currentFolder_;
  bool volumeOnline_ = true;
  bool folderMissing_ = false;
  std::vector<BrowserItem> items_;
  std::optional<std::string> pendingSelection_;
  bool showSubfolders_ = false;
  int grouping_ = 0;
  std::vector<GridSection> sections_;
  std::optional<FilterResult> filterResult_;
  std::shared_ptr<const std::vector<BrowserItem>> displayedItems_ =
      std::make_shared<const std::vector<BrowserItem>>();
  std::shared_ptr<const GridItemIndex> displayedGridIndex_;
  bool filtering_ = false;
  ScanTally scanTally_;
  int displayedImageCount_ = 0;
  uint64_t displayedSignature_ = 0;
  int64_t displayedRevision_ = 0;
  // Navigation and selection records
  std::vector<std::string> backHistory_;
  std::vector<std::string> forwardHistory_;
  GridSortOrder sortOrder_;
  FolderJumpSelection folderJump_; // made when the viewer crossed into a folder
  std::optional<std::string> selectionBeforeSearch_;
  HeldSelection pendingKeep_;
  RenameHold movedSelection_; // filled when a relist moved the open folder
  RenameHold pendingReveal_;
  bool lastFolderRestored_ = false;
  double openClickedAt_ = 0;
  // Filter pass state
  DelayedWork filterWork_;
  std::atomic<int> filterGeneration_{0};
  DelayedWork refilterWork_;
  DelayedWork recountWork_;
  double lastFilterPassAt_ = 0;
  double catalogTickedAt_ = 0;
  std::atomic<int> folderGeneration_{0};
  // Scan state; the mutex guards the two sets and the serial
  mutable std::mutex scanMutex_;
  std::unordered_set<std::string> scansInFlight_;
  std::unordered_set<std::string> rescanRequested_;
  int scanSerial_ = 0;
  std::string lastScanKey_;
  double lastScanStartedAt_ = 0;
  std::optional<ScanStamp> lastScanStamp_;
  std::optional<std::string> shadowShownFolder_;
  std::unordered_map<std::string, std::string> sidecarMap_;
  // Lazily built indexes
  bool itemIndexValid_ = false;
  std::unordered_map<std::string, size_t> itemIndex_;
  // What items_ holds while set (sharedItems); dropped by itemsChanged.
  mutable std::shared_ptr<const std::vector<BrowserItem>> sharedItems_;
  // The keys of images_ while set (imageKeys); dropped whenever images_ is replaced.
  mutable std::shared_ptr<const KeySet> imageKeys_;
  bool imageIndexValid_ = false;
  std::unordered_map<std::string, size_t> imageIndex_;
  bool displayedIndexValid_ = false;
  std::unordered_map<std::string, size_t> displayedIndex_;
  // Monitoring and own-edit state
  uint64_t watchToken_ = 0;
  std::map<uint64_t, std::string> libraryWatches_; // watch id -> library root
  std::vector<std::string> libraryWatchRoots_;
  std::set<std::string> libraryChanges_;
  bool libraryChangesOverflowed_ = false;
  double libraryFirstChangeAt_ = 0;
  DelayedWork libraryHandOffWork_;
  DelayedWork directoryRescanWork_;
  DelayedWork ownWriteRescanWork_;
  double ownWriteFirstDeferral_ = 0;
  std::vector<ChangedEntry> pendingChanges_;
  bool changesOverflowed_ = false;
  double firstChangeAt_ = 0;
  FolderFacts recordedFacts_;
  double lastRecheckAt_ = 0;
  std::atomic<int> fillGeneration_{0};
  std::unordered_map<std::string, std::string> pendingRefresh_; // photo key -> photo path
  DelayedWork refreshWork_;
  std::unordered_map<std::string, OwnXMPEdit> ownEdits_;          // by photo key
  std::unordered_set<std::string> pendingApply_;                  // photo keys noted since the last flush
  std::unordered_map<std::string, std::string> ownWriteSidecars_; // sidecar key -> photo key
  std::optional<std::string> ownEditsFolder_;                     // key of the folder of the edits
  DelayedWork flushWork_;
  double lastFlushAt_ = 0;
  // Catalog state
  std::atomic<int> catalogGeneration_{0};
  catalog_detail::CatalogState catalog_;
  // The timer and the eight queues
  std::unique_ptr<DelayTimer> delayTimer_;
  std::unique_ptr<SerialQueue> scanQueue_;
  std::unique_ptr<SerialQueue> filterQueue_;
  std::unique_ptr<SerialQueue> xmpFillQueue_;
  std::unique_ptr<SerialQueue> sidecarFactsQueue_;
  std::unique_ptr<SerialQueue> catalogQueue_;
  std::unique_ptr<SerialQueue> catalogRewalkQueue_;
  std::unique_ptr<SerialQueue> catalogLiveQueue_;
  std::unique_ptr<SerialQueue> utilityQueue_;
};

} // namespace pm::model
