// SPDX-License-Identifier: GPL-3.0-or-later
// A window stage driven without a window.
#include "tests/support/headless_stage.h"

#include "tests/support/png_io.h"

#include <cmath>

namespace pm::test {

// The items are recorded before duringMenu runs, so it can look at menus.back(); menuAnswer is
// read after it, so it can still choose the answer.
std::string FakeOverlayHost::runMenu(const std::vector<PMMenuItem>& items, const NUIPoint&) {
  menus.push_back(items);
  if (duringMenu) duringMenu();
  return menuAnswer;
}

void FakeOverlayHost::beginTextEdit(const std::string& text, const std::string& placeholder, nui::Rect rect,
                                    std::function<void(const std::string&)> onCommit,
                                    std::function<void()> onCancel) {
  // This has to precede the push_back below, because endTextEdit compares typed with the last
  // recorded field.
  if (textEditActive) endTextEdit(true); // an open field is first closed as accepted
  textEdits.push_back({text, placeholder, rect});
  typed = text;
  textEditActive = true;
  editDone_ = std::move(onCommit);
  editCancel_ = std::move(onCancel);
}

// With the initial text "12", accepting "15" calls the done function with "15"; accepting an
// unchanged "12" calls neither function.
void FakeOverlayHost::endTextEdit(bool commit) {
  if (!textEditActive) return;
  // Cleared before either function runs, so a beginTextEdit made from inside one finds no open
  // field and doesn't come back here.
  textEditActive = false;
  // Taken out first: the functions may open the next field.
  auto done = std::move(editDone_);
  auto cancel = std::move(editCancel_);
  // A moved-from std::function has an unspecified value, so both are emptied explicitly.
  editDone_ = nullptr;
  editCancel_ = nullptr;
  if (commit) {
    if (done && typed != textEdits.back().text) done(typed);
  } else if (cancel) {
    cancel();
  }
}

void FakeStageView::setNeedsDisplay() {
  needsDisplay++;
  owner_->markDirty();
}

// Inside a frame the redraw is only noted, since drawing here would start a second frame within
// the first; outside one it is drawn before returning.
void FakeStageView::displayNow() {
  displayNowCalls++;
  if (owner_->target().drawing)
    owner_->markDirty();
  else
    owner_->frame(true);
}

// In points, not pixels, with the origin at zero, like the positions the input methods pass on.
nui::Rect FakeStageView::bounds() {
  return {0, 0, float(owner_->widthPoints()), float(owner_->heightPoints())};
}

// The GL context must exist before initGraphics runs. A failure at either step returns early with
// error_ set and ok_ still false, which turns frame, pixels and writePng into calls that do
// nothing and report it.
HeadlessStage::HeadlessStage(int widthPoints, int heightPoints, double scale) {
  widthPoints_ = widthPoints;
  heightPoints_ = heightPoints;
  // Rounded, not cut off: 101 points at scale 1.5 are 151.5 and become 152 pixels.
  widthPx_ = int(std::lround(widthPoints * scale));
  heightPx_ = int(std::lround(heightPoints * scale));
  // The stage's state lives outside this object, so it is reset before a new one is set up.
  pm::stage::resetForTesting();
  gl_ = std::make_unique<vg::OffscreenGL>();
  if (!gl_->create(widthPx_, heightPx_)) {
    error_ = gl_->error();
    return;
  }
  // The clock reads now at each call, so advance() takes effect without installing it again.
  pm::stage::setClockForTesting([this] { return now; });
  pm::stage::installPlatform();
  if (!pm::stage::initGraphics(nullptr, widthPx_, heightPx_)) {
    error_ = pm::stage::graphicsLastError();
    return;
  }
  target_.widthPx = widthPx_;
  target_.heightPx = heightPx_;
  target_.scale = scale;
  target_.view = &view_;
  pm::stage::setFrameTarget(&target_);
  ok_ = true;
}

HeadlessStage::~HeadlessStage() {
  pm::stage::resetForTesting(); // releases the stage's textures while the context exists
  gl_.reset();
}

// Clearing attached_ makes the next frame attach the stage before drawing it, even when the same
// stage is set again.
void HeadlessStage::setStage(NUIStageDelegate* stage) {
  stage_ = stage;
  target_.stage = stage;
  attached_ = false;
}

// A stage is attached even when no frame turns out to be due; the result tells only whether one
// was drawn.
bool HeadlessStage::frame(bool force) {
  if (!ok_ || !stage_) return false;
  if (!attached_) {
    stage_->attach(&view_, pm::stage::nanoVGContext());
    attached_ = true;
  }
  if (!pm::stage::frameDue(force)) return false;
  pm::stage::renderFrame(force);
  return true;
}

// The view's position is updated before the stage is called, so a handler asking mouseLocation
// gets this event's point. The target is marked dirty whether or not the stage asks for a redraw.
void HeadlessStage::mouseMoved(double x, double y) {
  view_.mouse = {x, y};
  if (stage_) stage_->mouseMoved(&view_, {x, y});
  target_.dirty = true;
}

// Without a stage the answer is 0, the same as from a stage that leaves the window alone.
int64_t HeadlessStage::mouseDown(double x, double y, int64_t clicks, uint64_t modifiers) {
  view_.mouse = {x, y};
  const int64_t answer = stage_ ? stage_->mouseDown(&view_, {x, y}, clicks, modifiers) : 0;
  target_.dirty = true;
  return answer;
}

void HeadlessStage::mouseDragged(double x, double y, uint64_t modifiers) {
  view_.mouse = {x, y};
  if (stage_) stage_->mouseDragged(&view_, {x, y}, modifiers);
  target_.dirty = true;
}

void HeadlessStage::mouseUp(double x, double y, uint64_t modifiers) {
  view_.mouse = {x, y};
  if (stage_) stage_->mouseUp(&view_, {x, y}, modifiers);
  target_.dirty = true;
}

// The view's mouse position stays where the last move or primary-button event put it.
void HeadlessStage::rightMouseDown(double x, double y) {
  if (stage_) stage_->rightMouseDown(&view_, {x, y});
  target_.dirty = true;
}

void HeadlessStage::otherMouseDown(double x, double y, int64_t button) {
  if (stage_) stage_->otherMouseDown(&view_, {x, y}, button);
  target_.dirty = true;
}

void HeadlessStage::otherMouseDragged(double x, double y, int64_t button) {
  if (stage_) stage_->otherMouseDragged(&view_, {x, y}, button);
  target_.dirty = true;
}

void HeadlessStage::otherMouseUp(double x, double y, int64_t button) {
  if (stage_) stage_->otherMouseUp(&view_, {x, y}, button);
  target_.dirty = true;
}

void HeadlessStage::mouseExited() {
  if (stage_) stage_->mouseExited(&view_);
  target_.dirty = true;
}

void HeadlessStage::scroll(double x, double y, double dx, double dy, bool precise) {
  if (stage_) stage_->scrollWheel(&view_, {x, y}, dx, dy, precise);
  target_.dirty = true;
}

void HeadlessStage::magnify(double factor, double x, double y) {
  if (stage_) stage_->magnify(&view_, factor, {x, y});
  target_.dirty = true;
}

// Marked dirty first because the return statement carries the stage's answer; without a stage that
// is false.
bool HeadlessStage::keyDown(const NUIKeyEvent& event) {
  target_.dirty = true;
  return stage_ && stage_->keyDown(&view_, event);
}

bool HeadlessStage::keyUp(const NUIKeyEvent& event) {
  target_.dirty = true;
  return stage_ && stage_->keyUp(&view_, event);
}

void HeadlessStage::flagsChanged(const NUIKeyEvent& event) {
  if (stage_) stage_->flagsChanged(&view_, event);
  target_.dirty = true;
}

// Empty when setup failed; otherwise four bytes a pixel, so 200 × 100 points at scale 2 give 400 ×
// 200 × 4 = 320000 bytes.
std::vector<unsigned char> HeadlessStage::pixels() {
  return ok_ ? gl_->readPixels() : std::vector<unsigned char>{};
}

bool HeadlessStage::writePng(const std::string& path) {
  return ok_ && pm::test::writePng(path, widthPx_, heightPx_, pixels());
}

} // namespace pm::test
