// SPDX-License-Identifier: GPL-3.0-or-later
// A window stage that draws one toolkit scene per frame and hands input to the test.
#pragma once

#include "nui/ctx.h"
#include "tests/support/headless_stage.h"

#include <functional>

namespace pm::test {

class SceneStage : public NUIStageDelegate {
public:
  nui::Ctx ctx;
  std::function<void(nui::Ctx&)> body;
  std::function<void(nui::Ctx&, NUIPoint, int kind)> input; // kind: 0 down, 1 dragged, 2 up, 3 moved
  HeadlessStage* driver = nullptr;
  std::vector<std::string> evicted;

  void attach(NUIStageView*, NVGcontext* vg) override {
    ctx.vg = vg;
    ctx.loadFonts();
  }
  bool draw(NUIStageView*, NVGcontext* vg, double w, double h, double scale) override {
    ctx.beginFrame(vg, float(w), float(h), float(scale), driver ? driver->now : 0.0);
    if (body) body(ctx);
    return ctx.endFrame(evicted);
  }
  int64_t mouseDown(NUIStageView*, NUIPoint p, int64_t, uint64_t) override {
    if (input) input(ctx, p, 0);
    return 0;
  }
  void mouseDragged(NUIStageView*, NUIPoint p, uint64_t) override {
    if (input) input(ctx, p, 1);
  }
  void mouseUp(NUIStageView*, NUIPoint p, uint64_t) override {
    if (input) input(ctx, p, 2);
  }
  void mouseMoved(NUIStageView*, NUIPoint p) override {
    if (input) input(ctx, p, 3);
  }
  void releaseTextures(NUIStageView*) override { ctx.images.clear(ctx.vg); }
};

} // namespace pm::test
