// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator: the thumbnail grid's delegate and the bridge between the grid and the
// folder model. It turns model changes into one grid update per UI turn, builds the grid's cells,
// keeps thumbnail size, scroll offset and selection across relists, and offers the operations the
// menus, the keys, the viewer and the MCP tools use. One per process, never destroyed.
//
// UI thread only: the grid calls the delegate there, the observer is delivered there and every
// deferred step goes through the UI-thread posts of the neighbours' table. No lock.
//
// Files: grid_coordinator.cpp (construction, observer, updates, cells, scroll and size),
// grid_coordinator_delegate.cpp (selection, visible range, command targets, delegate slots, keys).
#pragma once

#include "browser/grid/grid_view.h"
#include "model/grid_item_index.h"
#include "model/grouping.h"
#include "model/image_file.h"
#include "win/shell/services.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class PMNanoWindowStage;

namespace pm::xmp {
struct XMPMetadata;
}
namespace pm::model {
class FolderManager;
}

namespace pm::browser {

// The full-screen viewer's two hooks, moved in by the viewer's installer.
struct ViewerHooks {
  std::function<void(const JWGridItem& item)> open;
  std::function<bool()> takesRotation;
};
ViewerHooks& viewerHooks();
void installViewerHooks(ViewerHooks hooks);
// The second viewer hook's answer; false when none is installed.
bool viewerTakesRotation();

// The direction of a quarter turn; clockwise counts +1, counter-clockwise -1.
enum class RotationDirection : int32_t { clockwise = 0, counterClockwise = 1 };

// The grid colour of a colour label (case ignored): red, yellow, green, blue, purple or violet;
// none for no label or another name.
std::optional<NVGcolor> labelColor(const std::optional<std::string>& label);
// The badge colour of a lower-case extension that is not jpg, jpeg, png, tif or tiff.
uint32_t extensionBadgeColor(const std::string& extension);

class GridCoordinator;

// The grid's thumbnail requests and background probes. Their work lives above the controllers;
// the program installs it at start-up, before the coordinator is made. An empty slot keeps the
// coordinator's own body (which only counts the probes).
struct GridSupportHooks {
  // Delegate slot 1: the pixels of a cell.
  std::function<void(GridCoordinator&, const JWGridItem& item, int64_t pixelSize)> requestThumbnail;
  // Run by the constructor: the folder icon and the edited probe.
  std::function<void(GridCoordinator&)> constructed;
  std::function<void(GridCoordinator&, const std::string& path, const std::string& id)> scheduleFolderCount;
  std::function<void(GridCoordinator&, const std::string& path, const std::string& id)> scheduleXMPLoad;
  std::function<void(GridCoordinator&, const pm::model::ImageFile& photo)> scheduleAliasOrigin;
  std::function<void(GridCoordinator&)> flushFolderCountChecks;
};
GridSupportHooks& gridSupportHooks();
void installGridSupportHooks(GridSupportHooks hooks);

class GridCoordinator : public GridCoordinatorBase, public JWDuziZozuViewDelegate {
public:
  // Filled by the window controller at its start; empty slots are "not installed".
  struct NavigationHooks {
    std::function<void(double size)> thumbnailSizeChanged;
    std::function<void(const std::string& text, bool warning)> notice;
  };

  // Change values the coordinator handles.
  enum Change : int {
    kItemsRefreshed = 3,
    kScanStarted = 4,
    kCurrentFolderChanged = 6,
    kFilteredImagesChanged = 11,
    kRememberedSelectionChanged = 17,
    kCacheInvalidated = 19,
    kCacheRewritten = 20,
    kFolderPreviewChanged = 21,
    kRatingChanged = 23,
    kLabelChanged = 24,
  };

  // Relists of more items than this skip existence tests, alias probes and eager sidecar loads.
  static constexpr size_t kLargeFolderItems = 5000;
  // Replaced lists of at least this many items are freed on a background thread.
  static constexpr size_t kBackgroundReleaseItems = 2000;
  static constexpr double kMinThumbnailSize = 50;
  static constexpr double kMaxThumbnailSize = 1024;
  static constexpr double kDefaultThumbnailSize = 280;
  static constexpr const char* kThumbnailSizeKey = "thumbnailSize";

  // Becomes the grid's delegate, takes the saved thumbnail size and registers its observer.
  // Tests make their own; the program has the one installGridCoordinator makes.
  GridCoordinator(PMNanoWindowStage* stage, JWGridSurface* grid);
  ~GridCoordinator() override;
  GridCoordinator(const GridCoordinator&) = delete;
  GridCoordinator& operator=(const GridCoordinator&) = delete;

  // The installed coordinator, or null.
  static GridCoordinator* shared();
  // Runs what installation does after construction (alias-origin reader, first publication,
  // first update). Exposed for tests of a coordinator they made.
  void didInstall();

  NavigationHooks navigationHooks;

  // ---- Operations of the menus, keys, viewer and tools
  std::vector<std::string> commandTargets() override;
  // All targets when the clicked photo is one of them, else the clicked photo alone.
  std::vector<std::string> commandTargets(const std::string& clickedPath);
  int64_t imageCount() override;
  int64_t commandTargetCount() override { return int64_t(commandTargets().size()); }
  void forgetLoadedXMP(const std::string& path);
  void refreshPhoto(const std::string& path);
  void notice(const std::string& text, bool warning);
  bool openInViewer(const JWGridItem& item);
  void setThumbnailSize(double size);
  double thumbnailSize() const { return thumbnailSize_; }
  std::string itemIdForPath(const std::string& path) const;
  void noteRotation(const std::string& path, int64_t quarterTurns);
  const pm::model::BrowserItem* browserItemForId(const std::string& id) const;
  const pm::model::ImageFile* imageFileForId(const std::string& id) const;
  void updateGridView();
  void scheduleUpdate();
  void setScrollOffset(double offset);
  void zoomBy(double factor, bool isRepeat);
  void selectAll() override;

  // ---- The grid's commands the keys call; their work is done by the file commands, which
  //      replace these bodies (each logs its call until then).
  virtual void rateCommandTargets(int32_t rating);
  // label 0 Red to 4 Purple, a negative label none; toggle: a label every target carries already
  // is removed. Only while the browser services run, on the command targets.
  virtual void labelTargets(int32_t label, bool toggle);
  void rotateSelection(int32_t direction) override;
  void notAvailableNotice();

  // ---- Undo, redo and sidecar reset (grid_coordinator_undo.cpp); the rating, label, rotation,
  //      export and history commands the menu dispatches are declared below and built in
  //      grid_coordinator_sidecar_commands.cpp and grid_coordinator_history.cpp. UI thread.
  void undo() override;
  void redo() override;
  void confirmResetXMP() override;
  // Deletes the photos' sidecars as one undo step; answers the number of files deleted. Failures
  // are logged and, when errors is given, appended to it as "name: message".
  int32_t resetXMP(const std::vector<std::string>& paths, std::vector<std::string>* errors = nullptr);
  // The UI-thread end of a rating or label write (message: the first failure, or empty).
  void sidecarWriteFinished(const std::string& message);

  // ---- Guards of the grid's commands (grid_guards.cpp)
  // Shows the first read-only refusal of the paths as a warning; true when the command must not write.
  bool refuseSharedReadOnly(const std::vector<std::string>& paths);

  // ---- Files beside photos, the Trash and rename (grid_coordinator_versions.cpp,
  //      grid_coordinator_trash.cpp). File work runs on the file-operations queue; the results
  //      come back to the UI thread.
  // An alias of each photo with its own copy of the sidecar; one undo step for all.
  virtual void duplicateImages(const std::vector<std::string>& paths);
  void duplicateSelection() override;
  // An alias of the photo carrying the develop of a saved history version.
  virtual void historyBranchAction(const std::string& path, const std::string& versionFile);
  // Moves one photo (with its sidecars) or one folder to the Trash; the completion runs on the UI
  // thread after a successful move only.
  void moveFileToTrash(const std::string& path, std::function<void()> completion);
  // The delete key: the selected photo, else the selected folder; the neighbour is selected next.
  void moveSelectedItemToTrash() override;
  // Asks for a new name (the extension is kept) and renames.
  virtual void promptRename(const std::string& path);
  void renameTo(const std::string& path, const std::string& newName);
  // The rename key: promptRename on the selected photo.
  virtual void renameRememberedItem();
  void showInExplorer() override;
  // The selected photo: the folder model's record of it, else the remembered path; none.
  std::optional<std::string> photoOfSelection();

  // ---- Context menu, opening, drops and outside editors (grid_coordinator_menu.cpp,
  //      grid_coordinator_open.cpp, grid_coordinator_editors.cpp)
  std::vector<PMMenuItem> folderMenuItems(const std::string& path);
  std::vector<PMMenuItem> photoMenuItems(const std::string& path);
  void performMenuAction(const std::string& actionId, const std::string& itemId);
  void openFolder(const std::string& path);
  void resetTransformations(const std::string& path);
  // The clicked photo alone gets the rating (shown at once, then written).
  void rateFromMenu(int32_t rating, const std::string& path);
  // Every command target of the clicked photo gets the label (none removes it).
  void labelFromMenu(std::optional<int32_t> label, const std::string& path);
  void findSimilarFromMenu(const std::string& path);
  bool hasCurrentPhoto() override;
  void labelSelection(const std::string& labelName) override;
  void openItem(const JWGridItem& item, uint64_t flags);
  void openImage(const pm::model::ImageFile& file, uint64_t flags);
  void applyDroppedFile(const std::string& droppedPath, const JWGridItem& item);
  void explorerDropPaths(const std::vector<std::string>& paths);
  void showXMPData(const std::string& path);
  void showXMPDataOfCurrentPhoto() override;
  // The executable of the first installed application whose desktop id or name holds
  // "photoshop" (ASCII case ignored) and whose program exists; empty when there is none.
  static std::string photoshopPath();
  void openInPhotoshop(const std::string& path);
  void openInQuendry(const std::string& path);
  void openWithTargets(const std::string& clickedPath);

  // ---- Commands the menu dispatches: rating, label, rotation, export and history
  //      (grid_coordinator_sidecar_commands.cpp, grid_coordinator_history.cpp); duplicate, new
  //      version and rename are in the block above.
  // Writes the rating into the photos' sidecars on the sidecar-writes queue; the grid is not
  // touched (callers show the rating first).
  virtual void writeRating(int32_t rating, const std::vector<std::string>& paths);
  // Shows the label colour in the grid and writes the label (none removes it).
  virtual void writeLabel(const std::optional<std::string>& label, const std::vector<std::string>& paths);
  // One quarter turn of each photo (videos and audio are skipped), one undo step. direction is a
  // RotationDirection: 0 clockwise, 1 counter-clockwise.
  virtual void rotate(const std::vector<std::string>& paths, int32_t direction);
  // The export dialogs for the command targets of a clicked photo.
  virtual void convertTargets(const std::string& clickedPath);
  virtual void quickExportTargets(const std::string& clickedPath);
  // The children of the photo menu's "History" entry.
  virtual std::vector<PMMenuItem> historyMenuItems(const std::string& path);
  virtual void revertToHistoryVersion(const std::string& path, const std::string& key);

  // ---- Background probes of the cells: folder counts, sidecar loads and alias origins. These
  //      bodies only count; the probe queues replace them.
  virtual void scheduleFolderCount(const std::string& path, const std::string& id);
  virtual void scheduleXMPLoad(const std::string& path, const std::string& id);
  virtual void scheduleAliasOrigin(const pm::model::ImageFile& photo);
  virtual void flushFolderCountChecks();
  void forgetFolderFacts(const std::string& path);

  // ---- JWDuziZozuViewDelegate
  void gridView_requestThumbnailForItem_pixelSize(JWGridSurface* grid, const JWGridItem& item,
                                                  int64_t pixelSize) override;
  void gridView_currentItemChanged(JWGridSurface* grid, const JWGridItem& item) override;
  void gridView_multiSelectionChanged(JWGridSurface* grid, const std::vector<std::string>& ids) override;
  void gridView_openItem_flags(JWGridSurface* grid, const JWGridItem& item, uint64_t flags) override;
  void gridView_showInViewer(JWGridSurface* grid, const JWGridItem& item) override;
  void gridView_openInPhotoEditor(JWGridSurface* grid, const JWGridItem& item) override;
  void gridView_setRating_forItem(JWGridSurface* grid, int64_t rating, const JWGridItem& item) override;
  void gridView_thumbnailSizeChanged(JWGridSurface* grid, double size) override;
  void gridView_scrollOffsetChanged(JWGridSurface* grid, double offset) override;
  void gridView_visibleRangeChanged(JWGridSurface* grid, int64_t first, int64_t last) override;
  void gridView_layoutChangedContentHeight_viewHeight_columns(JWGridSurface* grid, double contentHeight,
                                                              double viewHeight, int64_t columns) override;
  bool gridView_handleKeyDown(JWGridSurface* grid, const NUIKeyEvent& event) override;
  std::vector<PMMenuItem> gridView_menuItemsForItem(JWGridSurface* grid, const JWGridItem& item) override;
  void gridView_performMenuAction_forURL(JWGridSurface* grid, const std::string& action,
                                         const std::string& id) override;
  void gridView_applyDroppedSidecar_toItem(JWGridSurface* grid, const std::string& sidecarPath,
                                           const JWGridItem& item) override;
  void gridView_openDroppedPaths(JWGridSurface* grid, const std::vector<std::string>& paths) override;

  // ---- State (read by tests and the probes)
  JWGridSurface* grid() const { return grid_; }
  PMNanoWindowStage* stage() const { return stage_; }
  int64_t shownRevision() const { return shownRevision_; }
  bool largeFolder() const { return largeFolder_; }
  bool updating() const { return updating_; }
  bool updateScheduled() const { return updateScheduled_; }
  double desiredScrollOffset() const { return desiredScrollOffset_; }
  double shownScrollOffset() const { return shownScrollOffset_; }
  int64_t scanGeneration() const { return scanGeneration_; }
  const pm::model::GridSelectionState& selectionModel() const { return selectionModel_; }
  // Cells installed by updateGridView (relists) since construction.
  int64_t relistCount() const { return relistCount_; }
  // The loaded-sidecar map the lazy loads fill.
  std::unordered_map<std::string, std::shared_ptr<const pm::xmp::XMPMetadata>> loadedXMP;
  // The alias-origin reader (a photo's path → the origin's file name), installed on install.
  std::function<std::optional<std::string>(const std::string& path)> aliasOriginReader;

  // What the alias probes learnt of a photo: a cell uses it while time and size still match.
  struct AliasOrigin {
    double modificationTime = 0;
    std::optional<int64_t> fileSize;
    std::optional<std::string> originName;
    bool originExists = false;
  };
  std::unordered_map<std::string, AliasOrigin> aliasOrigins; // by photo path
  // (folder path, cell id) whose count was shown from the cache in the last relist.
  std::vector<std::pair<std::string, std::string>> pendingFolderCountChecks;
  int64_t probeGeneration = 0;
  // Probes in flight: folders whose count job is queued, photos whose sidecar load is queued,
  // and photos whose alias probe is queued (with the probe generation it was queued at).
  std::unordered_set<std::string> foldersCounting;
  std::unordered_set<std::string> sidecarLoadsInFlight;
  std::unordered_map<std::string, int64_t> aliasProbesInFlight;
  // Alias probes waiting for this UI turn's flush.
  struct AliasProbeRequest {
    std::string path;
    double modificationTime = 0;
    std::optional<int64_t> fileSize;
  };
  std::vector<AliasProbeRequest> aliasBatch;
  bool aliasFlushPosted = false;
  // False once the coordinator is gone: work posted by its probes checks it first.
  std::weak_ptr<bool> aliveToken() const { return alive_; }
  // Probes started by makeGridItem since construction.
  struct ProbeCounts {
    int64_t folderCounts = 0, sidecarLoads = 0, aliasOrigins = 0;
  } probeCounts;

  // One cell from a model item (the probes it starts go through the virtual schedulers).
  JWGridItem makeGridItem(const pm::model::BrowserItem& item);
  // The same with the item's id and name already known.
  JWGridItem makeGridItem(const pm::model::BrowserItem& item, const std::string& id, const std::string& name);

  // What a photo's extension shows on its cell, and the facts of the extensions one relist has
  // seen (each is looked up once per relist).
  struct ExtensionFacts;
  struct ExtensionMemo;

private:
  // makeGridItem into a new cell; the memo, when given, keeps the facts of the extensions seen.
  void fillGridItem(JWGridItem& cell, const pm::model::BrowserItem& item, const std::string& id,
                    const std::string& name, ExtensionMemo* memo);
  // A large folder's new list holds the shown items in the same places, and the photos that differ
  // differ only in their metadata record, each making the cell the grid shows already (metadata
  // filled in that shows nothing new): nothing to relist.
  bool keepsShownCells(const std::vector<pm::model::BrowserItem>& next,
                       const std::vector<pm::model::GridItemEntry>& entries,
                       const std::vector<pm::model::GridSection>& sections);
  void fillLargeFolderCells(std::vector<JWGridItem>& cells, size_t reused,
                            const std::vector<pm::model::BrowserItem>& items,
                            const std::vector<pm::model::GridItemEntry>& entries, ExtensionMemo& extensions,
                            GridURLIndex& urlIndex);
  pm::model::FolderManager* model() const;
  bool running() const;
  void observe();
  void observed(int change, const std::string& path);
  void noteScanStarted();
  void scanDidPublish();
  void settlePendingSelection(int64_t generation, int n);
  void publishScroll(double offset);
  void saveThumbnailSizeSoon();
  void reportCurrentItem(const JWGridItem* item);
  void selectFirstItemIfNoneSelected();
  std::vector<std::string> selectedImagePaths();
  bool isCommandTarget(const std::string& key);

  PMNanoWindowStage* stage_ = nullptr; // not owned
  JWGridSurface* grid_ = nullptr;      // not owned
  int64_t shownRevision_ = -1;
  // The folder model's list of the last relist (shared, never changed once published), found by
  // id through the selection model's index (which is built over the same list in the same order).
  std::shared_ptr<const std::vector<pm::model::BrowserItem>> shownItems_;
  std::vector<pm::model::GridSection> shownSections_; // the model's sections at the last relist
  bool forceRelist_ = false;
  std::optional<std::string> appliedPendingSelection_;
  pm::model::GridSelectionState selectionModel_;
  double shownScrollOffset_ = 0;
  double publishedScrollOffset_ = 0;
  bool scrollPublishPending_ = false;
  bool updating_ = false;
  bool largeFolder_ = false;
  double desiredScrollOffset_ = 0;
  std::optional<std::string> scannedFolder_;
  bool firstPublishPending_ = true;
  bool holdScroll_ = false;
  double thumbnailSize_ = kDefaultThumbnailSize;
  int64_t thumbnailSaveGeneration_ = 0;
  bool updateScheduled_ = false;
  bool autoSelectPending_ = false;
  bool observing_ = false;
  int64_t scanGeneration_ = 0;
  int64_t relistCount_ = 0;
  // Cleared by the destructor so that posted work of a gone coordinator (tests make several)
  // does nothing; the program's coordinator is never destroyed.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Creates the process-wide coordinator for the stage and grid once (later calls return it).
GridCoordinator& installGridCoordinator(PMNanoWindowStage& stage, PMNanoGridView& grid);

} // namespace pm::browser
