// SPDX-License-Identifier: GPL-3.0-or-later
// The GL back end merges consecutive draws of one paint; what it draws must not change.
#include "tests/stage/vg_scene.h"
#include "tests/support/png_io.h"

#include <functional>
#include <vector>

namespace {

using Stroke = std::function<void(NVGcontext*)>;

// Rings as the grid's selection draws them, and translucent strokes of one paint that cross
// (each must blend where they cross, so those may not merge).
std::vector<Stroke> strokes() {
  std::vector<Stroke> out;
  for (int i = 0; i < 12; i++)
    out.push_back([i](NVGcontext* vg) {
      nvgBeginPath(vg);
      nvgRoundedRect(vg, 8.5f + float(i % 6) * 40, 8 + float(i / 6) * 40, 32, 32, 5);
      nvgStrokeColor(vg, nvgRGBA(255, 204, 0, 255));
      nvgStrokeWidth(vg, 1.5f);
      nvgStroke(vg);
    });
  for (int i = 0; i < 6; i++)
    out.push_back([i](NVGcontext* vg) {
      nvgBeginPath(vg);
      nvgMoveTo(vg, 10 + float(i) * 30, 110);
      nvgLineTo(vg, 200 - float(i) * 20, 240);
      nvgLineTo(vg, 240, 120 + float(i) * 10);
      nvgStrokeColor(vg, nvgRGBA(20, 60, 200, 120));
      nvgStrokeWidth(vg, 6);
      nvgStroke(vg);
    });
  return out;
}

class VgBatching : public pm::test::VgGL {};

TEST_F(VgBatching, StrokesInOneFrameDrawAsStrokesInFramesOfTheirOwn) {
  const std::vector<Stroke> all = strokes();
  begin();
  for (const Stroke& s : all) s(vg_);
  const std::vector<unsigned char> together = end();

  gl_->clear(1, 1, 1, 1);
  for (const Stroke& s : all) {
    nvgBeginFrame(vg_, float(kW), float(kH), 1.0f);
    s(vg_);
    nvgEndFrame(vg_);
  }
  const std::vector<unsigned char> apart = gl_->readPixels();
  const pm::test::ImageDiff diff = pm::test::compareImages(together, apart);
  EXPECT_EQ(0, diff.maxDifference);
}

} // namespace
