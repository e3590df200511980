// SPDX-License-Identifier: GPL-3.0-or-later
// Services of later subsystems that start-up, shutdown and the command layer call.
//
// Each group is an interface with a stand-in that logs its first call (category "app", "stand-in: "
// and the function's name; once per name) and does nothing else. The subsystem that provides the real service
// installs its own object once, at start-up before the service is first used; the free
// functions below forward to whatever is installed. Installed objects live for the process.
#pragma once

#include "win/shell/command_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The browser's window stage and its thumbnail grid, handed through these services untouched.
class NUIStageDelegate;
class PMNanoGridHost;

namespace pm::model {

// The grid's sort preference as the folder model holds it. The setters change the preference and
// apply the order to the grid; this base only keeps the values.
class GridSortPreferenceBase {
public:
  virtual ~GridSortPreferenceBase() = default;
  // 0 name, 1 capture date, 2 date modified, 3 file size, 4 rating, 5 colour label, 6 kind.
  int32_t key = 0;
  bool ascending = true;
  bool foldersFirst = true;
  virtual void selectKey(int32_t sortKey);
  virtual void setAscending(bool on);
  virtual void setFoldersFirst(bool on);
};

// One favourite of the folder model. The flags are what the model last found at the path: an
// existing folder (false, true, false), an existing file (true, true, false), a missing path on a
// reachable volume (false, true, true), a disconnected volume (false, false, false).
struct Favorite {
  uintptr_t identity = 0;
  std::string path; // UTF-8
  std::string secondText;
  bool isFile = false;
  bool volumeReachable = false;
  bool missing = false;
  // The last component of the path ("/" for the root).
  std::string displayName() const;
};

// The folder model of the open browser. This base is the stand-in: every action logs
// "stand-in: <function>" and every question answers no; the real model derives from it and is
// installed with pm::services::install.
class FolderManagerBase {
public:
  virtual ~FolderManagerBase() = default;
  virtual GridSortPreferenceBase& sortPreference();
  virtual bool canGoUp();
  virtual bool backHistoryEmpty();
  virtual bool forwardHistoryEmpty();
  virtual void goUp();
  virtual void goBack();
  virtual void goForward();
  virtual bool canAddCurrentFolderToFavorites();
  virtual bool isCurrentFolderFavorite();
  virtual void addCurrentFolderToFavorites();
  virtual void removeCurrentFolderFromFavorites();
  // Appends a folder to the favourites (the model normalises it and reports the change).
  virtual void addFavorite(const std::string& path);
  // The favourites in their order.
  virtual std::vector<Favorite> favorites();
  // The closest existing folder above the favourite's path, empty when none.
  virtual std::string nearestExistingFolderOfFavorite(uintptr_t identity);
  // Moves the favourite to a new path (normalised by the model) and reports the change.
  virtual void relocateFavorite(uintptr_t identity, const std::string& path);

private:
  GridSortPreferenceBase sortPreference_;
};

} // namespace pm::model

namespace pm::browser {

// The browser window's controller. The base is the stand-in: each call logs.
class NanoWindowControllerBase {
public:
  virtual ~NanoWindowControllerBase() = default;
  // Stores both, becomes the stage's window host and hands the stage to the centre column.
  virtual void attach(NUIStageDelegate* stage, PMNanoGridHost* grid);
  // Starts the controller once.
  virtual void start();
  // The keyboard focus goes to the search field (the control with id "search"); false without one.
  virtual bool focusSearch();
  // The installed controller, else the stand-in (made on first use).
  static NanoWindowControllerBase& shared();
};

// The grid coordinator: the selection and the grid's commands. The base is a stand-in that
// lists nothing and logs each action.
class GridCoordinatorBase {
public:
  virtual ~GridCoordinatorBase() = default;
  // The paths the grid's commands act on (the selection), UTF-8.
  virtual std::vector<std::string> commandTargets();
  // Photos (items that are not folders) the grid lists.
  virtual int64_t imageCount();
  virtual int64_t commandTargetCount();
  // A current item or an open folder to reveal.
  virtual bool hasCurrentPhoto();
  virtual void showInExplorer();
  virtual void undo();
  virtual void redo();
  virtual void selectAll();
  virtual void showXMPDataOfCurrentPhoto();
  virtual void confirmResetXMP();
  virtual void duplicateSelection();
  // "Red", "Yellow", "Green", "Blue", "Purple"; the empty name removes the label.
  virtual void labelSelection(const std::string& labelName);
  // 0 clockwise, 1 counter-clockwise.
  virtual void rotateSelection(int32_t direction);
  // Moves the selected photo with its sidecar to the Trash, as the Delete key does.
  virtual void moveSelectedItemToTrash();
  // The installed coordinator, null before it is installed.
  static GridCoordinatorBase* shared();
};

} // namespace pm::browser

namespace pm::services {

struct FolderModel {
  virtual ~FolderModel() = default;
  // Mirrored flag and clockwise quarter turns (0 to 3) the model knows for a file.
  virtual bool orientationOf(std::string_view path, int& quarterTurns);
};

struct Browser {
  virtual ~Browser() = default;
  virtual void start();
  virtual void stop();
  virtual bool isRunning();
  virtual void openWhenReady(const std::string& path);
  // A folder is opened; a file's folder is opened with the file selected.
  virtual void openPath(const std::string& path);
  // The browser's folder model; null while there is none.
  virtual pm::model::FolderManagerBase* folderManager();
  virtual bool canUndo();
  virtual bool canRedo();
  virtual std::string undoTitle();
  virtual std::string redoTitle();
  virtual void setBackingScale(double scale);
};

// The browser window's controllers and the full-screen viewer. Stage and grid are the main
// stage's, passed through.
struct BrowserControllers {
  virtual ~BrowserControllers() = default;
  // kind 0 plain, 1 warning; detail and action may be empty (the action runs on a click).
  virtual void showNotice(const std::string& text, const std::string& detail, int kind,
                          std::function<void()> action);
  virtual void installSidebarController(NUIStageDelegate* stage);
  virtual void installFilterController(NUIStageDelegate* stage);
  virtual void installInspectorController(NUIStageDelegate* stage);
  virtual void installGridCoordinator(NUIStageDelegate* stage, PMNanoGridHost* grid);
  // The coordinator once installed; the stand-in has none.
  virtual pm::browser::GridCoordinatorBase* gridCoordinator();
  virtual pm::browser::NanoWindowControllerBase* windowController();
  virtual void installViewer();
  virtual bool isViewerShowing();
  // True when the viewer is showing and performed the command itself.
  virtual bool viewerPerformsCommand(const std::string& id);
  // The photo the viewer shows; empty when it is not showing.
  virtual std::string viewerPhoto();
};

struct Editor {
  virtual ~Editor() = default;
  // False until the RAW editor is built into the program: its commands then say so.
  virtual bool isAvailable();
  virtual bool commandState(const std::string& id, pm::app::CommandState& state);
  virtual bool performCommand(const std::string& id);
  virtual void closeAtExit();
  virtual void showNegativeDevelopment();
  virtual bool isOpen();
  // The open photo's path, empty when none.
  virtual std::string openPath();
  // False with a translated reason when the photo cannot be edited.
  virtual bool canEditPhoto(const std::string& path, std::string& reason);
  // Opens the photo, or shows the refusal as a warning notice.
  virtual void openInEditor(const std::string& path);
  virtual bool copyRawSettings(const std::string& path);
  virtual bool settingsClipboardFull();
};

// The saved develop presets and pasting settings onto photos.
struct Presets {
  virtual ~Presets() = default;
  virtual std::vector<std::string> presetNames();
  // For each preset, its picture's path; empty when it has none.
  virtual std::vector<std::string> presetPicturePaths();
  // False when the files cannot be developed or are read-only.
  virtual bool applyPresetOnto(int32_t presetNumber, const std::vector<std::string>& paths);
  // 0 with an empty clipboard or no paths, -1 when the user declined, else the photos pasted onto.
  virtual int32_t pasteDevelopOnto(const std::vector<std::string>& paths);
  // 0 for no paths, -1 when nothing was pasted, else the photos pasted onto.
  virtual int32_t pasteSpecialOnto(const std::vector<std::string>& paths);
};

struct Export {
  virtual ~Export() = default;
  // False until the export service is built into the program.
  virtual bool isAvailable();
  // False until quick export (and with it the wait at quit) is built into the program.
  virtual bool hasQuickExport();
  virtual void waitAtQuit(double seconds);
  virtual bool isExportRunning();
  virtual void quickExportSelection(const std::vector<std::string>& paths);
  virtual void convertSelection(const std::vector<std::string>& paths);
};

struct AiMasks {
  virtual ~AiMasks() = default;
  virtual void installProvider();
  // Empty when AI masks can be computed here, else the translated reason why not.
  virtual std::string runtimeAvailable();
  // Makes the kind ready to compute (runtime, kind, model), then calls done on the UI thread,
  // at once or later: (true, "") or (false, the reason). The stand-in answers at once, not ready.
  virtual void prepareKind(const std::string& kind,
                           std::function<void(bool ready, const std::string& message)> done);
};

struct Mcp {
  virtual ~Mcp() = default;
  virtual int runStdioBridge(int argc, char** argv);
  virtual void startProviders();
  virtual void stop();
};

struct NativeWindows {
  virtual ~NativeWindows() = default;
  // False until the settings window, and the welcome (About) window, are built into the program.
  virtual bool hasSettingsWindow();
  virtual bool hasWelcomeWindow();
  // Shows the settings window, on the pane of that English title when not empty; false with the
  // reason in *error (when given) for a pane that does not exist or a window that cannot be made.
  virtual bool showSettingsPane(const std::string& pane, std::string* error);
  // The English titles of the settings window's panes in sidebar order; the stand-in has none.
  virtual std::vector<std::string> settingsPaneTitles();
  virtual void closeSettingsWindow();
  virtual void showWelcomeForLaunch();
  virtual void waitForWelcomeActivation();
  virtual void closeWelcomeWindow();
  // Hides the welcome window (and cancels a parked show); whether it is shown; whether a show
  // waits for the program to come to the front. The stand-in has no window.
  virtual void hideWelcome();
  virtual bool isWelcomeVisible();
  virtual bool isWelcomeParked();
  // A modal dialog over the main window with a message, one text field holding the initial text
  // (selected), "Cancel" and an OK button with the given title. The entered text, or nothing when
  // cancelled. The stand-in answers nothing.
  virtual std::optional<std::string> askText(const std::string& title, const std::string& message,
                                             const std::string& okTitle, const std::string& placeholder,
                                             const std::string& initialText);
  // The file-open dialog over the main window with the title and (name, pattern) filters,
  // patterns matched ignoring letter case. The chosen paths, empty when cancelled; at most one
  // unless allowMultiple. The stand-in answers none.
  virtual std::vector<std::string>
  chooseFilesToOpen(const std::string& title, const std::vector<std::pair<std::string, std::string>>& filters,
                    bool allowMultiple);
  // The file-save dialog over the main window with the title, the proposed file name and the
  // (name, pattern) filters; a chosen name without an extension gets defaultExtension (without
  // its dot; empty adds none). The chosen path, or nothing when cancelled. The stand-in answers
  // nothing.
  virtual std::optional<std::string>
  chooseSaveFile(const std::string& title, const std::string& defaultName,
                 const std::vector<std::pair<std::string, std::string>>& filters,
                 const std::string& defaultExtension);
  // Shows the path in the desktop's file manager (selected in its folder where the file manager
  // can). The stand-in does nothing.
  virtual void showInFileManager(const std::string& path);
  // A modal warning with the confirming button and "Cancel"; with dontAskAgain, also a
  // "Don’t ask again" box: the flag is set to whether the dialog was confirmed with it ticked.
  // Whether it was confirmed; the stand-in answers false.
  virtual bool confirm(const std::string& message, const std::string& informative, const std::string& okTitle,
                       bool* dontAskAgain);
  // A modal information with one button, "OK"; returns when it is closed.
  virtual void inform(const std::string& message, const std::string& informative);
  // A modal dialog with one check box per row, "Check All", "Check None", "Cancel" and the
  // confirming button: the ticked states in row order, or nothing when cancelled.
  virtual std::optional<std::vector<bool>> chooseChecks(const std::string& message,
                                                        const std::string& informative,
                                                        const std::vector<std::pair<std::string, bool>>& rows,
                                                        const std::string& okTitle);
};

struct Updater {
  virtual ~Updater() = default;
  virtual bool hasUpdateKey();
  virtual void stop();
};

struct Feedback {
  virtual ~Feedback() = default;
  // False until the feedback window is built into the program.
  virtual bool isAvailable();
  virtual void prepareCrashCapture();
  virtual void startHub();
  virtual void deliverPendingCrash();
  virtual void openWindow();
  virtual void toggleWindow();
  virtual bool isWindowVisible();
  // Whether a message can be sent now; reason (when given) says why not. The stand-in answers
  // false with "Feedback is not available yet.".
  virtual bool canSend(std::string* reason);
  virtual void stopHub();
  virtual void markExiting();
};

// Installing replaces the stand-in (or an earlier object); null restores the stand-in.
void install(FolderModel* service);
void install(Browser* service);
void install(BrowserControllers* service);
void install(pm::model::FolderManagerBase* service);
void install(Editor* service);
void install(Presets* service);
void install(Export* service);
void install(AiMasks* service);
void install(Mcp* service);
void install(NativeWindows* service);
void install(Updater* service);
void install(Feedback* service);

} // namespace pm::services

namespace pm::model {
struct Orientation {
  bool mirrored = false;
  int quarterTurns = 0;
};
Orientation orientationOf(std::string_view path);
} // namespace pm::model

namespace pm::browser {
void start();
void stop();
bool isRunning();
void openWhenReady(const std::string& path);
void openPath(const std::string& path);

// What the shell sees of the browser: its folder model, which may be null.
struct BrowserModelRef {
  pm::model::FolderManagerBase* folderManager = nullptr;
};
BrowserModelRef browserModel();

bool canUndo();
bool canRedo();
std::string undoTitle();
std::string redoTitle();
void setBackingScale(double scale);

void showNotice(const std::string& text, const std::string& detail, int kind, std::function<void()> action);
void installSidebarController(NUIStageDelegate* stage);
void installFilterController(NUIStageDelegate* stage);
void installInspectorController(NUIStageDelegate* stage);
void installGridCoordinator(NUIStageDelegate* stage, PMNanoGridHost* grid);
void installViewer();
bool isViewerShowing();
bool viewerPerformsCommand(const std::string& id);
std::string viewerPhoto();
} // namespace pm::browser

namespace pm::editor {
bool isAvailable();
bool commandState(const std::string& id, pm::app::CommandState& state);
bool performCommand(const std::string& id);
void closeAtExit();
void showNegativeDevelopment();
bool isOpen();
std::string openPath();
bool canEditPhoto(const std::string& path, std::string& reason);
void openInEditor(const std::string& path);
bool copyRawSettings(const std::string& path);
bool settingsClipboardFull();

std::vector<std::string> presetNames();
std::vector<std::string> presetPicturePaths();
bool applyPresetOnto(int32_t presetNumber, const std::vector<std::string>& paths);
int32_t pasteDevelopOnto(const std::vector<std::string>& paths);
int32_t pasteSpecialOnto(const std::vector<std::string>& paths);
} // namespace pm::editor

namespace pm::exportsvc {
bool isAvailable();
void waitAtQuit(double seconds);
bool isExportRunning();
void quickExportSelection(const std::vector<std::string>& paths);
void convertSelection(const std::vector<std::string>& paths);
} // namespace pm::exportsvc

namespace pm::ai {
void installProvider();
std::string runtimeAvailable();
void prepareKind(const std::string& kind, std::function<void(bool ready, const std::string& message)> done);
} // namespace pm::ai

namespace pm::mcp {
int runStdioBridge(int argc, char** argv);
void startProviders();
void stop();
} // namespace pm::mcp

namespace pm::settings {
bool isAvailable();
bool showPane(const std::string& pane, std::string* error = nullptr);
std::vector<std::string> paneTitles();
void closeWindow();
} // namespace pm::settings

namespace pm::ui {
// The installed native windows' text question (see NativeWindows::askText). UI thread only.
std::optional<std::string> askText(const std::string& title, const std::string& message,
                                   const std::string& okTitle, const std::string& placeholder,
                                   const std::string& initialText);
// The installed native windows' file-open dialog (see NativeWindows::chooseFilesToOpen).
std::vector<std::string> chooseFilesToOpen(const std::string& title,
                                           const std::vector<std::pair<std::string, std::string>>& filters,
                                           bool allowMultiple);
// The installed native windows' file-save dialog (see NativeWindows::chooseSaveFile).
std::optional<std::string> chooseSaveFile(const std::string& title, const std::string& defaultName,
                                          const std::vector<std::pair<std::string, std::string>>& filters,
                                          const std::string& defaultExtension);
// The installed native windows' file manager (see NativeWindows::showInFileManager).
void showInFileManager(const std::string& path);
// The installed native windows' questions (see NativeWindows). UI thread only.
bool confirm(const std::string& message, const std::string& informative, const std::string& okTitle,
             bool* dontAskAgain = nullptr);
void inform(const std::string& message, const std::string& informative);
std::optional<std::vector<bool>> chooseChecks(const std::string& message, const std::string& informative,
                                              const std::vector<std::pair<std::string, bool>>& rows,
                                              const std::string& okTitle);
} // namespace pm::ui

namespace pm::welcome {
bool isAvailable();
void showForLaunch();
void waitForActivation();
void closeWindow();
void close();
bool isVisible();
bool isParked();
} // namespace pm::welcome

namespace pm::update {
bool hasUpdateKey();
void stopUpdater();
} // namespace pm::update

namespace pm::feedback {
bool isAvailable();
void prepareCrashCapture();
void startHub();
void deliverPendingCrash();
void openWindow();
void toggleWindow();
bool isWindowVisible();
// The installed feedback's canSend; sendingEnabled is the same question.
bool canSend(std::string* reason = nullptr);
bool sendingEnabled(std::string* reason = nullptr);
void stopHub();
void markExiting();
} // namespace pm::feedback
