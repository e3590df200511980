// SPDX-License-Identifier: GPL-3.0-or-later
// A host that records what the right-hand panel asks of it, and a driven browser stage that
// shows the panel.
#pragma once

#include "tests/nui/window_stage_fakes.h"
#include "nui/pmg_runtime.h"
#include "tests/support/headless_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace pm::test {

// Turns each callback into one line of text, so a test can compare names, arguments and order in a
// single vector check. The log is held by reference and must outlive the host.
struct RecordingInspectorHost : PMNanoInspectorHost {
  Log& log;
  explicit RecordingInspectorHost(Log& l) : log(l) {}
  void inspectorSelectTab(int64_t tab) override { log.push_back("tab " + std::to_string(tab)); }
  void inspectorPress(const std::string& key) override { log.push_back("press " + key); }
  void inspectorContextMenu(const std::string& key, NUIPoint p) override {
    char s[64];
    // %g drops trailing zeros, so x 12 and y 30.5 are logged as "12,30.5".
    std::snprintf(s, sizeof s, " %g,%g", p.x, p.y);
    log.push_back("context " + key + s);
  }
  void inspectorWantsImage(const std::string& name) override { log.push_back("wants " + name); }
  void inspectorOpenMenu(const std::string& key, nui::Rect r) override {
    log.push_back("menu " + key + " " + rectText(r));
  }
  void inspectorSpaceMapPress(const std::string& path) override { log.push_back("map press " + path); }
  void inspectorSpaceMapOpen(const std::string& path) override { log.push_back("map open " + path); }
  void inspectorSpaceMapContextMenu(const std::string& path, bool folder, NUIPoint p) override {
    char s[64];
    std::snprintf(s, sizeof s, " %d %g,%g", folder ? 1 : 0, p.x, p.y);
    log.push_back("map context " + path + s);
  }
};

// The browser stage with the right-hand panel, inspectorWidth wide, in a width × height window.
class InspectorStageTest : public ::testing::Test {
protected:
  // The log is declared before both hosts because they keep a reference to it. Sharing one log
  // puts their entries in call order.
  Log log;
  RecordingHost host{log};
  RecordingInspectorHost inspectorHost{log};
  std::unique_ptr<PMNanoWindowStage> stage;
  std::unique_ptr<HeadlessStage> driver;

  // The driver goes first: it was given a raw pointer to the stage.
  void TearDown() override {
    driver.reset();
    stage.reset();
  }
  // An old driver is dropped before the stage it points to is replaced. GTEST_SKIP returns from
  // this method alone; called from SetUp, it also makes gtest leave out the test body.
  void make(double inspectorWidth = 300, int width = 1600, int height = 700, double scale = 1.0) {
    driver.reset();
    host.logLayout = false;
    stage = std::make_unique<PMNanoWindowStage>(&host, 250, inspectorWidth);
    driver = std::make_unique<HeadlessStage>(width, height, scale);
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL: " << driver->error();
    stage->setStageView(&driver->view());
    stage->setChrome(fullChrome());
    stage->setInspectorHost(&inspectorHost);
    driver->setStage(stage.get());
    ASSERT_TRUE(driver->frame());
  }
  // Runs a frame after the hand-over, so the items, nodes and row heights read next belong to the
  // new snapshot.
  void show(std::shared_ptr<PMNanoInspector> in) {
    stage->setInspector(std::move(in));
    ASSERT_TRUE(driver->frame());
  }
  // The UI clock never steps back within a process, so a test that times animations or draws
  // turning arcs starts past every earlier test's clock, on a whole second.
  void freshClock() {
    // With the driver at 0, pmg::now() still gives the highest time reached so far. If that is
    // 3.2, the new time is 1000 + 4 + 1 = 1005.
    driver->now = 0;
    const double seen = pmg::now();
    driver->now = 1000 + std::ceil(seen) + 1;
  }
  pm::PMCtx& ctx() { return stage->context(); }
  const InspectorViewState& state() { return ctx().inspectorState; }
  const nui::Node* node(const std::string& id) {
    for (const nui::Node& n : ctx().nodes)
      if (n.id == id) return &n;
    return nullptr;
  }
  // Kind and key must both match; the first match wins. The result points into state().items and
  // is null when nothing matches.
  const InspectorLayoutItem* item(int32_t kind, const std::string& key) {
    for (const InspectorLayoutItem& i : state().items)
      if (i.kind == kind && i.key == key) return &i;
    return nullptr;
  }
  static float cx(nui::Rect r) { return r.x + r.w / 2; }
  static float cy(nui::Rect r) { return r.y + r.h / 2; }
};

inline PMNanoInspectorControl control(const std::string& key, const std::string& title, bool enabled = true) {
  PMNanoInspectorControl c;
  c.key = key;
  c.title = title;
  c.enabled = enabled;
  return c;
}

// Leaves lines and spaceMap for the caller to fill. Tab 3 is the one the tests pair with a space
// map.
inline std::shared_ptr<PMNanoInspector> inspectorWithTabs(int64_t current) {
  auto in = std::make_shared<PMNanoInspector>();
  in->title = "Info";
  in->summary = "12 photos";
  in->tabs = {{1, "magnifyingglass", "Info"}, {2, "magnifyingglass", "Edit"}, {3, "arrow.clockwise", "Space"}};
  in->currentTab = current;
  return in;
}

} // namespace pm::test
