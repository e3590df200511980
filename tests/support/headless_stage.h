// SPDX-License-Identifier: GPL-3.0-or-later
// A window stage driven without a window: the stage's frame loop draws it into an off-screen
// GL context, scripted mouse events reach it as they would from the stage window, and the
// frame can be read back or written as a PNG. For tests of everything drawn on the stage.
#pragma once

#include "win/stage/api/stage_interfaces.h"
#include "win/stage/api/stage_view.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/offscreen_gl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::test {

class HeadlessStage;

// Text fields and menus over the headless stage: it records what the stage declares and answers
// menus with a scripted id.
class FakeOverlayHost : public NUIOverlayHost {
public:
  struct Field {
    std::string id;
    nui::Rect rect;
    std::string text, placeholder;
  };
  bool focused = false;                       // what hasFocus answers
  std::vector<Field> fields;                  // every textField call, in order
  std::string menuAnswer;                     // what runMenu returns
  std::vector<std::vector<PMMenuItem>> menus; // the items of every menu shown
  std::function<void()> duringMenu;           // runs while the menu is "open", before it answers

  std::string runMenu(const std::vector<PMMenuItem>& items, const NUIPoint& position) override;
  std::string runMenuAt(const std::vector<PMMenuItem>& items, NUIPoint position) override {
    return runMenu(items, position);
  }
  // The transient value field: every beginTextEdit is recorded; while it is open, typed holds what
  // the user typed (the initial text until a test changes it). endTextEdit(true) hands a changed
  // text to the done function, endTextEdit(false) runs the cancel function.
  struct TextEdit {
    std::string text, placeholder;
    nui::Rect rect;
  };
  std::vector<TextEdit> textEdits;
  std::string typed;
  bool textEditActive = false;

  void beginTextEdit(const std::string& text, const std::string& placeholder, nui::Rect rect,
                     std::function<void(const std::string&)> onCommit,
                     std::function<void()> onCancel) override;
  void endTextEdit(bool commit) override;
  bool isTextEditActive() override { return textEditActive; }
  void textField(const std::string& id, nui::Rect rect, const std::string& text,
                 const std::string& placeholder, std::function<void(const std::string&)>,
                 std::function<void(const std::string&)>, std::function<void()>) override {
    fields.push_back({id, rect, text, placeholder});
  }
  bool focusTextField(const std::string&) override { return false; }
  bool hasFocus() override { return focused; }

private:
  std::function<void(const std::string&)> editDone_;
  std::function<void()> editCancel_;
};

// The stage view the headless stage hands to its stage: counts redraw requests, draws a frame at
// once for displayNow (outside a frame), and holds the fake overlay host.
class FakeStageView : public NUIStageView {
public:
  explicit FakeStageView(HeadlessStage* owner) : owner_(owner) {}
  int needsDisplay = 0; // setNeedsDisplay calls
  int displayNowCalls = 0;
  FakeOverlayHost overlay;
  NUIPoint mouse;

  NVGcontext* nanoVGContext() override { return pm::stage::nanoVGContext(); }
  NUIOverlayHost* overlayHost() override { return &overlay; }
  void setNeedsDisplay() override;
  void displayNow() override;
  void discardRedraw() override {}
  void keepAnimating() override {}
  nui::Rect bounds() override;
  NUIPoint mouseLocation() override { return mouse; }
  void focus() override {}

private:
  HeadlessStage* owner_;
};

class HeadlessStage {
public:
  // A view of width × height points at the given scale (pixels per point).
  HeadlessStage(int widthPoints, int heightPoints, double scale);
  ~HeadlessStage();

  // False (with error()) when no off-screen GL context could be made: tests skip then.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // The stage drawn and fed input (not owned; attached on the first frame).
  void setStage(NUIStageDelegate* stage);

  // The fake UI clock in seconds; frames and the toolkit see it.
  double now = 1000.0;
  void advance(double seconds) { now += seconds; }

  // Draws one frame (forced unless asked otherwise); false when no frame was drawn.
  bool frame(bool force = true);

  // Input as the stage window delivers it. mouseDown returns the stage's answer (0, or 1/2 for
  // moving/maximising the window).
  void mouseMoved(double x, double y);
  int64_t mouseDown(double x, double y, int64_t clicks = 1, uint64_t modifiers = 0);
  void mouseDragged(double x, double y, uint64_t modifiers = 0);
  void mouseUp(double x, double y, uint64_t modifiers = 0);
  void click(double x, double y) { mouseDown(x, y), mouseUp(x, y); }
  void rightMouseDown(double x, double y);
  void otherMouseDown(double x, double y, int64_t button = 2);
  void otherMouseDragged(double x, double y, int64_t button = 2);
  void otherMouseUp(double x, double y, int64_t button = 2);
  void mouseExited();
  // Line steps unless precise (touchpad deltas).
  void scroll(double x, double y, double dx, double dy, bool precise = false);
  void magnify(double factor, double x, double y);
  bool keyDown(const NUIKeyEvent& event);
  bool keyUp(const NUIKeyEvent& event);
  void flagsChanged(const NUIKeyEvent& event);

  void markDirty() { target_.dirty = true; }
  // The view every call passes (also FrameTarget::view).
  FakeStageView& view() { return view_; }
  // The frame target the frame loop reads (drawing flag, dirty flag).
  const pm::stage::FrameTarget& target() const { return target_; }
  double widthPoints() const { return widthPoints_; }
  double heightPoints() const { return heightPoints_; }

  // The last frame's pixels: RGBA8, rows top to bottom, width × height in pixels.
  std::vector<unsigned char> pixels();
  int pixelWidth() const { return widthPx_; }
  int pixelHeight() const { return heightPx_; }
  bool writePng(const std::string& path);

private:
  std::unique_ptr<vg::OffscreenGL> gl_;
  pm::stage::FrameTarget target_;
  FakeStageView view_{this};
  double widthPoints_ = 0, heightPoints_ = 0;
  NUIStageDelegate* stage_ = nullptr;
  bool attached_ = false;
  bool ok_ = false;
  std::string error_;
  int widthPx_ = 0, heightPx_ = 0;
};

} // namespace pm::test
