// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes for the tests of the grid's context menu, opening, drops and outside editors: a
// coordinator whose dispatched commands record their calls, and recording stand-ins of Open
// With, the editor, its history, the search's Find Similar, the XMP data window and the alert.
#pragma once

#include "browser/controllers/editor_history.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_guards.h"
#include "browser/controllers/open_with.h"
#include "browser/controllers/search_service.h"
#include "browser/controllers/xmp_data_window.h"
#include "foundation/compat/ns_utilities.h"
#include "tests/browser/controllers/coordinator_fakes.h"
#include "win/shell/services.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::test {

using MenuLog = std::vector<std::string>;

inline std::string joinedPaths(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& p : paths) text += (text.empty() ? "" : ",") + p;
  return text;
}

// The commands the menu hands on record their calls in one log shared with the fakes.
struct MenuCoordinator : pm::browser::GridCoordinator {
  MenuCoordinator(PMNanoWindowStage* stage, JWGridSurface* grid, MenuLog& log)
      : GridCoordinator(stage, grid), calls(log) {}
  MenuLog& calls;
  std::vector<PMMenuItem> historyRows;
  void writeRating(int32_t rating, const std::vector<std::string>& paths) override {
    calls.push_back("writeRating " + std::to_string(rating) + " " + joinedPaths(paths));
  }
  void writeLabel(const std::optional<std::string>& label, const std::vector<std::string>& paths) override {
    calls.push_back("writeLabel " + label.value_or("none") + " " + joinedPaths(paths));
  }
  void rotate(const std::vector<std::string>& paths, int32_t direction) override {
    calls.push_back("rotate " + std::to_string(direction) + " " + joinedPaths(paths));
  }
  void convertTargets(const std::string& p) override { calls.push_back("convert " + p); }
  void quickExportTargets(const std::string& p) override { calls.push_back("quickExport " + p); }
  std::vector<PMMenuItem> historyMenuItems(const std::string&) override { return historyRows; }
  void revertToHistoryVersion(const std::string& p, const std::string& key) override {
    calls.push_back("revert " + p + " " + key);
  }
  void historyBranchAction(const std::string& p, const std::string& key) override {
    calls.push_back("branch " + p + " " + key);
  }
  void duplicateImages(const std::vector<std::string>& paths) override {
    calls.push_back("duplicate " + joinedPaths(paths));
  }
  void promptRename(const std::string& p) override { calls.push_back("rename " + p); }
};

struct FakeOpenWith : pm::browser::openwith::OpenWithBase {
  explicit FakeOpenWith(MenuLog& log) : calls(log) { pm::browser::openwith::installOpenWith(this); }
  ~FakeOpenWith() override { pm::browser::openwith::installOpenWith(nullptr); }
  MenuLog& calls;
  std::string quendry;
  bool quendryStarts = true;
  std::map<std::string, int> routes; // by extension; others as the stand-in routes
  std::optional<std::string> unopened;
  int route(const std::string& path, std::string* app) override {
    const auto it = routes.find(pm::path::lowercaseExtension(path));
    return it == routes.end() ? OpenWithBase::route(path, app) : it->second;
  }
  std::string quendryPath() override { return quendry; }
  bool launchQuendry(const std::string& path) override {
    calls.push_back("launchQuendry " + path);
    return quendryStarts;
  }
  std::optional<std::string> openFiles(const std::vector<std::string>& paths) override {
    calls.push_back("openFiles " + joinedPaths(paths));
    return unopened;
  }
  void edit(const std::string& path) override { calls.push_back("edit " + path); }
};

struct FakeEditor : pm::services::Editor {
  explicit FakeEditor(MenuLog& log) : calls(log) {
    pm::services::install(static_cast<pm::services::Editor*>(this));
  }
  ~FakeEditor() override { pm::services::install(static_cast<pm::services::Editor*>(nullptr)); }
  MenuLog& calls;
  bool isAvailable() override { return true; }
  std::string refusal; // empty: every photo can be edited
  bool canEditPhoto(const std::string&, std::string& reason) override {
    reason = refusal;
    return refusal.empty();
  }
  void openInEditor(const std::string& path) override { calls.push_back("openInEditor " + path); }
};

struct FakeHistory : pm::editor::EditorHistoryBase {
  explicit FakeHistory(MenuLog& log) : calls(log) { pm::editor::installEditorHistory(this); }
  ~FakeHistory() override { pm::editor::installEditorHistory(nullptr); }
  MenuLog& calls;
  int applied = 1;
  int reset = 1;
  int applyDevelopFromSidecarFile(const std::string& sidecar,
                                  const std::vector<std::string>& photos) override {
    calls.push_back("applyDevelop " + sidecar + " " + joinedPaths(photos));
    return applied;
  }
  int resetDevelopOf(const std::vector<std::string>& photos) override {
    calls.push_back("resetDevelop " + joinedPaths(photos));
    return reset;
  }
};

struct FakeSimilar : pm::search::SearchServiceBase {
  explicit FakeSimilar(MenuLog& log) : calls(log) { pm::search::installSearchService(this); }
  ~FakeSimilar() override { pm::search::installSearchService(nullptr); }
  MenuLog& calls;
  bool ready = false, offerable = false;
  std::string reason = "Find Similar needs the search index.";
  std::function<void(bool)> waiting; // the continuation of an offered download
  bool similarReady(std::string* r) override {
    if (!ready && r) *r = reason;
    return ready;
  }
  bool similarOfferable(std::string* r) override {
    if (!offerable && r) *r = reason;
    return offerable;
  }
  void whenSimilarModelReady(std::function<void(bool)> done) override {
    calls.push_back("offer similarity model");
    waiting = std::move(done);
  }
};

struct FakeXMPWindow : pm::browser::XMPDataWindowBase {
  FakeXMPWindow() { pm::browser::installXMPDataWindow(this); }
  ~FakeXMPWindow() override { pm::browser::installXMPDataWindow(nullptr); }
  std::vector<std::pair<std::string, std::string>> shown; // title, text
  void show(const std::string& title, const std::string& text) override { shown.push_back({title, text}); }
};

// The alert answers through the guards' box hook.
struct FakeAlerts {
  explicit FakeAlerts(MenuLog& log) {
    pm::browser::GuardHooks hooks;
    hooks.alertBox = [&log](const std::string& title, const std::string& message, bool warning, bool cancel) {
      log.push_back(std::string("alert ") + (warning ? "warning " : "") + (cancel ? "okcancel " : "") +
                    title + " | " + message);
      return true;
    };
    pm::browser::installGuardHooks(std::move(hooks));
  }
  ~FakeAlerts() { pm::browser::resetGuardHooks(); }
};

// The coordinator over a real folder model and grid on the headless stage, with every fake.
class MenuFixture : public ::testing::Test {
protected:
  MenuLog calls;
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  ObservedFolderModel folder{services};
  FakeOpenWith openWith{calls};
  FakeEditor editor{calls};
  FakeHistory history{calls};
  FakeSimilar similar{calls};
  FakeXMPWindow xmpWindow;
  FakeAlerts alerts{calls};
  std::unique_ptr<HeadlessStage> driver;
  std::unique_ptr<PMNanoWindowStage> stage;
  std::unique_ptr<PMNanoGridView> grid;
  std::unique_ptr<MenuCoordinator> coordinator;
  std::vector<std::string> viewerOpened;

  void SetUp() override {
    ns::registerMainThread();
    driver = std::make_unique<HeadlessStage>(1600, 900, 1.0);
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL context: " << driver->error();
    static double clock = 5.0e6;
    clock += 1.0e4;
    driver->now = clock;
    stage = std::make_unique<PMNanoWindowStage>(nullptr, 220, 0);
    stage->setStageView(&driver->view());
    driver->setStage(stage.get());
    grid = std::make_unique<PMNanoGridView>();
    grid->setStage(stage.get());
    ASSERT_TRUE(driver->frame());
    grid->setFrame(stage->gridRect());
    coordinator = std::make_unique<MenuCoordinator>(stage.get(), grid.get(), calls);
    pm::browser::CoordinatorServices s;
    s.findSimilar = [this](const std::string& p) { calls.push_back("findSimilar " + p); };
    pm::browser::installCoordinatorServices(std::move(s));
    pm::browser::installViewerHooks(
        {[this](const JWGridItem& item) { viewerOpened.push_back(item.path); }, [] { return false; }});
  }
  void TearDown() override {
    pm::browser::installViewerHooks({});
    coordinator.reset();
    grid.reset();
    driver.reset();
    stage.reset();
  }
  void show(std::vector<pm::model::BrowserItem> items) {
    folder.show(std::move(items));
    services.queue.run();
  }
  const JWGridItem& cell(const std::string& id) {
    const int64_t i = grid->indexOfURL(id);
    EXPECT_GE(i, 0) << id;
    return grid->items()[size_t(std::max<int64_t>(i, 0))];
  }
};

} // namespace pm::test
