// SPDX-License-Identifier: GPL-3.0-or-later
// A window stage driven without a window.
#include "tests/support/headless_stage.h"

#include "tests/support/png_io.h"

#include <cmath>

namespace pm::test {

HeadlessStage::HeadlessStage(int widthPoints, int heightPoints, double scale) {
  widthPx_ = int(std::lround(widthPoints * scale));
  heightPx_ = int(std::lround(heightPoints * scale));
  pm::stage::resetForTesting();
  gl_ = std::make_unique<vg::OffscreenGL>();
  if (!gl_->create(widthPx_, heightPx_)) {
    error_ = gl_->error();
    return;
  }
  pm::stage::setClockForTesting([this] { return now; });
  pm::stage::installPlatform();
  if (!pm::stage::initGraphics(nullptr, widthPx_, heightPx_)) {
    error_ = pm::stage::graphicsLastError();
    return;
  }
  target_.widthPx = widthPx_;
  target_.heightPx = heightPx_;
  target_.scale = scale;
  pm::stage::setFrameTarget(&target_);
  ok_ = true;
}

HeadlessStage::~HeadlessStage() {
  pm::stage::resetForTesting(); // releases the stage's textures while the context exists
  gl_.reset();
}

void HeadlessStage::setStage(NUIStageDelegate* stage) {
  stage_ = stage;
  target_.stage = stage;
  attached_ = false;
}

bool HeadlessStage::frame(bool force) {
  if (!ok_ || !stage_) return false;
  if (!attached_) {
    stage_->attach(nullptr, pm::stage::nanoVGContext());
    attached_ = true;
  }
  if (!pm::stage::frameDue(force)) return false;
  pm::stage::renderFrame(force);
  return true;
}

void HeadlessStage::mouseMoved(double x, double y) {
  if (stage_) stage_->mouseMoved(nullptr, {x, y});
  target_.dirty = true;
}

void HeadlessStage::mouseDown(double x, double y, int64_t clicks, uint64_t modifiers) {
  if (stage_) stage_->mouseDown(nullptr, {x, y}, clicks, modifiers);
  target_.dirty = true;
}

void HeadlessStage::mouseDragged(double x, double y, uint64_t modifiers) {
  if (stage_) stage_->mouseDragged(nullptr, {x, y}, modifiers);
  target_.dirty = true;
}

void HeadlessStage::mouseUp(double x, double y, uint64_t modifiers) {
  if (stage_) stage_->mouseUp(nullptr, {x, y}, modifiers);
  target_.dirty = true;
}

void HeadlessStage::scroll(double x, double y, double dx, double dy) {
  if (stage_) stage_->scrollWheel(nullptr, {x, y}, dx, dy, false);
  target_.dirty = true;
}

std::vector<unsigned char> HeadlessStage::pixels() {
  return ok_ ? gl_->readPixels() : std::vector<unsigned char>{};
}

bool HeadlessStage::writePng(const std::string& path) {
  return ok_ && pm::test::writePng(path, widthPx_, heightPx_, pixels());
}

} // namespace pm::test
