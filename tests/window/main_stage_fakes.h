// SPDX-License-Identifier: GPL-3.0-or-later
// Recording fakes of the browser, editor, presets and export services for the main-stage tests.
// Every action appends one line to calls(); every question answers from a public field.
#pragma once

#include "win/shell/services.h"
#include "win/shell/shell.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pm::test {

// Lines of the actions the fakes saw, in order.
std::vector<std::string>& calls();

// Fakes for the services, model and controllers that the main stage talks to. Tests set public
// fields to choose the answers, run a command, and compare the shared list of recorded lines.
// FakeBrowser and FakeControllers hand out pointers to the other fakes, which ServiceFakes
// connects, so a test can set one to null to act out a missing part. Most actions only leave a
// line and change no field; the sort setters here also store the new value, so a later question
// sees it.
struct FakeSort : pm::model::GridSortPreferenceBase {
  void selectKey(int32_t k) override {
    key = k;
    calls().push_back("selectKey " + std::to_string(k));
  }
  void setAscending(bool on) override {
    ascending = on;
    calls().push_back(std::string("setAscending ") + (on ? "true" : "false"));
  }
  void setFoldersFirst(bool on) override {
    foldersFirst = on;
    calls().push_back(std::string("setFoldersFirst ") + (on ? "true" : "false"));
  }
};

// Moving through folders or changing favourites leaves these flags as they were, so a test sets
// each one itself.
struct FakeModel : pm::model::FolderManagerBase {
  FakeSort sort;
  // The history flags say "empty", so their true defaults mean that Back and Forward are
  // unavailable.
  bool canUp = false, backEmpty = true, forwardEmpty = true, canAdd = false, isFavorite = false;
  std::vector<pm::model::Favorite> favoriteList;
  std::string nearest;
  pm::model::GridSortPreferenceBase& sortPreference() override { return sort; }
  bool canGoUp() override { return canUp; }
  bool backHistoryEmpty() override { return backEmpty; }
  bool forwardHistoryEmpty() override { return forwardEmpty; }
  void goUp() override { calls().push_back("goUp"); }
  void goBack() override { calls().push_back("goBack"); }
  void goForward() override { calls().push_back("goForward"); }
  bool canAddCurrentFolderToFavorites() override { return canAdd; }
  bool isCurrentFolderFavorite() override { return isFavorite; }
  void addCurrentFolderToFavorites() override { calls().push_back("addCurrentFolderToFavorites"); }
  void removeCurrentFolderFromFavorites() override { calls().push_back("removeCurrentFolderFromFavorites"); }
  void addFavorite(const std::string& path) override { calls().push_back("addFavorite " + path); }
  std::vector<pm::model::Favorite> favorites() override { return favoriteList; }
  // Leaves a line although it is a question, so tests can see which favourite was looked up.
  std::string nearestExistingFolderOfFavorite(uintptr_t identity) override {
    calls().push_back("nearest " + std::to_string(identity));
    return nearest;
  }
  void relocateFavorite(uintptr_t identity, const std::string& path) override {
    calls().push_back("relocate " + std::to_string(identity) + " " + path);
  }
};

// Stands for the photo grid.
struct FakeCoordinator : pm::browser::GridCoordinatorBase {
  std::vector<std::string> targets;
  // Independent of targets: a test can have two targets and still report no images.
  int64_t images = 0;
  bool revealTarget = false;
  std::vector<std::string> commandTargets() override { return targets; }
  int64_t imageCount() override { return images; }
  // Derived from the list, so the count and the targets cannot disagree.
  int64_t commandTargetCount() override { return static_cast<int64_t>(targets.size()); }
  // Answers from its own flag, not from targets. Selecting photos alone therefore leaves the
  // reveal and XMP commands disabled.
  bool hasCurrentPhoto() override { return revealTarget; }
  void showInExplorer() override { calls().push_back("showInExplorer"); }
  void undo() override { calls().push_back("undo"); }
  void redo() override { calls().push_back("redo"); }
  void selectAll() override { calls().push_back("selectAll"); }
  void showXMPDataOfCurrentPhoto() override { calls().push_back("showXMPDataOfCurrentPhoto"); }
  void confirmResetXMP() override { calls().push_back("confirmResetXMP"); }
  void duplicateSelection() override { calls().push_back("duplicateSelection"); }
  // Removing a label passes an empty name, which leaves the recorded line ending in a space.
  void labelSelection(const std::string& name) override { calls().push_back("labelSelection " + name); }
  // The commands pass 0 for clockwise and 1 for counterclockwise.
  void rotateSelection(int32_t direction) override {
    calls().push_back("rotateSelection " + std::to_string(direction));
  }
};

struct FakeController : pm::browser::NanoWindowControllerBase {
  void attach(NUIStageDelegate*, PMNanoGridHost*) override { calls().push_back("attach"); }
  // Worded differently from the bare method name so the line shows who was started.
  void start() override { calls().push_back("controller start"); }
  bool focusSearch() override {
    calls().push_back("focusSearch");
    return true;
  }
};

// Whether undo is possible is answered here, but the undo and redo actions are recorded by
// FakeCoordinator.
struct FakeBrowser : pm::services::Browser {
  bool running = true;
  // Not owned. Null stands for a browser without a folder model.
  pm::model::FolderManagerBase* model = nullptr;
  // Kept apart from the names, so a test can offer a title for a step that is not available.
  bool undoable = false, redoable = false;
  std::string undoName, redoName;
  // Neither start nor stop touches the running flag; only a test changes it.
  void start() override {}
  void stop() override {}
  bool isRunning() override { return running; }
  void openPath(const std::string& path) override { calls().push_back("openPath " + path); }
  pm::model::FolderManagerBase* folderManager() override { return model; }
  bool canUndo() override { return undoable; }
  bool canRedo() override { return redoable; }
  std::string undoTitle() override { return undoName; }
  std::string redoTitle() override { return redoName; }
  void setBackingScale(double scale) override {
    // std::to_string writes six decimals, so a scale of 2 is recorded as 2.000000.
    calls().push_back("setBackingScale " + std::to_string(scale));
  }
};

struct FakeControllers : pm::services::BrowserControllers {
  // Not owned; ServiceFakes points both at its own members, and null means there is none.
  FakeCoordinator* coordinator = nullptr;
  FakeController* controller = nullptr;
  bool viewer = false;
  bool viewerTakes = false; // the viewer performs every command while showing
  std::string viewerPath;   // the photo the viewer shows
  // The number comes before the text in the line. The second string is dropped and the callback is
  // never run.
  void showNotice(const std::string& text, const std::string&, int kind, std::function<void()>) override {
    calls().push_back("notice " + std::to_string(kind) + " " + text);
  }
  void installSidebarController(NUIStageDelegate*) override { calls().push_back("sidebar"); }
  void installFilterController(NUIStageDelegate*) override { calls().push_back("filter"); }
  void installInspectorController(NUIStageDelegate*) override { calls().push_back("inspector"); }
  std::function<void()> duringGridCoordinator; // runs inside installGridCoordinator when set
  void installGridCoordinator(NUIStageDelegate*, PMNanoGridHost*) override {
    calls().push_back("gridCoordinator");
    // Calling an empty std::function would throw, hence the check. The hook runs after the line is
    // added, so whatever it records comes second.
    if (duringGridCoordinator) duringGridCoordinator();
  }
  pm::browser::GridCoordinatorBase* gridCoordinator() override { return coordinator; }
  pm::browser::NanoWindowControllerBase* windowController() override { return controller; }
  void installViewer() override { calls().push_back("viewer"); }
  bool isViewerShowing() override { return viewer; }
  bool viewerPerformsCommand(const std::string& id) override {
    // Declining leaves no line, so a test sees only what the stage does next. Both flags are
    // needed: a showing viewer still declines by default.
    if (!viewer || !viewerTakes) return false;
    calls().push_back("viewer performs " + id);
    return true;
  }
  // A path left in viewerPath is hidden while the viewer is not showing.
  std::string viewerPhoto() override { return viewer ? viewerPath : std::string(); }
};

struct FakeEditor : pm::services::Editor {
  bool isAvailable() override { return true; }
  bool open = false;
  // Returned by openPath whether or not the editor is open, so tests that need an open editor set
  // both fields.
  std::string photo;
  std::string refusal; // canEditPhoto refuses with this reason when not empty
  bool clipboard = false;
  bool copyWorks = true;
  bool isOpen() override { return open; }
  std::string openPath() override { return photo; }
  // The path is ignored: one refusal applies to every photo. The reason is written on success too,
  // which clears whatever the caller had in it.
  bool canEditPhoto(const std::string&, std::string& reason) override {
    reason = refusal;
    return refusal.empty();
  }
  void openInEditor(const std::string& path) override { calls().push_back("openInEditor " + path); }
  bool copyRawSettings(const std::string& path) override {
    // Recorded before the result is returned, so a failing copy still leaves its line.
    calls().push_back("copyRawSettings " + path);
    return copyWorks;
  }
  bool settingsClipboardFull() override { return clipboard; }
};

struct FakePresets : pm::services::Presets {
  // Matched by position, but the lengths may differ; tests use a shorter picture list on purpose.
  std::vector<std::string> names, pictures;
  bool applies = true;
  // A fixed answer, not counted from the paths. That lets a test report fewer photos than it
  // passed, none, or a negative number for a paste that was declined.
  int32_t pasted = 2;
  std::vector<std::string> presetNames() override { return names; }
  std::vector<std::string> presetPicturePaths() override { return pictures; }
  // The number counts from 0. Only the number of paths is recorded, not which ones.
  bool applyPresetOnto(int32_t number, const std::vector<std::string>& paths) override {
    calls().push_back("applyPresetOnto " + std::to_string(number) + " " + std::to_string(paths.size()));
    return applies;
  }
  int32_t pasteDevelopOnto(const std::vector<std::string>& paths) override {
    calls().push_back("pasteDevelopOnto " + std::to_string(paths.size()));
    return pasted;
  }
  int32_t pasteSpecialOnto(const std::vector<std::string>& paths) override {
    calls().push_back("pasteSpecialOnto " + std::to_string(paths.size()));
    return pasted;
  }
};

// Quick export records every path while convert records only how many there were, so expected
// lines differ in form.
struct FakeExport : pm::services::Export {
  bool isAvailable() override { return true; }
  bool running = false;
  // Returns at once, so no test waits here.
  void waitAtQuit(double) override {}
  bool isExportRunning() override { return running; }
  void quickExportSelection(const std::vector<std::string>& paths) override {
    std::string line = "quickExport";
    // Paths are joined by spaces in the order given, and an empty list leaves just the word.
    for (const std::string& p : paths) line += " " + p;
    calls().push_back(line);
  }
  void convertSelection(const std::vector<std::string>& paths) override {
    calls().push_back("convert " + std::to_string(paths.size()));
  }
};

// A shell that records syncMenus (the only call the main stage makes of it).
void installRecordingShell();

// Installs every fake on construction (a running browser with a folder model, a coordinator with
// no targets, no viewer, the editor closed) and the stand-ins again on destruction.
struct ServiceFakes {
  // The fakes that others point at are declared before browser and controllers, so they are
  // destroyed after them.
  FakeModel model;
  FakeCoordinator coordinator;
  FakeController controller;
  FakeBrowser browser;
  FakeControllers controllers;
  FakeEditor editor;
  FakePresets presets;
  FakeExport exporter;
  ServiceFakes();
  // Runs before the members are destroyed, so no service still points at a dead fake. Keep one
  // ServiceFakes alive at a time, since destroying any of them removes the installed services.
  ~ServiceFakes();
};

} // namespace pm::test
