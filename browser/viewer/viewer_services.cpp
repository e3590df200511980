// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's table of neighbours: defaults over the folder model, the decoders, the sidecars,
// the grid coordinator, the stage and the shell; the cache and preloader slots once the program
// hands them over.
#include "browser/viewer/viewer_services.h"

#include "browser/controllers/browser_services.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/panel_services.h"
#include "browser/viewer/document_notices.h"
#include "browser/viewer/viewer_network_share.h"
#include "cache/texture_preloader.h"
#include "decode/document_pages.h"
#include "decode/embedded_preview.h"
#include "decode/preview_decode.h"
#include "foundation/dispatch.h"
#include "foundation/imageio/file_completeness.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/stand_ins.h"
#include "model/folder_crossing.h"
#include "model/folder_manager.h"
#include "model/orientation_service.h"
#include "nui/pmg_runtime.h"
#include "nui/window_stage.h"
#include "win/shell/services.h"
#include "win/shell/shell_utils.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_edits.h"

#include <filesystem>

namespace pm::browser {

namespace viewer_services_detail {

// The stage the defaults draw on, set by the viewer's installer.
PMNanoWindowStage*& installedStage() {
  // Null until useViewerStage stores a stage here, and not owned. The reference lets that function
  // write through the same static the stage slots read; resetViewerServices does not touch it.
  static PMNanoWindowStage* stage = nullptr;
  return stage;
}

// Asked anew on each call, never kept by a slot. The answer can be null, so each slot that uses it
// tests the pointer and answers empty, none or false, or does nothing.
pm::model::FolderManager* folderModel() {
  return panelServices().folderModel();
}

// Made on the first background task and kept for the process. Tasks may overlap on this queue, so
// work pushed here must not count on an earlier task having finished.
std::shared_ptr<vxdispatch::Queue>& viewerQueue() {
  static auto queue = std::make_shared<vxdispatch::Queue>("plovermark.viewer", false);
  return queue;
}

// Builds a table with every slot filled. The lambdas look up the folder model, stage and grid
// coordinator when they are called, not here, so the table can be built before any of those exist
// and follows them when they change.
ViewerServices makeDefaults() {
  ViewerServices s;
  s.isRunning = [] { return pm::browser::isRunning(); };
  s.selectedPath = []() -> std::string {
    pm::model::FolderManager* fm = folderModel();
    // No folder model and no selection give the same answer, the empty string; a caller that must
    // tell them apart cannot do it here.
    return fm ? fm->selection().selectedImage().value_or(std::string()) : std::string();
  };
  s.selectImage = [](const std::string& path) {
    if (pm::model::FolderManager* fm = folderModel()) fm->selection().selectImage(path);
  };
  // The photos in the grid's order (its sort and filters), so that next and previous go where the
  // grid shows them, not in the order the folder was read.
  s.imagePaths = [] {
    std::vector<std::string> paths;
    // Items that are not photos are skipped, so an index into the result is not an index into
    // displayedItems: a list of one non-photo, then a.jpg and b.jpg, gives a.jpg index 0. Without
    // a model the list is empty.
    if (pm::model::FolderManager* fm = folderModel())
      for (const pm::model::BrowserItem& item : fm->displayedItems())
        if (const pm::model::ImageFile* image = item.imageIf()) paths.push_back(image->path);
    return paths;
  };
  s.selectedImageFacts = []() -> std::optional<ViewerImageFacts> {
    pm::model::FolderManager* fm = folderModel();
    const pm::model::ImageFile* image = fm ? fm->selection().rememberedImage() : nullptr;
    if (!image) return std::nullopt;
    // The facts are copied out, so the caller holds no pointer into the model's record, which may
    // change once this slot returns.
    ViewerImageFacts facts;
    facts.fileName = image->fileName();
    facts.hasMask = image->hasMask;
    // Stays none when the listing has not recorded a size; selectedSizeProbe can then measure the
    // file.
    if (image->pixelSize) facts.pixelSize = std::make_pair(image->pixelSize->width, image->pixelSize->height);
    return facts;
  };
  s.selectedSizeProbe = []() -> ViewerServices::SizeProbe {
    pm::model::FolderManager* fm = folderModel();
    const pm::model::ImageFile* image = fm ? fm->selection().rememberedImage() : nullptr;
    if (!image) return {};
    // The record is copied into the probe on the UI thread, so the background task that runs it
    // never reads the folder model.
    return [copy = *image]() -> std::optional<std::pair<double, double>> {
      std::optional<pm::model::PixelSize> size = copy.dimensions();
      // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
      if (!size || !(size->width > 0) || !(size->height > 0)) return std::nullopt;
      // A recorded size is already the shown one, so it must not go through shownPixelSize. A
      // photo stored as 6000 by 4000 and turned a quarter is recorded as 4000 by 6000; exchanging
      // it again would give back 6000 by 4000. Only a size measured from the file needs the
      // exchange below.
      if (copy.pixelSize) return std::make_pair(size->width, size->height);
      return shownPixelSize(copy.path, size->width, size->height);
    };
  };
  s.addPathObserver = [](std::function<void(int, const std::string&)> observer) -> uint64_t {
    // The wrapper hands the change on as a plain int, which keeps the browser's Change type out of
    // the viewer's table. The number returned is the one the browser services gave for this
    // observer.
    return pm::browser::addPathObserver(
        [observer](Change change, const std::string& path) { observer(change, path); });
  };
  s.crossingRoot = []() -> std::optional<std::string> {
    pm::model::FolderManager* fm = folderModel();
    return fm ? fm->viewerCrossingRoot() : std::nullopt;
  };
  s.hasPendingCrossingSelection = [] {
    pm::model::FolderManager* fm = folderModel();
    return fm && fm->viewerCrossedRecently();
  };
  s.openFolder = []() -> std::optional<std::string> {
    pm::model::FolderManager* fm = folderModel();
    return fm ? fm->currentFolder() : std::nullopt;
  };
  s.crossingWalk = [](const std::string& root) -> ViewerServices::FolderWalk {
    pm::model::FolderManager* fm = folderModel();
    // An empty walk, not one that answers none: test it before use, since calling an empty
    // std::function throws std::bad_function_call.
    if (!fm) return {};
    // The captures are evaluated here, on the UI thread, so the walk sees the parents and sort
    // order as they were at this moment even if the user changes the sort while it runs. The walk
    // itself does not touch the folder model.
    return [root, parents = fm->viewerCrossingParents(root), order = fm->sortOrder(),
            lister = pm::platform::makeDirectoryLister()](bool forward) {
      return pm::model::adjacentFolderWithPhotos(root, forward, parents, order, lister);
    };
  };
  s.openFolderForViewer = [](const std::string& folder, bool selectLast) {
    if (pm::model::FolderManager* fm = folderModel()) fm->openFolderFromViewer(folder, selectLast);
  };

  // The cache and the preloader: stand-ins until useViewerCache.
  using pm::standin::fill;
  fill(s.cachedLevelPaths, "app", "pm::cache::MultiResolutionCache::cachedLevelPaths");
  s.cachedLevelPath = [](const std::string&, pm::cache::Resolution) { return std::string(); };
  s.loadCachedLevelNow = [](const std::string&, pm::cache::Resolution) { return ViewerImagePtr(); };
  s.hasUsableLevel = [](const std::string&, pm::cache::Resolution) { return false; };
  s.failedRecently = [](const std::string&) { return false; };
  // Works without the cache object: useViewerCache leaves this slot alone, so this default stays
  // in force after the real cache is handed over.
  s.isNetworkSharePath = [](const std::string& path) { return pm::cache::isNetworkSharePath(path); };
  fill(s.setViewerPhoto, "app", "pm::cache::MultiResolutionCache::setViewerPhoto");
  s.stopWarmingPages = [] {};
  s.warmPages = [](const std::string&, const std::vector<int>&, pm::cache::Resolution) {};
  fill(s.generateAllCachesInBatch, "app", "pm::cache::MultiResolutionCache::generateAllCachesInBatch");
  fill(s.loadIntoMemory, "app", "pm::cache::MultiResolutionCache::loadIntoMemory",
       [](const std::string&, pm::cache::Resolution, pm::cache::Lane, int,
          pm::cache::MultiResolutionCache::ImageKeyCompletion completion) {
         if (completion) completion(nullptr, std::nullopt);
       });
  // One page, so that without a cache a document is treated like a single photo.
  s.pageCount = [](const std::string&) { return int32_t(1); };
  s.loadPageLevel = [](const std::string&, int, int) { return ViewerImagePtr(); };
  fill(
      s.applyNondestructiveRotation, "app", "pm::cache::MultiResolutionCache::applyNondestructiveRotation",
      [](const std::string&, int, std::function<void()>, std::function<void(bool, const std::string&)> done) {
        // Reports failure at once and never calls beforeWrite, as nothing is written.
        if (done) done(false, "the thumbnail cache is not running");
      });
  s.warmImage = [](const std::string&, int32_t) { return ViewerImagePtr(); };
  s.forgetWarmImages = [](const std::string&) {};

  s.orientationUnchanged = [](const std::string& path) {
    return pm::model::SidecarOrientationService::shared().orientationDelta(path).isIdentity();
  };
  s.embeddedPreview = [](const std::string& path, int32_t px) -> ViewerImagePtr {
    auto image = std::make_shared<vxlib::imageio::Image>();
    // The image is filled through the out parameter and dropped on failure, so a partly filled
    // image never reaches the viewer.
    if (!pm::decode::embeddedPreview(path, px, *image)) return nullptr;
    return image;
  };
  s.isUndecodable = [](const std::string& path) { return pm::decode::isUndecodable(path); };
  s.isCutShort = [](const std::string& path) {
    const std::string extension = pm::path::lowercaseExtension(path);
    // The extension is compared in lower case and without a dot, so "A.JPG" matches "jpg". Files
    // of other kinds answer false here without being opened for the check.
    for (const char* kind : {"jpg", "jpeg", "jpe", "png", "tif", "tiff"})
      if (extension == kind) return vxlib::imageio::isCutShort(path);
    return false;
  };
  s.hasDocumentRenderer = [](const std::string& path) { return pm::decode::hasDocumentRenderer(path); };
  s.documentNoticeImage = [](const std::string& path, int32_t px) -> ViewerImagePtr {
    return pm::browser::documentNoticeImage(path, px);
  };
  s.documentNoticeText = [](const std::string& path) { return pm::browser::documentNoticeText(path); };
  s.readMaskFile = [](const std::string& photoPath) -> std::optional<ViewerImagePtr> {
    const std::string maskPath = pm::path::maskFilePath(photoPath);
    std::error_code ec;
    // The error_code overload does not throw, which matters because this runs in background tasks.
    const auto fileStatus = std::filesystem::status(maskPath, ec);
    // Some libraries set the error code for a missing file and others report it through the file
    // type alone, so both are tested. A file whose status cannot be read therefore counts as no
    // mask.
    if (ec || fileStatus.type() == std::filesystem::file_type::none ||
        fileStatus.type() == std::filesystem::file_type::not_found)
      return std::nullopt;
    auto image = std::make_shared<vxlib::imageio::Image>();
    std::string error;
    // An engaged optional holding a null pointer: the file is there but does not decode. It
    // differs from the none returned above, so callers must test the optional first and then the
    // pointer. The decoder's error text is not passed on.
    if (!vxlib::imageio::decodeFile(maskPath, vxlib::imageio::DecodeOptions{}, *image, &error))
      return ViewerImagePtr();
    return ViewerImagePtr(image);
  };
  s.ratingOf = [](const std::string& path) {
    return pm::xmp::ratingOf(pm::xmp::sharedSidecarManager(), path);
  };
  s.labelOf = [](const std::string& path) { return pm::xmp::labelOf(pm::xmp::sharedSidecarManager(), path); };
  s.beginUndoTransaction = [](const std::string& title) { return pm::xmp::beginUndoTransaction(title); };

  s.hasGridCoordinator = [] { return GridCoordinator::shared() != nullptr; };
  s.notice = [](const std::string& text, bool warning) {
    if (GridCoordinator* gc = GridCoordinator::shared()) gc->notice(text, warning);
  };
  s.gridKeyDown = [](const NUIKeyEvent& event) -> std::optional<bool> {
    GridCoordinator* gc = GridCoordinator::shared();
    // None means that no coordinator exists; false is the grid's own answer to the key. The caller
    // can tell the two apart.
    if (!gc) return std::nullopt;
    return gc->gridView_handleKeyDown(gc->grid(), event);
  };
  s.rateFromMenu = [](int32_t rating, const std::string& path) {
    if (GridCoordinator* gc = GridCoordinator::shared()) gc->rateFromMenu(rating, path);
  };
  s.writeLabel = [](const std::optional<std::string>& label, const std::vector<std::string>& paths) {
    if (GridCoordinator* gc = GridCoordinator::shared()) gc->writeLabel(label, paths);
  };
  s.updateGridView = [] {
    if (GridCoordinator* gc = GridCoordinator::shared()) gc->updateGridView();
  };

  s.canEdit = [](const std::string& path, std::string& reason) {
    return pm::editor::canEditPhoto(path, reason);
  };
  s.openInEditor = [](const std::string& path) { pm::editor::openInEditor(path); };

  s.redraw = [] {
    PMNanoWindowStage* stage = installedStage();
    // Both the stage and its view can be missing, for instance before useViewerStage, and the
    // request is then dropped, not kept for later.
    if (stage && stage->stageView()) stage->stageView()->setNeedsDisplay();
  };
  s.focusStage = [] {
    PMNanoWindowStage* stage = installedStage();
    if (stage && stage->stageView()) stage->stageView()->focus();
  };
  s.viewBounds = []() -> nui::Rect {
    PMNanoWindowStage* stage = installedStage();
    // Without a stage view the bounds are an empty Rect, so layout code must be ready for it and
    // not divide by its width or height.
    return stage && stage->stageView() ? stage->stageView()->bounds() : nui::Rect{};
  };
  s.runMenu = [](const std::vector<PMMenuItem>& items, NUIPoint point) -> std::optional<std::string> {
    PMNanoWindowStage* stage = installedStage();
    NUIOverlayHost* overlays = stage && stage->stageView() ? stage->stageView()->overlayHost() : nullptr;
    if (!overlays) return std::nullopt;
    return overlays->runMenu(items, point);
  };

  s.now = [] { return pmg::now(); };
  s.modifierFlags = [] { return pmg::modifierFlags(); };
  s.runOnUiThread = [](std::function<void()> work) { pm::runOnUiThread(std::move(work)); };
  s.runOnUiThreadAfter = [](double seconds, std::function<void()> work) {
    pm::runOnUiThreadAfter(seconds, std::move(work));
  };
  s.runInBackground = [](std::function<void()> task) { viewerQueue()->push(std::move(task)); };
  s.log = [](const std::string& line) { pm::log::app(line); };
  s.localized = [](const char* english) { return pmg::localized(english); };
  return s;
}

// Moves out of next, so the source slot must not be used afterwards. An empty std::function tests
// false and leaves the slot as it was, which means a slot cannot be cleared this way, only
// replaced.
template <typename T> void replaceIfSet(T& slot, T& next) {
  if (next) slot = std::move(next);
}

// The cache and preloader slots are the table's stand-ins (UI thread, as the table).
void listEmptyViewerSlots(pm::standin::Names& out) {
  const ViewerServices& t = viewerServices();
  // These are the five slots that makeDefaults sets through fill; keep the two lists in step.
  pm::standin::addStandingIn(out, t.cachedLevelPaths, t.setViewerPhoto, t.generateAllCachesInBatch,
                             t.loadIntoMemory, t.applyNondestructiveRotation);
}

// Nothing reads the value. Its initializer is what matters: it registers the listing function
// during static initialization, before the viewer is used.
[[maybe_unused]] const bool viewerServicesCensus =
    pm::standin::registerTable("viewer services", listEmptyViewerSlots);

} // namespace viewer_services_detail

std::pair<double, double> shownPixelSize(const std::string& path, double width, double height) {
  // The effective orientation, not the sidecar's change relative to the file that
  // orientationUnchanged asks about: the stored width and height know nothing of the file's own
  // orientation either.
  const pm::xmp::XMPOrientation shown =
      pm::model::SidecarOrientationService::shared().effectiveOrientation(path);
  // Only odd quarter turns exchange the sides: 6000 by 4000 becomes 4000 by 6000 at one or three
  // turns and stays as it is at two. Testing against 0, not 1, also holds for negative turns,
  // where -1 % 2 is -1. Mirroring does not change the size.
  if (shown.quarterTurns % 2 != 0) return std::make_pair(height, width);
  return std::make_pair(width, height);
}

ViewerServices& viewerServices() {
  // Left on the heap so that the slots can still be called while other statics are destroyed at
  // exit.
  static ViewerServices* table =
      new ViewerServices(viewer_services_detail::makeDefaults()); // never destroyed
  return *table;
}

void installViewerServices(ViewerServices next) {
  using viewer_services_detail::replaceIfSet;
  ViewerServices& t = viewerServices();
// Every slot of ViewerServices needs a line below. One that is left out still compiles, but
// installing a replacement for it, from a test or from useViewerCache, would silently do nothing.
#define PM_VIEWER_SLOT(name) replaceIfSet(t.name, next.name);
  PM_VIEWER_SLOT(isRunning)
  PM_VIEWER_SLOT(selectedPath)
  PM_VIEWER_SLOT(selectImage)
  PM_VIEWER_SLOT(imagePaths)
  PM_VIEWER_SLOT(selectedImageFacts)
  PM_VIEWER_SLOT(selectedSizeProbe)
  PM_VIEWER_SLOT(addPathObserver)
  PM_VIEWER_SLOT(crossingRoot)
  PM_VIEWER_SLOT(hasPendingCrossingSelection)
  PM_VIEWER_SLOT(openFolder)
  PM_VIEWER_SLOT(crossingWalk)
  PM_VIEWER_SLOT(openFolderForViewer)
  PM_VIEWER_SLOT(cachedLevelPaths)
  PM_VIEWER_SLOT(cachedLevelPath)
  PM_VIEWER_SLOT(loadCachedLevelNow)
  PM_VIEWER_SLOT(hasUsableLevel)
  PM_VIEWER_SLOT(failedRecently)
  PM_VIEWER_SLOT(isNetworkSharePath)
  PM_VIEWER_SLOT(setViewerPhoto)
  PM_VIEWER_SLOT(stopWarmingPages)
  PM_VIEWER_SLOT(warmPages)
  PM_VIEWER_SLOT(generateAllCachesInBatch)
  PM_VIEWER_SLOT(loadIntoMemory)
  PM_VIEWER_SLOT(pageCount)
  PM_VIEWER_SLOT(loadPageLevel)
  PM_VIEWER_SLOT(applyNondestructiveRotation)
  PM_VIEWER_SLOT(warmImage)
  PM_VIEWER_SLOT(forgetWarmImages)
  PM_VIEWER_SLOT(orientationUnchanged)
  PM_VIEWER_SLOT(embeddedPreview)
  PM_VIEWER_SLOT(isUndecodable)
  PM_VIEWER_SLOT(isCutShort)
  PM_VIEWER_SLOT(hasDocumentRenderer)
  PM_VIEWER_SLOT(documentNoticeImage)
  PM_VIEWER_SLOT(documentNoticeText)
  PM_VIEWER_SLOT(readMaskFile)
  PM_VIEWER_SLOT(ratingOf)
  PM_VIEWER_SLOT(labelOf)
  PM_VIEWER_SLOT(beginUndoTransaction)
  PM_VIEWER_SLOT(hasGridCoordinator)
  PM_VIEWER_SLOT(notice)
  PM_VIEWER_SLOT(gridKeyDown)
  PM_VIEWER_SLOT(rateFromMenu)
  PM_VIEWER_SLOT(writeLabel)
  PM_VIEWER_SLOT(updateGridView)
  PM_VIEWER_SLOT(canEdit)
  PM_VIEWER_SLOT(openInEditor)
  PM_VIEWER_SLOT(redraw)
  PM_VIEWER_SLOT(focusStage)
  PM_VIEWER_SLOT(viewBounds)
  PM_VIEWER_SLOT(runMenu)
  PM_VIEWER_SLOT(now)
  PM_VIEWER_SLOT(modifierFlags)
  PM_VIEWER_SLOT(runOnUiThread)
  PM_VIEWER_SLOT(runOnUiThreadAfter)
  PM_VIEWER_SLOT(runInBackground)
  PM_VIEWER_SLOT(log)
  PM_VIEWER_SLOT(localized)
#undef PM_VIEWER_SLOT
}

void resetViewerServices() {
  viewerServices() = viewer_services_detail::makeDefaults();
}

void useViewerStage(PMNanoWindowStage* stage) {
  // Takes effect on the next call of a stage slot, with no need to rebuild the table. Null makes
  // redraw and focusStage do nothing.
  viewer_services_detail::installedStage() = stage;
}

void useViewerCache(pm::cache::MultiResolutionCache* cache, pm::cache::TexturePreloader* preloader) {
  // Starts with every slot empty, so whatever is not set below survives the install at the end,
  // including fakes a test has already put in place.
  ViewerServices s;
  if (cache) {
    using MRC = pm::cache::MultiResolutionCache;
    // The lambdas hold the bare cache pointer, so the cache must outlive the table's use of them,
    // background tasks included.
    s.cachedLevelPaths = [cache](const std::string& path, const std::vector<pm::cache::Resolution>& levels) {
      return cache->cachedLevelPaths(path, levels);
    };
    s.cachedLevelPath = [cache](const std::string& path, pm::cache::Resolution level) {
      return cache->cachedLevelPath(path, level);
    };
    s.loadCachedLevelNow = [cache](const std::string& path, pm::cache::Resolution level) {
      return cache->loadCachedLevelNow(path, level);
    };
    s.hasUsableLevel = [cache](const std::string& path, pm::cache::Resolution level) {
      return cache->hasUsableLevel(path, level);
    };
    s.failedRecently = [cache](const std::string& path) { return cache->failedRecently(path); };
    s.setViewerPhoto = [cache](const std::optional<std::string>& path) { cache->setViewerPhoto(path); };
    s.stopWarmingPages = [cache] { cache->stopWarmingPages(); };
    s.warmPages = [cache](const std::string& path, const std::vector<int>& pages,
                          pm::cache::Resolution level) { cache->warmPages(path, pages, level); };
    s.generateAllCachesInBatch = [cache](const std::string& path,
                                         const std::vector<pm::cache::Resolution>& levels,
                                         pm::cache::Lane lane, int priority, MRC::LevelReady delivery,
                                         MRC::BatchCompletion completion) {
      // The false is fixed here, as the slot's signature offers callers no such choice. Both
      // callbacks are moved on, since the slot received its own copies.
      cache->generateAllCachesInBatch(path, levels, lane, priority, false, std::move(delivery),
                                      std::move(completion));
    };
    s.loadIntoMemory = [cache](const std::string& path, pm::cache::Resolution level, pm::cache::Lane lane,
                               int priority, MRC::ImageKeyCompletion completion) {
      cache->loadIntoMemory(path, level, lane, priority, std::move(completion));
    };
    s.pageCount = [cache](const std::string& path) { return cache->pageCount(path); };
    s.loadPageLevel = [cache](const std::string& path, int page, int level) {
      return cache->loadPageLevel(path, page, level);
    };
    s.applyNondestructiveRotation = [cache](const std::string& path, int turns,
                                            std::function<void()> beforeWrite,
                                            std::function<void(bool, const std::string&)> done) {
      cache->applyNondestructiveRotation(path, turns, false, std::move(beforeWrite), std::move(done));
    };
  }
  // Independent of the cache: either object can be handed over alone or in a later call, and the
  // slots set by the earlier call stay.
  if (preloader) {
    s.warmImage = [preloader](const std::string& path, int32_t level) -> ViewerImagePtr {
      return preloader->warmImage(path, level);
    };
    s.forgetWarmImages = [preloader](const std::string& path) { preloader->forget(path); };
  }
  installViewerServices(std::move(s));
}

} // namespace pm::browser
