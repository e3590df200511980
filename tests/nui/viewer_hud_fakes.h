// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer HUD played through the headless driver: a recording HUD host that can destroy the
// view from inside its calls, and a stage that draws the HUD over a backdrop each frame.
#pragma once

#include "nui/pmg_runtime.h"
#include "nui/viewer_hud.h"
#include "tests/support/headless_stage.h"
#include "win/stage/fonts/stage_fonts.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::test {

struct HudStage;

struct FakeHudHost : PMViewerHUDHost {
  std::vector<std::string> log;
  std::vector<PMMenuItem> menu;          // what hudFaceMenu answers
  std::function<void()> onEdit, onMenu;  // run inside hudEdit and hudFaceMenu
  void hudToggleMask() override { log.push_back("mask"); }
  void hudEdit() override {
    log.push_back("edit");
    if (onEdit) onEdit();
  }
  void hudActivateFace(int64_t id) override { log.push_back("activate " + std::to_string(id)); }
  std::vector<PMMenuItem> hudFaceMenu(int64_t id) override {
    log.push_back("menu " + std::to_string(id));
    std::vector<PMMenuItem> items = menu;
    if (onMenu) onMenu();
    return items;
  }
  void hudFaceMenuChose(const std::string& item, int64_t id) override {
    log.push_back("chose " + item + " " + std::to_string(id));
  }
};

struct HudStage : NUIStageDelegate {
  nui::Ctx ctx;
  PMViewerHUDView* view = nullptr; // not owned; cleared by whoever destroys the view
  nui::Rect hud;                   // where the HUD lies; empty: the whole stage
  bool backdrop = true;            // a gradient standing in for the photo
  std::function<void(nui::Ctx&)> after;
  std::vector<std::string> evicted;
  bool lastAnimating = false;
  bool lastResult = false; // of the last mouse or right-button call the view answered

  void attach(NUIStageView*, NVGcontext* vg) override {
    ctx.vg = vg;
    ctx.loadFonts();
  }
  nui::Rect hudRect(double w, double h) const {
    return hud.w > 0 ? hud : nui::Rect{0, 0, float(w), float(h)};
  }
  bool draw(NUIStageView* sv, NVGcontext* vg, double w, double h, double scale) override {
    ctx.beginFrame(vg, float(w), float(h), float(scale), pmg::now(), nvgRGB(0, 0, 0));
    if (backdrop && vg) {
      nvgBeginPath(vg);
      nvgRect(vg, 0, 0, float(w), float(h));
      nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, float(w), float(h), nvgRGB(70, 96, 120), nvgRGB(150, 120, 80)));
      nvgFill(vg);
    }
    if (view) {
      view->stageView = sv;
      const nui::Rect r = hudRect(w, h);
      view->draw(ctx, r.x, r.y, r.w, r.h);
    }
    if (after) after(ctx);
    lastAnimating = ctx.endFrame(evicted);
    return lastAnimating;
  }
  int64_t mouseDown(NUIStageView*, NUIPoint p, int64_t clicks, uint64_t mods) override {
    if (view) lastResult = view->mouseDown(p, clicks, mods);
    return 0;
  }
  void mouseDragged(NUIStageView*, NUIPoint p, uint64_t mods) override {
    if (view) lastResult = view->mouseDragged(p, 1, mods);
  }
  void mouseUp(NUIStageView*, NUIPoint p, uint64_t mods) override {
    if (view) lastResult = view->mouseUp(p, mods);
  }
  void mouseMoved(NUIStageView*, NUIPoint p) override {
    if (view) lastResult = view->mouseMoved(p);
  }
  void rightMouseDown(NUIStageView*, NUIPoint p) override {
    lastResult = false;
    if (view) lastResult = view->rightMouseDown(p);
  }
  void mouseExited(NUIStageView*) override {
    if (view) view->mouseExited();
  }
  int cursorAt(NUIStageView*, NUIPoint p) override {
    int c = 7; // the viewer's own cursor in these tests
    if (view) view->cursorAt(p, &c);
    return c;
  }
  std::string toolTipAt(NUIStageView*) override { return view ? view->toolTip() : std::string(); }
  void releaseTextures(NUIStageView*) override {
    if (view) view->releaseTextures(ctx.vg);
    ctx.images.clear(ctx.vg);
  }
};

// Moves the driver's clock past every time an earlier driver in this process showed, so that the
// UI clock (which never steps back) follows it.
inline void freshHudClock(HeadlessStage& driver) {
  static double base = 1.0e6;
  base += 1.0e4;
  driver.now = base;
}

inline void useSourceSymbols() {
  pm::stage::setIconFolderForTesting(std::string(PM_SOURCE_DIR) + "/Resources/icons");
}

inline const pmv::HitZone* findZone(PMViewerHUDView& v, const std::string& id) {
  for (const pmv::HitZone& z : v.context().zones)
    if (z.id == id) return &z;
  return nullptr;
}

inline const nui::Node* findNode(const std::vector<nui::Node>& nodes, const std::string& id) {
  for (const nui::Node& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

} // namespace pm::test
