// SPDX-License-Identifier: GPL-3.0-or-later
// What the grid tests share: a delegate that records every call, a UI queue and timers that run as
// the driver's clock advances, and a grid on the driver's fake stage view.
#pragma once

#include "browser/grid/grid_view.h"
#include "foundation/compat/ns_utilities.h"
#include "nui/pmg_runtime.h"
#include "tests/support/headless_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::test {

struct RecordingDelegate : JWDuziZozuViewDelegate {
  std::vector<std::string> log;
  bool handlesKeys = false;

  static std::string num(double v) {
    char s[48];
    std::snprintf(s, sizeof s, "%g", v);
    return s;
  }
  static std::string joined(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
    return out;
  }
  // Only the calls whose text starts with prefix.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& s : log)
      if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }

  void gridView_requestThumbnailForItem_pixelSize(JWGridSurface*, const JWGridItem& item, int64_t px) override {
    log.push_back("request " + item.url + " " + std::to_string(px));
  }
  void gridView_currentItemChanged(JWGridSurface*, const JWGridItem& item) override {
    log.push_back("current " + item.url);
  }
  void gridView_multiSelectionChanged(JWGridSurface*, const std::vector<std::string>& ids) override {
    log.push_back("multi " + joined(ids));
  }
  void gridView_openItem_flags(JWGridSurface*, const JWGridItem& item, uint64_t flags) override {
    log.push_back("open " + item.url + " " + std::to_string(flags));
  }
  void gridView_showInViewer(JWGridSurface*, const JWGridItem& item) override { log.push_back("viewer " + item.url); }
  void gridView_openInPhotoEditor(JWGridSurface*, const JWGridItem& item) override {
    log.push_back("editor " + item.url);
  }
  void gridView_setRating_forItem(JWGridSurface*, int64_t rating, const JWGridItem& item) override {
    log.push_back("rate " + item.url + " " + std::to_string(rating));
  }
  void gridView_thumbnailSizeChanged(JWGridSurface*, double size) override { log.push_back("size " + num(size)); }
  void gridView_scrollOffsetChanged(JWGridSurface*, double offset) override {
    log.push_back("offset " + num(offset));
  }
  void gridView_visibleRangeChanged(JWGridSurface*, int64_t first, int64_t last) override {
    log.push_back("range " + std::to_string(first) + " " + std::to_string(last));
  }
  void gridView_layoutChangedContentHeight_viewHeight_columns(JWGridSurface*, double content, double view,
                                                              int64_t columns) override {
    log.push_back("layout " + num(content) + " " + num(view) + " " + std::to_string(columns));
  }
  bool gridView_handleKeyDown(JWGridSurface*, const NUIKeyEvent&) override {
    log.push_back("key");
    return handlesKeys;
  }
  std::vector<PMMenuItem> gridView_menuItemsForItem(JWGridSurface*, const JWGridItem& item) override {
    log.push_back("menu " + item.url);
    return {};
  }
  void gridView_performMenuAction_forURL(JWGridSurface*, const std::string& action, const std::string& id) override {
    log.push_back("action " + action + " " + id);
  }
  void gridView_applyDroppedSidecar_toItem(JWGridSurface*, const std::string& sidecar, const JWGridItem& item) override {
    log.push_back("sidecar " + sidecar + " " + item.url);
  }
  void gridView_openDroppedPaths(JWGridSurface*, const std::vector<std::string>& paths) override {
    log.push_back("dropped " + joined(paths));
  }
};

// Work posted to the UI thread and after delays, held until the test runs it. Delayed work runs in
// order of due time as advance() moves the driver's clock; posted work runs on pump().
class UiQueue {
public:
  explicit UiQueue(HeadlessStage& driver) : UiQueue(driver.now) {}
  // On a clock of the test's own (the UI clock must read it too).
  explicit UiQueue(double& clock) : now_(clock) {
    pmg::Hooks h;
    h.postMain = [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back(std::move(fn));
    };
    h.postAfter = [this](double seconds, std::function<void()> fn) {
      delayed_.push_back({now_ + seconds, order_++, std::move(fn)});
    };
    pmg::installHooks(h);
  }
  ~UiQueue() {
    pmg::Hooks empty;
    pmg::installHooks(empty);
  }
  size_t postedCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_.size();
  }
  size_t delayedCount() const { return delayed_.size(); }
  // Runs what was posted to the UI thread (and what that posts).
  void pump() {
    for (;;) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        now.swap(posted_);
      }
      if (now.empty()) return;
      for (auto& fn : now) fn();
    }
  }
  // Moves the clock forward in steps of at most 1/240 s, running each delayed firing once due.
  void advance(double seconds) {
    const double end = now_ + seconds;
    while (now_ < end) {
      now_ = std::min(end, now_ + 1.0 / 240);
      runDue();
    }
  }
  void runDue() {
    for (;;) {
      auto it = std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
        return a.due < b.due || (a.due == b.due && a.order < b.order);
      });
      // A firing due within rounding of now runs now, with the clock at its due time (never
      // before it): the clock's base grows with every test, and two steps of 1/240 s can land an
      // ulp short of one step of 1/120 s.
      if (it == delayed_.end() || it->due > now_ + 1e-7) return;
      now_ = std::max(now_, it->due);
      std::function<void()> fn = std::move(it->fn);
      delayed_.erase(it);
      fn();
      pump();
    }
  }

private:
  struct Delayed {
    double due;
    uint64_t order;
    std::function<void()> fn;
  };
  double& now_;
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
  std::vector<Delayed> delayed_;
  uint64_t order_ = 0;
};

// A photo or folder item named name at /p/name.
inline JWGridItem gridItem(const std::string& name, bool folder = false) {
  JWGridItem item;
  item.path = "/p/" + name;
  item.url = (folder ? "folder-" : "image-") + item.path;
  item.displayName = name;
  item.isFolder = folder;
  item.folderItemCount = folder ? -1 : 0;
  return item;
}

inline std::vector<JWGridItem> gridItems(int n, int folders = 0) {
  std::vector<JWGridItem> out;
  for (int i = 0; i < n; i++) out.push_back(gridItem("i" + std::to_string(i), i < folders));
  return out;
}

// The driver's clock moves past every time an earlier test in this process showed, so the UI clock
// (which never steps back) follows it.
inline void freshGridClock(double& clock) {
  static double base = 2.0e6;
  base += 1.0e4;
  clock = base;
}
inline void freshGridClock(HeadlessStage& driver) {
  freshGridClock(driver.now);
}

// A grid on the driver's fake stage view with a recording delegate and the test's UI queue.
class GridTest : public ::testing::Test {
protected:
  std::unique_ptr<HeadlessStage> driver;
  std::unique_ptr<UiQueue> queue;
  std::unique_ptr<PMNanoGridView> grid;
  RecordingDelegate delegate;

  void SetUp() override {
    ns::registerMainThread();
    driver = std::make_unique<HeadlessStage>(1200, 800, 1.0);
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL context: " << driver->error();
    freshGridClock(*driver);
    queue = std::make_unique<UiQueue>(*driver);
    grid = std::make_unique<PMNanoGridView>();
    grid->stageView = &driver->view();
  }
  void TearDown() override {
    grid.reset();
    queue.reset();
  }
  // Frame of width × height at (0, 0), items and sections, delegate installed, log cleared.
  void show(double width, double height, std::vector<JWGridItem> items, std::vector<JWGridSection> sections = {},
            double size = 280) {
    grid->setFrame({0, 0, float(width), float(height)});
    grid->setThumbnailSize(size);
    grid->setItems_sections(std::move(items), sections);
    grid->setDelegate(&delegate);
    delegate.log.clear();
  }
  int redraws() const { return driver->view().needsDisplay + driver->view().displayNowCalls; }
};

} // namespace pm::test
