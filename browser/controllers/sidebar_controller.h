// SPDX-License-Identifier: GPL-3.0-or-later
// The browser sidebar's controller: builds the sidebar snapshot (the Favorites section, the add
// button's title, the divider and the cache activity line) from the folder model and the
// thumbnail services, and turns the stage's sidebar calls into favourite changes.
//
// Threading: UI thread only, except the row pictures, which are scaled on the sidebar's own
// serial queue and handed back to the UI thread. Everything outside the controller is reached
// through a SidebarEnvironment, so that tests run it on a queue and a clock of their own.
#pragma once

#include "model/favorite_folder.h"
#include "model/work_queues.h"
#include "nui/sidebar.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class NUIStageDelegate;
class PMNanoWindowStage;

namespace vxlib::imageio {
struct Image;
}
namespace pm::model {
class FolderManager;
} // namespace pm::model
namespace pm::cache {
class MultiResolutionCache;
class ThumbnailScheduler;
class FavoriteThumbnailStore;
} // namespace pm::cache

namespace pm::browser {

// What the thumbnail cache and scheduler are doing: items waiting (both cache queues and the
// scheduler's), items running, and the folders (path keys) of the sources waiting in the cache's
// queues, each once.
struct SidebarCacheWork {
  int64_t queued = 0;
  int64_t running = 0;
  std::vector<std::string> queuedFolders;
};

// What the sidebar reaches outside itself. The defaults (defaultSidebarEnvironment) read the
// browser services, the UI thread, the preferences and the language listeners.
struct SidebarEnvironment {
  std::function<bool()> isRunning;
  std::function<pm::model::FolderManager*()> folderManager;
  // The thumbnail services' work now; none while the cache or the scheduler is missing.
  std::function<std::optional<SidebarCacheWork>()> cacheWork;
  // A favourite's remembered thumbnail; null when there is none or no favourite store.
  std::function<std::shared_ptr<const vxlib::imageio::Image>(const std::string& path)> favoriteImage;
  // The favourite thumbnail store's photo count and byte total of a favourite, and its refresh
  // (unforced); all three empty while there is no store.
  std::function<std::optional<int64_t>(const std::string& path)> favoriteCount;
  std::function<std::optional<int64_t>(const std::string& path)> favoriteBytes;
  std::function<void(const std::string& path)> refreshFavorite;
  std::function<double()> now; // the UI clock, seconds
  // Registers a (change, path) listener for the browser's model changes; never removed.
  std::function<void(std::function<void(int32_t change, const std::string& path)>)> addPathObserver;
  std::function<void(std::function<void()>)> onLanguageChanged;
  std::function<void(std::function<void()>)> post;              // to the UI thread
  std::function<void(double, std::function<void()>)> postAfter; // seconds, to the UI thread
  std::function<double()> splitPosition;                        // "sidebar.splitPosition"
  std::function<void(double)> storeSplitPosition;
  std::function<void()> addFavoritesFromPicker;
  std::function<bool(const std::string& path)> isOnSecondaryVolume;
};

// The environment of the running program (stand-ins for what the browser services do not offer
// yet log "stand-in: <name>").
SidebarEnvironment defaultSidebarEnvironment();
// The default environment's thumbnail services, installed once the browser services made them
// (any may be null).
void installSidebarThumbnailServices(pm::cache::MultiResolutionCache* cache,
                                     pm::cache::ThumbnailScheduler* scheduler,
                                     pm::cache::FavoriteThumbnailStore* favorites);
// The main window's picker behind the environment's addFavoritesFromPicker (until then its
// stand-in logs). UI thread, at start-up.
void installFavoritesPicker(std::function<void()> picker);
// The environment's thumbnail hooks over these services (any may be null).
void useThumbnailServices(SidebarEnvironment& environment, pm::cache::MultiResolutionCache* cache,
                          pm::cache::ThumbnailScheduler* scheduler,
                          pm::cache::FavoriteThumbnailStore* favorites);

// What the favourites list adds to the Favorites rows and their menu: the subtitle of a reachable
// favourite, the throttled thumbnail refresh, and the chosen menu entry's action. The base is
// the stand-in: no subtitle, no refresh, "removeFromFavorites" removes the favourite and the
// other entries log "stand-in: <name>". The favourites list installs its own object at start-up.
class FavoritesListBase {
public:
  virtual ~FavoritesListBase() = default;
  virtual std::optional<std::string> favoriteSubtitle(const SidebarEnvironment& environment,
                                                      const pm::model::FavoriteFolder& favorite);
  // refreshTimes: the controller's table of the last request per favourite key.
  virtual void refreshFavoriteThumbnail(const SidebarEnvironment& environment,
                                        std::unordered_map<std::string, double>& refreshTimes,
                                        const std::string& path);
  virtual void performFavoriteMenuAction(const SidebarEnvironment& environment, const std::string& id,
                                         const pm::model::FavoriteFolder& favorite);
};

// The installed object, else the stand-in.
FavoritesListBase& favoritesList();
// Installing replaces the stand-in (or an earlier object); null restores the stand-in.
void installFavoritesList(FavoritesListBase* list);

class NanoSidebarController : public PMNanoSidebarHost {
public:
  // Registers itself as the stage's sidebar host, listens, starts the cache poll and rebuilds.
  NanoSidebarController(PMNanoWindowStage* stage, SidebarEnvironment environment);
  ~NanoSidebarController() override;
  NanoSidebarController(const NanoSidebarController&) = delete;
  NanoSidebarController& operator=(const NanoSidebarController&) = delete;

  // The installed controller, null before installSidebarController.
  static NanoSidebarController* shared();

  // One rebuild 0.08 s from now; requests while one is pending are absorbed.
  void refreshSoon();
  // Builds the snapshot now and hands it to the stage (nothing while the services are down).
  void rebuild();
  // Stops the picture queue (at shutdown); later picture requests are answered with no picture.
  void shutdown();

  // The stage's calls.
  void sidebarActivate(const std::string& key, int64_t clicks) override;
  void sidebarToggle(const std::string& key, int64_t part) override;
  void sidebarAddFolder() override;
  void sidebarContextMenu(const std::string& key, NUIPoint point) override;
  void sidebarWantsImage(const std::string& name) override;
  void sidebarSetSplitPosition(double fraction, bool commit) override;
  void sidebarReorderFavoriteFrom_to(int64_t from, int64_t to) override;
  int sidebarCanAcceptDrop(const PMDragInfo& drag) override;
  bool sidebarPerformDrop_atIndex(const PMDragInfo& drag, int64_t index) override;

  // State for tests.
  const std::string& statusText() const { return statusText_; }
  size_t nodeCount() const { return nodes_.size(); }
  bool isBeingCached(const std::string& favoriteKey) const;

private:
  using ImagePtr = std::shared_ptr<const vxlib::imageio::Image>;
  void observeModels();
  void scheduleCachePoll();
  void pollCache();
  std::string imageKeyFor(const ImagePtr& image);
  PMNanoSidebarSection favoritesSection(pm::model::FolderManager& model);
  PMNanoSidebarItem favoriteRow(pm::model::FolderManager& model, const pm::model::FavoriteFolder& f,
                                int64_t index);
  void insertDroppedFavorites(const std::vector<std::string>& paths, int64_t index);

  PMNanoWindowStage* stage_;
  SidebarEnvironment env_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0); // posted work runs only while it lives
  std::unordered_map<std::string, pm::model::FavoriteFolder> nodes_;
  std::unordered_map<std::string, ImagePtr> images_;
  std::unordered_map<const void*, std::pair<std::weak_ptr<const vxlib::imageio::Image>, uint64_t>>
      imageNumbers_;
  uint64_t nextImageNumber_ = 1;
  std::map<std::string, bool> expandedSections_;
  std::unordered_map<std::string, bool> externalDiskMemo_;
  std::unordered_map<std::string, double> thumbnailRefreshTimes_;
  bool refreshPending_ = false;
  std::string statusText_;
  std::unordered_set<std::string> cachingFolders_;
  bool stopped_ = false;
  pm::model::SerialQueue worker_{"plovermark.sidebar.images"};
};

// Creates the controller for the browser window stage unless one exists; null when the stage is
// not a browser window stage. What the shell's installSidebarController calls.
NanoSidebarController*
installNanoSidebarController(NUIStageDelegate* stage,
                             SidebarEnvironment environment = defaultSidebarEnvironment());
// Stops the installed controller's picture queue (at shutdown).
void shutdownSidebarController();

// Scales 8-bit RGBA pixels to at most limit on the longer side by block averages, colours
// premultiplied on the way; false for an image without pixels, another format or too few bytes.
bool downscaleToFit(const vxlib::imageio::Image& image, int limit, std::vector<unsigned char>& pixels,
                    int& width, int& height);

} // namespace pm::browser
