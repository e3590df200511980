// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins of the later subsystems' services, and the forwarding to what is installed.
#include "win/shell/services.h"

#include "foundation/log.h"

#include <atomic>

namespace pm::services {
namespace {

void standIn(std::string_view name, std::string_view detail = {}) {
  std::string line = "stand-in: ";
  line += name;
  if (!detail.empty()) {
    line += ' ';
    line += detail;
  }
  pm::log::write("app", line);
}

// The installed object of a group, else its stand-in (a base-class object, never destroyed).
template <class T> struct Slot {
  std::atomic<T*> installed{nullptr};
  T* get() {
    static T* standInObject = new T;
    T* s = installed.load();
    return s ? s : standInObject;
  }
};

Slot<FolderModel> folderModel;
Slot<Browser> browserSlot;
Slot<Editor> editorSlot;
Slot<Export> exportSlot;
Slot<AiMasks> aiSlot;
Slot<Mcp> mcpSlot;
Slot<NativeWindows> windowsSlot;
Slot<Updater> updaterSlot;
Slot<Feedback> feedbackSlot;

std::atomic<bool> browserStarted{false};
std::atomic<bool> feedbackVisible{false};

} // namespace

bool FolderModel::orientationOf(std::string_view, int& quarterTurns) {
  quarterTurns = 0;
  return false;
}

void Browser::start() {
  standIn("pm::browser::start");
  browserStarted = true;
}
void Browser::stop() {
  if (browserStarted.exchange(false)) standIn("pm::browser::stop");
}
bool Browser::isRunning() {
  return browserStarted.load();
}
void Browser::openWhenReady(const std::string& path) {
  if (!path.empty()) standIn("pm::browser::openWhenReady", path);
}

bool Editor::commandState(const std::string&, pm::app::CommandState&) {
  return false;
}
bool Editor::performCommand(const std::string&) {
  return false;
}
void Editor::closeAtExit() {
  standIn("pm::editor::closeAtExit");
}
void Editor::showNegativeDevelopment() {
  standIn("pm::editor::showNegativeDevelopment");
}
bool Editor::isOpen() {
  return false;
}

void Export::waitAtQuit(double) {
  standIn("pm::exportsvc::waitAtQuit");
}
bool Export::isExportRunning() {
  return false;
}

void AiMasks::installProvider() {
  standIn("pm::ai::installProvider");
}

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

void NativeWindows::showSettingsPane(const std::string& pane) {
  standIn("pm::settings::showPane", pane);
}
void NativeWindows::closeSettingsWindow() {
  standIn("pm::settings::closeWindow");
}
void NativeWindows::showWelcomeForLaunch() {
  standIn("pm::welcome::showForLaunch");
}
void NativeWindows::waitForWelcomeActivation() {
  standIn("pm::welcome::waitForActivation");
}
void NativeWindows::closeWelcomeWindow() {
  standIn("pm::welcome::closeWindow");
}

bool Updater::hasUpdateKey() {
  return false;
}
void Updater::stop() {
  standIn("pm::update::stopUpdater");
}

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
  feedbackVisible = true;
}
void Feedback::toggleWindow() {
  standIn("pm::feedback::toggleWindow");
  feedbackVisible = !feedbackVisible.load();
}
bool Feedback::isWindowVisible() {
  return feedbackVisible.load();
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
void install(Editor* s) {
  editorSlot.installed = s;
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
} // namespace pm::browser

namespace pm::editor {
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
} // namespace pm::editor

namespace pm::exportsvc {
void waitAtQuit(double seconds) {
  pm::services::exportSlot.get()->waitAtQuit(seconds);
}
bool isExportRunning() {
  return pm::services::exportSlot.get()->isExportRunning();
}
} // namespace pm::exportsvc

namespace pm::ai {
void installProvider() {
  pm::services::aiSlot.get()->installProvider();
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
void showPane(const std::string& pane) {
  pm::services::windowsSlot.get()->showSettingsPane(pane);
}
void closeWindow() {
  pm::services::windowsSlot.get()->closeSettingsWindow();
}
} // namespace pm::settings

namespace pm::welcome {
void showForLaunch() {
  pm::services::windowsSlot.get()->showWelcomeForLaunch();
}
void waitForActivation() {
  pm::services::windowsSlot.get()->waitForWelcomeActivation();
}
void closeWindow() {
  pm::services::windowsSlot.get()->closeWelcomeWindow();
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
void stopHub() {
  pm::services::feedbackSlot.get()->stopHub();
}
void markExiting() {
  pm::services::feedbackSlot.get()->markExiting();
}
} // namespace pm::feedback
