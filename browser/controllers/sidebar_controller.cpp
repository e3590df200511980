// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar controller: rebuilds, the stage's calls, row pictures, the cache poll and drops.
#include "browser/controllers/sidebar_controller.h"

#include "browser/controllers/browser_services.h"
#include "cache/favorite_thumbnail_store.h"
#include "cache/multi_resolution_cache.h"
#include "cache/thumbnail_scheduler.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/stand_ins.h"
#include "model/folder_manager.h"
#include "nui/pmg_runtime.h"
#include "nui/window_stage.h"
#include "platform/volume.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pm::browser {

namespace sidebar_detail {

// Both times are in seconds, as postAfter takes them. The first gathers bursts of changes into one
// rebuild, the second is the pause between two looks at the cache queues.
constexpr double kRefreshDelay = 0.08;
constexpr double kCachePollInterval = 0.8;
constexpr int kRowPictureLimit = 128; // pixels on the longer side
// The share used when no position is stored. It is also sent to the stage as the default split, so
// the two cannot drift apart.
constexpr double kDefaultSplit = 0.6;
constexpr double kMinTopHeight = 140;
constexpr double kMinBottomHeight = 96;
constexpr double kFavoritesBottomSpacing = 24;
// This is both the section's key in the sidebar and its key in expandedSections_, so a toggle from
// the stage finds the right entry.
constexpr const char* kFavorites = "favorites";
constexpr const char* kSplitKey = "sidebar.splitPosition";

// Set by installNanoSidebarController once construction has finished, so shared() still answers
// null while the constructor runs.
NanoSidebarController* installed = nullptr;

// Built on first use, so the census below and early callers find it ready whatever the order of
// static initialisation.
std::atomic<FavoritesListBase*>& installedFavoritesList() {
  static std::atomic<FavoritesListBase*> list{nullptr};
  return list;
}

// Changes that alter what the sidebar shows: 0 to 13 and 15 of the folder model, 22 a
// favourite's thumbnail.
bool changeRefreshes(int32_t change) {
  return (change >= 0 && change <= 13) || change == 15 || change == 22;
}

// Half away from zero, at least 1.
int scaledSide(int side, double s) {
  return std::max(1, static_cast<int>(std::lround(side * s)));
}

// The thumbnail services the running program installed; null until then.
struct InstalledThumbnails {
  std::atomic<pm::cache::MultiResolutionCache*> cache{nullptr};
  std::atomic<pm::cache::ThumbnailScheduler*> scheduler{nullptr};
  std::atomic<pm::cache::FavoriteThumbnailStore*> favorites{nullptr};
};

InstalledThumbnails& installedThumbnails() {
  static InstalledThumbnails services;
  return services;
}

// The main window's favourites picker; empty until installed (UI thread).
std::function<void()>& installedPicker() {
  // Allocated once and never freed, so no destructor runs at exit and late callers still find a
  // valid object.
  static auto* picker = new std::function<void()>; // lives for the process
  return *picker;
}

// Registered while statics are initialised. The lambda tests what is installed when it runs, so
// the picker and the favourites list drop out of the table once they are set.
[[maybe_unused]] const bool sidebarCensus =
    pm::standin::registerTable("sidebar", [](pm::standin::Names& out) {
      pm::standin::addEmpty(out, {{"pm::browser::addFavoritesFromPicker", bool(installedPicker())}});
      pm::standin::addWhenEmpty(out, !installedFavoritesList().load(),
                                {"pm::browser::locateFavorite", "pm::app::revealInExplorer"});
    });

// Nothing is returned unless both services are there, which pollCache treats as "leave the status
// as it is". The sum is made in 64 bits. With 4 single, 6 batch and 2 pending requests queued is
// 12; requests in flight are reported only as running.
std::optional<SidebarCacheWork> cacheWorkOf(pm::cache::MultiResolutionCache* cache,
                                            pm::cache::ThumbnailScheduler* scheduler) {
  if (!cache || !scheduler) return std::nullopt;
  const pm::cache::MultiResolutionCache::WorkCounts counts = cache->workCounts();
  SidebarCacheWork work;
  work.queued = int64_t(counts.single) + counts.batch + scheduler->pendingCount();
  work.running = counts.inFlight;
  work.queuedFolders = cache->queuedFolderKeys();
  return work;
}

} // namespace sidebar_detail

// The callbacks look up their services each time they are called, so this environment can be built
// before the services exist and picks them up once they are installed.
SidebarEnvironment defaultSidebarEnvironment() {
  SidebarEnvironment e;
  e.isRunning = [] { return pm::browser::isRunning(); };
  e.folderManager = [] {
    // The model is reached through a dynamic_cast, so the result is null both when there is no
    // folder manager and when it is of another type. Callers have to test it.
    return dynamic_cast<pm::model::FolderManager*>(pm::browser::browserModel().folderManager);
  };
  // The thumbnail services once the browser services made them (installSidebarThumbnailServices).
  e.cacheWork = [] {
    const sidebar_detail::InstalledThumbnails& t = sidebar_detail::installedThumbnails();
    return sidebar_detail::cacheWorkOf(t.cache, t.scheduler);
  };
  e.favoriteImage = [](const std::string& path) -> std::shared_ptr<const vxlib::imageio::Image> {
    // The atomic is read once into a local pointer, so the test and the use below refer to the
    // same store even if another is installed meanwhile.
    pm::cache::FavoriteThumbnailStore* favorites = sidebar_detail::installedThumbnails().favorites;
    return favorites ? favorites->previewImageFor(path) : nullptr;
  };
  e.favoriteCount = [](const std::string& path) -> std::optional<int64_t> {
    pm::cache::FavoriteThumbnailStore* favorites = sidebar_detail::installedThumbnails().favorites;
    return favorites ? favorites->countFor(path) : std::nullopt;
  };
  e.favoriteBytes = [](const std::string& path) -> std::optional<int64_t> {
    pm::cache::FavoriteThumbnailStore* favorites = sidebar_detail::installedThumbnails().favorites;
    return favorites ? favorites->bytesFor(path) : std::nullopt;
  };
  e.refreshFavorite = [](const std::string& path) {
    if (pm::cache::FavoriteThumbnailStore* favorites = sidebar_detail::installedThumbnails().favorites)
      favorites->refresh(path, false);
  };
  e.addPathObserver = [](std::function<void(int32_t, const std::string&)> observer) {
    pm::browser::addPathObserver(std::move(observer));
  };
  e.onLanguageChanged = [](std::function<void()> fn) { pm::l10n::onLanguageChanged(std::move(fn)); };
  e.post = [](std::function<void()> fn) { pm::runOnUiThread(std::move(fn)); };
  e.postAfter = [](double seconds, std::function<void()> fn) {
    pm::runOnUiThreadAfter(seconds, std::move(fn));
  };
  e.splitPosition = [] {
    return pm::prefs::doubleForKey(sidebar_detail::kSplitKey, sidebar_detail::kDefaultSplit);
  };
  e.storeSplitPosition = [](double v) { ns::defaults::setDoubleForKey(v, sidebar_detail::kSplitKey); };
  e.addFavoritesFromPicker = [] {
    // The picker is looked up on each click, so one installed after the environment was made is
    // still used; until then the click is only logged.
    if (const std::function<void()>& picker = sidebar_detail::installedPicker())
      picker();
    else
      pm::model::logStandIn("pm::browser::addFavoritesFromPicker");
  };
  e.isOnSecondaryVolume = [](const std::string& path) { return pm::platform::isOnSecondaryVolume(path); };
  e.now = [] { return pmg::now(); };
  return e;
}

// Unlike the default environment, this binds the given pointers for good, so the services must
// outlive every copy of the environment.
void useThumbnailServices(SidebarEnvironment& e, pm::cache::MultiResolutionCache* cache,
                          pm::cache::ThumbnailScheduler* scheduler,
                          pm::cache::FavoriteThumbnailStore* favorites) {
  e.cacheWork = [cache, scheduler] { return sidebar_detail::cacheWorkOf(cache, scheduler); };
  e.favoriteImage = [favorites](const std::string& path) -> std::shared_ptr<const vxlib::imageio::Image> {
    return favorites ? favorites->previewImageFor(path) : nullptr;
  };
  // The callbacks are emptied first so that none from an earlier setup stays behind. Without a
  // favourites store these three remain empty and must be tested before a call, while
  // favoriteImage stays callable and returns null.
  e.favoriteCount = nullptr;
  e.favoriteBytes = nullptr;
  e.refreshFavorite = nullptr;
  if (!favorites) return;
  e.favoriteCount = [favorites](const std::string& path) { return favorites->countFor(path); };
  e.favoriteBytes = [favorites](const std::string& path) { return favorites->bytesFor(path); };
  e.refreshFavorite = [favorites](const std::string& path) { favorites->refresh(path, false); };
}

void installFavoritesPicker(std::function<void()> picker) {
  sidebar_detail::installedPicker() = std::move(picker);
}

// The pointers are stored one after the other and not as a unit. A poll that falls in between sees
// a missing service and reports no cache work. Passing null takes a service away again.
void installSidebarThumbnailServices(pm::cache::MultiResolutionCache* cache,
                                     pm::cache::ThumbnailScheduler* scheduler,
                                     pm::cache::FavoriteThumbnailStore* favorites) {
  sidebar_detail::InstalledThumbnails& t = sidebar_detail::installedThumbnails();
  t.cache = cache;
  t.scheduler = scheduler;
  t.favorites = favorites;
}

// With no subtitle the row's detail text is empty, as favoriteRow replaces the missing value with
// "".
std::optional<std::string> FavoritesListBase::favoriteSubtitle(const SidebarEnvironment&,
                                                               const pm::model::FavoriteFolder&) {
  return std::nullopt;
}

void FavoritesListBase::refreshFavoriteThumbnail(const SidebarEnvironment&,
                                                 std::unordered_map<std::string, double>&,
                                                 const std::string&) {}

// The ids are those that sidebarContextMenu gives its entries, so the two must change together. An
// unknown id does nothing. Without an installed list only the removal has an effect; the other two
// are just logged.
void FavoritesListBase::performFavoriteMenuAction(const SidebarEnvironment& environment,
                                                  const std::string& id, const pm::model::FavoriteFolder& f) {
  if (id == "removeFromFavorites") {
    if (pm::model::FolderManager* model = environment.folderManager ? environment.folderManager() : nullptr)
      model->removeFavoriteById(f.id);
  } else if (id == "locate") {
    pm::model::logStandIn("pm::browser::locateFavorite", f.path);
  } else if (id == "showInExplorer") {
    pm::model::logStandIn("pm::app::revealInExplorer", f.path);
  }
}

FavoritesListBase& favoritesList() {
  static FavoritesListBase* standIn = new FavoritesListBase; // lives for the process
  FavoritesListBase* installed = sidebar_detail::installedFavoritesList().load();
  return installed ? *installed : *standIn;
}

void installFavoritesList(FavoritesListBase* list) {
  sidebar_detail::installedFavoritesList().store(list);
}

// The order counts. The first poll runs before the first rebuild, so that rebuild can already show
// the cache status and the busy badges. The changes a poll finds only schedule a refresh, so
// polling this early does not build the sidebar twice at once.
NanoSidebarController::NanoSidebarController(PMNanoWindowStage* stage, SidebarEnvironment environment)
    : stage_(stage), env_(std::move(environment)) {
  stage_->setSidebarHost(this);
  observeModels();
  scheduleCachePoll();
  rebuild();
}

// The worker stops first because its jobs use the stage. The host is then withdrawn so that the
// stage does not call into a destroyed object. The shared pointer is reset only if it names this
// controller.
NanoSidebarController::~NanoSidebarController() {
  worker_.stop();
  if (stage_) stage_->setSidebarHost(nullptr);
  if (sidebar_detail::installed == this) sidebar_detail::installed = nullptr;
}

NanoSidebarController* NanoSidebarController::shared() {
  return sidebar_detail::installed;
}

// The observers may outlive the controller, and no call here removes them. Each therefore holds a
// weak pointer to alive_ and tests it before it touches any member through this.
void NanoSidebarController::observeModels() {
  std::weak_ptr<int> alive = alive_;
  if (env_.addPathObserver)
    env_.addPathObserver([this, alive](int32_t change, const std::string&) {
      if (!sidebar_detail::changeRefreshes(change) || alive.expired()) return;
      refreshSoon();
    });
  if (env_.onLanguageChanged)
    env_.onLanguageChanged([this, alive] {
      // The rebuild is posted instead of being run inside the language callback.
      if (!alive.expired()) env_.post(pm::model::whileAlive(alive, [this] { rebuild(); }));
    });
}

// Each run arms the next one, so a single call from the constructor keeps the poll going. A second
// call from elsewhere would start a second chain beside it.
void NanoSidebarController::scheduleCachePoll() {
  pollCache();
  env_.postAfter(sidebar_detail::kCachePollInterval,
                 pm::model::whileAlive(alive_, [this] { scheduleCachePoll(); }));
}

void NanoSidebarController::pollCache() {
  if (!env_.isRunning() || !env_.cacheWork) return;
  const std::optional<SidebarCacheWork> work = env_.cacheWork();
  if (!work) return;
  const int64_t queued = work->queued, running = work->running;
  std::string text;
  if (queued != 0 || running != 0) {
    text = "Cache: " + std::to_string(queued) + " in queue";
    if (running > 0) text += " \u00b7 " + std::to_string(running) + " running";
  }
  // As a set, the folders compare equal whatever order the cache lists them in, and duplicates do
  // not matter. A poll that finds nothing new therefore causes no rebuild.
  std::unordered_set<std::string> folders(work->queuedFolders.begin(), work->queuedFolders.end());
  if (text != statusText_ || folders != cachingFolders_) {
    statusText_ = std::move(text);
    cachingFolders_ = std::move(folders);
    refreshSoon();
  }
}

// True when the favourite itself or a folder below it is queued. The slash at the end of the
// prefix keeps siblings apart: "/photos" matches "/photos/2020" but not "/photos2". A key that
// already ends in a slash, such as a root, is not given a second one.
bool NanoSidebarController::isBeingCached(const std::string& favoriteKey) const {
  if (cachingFolders_.empty() || favoriteKey.empty()) return false;
  const std::string prefix = favoriteKey.back() == '/' ? favoriteKey : favoriteKey + "/";
  for (const std::string& folder : cachingFolders_)
    if (folder == favoriteKey || folder.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// The first call starts the delay and later ones join it without extending it, so a steady stream
// of changes cannot put the rebuild off for ever.
void NanoSidebarController::refreshSoon() {
  if (refreshPending_) return;
  refreshPending_ = true;
  env_.postAfter(sidebar_detail::kRefreshDelay, pm::model::whileAlive(alive_, [this] {
                   // Cleared before the rebuild, so that a change arriving while it runs schedules
                   // another one.
                   refreshPending_ = false;
                   rebuild();
                 }));
}

// Builds a whole new sidebar object and hands it to the stage, filling nodes_ and images_ on the
// way. Without a model it returns before anything is cleared, so the last sidebar keeps working.
void NanoSidebarController::rebuild() {
  namespace d = sidebar_detail;
  pm::model::FolderManager* model = env_.isRunning() ? env_.folderManager() : nullptr;
  if (!model) return;
  nodes_.clear();
  images_.clear();
  auto sidebar = std::make_shared<PMNanoSidebar>();
  sidebar->addTitle = pm::l10n::tr(std::string("Add Folder\u2026"));
  sidebar->sections.push_back(favoritesSection(*model));
  sidebar->status = statusText_;
  sidebar->favoriteCount = static_cast<int64_t>(model->favoriteFolders().size());
  sidebar->splitFraction = env_.splitPosition ? env_.splitPosition() : d::kDefaultSplit;
  sidebar->defaultSplitFraction = d::kDefaultSplit;
  sidebar->minUpperHeight = d::kMinTopHeight;
  sidebar->minLowerHeight = d::kMinBottomHeight;
  stage_->setSidebar(std::move(sidebar));
  // The numbers hold only weak pointers to the images. Dropping the expired ones keeps the map
  // from growing with each picture that is replaced.
  for (auto it = imageNumbers_.begin(); it != imageNumbers_.end();)
    it = it->second.first.expired() ? imageNumbers_.erase(it) : std::next(it);
}

// An image that is still alive keeps its number, and so its key, across rebuilds; a new image gets
// a new key. No image gives an empty key. The entry in images_ keeps the picture alive until the
// next rebuild so that sidebarWantsImage can find it.
std::string NanoSidebarController::imageKeyFor(const ImagePtr& image) {
  if (!image) return {};
  auto& entry = imageNumbers_[image.get()];
  // An expired entry at this address belongs to an image that is gone: the new one gets a number.
  if (entry.second == 0 || entry.first.expired()) entry = {image, nextImageNumber_++};
  std::string key = "sb|img|" + std::to_string(entry.second);
  images_[key] = image;
  return key;
}

PMNanoSidebarSection NanoSidebarController::favoritesSection(pm::model::FolderManager& model) {
  namespace d = sidebar_detail;
  PMNanoSidebarSection section;
  const auto& favorites = model.favoriteFolders();
  section.key = d::kFavorites;
  section.title = pm::l10n::tr(std::string("Favorites"));
  section.symbol = "star";
  section.countText = std::to_string(favorites.size());
  // No entry means expanded, so the section starts open until the user closes it.
  const auto found = expandedSections_.find(d::kFavorites);
  section.expanded = found == expandedSections_.end() || found->second;
  section.extraSpace = d::kFavoritesBottomSpacing;
  if (section.expanded)
    for (size_t i = 0; i < favorites.size(); ++i)
      section.items.push_back(favoriteRow(model, favorites[i], static_cast<int64_t>(i)));
  return section;
}

PMNanoSidebarItem NanoSidebarController::favoriteRow(pm::model::FolderManager& model,
                                                     const pm::model::FavoriteFolder& f, int64_t index) {
  PMNanoSidebarItem row;
  row.kind = SidebarItemLocation;
  row.key = "fav:" + f.path;
  // The row keeps its own copy of the favourite, because clicks and menus arrive later, when the
  // model's list may have changed.
  nodes_.insert_or_assign(row.key, f);
  row.favoriteIndex = index;
  const std::string name = f.displayName();
  const std::string ext = pm::path::extension(name);
  if (f.notAFolder && !ext.empty()) {
    // The extra 1 is the dot: "IMG_1.jpg" has 9 characters and the extension "jpg" has 3, which
    // leaves the 5 of "IMG_1" for the title and ".jpg" for the second text.
    row.title = name.substr(0, name.size() - ext.size() - 1);
    row.secondText = "." + ext;
  } else {
    row.title = name;
  }
  // The open folder, unless a filter or a search stands in for it.
  const std::optional<std::string> current = model.listedFolder();
  row.selected = current && pm::path::samePath(*current, f.path);
  const bool diskConnected = f.volumeAvailable;
  row.dimmed = !diskConnected || f.missing;
  // A missing folder wins over a disconnected disk, so a favourite with both states reads "Folder
  // not found". The disk badge further down is still added.
  if (f.missing) {
    row.detailText = pm::l10n::tr(std::string("Folder not found"));
    row.detailTooltip = pm::l10n::tr(
        std::string("This favourite\u2019s folder was renamed, moved or deleted outside Plovermark and could "
                    "not be found. "
                    "Use Locate\u2026 to point the favourite at it again, or Remove from Favorites."));
    row.symbol = "questionmark.folder";
  } else if (!diskConnected) {
    row.detailText = pm::l10n::tr(std::string("Disk not connected"));
    row.detailTooltip = pm::l10n::tr(std::string("This favourite lives on an external disk that is not "
                                                 "connected. Reconnect it and the folder comes back "
                                                 "by itself \u2014 nothing was removed."));
    row.symbol = "externaldrive.badge.xmark";
  } else {
    row.detailTooltip = pm::l10n::tr(std::string("Photos in this folder and its subfolders. Page documents "
                                                 "(PDF, SVG, AI, EPS) are not counted, so this "
                                                 "can be lower than the grid's image count."));
    row.symbol = f.notAFolder ? "photo" : "folder.fill";
    row.detailText = favoritesList().favoriteSubtitle(env_, f).value_or("");
    // The picture is read from what the store has now, and the favourites list is then given the
    // chance to refresh it. thumbnailRefreshTimes_ is a member, so its times survive from one
    // rebuild to the next.
    if (env_.favoriteImage) row.imageKey = imageKeyFor(env_.favoriteImage(f.path));
    favoritesList().refreshFavoriteThumbnail(env_, thumbnailRefreshTimes_, f.path);
  }
  if (diskConnected && isBeingCached(f.key)) {
    row.badges |= SidebarBadgeBusy;
    row.busyTooltip = pm::l10n::tr(std::string("Caching thumbnails in this folder\u2026"));
  }
  // The volume is asked about once per favourite key, and the answer is reused by later rebuilds.
  // If the environment has no such callback, false is remembered.
  auto memo = externalDiskMemo_.find(f.key);
  if (memo == externalDiskMemo_.end())
    memo =
        externalDiskMemo_.emplace(f.key, env_.isOnSecondaryVolume && env_.isOnSecondaryVolume(f.path)).first;
  if (memo->second) {
    row.badges |= diskConnected ? SidebarBadgeDisk : SidebarBadgeOffline;
    row.diskTooltip =
        pm::l10n::tr(std::string(diskConnected ? "On an external disk" : "External disk not connected"));
  }
  return row;
}

// A key from an older sidebar may no longer be in nodes_; the click is then ignored.
void NanoSidebarController::sidebarActivate(const std::string& key, int64_t) {
  const auto found = nodes_.find(key);
  pm::model::FolderManager* model = env_.folderManager();
  if (found == nodes_.end() || !model) return;
  const std::string path = found->second.path; // navigateTo may change the model's favourites
  model->navigateTo(path);
  rebuild();
}

// A missing entry counts as expanded here too, so the first toggle stores false and closes the
// section. Toggles for parts other than 1 are ignored.
void NanoSidebarController::sidebarToggle(const std::string& key, int64_t part) {
  if (part != 1) return;
  const auto found = expandedSections_.find(key);
  const bool expanded = found == expandedSections_.end() || found->second;
  expandedSections_[key] = !expanded;
  rebuild();
}

void NanoSidebarController::sidebarAddFolder() {
  if (env_.addFavoritesFromPicker) env_.addFavoritesFromPicker();
}

void NanoSidebarController::sidebarContextMenu(const std::string& key, NUIPoint point) {
  const auto found = nodes_.find(key);
  if (found == nodes_.end()) return;
  NUIStageView* view = stage_->stageView();
  NUIOverlayHost* overlays = view ? view->overlayHost() : nullptr;
  if (!overlays) return;
  // Copied because the chosen action runs after the menu has closed, and a rebuild in the meantime
  // would clear nodes_ and leave the iterator dangling.
  const pm::model::FavoriteFolder f = found->second;
  std::vector<PMMenuItem> items;
  auto item = [](const char* title, const char* id) {
    PMMenuItem m;
    m.title = pm::l10n::tr(std::string(title));
    m.id = id;
    return m;
  };
  PMMenuItem separator;
  separator.separator = true;
  if (f.missing) {
    items.push_back(item("Locate\u2026", "locate"));
    items.push_back(separator);
  }
  items.push_back(item("Show in File Explorer", "showInExplorer"));
  items.push_back(separator);
  items.push_back(item("Remove from Favorites", "removeFromFavorites"));
  const std::string chosen = overlays->runMenu(items, point);
  // An empty id means that nothing was chosen.
  if (!chosen.empty()) favoritesList().performFavoriteMenuAction(env_, chosen, f);
}

// The stage asks by the key that imageKeyFor made. Scaling runs on the worker and the result is
// posted back. An unknown key, or any request after shutdown, is answered with an empty picture of
// size 0 x 0.
void NanoSidebarController::sidebarWantsImage(const std::string& name) {
  PMNanoWindowStage* stage = stage_;
  const auto found = images_.find(name);
  auto noPicture = [stage, name] { stage->setImage({}, 0, 0, name); };
  if (found == images_.end() || stopped_) {
    env_.post(pm::model::whileAlive(alive_, noPicture));
    return;
  }
  std::weak_ptr<int> alive = alive_;
  // The job holds its own reference to the image, so a rebuild that clears images_ cannot free the
  // pixels while they are being read. It captures copies of what it needs and not this.
  worker_.post([stage, name, image = found->second, post = env_.post, alive] {
    // Shared so that copying the posted callback copies a pointer and not the pixels.
    auto pixels = std::make_shared<std::vector<unsigned char>>();
    int width = 0, height = 0;
    if (!downscaleToFit(*image, sidebar_detail::kRowPictureLimit, *pixels, width, height)) {
      pixels->clear();
      width = height = 0;
    }
    post(pm::model::whileAlive(
        alive, [stage, name, pixels, width, height] { stage->setImage(*pixels, width, height, name); }));
  });
}

// Positions reported during a drag are ignored; only the final one is stored. The rebuild then
// reads it back through splitPosition.
void NanoSidebarController::sidebarSetSplitPosition(double fraction, bool commit) {
  if (!commit) return;
  if (env_.storeSplitPosition) env_.storeSplitPosition(fraction);
  rebuild();
}

// The target is a gap between rows, from 0 to the count. With from = 1, the gaps 1 and 2 both lie
// next to the row and would leave the order as it is, so no move is made. The range is checked
// inside the posted task, against the list as it is by then.
void NanoSidebarController::sidebarReorderFavoriteFrom_to(int64_t from, int64_t to) {
  env_.post(pm::model::whileAlive(alive_, [this, from, to] {
    if (pm::model::FolderManager* model = env_.folderManager()) {
      const int64_t count = static_cast<int64_t>(model->favoriteFolders().size());
      if (from >= 0 && from < count) {
        const int64_t at = std::clamp<int64_t>(to, 0, count);
        if (at != from && at != from + 1) model->moveFavorite(size_t(from), size_t(at));
      }
    }
    rebuild();
  }));
}

// Only an empty drag is refused here. Whether the paths are usable is decided in
// insertDroppedFavorites, so that hovering needs no disk access.
int NanoSidebarController::sidebarCanAcceptDrop(const PMDragInfo& drag) {
  return drag.paths.empty() ? 0 : 1;
}

// True means the drop was taken, not that something was added: the paths are copied and handled in
// a posted task, where each may still be ignored.
bool NanoSidebarController::sidebarPerformDrop_atIndex(const PMDragInfo& drag, int64_t index) {
  if (drag.paths.empty()) return false;
  env_.post(pm::model::whileAlive(alive_, [this, paths = drag.paths, index] {
    insertDroppedFavorites(paths, index);
    rebuild();
  }));
  return true;
}

// Inserts the paths in the order dropped, with position as the gap for the next one. Dropping D
// and a new X at 1 on A B C D first gives A D B C, then A D X B C.
void NanoSidebarController::insertDroppedFavorites(const std::vector<std::string>& paths, int64_t index) {
  pm::model::FolderManager* model = env_.folderManager();
  if (!model) return;
  const auto count = [model] { return static_cast<int64_t>(model->favoriteFolders().size()); };
  // An index outside the list is brought to its nearest end, so a drop below the last row appends.
  int64_t position = std::clamp<int64_t>(index, 0, count());
  int addedFolders = 0, addedPhotos = 0, moved = 0, ignored = 0;
  std::optional<std::string> toOpen;
  for (const std::string& dropped : paths) {
    const std::string p = pm::path::normalized(dropped);
    const bool isFolder = !p.empty() && pm::path::isDirectory(p);
    // Skipped are empty paths, paths that do not exist, and files of an unsupported type; folders
    // need no type check.
    if (p.empty() || !pm::path::exists(p) || (!isFolder && !pm::filetypes::isSupportedFile(p))) {
      ++ignored;
      continue;
    }
    const std::string key = pm::path::key(p);
    const auto& favorites = model->favoriteFolders();
    const auto existing =
        std::find_if(favorites.begin(), favorites.end(), [&](const auto& f) { return f.key == key; });
    if (existing != favorites.end()) {
      const int64_t m = existing - favorites.begin();
      // Read before the move below, which changes the list that the iterator points into. The
      // first usable path wins, so later ones do not change what is opened.
      if (!toOpen) toOpen = existing->path;
      if (position != m && position != m + 1) {
        model->moveFavorite(size_t(m), size_t(position));
        ++moved;
      }
      // A favourite from at or after the gap now sits at position, so the next gap is one further
      // on. One from before the gap leaves the numbering as it was: moving A to gap 2 in A B C D
      // gives B A C D, and gap 2 already follows A.
      if (m >= position) ++position;
      continue;
    }
    const int64_t before = count();
    model->insertFavorite(p, size_t(position));
    // An unchanged count shows that the model did not take the path, so it is counted as ignored
    // and the gap stays.
    if (count() == before) {
      ++ignored;
      continue;
    }
    ++(isFolder ? addedFolders : addedPhotos);
    if (!toOpen) toOpen = p;
    ++position;
  }
  std::string line = "Favorites: " + std::to_string(addedFolders) + " cartelle aggiunte dal drop";
  if (addedPhotos > 0) line += ", " + std::to_string(addedPhotos) + " foto secche";
  if (moved > 0) line += ", " + std::to_string(moved) + " gia' preferiti spostati";
  if (ignored > 0) line += ", " + std::to_string(ignored) + " ignorati";
  line += " - " + std::to_string(paths.size()) + " elementi lasciati in posizione " + std::to_string(index);
  pm::log::write("app", line);
  if (toOpen) {
    pm::log::write("app", "Preferiti: drop in posizione " + std::to_string(index) + " - ora " +
                              std::to_string(count()) + " preferiti, selezionato \u00ab" +
                              pm::path::lastComponent(*toOpen) + "\u00bb");
    // Opened so that the caller's rebuild shows the new rows even if the section was closed.
    expandedSections_[sidebar_detail::kFavorites] = true;
    model->navigateTo(*toOpen);
  } else {
    pm::log::write("app", "Preferiti: drop di " + std::to_string(paths.size()) + " elemento/i in posizione " +
                              std::to_string(index) + " - niente di aggiungibile");
  }
}

// The flag is set first, so that image requests from now on are answered empty and not queued on a
// stopped worker. The controller stays installed as the stage's host.
void NanoSidebarController::shutdown() {
  stopped_ = true;
  worker_.stop();
}

// Only the first successful call creates a controller. Later calls return it and ignore both
// arguments. The result is null when the stage is not a PMNanoWindowStage, and a later call may
// then still succeed.
NanoSidebarController* installNanoSidebarController(NUIStageDelegate* stage, SidebarEnvironment environment) {
  if (sidebar_detail::installed) return sidebar_detail::installed;
  auto* windowStage = dynamic_cast<PMNanoWindowStage*>(stage);
  if (!windowStage) return nullptr;
  // Lives for the process, as the stage's sidebar host.
  sidebar_detail::installed = new NanoSidebarController(windowStage, std::move(environment));
  return sidebar_detail::installed;
}

void shutdownSidebarController() {
  if (sidebar_detail::installed) sidebar_detail::installed->shutdown();
}

// Shrinks by averaging the block of source pixels under each target pixel, and never enlarges. For
// a limit of 128, 4000 x 3000 becomes 128 x 96. The output is tightly packed RGBA with
// premultiplied colour. On false, none of the outputs has been touched.
bool downscaleToFit(const vxlib::imageio::Image& image, int limit, std::vector<unsigned char>& out,
                    int& outWidth, int& outHeight) {
  const int w = image.width, h = image.height;
  if (w <= 0 || h <= 0 || image.pixels.empty() || image.format != vxlib::imageio::PixelFormat::rgba8)
    return false;
  const uint64_t stride = image.rowBytes == 0 ? uint64_t(w) * 4 : image.rowBytes;
  // The last row needs no padding. With 10 x 3 pixels and a stride of 48, 40 + 2 * 48 = 136 bytes
  // are enough, not 144.
  if (stride < uint64_t(w) * 4 || image.pixels.size() < uint64_t(w) * 4 + stride * uint64_t(h - 1))
    return false;
  const double s = std::min(1.0, double(limit) / std::max(w, h));
  const int nw = sidebar_detail::scaledSide(w, s), nh = sidebar_detail::scaledSide(h, s);
  out.assign(size_t(nw) * nh * 4, 0);
  // Colours are weighted by alpha before averaging, so that the hidden colour of transparent
  // pixels does not bleed into the edges.
  const bool premultiply = image.hasAlpha && !image.premultiplied;
  for (int y = 0; y < nh; ++y) {
    // The start is rounded down and the end up, so each source pixel is covered and neighbouring
    // blocks may share one. Going from 300 to 128, block 0 covers 0 to 2 and block 1 covers 2 to
    // 4. The outer limits keep a block at least one pixel long and inside the image.
    const int y0 = int(int64_t(y) * h / nh);
    const int y1 = std::min(h, std::max(y0 + 1, int((int64_t(y + 1) * h + nh - 1) / nh)));
    for (int x = 0; x < nw; ++x) {
      const int x0 = int(int64_t(x) * w / nw);
      const int x1 = std::min(w, std::max(x0 + 1, int((int64_t(x + 1) * w + nw - 1) / nw)));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t* row = image.pixels.data() + stride * uint64_t(sy);
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* px = row + size_t(sx) * 4;
          const unsigned a = image.hasAlpha ? px[3] : 255;
          // Adding 127 rounds the division to the nearest value: 200 at alpha 128 gives 25727 /
          // 255 = 100.
          for (int c = 0; c < 3; ++c) sum[c] += premultiply ? (px[c] * a + 127) / 255 : px[c];
          sum[3] += a;
        }
      }
      const uint64_t k = uint64_t(y1 - y0) * (x1 - x0);
      unsigned char* dst = out.data() + (size_t(y) * nw + x) * 4;
      // Adding half the pixel count rounds the average to nearest. The count is at least 1, since
      // no block is empty.
      for (int c = 0; c < 4; ++c) dst[c] = static_cast<unsigned char>((sum[c] + k / 2) / k);
    }
  }
  outWidth = nw;
  outHeight = nh;
  return true;
}

} // namespace pm::browser
