// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes for the panel controllers' tests: a test clock with the UI-thread queue it drives, the
// neighbours' table made of recording fakes, a real folder model whose filter state the tests
// fill, and the browser stage on the headless stage driver.
#pragma once

#include "browser/controllers/panel_services.h"
#include "model/folder_manager.h"
#include "nui/pmg_runtime.h"
#include "nui/window_stage.h"
#include "tests/support/headless_stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pm::test {

// The UI-thread queue on a test clock: posted work waits for run(); delayed work for the clock.
// Work may be posted from any thread (as background jobs hand their results back); the rest is
// the test thread's.
class PanelUiQueue {
public:
  double now = 0;
  int posts = 0;        // runOnUiThread calls
  int delayedPosts = 0; // runOnUiThreadAfter calls

  void post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(readyMutex_);
    ++posts;
    ready_.push_back(std::move(work));
  }
  void postAfter(double seconds, std::function<void()> work) {
    ++delayedPosts;
    timers_.push_back({now + seconds, sequence_++, std::move(work)});
  }
  // Runs what is queued (and what that queues) until nothing is left.
  void run() {
    for (int guard = 0; guard < 1000; ++guard) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> lock(readyMutex_);
        if (ready_.empty()) break;
        work = std::move(ready_.front());
        ready_.erase(ready_.begin());
      }
      work();
    }
  }
  // Moves the clock, firing each timer at its due time in order, then runs the queue.
  void advance(double seconds) {
    const double end = now + seconds;
    for (;;) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->due <= end + 1e-9 && (next == timers_.end() || it->due < next->due ||
                                      (it->due == next->due && it->sequence < next->sequence)))
          next = it;
      if (next == timers_.end()) break;
      now = std::max(now, next->due);
      std::function<void()> work = std::move(next->work);
      timers_.erase(next);
      work();
      run();
    }
    now = end;
    run();
  }
  size_t pendingTimers() const { return timers_.size(); }
  size_t pendingPosts() const {
    std::lock_guard<std::mutex> lock(readyMutex_);
    return ready_.size();
  }

private:
  struct Timer {
    double due;
    uint64_t sequence;
    std::function<void()> work;
  };
  mutable std::mutex readyMutex_;
  std::vector<std::function<void()>> ready_;
  std::vector<Timer> timers_;
  uint64_t sequence_ = 0;
};

// The neighbours' table made of fakes; installed for the test's lifetime.
class FakePanelServices {
public:
  PanelUiQueue queue;
  bool running = true;
  pm::model::FolderManager* model = nullptr;
  std::vector<pm::browser::PathObserver> observers;
  std::vector<std::function<void()>> languageListeners;
  std::map<std::string, bool> bools;
  std::map<std::string, int64_t> integers;
  std::vector<std::string> prefWrites; // "key=value" in order

  // fakePrefs false: the preferences stay the real ones over the settings file.
  explicit FakePanelServices(bool fakePrefs = true) {
    pm::browser::resetPanelServices();
    pm::browser::PanelServices s;
    s.isRunning = [this] { return running; };
    s.folderModel = [this] { return model; };
    s.addPathObserver = [this](pm::browser::PathObserver o) { observers.push_back(std::move(o)); };
    s.runOnUiThread = [this](std::function<void()> w) { queue.post(std::move(w)); };
    s.runOnUiThreadAfter = [this](double d, std::function<void()> w) { queue.postAfter(d, std::move(w)); };
    s.onLanguageChanged = [this](std::function<void()> f) { languageListeners.push_back(std::move(f)); };
    s.boolForKey = [this](const std::string& k, bool d) {
      const auto it = bools.find(k);
      return it == bools.end() ? d : it->second;
    };
    s.setBool = [this](const std::string& k, bool v) {
      bools[k] = v;
      prefWrites.push_back(k + "=" + (v ? "1" : "0"));
    };
    s.integerForKey = [this](const std::string& k, int64_t d) {
      const auto it = integers.find(k);
      return it == integers.end() ? d : it->second;
    };
    s.setInteger = [this](const std::string& k, int64_t v) {
      integers[k] = v;
      prefWrites.push_back(k + "=" + std::to_string(v));
    };
    if (!fakePrefs)
      s.boolForKey = nullptr, s.setBool = nullptr, s.integerForKey = nullptr, s.setInteger = nullptr;
    pm::browser::installPanelServices(std::move(s));
  }
  ~FakePanelServices() { pm::browser::resetPanelServices(); }

  void emit(int change, const std::string& path = {}) {
    const auto copy = observers;
    for (const auto& o : copy) o(change, path);
  }
  void languageChanged() {
    for (const auto& f : languageListeners) f();
  }
};

// A window controller that does nothing: the stage needs one.
struct PanelWindowHost : PMNanoHost {
  void chromeAction(int64_t, nui::Rect) override {}
  void setThumbnailSize(double) override {}
  void panelWidthsChanged(double, double) override {}
  void nanoWindowDidLayout() override {}
};

// The browser stage on the headless driver (skipped without an off-screen GL context).
class PanelStage {
public:
  PanelWindowHost host;
  std::unique_ptr<PMNanoWindowStage> stage;
  std::unique_ptr<HeadlessStage> driver;

  // False when the driver has no GL context.
  bool make(int width = 1400, int height = 900) {
    stage = std::make_unique<PMNanoWindowStage>(&host, 300, 300);
    driver = std::make_unique<HeadlessStage>(width, height, 1.0);
    if (!driver->ok()) return false;
    stage->setStageView(&driver->view());
    // The filter panel is laid out below the sidebar, so the sidebar needs a record.
    stage->setSidebar(std::make_shared<PMNanoSidebar>());
    driver->setStage(stage.get());
    return driver->frame();
  }
  ~PanelStage() {
    driver.reset();
    stage.reset();
  }
  pm::PMCtx& ctx() { return stage->context(); }
  FakeOverlayHost& overlay() { return driver->view().overlay; }
};

// A real folder model with no folder open: its background results wait in a list that the
// test never runs, so nothing reaches the model from another thread.
class PanelFolderModel {
public:
  std::unique_ptr<pm::model::FolderManager> model;
  std::vector<unsigned> changes;

  PanelFolderModel() {
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = [this](std::function<void()> work) {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back(std::move(work));
    };
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    model->onChange = [this](unsigned mask) { changes.push_back(mask); };
  }
  ~PanelFolderModel() {
    model->waitForQueues();
    model.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.clear();
  }
  pm::model::FilterState& filters() { return model->filterState(); }

private:
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

} // namespace pm::test
