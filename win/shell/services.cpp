// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins of the later subsystems' services, and the forwarding to what is installed.
#include "win/shell/services.h"

#include "foundation/stand_ins.h"
#include "win/shell/l10n.h"
#include "win/shell/shell_utils.h"

#include <atomic>
#include <cmath>
#include <utility>

namespace pm::services {
namespace {

void standIn(std::string_view name, std::string_view detail = {}) {
  pm::standin::announce("app", name, detail);
}

// What the user sees when a command reaches a subsystem that is not built yet: a notice naming it.
void notBuiltYet(const char* text) {
  // The English text is also the key for its translation, so a change of wording has to be made in
  // the translations as well.
  pm::app::showNoteIfAny(pm::l10n::tr(text));
}

// The installed object of a group, else its stand-in (a base-class object, never destroyed).
template <class T> struct Slot {
  // Atomic because one thread may install while another calls through the slot. The slot does not
  // own the object and never deletes it.
  std::atomic<T*> installed{nullptr};
  T* get() {
    // Created on the first get for this T, even when an object is installed by then. Since it is
    // never deleted, calls made late during exit still find a live object.
    static T* standInObject = new T;
    // Loaded once into a local, so the test and the return see the same pointer; with two loads an
    // install of null in between could make this return null.
    T* s = installed.load();
    return s ? s : standInObject;
  }
};

// The slots are constant-initialised to null before any dynamic initialiser runs, so install also
// works from a static initialiser in another source file. The namespaces further down reach them
// by qualified name.
Slot<FolderModel> folderModel;
Slot<Browser> browserSlot;
Slot<BrowserControllers> controllersSlot;
Slot<Editor> editorSlot;
Slot<Presets> presetsSlot;
Slot<Export> exportSlot;
// The folder model has no stand-in object: the browser services report none until one is installed.
std::atomic<pm::model::FolderManagerBase*> folderManagerSlot{nullptr};
Slot<AiMasks> aiSlot;
Slot<Mcp> mcpSlot;
Slot<NativeWindows> windowsSlot;
Slot<Updater> updaterSlot;
Slot<Feedback> feedbackSlot;

std::atomic<bool> browserStarted{false};

// The groups still without their object, by the names their stand-ins log.
void listEmptyShellGroups(pm::standin::Names& out) {
  using pm::standin::addWhenEmpty;
  // Tests the pointer itself, because get never returns null and so cannot show that a group is
  // empty.
  addWhenEmpty(out, !browserSlot.installed.load(),
               {"pm::browser::start", "pm::browser::stop", "pm::browser::openWhenReady",
                "pm::browser::openPath", "pm::browser::setBackingScale"});
  addWhenEmpty(out, !controllersSlot.installed.load(),
               {"pm::browser::showNotice", "pm::browser::installSidebarController",
                "pm::browser::installFilterController", "pm::browser::installInspectorController",
                "pm::browser::installGridCoordinator", "pm::browser::installViewer"});
  addWhenEmpty(out, !controllersSlot.get()->windowController(),
               {"pm::browser::NanoWindowController::attach", "pm::browser::NanoWindowController::start",
                "pm::browser::NanoWindowController::focusSearch"});
  addWhenEmpty(out, !editorSlot.installed.load(),
               {"pm::editor::closeAtExit", "pm::editor::showNegativeDevelopment", "pm::editor::openInEditor",
                "pm::editor::copyRawSettings"});
  // These log under pm::editor, where their free functions live, although they have a slot of
  // their own.
  addWhenEmpty(
      out, !presetsSlot.installed.load(),
      {"pm::editor::applyPresetOnto", "pm::editor::pasteDevelopOnto", "pm::editor::pasteSpecialOnto"});
  addWhenEmpty(out, !exportSlot.installed.load(), {"pm::exportsvc::convertSelection"});
  // Quick export is asked about separately, so an export object that only converts still has these
  // two names listed as empty.
  addWhenEmpty(out, !exportSlot.get()->hasQuickExport(),
               {"pm::exportsvc::waitAtQuit", "pm::exportsvc::quickExportSelection"});
  addWhenEmpty(out, !aiSlot.installed.load(),
               {"pm::ai::installProvider", "pm::ai::runtimeAvailable", "pm::ai::prepareKind"});
  addWhenEmpty(out, !mcpSlot.installed.load(),
               {"pm::mcp::runStdioBridge", "pm::mcp::startProviders", "pm::mcp::stop"});
  // The native windows' object may serve the text question before the settings and welcome
  // windows exist: each says whether it is there.
  addWhenEmpty(out, !windowsSlot.get()->hasSettingsWindow(),
               {"pm::settings::showPane", "pm::settings::paneTitles", "pm::settings::closeWindow"});
  addWhenEmpty(out, !windowsSlot.get()->hasWelcomeWindow(),
               {"pm::welcome::showForLaunch", "pm::welcome::waitForActivation", "pm::welcome::closeWindow"});
  addWhenEmpty(out, !windowsSlot.installed.load(),
               {"pm::ui::askText", "pm::ui::chooseFilesToOpen", "pm::ui::confirm", "pm::ui::inform",
                "pm::ui::chooseChecks", "pm::ui::chooseSaveFile", "pm::ui::showInFileManager"});
  addWhenEmpty(out, !updaterSlot.installed.load(), {"pm::update::stopUpdater"});
  addWhenEmpty(out, !feedbackSlot.installed.load(),
               {"pm::feedback::prepareCrashCapture", "pm::feedback::startHub",
                "pm::feedback::deliverPendingCrash", "pm::feedback::openWindow", "pm::feedback::toggleWindow",
                "pm::feedback::stopHub", "pm::feedback::markExiting"});
}

// Nothing reads this constant; its initialiser does the registering during static initialisation.
// The function is handed over rather than a finished list, so the slots are examined when it is
// called.
[[maybe_unused]] const bool shellServicesCensus =
    pm::standin::registerTable("shell services", listEmptyShellGroups);

} // namespace

// Without a folder model every picture counts as upright and not mirrored. The output is set even
// so, and the caller never sees a stale value.
bool FolderModel::orientationOf(std::string_view, int& quarterTurns) {
  quarterTurns = 0;
  return false;
}

void Browser::openPath(const std::string& path) {
  standIn("pm::browser::openPath", path);
}
// Lets a folder manager be installed on its own, without a Browser object. The result is null
// until that happens.
pm::model::FolderManagerBase* Browser::folderManager() {
  return folderManagerSlot.load();
}
bool Browser::canUndo() {
  return false;
}
bool Browser::canRedo() {
  return false;
}
// Empty to match canUndo, which reports nothing to undo.
std::string Browser::undoTitle() {
  return {};
}
std::string Browser::redoTitle() {
  return {};
}
void Browser::setBackingScale(double) {
  standIn("pm::browser::setBackingScale");
}

// Only the text reaches the log. The detail and kind are dropped, and the action is neither kept
// nor called.
void BrowserControllers::showNotice(const std::string& text, const std::string&, int, std::function<void()>) {
  standIn("pm::browser::showNotice", text);
}
void BrowserControllers::installSidebarController(NUIStageDelegate*) {
  standIn("pm::browser::installSidebarController");
}
void BrowserControllers::installFilterController(NUIStageDelegate*) {
  standIn("pm::browser::installFilterController");
}
void BrowserControllers::installInspectorController(NUIStageDelegate*) {
  standIn("pm::browser::installInspectorController");
}
void BrowserControllers::installGridCoordinator(NUIStageDelegate*, PMNanoGridHost*) {
  standIn("pm::browser::installGridCoordinator");
}
// GridCoordinatorBase::shared passes this null on, so its callers have to test for it.
pm::browser::GridCoordinatorBase* BrowserControllers::gridCoordinator() {
  return nullptr;
}
pm::browser::NanoWindowControllerBase* BrowserControllers::windowController() {
  return nullptr;
}
void BrowserControllers::installViewer() {
  standIn("pm::browser::installViewer");
}
bool BrowserControllers::isViewerShowing() {
  return false;
}
// False says the viewer did not carry out the command, in keeping with isViewerShowing.
bool BrowserControllers::viewerPerformsCommand(const std::string&) {
  return false;
}
std::string BrowserControllers::viewerPhoto() {
  return {};
}

std::vector<std::string> Presets::presetNames() {
  return {};
}
std::vector<std::string> Presets::presetPicturePaths() {
  return {};
}
// The preset number and paths are ignored and no notice is shown; false is the only sign to the
// caller that nothing was applied.
bool Presets::applyPresetOnto(int32_t, const std::vector<std::string>&) {
  standIn("pm::editor::applyPresetOnto");
  return false;
}
int32_t Presets::pasteDevelopOnto(const std::vector<std::string>&) {
  standIn("pm::editor::pasteDevelopOnto");
  return 0;
}
// Answers -1 where pasteDevelopOnto answers 0, so the two results cannot be tested in the same
// way.
int32_t Presets::pasteSpecialOnto(const std::vector<std::string>&) {
  standIn("pm::editor::pasteSpecialOnto");
  return -1;
}

// The stand-in log line, for the model and browser classes below.
void standInCall(std::string_view name, std::string_view detail) {
  standIn(name, detail);
}

void Browser::start() {
  standIn("pm::browser::start");
  // From here on isRunning answers true although no browser exists, so callers that wait for a
  // running browser can carry on.
  browserStarted = true;
}
void Browser::stop() {
  // exchange reads and clears the flag in one step: a stop without a start is silent, and of two
  // threads stopping at once only one logs.
  if (browserStarted.exchange(false)) standIn("pm::browser::stop");
}
bool Browser::isRunning() {
  return browserStarted.load();
}
void Browser::openWhenReady(const std::string& path) {
  // An empty path is ignored without a log line. Any other path is logged but not kept, so it is
  // not opened later.
  if (!path.empty()) standIn("pm::browser::openWhenReady", path);
}

bool Editor::isAvailable() {
  return false;
}
// The state is left as the caller passed it, so after false it holds only what the caller put
// there.
bool Editor::commandState(const std::string&, pm::app::CommandState&) {
  return false;
}
bool Editor::performCommand(const std::string&) {
  return false;
}
void Editor::closeAtExit() {
  standIn("pm::editor::closeAtExit");
}
// This one is reached by a user's command, so beside the log line it shows a notice; closeAtExit
// only logs.
void Editor::showNegativeDevelopment() {
  standIn("pm::editor::showNegativeDevelopment");
  notBuiltYet("The RAW editor is not available yet.");
}
bool Editor::isOpen() {
  return false;
}
std::string Editor::openPath() {
  return {};
}
// Any non-empty path is accepted, so the command can go ahead and openInEditor gets to tell the
// user that the editor is not available. The reason is cleared first to drop text from an earlier
// call, and it stays empty even when the answer is false.
bool Editor::canEditPhoto(const std::string& path, std::string& reason) {
  reason.clear();
  return !path.empty();
}
void Editor::openInEditor(const std::string& path) {
  standIn("pm::editor::openInEditor", path);
  notBuiltYet("The RAW editor is not available yet.");
}
// Shows no notice, unlike openInEditor; the caller learns of the failure from the result alone.
bool Editor::copyRawSettings(const std::string& path) {
  standIn("pm::editor::copyRawSettings", path);
  return false;
}
bool Editor::settingsClipboardFull() {
  return false;
}

bool Export::isAvailable() {
  return false;
}
bool Export::hasQuickExport() {
  return false;
}
// Returns at once whatever time is allowed, as no export can be running.
void Export::waitAtQuit(double) {
  standIn("pm::exportsvc::waitAtQuit");
}
bool Export::isExportRunning() {
  return false;
}
// The selected paths are not used; the user only gets the notice.
void Export::quickExportSelection(const std::vector<std::string>&) {
  standIn("pm::exportsvc::quickExportSelection");
  notBuiltYet("Export is not available yet.");
}
void Export::convertSelection(const std::vector<std::string>&) {
  standIn("pm::exportsvc::convertSelection");
  notBuiltYet("Export is not available yet.");
}

void AiMasks::installProvider() {
  standIn("pm::ai::installProvider");
}
namespace {
// The stand-in's reason, in the runtime's own words for a library that failed to load.
std::string noAiService() {
  // The fixed reason fills the single %s, so callers always receive a whole sentence they can
  // show.
  return pm::l10n::format("AI masks need ONNX Runtime, which could not be loaded: %s.",
                          "no AI masks service in this build");
}
} // namespace
std::string AiMasks::runtimeAvailable() {
  standIn("pm::ai::runtimeAvailable");
  return noAiService();
}
void AiMasks::prepareKind(const std::string&, std::function<void(bool, const std::string&)> done) {
  standIn("pm::ai::prepareKind");
  // Runs the callback before prepareKind returns, so a caller must not hold a lock that the
  // callback takes. The test is needed because calling an empty std::function throws.
  if (done) done(false, noAiService());
}

// Returns 0 straight away without reading the arguments or serving any input.
int Mcp::runStdioBridge(int, char**) {
  standIn("pm::mcp::runStdioBridge");
  return 0;
}
void Mcp::startProviders() {
  standIn("pm::mcp::startProviders");
}
void Mcp::stop() {
  standIn("pm::mcp::stop");
}

// Also the answer of pm::settings::isAvailable. An installed object has to return true here before
// its settings names leave the list of empty groups.
bool NativeWindows::hasSettingsWindow() {
  return false;
}
bool NativeWindows::hasWelcomeWindow() {
  return false;
}
bool NativeWindows::showSettingsPane(const std::string& pane, std::string* error) {
  standIn("pm::settings::showPane", pane);
  notBuiltYet("Settings are not available yet.");
  // The notice goes through translation but this text stays in English. The pointer may be null,
  // in which case the notice is the only explanation given.
  if (error) *error = "Settings are not available yet.";
  return false;
}
std::vector<std::string> NativeWindows::settingsPaneTitles() {
  standIn("pm::settings::paneTitles");
  return {};
}
void NativeWindows::closeSettingsWindow() {
  standIn("pm::settings::closeWindow");
}
void NativeWindows::showWelcomeForLaunch() {
  standIn("pm::welcome::showForLaunch");
}
// Does not block: it shows the notice and returns, so whatever follows runs without any welcome
// window having been activated.
void NativeWindows::waitForWelcomeActivation() {
  standIn("pm::welcome::waitForActivation");
  notBuiltYet("The welcome window is not available yet.");
}
void NativeWindows::closeWelcomeWindow() {
  standIn("pm::welcome::closeWindow");
}
// With no welcome window there is nothing to hide, so this does not even log.
void NativeWindows::hideWelcome() {}
bool NativeWindows::isWelcomeVisible() {
  return false;
}
bool NativeWindows::isWelcomeParked() {
  return false;
}
// nullopt means no answer was given, which differs from an empty string that a user could enter.
std::optional<std::string> NativeWindows::askText(const std::string& title, const std::string&,
                                                  const std::string&, const std::string&,
                                                  const std::string&) {
  standIn("pm::ui::askText", title);
  return std::nullopt;
}
// Without a dialog the answer is no, so a step that waits for consent is not taken. dontAskAgain
// is never written, so the caller must initialise the bool it points to.
bool NativeWindows::confirm(const std::string& message, const std::string&, const std::string&, bool*) {
  standIn("pm::ui::confirm", message);
  return false;
}
void NativeWindows::inform(const std::string& message, const std::string&) {
  standIn("pm::ui::inform", message);
}
// nullopt says that no choice was made, as distinct from a list in which every row is false.
std::optional<std::vector<bool>> NativeWindows::chooseChecks(const std::string& message, const std::string&,
                                                             const std::vector<std::pair<std::string, bool>>&,
                                                             const std::string&) {
  standIn("pm::ui::chooseChecks", message);
  return std::nullopt;
}
// There is no optional here: an empty list stands for nothing chosen.
std::vector<std::string>
NativeWindows::chooseFilesToOpen(const std::string& title,
                                 const std::vector<std::pair<std::string, std::string>>&, bool) {
  standIn("pm::ui::chooseFilesToOpen", title);
  return {};
}
std::optional<std::string>
NativeWindows::chooseSaveFile(const std::string& title, const std::string&,
                              const std::vector<std::pair<std::string, std::string>>&, const std::string&) {
  standIn("pm::ui::chooseSaveFile", title);
  return std::nullopt;
}
void NativeWindows::showInFileManager(const std::string& path) {
  standIn("pm::ui::showInFileManager", path);
}

bool Updater::hasUpdateKey() {
  return false;
}
void Updater::stop() {
  standIn("pm::update::stopUpdater");
}

bool Feedback::isAvailable() {
  return false;
}
// From here to markExiting only openWindow and toggleWindow show a notice, as they answer a user's
// command; the others just log.
void Feedback::prepareCrashCapture() {
  standIn("pm::feedback::prepareCrashCapture");
}
void Feedback::startHub() {
  standIn("pm::feedback::startHub");
}
void Feedback::deliverPendingCrash() {
  standIn("pm::feedback::deliverPendingCrash");
}
void Feedback::openWindow() {
  standIn("pm::feedback::openWindow");
  notBuiltYet("Feedback is not available yet.");
}
void Feedback::toggleWindow() {
  standIn("pm::feedback::toggleWindow");
  notBuiltYet("Feedback is not available yet.");
}
bool Feedback::isWindowVisible() {
  return false;
}
bool Feedback::canSend(std::string* reason) {
  // The pointer may be null when the caller wants only the yes or no. The text is not translated.
  if (reason) *reason = "Feedback is not available yet.";
  return false;
}
void Feedback::stopHub() {
  standIn("pm::feedback::stopHub");
}
void Feedback::markExiting() {
  standIn("pm::feedback::markExiting");
}

void install(FolderModel* s) {
  folderModel.installed = s;
}
void install(Browser* s) {
  browserSlot.installed = s;
}
void install(BrowserControllers* s) {
  controllersSlot.installed = s;
}
// Separate from the Browser slot, so the two can be installed in either order. Null makes
// browserModel wrap a null pointer again.
void install(pm::model::FolderManagerBase* s) {
  folderManagerSlot = s;
}
void install(Editor* s) {
  editorSlot.installed = s;
}
void install(Presets* s) {
  presetsSlot.installed = s;
}
void install(Export* s) {
  exportSlot.installed = s;
}
void install(AiMasks* s) {
  aiSlot.installed = s;
}
void install(Mcp* s) {
  mcpSlot.installed = s;
}
void install(NativeWindows* s) {
  windowsSlot.installed = s;
}
void install(Updater* s) {
  updaterSlot.installed = s;
}
void install(Feedback* s) {
  feedbackSlot.installed = s;
}

} // namespace pm::services

namespace pm::model {

// The base class only records the choice: the key is not checked and nothing is sorted again. The
// two setters below work the same way.
void GridSortPreferenceBase::selectKey(int32_t sortKey) {
  key = sortKey;
}
void GridSortPreferenceBase::setAscending(bool on) {
  ascending = on;
}
void GridSortPreferenceBase::setFoldersFirst(bool on) {
  foldersFirst = on;
}

std::string Favorite::displayName() const {
  // A view of the path member, so trimming copies nothing. For "/photos/trip/" the loop after it
  // drops the last slash, rfind finds the one at 7 and the name is "trip".
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  // A path without a slash is its own name. The size test covers the root: the loop leaves "/" at
  // one character, and without the test the text after its slash would be empty.
  if (slash == std::string_view::npos || p.size() == 1) return std::string(p);
  return std::string(p.substr(slash + 1));
}

// A reference to the manager's own member: changes made through it last, and it is valid only as
// long as the manager is.
GridSortPreferenceBase& FolderManagerBase::sortPreference() {
  return sortPreference_;
}
bool FolderManagerBase::canGoUp() {
  return false;
}
// True means there is nothing to go back to, the same message as false from canGoUp.
bool FolderManagerBase::backHistoryEmpty() {
  return true;
}
bool FolderManagerBase::forwardHistoryEmpty() {
  return true;
}
void FolderManagerBase::goUp() {
  pm::services::standInCall("pm::model::FolderManager::goUp", {});
}
void FolderManagerBase::goBack() {
  pm::services::standInCall("pm::model::FolderManager::goBack", {});
}
void FolderManagerBase::goForward() {
  pm::services::standInCall("pm::model::FolderManager::goForward", {});
}
bool FolderManagerBase::canAddCurrentFolderToFavorites() {
  return false;
}
bool FolderManagerBase::isCurrentFolderFavorite() {
  return false;
}
void FolderManagerBase::addCurrentFolderToFavorites() {
  pm::services::standInCall("pm::model::FolderManager::addCurrentFolderToFavorites", {});
}
void FolderManagerBase::removeCurrentFolderFromFavorites() {
  pm::services::standInCall("pm::model::FolderManager::removeCurrentFolderFromFavorites", {});
}
void FolderManagerBase::addFavorite(const std::string& path) {
  pm::services::standInCall("pm::model::FolderManager::addFavorite", path);
}
std::vector<Favorite> FolderManagerBase::favorites() {
  return {};
}
std::string FolderManagerBase::nearestExistingFolderOfFavorite(uintptr_t) {
  return {};
}
// Only the new path is logged; the value that identifies the favourite is dropped.
void FolderManagerBase::relocateFavorite(uintptr_t, const std::string& path) {
  pm::services::standInCall("pm::model::FolderManager::relocateFavorite", path);
}

Orientation orientationOf(std::string_view path) {
  Orientation o;
  o.mirrored = pm::services::folderModel.get()->orientationOf(path, o.quarterTurns);
  return o;
}
} // namespace pm::model

namespace pm::browser {
void start() {
  pm::services::browserSlot.get()->start();
}
void stop() {
  pm::services::browserSlot.get()->stop();
}
bool isRunning() {
  return pm::services::browserSlot.get()->isRunning();
}
void openWhenReady(const std::string& path) {
  pm::services::browserSlot.get()->openWhenReady(path);
}
void openPath(const std::string& path) {
  pm::services::browserSlot.get()->openPath(path);
}
// The wrapped pointer is null while no folder manager is available, so callers have to test it
// before use.
BrowserModelRef browserModel() {
  return BrowserModelRef{pm::services::browserSlot.get()->folderManager()};
}
bool canUndo() {
  return pm::services::browserSlot.get()->canUndo();
}
bool canRedo() {
  return pm::services::browserSlot.get()->canRedo();
}
std::string undoTitle() {
  return pm::services::browserSlot.get()->undoTitle();
}
std::string redoTitle() {
  return pm::services::browserSlot.get()->redoTitle();
}
void setBackingScale(double scale) {
  pm::services::browserSlot.get()->setBackingScale(scale);
}

void showNotice(const std::string& text, const std::string& detail, int kind, std::function<void()> action) {
  // The callback is moved along, not copied, so this function must not touch it after the call.
  pm::services::controllersSlot.get()->showNotice(text, detail, kind, std::move(action));
}
void installSidebarController(NUIStageDelegate* stage) {
  pm::services::controllersSlot.get()->installSidebarController(stage);
}
void installFilterController(NUIStageDelegate* stage) {
  pm::services::controllersSlot.get()->installFilterController(stage);
}
void installInspectorController(NUIStageDelegate* stage) {
  pm::services::controllersSlot.get()->installInspectorController(stage);
}
// Both pointers are passed on as they are; nothing here keeps them or checks them for null.
void installGridCoordinator(NUIStageDelegate* stage, PMNanoGridHost* grid) {
  pm::services::controllersSlot.get()->installGridCoordinator(stage, grid);
}
void installViewer() {
  pm::services::controllersSlot.get()->installViewer();
}
bool isViewerShowing() {
  return pm::services::controllersSlot.get()->isViewerShowing();
}
bool viewerPerformsCommand(const std::string& id) {
  return pm::services::controllersSlot.get()->viewerPerformsCommand(id);
}
std::string viewerPhoto() {
  return pm::services::controllersSlot.get()->viewerPhoto();
}

void NanoWindowControllerBase::attach(NUIStageDelegate*, PMNanoGridHost*) {
  pm::services::standInCall("pm::browser::NanoWindowController::attach", {});
}
void NanoWindowControllerBase::start() {
  pm::services::standInCall("pm::browser::NanoWindowController::start", {});
}
// False tells the caller that no search field took the focus.
bool NanoWindowControllerBase::focusSearch() {
  pm::services::standInCall("pm::browser::NanoWindowController::focusSearch", {});
  return false;
}
NanoWindowControllerBase& NanoWindowControllerBase::shared() {
  static NanoWindowControllerBase* standIn = new NanoWindowControllerBase; // lives for the process
  NanoWindowControllerBase* installed = pm::services::controllersSlot.get()->windowController();
  return installed ? *installed : *standIn;
}

// An empty list here agrees with the zero counts and the missing current photo below, so commands
// that work on a selection find nothing to act on.
std::vector<std::string> GridCoordinatorBase::commandTargets() {
  return {};
}
int64_t GridCoordinatorBase::imageCount() {
  return 0;
}
int64_t GridCoordinatorBase::commandTargetCount() {
  return 0;
}
bool GridCoordinatorBase::hasCurrentPhoto() {
  return false;
}
void GridCoordinatorBase::showInExplorer() {
  pm::services::standInCall("pm::browser::GridCoordinator::showInExplorer", {});
}
void GridCoordinatorBase::undo() {
  pm::services::standInCall("pm::browser::GridCoordinator::undo", {});
}
void GridCoordinatorBase::redo() {
  pm::services::standInCall("pm::browser::GridCoordinator::redo", {});
}
void GridCoordinatorBase::selectAll() {
  pm::services::standInCall("pm::browser::GridCoordinator::selectAll", {});
}
void GridCoordinatorBase::showXMPDataOfCurrentPhoto() {
  pm::services::standInCall("pm::browser::GridCoordinator::showXMPDataOfCurrentPhoto", {});
}
void GridCoordinatorBase::confirmResetXMP() {
  pm::services::standInCall("pm::browser::GridCoordinator::confirmResetXMP", {});
}
void GridCoordinatorBase::duplicateSelection() {
  pm::services::standInCall("pm::browser::GridCoordinator::duplicateSelection", {});
}
// The label name goes into the log line, whereas rotateSelection drops its argument.
void GridCoordinatorBase::labelSelection(const std::string& labelName) {
  pm::services::standInCall("pm::browser::GridCoordinator::labelSelection", labelName);
}
void GridCoordinatorBase::rotateSelection(int32_t) {
  pm::services::standInCall("pm::browser::GridCoordinator::rotateSelection", {});
}
void GridCoordinatorBase::moveSelectedItemToTrash() {
  pm::services::standInCall("pm::browser::GridCoordinator::moveSelectedItemToTrash", {});
}
GridCoordinatorBase* GridCoordinatorBase::shared() {
  return pm::services::controllersSlot.get()->gridCoordinator();
}
} // namespace pm::browser

namespace pm::editor {
// Asks the object and not the slot, so an installed editor can still report itself unavailable.
bool isAvailable() {
  return pm::services::editorSlot.get()->isAvailable();
}
bool commandState(const std::string& id, pm::app::CommandState& state) {
  return pm::services::editorSlot.get()->commandState(id, state);
}
bool performCommand(const std::string& id) {
  return pm::services::editorSlot.get()->performCommand(id);
}
void closeAtExit() {
  pm::services::editorSlot.get()->closeAtExit();
}
void showNegativeDevelopment() {
  pm::services::editorSlot.get()->showNegativeDevelopment();
}
bool isOpen() {
  return pm::services::editorSlot.get()->isOpen();
}
std::string openPath() {
  return pm::services::editorSlot.get()->openPath();
}
bool canEditPhoto(const std::string& path, std::string& reason) {
  return pm::services::editorSlot.get()->canEditPhoto(path, reason);
}
void openInEditor(const std::string& path) {
  pm::services::editorSlot.get()->openInEditor(path);
}
bool copyRawSettings(const std::string& path) {
  return pm::services::editorSlot.get()->copyRawSettings(path);
}
bool settingsClipboardFull() {
  return pm::services::editorSlot.get()->settingsClipboardFull();
}
// This and the following preset and paste functions go to the Presets slot, so they can work
// without an installed editor, and the other way round.
std::vector<std::string> presetNames() {
  return pm::services::presetsSlot.get()->presetNames();
}
std::vector<std::string> presetPicturePaths() {
  return pm::services::presetsSlot.get()->presetPicturePaths();
}
bool applyPresetOnto(int32_t presetNumber, const std::vector<std::string>& paths) {
  return pm::services::presetsSlot.get()->applyPresetOnto(presetNumber, paths);
}
int32_t pasteDevelopOnto(const std::vector<std::string>& paths) {
  return pm::services::presetsSlot.get()->pasteDevelopOnto(paths);
}
int32_t pasteSpecialOnto(const std::vector<std::string>& paths) {
  return pm::services::presetsSlot.get()->pasteSpecialOnto(paths);
}
} // namespace pm::editor

namespace pm::exportsvc {
// An installed export object may answer no here; the list of empty groups looks at the slot
// instead, so the two can differ.
bool isAvailable() {
  return pm::services::exportSlot.get()->isAvailable();
}
void waitAtQuit(double seconds) {
  pm::services::exportSlot.get()->waitAtQuit(seconds);
}
bool isExportRunning() {
  return pm::services::exportSlot.get()->isExportRunning();
}
void quickExportSelection(const std::vector<std::string>& paths) {
  pm::services::exportSlot.get()->quickExportSelection(paths);
}
void convertSelection(const std::vector<std::string>& paths) {
  pm::services::exportSlot.get()->convertSelection(paths);
}
} // namespace pm::exportsvc

namespace pm::ai {
void installProvider() {
  pm::services::aiSlot.get()->installProvider();
}
std::string runtimeAvailable() {
  return pm::services::aiSlot.get()->runtimeAvailable();
}
void prepareKind(const std::string& kind, std::function<void(bool ready, const std::string& message)> done) {
  pm::services::aiSlot.get()->prepareKind(kind, std::move(done));
}
} // namespace pm::ai

namespace pm::mcp {
int runStdioBridge(int argc, char** argv) {
  return pm::services::mcpSlot.get()->runStdioBridge(argc, argv);
}
void startProviders() {
  pm::services::mcpSlot.get()->startProviders();
}
void stop() {
  pm::services::mcpSlot.get()->stop();
}
} // namespace pm::mcp

namespace pm::settings {
// Depends on the settings window, not on whether a windows object is installed: one that offers
// only dialogs leaves this false.
bool isAvailable() {
  return pm::services::windowsSlot.get()->hasSettingsWindow();
}
bool showPane(const std::string& pane, std::string* error) {
  return pm::services::windowsSlot.get()->showSettingsPane(pane, error);
}
std::vector<std::string> paneTitles() {
  return pm::services::windowsSlot.get()->settingsPaneTitles();
}
void closeWindow() {
  pm::services::windowsSlot.get()->closeSettingsWindow();
}
} // namespace pm::settings

namespace pm::ui {
std::optional<std::string> askText(const std::string& title, const std::string& message,
                                   const std::string& okTitle, const std::string& placeholder,
                                   const std::string& initialText) {
  return pm::services::windowsSlot.get()->askText(title, message, okTitle, placeholder, initialText);
}
bool confirm(const std::string& message, const std::string& informative, const std::string& confirmTitle,
             bool* dontAskAgain) {
  // dontAskAgain is passed through as it is, so whether it is written depends on the installed
  // object.
  return pm::services::windowsSlot.get()->confirm(message, informative, confirmTitle, dontAskAgain);
}
void inform(const std::string& message, const std::string& informative) {
  pm::services::windowsSlot.get()->inform(message, informative);
}
std::optional<std::vector<bool>> chooseChecks(const std::string& message, const std::string& informative,
                                              const std::vector<std::pair<std::string, bool>>& rows,
                                              const std::string& confirmTitle) {
  return pm::services::windowsSlot.get()->chooseChecks(message, informative, rows, confirmTitle);
}
std::vector<std::string> chooseFilesToOpen(const std::string& title,
                                           const std::vector<std::pair<std::string, std::string>>& filters,
                                           bool allowMultiple) {
  return pm::services::windowsSlot.get()->chooseFilesToOpen(title, filters, allowMultiple);
}
std::optional<std::string> chooseSaveFile(const std::string& title, const std::string& defaultName,
                                          const std::vector<std::pair<std::string, std::string>>& filters,
                                          const std::string& defaultExtension) {
  return pm::services::windowsSlot.get()->chooseSaveFile(title, defaultName, filters, defaultExtension);
}
void showInFileManager(const std::string& path) {
  pm::services::windowsSlot.get()->showInFileManager(path);
}
} // namespace pm::ui

namespace pm::welcome {
// Separate from the settings window's answer, although both come from the same installed object.
bool isAvailable() {
  return pm::services::windowsSlot.get()->hasWelcomeWindow();
}
void showForLaunch() {
  pm::services::windowsSlot.get()->showWelcomeForLaunch();
}
void waitForActivation() {
  pm::services::windowsSlot.get()->waitForWelcomeActivation();
}
void closeWindow() {
  pm::services::windowsSlot.get()->closeWelcomeWindow();
}
void close() {
  pm::services::windowsSlot.get()->hideWelcome();
}
bool isVisible() {
  return pm::services::windowsSlot.get()->isWelcomeVisible();
}
bool isParked() {
  return pm::services::windowsSlot.get()->isWelcomeParked();
}
} // namespace pm::welcome

namespace pm::update {
bool hasUpdateKey() {
  return pm::services::updaterSlot.get()->hasUpdateKey();
}
void stopUpdater() {
  pm::services::updaterSlot.get()->stop();
}
} // namespace pm::update

namespace pm::feedback {
bool isAvailable() {
  return pm::services::feedbackSlot.get()->isAvailable();
}
void prepareCrashCapture() {
  pm::services::feedbackSlot.get()->prepareCrashCapture();
}
void startHub() {
  pm::services::feedbackSlot.get()->startHub();
}
void deliverPendingCrash() {
  pm::services::feedbackSlot.get()->deliverPendingCrash();
}
void openWindow() {
  pm::services::feedbackSlot.get()->openWindow();
}
void toggleWindow() {
  pm::services::feedbackSlot.get()->toggleWindow();
}
bool isWindowVisible() {
  return pm::services::feedbackSlot.get()->isWindowVisible();
}
bool canSend(std::string* reason) {
  return pm::services::feedbackSlot.get()->canSend(reason);
}
bool sendingEnabled(std::string* reason) {
  return canSend(reason);
}
void stopHub() {
  pm::services::feedbackSlot.get()->stopHub();
}
void markExiting() {
  pm::services::feedbackSlot.get()->markExiting();
}
} // namespace pm::feedback
