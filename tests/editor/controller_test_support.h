// SPDX-License-Identifier: GPL-3.0-or-later
// What the controller tests share: a controller of the test's own on a recording stage and the
// fake render function, with recording fakes for every neighbour (sidecars kept in memory as
// develop maps, history versions, browser refreshes, notices, the browser's list and selection,
// the stage hooks) and the UI posts held until the test runs them.
#pragma once

#include "editor/controller_services.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/preset_previews.h"
#include "editor/settings_clipboard.h"
#include "editor/stage_hooks.h"
#include "foundation/path.h"
#include "tests/editor/file_host_test_support.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace controller_test {

using pm::editor::detail::BrowserEntry;
using pm::editor::detail::Controller;
using pm::editor::detail::ControllerServices;

inline const std::string kA = "/photos/a.jpg";
inline const std::string kB = "/photos/b.jpg";

inline ns::Dict developOf(std::initializer_list<std::pair<const char*, double>> values) {
  ns::Dict d;
  for (const auto& [key, value] : values) d.set(key, ns::Any(value));
  return d;
}

inline double valueOf(const ns::Dict& d, const char* key) {
  const ns::Any* v = d.find(key);
  return v ? v->doubleValue() : -1;
}

class ControllerTest : public ::testing::Test {
protected:
  double clock = 1000;
  std::unique_ptr<pm::test::UiQueue> queue;
  host_test::FakeRenderer renderer;
  std::unique_ptr<Controller> controller;
  host_test::RecordingStage* stage = nullptr;
  NUIStageDelegate browserStage;

  // The fakes' world and what they recorded.
  std::map<std::string, ns::Dict> sidecars; // photo → develop in its sidecar
  std::set<std::string> failingWrites;      // photo → the write answers "disk full"
  std::set<std::string> gone;               // photos not on disk
  std::set<std::string> readOnly;
  std::set<std::string> shadowed;
  std::vector<BrowserEntry> items;
  std::vector<std::string> writes, versions, refreshed, selected, notices;
  std::mutex fakeLock; // the sidecar fakes' state
  std::vector<NUIStageDelegate*> activated;
  std::vector<std::function<void()>> posted;
  int menuRefreshes = 0;

  void SetUp() override {
    ns::registerMainThread();
    queue = std::make_unique<pm::test::UiQueue>(clock);
    ControllerServices s;
    // A batch reads and writes its photos on several threads.
    s.readSidecarText = [this](const std::string& photo) -> std::optional<std::string> {
      std::lock_guard lock(fakeLock);
      if (!sidecars.count(photo)) return std::nullopt;
      return photo; // the fake's text names the photo whose develop it holds
    };
    s.developFromSidecar = [this](const std::optional<std::string>& text, const std::string&) {
      std::lock_guard lock(fakeLock);
      return text && sidecars.count(*text) ? sidecars.at(*text) : ns::Dict();
    };
    s.updateDevelopInSidecar = [this](const std::string& photo, const pm::editor::DevelopChange& change,
                                      std::optional<pm::editor::SidecarFileState>*) -> std::string {
      std::lock_guard lock(fakeLock);
      // As on disk: the change is made, then the replace fails.
      const ns::Dict next = change(sidecars.count(photo) ? sidecars.at(photo) : ns::Dict());
      if (failingWrites.count(photo)) return "disk full";
      sidecars[photo] = next;
      writes.push_back(pm::path::lastComponent(photo));
      return {};
    };
    s.recordHistoryVersion = [this](const std::string& photo, const ns::Dict&) {
      versions.push_back(pm::path::lastComponent(photo));
    };
    s.developChanged = [this](const std::string& photo) {
      refreshed.push_back(pm::path::lastComponent(photo));
    };
    // The clipboard's keys win, except the photo's own "cr.own".
    s.mergeTransferable = [](const ns::Dict& photo, const ns::Dict& clipboard) {
      ns::Dict merged = clipboard;
      merged.erase("cr.own");
      if (const ns::Any* own = photo.find("cr.own")) merged.set("cr.own", *own);
      return merged;
    };
    s.isReadOnlyPath = [this](const std::string& photo) { return readOnly.count(photo) > 0; };
    s.photoOnDisk = [this](const std::string& photo) { return !gone.count(photo); };
    s.browserRunning = [] { return true; };
    s.isShadowedPath = [this](const std::string& path) { return shadowed.count(path) > 0; };
    s.browserItems = [this] { return items; };
    s.selectImage = [this](const std::string& photo) { selected.push_back(pm::path::lastComponent(photo)); };
    s.showNotice = [this](const std::string& text, const std::string& detail, int kind) {
      notices.push_back(text + "|" + detail + "|" + std::to_string(kind));
    };
    s.refreshMenus = [this] { ++menuRefreshes; };
    s.runOnUiThread = [this](std::function<void()> work) { posted.push_back(std::move(work)); };
    pm::editor::detail::installControllerServices(std::move(s));
    pm::editor::StageHooks hooks;
    hooks.stageView = []() -> NUIStageView* { return nullptr; };
    hooks.mainStage = [this]() -> NUIStageDelegate* { return &browserStage; };
    hooks.setActiveStage = [this](NUIStageDelegate* stage) { activated.push_back(stage); };
    hooks.focusStageWindow = [] {};
    hooks.hdrOutputState = [] { return uint32_t(0); };
    pm::editor::installStageHooks(std::move(hooks));
    controller = std::make_unique<Controller>([this](PMEditorHost* host) {
      auto made = std::make_unique<host_test::RecordingStage>(host);
      stage = made.get();
      return made;
    });
    controller->renderFunction = renderer.function();
  }
  void TearDown() override {
    // A preset picture or thumbnail still being made would outlive the test, and at the
    // process's exit run into the statics being destroyed.
    pm::editor::presetPreviewQueue().waitUntilIdle();
    settle();
    controller.reset();
    queue.reset();
    pm::editor::detail::resetControllerServices();
    pm::editor::resetStageHooksForTesting();
    pm::editor::settingsClipboard() = pm::editor::SettingsClipboard{};
  }

  // Replaces the controller with one of a subclass of the test's own, on a recording stage.
  template <class Made> Made* replaceController() {
    controller.reset();
    auto made = std::make_unique<Made>([this](PMEditorHost* host) {
      auto s = std::make_unique<host_test::RecordingStage>(host);
      stage = s.get();
      return s;
    });
    Made* kept = made.get();
    controller = std::move(made);
    controller->renderFunction = renderer.function();
    return kept;
  }
  // Runs the render queue's deliveries and the UI posts until the host is idle: while a render is
  // in flight, waits for the delivery it posts (no deadline but the test's own timeout).
  void settle() {
    for (;;) {
      queue->pump();
      if (controller && controller->inFlight)
        queue->waitForPosted(1);
      else if (queue->postedCount() == 0)
        return;
    }
  }
  // Runs the work posted through the controller's UI-thread slot (Save and Cancel's close).
  void runPosted() {
    std::vector<std::function<void()>> now;
    now.swap(posted);
    for (auto& work : now) work();
  }
  // A committed edit of one develop key.
  void edit(const char* key, double value, const std::string& undoName = "Exposure") {
    controller->writeUndoName_change(undoName, [key, value](ns::Dict& d) { d.set(key, ns::Any(value)); });
  }
  static size_t logCount(const std::string& text) {
    const std::string log = pm::test::readFile(pm::log::filePath());
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

// The real develop files (sidecars on disk) instead of the fakes, for the tests that check what
// a standard tool reads back.
inline void installRealDevelopFiles() {
  ControllerServices files;
  files.readSidecarText = [](const std::string& photo) { return pm::editor::readDevelopText(photo); };
  files.developFromSidecar = [](const std::optional<std::string>& text, const std::string& photo) {
    return pm::editor::developFromSidecar(text, photo);
  };
  files.updateDevelopInSidecar = [](const std::string& photo, const pm::editor::DevelopChange& change,
                                    std::optional<pm::editor::SidecarFileState>* written) {
    return pm::editor::updateDevelopInSidecar(photo, change, written);
  };
  files.photoOnDisk = [](const std::string& photo) { return std::filesystem::exists(photo); };
  pm::editor::detail::installControllerServices(std::move(files));
}

} // namespace controller_test
