// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes for the window controller's tests: its environment made of recording fakes on the test
// clock (the UI queue and a search queue the test runs by hand), a recording search service, a
// centre column that answers a crumb bar or a placeholder page, and a real folder model whose
// changes reach the controller as the browser services would deliver them.
#pragma once

#include "browser/controllers/search_service.h"
#include "browser/controllers/window_controller.h"
#include "model/folder_manager.h"
#include "tests/browser/controllers/panels_fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pm::test {

// The search service: answers from tables and records what it was asked.
class RecordingSearch : public pm::search::SearchServiceBase {
public:
  bool available = true;
  std::vector<std::string> textQueries; // runTextQuery texts in order
  std::vector<std::string> reruns;      // runQuery texts in order
  std::map<std::string, pm::search::SearchResult> answers;
  std::vector<pm::search::SearchRow> rerunHits;
  int similarAnswer = 0;
  std::vector<std::string> similarPaths;
  std::function<void(const std::string&)> discoveryListener;
  std::string ocrReason, peopleReason, labelsReason;
  std::optional<pm::search::SearchIndexerStatus> status;
  std::vector<std::function<void(bool)>> faceOffers;

  RecordingSearch() { pm::search::installSearchService(this); }
  ~RecordingSearch() override { pm::search::installSearchService(nullptr); }

  bool unavailableReason(std::string* reason) override {
    if (!available && reason)
      *reason = "Search is not available: the search index could not be opened (disk).";
    return available;
  }
  void setDiscoveryListener(std::function<void(const std::string&)> listener) override {
    discoveryListener = std::move(listener);
  }
  std::optional<pm::search::SearchResult> runTextQuery(const std::string& text, std::string& error) override {
    textQueries.push_back(text);
    const auto it = answers.find(text);
    if (it == answers.end()) {
      error = "cannot parse";
      return std::nullopt;
    }
    return it->second;
  }
  std::optional<pm::search::SearchResult> runQuery(const pm::search::SearchQuery& query,
                                                   std::string&) override {
    reruns.push_back(query.text);
    return pm::search::SearchResult{query, rerunHits};
  }
  int findSimilarPhotos(const std::string&, std::vector<std::string>& paths) override {
    paths = similarPaths;
    return similarAnswer;
  }
  bool ocrUnavailableReason(std::string* reason) override {
    if (reason) *reason = ocrReason;
    return ocrReason.empty();
  }
  bool peopleUnavailableReason(std::string* reason) override {
    if (reason) *reason = peopleReason;
    return peopleReason.empty();
  }
  bool labelsUnavailableReason(std::string* reason) override {
    if (reason) *reason = labelsReason;
    return labelsReason.empty();
  }
  std::optional<pm::search::SearchIndexerStatus> indexerStatus() override { return status; }
  void offerFacesModel(std::function<void(bool)> done) override { faceOffers.push_back(std::move(done)); }
};

// The centre column: a crumb bar of 26 points at the bottom, or a placeholder page.
class FakeCentre : public pm::browser::CentreColumnLink {
public:
  PMNanoWindowStage* stage = nullptr;
  bool placeholder = false;
  int refreshes = 0;
  nui::Rect lastCentre;
  void attachStage(PMNanoWindowStage* s) override {
    stage = s;
    s->setCentreHost(nullptr);
  }
  void refresh() override { ++refreshes; }
  nui::Rect layout(nui::Rect centre) override {
    lastCentre = centre;
    if (placeholder) return {};
    return {centre.x, centre.y, centre.w, centre.h - 26};
  }
};

// The controller's environment on the test clock.
class WindowFakes {
public:
  PanelUiQueue queue;
  std::vector<std::function<void()>> searchJobs;
  bool running = true;
  pm::model::FolderManager* model = nullptr;
  std::vector<std::function<void(int32_t)>> observers;
  std::vector<std::function<void()>> languageListeners;
  std::map<std::string, double> doubles;
  std::vector<std::string> prefWrites;
  double scale = 1;
  std::vector<double> scales;
  std::vector<bool> inspectorVisible;
  pm::app::CommandState updates;
  std::vector<std::string> performed;
  bool coordinator = false;
  std::vector<double> gridSizes;
  std::optional<double> shownSize; // the coordinator's size now, when one is installed
  std::function<void(double)> sizeHook;
  std::function<void(const std::string&, bool)> noticeHook;

  pm::browser::WindowEnvironment environment() {
    pm::browser::WindowEnvironment e;
    e.isRunning = [this] { return running; };
    e.folderModel = [this] { return model; };
    e.addObserver = [this](std::function<void(int32_t)> o) { observers.push_back(std::move(o)); };
    e.onLanguageChanged = [this](std::function<void()> f) { languageListeners.push_back(std::move(f)); };
    e.post = [this](std::function<void()> w) { queue.post(std::move(w)); };
    e.postAfter = [this](double d, std::function<void()> w) { queue.postAfter(d, std::move(w)); };
    e.postSearch = [this](std::function<void()> w) { searchJobs.push_back(std::move(w)); };
    e.doubleForKey = [this](const std::string& k, double d) {
      const auto it = doubles.find(k);
      return it == doubles.end() ? d : it->second;
    };
    e.setDouble = [this](const std::string& k, double v) {
      doubles[k] = v;
      prefWrites.push_back(k + "=" + std::to_string(int(v)));
    };
    e.setBackingScale = [this](double s) { scales.push_back(s); };
    e.displayScale = [this](PMNanoWindowStage&) { return scale; };
    e.setInspectorVisible = [this](bool v) { inspectorVisible.push_back(v); };
    e.commandState = [this](const std::string&) { return updates; };
    e.performCommand = [this](const std::string& id) { performed.push_back(id); };
    e.gridThumbnailSize = [this](double size) {
      if (!coordinator) return false;
      gridSizes.push_back(size);
      return true;
    };
    e.shownThumbnailSize = [this]() -> std::optional<double> {
      return coordinator ? shownSize : std::nullopt;
    };
    e.setGridNavigationHooks = [this](std::function<void(double)> size,
                                      std::function<void(const std::string&, bool)> notice) {
      if (!coordinator) return false;
      sizeHook = std::move(size);
      noticeHook = std::move(notice);
      return true;
    };
    e.modificationTime = [](const std::string&) { return std::optional<double>(1234.0); };
    return e;
  }

  void emit(int32_t change) {
    const auto copy = observers;
    for (const auto& o : copy) o(change);
  }
  // Runs the search queue's jobs (and those they post) in order, then the UI queue.
  void runSearchQueue() {
    while (!searchJobs.empty()) {
      auto job = std::move(searchJobs.front());
      searchJobs.erase(searchJobs.begin());
      job();
    }
    queue.run();
  }
};

// A real folder model whose changes go to the fakes' observers as change kinds (bit n → n), with
// favourites; its background results wait in a list that the test never runs.
class WindowFolderModel {
public:
  std::unique_ptr<pm::model::FolderManager> model;

  WindowFolderModel(WindowFakes& fakes, std::vector<std::string> favorites = {}) {
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = [this](std::function<void()> work) {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back(std::move(work));
    };
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    deps.favorites = std::move(favorites);
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    model->onChange = [&fakes](unsigned mask) {
      for (int32_t bit = 0; bit <= 16; ++bit)
        if (mask & (1u << bit)) fakes.emit(bit);
    };
    fakes.model = model.get();
  }
  ~WindowFolderModel() {
    model->waitForQueues();
    model.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.clear();
  }

private:
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

} // namespace pm::test
