// SPDX-License-Identifier: GPL-3.0-or-later
// Recording hosts of the sidebar and the filter panel, and a browser stage with both installed,
// driven through the headless stage.
#pragma once

#include "tests/nui/window_stage_fakes.h"
#include "tests/support/headless_stage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace pm::test {

// Callbacks on the hosts become lines of text in one shared log, so a test checks calls, arguments
// and their order across hosts with a single comparison. SidebarStage owns that log and the fakes,
// builds the browser stage on an off-screen driver and wires the two together. A test installs a
// snapshot, draws a frame, finds a laid-out row or panel entry by key, and sends input at its
// centre. The fakes hold the log by reference, so it must outlive them.
struct RecordingSidebarHost : PMNanoSidebarHost {
  Log& log;
  int acceptEffect = 1; // what sidebarCanAcceptDrop answers
  explicit RecordingSidebarHost(Log& l) : log(l) {}
  void sidebarActivate(const std::string& key, int64_t clicks) override {
    log.push_back("activate " + key + " " + std::to_string(clicks));
  }
  void sidebarToggle(const std::string& key, int64_t part) override {
    log.push_back("toggle " + key + " " + std::to_string(part));
  }
  void sidebarAddFolder() override { log.push_back("add"); }
  void sidebarContextMenu(const std::string& key, NUIPoint) override { log.push_back("menu " + key); }
  void sidebarWantsImage(const std::string& name) override { log.push_back("image " + name); }
  void sidebarSetSplitPosition(double fraction, bool commit) override {
    char s[64];
    // Four significant digits keep the expected strings free of float noise: 140 / 644 = 0.21739
    // is logged as 0.2174.
    std::snprintf(s, sizeof s, "split %.4g %s", fraction, commit ? "commit" : "live");
    log.push_back(s);
  }
  void sidebarReorderFavoriteFrom_to(int64_t from, int64_t to) override {
    log.push_back("reorder " + std::to_string(from) + " " + std::to_string(to));
  }
  // Leaves no line in the log, so after a drag the log shows just the drop itself.
  int sidebarCanAcceptDrop(const PMDragInfo&) override { return acceptEffect; }
  bool sidebarPerformDrop_atIndex(const PMDragInfo& drag, int64_t index) override {
    log.push_back("drop " + std::to_string(drag.paths.size()) + " at " + std::to_string(index));
    // Accepts whatever acceptEffect says: with acceptEffect 0 a drop that still arrives is logged
    // and reported as done.
    return true;
  }
};

struct RecordingFilterHost : PMNanoFilterPanelHost {
  Log& log;
  explicit RecordingFilterHost(Log& l) : log(l) {}
  void activate(int64_t action, const std::string& id, int64_t clicks) override {
    // The brackets keep an empty id visible: action 0 without an id and with one click reads "fp 0
    // [] 1".
    log.push_back("fp " + std::to_string(action) + " [" + id + "] " + std::to_string(clicks));
  }
  void personMenu(const std::string& id, NUIPoint) override { log.push_back("person menu " + id); }
  void peopleHeightChanged(double height) override {
    char s[48];
    std::snprintf(s, sizeof s, "people height %g", height);
    log.push_back(s);
  }
  void peopleHeightReset() override { log.push_back("people reset"); }
  void requestFaceImage(const std::string& name) override { log.push_back("face " + name); }
  void placeRenameField(nui::Rect r) override { log.push_back("rename " + rectText(r)); }
};

// The tool tip is derived from the title, so "Folder" gets "Folder tip"; a test that needs another
// tip sets it afterwards. Fields not set here keep their defaults.
inline PMNanoSidebarItem sidebarItem(int64_t kind, const std::string& key, const std::string& title) {
  PMNanoSidebarItem item;
  item.kind = kind;
  item.key = key;
  item.title = title;
  item.tooltip = title + " tip";
  return item;
}

// A stage of 1200 × 700 points at scale 1 with a 300-point sidebar (column 0,34 300×644),
// the sidebar and filter hosts installed; the snapshots are the test's.
class SidebarStage : public ::testing::Test {
protected:
  // Declared ahead of the fakes because their initialisers bind to it; members are built in this
  // order and destroyed in reverse.
  Log log;
  RecordingHost host{log};
  RecordingGrid grid{log};
  RecordingSidebarHost sidebarHost{log};
  RecordingFilterHost filterHost{log};
  std::unique_ptr<PMNanoWindowStage> stage;
  std::unique_ptr<HeadlessStage> driver;

  void SetUp() override {
    host.logLayout = false;
    grid.logDraw = false;
    stage = std::make_unique<PMNanoWindowStage>(&host, 300, 300);
    driver = std::make_unique<HeadlessStage>(1200, 700, 1.0);
    // The skip leaves SetUp at once and the test body does not run, but TearDown still does, so it
    // must cope with a stage that was not wired up.
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL: " << driver->error();
    stage->setStageView(&driver->view());
    stage->setChrome(nullptr);
    stage->setGridView(&grid);
    stage->setSidebarHost(&sidebarHost);
    stage->setFilterHost(&filterHost);
    driver->setStage(stage.get());
  }
  void TearDown() override {
    // The driver was handed the stage as a raw pointer, so it goes first. The hosts are members
    // and outlive both.
    driver.reset();
    stage.reset();
  }
  // Draws a frame (with the after-frame hand-over); the log is cleared unless asked to keep it.
  void frame(bool keepLog = false) {
    // A failed assertion returns from this helper alone; the calling test carries on with the next
    // statement.
    ASSERT_TRUE(driver->frame());
    grid.frame = stage->gridRect();
    if (!keepLog) log.clear();
  }
  // The snapshot is copied into a new shared object, so a test can go on changing its own and
  // install it again.
  void install(const PMNanoSidebar& s) { stage->setSidebar(std::make_shared<PMNanoSidebar>(s)); }
  void install(const PMNanoFilterPanel& p) { stage->setFilterPanel(std::make_shared<PMNanoFilterPanel>(p)); }
  pm::PMCtx& ctx() { return stage->context(); }
  SidebarViewState& sb() { return ctx().sidebarState; }
  FilterPanelState& fp() { return ctx().filterState; }
  // The first layout row of a kind with a key.
  const SidebarLayoutRow& row(const std::string& key, int32_t kind = SidebarLayoutItem, int32_t badge = 0) {
    // A badge of 0 matches whatever badge the row has; another value must match exactly. The
    // result refers into the view state's rows, so copy the rectangle if it has to outlast the
    // next frame or install.
    for (const SidebarLayoutRow& r : sb().rows)
      if (r.key == key && r.kind == kind && (badge == 0 || r.badge == badge)) return r;
    // The failure is recorded without stopping the test, so a reference still has to be returned:
    // an empty row stands in.
    ADD_FAILURE() << "no row " << key << " of kind " << kind;
    static SidebarLayoutRow none;
    return none;
  }
  const FilterPanelHit& hit(int32_t kind, const std::string& id = {}) {
    // The id is compared even when it is left empty, so the default finds an entry without an id
    // and not simply the first of its kind.
    for (const FilterPanelHit& h : fp().hits)
      if (h.kind == kind && h.id == id) return h;
    ADD_FAILURE() << "no entry " << kind << " " << id;
    static FilterPanelHit none;
    return none;
  }
  // Null is an ordinary answer and records no failure, so tests can check that a node is absent.
  // Those that read the node assert on the pointer first.
  const nui::Node* node(const std::string& id) {
    for (const nui::Node& n : ctx().nodes)
      if (n.id == id) return &n;
    return nullptr;
  }
  static float cx(const nui::Rect& r) { return r.x + r.w / 2; }
  static float cy(const nui::Rect& r) { return r.y + r.h / 2; }
};

} // namespace pm::test
