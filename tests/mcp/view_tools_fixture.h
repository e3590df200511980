// SPDX-License-Identifier: GPL-3.0-or-later
// The view and viewer tools over a real folder model of a temporary folder, with a fake grid
// coordinator and a fake viewer standing in the tools' host.
#pragma once

#include "mcp/provider.h"
#include "mcp/tool_result.h"
#include "mcp/view_tool_host.h"
#include "model/folder_manager.h"
#include "platform/directory_lister.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_thread.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace pm::mcp::test {

struct FakeHost : ViewToolHost {
  bool running = true;
  pm::model::FolderManager* model = nullptr;
  bool grid = false;
  double size = 280;
  // The grid lists what the model displays.
  bool browserRunning() override { return running; }
  pm::model::FolderManager* folderManager() override { return model; }
  bool hasGridCoordinator() override { return grid; }
  double gridThumbnailSize() override { return size; }
  void setGridThumbnailSize(double s) override { size = s; }
  bool gridLists(const std::string& path) override {
    if (!model) return false;
    for (const pm::model::BrowserItem& item : model->displayedItems())
      if (item.path() == path) return true;
    return false;
  }
  // The viewer.
  bool viewer = true, presented = false, hasMask = false, maskShown = false;
  int page = 1, pages = 1, nexts = 0, previous = 0;
  double zoom = 1;
  std::string shown;
  bool hasViewer() override { return viewer; }
  bool viewerPresented() override { return presented; }
  void showViewerOn(const std::string& path) override {
    presented = true;
    shown = path;
    if (model) model->selection().selectImage(path);
  }
  void closeViewer() override { presented = false; }
  void viewerNext() override { ++nexts; }
  void viewerPrevious() override { ++previous; }
  void viewerZoomStep(bool in) override { zoom *= in ? 2 : 0.5; }
  bool viewerHasMask() override { return hasMask; }
  void viewerToggleMask() override { maskShown = !maskShown; }
  void viewerShowPage(int p) override { page = p; }
  int viewerPage() override { return page; }
  int viewerPages() override { return pages; }
  double viewerZoom() override { return zoom; }
  bool viewerAtFit() override { return zoom == 1; }
  bool viewerMaskShown() override { return maskShown; }
};

class ViewToolsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = [](std::function<void()> work) { pm::runOnUiThread(std::move(work)); };
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    deps.makeLister = [] {
      pm::platform::DirectoryLister lister = pm::platform::makeDirectoryLister();
      return pm::model::FolderManager::Lister(
          [lister](const std::string& f, std::vector<pm::model::DirectoryEntryFacts>& e) {
            return lister(f, e);
          });
    };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    host.model = model.get();
    setViewToolHost(&host);
  }
  void TearDown() override {
    setViewToolHost(nullptr);
    pumpUi(0.05);
    model->waitForQueues();
    pumpUi(0.05);
    model.reset();
    pm::stopUiThread();
  }
  // Opens the folder and runs the UI loop until its listing and filter pass are in.
  void openFolder(const std::string& folder, size_t photos) {
    model->navigateTo(folder);
    for (int i = 0; i < 2000; ++i) {
      pumpUi(0.005);
      if (!model->busy() && !model->filtering() && model->displayedImageCount() == int(photos) &&
          model->images().size() == photos)
        return;
    }
    ADD_FAILURE() << "the folder was never listed: " << folder;
  }
  // Runs the UI loop until the check holds.
  template <class Check> bool settleUntil(Check check) {
    for (int i = 0; i < 2000; ++i) {
      if (check()) return true;
      pumpUi(0.005);
    }
    return check();
  }
  // Runs a call to its answer (the UI loop runs meanwhile); counts the answers given.
  ToolResult answer(Outcome o, int* answers = nullptr) {
    if (o.kind == Outcome::Kind::answered) return std::move(o.result);
    EXPECT_EQ(o.kind, Outcome::Kind::pending);
    for (int i = 0; i < 4000; ++i) {
      {
        std::lock_guard<std::mutex> g(lock);
        if (pending) {
          ToolResult r = std::move(*pending);
          pending.reset();
          return r;
        }
      }
      pumpUi(0.005);
    }
    ADD_FAILURE() << "never answered";
    return {};
  }
  Respond responder() {
    return [this](ToolResult r) {
      std::lock_guard<std::mutex> g(lock);
      ++answers;
      pending = std::move(r);
    };
  }

  FakeHost host;
  std::unique_ptr<pm::model::FolderManager> model;
  std::mutex lock;
  std::optional<ToolResult> pending;
  int answers = 0;
};

inline std::string viewText(const ToolResult& r, size_t i = 0) {
  return i < r.content.size() ? r.content[i].text : std::string();
}
inline vxjson::JsonValue viewJson(const ToolResult& r, size_t i = 1) {
  return parseJson(viewText(r, i));
}

// A folder of photos made with ImageMagick: names and sizes ("a.jpg", "b.png", ...).
inline std::string makePhotos(const std::string& name, const std::vector<std::string>& files) {
  const std::string folder = pm::test::makeTempDir(name);
  for (const std::string& f : files)
    pm::test::run({"convert", "-size", "16x12", "xc:gray", folder + "/" + f});
  return folder;
}

} // namespace pm::mcp::test
