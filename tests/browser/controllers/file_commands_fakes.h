// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's file commands over real files: the real coordinator (no stage or grid) and folder
// model, the real file-operations queue, and recording fakes of the browser services, the editor,
// the text question and the alert box. Photos are made by ImageMagick and sidecars by exiftool in
// the test's folder, on the file system of its home, so the Trash is $XDG_DATA_HOME/Trash.
#pragma once

#include "browser/controllers/browser_services.h"
#include "browser/controllers/file_operations.h"
#include "browser/controllers/file_operations_queue.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_guards.h"
#include "foundation/log.h"
#include "tests/browser/controllers/coordinator_fakes.h"
#include "tests/support/test_support.h"
#include "win/shell/services.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::test {

struct RecordingBrowserServices : pm::browser::BrowserServicesBase {
  std::vector<std::string> creations; // title + ": " + the created files' names joined by ", "
  std::vector<std::vector<std::string>> createdPaths;
  std::vector<std::string> editedFolders;
  void noteCreatedFiles(const std::vector<std::string>& paths, const std::string& title) override {
    std::string line = title + ":";
    for (size_t i = 0; i < paths.size(); ++i)
      line += (i ? ", " : " ") + paths[i].substr(paths[i].rfind('/') + 1);
    creations.push_back(line);
    createdPaths.push_back(paths);
  }
  void noteFolderEdited(const std::string& folder) override { editedFolders.push_back(folder); }
};

struct FakeEditorService : pm::services::Editor {
  bool isAvailable() override { return true; }
  std::string openPhoto; // empty: no photo open
  bool isOpen() override { return !openPhoto.empty(); }
  std::string openPath() override { return openPhoto; }
};

struct FakeTextQuestion : pm::services::NativeWindows {
  struct Asked {
    std::string title, message, okTitle, placeholder, initialText;
  };
  std::vector<Asked> asked;
  std::optional<std::string> answer; // none: the user cancels
  std::optional<std::string> askText(const std::string& title, const std::string& message,
                                     const std::string& okTitle, const std::string& placeholder,
                                     const std::string& initialText) override {
    asked.push_back({title, message, okTitle, placeholder, initialText});
    return answer;
  }
};

// A small JPEG made by ImageMagick and a sidecar written by exiftool, made once per process.
inline const std::string& commandPhotoBytes() {
  static const std::string bytes = [] {
    const std::string path = makeTempDir("made") + "/made.jpg";
    EXPECT_EQ(run({"convert", "-size", "8x6", "xc:#3366cc", path}), 0);
    return readFile(path);
  }();
  return bytes;
}
inline const std::string& commandSidecarBytes() {
  static const std::string bytes = [] {
    const std::string path = makeTempDir("made") + "/made.xmp";
    EXPECT_EQ(run({"exiftool", "-q", "-XMP-xmp:Rating=4", path}), 0);
    return readFile(path);
  }();
  return bytes;
}

class FileCommandsTest : public ::testing::Test {
protected:
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  ObservedFolderModel folder{services};
  RecordingBrowserServices browser;
  FakeEditorService editor;
  FakeTextQuestion question;
  std::vector<std::string> alerts; // title + " | " + message
  std::unique_ptr<pm::browser::GridCoordinator> coordinator;

  void SetUp() override {
    pm::browser::installBrowserServices(&browser);
    pm::services::install(static_cast<pm::services::Editor*>(&editor));
    pm::services::install(static_cast<pm::services::NativeWindows*>(&question));
    pm::browser::resetGuardHooks();
    pm::browser::GuardHooks hooks;
    hooks.alertBox = [this](const std::string& title, const std::string& message, bool, bool) {
      alerts.push_back(title + " | " + message);
      return true;
    };
    pm::browser::installGuardHooks(std::move(hooks));
    coordinator = std::make_unique<pm::browser::GridCoordinator>(nullptr, nullptr);
  }
  void TearDown() override {
    pm::browser::waitForFileOperations();
    pm::browser::fileops::setFaultHook({});
    coordinator.reset();
    pm::browser::resetGuardHooks();
    pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
    pm::services::install(static_cast<pm::services::Editor*>(nullptr));
    pm::browser::installBrowserServices(nullptr);
  }

  // Lets the file-operations queue finish, then runs what its tasks handed to the UI thread.
  void settle() {
    pm::browser::waitForFileOperations();
    services.queue.run();
  }
  // Photos (and, for names ending in ".xmp", sidecars) in dir; answers their paths.
  std::vector<std::string> makeFiles(const std::string& dir, const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      const std::string path = dir + "/" + name;
      const bool sidecar = name.size() > 4 && (name.ends_with(".xmp") || name.ends_with(".XMP"));
      EXPECT_TRUE(writeFile(path, sidecar ? commandSidecarBytes() : commandPhotoBytes())) << path;
      paths.push_back(path);
    }
    return paths;
  }
  // The model lists these photos (in this order) as the open folder's photos and items.
  void list(const std::vector<std::string>& photos) {
    std::vector<pm::model::BrowserItem> items;
    for (const std::string& p : photos) items.emplace_back(fakePhoto(p));
    folder.show(std::move(items));
    services.queue.run();
  }
  pm::model::SelectionMemory& selection() { return folder.model->selection(); }
  static size_t logSize() { return readFile(pm::log::filePath()).size(); }
  static std::string logSince(size_t before) {
    const std::string text = readFile(pm::log::filePath());
    return before < text.size() ? text.substr(before) : std::string();
  }
  static bool exists(const std::string& path) { return pm::browser::fileExists(path); }
};

} // namespace pm::test
