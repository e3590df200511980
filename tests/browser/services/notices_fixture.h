// SPDX-License-Identifier: GPL-3.0-or-later
// The browser services' notices under test: a fake UI thread (a queue drained by the test and
// timers on a fake clock), the services record reset to "running", a real utility queue, and,
// when a test asks, a folder model over the test's folders and a mount table of its own.
#pragma once

#include "browser/services/browser_notices.h"
#include "browser/services/browser_services.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "model/prefs_store.h"
#include "model/work_queues.h"
#include "platform/directory_lister.h"
#include "platform/volume_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::browser::testing {

// The UI thread as the test drives it: posted work waits until the test runs it; delayed work
// waits for the fake clock to pass its due time.
class FakeUiThread {
public:
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(work));
    posted_.notify_all();
  }
  void postAfter(double seconds, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    timers_.push_back({now_ + seconds, nextTimer_++, std::move(work)});
    delays_.push_back(seconds);
  }
  size_t pendingTasks() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  size_t pendingTimers() {
    std::lock_guard lock(mutex_);
    return timers_.size();
  }
  std::vector<double> delays() {
    std::lock_guard lock(mutex_);
    return delays_;
  }
  // Runs queued work, and work it queues, until the queue is empty; how many ran.
  int runTasks() {
    int ran = 0;
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return ran;
        work = std::move(tasks_.front());
        tasks_.pop_front();
      }
      work();
      ++ran;
    }
  }
  // Moves the fake clock on and runs the timers that fell due, earliest first; how many ran.
  int advance(double seconds) {
    double until;
    {
      std::lock_guard lock(mutex_);
      now_ += seconds;
      until = now_;
    }
    int ran = 0;
    for (;;) {
      Timer due;
      {
        std::lock_guard lock(mutex_);
        auto it = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
          return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (it == timers_.end() || it->due > until + 1e-9) return ran;
        due = std::move(*it);
        timers_.erase(it);
      }
      due.work();
      ++ran;
    }
  }
  // Waits until some work is queued, however long that takes; true then (work that never comes
  // is a hang, which the test's own timeout ends).
  bool waitForTask() {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return !tasks_.empty(); });
    return true;
  }

private:
  struct Timer {
    double due = 0;
    uint64_t order = 0;
    std::function<void()> work;
  };
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  std::vector<Timer> timers_;
  std::vector<double> delays_;
  double now_ = 0;
  uint64_t nextTimer_ = 0;
};

// A memory preference store that also counts the writes of each key.
class CountingPrefs : public pm::model::MemoryPrefsStore {
public:
  void setString(std::string_view key, std::string_view value) override {
    writes.push_back(std::string(key) + "=" + std::string(value));
    MemoryPrefsStore::setString(key, value);
  }
  int writesOf(const std::string& key) const {
    return static_cast<int>(std::count_if(writes.begin(), writes.end(),
                                          [&](const std::string& w) { return w.rfind(key + "=", 0) == 0; }));
  }
  std::vector<std::string> writes;
};

class NoticesTest : public ::testing::Test {
protected:
  void SetUp() override {
    Services& s = services();
    s.started = true;
    s.stopping.store(false);
    detail::clearListeners();
    s.nextListenerId = 1;
    s.cacheActivityQueued.store(false);
    s.volumesKnown = false;
    s.knownVolumes.clear();
    s.deviceProbeQueued = false;
    s.pendingOpenPath.clear();
    s.pendingScrollOffset.reset();
    detail::setUiPosters([this](std::function<void()> w) { ui.post(std::move(w)); },
                         [this](double d, std::function<void()> w) { ui.postAfter(d, std::move(w)); });
    utility = std::make_unique<pm::model::SerialQueue>("plovermark.browser.utility");
    s.utilityQueue = utility.get();
    logMark = pm::test::readFile(pm::log::filePath()).size();
  }

  void TearDown() override {
    Services& s = services();
    s.stopping.store(true);
    stopMountWatching();
    utility->stop();
    s.utilityQueue = nullptr;
    s.folderManager = nullptr;
    s.selectionMemory = nullptr;
    s.fileMonitor = nullptr;
    model.reset();
    detail::setUiPosters({}, {});
    pm::platform::setVolumeSource(nullptr);
  }

  // A folder model over the test's folders, with counting preferences, in the record; its UI
  // work goes to the fake UI thread.
  void makeModel() {
    pm::model::FolderManager::Dependencies deps;
    deps.prefs = &prefs;
    deps.postMain = [this](std::function<void()> w) { ui.post(std::move(w)); };
    deps.makeLister = [] { return pm::model::FolderManager::Lister(pm::platform::makeDirectoryLister()); };
    const char* home = std::getenv("HOME");
    deps.homeFolder = pm::path::normalized(home ? home : "");
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    services().folderManager = model.get();
    services().selectionMemory = &model->selection();
  }

  // Runs the utility queue dry, then the UI work it posted.
  void settle() {
    for (int round = 0; round < 4; ++round) {
      utility->waitUntilIdle();
      if (ui.runTasks() == 0) return;
    }
  }

  // Runs UI work as it arrives until done() (state of the UI thread, which only that work changes)
  // holds; true then.
  bool runUiUntil(const std::function<bool()>& done) {
    for (;;) {
      ui.runTasks();
      if (done()) return true;
      ui.waitForTask();
    }
  }

  // The log lines written since the test began that contain the text.
  std::vector<std::string> logLinesWith(const std::string& text) const {
    const std::string all = pm::test::readFile(pm::log::filePath());
    std::vector<std::string> lines;
    size_t at = std::min(logMark, all.size());
    while (at < all.size()) {
      size_t end = all.find('\n', at);
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(at, end - at);
      if (line.find(text) != std::string::npos) lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }

  FakeUiThread ui;
  std::unique_ptr<pm::model::SerialQueue> utility;
  CountingPrefs prefs;
  std::unique_ptr<pm::model::FolderManager> model;
  size_t logMark = 0;
};

} // namespace pm::browser::testing
