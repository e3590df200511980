// SPDX-License-Identifier: GPL-3.0-or-later
// What the grid tests share: a delegate that records every call, a UI queue and timers that run as
// the driver's clock advances, and a grid on the driver's fake stage view.
#pragma once

#include "browser/grid/grid_view.h"
#include "foundation/compat/ns_utilities.h"
#include "nui/pmg_runtime.h"
#include "tests/support/headless_stage.h"
#include "tests/support/ui_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::test {

// Puts a real grid view on a headless stage and turns what the grid reports into text that tests
// can compare. Each delegate call appends one line to a log, a word for the call followed by its
// arguments, so a test checks content and order at once. The fixture makes the stage first, then
// the queue and the grid that use it; its show step fills the grid and empties the log last, so a
// test sees what its own actions cause. Items get URLs that follow from their index, and the clock
// moves on between tests.
struct RecordingDelegate : JWDuziZozuViewDelegate {
  std::vector<std::string> log;
  // The answer to each key: false lets the grid go on with the key, true claims it and the grid
  // does nothing more.
  bool handlesKeys = false;

  static std::string num(double v) {
    // %g keeps six significant digits, so 500.0 is logged as 500, and 1234.561 and 1234.564 both
    // as 1234.56.
    char s[48];
    std::snprintf(s, sizeof s, "%g", v);
    return s;
  }
  // Sorts its own copy, so a log line does not depend on the order in which items were selected.
  // The order is that of strings: i10 comes before i2.
  static std::string joined(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
    return out;
  }
  // Only the calls whose text starts with prefix.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    for (const std::string& s : log)
      if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }

  void gridView_requestThumbnailForItem_pixelSize(JWGridSurface*, const JWGridItem& item,
                                                  int64_t px) override {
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
  void gridView_showInViewer(JWGridSurface*, const JWGridItem& item) override {
    log.push_back("viewer " + item.url);
  }
  void gridView_openInPhotoEditor(JWGridSurface*, const JWGridItem& item) override {
    log.push_back("editor " + item.url);
  }
  void gridView_setRating_forItem(JWGridSurface*, int64_t rating, const JWGridItem& item) override {
    log.push_back("rate " + item.url + " " + std::to_string(rating));
  }
  void gridView_thumbnailSizeChanged(JWGridSurface*, double size) override {
    log.push_back("size " + num(size));
  }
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
    // The call is logged even though the empty answer keeps the grid from opening a menu.
    log.push_back("menu " + item.url);
    return {};
  }
  void gridView_performMenuAction_forURL(JWGridSurface*, const std::string& action,
                                         const std::string& id) override {
    log.push_back("action " + action + " " + id);
  }
  void gridView_applyDroppedSidecar_toItem(JWGridSurface*, const std::string& sidecar,
                                           const JWGridItem& item) override {
    log.push_back("sidecar " + sidecar + " " + item.url);
  }
  void gridView_openDroppedPaths(JWGridSurface*, const std::vector<std::string>& paths) override {
    log.push_back("dropped " + joined(paths));
  }
};

// A photo or folder item named name at /p/name.
inline JWGridItem gridItem(const std::string& name, bool folder = false) {
  JWGridItem item;
  item.path = "/p/" + name;
  // The kind is part of the URL, so a folder and a photo of one name share a path and still differ
  // as items: folder-/p/a and image-/p/a.
  item.url = (folder ? "folder-" : "image-") + item.path;
  item.displayName = name;
  item.isFolder = folder;
  item.folderItemCount = folder ? -1 : 0;
  return item;
}

// The first items are the folders: gridItems(3, 1) gives folder-/p/i0, image-/p/i1 and
// image-/p/i2.
inline std::vector<JWGridItem> gridItems(int n, int folders = 0) {
  std::vector<JWGridItem> out;
  for (int i = 0; i < n; i++) out.push_back(gridItem("i" + std::to_string(i), i < folders));
  return out;
}

// The driver's clock moves past every time an earlier test in this process showed, so the UI clock
// (which never steps back) follows it.
inline void freshGridClock(double& clock) {
  // One value for the whole process, kept between tests: the first test starts at 2,010,000 and
  // the next at 2,020,000.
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
    // The skip leaves queue and grid null. A derived SetUp has to test IsSkipped() before it uses
    // them; TearDown still runs, and resetting null pointers is harmless.
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL context: " << driver->error();
    freshGridClock(*driver);
    queue = std::make_unique<UiQueue>(*driver);
    grid = std::make_unique<PMNanoGridView>();
    // The grid gets the address of a view that belongs to the driver, so the driver has to outlive
    // it.
    grid->stageView = &driver->view();
  }
  void TearDown() override {
    // The grid goes here because it was given the address of delegate, a member that is declared
    // later and so would be destroyed first.
    grid.reset();
    queue.reset();
  }
  // Frame of width × height at (0, 0), items and sections, delegate installed, log cleared.
  void show(double width, double height, std::vector<JWGridItem> items,
            std::vector<JWGridSection> sections = {}, double size = 280) {
    grid->setFrame({0, 0, float(width), float(height)});
    grid->setThumbnailSize(size);
    grid->setItems_sections(std::move(items), sections);
    grid->setDelegate(&delegate);
    delegate.log.clear();
  }
  // Adds both counters, so a test need not know which way the grid asked for a redraw. Compare two
  // readings, as set-up may count too.
  int redraws() const { return driver->view().needsDisplay + driver->view().displayNowCalls; }
};

} // namespace pm::test
