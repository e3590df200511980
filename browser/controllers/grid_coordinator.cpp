// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator: construction and installation, the model observer, the coalesced grid
// update, the building of cells, scroll publishing and the thumbnail size.
#include "browser/controllers/grid_coordinator.h"

#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/panel_services.h"
#include "foundation/dispatch.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_count_cache.h"
#include "model/folder_manager.h"
#include "model/work_queues.h"
#include "xmp/xmp_metadata.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace pm::browser {

namespace grid_coordinator_detail {

// Keeps the grid view in step with the folder model. Model changes reach observed, which either
// patches single cells or schedules one updateGridView on the UI thread for a whole burst. That
// update installs new cells if the displayed list changed, then settles thumbnail size, scroll
// offset and selection, in that order. Filling a cell may schedule probes through the support
// hooks, except for a large folder's photos. Scrolling and zooming by the user come back through
// the gridView callbacks, which are muted while an update runs. Posted work tests the shared alive
// flag before it touches the coordinator.
GridCoordinator*& installedCoordinator() {
  static GridCoordinator* coordinator = nullptr;
  return coordinator;
}

// Changes the letters A to Z only, whatever the locale; the bytes of other UTF-8 characters pass
// through untouched.
std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

std::string asciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// The scan's develop flag or the sidecar's develop settings.
bool holdsDevelopSettings(const pm::xmp::XMPMetadata* metadata) {
  // Null metadata and metadata without a camera raw block both count as having no settings.
  return metadata && metadata->cameraRaw && metadata->cameraRaw->hasSettings;
}

} // namespace grid_coordinator_detail

// What a photo's extension shows: its badge and its kind. A relist looks each extension up once.
struct GridCoordinator::ExtensionFacts {
  std::string extension; // as the path spells it
  // Upper-case text of the badge; empty for a path without an extension, in which case the cell
  // gets no badge.
  std::string typeLabel;
  uint32_t typeColor = 0;
  bool isHDR = false;
  // 0 is neither, 1 is video and 2 is audio.
  int64_t mediaKind = 0;
};

// A small list searched in order, which suits the few extensions a folder holds. Once 32 spellings
// are stored, further ones are worked out anew for each photo instead of being added.
struct GridCoordinator::ExtensionMemo {
  static constexpr size_t kMaxEntries = 32;
  std::vector<ExtensionFacts> entries;
};

// ---------------------------------------------------------------- viewer hooks and cell colours

ViewerHooks& viewerHooks() {
  static ViewerHooks* hooks = new ViewerHooks; // lives for the process
  return *hooks;
}

// Replaces the whole set: a hook left empty in the new set is no longer called, even if the
// earlier set had it.
void installViewerHooks(ViewerHooks hooks) {
  viewerHooks() = std::move(hooks);
}

// Without a hook the answer is no.
bool viewerTakesRotation() {
  const ViewerHooks& h = viewerHooks();
  return h.takesRotation ? h.takesRotation() : false;
}

// Matches the name without regard to ASCII case: "Red" becomes "red" and gives 255, 69, 58. Purple
// and violet share a colour. No label and a label outside the table both give no colour.
std::optional<NVGcolor> labelColor(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  const std::string name = grid_coordinator_detail::asciiLower(*label);
  struct Entry {
    const char* name;
    int r, g, b;
  };
  static constexpr Entry kColours[] = {{"red", 255, 69, 58},     {"yellow", 255, 214, 10},
                                       {"green", 50, 215, 75},   {"blue", 10, 132, 255},
                                       {"purple", 191, 90, 242}, {"violet", 191, 90, 242}};
  for (const Entry& e : kColours)
    if (name == e.name) return nvgRGBA(uint8_t(e.r), uint8_t(e.g), uint8_t(e.b), 255);
  return std::nullopt;
}

// Compares exactly, so the extension must be in lower case and without its dot; describeExtension
// lowers it first.
uint32_t extensionBadgeColor(const std::string& extension) {
  struct Entry {
    const char* extension;
    uint32_t colour;
  };
  static constexpr Entry kColours[] = {
      {"heic", 0xFF14B8A6}, {"heif", 0xFF14B8A6}, {"gif", 0xFF22C55E}, {"webp", 0xFFEC4899},
      {"jxl", 0xFF06B6D4},  {"jp2", 0xFF06B6D4},  {"bmp", 0xFF84CC16}, {"svg", 0xFFEF4444},
      {"ai", 0xFFEF4444},   {"eps", 0xFFEF4444},  {"ps", 0xFFEF4444},  {"pdf", 0xFFDC2626},
      {"idml", 0xFF8B5CF6}, {"indd", 0xFF8B5CF6},
  };
  for (const Entry& e : kColours)
    if (extension == e.extension) return e.colour;
  // The file type tests take a file name, so the extension is put on a made-up one, such as
  // "x.dng".
  const std::string probe = "x." + extension;
  if (pm::filetypes::isRawFile(probe) || pm::filetypes::isSecondaryRawFile(probe) ||
      pm::filetypes::isPreviewOnlyRaw(probe))
    return 0xFFF97316;
  return 0xFF6B7280;
}

// ---------------------------------------------------------------- construction

GridCoordinator::GridCoordinator(PMNanoWindowStage* stage, JWGridSurface* grid) : stage_(stage), grid_(grid) {
  CoordinatorServices& s = coordinatorServices();
  if (grid_) grid_->setDelegate(this);
  // Infinite stored values are brought to a bound here, but a NaN passes through clamp because its
  // comparisons are false. The next test catches that and falls back to the default.
  thumbnailSize_ = std::clamp(s.doubleForKey(kThumbnailSizeKey, kDefaultThumbnailSize), kMinThumbnailSize,
                              kMaxThumbnailSize);
  if (!std::isfinite(thumbnailSize_)) thumbnailSize_ = kDefaultThumbnailSize;
  if (grid_) {
    grid_->setThumbnailSize(thumbnailSize_);
    grid_->setScrollOffset(desiredScrollOffset_);
  }
  shownScrollOffset_ = 0;
  observe();
  // The hook runs last, when the size, the delegate and the observer are in place and it can use
  // the coordinator.
  if (const GridSupportHooks& h = gridSupportHooks(); h.constructed) h.constructed(*this);
}

GridCoordinator::~GridCoordinator() {
  *alive_ = false;
  // Gives up the delegate only if it is still this object, so a delegate set later by someone else
  // stays.
  if (grid_ && grid_->delegate() == this) grid_->setDelegate(nullptr);
  if (grid_coordinator_detail::installedCoordinator() == this)
    grid_coordinator_detail::installedCoordinator() = nullptr;
}

// Null until installGridCoordinator has run, and again after that coordinator is destroyed.
GridCoordinator* GridCoordinator::shared() {
  return grid_coordinator_detail::installedCoordinator();
}

// Runs after the installed pointer is set, so code reached from here can already use shared. The
// alias reader is taken over before the first cells are filled, since fillGridItem tests it.
void GridCoordinator::didInstall() {
  aliasOriginReader = coordinatorServices().aliasOriginReader;
  if (!running()) return;
  // A scan may have published before the observer existed. A nonzero refresh count shows that one
  // did, and its publication is handled now.
  if (pm::model::FolderManager* m = model(); m && m->refreshCount() != 0) scanDidPublish();
  scheduleUpdate();
}

// The first call fixes the stage and the grid; later calls return the same coordinator and ignore
// their arguments.
GridCoordinator& installGridCoordinator(PMNanoWindowStage& stage, PMNanoGridView& grid) {
  GridCoordinator*& installed = grid_coordinator_detail::installedCoordinator();
  if (installed) return *installed;
  installed = new GridCoordinator(&stage, &grid); // lives for the process
  installed->didInstall();
  return *installed;
}

// Null when the service is not set or has no model, so callers test the result each time.
pm::model::FolderManager* GridCoordinator::model() const {
  const PanelServices& p = panelServices();
  return p.folderModel ? p.folderModel() : nullptr;
}

bool GridCoordinator::running() const {
  const PanelServices& p = panelServices();
  return p.isRunning && p.isRunning();
}

// ---------------------------------------------------------------- observer

void GridCoordinator::observe() {
  if (observing_) return;
  observing_ = true;
  // Nothing here unregisters the observer, so it holds a weak pointer to the flag and does nothing
  // after destruction.
  std::weak_ptr<bool> alive = alive_;
  panelServices().addPathObserver([this, alive](int change, const std::string& path) {
    if (alive.lock() && *alive.lock()) observed(change, path);
  });
}

void GridCoordinator::observed(int change, const std::string& path) {
  switch (change) {
  case kItemsRefreshed:
    scanDidPublish();
    break;
  // The folder is noted first because a change of folder resets the scroll offset, and the update
  // scheduled next then applies it.
  case kScanStarted:
    noteScanStarted();
    scheduleUpdate();
    break;
  case kCurrentFolderChanged:
  case kFilteredImagesChanged:
  case kRememberedSelectionChanged:
    scheduleUpdate();
    break;
  case kCacheInvalidated:
  case kCacheRewritten:
    // Without a path there is no single photo to forget.
    if (path.empty()) break;
    if (grid_) grid_->forgetThumbnailsForURL(path);
    // Metadata loaded earlier may no longer match the sidecar, so it is dropped and the next fill
    // cannot use it.
    forgetLoadedXMP(path);
    break;
  case kFolderPreviewChanged:
    if (!path.empty() && grid_) grid_->forgetThumbnailsForURL(path);
    break;
  case kRatingChanged:
  // Changes the one cell in place, without a relist. If the model no longer knows the photo, the
  // rating becomes 0 and the label colour is removed.
  case kLabelChanged: {
    if (path.empty() || !running() || !grid_) break;
    pm::model::FolderManager* m = model();
    const pm::model::ImageFile* image = m ? m->imageForPath(pm::path::key(path)) : nullptr;
    if (change == kRatingChanged)
      grid_->setRating_forURL(image ? image->rating().value_or(0) : 0, path);
    else
      grid_->setLabelColor_forURL(labelColor(image ? image->colorLabel() : std::nullopt), path);
    forgetLoadedXMP(path);
    break;
  }
  default:
    break;
  }
}

// The first call posts an update and the calls before it runs are absorbed. The flag is cleared
// just before the update, so a change made during it posts a new one.
void GridCoordinator::scheduleUpdate() {
  if (updateScheduled_) return;
  updateScheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  panelServices().runOnUiThread([this, alive] {
    if (!alive.lock() || !*alive.lock()) return;
    updateScheduled_ = false;
    updateGridView();
  });
}

// Resets the scroll when the scanned folder differs from the last one. Scanning the same folder
// again keeps the position; going from a folder to none also counts as a change.
void GridCoordinator::noteScanStarted() {
  pm::model::FolderManager* m = model();
  const std::optional<std::string> folder = m ? m->currentFolder() : std::nullopt;
  if (!folder && !scannedFolder_) return;
  if (folder && scannedFolder_ && pm::path::samePath(*folder, *scannedFolder_)) return;
  scannedFolder_ = folder;
  // Before the first publication the offset is left alone, because scanDidPublish is still to
  // restore a stored one.
  if (!firstPublishPending_) setScrollOffset(0);
}

// ---------------------------------------------------------------- the grid update

void GridCoordinator::updateGridView() {
  // The list comes first, because selection and scroll below refer to the cells it installs.
  // Without a running service, a model or a grid, nothing changes and the pending relist marks
  // stay set.
  pm::model::FolderManager* m = model();
  if (!running() || !m || !grid_) return;
  // While set, the grid's scroll and size callbacks return at once, so values pushed here do not
  // echo back. The former value is restored at the end, which keeps the mute on if the update was
  // entered from another one.
  const bool wasUpdating = updating_;
  updating_ = true;
  grid_->setSuppressesAutoScroll(holdScroll_);

  if (m->displayedRevision() != shownRevision_ || forceRelist_) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool forced = forceRelist_;
    // Both marks are taken before the work begins, so a forced relist requested meanwhile is not
    // wiped out at the end.
    shownRevision_ = m->displayedRevision();
    forceRelist_ = false;
    // The shared pointer keeps this list alive even if the model puts another in its place.
    std::shared_ptr<const std::vector<pm::model::BrowserItem>> list = m->displayedList();
    std::shared_ptr<const pm::model::GridItemIndex> index = m->displayedGridIndex();
    // The model may have no ready index for the list; it is then built here, on the UI thread.
    if (!index)
      index = std::make_shared<const pm::model::GridItemIndex>(pm::model::buildGridItemIndex(*list));
    // A forced relist skips this shortcut. The test must run before largeFolder_, shownSections_
    // and the shown list are replaced, as it compares against them.
    if (!forced && keepsShownCells(*list, index->entries(), m->sections())) {
      // The same ids in the same places: the selection model's index still serves the new list.
      std::shared_ptr<const std::vector<pm::model::BrowserItem>> previousItems = std::move(shownItems_);
      shownItems_ = std::move(list);
      if (previousItems && previousItems->size() >= kBackgroundReleaseItems)
        pm::model::releaseInBackground(std::move(previousItems));
    } else {
      // A scroll report from the old list no longer counts: its posted closure finds the mark
      // cleared and gives up. The scroll step below can then push the wanted offset, for example 0
      // for a new folder while the grid still stands at 500.
      scrollPublishPending_ = false;
      std::shared_ptr<const std::vector<pm::model::BrowserItem>> previousItems = std::move(shownItems_);
      std::shared_ptr<const pm::model::GridItemIndex> previousIndex = selectionModel_.sharedIndex();
      shownItems_ = std::move(list);
      const std::vector<pm::model::BrowserItem>& items = *shownItems_;
      // Sidecars loaded for the old list are dropped; a small folder's photos without scan
      // metadata have their load scheduled again as the cells are filled.
      loadedXMP.clear();
      selectionModel_.setItems(std::move(index));

      // Must be set before any cell is filled, since fillGridItem reads it to decide whether to
      // probe.
      largeFolder_ = items.size() > kLargeFolderItems;
      const std::vector<pm::model::GridItemEntry>& entries = selectionModel_.index().entries();
      // The cells of a list the grid no longer draws are refilled: their texts keep their storage.
      std::vector<JWGridItem> cells = grid_->recycledItemStorage(items.size());
      // With 500 recycled cells and 300 items the last 200 are cut and 300 are refilled. With 300
      // cells and 500 items, 300 are refilled and 200 are added.
      if (cells.size() > items.size()) cells.erase(cells.begin() + std::ptrdiff_t(items.size()), cells.end());
      const size_t reused = cells.size();
      ExtensionMemo extensions;
      GridURLIndex urlIndex;
      if (largeFolder_) {
        urlIndex = grid_->recycledURLIndex(); // its table's memory is reused
        fillLargeFolderCells(cells, reused, items, entries, extensions, urlIndex);
      } else {
        cells.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
          JWGridItem& cell = i < reused ? cells[i] : cells.emplace_back();
          // fillGridItem writes only the fields that apply to an item, so a recycled cell that was
          // not cleared could keep an old alias or folder mark.
          if (i < reused) clearGridItemKeepingStorage(cell);
          fillGridItem(cell, items[i], entries[i].id, entries[i].name, &extensions);
        }
      }
      std::vector<JWGridSection> sections;
      sections.reserve(m->sections().size());
      for (const pm::model::GridSection& s : m->sections()) sections.push_back({s.title, s.count});
      // Kept so that keepsShownCells can tell whether a later list has the same sections.
      shownSections_ = m->sections();
      // Taken now because the cells are moved into the grid just below.
      const size_t count = cells.size();
      if (largeFolder_)
        grid_->setItems_sections_index(std::move(cells), sections, std::move(urlIndex));
      else
        grid_->setItems_sections(std::move(cells), sections);
      ++relistCount_;
      flushFolderCountChecks();
      // The last relist's list and index are freed off the UI thread when large (once the new cells
      // are installed, so that the freeing does not compete with building them).
      if (previousItems && previousItems->size() >= kBackgroundReleaseItems) {
        pm::model::releaseInBackground(std::move(previousItems));
        pm::model::releaseInBackground(std::move(previousIndex));
      }
      const double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 1000;
      const long rounded = std::lround(ms);
      // Logs from 11 ms upwards after rounding: 10.6 is logged as 11, while 10.4 is not logged.
      if (rounded >= 11) pm::log::writef("app", "GRID: %zu celle installate in %ld ms (ui)", count, rounded);
    }
  }

  // A running zoom is left alone; a later update brings the grid to the stored size if they still
  // differ.
  if (!grid_->isZooming() && std::abs(grid_->thumbnailSize() - thumbnailSize_) > 0.01)
    grid_->setThumbnailSize(thumbnailSize_);

  // While a user's scroll is on its way, the desired offset is still the old one, and pushing it
  // would pull the grid back. After a scroll from 0 to 300, shown and published are 300 and
  // desired is 0 until the posted closure lands, so this step does nothing.
  if (scrollPublishPending_) {
    if (desiredScrollOffset_ == publishedScrollOffset_) {
      shownScrollOffset_ = desiredScrollOffset_;
      scrollPublishPending_ = false;
    }
  } else if (desiredScrollOffset_ != shownScrollOffset_) {
    shownScrollOffset_ = desiredScrollOffset_;
    grid_->setScrollOffset(desiredScrollOffset_);
  }

  // The grid's own selection is read first, since it may have moved since the last update;
  // reconciling then starts from what the user sees.
  const std::string gridCurrent = grid_->selectedURL();
  selectionModel_.setCurrent(gridCurrent.empty() ? std::nullopt : std::optional<std::string>(gridCurrent));
  const pm::model::GridReconcileResult restored =
      selectionModel_.reconcileAfterUpdate(m->pendingSelection(), m->selection());
  // Remembered so that settlePendingSelection can see that the pending selection has been applied.
  if (restored.reveal) appliedPendingSelection_ = restored.reveal;
  const std::string current = selectionModel_.current().value_or(std::string());
  // Set only on a difference, so an unchanged selection is not sent to the grid again.
  if (current != grid_->selectedURL()) grid_->setSelectedURL(current);

  std::weak_ptr<bool> alive = alive_;
  if (restored.reveal) {
    // Posted, so the model's selection changes after this update is over. The path is copied
    // because the result is a local.
    panelServices().runOnUiThread([this, alive, path = *restored.reveal] {
      if (!alive.lock() || !*alive.lock()) return;
      if (pm::model::FolderManager* fm = model()) fm->selection().selectFolder(path);
    });
  }
  // The flag keeps further updates from posting a second automatic selection while one is waiting.
  if (restored.selectFirst && !autoSelectPending_) {
    autoSelectPending_ = true;
    panelServices().runOnUiThread([this, alive] {
      if (alive.lock() && *alive.lock()) selectFirstItemIfNoneSelected();
    });
  }

  // The grid may have ended at another offset than the one asked for. Its callback is muted here,
  // so a difference of more than half a unit is published by hand.
  if (std::abs(grid_->scrollOffset() - shownScrollOffset_) > 0.5) {
    shownScrollOffset_ = grid_->scrollOffset();
    publishScroll(shownScrollOffset_);
  }
  updating_ = wasUpdating;
}

namespace grid_coordinator_detail {

// Two missing colours are equal; one missing and one present are not.
bool sameColor(const std::optional<NVGcolor>& a, const std::optional<NVGcolor>& b) {
  if (!a || !b) return !a && !b;
  return a->r == b->r && a->g == b->g && a->b == b->b && a->a == b->a;
}

// Every field a cell draws or is looked up by.
bool sameCell(const JWGridItem& a, const JWGridItem& b) {
  // keepsShownCells trusts this list: a cell field that is drawn but not compared here would stay
  // out of date when only that field changes.
  return a.url == b.url && a.path == b.path && a.displayName == b.displayName && a.typeLabel == b.typeLabel &&
         a.typeColor == b.typeColor && a.isFolder == b.isFolder && a.folderItemCount == b.folderItemCount &&
         a.hasSettings == b.hasSettings && a.isEdited == b.isEdited && a.editKinds == b.editKinds &&
         a.rating == b.rating && a.isAlias == b.isAlias && a.aliasOrigin == b.aliasOrigin &&
         a.isHDR == b.isHDR && a.publishedOnline == b.publishedOnline && a.secondaryMark == b.secondaryMark &&
         a.sourceNotOnDevice == b.sourceNotOnDevice && a.alertMark == b.alertMark &&
         a.onShadowedVolume == b.onShadowedVolume && a.previewOnly == b.previewOnly &&
         a.isShared == b.isShared && sameColor(a.labelColor, b.labelColor) &&
         a.ratingDisabled == b.ratingDisabled && a.mediaKind == b.mediaKind && a.duration == b.duration;
}

} // namespace grid_coordinator_detail

// Tells whether a new list can be taken over without touching the grid. It steps over equal items,
// allows others to differ in their metadata alone, rebuilds the cell of each such photo and
// requires it to equal the shown one. Any other difference means a relist.
bool GridCoordinator::keepsShownCells(const std::vector<pm::model::BrowserItem>& next,
                                      const std::vector<pm::model::GridItemEntry>& entries,
                                      const std::vector<pm::model::GridSection>& sections) {
  // Only a large folder's cells schedule no probes: a smaller folder's relist probes again what
  // was forgotten meanwhile, and costs little.
  if (!largeFolder_ || !shownItems_ || !grid_) return false;
  const std::vector<pm::model::BrowserItem>& shown = *shownItems_;
  const std::vector<JWGridItem>& cells = grid_->items();
  // Positions are compared pairwise below, so list, cells and entries must have the same length,
  // and equal sections keep the layout the same.
  if (next.size() != shown.size() || cells.size() != next.size() || entries.size() != next.size() ||
      sections != shownSections_)
    return false;
  // Past this many changed photos the relist's parallel build of every cell costs less than
  // building the changed ones here one by one.
  constexpr size_t kMostCellsChecked = 2048;
  size_t checked = 0;
  ExtensionMemo extensions;
  JWGridItem cell;
  for (size_t i = 0; i < next.size(); ++i) {
    const pm::model::BrowserItem& item = next[i];
    if (pm::model::sameItem(item, shown[i])) continue;
    // The 2048th changed photo is still checked; the next one gives up.
    if (++checked > kMostCellsChecked) return false;
    // Only a photo whose metadata came in is looked at; any other change takes the relist.
    if (item.isFolder() || shown[i].isFolder()) return false;
    // Copies the old record and puts the new metadata in it. If the copy equals the new item,
    // nothing but the metadata changed.
    pm::model::ImageFile before = shown[i].image();
    before.xmp = item.image().xmp;
    if (!pm::model::sameItem(pm::model::BrowserItem(std::move(before)), item)) return false;
    // One scratch cell serves all the checks, so it is cleared before each fill.
    clearGridItemKeepingStorage(cell);
    fillGridItem(cell, item, entries[i].id, entries[i].name, &extensions);
    if (!grid_coordinator_detail::sameCell(cell, cells[i])) return false;
  }
  return checked > 0; // a list made again from the same records relists as it always did
}

// ---------------------------------------------------------------- cells

JWGridItem GridCoordinator::makeGridItem(const pm::model::BrowserItem& item) {
  return makeGridItem(item, item.identifier(), pm::path::lastComponent(item.path()));
}

// Fills without a memo, so the extension is looked up for this one cell. In a small folder this
// can schedule the same probes as a relist.
JWGridItem GridCoordinator::makeGridItem(const pm::model::BrowserItem& item, const std::string& id,
                                         const std::string& name) {
  JWGridItem cell;
  fillGridItem(cell, item, id, name, nullptr);
  return cell;
}

namespace grid_coordinator_detail {

// The extension of a path as pm::path::extension finds it, without a copy.
std::string_view extensionView(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // The result points into the given path and must not outlive it. "/a/b.tar.gz" gives "gz";
  // "/a/.profile" and "/a/name." give nothing, as a dot that comes first or last starts no
  // extension.
  if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == path.size()) return {};
  return path.substr(dot + 1);
}

// The facts of an extension as the path spells it.
void describeExtension(GridCoordinator::ExtensionFacts& facts, std::string_view spelled) {
  // The spelling is kept as given because the memo is searched by it: "JPG" and "jpg" take two
  // entries, though both show the badge JPG.
  facts.extension = std::string(spelled);
  const std::string extension = asciiLower(facts.extension);
  facts.isHDR = extension == "exr" || extension == "hdr";
  facts.typeLabel.clear();
  facts.typeColor = 0;
  facts.mediaKind = 0;
  if (!extension.empty()) {
    facts.typeLabel = asciiUpper(extension);
    // The everyday formats share the neutral grey and skip the colour table and the raw tests.
    const bool common = extension == "jpg" || extension == "jpeg" || extension == "png" ||
                        extension == "tif" || extension == "tiff";
    facts.typeColor = common ? 0xFF6B7280 : extensionBadgeColor(extension);
    const std::string probe = "x." + extension;
    if (pm::filetypes::isVideoFile(probe))
      facts.mediaKind = 1;
    else if (pm::filetypes::isAudioFile(probe))
      facts.mediaKind = 2;
  }
}

} // namespace grid_coordinator_detail

// A large folder's cells are made in parallel, a run of items per task: a photo's cell reads only
// its item and lookups that any thread may make (no probe is scheduled in a large folder). A
// folder's cell looks up and schedules counts, so the folders are filled afterwards, here, in
// list order. Each cell enters the grid's identifier index as soon as it is made.
void GridCoordinator::fillLargeFolderCells(std::vector<JWGridItem>& cells, size_t reused,
                                           const std::vector<pm::model::BrowserItem>& items,
                                           const std::vector<pm::model::GridItemEntry>& entries,
                                           ExtensionMemo& extensions, GridURLIndex& urlIndex) {
  constexpr size_t kItemsPerTask = 1024;
  // Sized before the tasks start, so no cell moves while several threads write to the vector.
  cells.resize(items.size());
  urlIndex.reset(&cells, cells.size());
  // Rounds up: 2500 items make 3 tasks, covering 0 to 1023, 1024 to 2047 and 2048 to 2499.
  const size_t tasks = (items.size() + kItemsPerTask - 1) / kItemsPerTask;
  // Each task writes to its own slot of these two vectors, so they need no lock.
  std::vector<std::vector<size_t>> folders(tasks);
  std::vector<size_t> entered(tasks, 0);
  // Returns after the last task has finished, which is why the closure may capture locals by
  // reference and the code below may read the results.
  dispatch_apply(tasks, dispatch_get_global_queue(), [&](size_t task) {
    // One memo per task, since adding to a shared one from several threads would be a data race.
    ExtensionMemo memo;
    const size_t end = std::min(items.size(), (task + 1) * kItemsPerTask);
    for (size_t i = task * kItemsPerTask; i < end; ++i) {
      if (i < reused) clearGridItemKeepingStorage(cells[i]);
      if (items[i].isFolder()) {
        folders[task].push_back(i);
      } else {
        fillGridItem(cells[i], items[i], entries[i].id, entries[i].name, &memo);
        if (urlIndex.enter(i, GridURLIndex::hashOf(cells[i].url))) entered[task]++;
      }
    }
  });
  // Task runs are in order and each run is ascending, so the folders are visited in list order.
  for (const std::vector<size_t>& run : folders)
    for (const size_t i : run) {
      fillGridItem(cells[i], items[i], entries[i].id, entries[i].name, &extensions);
      if (urlIndex.enter(i, GridURLIndex::hashOf(cells[i].url))) urlIndex.addEntered(1);
    }
  // The tasks only counted their successful entries; the totals are added here, on one thread.
  for (const size_t e : entered) urlIndex.addEntered(e);
}

// Expects a new or cleared cell, since fields that do not apply are left as they are. The memo may
// be null. It runs on worker threads for a large folder's photos, so that path must schedule
// nothing and change no member of the coordinator.
void GridCoordinator::fillGridItem(JWGridItem& cell, const pm::model::BrowserItem& item,
                                   const std::string& id, const std::string& name, ExtensionMemo* memo) {
  using namespace grid_coordinator_detail;
  CoordinatorServices& s = coordinatorServices();
  cell.url = id;
  cell.path = item.path();
  cell.displayName = name;
  if (item.isFolder()) {
    cell.isFolder = true;
    // A cached count is shown at once and noted for a later check. Without one the cell shows -1,
    // and a count is scheduled.
    if (const auto cached = pm::model::folderCountCache().lookup(pm::path::key(cell.path))) {
      cell.folderItemCount = cached->count;
      pendingFolderCountChecks.emplace_back(cell.path, cell.url);
    } else {
      cell.folderItemCount = -1;
      scheduleFolderCount(cell.path, cell.url);
    }
    return;
  }

  const pm::model::ImageFile& photo = item.image();
  cell.folderItemCount = 0;
  if (!largeFolder_ && aliasOriginReader) {
    const auto it = aliasOrigins.find(photo.path);
    // A stored alias result holds only for the same modification time and size. A changed or
    // unknown file is probed, and until then it is shown as an ordinary photo.
    if (it == aliasOrigins.end() || it->second.modificationTime != photo.modificationTime ||
        it->second.fileSize != photo.fileSize) {
      scheduleAliasOrigin(photo);
    } else if (it->second.originName) {
      // A stored result without an origin name means no alias. With the origin "beach.jpg" the
      // cell reads "alias of beach"; the origin's path, in the photo's own folder, is added only
      // if that file exists.
      cell.isAlias = true;
      cell.displayName = "alias of " + pm::path::stem(*it->second.originName);
      if (it->second.originExists)
        cell.aliasOrigin = pm::path::parent(photo.path) + "/" + *it->second.originName;
    }
  }

  // Metadata from the scan comes first, then what was loaded for this list. If neither exists, a
  // small folder schedules a load, and the cell is filled without it for now.
  const pm::xmp::XMPMetadata* metadata = photo.xmp.get();
  if (!metadata && !loadedXMP.empty()) {
    if (const auto it = loadedXMP.find(photo.path); it != loadedXMP.end()) metadata = it->second.get();
  }
  if (!metadata && !largeFolder_) scheduleXMPLoad(photo.path, cell.url);
  cell.hasSettings = holdsDevelopSettings(metadata);

  const bool offline = s.isShadowedPath(photo.path);
  cell.onShadowedVolume = offline;
  // The file is looked up only in a small folder and only when the path is not shadowed, which
  // spares a large folder one file check for each photo.
  cell.sourceNotOnDevice = offline || (!largeFolder_ && !s.fileExists(photo.path));
  cell.editKinds = 0; // the develop badges come with the sidecar probes
  cell.isEdited = cell.editKinds != 0;

  // Facts the scan read from the sidecar win over the metadata; otherwise rating and label are
  // derived from the metadata, which may still be null here.
  if (photo.sidecarFacts && photo.sidecarFacts->present) {
    cell.rating = photo.sidecarFacts->rating;
    cell.labelColor = labelColor(photo.sidecarFacts->label);
  } else {
    const pm::model::SidecarBasic basic = pm::model::SidecarBasic::fromMetadata(metadata);
    cell.rating = basic.rating;
    cell.labelColor = labelColor(basic.label);
  }

  const std::string_view extension = extensionView(photo.path);
  // Points into the memo or at the local copy. Nothing is added to the memo between setting it and
  // its last use, so a memo entry cannot move meanwhile.
  const ExtensionFacts* facts = nullptr;
  ExtensionFacts local;
  if (memo) {
    for (const ExtensionFacts& f : memo->entries)
      if (f.extension == extension) {
        facts = &f;
        break;
      }
    if (!facts && memo->entries.size() < ExtensionMemo::kMaxEntries) {
      describeExtension(memo->entries.emplace_back(), extension);
      facts = &memo->entries.back();
    }
  }
  if (!facts) {
    describeExtension(local, extension);
    facts = &local;
  }
  cell.isHDR = facts->isHDR;
  if (!facts->typeLabel.empty()) {
    cell.typeLabel = facts->typeLabel;
    cell.typeColor = facts->typeColor;
  }
  cell.mediaKind = facts->mediaKind;
  if (cell.mediaKind != 0)
    if (const std::optional<double> d = s.mediaDuration(photo.path)) cell.duration = *d;
}

// ---------------------------------------------------------------- publication and pending selection

void GridCoordinator::scanDidPublish() {
  pm::model::FolderManager* m = model();
  if (!running() || !m) return;
  // The selection is validated against the new scan before the pending selection is looked at.
  m->validateSelection();
  std::weak_ptr<bool> alive = alive_;
  PanelServices& p = panelServices();
  if (firstPublishPending_) {
    // Cleared at once, so the restore sequence runs a single time, and noteScanStarted may reset
    // the scroll from now on.
    firstPublishPending_ = false;
    p.runOnUiThreadAfter(0.2, [this, alive] {
      if (!alive.lock() || !*alive.lock()) return;
      if (const std::optional<double> offset = coordinatorServices().takePendingScrollOffset())
        setScrollOffset(*offset);
      // Set before the posted update runs, so the grid does not scroll to the selection and lose
      // the restored offset. After another 0.15 seconds the hold ends and the selection is brought
      // into view.
      holdScroll_ = true;
      scheduleUpdate();
      panelServices().runOnUiThreadAfter(0.15, [this, alive] {
        if (!alive.lock() || !*alive.lock()) return;
        holdScroll_ = false;
        if (grid_) grid_->setSuppressesAutoScroll(false);
        // The coordinator knows the grid through its general surface type; on another kind of
        // surface the cast gives null and this step is skipped.
        if (auto* view = dynamic_cast<PMNanoGridView*>(grid_)) view->scrollSelectionIntoView();
        scheduleUpdate();
      });
    });
  }
  if (m->pendingSelection()) {
    // A new number ends the polling begun by an earlier scan, whose next step finds that its own
    // number is old.
    const int64_t generation = ++scanGeneration_;
    p.runOnUiThreadAfter(0.05, [this, alive, generation] {
      if (alive.lock() && *alive.lock()) settlePendingSelection(generation, 40);
    });
  }
}

// Polls every 0.05 seconds until the pending selection can be cleared: it was applied, or nothing
// is left that could still bring it in, or the tries are used up. Starting with 40, it gives up
// after about 2 seconds.
void GridCoordinator::settlePendingSelection(int64_t generation, int n) {
  pm::model::FolderManager* m = model();
  if (generation != scanGeneration_ || !running() || !m) return;
  if (!m->pendingSelection()) return;
  const bool applied =
      appliedPendingSelection_ && pm::path::samePath(*appliedPendingSelection_, *m->pendingSelection());
  // A running filter, a scheduled update or a list not yet shown may still make the wanted item
  // appear.
  const bool unsettled = m->filtering() || updateScheduled_ || m->displayedRevision() != shownRevision_;
  if (applied || !unsettled || n <= 0) {
    m->setPendingSelection(std::nullopt);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  panelServices().runOnUiThreadAfter(0.05, [this, alive, generation, n] {
    if (alive.lock() && *alive.lock()) settlePendingSelection(generation, n - 1);
  });
}

// ---------------------------------------------------------------- scroll

void GridCoordinator::publishScroll(double offset) {
  coordinatorServices().noteInteraction();
  // Shown and published follow the grid at once; the desired offset follows later, in the posted
  // closure.
  shownScrollOffset_ = publishedScrollOffset_ = offset;
  scrollPublishPending_ = true;
  std::weak_ptr<bool> alive = alive_;
  panelServices().runOnUiThread([this, alive, offset] {
    if (!alive.lock() || !*alive.lock()) return;
    // Only the newest report lands. After reports of 100 and 140 the first closure sees 140 and
    // returns, and the second one stores 140.
    if (!scrollPublishPending_ || publishedScrollOffset_ != offset) return;
    desiredScrollOffset_ = offset;
    scrollPublishPending_ = false;
    coordinatorServices().noteScrollOffset(offset);
  });
}

void GridCoordinator::gridView_scrollOffsetChanged(JWGridSurface*, double offset) {
  if (updating_) return;
  publishScroll(offset);
}

// Changes the desired offset only; the scheduled update notices that it differs from the shown one
// and moves the grid.
void GridCoordinator::setScrollOffset(double offset) {
  if (offset == desiredScrollOffset_) return;
  desiredScrollOffset_ = offset;
  coordinatorServices().noteScrollOffset(offset);
  scheduleUpdate();
}

// ---------------------------------------------------------------- thumbnail size

void GridCoordinator::saveThumbnailSizeSoon() {
  // Each call makes earlier waits void, so a series of changes is stored once, 0.3 seconds after
  // the last, with the size current at that time.
  const int64_t generation = ++thumbnailSaveGeneration_;
  std::weak_ptr<bool> alive = alive_;
  panelServices().runOnUiThreadAfter(0.3, [this, alive, generation] {
    if (!alive.lock() || !*alive.lock() || generation != thumbnailSaveGeneration_) return;
    coordinatorServices().setDouble(kThumbnailSizeKey, thumbnailSize_);
  });
}

void GridCoordinator::setThumbnailSize(double size) {
  // Refused before clamping, since clamp would let a NaN through into the stored size.
  if (!std::isfinite(size)) return;
  size = std::clamp(size, kMinThumbnailSize, kMaxThumbnailSize);
  if (std::abs(size - thumbnailSize_) > 0.01) {
    thumbnailSize_ = size;
    saveThumbnailSizeSoon();
  }
  if (running()) coordinatorServices().noteInteraction();
  if (grid_ && !grid_->isZooming() && std::abs(grid_->thumbnailSize() - thumbnailSize_) > 0.01)
    grid_->setThumbnailSize(thumbnailSize_);
}

void GridCoordinator::gridView_thumbnailSizeChanged(JWGridSurface*, double size) {
  if (updating_) return;
  coordinatorServices().noteInteraction();
  std::weak_ptr<bool> alive = alive_;
  panelServices().runOnUiThread([this, alive, size] {
    if (!alive.lock() || !*alive.lock()) return;
    // Compared when the closure runs, so reports that bring no further change save nothing and do
    // not call the hook.
    if (std::abs(size - thumbnailSize_) <= 0.01) return;
    thumbnailSize_ = size;
    saveThumbnailSizeSoon();
    if (navigationHooks.thumbnailSizeChanged) navigationHooks.thumbnailSizeChanged(size);
  });
}

void GridCoordinator::zoomBy(double factor, bool isRepeat) {
  if (!grid_) return;
  const double current = grid_->currentThumbnailSize();
  // The grid's own maximum may be lower than the general one; the smaller of the two applies.
  const double limit = std::min(grid_->maximumThumbnailSize(), kMaxThumbnailSize);
  const double target = std::min(std::max(current * factor, kMinThumbnailSize), limit);
  // At a limit the target equals the current size, so there is nothing to animate. The beep sounds
  // for a fresh key press but not for repeats while the key is held.
  if (std::abs(target - current) <= 0.01) {
    if (!isRepeat) coordinatorServices().beep();
    return;
  }
  grid_->animateZoomToSize(target);
}

// ---------------------------------------------------------------- small operations

void GridCoordinator::forgetLoadedXMP(const std::string& path) {
  loadedXMP.erase(path);
}

void GridCoordinator::refreshPhoto(const std::string& path) {
  if (grid_) grid_->forgetThumbnailsForURL(path);
  forgetLoadedXMP(path);
  // The model's revision may not have moved, so the next update is made to relist; the forced
  // relist also skips the shortcut that keeps the cells.
  forceRelist_ = true;
  scheduleUpdate();
}

// With a hook the text is shown by it and logged; without one it goes to the services' note and is
// not logged here.
void GridCoordinator::notice(const std::string& text, bool warning) {
  if (navigationHooks.notice) {
    navigationHooks.notice(text, warning);
    pm::log::write("app", "grid: " + text);
  } else {
    coordinatorServices().showNote(text, warning);
  }
}

// True means that a viewer hook was called; otherwise the user gets a notice and the result is
// false.
bool GridCoordinator::openInViewer(const JWGridItem& item) {
  if (const ViewerHooks& h = viewerHooks(); h.open) {
    h.open(item);
    return true;
  }
  notice("The viewer is not available yet in this version.", false);
  return false;
}

// Looks among the images first, then the folders; an empty string means that the shown list has
// neither.
std::string GridCoordinator::itemIdForPath(const std::string& path) const {
  const pm::model::GridItemIndex& index = selectionModel_.index();
  if (auto id = index.idForImagePath(path)) return *id;
  if (auto id = index.idForFolderPath(path)) return *id;
  return {};
}

void GridCoordinator::noteRotation(const std::string& path, int64_t quarterTurns) {
  if (grid_) grid_->noteRotationForURL_quarterTurns(path, quarterTurns);
}

// The pointer goes into the shown list, so it must not be kept past the next update, which may
// replace that list. An unknown id gives null.
const pm::model::BrowserItem* GridCoordinator::browserItemForId(const std::string& id) const {
  const std::optional<size_t> i = selectionModel_.index().indexOfId(id);
  return i && shownItems_ && *i < shownItems_->size() ? &(*shownItems_)[*i] : nullptr;
}

// Null for an unknown id and for an item that is not an image.
const pm::model::ImageFile* GridCoordinator::imageFileForId(const std::string& id) const {
  const pm::model::BrowserItem* item = browserItemForId(id);
  return item ? item->imageIf() : nullptr;
}

// Walks the whole index on each call and counts the entries that are not folders.
int64_t GridCoordinator::imageCount() {
  int64_t n = 0;
  for (const pm::model::GridItemEntry& e : selectionModel_.index().entries())
    if (!e.isFolder) ++n;
  return n;
}

// ---------------------------------------------------------------- probes (counted, then the hooks)

GridSupportHooks& gridSupportHooks() {
  static GridSupportHooks* hooks = new GridSupportHooks; // lives for the process
  return *hooks;
}

void installGridSupportHooks(GridSupportHooks hooks) {
  gridSupportHooks() = std::move(hooks);
}

// The counter goes up even when no hook is installed, so it counts requests, not finished work.
void GridCoordinator::scheduleFolderCount(const std::string& path, const std::string& id) {
  ++probeCounts.folderCounts;
  if (const GridSupportHooks& h = gridSupportHooks(); h.scheduleFolderCount)
    h.scheduleFolderCount(*this, path, id);
}
void GridCoordinator::scheduleXMPLoad(const std::string& path, const std::string& id) {
  ++probeCounts.sidecarLoads;
  if (const GridSupportHooks& h = gridSupportHooks(); h.scheduleXMPLoad) h.scheduleXMPLoad(*this, path, id);
}
void GridCoordinator::scheduleAliasOrigin(const pm::model::ImageFile& photo) {
  ++probeCounts.aliasOrigins;
  if (const GridSupportHooks& h = gridSupportHooks(); h.scheduleAliasOrigin)
    h.scheduleAliasOrigin(*this, photo);
}
void GridCoordinator::flushFolderCountChecks() {
  if (const GridSupportHooks& h = gridSupportHooks(); h.flushFolderCountChecks)
    h.flushFolderCountChecks(*this);
  else
    pendingFolderCountChecks.clear();
}

// Works on the folder that holds the path. For "/p/a.jpg" it drops the facts of "/p/b.jpg" but
// keeps those of "/p/sub/c.jpg", whose parent is another folder.
void GridCoordinator::forgetFolderFacts(const std::string& path) {
  const std::string folderKey = pm::path::key(pm::path::parent(path));
  for (auto it = aliasOrigins.begin(); it != aliasOrigins.end();)
    it = pm::path::key(pm::path::parent(it->first)) == folderKey ? aliasOrigins.erase(it) : std::next(it);
  // Moves on with each call, so a probe that noted the earlier value can tell that its result is
  // out of date.
  ++probeGeneration;
  for (auto it = aliasProbesInFlight.begin(); it != aliasProbesInFlight.end();)
    it = pm::path::key(pm::path::parent(it->first)) == folderKey ? aliasProbesInFlight.erase(it)
                                                                 : std::next(it);
}

} // namespace pm::browser
