// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/app/browser_wiring.h"

#include "browser/controllers/browser_controllers.h"
#include "browser/controllers/browser_services.h"
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/file_operations.h"
#include "browser/controllers/grid_guards.h"
#include "browser/controllers/inspector_controller.h"
#include "browser/controllers/sidebar_controller.h"
#include "browser/controllers/sidecar_command_services.h"
#include "browser/inspector/inspector_tabs.h"
#include "browser/inspector/xmp_operations_log.h"
#include "browser/services/browser_notices.h"
#include "browser/services/browser_service_objects.h"
#include "browser/services/browser_services.h"
#include "browser/viewer/favorites_list.h"
#include "browser/viewer/grid_support_install.h"
#include "browser/viewer/grid_thumbnails.h"
#include "browser/viewer/open_with.h"
#include "browser/viewer/viewer_install.h"
#include "browser/viewer/viewer_services.h"
#include "browser/viewer/xmp_data_window.h"
#include "cache/texture_preloader.h"
#include "cache/thumbnail_scheduler.h"
#include "decode/media_facts.h"
#include "develop/develop_gpu.h"
#include "develop/develop_gpu_device.h"
#include "editor/camera_profile_hooks.h"
#include "editor/camera_profile_menu.h"
#include "editor/controller_openfx.h"
#include "editor/editor_controller.h"
#include "foundation/text.h"
#include "mcp/protocol.h"
#include "raw/camera_profile_catalog.h"
#include "search/search_service.h"
#include "search/vision_setup.h"
#include "win/native/file_dialogs.h"
#include "win/window/activation_watch.h"
#include "win/window/favorite_dialogs.h"
#include "win/window/message_box.h"
#include "win/window/settings/settings_window.h"
#include "win/window/system_beep.h"
#include "win/window/text_dialog.h"
#include "win/window/theme_icons.h"
#include "win/window/welcome/welcome_window.h"
#include "win/window/xmp_data_window.h"
#include "xmp/develop_settings.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace pm::app {

namespace {

// The main window's native windows with the Settings and welcome windows built in.
class NativeWindowsWithSettings : public pm::window::NativeDialogs {
public:
  bool hasSettingsWindow() override { return true; }
  bool showSettingsPane(const std::string& pane, std::string* error) override {
    return pm::settings::showWindowPane(pane, error);
  }
  std::vector<std::string> settingsPaneTitles() override { return pm::settings::listedPaneTitles(); }
  void closeSettingsWindow() override { pm::settings::closeForShutdown(); }
  bool hasWelcomeWindow() override { return true; }
  void showWelcomeForLaunch() override { pm::welcome::window::showForLaunch(); }
  void waitForWelcomeActivation() override { pm::welcome::window::waitForActivation(); }
  void closeWelcomeWindow() override { pm::welcome::window::destroy(); }
  void hideWelcome() override { pm::welcome::window::close(); }
  bool isWelcomeVisible() override { return pm::welcome::window::isVisible(); }
  bool isWelcomeParked() override { return pm::welcome::window::isParked(); }
};

// Trimmed, as the develop reads them.
std::string chosenProfile(const pm::xmp::CameraRawSettings* settings) {
  return settings && settings->jwCameraProfile ? pm::text::trimWhitespace(*settings->jwCameraProfile)
                                               : std::string();
}
std::string chosenProfileLook(const pm::xmp::CameraRawSettings* settings) {
  return settings && settings->jwCameraProfileLook ? pm::text::trimWhitespace(*settings->jwCameraProfileLook)
                                                   : std::string();
}

} // namespace

void installBrowserServices() {
  // The develop core's side of the browser services and the editor's camera-profile hooks and
  // effective profiles and its OpenFX set-up.
  pm::browser::BrowserSlots slots;
  slots.releaseGpuContext = [] { pm::develop::JWDevelopGPUQuiesce(); };
  slots.setOrientationProvider = [](int (*hook)(const char*)) { pm::develop::JWSetOrientationHook(hook); };
  slots.installCameraProfileSupport = [] { pm::editor::installCameraProfileHooks(); };
  slots.installOpenFX = [] { pm::editor::installOpenFX(); };
  // A photo's camera profile and look as its sidecar settings choose them (the camera's default
  // when they choose none), and the catalogue's resolution of that pair.
  slots.effectiveCameraProfile = [](const std::string& path, const pm::xmp::CameraRawSettings* settings) {
    return pm::raw::effectiveCameraProfile(path, settings);
  };
  slots.cameraProfileKey = [](const std::string& path, const pm::xmp::CameraRawSettings* settings) {
    return pm::editor::resolvedCameraProfile(path, chosenProfile(settings), chosenProfileLook(settings));
  };
  // The search service over the browser services' cache, scheduler, governor, file monitor and
  // preferences; its indexer is the folder model's search hooks.
  slots.startSearch = [](std::function<void(const std::string&)> logger) {
    pm::browser::Services& s = pm::browser::services();
    pm::search::service::Deps deps;
    deps.prefs = s.prefs;
    deps.cache = s.cache;
    deps.scheduler = s.scheduler;
    deps.governor = s.governor;
    deps.fileMonitor = s.fileMonitor;
    deps.log = std::move(logger);
    pm::search::service::start(std::move(deps));
  };
  slots.searchIndexer = []() -> pm::model::FolderManagerSearchHooks* {
    return pm::search::service::indexer();
  };
  // The vision: its label vocabulary, language and analysis, once the service has started.
  slots.startVision = [] { pm::search::vision::start(); };
  slots.stopSearch = [] { pm::search::service::stop(); };
  slots.noteMetadataChanged = [](const std::string& path) {
    if (pm::search::SearchIndexer* indexer = pm::search::service::indexer())
      indexer->noteMetadataChanged(path);
  };
  slots.editorOpenPhoto = []() -> std::optional<std::string> {
    if (!pm::editor::isOpen()) return std::nullopt;
    return pm::editor::openPath();
  };
  pm::search::installSearchService(&pm::search::searchServiceObject());
  pm::browser::installBrowserSlots(std::move(slots));
  // The shell's Browser service and the controllers' browser services.
  pm::browser::installServiceObjects();
  // The program became the active application, or stopped being it.
  pm::window::watchApplicationActivation([](bool active) { pm::browser::appActivationChanged(active); });
}

void installBrowserWiring() {
  installBrowserServices();
  pm::browser::CoordinatorServices services;
  services.beep = [] { systemBeep(); };
  services.revealInFileManager = [](const std::string& path) { showInFileManager(path); };
  // The scroll memory and the offline shadow are the browser services' (their stand-ins until
  // the services install their own object).
  services.noteScrollOffset = [](double offset) { pm::browser::noteScrollOffset(offset); };
  services.takePendingScrollOffset = [] { return pm::browser::takeRestoredScrollOffset(); };
  services.isShadowedPath = [](const std::string& path) { return pm::browser::isShadowedPath(path); };
  // A cell's alias mark, read from the file's stamp; a video's duration once its facts were read.
  services.aliasOriginReader = [](const std::string& path) {
    return pm::browser::fileops::aliasOriginOf(path);
  };
  services.mediaDuration = [](const std::string& path) -> std::optional<double> {
    const std::optional<pm::decode::MediaFacts> facts = pm::decode::cachedMediaFacts(path);
    if (!facts || !(facts->duration > 0)) return std::nullopt;
    return facts->duration;
  };
  pm::browser::installCoordinatorServices(std::move(services));
  // The text question (rename) and the other native windows lower layers ask for.
  static NativeWindowsWithSettings* windows = new NativeWindowsWithSettings; // lives for the process
  pm::services::install(windows);
  // The grid commands' message box, and the agent's state that turns it into a notice.
  pm::browser::GuardHooks guards;
  guards.alertBox = [](const std::string& title, const std::string& message, bool warning, bool offerCancel) {
    return pm::window::runMessageBox(title, message, warning, offerCancel);
  };
  guards.isAgentActive = [] { return pm::mcp::protocol::isAgentActive(); };
  guards.isDrivingCommand = [] { return pm::mcp::protocol::isDrivingCommand(); };
  pm::browser::installGuardHooks(std::move(guards));
  // The favourites' Locate… and Show in File Explorer.
  pm::browser::FavoritesListHooks favorites;
  favorites.locateFavorite = [](const std::string& path) { pm::browser::locateFavorite(path); };
  favorites.revealInExplorer = [](const std::string& path) { showInFileManager(path); };
  pm::browser::installFavoritesListService(std::move(favorites));
  // The sidebar's Add Folder… picks folders for the favourites.
  pm::browser::installFavoritesPicker([] { pm::browser::addFavoritesFromPicker(); });
  // Open With through the desktop's applications.
  pm::browser::openwith::installOpenWithService();
  // The XMP data window is a GTK window of the main window's side.
  pm::browser::installXMPDataWindowService(
      [](const std::string& title, const std::string& text) { pm::window::showXMPDataWindow(title, text); });
  // The grid's thumbnail requests and background probes; folders show the icon theme's folder.
  pm::browser::GridThumbnailServices thumbnails;
  thumbnails.themeFolderIcon = [] { return pm::window::themeIconImage("folder", 256); };
  pm::browser::installGridThumbnailServices(std::move(thumbnails));
  pm::browser::installGridSupport();
  // The controllers' object with the full-screen viewer's operations.
  pm::browser::installViewerControllers();
  // The inspector's tabs; the sidecar operations' log goes in place just before its controller.
  pm::browser::setInspectorTabs(pm::browser::inspector::makeTab,
                                pm::browser::inspector::xmpOperationsInstall);
}

void useBrowserServicesInViews() {
  pm::browser::Services& s = pm::browser::services();
  if (!pm::browser::detail::isRunning()) return;
  pm::browser::useGridThumbnailCache(s.cache, s.folderPreviews);
  pm::browser::useViewerCache(s.cache, s.preloader);
  pm::browser::useSidecarCommandCache(s.cache);
  pm::browser::installSidebarThumbnailServices(s.cache, s.scheduler, s.favoriteThumbnails);
  // The grid's visible range steers the folder's walk and the texture preloader, and its scrolls
  // hold the scheduler's background feeding back. Each reads the services when called: they go
  // when the browser services stop.
  pm::browser::CoordinatorServices hints;
  hints.noteInteraction = [] {
    pm::browser::Services& now = pm::browser::services();
    if (pm::browser::detail::isRunning() && now.scheduler) now.scheduler->noteGridActivity();
  };
  hints.noteVisible = [](const std::string& path) {
    pm::browser::Services& now = pm::browser::services();
    if (pm::browser::detail::isRunning() && now.scheduler) now.scheduler->noteVisible(path);
  };
  hints.noteVisibleWindow = [](int64_t visibleCount, int64_t centre) {
    pm::browser::Services& now = pm::browser::services();
    if (!pm::browser::detail::isRunning() || !now.preloader) return;
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    now.preloader->noteVisibleRange(clamp32(visibleCount), clamp32(centre));
  };
  pm::browser::installCoordinatorServices(std::move(hints));
}

} // namespace pm::app
