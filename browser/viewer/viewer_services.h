// SPDX-License-Identifier: GPL-3.0-or-later
// What the full-screen viewer asks of its neighbours, as one replaceable table: the browser
// services and the folder model (selection, image list, crossings), the thumbnail cache and the
// texture preloader, the decoders, the sidecars, the grid coordinator, the stage and the clocks
// and queues. The defaults reach the real objects where this layer can; the cache and preloader
// slots are stand-ins (logging "stand-in: <name>" once, answering no) until useViewerCache hands
// over the program's objects. Tests put recording fakes in their place. UI thread only, except the
// slots marked "any thread", which the viewer calls from its background tasks.
#pragma once

#include "cache/multi_resolution_cache.h"
#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PMNanoWindowStage;

namespace pm::cache {
class TexturePreloader;
}
namespace pm::xmp {
class SidecarUndoTransaction;
}

namespace pm::browser {

using ViewerImagePtr = std::shared_ptr<const vxlib::imageio::Image>;

// What the folder model's record of a listed photo tells the viewer.
struct ViewerImageFacts {
  std::string fileName;
  bool hasMask = false;
  std::optional<std::pair<double, double>> pixelSize; // as recorded by the listing: the shown size
};

struct ViewerServices {
  // ---- Browser services and folder model (UI thread)
  std::function<bool()> isRunning;
  // The selected photo's path; empty when none.
  std::function<std::string()> selectedPath;
  std::function<void(const std::string& path)> selectImage;
  // The paths of the folder model's image list, in order.
  std::function<std::vector<std::string>()> imagePaths;
  // The selection's record; none when the selected photo is not listed.
  std::function<std::optional<ViewerImageFacts>()> selectedImageFacts;
  // UI thread: a measure of a copy of the selection's record, to run on a background task (the
  // recorded pixel size, else the file's, as the photo is shown: width and height exchanged when
  // its orientation turns it a quarter; none when unreadable or not positive). Empty when the
  // selected photo is not listed.
  using SizeProbe = std::function<std::optional<std::pair<double, double>>()>;
  std::function<SizeProbe()> selectedSizeProbe;
  std::function<uint64_t(std::function<void(int change, const std::string& path)>)> addPathObserver;
  // Crossings into the neighbouring folder.
  std::function<std::optional<std::string>()> crossingRoot;
  std::function<bool()> hasPendingCrossingSelection;
  // The open folder; none when no folder is open.
  std::function<std::optional<std::string>()> openFolder;
  // UI thread: the walk from root to the neighbouring folder that holds photos, with the parents
  // it may climb through and the grid's order taken now; the walk itself runs on a background
  // task and answers none at the library's ends.
  using FolderWalk = std::function<std::optional<std::string>(bool forward)>;
  std::function<FolderWalk(const std::string& root)> crossingWalk;
  std::function<void(const std::string& folder, bool selectLast)> openFolderForViewer;

  // ---- Thumbnail cache (any thread unless noted)
  std::function<pm::cache::LevelMap(const std::string& path,
                                    const std::vector<pm::cache::Resolution>& levels)>
      cachedLevelPaths;
  std::function<std::string(const std::string& path, pm::cache::Resolution level)> cachedLevelPath;
  std::function<ViewerImagePtr(const std::string& path, pm::cache::Resolution level)> loadCachedLevelNow;
  std::function<bool(const std::string& path, pm::cache::Resolution level)> hasUsableLevel;
  std::function<bool(const std::string& path)> failedRecently;
  std::function<bool(const std::string& path)> isNetworkSharePath;
  std::function<void(const std::optional<std::string>& path)> setViewerPhoto;
  std::function<void()> stopWarmingPages;
  std::function<void(const std::string& path, const std::vector<int>& pages, pm::cache::Resolution level)>
      warmPages;
  std::function<void(const std::string& path, const std::vector<pm::cache::Resolution>& levels,
                     pm::cache::Lane lane, int priority, pm::cache::MultiResolutionCache::LevelReady delivery,
                     pm::cache::MultiResolutionCache::BatchCompletion completion)>
      generateAllCachesInBatch;
  std::function<void(const std::string& path, pm::cache::Resolution level, pm::cache::Lane lane, int priority,
                     pm::cache::MultiResolutionCache::ImageKeyCompletion completion)>
      loadIntoMemory;
  std::function<int32_t(const std::string& path)> pageCount;
  std::function<ViewerImagePtr(const std::string& path, int page, int level)> loadPageLevel;
  std::function<void(const std::string& path, int quarterTurns, std::function<void()> beforeWrite,
                     std::function<void(bool ok, const std::string& error)> done)>
      applyNondestructiveRotation;
  // Texture preloader.
  std::function<ViewerImagePtr(const std::string& path, int32_t level)> warmImage;
  std::function<void(const std::string& path)> forgetWarmImages;

  // ---- Decoders and sidecars (any thread)
  // The sidecar neither mirrors nor turns the photo relative to the file's own orientation.
  std::function<bool(const std::string& path)> orientationUnchanged;
  std::function<ViewerImagePtr(const std::string& path, int32_t requestedPx)> embeddedPreview;
  std::function<bool(const std::string& path)> isUndecodable;
  // Any thread: the file is a JPEG, PNG or TIFF cut short, of which only part can be shown.
  std::function<bool(const std::string& path)> isCutShort;
  std::function<bool(const std::string& path)> hasDocumentRenderer;
  std::function<ViewerImagePtr(const std::string& path, int32_t pixels)> documentNoticeImage;
  std::function<std::string(const std::string& path)> documentNoticeText;
  // The camera mask file beside the photo: none when there is no file, a null image when it
  // exists but does not decode.
  std::function<std::optional<ViewerImagePtr>(const std::string& photoPath)> readMaskFile;
  std::function<int32_t(const std::string& path)> ratingOf;
  std::function<std::optional<std::string>(const std::string& path)> labelOf;
  std::function<std::shared_ptr<pm::xmp::SidecarUndoTransaction>(const std::string& title)>
      beginUndoTransaction;

  // ---- Grid coordinator (UI thread); each does nothing without a coordinator
  std::function<bool()> hasGridCoordinator;
  std::function<void(const std::string& text, bool warning)> notice;
  // None without a coordinator.
  std::function<std::optional<bool>(const NUIKeyEvent& event)> gridKeyDown;
  std::function<void(int32_t rating, const std::string& path)> rateFromMenu;
  std::function<void(const std::optional<std::string>& label, const std::vector<std::string>& paths)>
      writeLabel;
  std::function<void()> updateGridView;

  // ---- RAW editor (UI thread)
  // False with the editor's translated reason when it cannot open the photo.
  std::function<bool(const std::string& path, std::string& reason)> canEdit;
  std::function<void(const std::string& path)> openInEditor;

  // ---- Stage (UI thread)
  std::function<void()> redraw;
  std::function<void()> focusStage;
  std::function<nui::Rect()> viewBounds;
  // None when the stage view or its overlay host is missing; empty text when dismissed.
  std::function<std::optional<std::string>(const std::vector<PMMenuItem>& items, NUIPoint point)> runMenu;

  // ---- Clock, queues, log, language
  std::function<double()> now;
  std::function<uint64_t()> modifierFlags;
  std::function<void(std::function<void()>)> runOnUiThread;
  std::function<void(double seconds, std::function<void()>)> runOnUiThreadAfter;
  // A one-shot background task (the concurrent queue "plovermark.viewer").
  std::function<void(std::function<void()>)> runInBackground;
  std::function<void(const std::string& line)> log;
  std::function<std::string(const char* english)> localized;
};

// The process-wide table (the defaults until replaced). UI thread only.
// A photo's pixel size as it is shown: the file's stored width and height, exchanged when the
// orientation it is shown in (its sidecar's, else its own) turns it a quarter. Reads the file's
// orientation: not for the UI thread.
std::pair<double, double> shownPixelSize(const std::string& path, double width, double height);

ViewerServices& viewerServices();
// Replaces every non-empty slot of the table; empty slots keep what is there.
void installViewerServices(ViewerServices services);
// Puts the defaults back (for tests).
void resetViewerServices();
// The stage the default stage slots use (the viewer's installer sets it).
void useViewerStage(PMNanoWindowStage* stage);
// Fills the cache and preloader slots from the program's objects (not owned; they outlive the
// viewer). Either may be null, which leaves those slots as they are.
void useViewerCache(pm::cache::MultiResolutionCache* cache, pm::cache::TexturePreloader* preloader);

} // namespace pm::browser
